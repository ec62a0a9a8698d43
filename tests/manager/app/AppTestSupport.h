// Stand-in windows and a small show for the application object's tests. The
// tests drive the real theMgrBase; every window is a recording fake, and the
// controller manager gets no hardware (no finder finds anything).
#pragma once
#include "model/DMXDeviceTemplate.h"
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <utility>
#include <vector>
#include "interfaces/DMXController.h"
#include "interfaces/DMXControllerManager.h"
#include "manager/Kestlib.h"
#include "model/DMXChannel.h"
#include "model/DMXConfig.h"
#include "model/DMXDevice.h"
#include "model/DMXFrame.h"
#include "model/DMXScene.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXFile.h"
#include "platform/vexamarkup/XmlNode.h"

class RecordingMainWindow : public KestlibMainWindow {
public:
    void setTitle(const vexa::VXString& t) override { title = t; }
    vexa::VXString title;
};

class RecordingDialogs : public KestlibDialogs {
public:
    bool askYesNo(const vexa::VXString& html) override
    {
        questions.push_back(html);
        return answer;
    }
    // Recorded apart, answered by `replaceAnswer`: the questions whose
    // default is No.
    bool askYesNoDefaultNo(const vexa::VXString& html) override
    {
        defaultNo.push_back(html);
        return replaceAnswer;
    }
    void showMessage(const vexa::VXString& html) override { messages.push_back(html); }
    vexa::VXString chooseFile(bool save, const vexa::VXString&, const vexa::VXString&) override
    {
        if (save) ++saveAsAsked;
        if (save && !saveAsFirst.empty()) return std::exchange(saveAsFirst, vexa::VXString());
        return save ? saveAs : open;
    }
    // Given by the first save-as dialog only, `saveAs` by the others.
    vexa::VXString saveAsFirst;
    bool answer = false, replaceAnswer = false;
    int saveAsAsked = 0;
    std::vector<vexa::VXString> defaultNo;
    vexa::VXString open, saveAs;
    std::vector<vexa::VXString> questions, messages;
};

// Keeps the device order it was given ("devicelist": one "device" per id).
class RecordingDeviceList : public KestlibDeviceListPanel {
public:
    void onRefresh() override { ++refreshes; }
    void loadConfig(xml::XmlNode* element) override
    {
        order.clear();
        for (xml::XmlNode* e : element->elements()) {
            int id = 0;
            if (e->getAttr("id", id)) order.push_back(id);
        }
    }
    void saveConfig(xml::XmlNode* element) override
    {
        for (int id : order) {
            element->addString("\n\t");
            element->addNode("device")->setAttr("id", id);
        }
        if (!order.empty()) element->addString("\n");
    }
    std::vector<int> order;
    int refreshes = 0;
};

class RecordingList : public KestlibSceneListPanel {
public:
    void onRefresh() override
    {
        std::lock_guard<std::mutex> g(m);
        ++refreshes;
    }
    std::mutex m;
    int refreshes = 0;
};

class RecordingUniverseList : public KestlibUniverseListPanel {
public:
    void onRefresh() override { ++refreshes; }
    int refreshes = 0;
};

// Drivers as usual (the DMX server controller is real), but no attached
// interface is ever found.
class NoHardwareFactory : public DMXControllerFactory {
public:
    bool findInstances(int, vexa::VXStringArray& out) override
    {
        out.clear();
        return false;
    }
};

// Puts theMgrBase into a program kind with fake windows and an empty show.
class AppFixture : public ::testing::Test {
protected:
    void useKind(int kind, int channels = 16)
    {
        theAppConfig.init(kind);
        theMgrBase.setConsoleChannelCount(channels);
        theMgrBase.m_mainWnd = &mainWnd;
        theMgrBase.m_dialogs = &dialogs;
        theMgrBase.m_deviceListWnd = &deviceList;
        theMgrBase.m_sceneListWnd = &sceneList;
        theMgrBase.m_effectListWnd = &effectList;
        theMgrBase.m_universeListWnd = &universeList;
        theMgrBase.controllerManager().factory(std::make_shared<NoHardwareFactory>());
        // Nothing listens on port 1 of the loopback: refused at once.
        theMgrBase.setAdvertService("127.0.0.1", 1);
        DMXUniverse::m_maxUniverseCount = kind == Kestlib::KindManager ? 0 : 1;
        theMgrBase.clearConfig();
        theAppConfig.setNextID("scene", 1);
        theAppConfig.setNextID("scenegroup", 1);
        theAppConfig.setNextID("device", 100);
    }
    void SetUp() override
    {
        // No follower server on the fixed port: tests run side by side.
        Kestlib::followerFactory([](Kestlib&) -> KestlibFollowerServer* { return nullptr; });
        useKind(Kestlib::KindManager);
    }
    void TearDown() override
    {
        theMgrBase.stopThreads();
        theMgrBase.clearConfig();
        // What an insert dialog loaded (the shipped templates among them);
        // the program's shut-down unloads them, a test's end must too.
        DMXDeviceTemplate::unloadAll();
        unhookWindows();
    }
    // The stand-ins go, for tests of a program that installs its own.
    static void unhookWindows()
    {
        theMgrBase.m_mainWnd = nullptr;
        theMgrBase.m_dialogs = nullptr;
        theMgrBase.m_deviceListWnd = nullptr;
        theMgrBase.m_sceneListWnd = nullptr;
        theMgrBase.m_effectListWnd = nullptr;
        theMgrBase.m_universeListWnd = nullptr;
    }

