// Shared by the model tests: a controller that records what universes send,
// a temporary folder, XML from text, and a clean show between tests.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>
#include "interfaces/DMXController.h"
#include "model/DMXConfig.h"
#include "model/DMXDevice.h"
#include "model/DMXDeviceTemplate.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"
#include "platform/vexamarkup/XmlFile.h"

namespace modeltest {

class RecordingController : public DMXController {
public:
    RecordingController() : DMXController(1, 1) {}
    unsigned open() override { m_open = true; return 0; }
    unsigned close() override { m_open = false; return 0; }
    bool isOpen() override { return m_open; }
    bool verify() override { return m_open; }
    unsigned setChannelValue(int channel, const vexa::VXValue& value) override {
        sent.emplace_back(channel, value.toInt32());
        return 0;
    }
    unsigned setMaxChannel(int n) override {
        maxChannels.push_back(n);
        return 0;
    }
    int last(int channel) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->first == channel) return it->second;
        return -1;
    }
    std::vector<std::pair<int, int>> sent;
    std::vector<int> maxChannels;
    bool m_open = true;
};

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/kest-model-XXXXXX";
        char* p = mkdtemp(tmpl);
        m_path = p ? p : "/tmp";
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    void write(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
        std::ofstream(file(name), std::ios::binary) << text;
    }

private:
    std::string m_path;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The first element of a document parsed from text (held by `doc`).
inline xml::XmlNode* parse(xml::XmlFile& doc, const std::string& text) {
    if (doc.parse(text) != 0) return nullptr;
    for (xml::XmlNode* n : doc.elements()) return n;
    return nullptr;
}

// The text of the element `save` appends to an empty document.
template <class Fn>
std::string saved(Fn&& save) {
    xml::XmlFile doc;
    save(static_cast<xml::XmlNode*>(&doc));
    std::string text = doc.serialize();
    // Only the element: drop the XML declaration line.
    size_t p = text.find("?>");
    if (p != std::string::npos) {
        text = text.substr(p + 2);
        while (!text.empty() && (text[0] == '\n' || text[0] == '\r')) text.erase(0, 1);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A registered device of the given channel types at `base`, patched into
// `universe` (created, bound to `controller` and registered when null).
inline DMXDevice* patchDevice(DMXUniverse*& universe, DMXController* controller, int id, int base,
                              const std::vector<int>& types, bool inverted = false) {
    if (!universe) {
        universe = new DMXUniverse();
        universe->controller(controller);
        DMXUniverse::add(universe);
    }
    auto* d = new DMXDevice();
    d->id(id);
    d->base(base);
    d->setChannelCount(int(types.size()));
    for (size_t i = 0; i < types.size(); ++i) {
        d->getChannel(int(i))->type(types[i]);
        d->getChannel(int(i))->invert(inverted);
    }
    d->notifyChannelsChanged();
    EXPECT_TRUE(universe->addDevice(d));
    DMXDevice::add(d);
    return d;
}

// Empties the registries and points the settings at a fresh folder.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        theAppConfig.setConfigRoot(m_settings.path());
        theAppConfig.setUserDataFolder(m_settings.path() + "/data");
    }
    void TearDown() override {
        DMXUniverse::removeAll();
        DMXDevice::removeAll();
        DMXDeviceTemplate::unloadAll();
        DMXUniverse::setMaxUniverseCount(1);
    }
    TempDir m_settings;
};

} // namespace modeltest
