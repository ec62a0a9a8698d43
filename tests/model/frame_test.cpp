// Frames, frame sets and snapshots.
#include "model/DMXFrame.h"
#include "model_support.h"

using modeltest::parse;
using modeltest::RecordingController;
using modeltest::saved;
using vexa::VXValue;

namespace {

// The universe stays null until the first patch() call creates and registers it, so a test that
// needs no devices pays nothing for one. The base TearDown empties the registries before the
// fixture's members are destroyed, so a universe never outlives the controller it is bound to.
class Frame : public modeltest::ModelTest {
protected:
    // Later calls patch into the same universe. Channel i of the new device takes types[i], so the
    // size of the list sets the channel count.
    DMXDevice* patch(int id, int base, std::vector<int> types) {
        return modeltest::patchDevice(universe, &controller, id, base, types);
    }
    RecordingController controller;
    DMXUniverse* universe = nullptr;
};

TEST_F(Frame, LoadTable) {
    struct Case {
        const char* xml;
        int action;
        int trigger;
        double duration;
    };
    // Names match in any letter case, and a plain number is taken as it stands. "switch" loads as
    // a Fade and drops its 2.5 seconds. An unknown action gives 0, and a duration that is
    // negative, not finite or too large for a double (1e400) gives 0.
    const Case cases[] = {
        {R"(<frame action="switch" duration="2.5"/>)", DMXFrame::Fade, 0, 0.0},
        {R"(<frame action="EFFECTSTOPGROUP" trigger="any" duration="1"/>)", 8, DMXFrame::Any, 1.0},
        {R"(<frame trigger="Default"/>)", 0, DMXFrame::Default, 0.0},
        {R"(<frame action="7" trigger="7"/>)", 7, 7, 0.0},
        {R"(<frame action="sound" value="bell.wav"/>)", DMXFrame::Sound, 0, 0.0},
        // Older files: a sound frame written as a delay with its file.
        {R"(<frame action="Delay" value="bell.wav"/>)", DMXFrame::Sound, 0, 0.0},
        {R"(<frame action="nope" duration="-3"/>)", 0, 0, 0.0},
        {R"(<frame duration="nan"/>)", 0, 0, 0.0},
        {R"(<frame duration="inf"/>)", 0, 0, 0.0},
        {R"(<frame duration="1e400"/>)", 0, 0, 0.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.xml);
        xml::XmlFile doc;
        DMXFrame f;
        f.load(parse(doc, k.xml));
        EXPECT_EQ(f.action(), k.action);
        EXPECT_EQ(f.trigger(), k.trigger);
        EXPECT_DOUBLE_EQ(f.duration(), k.duration);
    }
}

// Trigger 7 loads from a file as a number but has no name to save under, so it is written as
// "Auto" and does not survive a round trip. The file holds the duration as "2.5", while
// durationAsString() pads it to two decimals.
TEST_F(Frame, UnnamedTriggerSavesAsAuto) {
    DMXFrame f;
    f.trigger(7);
    f.duration(2.5);
    EXPECT_EQ(saved([&](xml::XmlNode* p) { f.save(p); }),
              R"(<frame action="Delay" duration="2.5" trigger="Auto" waitForEffectCompletion="false" )"
              R"(quickEffectStop="false"/>)");
    EXPECT_EQ(f.durationAsString(), "2.50");
}

TEST_F(Frame, OnlyFadeFramesStoreSnapshotsAndOnlyEffectActionsStoreIds) {
    DMXFrame f;
    // A Save frame holds both kinds of child here and writes neither. The data stays in the frame,
    // though, and the action changes below bring it out again.
    f.action(DMXFrame::Save);
    f.addSnapshot(DMXChannelSnapshot(3, 0, VXValue(255)));
    f.effectIds().add(9);
    std::string text = saved([&](xml::XmlNode* p) { f.save(p); });
    EXPECT_EQ(text.find("<device"), std::string::npos);
    EXPECT_EQ(text.find("<effect"), std::string::npos);

    f.action(DMXFrame::Fade);
    EXPECT_EQ(saved([&](xml::XmlNode* p) { f.save(p); }),
              "<frame action=\"Fade\" duration=\"0\" trigger=\"Auto\" waitForEffectCompletion=\"false\" "
              "quickEffectStop=\"false\">\n\t\t\t\t<device id=\"3\" channel=\"0\" value=\"255\"/>\n\t\t\t</frame>");
    // The snapshot is still held, but the action now selects the effect ids, so the text has an
    // effect element and no device element.
    f.action(DMXFrame::EffectStart);
    EXPECT_EQ(saved([&](xml::XmlNode* p) { f.save(p); }),
              "<frame action=\"EffectStart\" duration=\"0\" trigger=\"Auto\" waitForEffectCompletion=\"false\" "
              "quickEffectStop=\"false\">\n\t\t\t\t<effect id=\"9\"/>\n\t\t\t</frame>");
    // A Fade with no snapshots closes its element on one line, without the line breaks that
    // children bring.
    DMXFrame empty;
    empty.action(DMXFrame::Fade);
    EXPECT_EQ(saved([&](xml::XmlNode* p) { empty.save(p); }).find('\n'), std::string::npos);
}

TEST_F(Frame, SoundFrameKeepsItsActionThroughAFile) {
    DMXFrame f;
    f.action(DMXFrame::Sound);
    f.value(VXValue("gong.wav"));
    std::string text = saved([&](xml::XmlNode* p) { f.save(p); });
    // The text must be checked as well as the reloaded frame: a Delay with a file also loads as
    // Sound, so the reload alone would not show which form was written.
    EXPECT_NE(text.find("action=\"Sound\""), std::string::npos);
    EXPECT_NE(text.find("value=\"gong.wav\""), std::string::npos);
    xml::XmlFile doc;
    DMXFrame back;
    back.load(parse(doc, text));
    EXPECT_EQ(back.action(), DMXFrame::Sound);
    EXPECT_EQ(back.value().toString(), "gong.wav");
}

TEST_F(Frame, SnapshotsRecordOnlyRealNonZeroValues) {
    DMXDevice* a = patch(3, 1, {DMXChannel::Dimmer, DMXChannel::Pan});
    DMXDevice* rgb = patch(4, 10, {DMXChannel::Red, DMXChannel::Green});
    a->setChannelValue(0, VXValue(255), 255);
    // Index 2 is one past the two channels given to patch(), yet the device takes a value there
    // and the snapshot below records it under that index.
    rgb->setChannelValue(2, VXValue(128), 255);
    auto* loose = new DMXDevice();  // in no universe: -1 for every channel
    loose->id(5);
    loose->setChannelCount(2);
    DMXDevice::add(loose);

    DMXFrame f;
    f.takeDeviceSnapshot();
    // Two of the channels were set, so there are two entries. Pan on device 3 was left at zero and
    // has no entry, which is why asking for it returns the fallback 42.
    ASSERT_EQ(f.getSnapshotCount(), 2);
    EXPECT_EQ(f.getSnapshot(0)->deviceId(), 3);
    EXPECT_EQ(f.getSnapshot(0)->value().toInt32(), 255);
    EXPECT_EQ(f.getSnapshot(1)->deviceId(), 4);
    EXPECT_EQ(f.getSnapshot(1)->channel(), 2);
    EXPECT_EQ(f.getChannelValue(3, 1, 42), 42);

    // This iterator covers the registered devices, so the loose one is visited too. The count
    // staying at 2 also shows that a second snapshot does not append to the first.
    auto all = DMXDevice::iterator();
    f.takeDeviceSnapshot(all, true);
    EXPECT_EQ(f.getSnapshotCount(), 2) << "the loose device's -1 is no value";

    // Played back with master 255.
    a->setChannelValue(0, VXValue(0), 255);
    f.action(DMXFrame::Fade);
    // No device has id 99, so playback has to pass over this entry. Channel 0 was set to 0 just
    // before, so the 255 read afterwards can come from the snapshot alone.
    f.addSnapshot(DMXChannelSnapshot(99, 0, VXValue(1)));
    f.loadDeviceSnapshot();
    EXPECT_EQ(a->getChannelValue(0), 255);
}

TEST_F(Frame, FrameSetDeviceIdsAndLoopCount) {
    DMXFrameSet set;
    DMXFrame f1, f2;
    f1.addSnapshot(DMXChannelSnapshot(2, 0, VXValue(1)));
    f1.addSnapshot(DMXChannelSnapshot(5, 0, VXValue(1)));
    f2.addSnapshot(DMXChannelSnapshot(2, 1, VXValue(1)));
    set.addFrame(f1);
    set.addFrame(&f2);
    // A null frame adds nothing: the set reloaded below has two frames.
    set.addFrame(nullptr);
    vexa::VXIntegerArray ids;
    // The list is added to, not cleared, and an id already in it is not repeated. Starting from 5,
    // the frames offer 2, 5 and 2, and the result is 5, 2.
    ids.add(5);
    set.getDeviceIdList(ids);
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids.get(0), 5);
    EXPECT_EQ(ids.get(1), 2);

    set.loopcount(0);
    std::string text = saved([&](xml::XmlNode* p) { set.save(p, "frameset"); });
    xml::XmlFile doc;
    DMXFrameSet back;
    back.load(parse(doc, text));
    EXPECT_EQ(back.loopcount(), 0);
    EXPECT_EQ(back.getFrameCount(), 2);
    // Loading into a set that already has two frames replaces them, so the count is 1 and not 3.
    back.load(parse(doc, R"(<frameset loopcount="-2"><frame/></frameset>)"));
    EXPECT_EQ(back.loopcount(), 0) << "a negative count is refused";
    EXPECT_EQ(back.getFrameCount(), 1);
    EXPECT_EQ(back.getFrame(1), nullptr);
}

} // namespace