    RecordingMainWindow mainWnd;
    RecordingDialogs dialogs;
    RecordingDeviceList deviceList;
    RecordingList sceneList, effectList;
    RecordingUniverseList universeList;
};

inline DMXFrame fadeFrame(double duration, std::vector<std::tuple<int, int, int>> snaps)
{
    DMXFrame f;
    f.action(DMXFrame::Fade);
    f.duration(duration);
    for (auto [d, c, v] : snaps) f.addSnapshot(DMXChannelSnapshot(d, c, vexa::VXValue(v)));
    return f;
}

inline DMXFrame actionFrame(int action, std::vector<int> ids)
{
    DMXFrame f;
    f.action(action);
    for (int id : ids) f.effectIds().add(id);
    return f;
}

inline DMXDevice* addDevice(DMXUniverse* u, int id, const char* name, int base, std::vector<int> types)
{
    auto* d = new DMXDevice();
    d->id(id);
    d->name(name);
    d->base(base);
    d->setChannelCount(int(types.size()));
    for (size_t i = 0; i < types.size(); ++i) d->getChannel(int(i))->type(types[i]);
    u->addDevice(d);
    DMXDevice::add(d);
    d->notifyChannelsChanged();
    return d;
}

inline DMXScene* newScene(const char* name, bool effect, std::vector<DMXFrame> main, int loops = 1)
{
    auto* s = new DMXScene();
    s->name(name);
    s->effect(effect);
    s->loopcount(loops);
    DMXFrameSet set;
    for (const DMXFrame& f : main) set.addFrame(f);
    s->addFrameSet(set);
    return s;
}

// One universe with two devices, two scene groups and three scenes, one
// effect group and two effects. Ids come from fresh counters: scenes 1-3,
// effects 4-5, groups 1-3, devices 1-2.
inline void buildShow(Kestlib& app)
{
    auto* u = new DMXUniverse();
    u->uuid("3f2b8c1e-5d6a-4e7f-8a9b-0c1d2e3f4a5b");
    u->name("Stage");
    DMXUniverse::add(u);
    addDevice(u, 1, "Par 1", 1, {DMXChannel::Dimmer, DMXChannel::Red, DMXChannel::Green, DMXChannel::Blue});
    addDevice(u, 2, "Spot", 5, {DMXChannel::Pan, DMXChannel::Tilt});

    auto* songs = new DMXSceneGroup();
    songs->name("Songs");
    auto* finale = new DMXSceneGroup();
    finale->name("Finale");
    auto* chases = new DMXSceneGroup();
    chases->name("Chases");
    app.sceneGroupCreate(songs, false);
    app.sceneGroupCreate(finale, false);
    app.sceneGroupCreate(chases, true);

    DMXScene* intro = newScene("Intro", false, {fadeFrame(1.0, {{1, 0, 255}, {1, 1, 128}}), fadeFrame(0.5, {{2, 0, 64}})});
    intro->getStartFrameSet()->addFrame(actionFrame(DMXFrame::EffectStart, {4}));
    intro->getEndFrameSet()->addFrame(fadeFrame(2.0, {}));
    DMXScene* verse = newScene("Verse", false, {fadeFrame(0.0, {{1, 0, 200}})}, 0);
    DMXScene* blackout = newScene("Blackout", false, {fadeFrame(0.0, {})});
    DMXScene* strobe = newScene("Strobe", true, {fadeFrame(0.0, {{1, 0, 255}}), fadeFrame(0.0, {{1, 0, 0}})}, 0);
    strobe->addDevice(1);
    DMXScene* wave = newScene("Wave", true, {actionFrame(DMXFrame::EffectStopGroup, {3})});
    for (DMXScene* s : {intro, verse, blackout, strobe, wave}) app.sceneCreate(s);
    songs->add(intro);
    songs->add(verse);
    chases->add(strobe);
}

inline std::string readFile(const vexa::VXString& path)
{
    std::string out;
    vexa::VXFile::readAll(path, out, 1 << 20);
    return out;
}

inline bool writeFile(const vexa::VXString& path, const std::string& text)
{
    return vexa::VXFile::writeAtomic(path, text) == vexa::VX_OK;
}
