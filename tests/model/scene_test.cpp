// Scenes, effects and scene groups.
#include <thread>
#include "model/DMXScene.h"
#include "model_support.h"

using modeltest::parse;
using modeltest::saved;

namespace {

// Pins down how scenes and scene groups read and write XML, copy, share run-time state between
// threads and lose devices. Most tests build a scene on the stack, fill it through setters or from
// a parsed element, and compare getters or the text that saved returns from a save callback. The
// thread test is about unsynchronised access rather than exact values. The group tests follow the
// links between a group and the scenes added by address, which go both ways: the group lists the
// scene, and the scene holds the group's id and pointer.
TEST(Scene, NewSceneElement) {
    DMXScene s;
    EXPECT_EQ(saved([&](xml::XmlNode* p) { s.save(p); }),
              "<scene id=\"0\" name=\"\" loopcount=\"1\" fgcolor=\"black\" bgcolor=\"#C89664\">\n\t\t\t"
              "<start loopcount=\"1\"/>\n\t\t\t<end loopcount=\"1\"/>\n\t\t</scene>");
}

TEST(Scene, LoadTable) {
    struct Case {
        const char* xml;
        bool effect;
        int sets;
        int framesInFirst;
        int group;
        int devices;
    };
    // Row by row: the element name matches in any case, and a device without an id is skipped, so
    // three elements give two devices. Bare frames with no frameset share one implied set. A bare
    // frame after a frameset joins that set, so the third row gives two sets with one frame in the
    // first. A group that is not a number reads as 0.
    const Case cases[] = {
        {R"(<EFFECT id="4" group="2"><device id="1"/><device/><device id="3"/></EFFECT>)", true, 0, 0, 2, 2},
        {R"(<scene id="4"><frame/><frame action="Fade"/></scene>)", false, 1, 2, 0, 0},
        {R"(<scene><frameset/><frame/><frameset><frame/><frame/><frame/></frameset></scene>)", false, 2, 1, 0, 0},
        {R"(<scene group="x"/>)", false, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.xml);
        xml::XmlFile doc;
        DMXScene s;
        // Group 9 and device 77 are there to be replaced: the rows without a group or devices
        // expect 0, so load has to reset what the scene held before.
        s.groupid(9);
        s.addDevice(77);
        s.load(parse(doc, k.xml));
        EXPECT_EQ(s.effect(), k.effect);
        EXPECT_EQ(s.getFrameSetCount(), k.sets);
        if (k.sets > 0) {
            EXPECT_EQ(s.getFrameSet(0)->getFrameCount(), k.framesInFirst);
        }
        EXPECT_EQ(s.groupid(), k.group);
        EXPECT_EQ(s.getDeviceCount(), k.devices);
    }
}

TEST(Scene, EffectRoundTripsAsEffect) {
    xml::XmlFile doc;
    DMXScene s;
    // The input already has the exact layout that save writes, so the only difference in the
    // expected text is the lower-case element name. The loopcount of 0 must survive and not turn
    // into the default 1.
    s.load(parse(doc, "<EFFECT id=\"12\" group=\"3\" name=\"Chase\" loopcount=\"0\" fgcolor=\"white\" "
                      "bgcolor=\"#102030\"><device id=\"1\"/>\n\t\t\t\n\t\t\t<start loopcount=\"1\"/>\n\t\t\t"
                      "<frameset loopcount=\"2\"/>\n\t\t\t<end loopcount=\"1\"/>\n\t\t</EFFECT>"));
    std::string text = saved([&](xml::XmlNode* p) { s.save(p); });
    EXPECT_EQ(text, "<effect id=\"12\" group=\"3\" name=\"Chase\" loopcount=\"0\" fgcolor=\"white\" "
                    "bgcolor=\"#102030\"><device id=\"1\"/>\n\t\t\t\n\t\t\t<start loopcount=\"1\"/>\n\t\t\t"
                    "<frameset loopcount=\"2\"/>\n\t\t\t<end loopcount=\"1\"/>\n\t\t</effect>");
    // Colours keep red in the lowest byte: #102030 has red 0x10, green 0x20 and blue 0x30, which
    // reads back as 0x302010.
    EXPECT_EQ(s.bgColor(), 0x302010u);
}

TEST(Scene, CopiesStartStoppedAndAssignmentKeepsRunTimeState) {
    DMXScene playing;
    int player = 0;
    playing.status(DMXScene::Running);
    playing.manager(&player);
    playing.name("A");
    DMXScene copy(playing);
    EXPECT_EQ(copy.status(), 0);
    EXPECT_EQ(copy.manager(), nullptr);
    EXPECT_EQ(copy.name(), "A");
    DMXScene other;
    // The target starts with a status other than the source's Running, so an assignment that
    // copied the status would show.
    other.status(DMXScene::Stopping);
    other = playing;
    EXPECT_EQ(other.status(), DMXScene::Stopping);
}

// A player moves status and manager while windows and the follower server
// read them (checked by the TSan build).
TEST(Scene, RunTimeStateIsSharedBetweenThreads) {
    DMXScene s;
    int player = 0;
    std::thread writer([&] {
        for (int i = 0; i < 5000; ++i) {
            // The writer flips between exactly two pointers and four statuses, so the reader can
            // check each value by itself. The two calls are separate, and no pairing of status and
            // manager is expected.
            s.manager(i % 2 ? &player : nullptr);
            s.status(i % 4);
        }
    });
    int seen = 0;
    for (int i = 0; i < 5000; ++i) {
        int st = s.status();
        EXPECT_TRUE(st >= 0 && st <= 3);
        void* m = s.manager();
        EXPECT_TRUE(m == nullptr || m == &player);
        seen += st;
    }
    // The join has to come before s and player go out of scope, since the writer uses both by
    // reference.
    writer.join();
    EXPECT_GE(seen, 0);
}

TEST(Scene, ClearFrameSetsKeepsStartAndEndSets) {
    DMXScene s;
    s.getStartFrameSet()->addFrame(DMXFrame());
    // A loopcount other than the default tells emptying the start set apart from replacing it: its
    // frames go, the 3 stays.
    s.getStartFrameSet()->loopcount(3);
    s.addFrameSet(DMXFrameSet());
    s.clearFrameSets();
    EXPECT_EQ(s.getFrameSetCount(), 0);
    EXPECT_EQ(s.getStartFrameSet()->getFrameCount(), 0);
    EXPECT_EQ(s.getStartFrameSet()->loopcount(), 3);
    EXPECT_EQ(s.getFrameSet(0), nullptr);
}

// Removed devices leave every sequence and the device list; the other steps
// keep their order, the frames stay.
TEST(Scene, RemovedDevicesLeaveEverySequenceAndTheDeviceList) {
    DMXScene s;
    s.effect(true);
    for (int id : {4, 7, 9, 7}) s.addDevice(id);
    DMXFrame f;
    f.action(DMXFrame::Fade);
    // Device 7 appears twice and not side by side, and 5 is in the frames but not in the device
    // list. Device 9 gets channel 9 % 3 = 0 and value 9 * 10 = 90, which is read back after the
    // removal.
    for (int id : {7, 4, 9, 7, 5}) f.addSnapshot(DMXChannelSnapshot(id, id % 3, vexa::VXValue(id * 10)));
    DMXFrameSet set;
    set.addFrame(f);
    // An empty frame follows the filled one, so the count of 2 further down shows that removing
    // devices does not drop frames.
    set.addFrame(DMXFrame());
    s.getStartFrameSet()->addFrame(f);
    s.addFrameSet(set);
    s.addFrameSet(set);
    s.getEndFrameSet()->addFrame(f);

    // The result says whether anything changed: an empty set and ids that the scene does not use
    // both give false.
    EXPECT_FALSE(s.removeDevices({}));
    EXPECT_FALSE(s.removeDevices({1, 2}));
    EXPECT_TRUE(s.removeDevices({7, 5}));
    EXPECT_EQ(std::vector<int>(s.deviceIds().begin(), s.deviceIds().end()), (std::vector<int>{4, 9}));
    std::unordered_set<int> named;
    s.addDeviceIds(named);
    EXPECT_EQ(named, (std::unordered_set<int>{4, 9}));
    for (DMXFrameSet* fs : {s.getStartFrameSet(), s.getFrameSet(0), s.getFrameSet(1), s.getEndFrameSet()}) {
        const DMXFrame* kept = fs->getFrame(0);
        ASSERT_EQ(kept->getSnapshotCount(), 2);
        EXPECT_EQ(kept->getSnapshot(0)->deviceId(), 4);
        EXPECT_EQ(kept->getSnapshot(1)->deviceId(), 9);
        EXPECT_EQ(kept->getChannelValue(9, 0, -1), 90);
    }
    EXPECT_EQ(s.getFrameSet(1)->getFrameCount(), 2);
    EXPECT_FALSE(s.removeDevices({7, 5})) << "nothing left to remove";
}

TEST(SceneGroup, MembershipFollowsAddAndRemove) {
    DMXSceneGroup g;
    g.id(6);
    DMXScene a, b, c, stranger;
    g.add(&a);
    g.add(&b);
    g.add(&c);
    EXPECT_EQ(b.groupid(), 6);
    EXPECT_EQ(b.group(), &g);
    g.remove(&a);
    ASSERT_EQ(g.count(), 2);
    // Removing the first scene closes the gap: b moves to index 0 and c to 1, and the index past
    // the end gives null.
    EXPECT_EQ(g.scene(0), &b);
    EXPECT_EQ(g.scene(1), &c);
    EXPECT_EQ(g.scene(2), nullptr);
    EXPECT_EQ(a.groupid(), 0);
    EXPECT_EQ(a.group(), nullptr);
    // The stranger carries a group id but was not added to g, so remove must leave that id alone
    // instead of resetting it to 0.
    stranger.groupid(4);
    g.remove(&stranger);
    EXPECT_EQ(stranger.groupid(), 4);
}

TEST(SceneGroup, LoadResetsTheGroup) {
    DMXSceneGroup g;
    EXPECT_EQ(g.fgColor(), 0x0080FFFFu);
    DMXScene a;
    g.add(&a);
    g.name("old");
    xml::XmlFile doc;
    g.load(parse(doc, R"(<group id="3"/>)"));
    EXPECT_EQ(g.count(), 0);
    // A loaded group without a fgcolor becomes white, not the 0x0080FFFF that a newly constructed
    // group starts with.
    EXPECT_EQ(g.fgColor(), 0x00FFFFFFu);
    EXPECT_EQ(g.name(), "");
    EXPECT_EQ(g.id(), 3);
    EXPECT_EQ(a.group(), &g) << "clearing leaves the scenes' links";
    g.name("Front");
    EXPECT_EQ(saved([&](xml::XmlNode* p) { g.save(p); }),
              R"(<group id="3" name="Front" fgcolor="white" bgcolor="black"/>)");
}

} // namespace
