// Golden files: each loads and saves back byte for byte, and is well-formed
// XML by xmllint. KEST_WRITE_GOLDEN=1 rewrites them from the objects built
// below (review the diff before keeping it).
#include <cstdlib>
#include "model/DMXScene.h"
#include "model_support.h"

using modeltest::readFile;
using modeltest::TempDir;
using vexa::VXValue;

namespace {

// File names are appended directly, so the directory macro has to end with a separator.
const std::string kGolden = KEST_GOLDEN_DIR;

// Lays out the children of a root as the show document does.
void addTop(xml::XmlNode* root) { root->addString("\n\t"); }

// Runs when the golden files are rewritten. The universes and devices are registered, so they must
// be cleared before the file is loaded again. Changing a value here has no effect on the test
// until the files are written anew.
void buildUniverse(xml::XmlNode* root) {
    auto* u = new DMXUniverse();
    u->uuid("6f1c2a7e-35d4-4a51-9a0e-8f0f2f6d1b11");
    // The ampersand and angle brackets here, and the quotes in the device name below, make the
    // file depend on correct escaping.
    u->name("Stage & <Front>");
    u->controllerID(3);
    DMXUniverse::add(u);
    auto* par = new DMXDevice();
    par->id(1);
    par->name("Par \"left\"");
    par->base(1);
    par->image("par.png");
    par->imageType(1);
    par->color(0x00FFFF);
    // The channel count comes first because getChannel() is then used to fill in the channels it
    // makes.
    par->setChannelCount(2);
    par->getChannel(0)->type(DMXChannel::Dimmer);
    par->getChannel(0)->name("Intensity");
    par->getChannel(1)->type(DMXChannel::Fixed);
    par->getChannel(1)->fixedValue(128);
    u->addDevice(par);
    DMXDevice::add(par);
    auto* head = new DMXDevice();
    head->id(2);
    head->name("Spot");
    head->base(10);
    head->excludeFromScenes(true);
    head->setChannelCount(4);
    head->getChannel(0)->type(DMXChannel::Pan);
    head->getChannel(0)->invert(true);
    head->getChannel(0)->minValue(10);
    head->getChannel(0)->maxValue(240);
    head->getChannel(1)->type(DMXChannel::ColorMode);
    head->getChannel(1)->color(0x123456);
    // The two ranges meet at 63 and 64 and together cover 0 to 255. One holds the no-colour marker
    // and the other two real colours, so both forms pass through the file.
    DMXChannelRange open(0, 63, 0, "Open");
    open.addColor(DMX_NO_COLOR);
    DMXChannelRange wheel(64, 255, 1, "Wheel");
    wheel.addColor(0x0000FF);
    wheel.addColor(0x00FF00);
    head->getChannel(1)->addRange(open);
    head->getChannel(1)->addRange(wheel);
    head->getChannel(2)->type(DMXChannel::Shutter);
    DMXChannelRange shut(0, 9, 0, "Closed");
    shut.shutter(1);
    head->getChannel(2)->addRange(shut);
    head->getChannel(3)->type(DMXChannel::Red);
    head->getChannel(3)->faderColor(0x010203);
    u->addDevice(head);
    DMXDevice::add(head);
    // Saving writes the state as it is now, so it comes after both devices are complete. The line
    // break goes in first, in the same order as in reload().
    addTop(root);
    u->save(root);
    // A universe without devices covers the form of the element that has no children.
    auto* empty = new DMXUniverse();
    empty->uuid("a8d1a4c2-0000-4000-8000-000000000002");
    empty->name("Spare");
    empty->classid(2);
    DMXUniverse::add(empty);
    addTop(root);
    empty->save(root);
    root->addString("\n");
}

// Writes a group, a full scene and an effect scene. The scene has fade, sound and effect frames,
// so snapshots, a value and effect ids all appear in one file.
void buildScenes(xml::XmlNode* root) {
    DMXSceneGroup g;
    g.id(2);
    g.name("Front");
    g.fgColor(0x00FFFF);
    g.bgColor(0x400000);
    addTop(root);
    g.save(root);
    DMXScene s;
    s.id(5);
    s.name("Opening");
    s.loopcount(0);
    g.add(&s);
    s.addDevice(1);
    s.addDevice(2);
    DMXFrame fade;
    fade.action(DMXFrame::Fade);
    fade.duration(2.5);
    fade.trigger(DMXFrame::Manual);
    // The snapshots refer to devices 1 and 2, the two ids the scene lists.
    fade.addSnapshot(DMXChannelSnapshot(1, 0, VXValue(255)));
    fade.addSnapshot(DMXChannelSnapshot(2, 3, VXValue(17)));
    DMXFrame sound;
    sound.action(DMXFrame::Sound);
    sound.value(VXValue("bell.wav"));
    sound.trigger(DMXFrame::Beat);
    DMXFrame start;
    start.action(DMXFrame::EffectStart);
    start.effectIds().add(6);
    start.waitForEffectCompletion(true);
    DMXFrameSet main;
    main.loopcount(3);
    main.addFrame(fade);
    main.addFrame(sound);
    s.addFrameSet(main);
    // An empty frame set is added next to the filled one so that it has to survive a reload as
    // well.
    s.addFrameSet(DMXFrameSet());
    // The start and end sets belong to the scene and are filled in place, unlike the sets passed
    // to addFrameSet().
    s.getStartFrameSet()->addFrame(start);
    DMXFrame stop;
    stop.action(DMXFrame::EffectStopAll);
    stop.quickEffectStop(true);
    stop.trigger(DMXFrame::Any);
    s.getEndFrameSet()->addFrame(stop);
    addTop(root);
    s.save(root);
    DMXScene e;
    e.effect(true);
    e.id(6);
    e.name("Chase");
    e.fgColor(0xFFFFFF);
    e.bgColor(DMX_NO_COLOR);
    addTop(root);
    e.save(root);
    root->addString("\n");
}

// The root is the template element itself, so there is no layout text around it, and reload()
// treats this file apart for the same reason.
void buildTemplate(xml::XmlNode* root) {
    DMXDeviceTemplate t;
    t.uuid("0f4e7c1a-8b9d-4c3e-a2f1-5d6e7f809a1b");
    t.name("LED Bar");
    t.image("bar.png");
    t.channelCount(3);
    t.getChannel(0)->type(DMXChannel::Red);
    t.getChannel(1)->type(DMXChannel::Green);
    t.getChannel(2)->type(DMXChannel::Blue);
    t.getChannel(2)->addRange(DMXChannelRange(0, 255, 1, "Blue"));
    t.save(root);
}

// Loads a file's objects and writes them again the same way.
void reload(const std::string& name, xml::XmlNode* out) {
    xml::XmlFile in(kGolden + name);
    ASSERT_EQ(in.status(), 0u);
    xml::XmlNode* root = in.elements().at(0);
    if (name == "template.xml") {
        DMXDeviceTemplate t;
        t.load(root);
        t.save(out->addNode("template"));
        return;
    }
    xml::XmlNode* copy = out->addNode(root->name);
    // One counter is passed to each universe in the file, so the device bound applies to the
    // document as a whole.
    int count = 0;
    std::vector<std::unique_ptr<DMXScene>> scenes;
    // The loop visits elements, not the text between them, so the line breaks are laid out again
    // with addTop(). They must match what the builders write or the bytes differ.
    for (xml::XmlNode* e : root->elements()) {
        addTop(copy);
        if (e->name == "universe") {
            auto* u = new DMXUniverse();
            u->load(e, &count, 0);
            // The registry takes the universe here, and TearDown() empties it.
            DMXUniverse::add(u);
            u->save(copy);
        } else if (e->name == "group") {
            DMXSceneGroup g;
            g.load(e);
            g.save(copy);
        } else {
            auto s = std::make_unique<DMXScene>();
            s->load(e);
            s->save(copy);
        }
    }
    copy->addString("\n");
}

class Golden : public modeltest::ModelTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(Golden, SaveLoadSaveIsByteIdentical) {
    std::string name = GetParam();
    if (getenv("KEST_WRITE_GOLDEN")) {
        xml::XmlFile doc;
        if (name == "template.xml")
            buildTemplate(doc.addNode("template"));
        else
            (name == "universe.xml" ? buildUniverse : buildScenes)(doc.addNode("golden"));
        ASSERT_EQ(doc.save(kGolden + name), 0u);
        // The builders left universes and devices in the registries, and the reload would meet the
        // same device ids again. googletest calls TearDown() once more after the test, so it must
        // be able to run twice.
        TearDown();
    }
    TempDir dir;
    xml::XmlFile out;
    reload(name, &out);
    ASSERT_EQ(out.save(dir.file(name)), 0u);
    EXPECT_EQ(readFile(dir.file(name)), readFile(kGolden + name));
    // The outside check runs if xmllint is installed; without it the byte comparison still decides
    // the test.
    if (system("command -v xmllint >/dev/null 2>&1") == 0) {
        std::string cmd = "xmllint --noout '" + dir.file(name) + "' 2>&1";
        EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
    }
}

// googletest allows letters, digits and underscores in these names, so the extension is cut off:
// "universe.xml" becomes "universe".
INSTANTIATE_TEST_SUITE_P(Files, Golden, ::testing::Values("universe.xml", "scenes.xml", "template.xml"),
                         [](const auto& info) { return std::string(info.param).substr(0, std::string(info.param).find('.')); });

} // namespace
