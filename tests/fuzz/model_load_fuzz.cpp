// Feeds any document to the model's element loaders (universes with their
// devices, channels and ranges; templates; scenes, effects, groups and frames)
// and writes what they built, which must parse again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>
#include "model/DMXConfig.h"
#include "model/DMXDevice.h"
#include "model/DMXDeviceTemplate.h"
#include "model/DMXScene.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"
#include "platform/vexamarkup/XmlFile.h"

// Loads each element of a parsed document into the model class matching its name, saves most of
// them into a second document, sets channel values on the registered devices and aborts if the
// saved text does not parse. Universes and devices go into registries shared by the whole process,
// which each run empties at its end. This one-time setup redirects settings and quiets the log
// before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Counters drawn for duplicate ids go to a scratch settings folder.
    char tmpl[] = "/tmp/kest-fuzz-model-XXXXXX";
    // mkdtemp() fills in the X's in place, hence the writable array; if it fails, the config root
    // stays as it was.
    if (const char* dir = mkdtemp(tmpl)) theAppConfig.setConfigRoot(dir);
    theAppLog.setHandler("");
    theAppLog.setLevel(vexa::VXLog::Error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xml::XmlFile doc;
    if (doc.parse(vexa::VXString(reinterpret_cast<const char*>(data), size)) != vexa::VX_OK) return 0;
    xml::XmlFile out;
    xml::XmlNode* root = out.addNode("out");
    // One counter is passed to every universe, so it runs on across the whole document.
    int devices = 0;
    std::vector<std::unique_ptr<DMXScene>> scenes;
    for (xml::XmlNode* top : doc.elements()) {
        std::vector<xml::XmlNode*> items = top->elements();
        // The top element is tried as well as its children: "config" holding a "universe" gives
        // two items, and "config" itself lands in the scene branch below.
        items.insert(items.begin(), top);
        for (xml::XmlNode* e : items) {
            if (e->name == "universe") {
                auto* u = new DMXUniverse();
                u->load(e, &devices, 0);
                // The registry keeps this pointer until removeAll() at the end, so it is not
                // deleted here.
                DMXUniverse::add(u);
                u->save(root);
            } else if (e->name == "template") {
                DMXDeviceTemplate t;
                t.load(e);
                t.save(root->addNode("template"));
            } else if (e->name == "group") {
                DMXSceneGroup g;
                g.load(e);
                g.save(root);
            } else if (e->name == "device") {
                auto* d = new DMXDevice();
                d->load(e, nullptr);
                DMXDevice::add(d);
            } else if (e->name == "channel") {
                DMXChannel c;
                c.load(e);
                c.checkRanges(0, 255);
                c.save(root);
            } else if (e->name == "frame") {
                DMXFrame f;
                f.load(e);
                f.loadDeviceSnapshot();
                f.save(root);
            } else {
                auto s = std::make_unique<DMXScene>();
                s->load(e);
                s->save(root);
                // Keeps the scenes alive until the function returns, past the device calls and the
                // registry clean-up.
                scenes.push_back(std::move(s));
            }
        }
    }
    for (auto it = DMXDevice::iterator(); it.hasNext();) {
        DMXDevice* d = it.next();
        for (int c = 0; c <= d->getChannelCount(true); ++c) d->setChannelValue(c, vexa::VXValue(200), 128);
        vexa::VXArray<COLORREF> colors;
        d->getLanternColors(colors, true, 255);
    }
    xml::XmlFile again;
    if (again.parse(out.serialize()) != vexa::VX_OK) std::abort();
    // The fuzzer runs many inputs in one process, so leftovers would make a result depend on
    // earlier inputs. The early return above happens before anything is registered.
    DMXUniverse::removeAll();
    DMXDevice::removeAll();
    return 0;
}
