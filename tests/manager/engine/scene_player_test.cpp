// The scene player stepped on a manual clock: fades, sequences, pending
// scenes, triggers, save and restore, pausing and stopping.
#include "EngineTestRig.h"

using Type = DMXChannel::Type;

namespace {

// Equal neighbours pass in either direction, because truncated fade steps may repeat a value.
// Empty and one-element lists pass too, so callers check the number of writes separately.
bool monotonic(const std::vector<int>& v, bool up)
{
    // Starting at 1 compares each value with the one before it and leaves the loop unentered for
    // an empty list.
    for (size_t i = 1; i < v.size(); ++i)
        if (up ? v[i] < v[i - 1] : v[i] > v[i - 1]) return false;
    return true;
}

} // namespace

// ---- fades ----------------------------------------------------------------

struct FadeCase {
    // Becomes the suffix of the generated test name, so it must be unique in its table and made of
    // characters that googletest accepts in names.
    const char* name;
    int type;
    int from;
    bool hasValue;   // false: the frame holds no value for the channel
    int to;
    double duration;
    // Writes expected on channel 0 over the whole frame. It differs from passes for channels that
    // jump: Pan over 1.0 s gives 1 write but still lasts 40 passes.
    int writes;
    int passes;   // passes the frame lasts
};

class FadeTable : public EngineTest, public ::testing::WithParamInterface<FadeCase> {};

// Runs one fade on a one-channel device and checks two things apart: how long the frame holds back
// its successor, and which values were written meanwhile. The mark placed after the fade plays a
// sound as soon as it starts, which makes the end of the fade visible.
TEST_P(FadeTable, StepsToTheTargetWithoutGoingBack)
{
    const FadeCase& c = GetParam();
    DMXDevice* d = addDevice(1, {c.type});
    // Sets the starting value directly on the device, before any scene plays. The exact write
    // counts below cover the fade steps alone.
    d->setChannelValue(0, vexa::VXValue(c.from), 255);
    std::vector<Snap> snaps;
    // With no entry for the channel the frame still drives it, towards 0; that is why the two
    // NoValue cases expect 0 as their target.
    if (c.hasValue) snaps.push_back({1, 0, c.to});
    DMXScene* s = host.addScene(10, {}, {makeSet({makeFade(c.duration, snaps), makeMark("done")})}, {});
    player->playScene(s, nullptr);

    // A pass is 25 ms and the first one falls at time 0, so a 1.0 s fade fills passes at 0 to 975
    // ms. The extra tick below, at 1000 ms, starts the mark.
    tick(c.passes);
    EXPECT_TRUE(host.soundList().empty()) << "the fade frame lasts all its passes";
    tick();
    EXPECT_EQ(host.soundList(), std::vector<std::string>{"done"});

    const std::vector<int> w = host.writesOf(1, 0);
    // Has to be an assertion that aborts the test, since back() on an empty vector is undefined.
    ASSERT_EQ(int(w.size()), c.writes);
    EXPECT_EQ(w.back(), c.to);
    // The direction comes from the case itself: 255 to 0 must fall without rising in between, 0 to
    // 255 must rise.
    EXPECT_TRUE(monotonic(w, c.to >= c.from));
    EXPECT_EQ(d->getChannelValue(0), c.to);
}

// Passes are the duration divided by 25 ms, rounded up, with a minimum of one: 0.3 s gives 12,
// 0.026 s gives 2 and 0.01 s gives 1. Dimmer and colour channels step on each of them, while Pan,
// Mode and Unknown write once and then hold.
INSTANTIATE_TEST_SUITE_P(
    Fades, FadeTable,
    ::testing::Values(FadeCase{"DimmerUpOneSecond", Type::Dimmer, 0, true, 255, 1.0, 40, 40},
                      FadeCase{"DimmerDownOneSecond", Type::Dimmer, 255, true, 0, 1.0, 40, 40},
                      FadeCase{"RedThreeTenths", Type::Red, 0, true, 100, 0.3, 12, 12},
                      FadeCase{"WhitePartTickRoundsUp", Type::White, 0, true, 255, 0.026, 2, 2},
                      FadeCase{"OneTickIsOneStep", Type::Blue, 0, true, 255, 0.025, 1, 1},
                      FadeCase{"ShortDurationJumps", Type::Dimmer, 0, true, 255, 0.01, 1, 1},
                      FadeCase{"PanJumpsAndHolds", Type::Pan, 0, true, 200, 1.0, 1, 40},
                      FadeCase{"UnknownShortDurationJumps", Type::Unknown, 0, true, 200, 0.01, 1, 1},
                      FadeCase{"NoValueFadesToZero", Type::Dimmer, 180, false, 0, 1.0, 40, 40},
                      FadeCase{"NoValueModeJumpsToZero", Type::Mode, 180, false, 0, 1.0, 1, 40}),
    [](const ::testing::TestParamInfo<FadeCase>& i) { return std::string(i.param.name); });

// Pins the exact step values that the table above checks just by count and direction: 255 over 40
// passes is 6.375 a step.
TEST_F(EngineTest, OneSecondDimmerFadeFollowsTheWorkedExample)
{
    addDevice(1, {Type::Dimmer, Type::Pan});
    DMXScene* s = host.addScene(10, {}, {makeSet({makeFade(1.0, {{1, 0, 255}, {1, 1, 200}})})}, {});
    player->playScene(s, nullptr);
    tick(40);
    const std::vector<int> w = host.writesOf(1, 0);
    ASSERT_EQ(w.size(), 40u);
    // Steps of 6.375, written truncated.
    EXPECT_EQ(w[0], 6);
    // Two steps make 12.75, written as 12. The fraction is kept between steps: adding up truncated
    // steps of 6 would give 120 after twenty steps, not the 127 (from 127.5) expected next.
    EXPECT_EQ(w[1], 12);
    EXPECT_EQ(w[19], 127);
    // The fortieth step lands on the target exactly, with nothing lost to truncation.
    EXPECT_EQ(w[39], 255);
    // The pan channel of the same frame jumps at the first tick.
    EXPECT_EQ(host.writesOf(1, 1), std::vector<int>{200});
}

// A looping pair of 0.5 s frames alternates every 0.5 s whatever the
// channel type, in the scene player and in an effect player.
struct AlternationCase {
    const char* name;
    int type;
    // True plays the pair as an effect, which the effect player runs on its own device list; false
    // plays it in the scene player.
    bool effect;
};

class AlternationTable : public EngineTest, public ::testing::WithParamInterface<AlternationCase> {};

// Records the passes at which the channel value changes, so a frame that is cut short or held too
// long shows up as a shifted index. The expected writes then confirm that each frame wrote just
// once.
TEST_P(AlternationTable, LoopingPairAlternatesEveryHalfSecond)
{
    const AlternationCase& c = GetParam();
    DMXDevice* d = addDevice(1, {c.type});
    // The set's loop count of 0 repeats the pair until the scene is stopped, so the scene's own
    // loop count of 1 is never used up here.
    DMXScene* s = host.addScene(10, {}, {makeSet({makeFade(0.5, {{1, 0, 255}}), makeFade(0.5, {{1, 0, 0}})}, 0)}, {}, 1,
                                c.effect, {1});
    // Goes through the host rather than the player, because the same line has to start both scenes
    // and effects.
    host.scenePlay(s, nullptr);
    std::vector<int> changedAt;
    // Read before the first pass, so that the jump to 255 at pass 0 counts as a change.
    int last = d->getChannelValue(0);
    for (int pass = 0; pass < 100; ++pass) {
        tick();
        if (d->getChannelValue(0) != last) changedAt.push_back(pass);
        last = d->getChannelValue(0);
    }
    // Half a second is 20 passes. A pass that starts a frame also takes its first step, so the
    // change falls on pass 20 itself and not on 21.
    EXPECT_EQ(changedAt, (std::vector<int>{0, 20, 40, 60, 80}));
    EXPECT_EQ(host.writesOf(1, 0), (std::vector<int>{255, 0, 255, 0, 255}));
    // A quick stop, needed because the pair would otherwise loop forever; the effect or scene must
    // then be gone within ten passes.
    host.sceneStop(s, nullptr, true);
    EXPECT_GE(runUntilStopped(s, 10), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Alternation, AlternationTable,
    ::testing::Values(AlternationCase{"Unknown", Type::Unknown, false}, AlternationCase{"Pan", Type::Pan, false},
                      AlternationCase{"SwitchChannel", Type::Switch, false},
                      AlternationCase{"UnknownInAnEffect", Type::Unknown, true}),
    [](const ::testing::TestParamInfo<AlternationCase>& i) { return std::string(i.param.name); });

// The next frame starts at the same pass whether the frame fades a Dimmer
// beside its jumping channel or only jumps.
TEST_F(EngineTest, JumpingFrameLastsAsLongAsADimmerFadeBesideIt)
{
    addDevice(1, {Type::Dimmer, Type::Pan});
    // Both rounds run on the same rig and player, with a scene id of their own, and must give the
    // same timing.
    for (bool withDimmer : {true, false}) {
        SCOPED_TRACE(withDimmer ? "dimmer and pan" : "pan only");
        // Clears what the first round recorded; the counts below are per round.
        host.sounds.clear();
        host.writes.clear();
        // The pan target differs between the rounds, 200 then 100, so the second jump changes the
        // value that the first round left behind.
        std::vector<Snap> snaps = {{1, 1, withDimmer ? 200 : 100}};
        if (withDimmer) snaps.push_back({1, 0, 255});
        DMXScene* s = host.addScene(withDimmer ? 10 : 11, {}, {makeSet({makeFade(0.5, snaps), makeMark("next")})}, {});
        player->playScene(s, nullptr);
        tick();
        EXPECT_EQ(host.writesOf(1, 1).size(), 1u) << "the pan jumps at the first pass";
        // With the pass above this makes 20, the full 0.5 s. The next frame may start no earlier
        // than the 21st pass.
        tick(19);
        EXPECT_TRUE(host.soundList().empty());
        tick();
        EXPECT_EQ(host.soundList(), std::vector<std::string>{"next"});
        EXPECT_EQ(host.writesOf(1, 1).size(), 1u);
        // The scene must have finished before the next round, since playing on a busy player makes
        // the new scene pending instead of starting it.
        ASSERT_GE(runUntilStopped(s), 0);
    }
}

// A frame of zero duration still takes one pass. The four frames use up the four ticks exactly: 90
// is written in the first, a plays in the second, 10 is written in the third and b plays in the
// fourth.
TEST_F(EngineTest, SwitchOfJumpingChannelsTakesOnePass)
{
    addDevice(1, {Type::Pan});
    DMXFrame sw = makeFade(0.0, {{1, 0, 90}});
    DMXScene* s = host.addScene(10, {}, {makeSet({sw, makeMark("a"), makeFade(0.0, {{1, 0, 10}}), makeMark("b")})}, {});
    player->playScene(s, nullptr);
    tick(4);
    EXPECT_EQ(host.writesOf(1, 0), (std::vector<int>{90, 10}));
    EXPECT_EQ(host.soundList(), (std::vector<std::string>{"a", "b"}));
}

// The duration of a triggered frame counts from the click and not from the moment the frame was
// reached.
TEST_F(EngineTest, ManualTriggerHoldsAJumpingFrameThenItLastsItsDuration)
{
    addDevice(1, {Type::Unknown});
    DMXScene* s = host.addScene(
        10, {}, {makeSet({makeFade(0.5, {{1, 0, 200}}, SceneManager::TriggerManual), makeMark("b")})}, {});
    player->playScene(s, nullptr);
    // Thirty passes are 750 ms, longer than the frame's 0.5 s, so a duration counted too early
    // would show as a sound right after the click.
    tick(30);
    EXPECT_TRUE(host.writesOf(1, 0).empty()) << "no jump before the click";
    host.trigger(SceneManager::TriggerManual);
    // Twenty passes after the click are the whole 0.5 s; the jump comes in the first of them, and
    // b waits for the 21st.
    tick(20);
    EXPECT_EQ(host.writesOf(1, 0), std::vector<int>{200});
    EXPECT_TRUE(host.soundList().empty());
    tick();
    EXPECT_EQ(host.soundList(), std::vector<std::string>{"b"});
}

// A jumping channel has reached its target at once but its frame goes on holding for the full
// duration. A quick stop must end that hold as well, not just the remaining steps of a fade.
TEST_F(EngineTest, QuickStopEndsTheHoldOfAJumpingFrame)
{
    addDevice(1, {Type::Pan});
    DMXScene* s = host.addScene(10, {}, {makeSet({makeDelay(60.0)})}, {makeFade(10.0, {{1, 0, 255}}), makeMark("e")});
    player->playScene(s, nullptr);
    // Leaves the 60 s delay and moves to the end sequence, whose first frame would hold for 10 s,
    // or 400 passes.
    player->stopScene(false);
    tick(4);
    EXPECT_EQ(host.writesOf(1, 0), std::vector<int>{255});
    EXPECT_TRUE(host.soundList().empty());
    player->stopScene(true);
    // Three passes are the limit, which leaves no room for the rest of the hold.
    ASSERT_GE(runUntilStopped(s, 3), 0);
    EXPECT_EQ(host.soundList(), std::vector<std::string>{"e"});
}

// A fixed channel is left alone both when a frame has no value for it, where another channel would
// go to 0, and when a frame names it with a value, here 200.
TEST_F(EngineTest, FadeWithoutValueForFixedChannelKeepsItsFixedValue)
{
    DMXDevice* d = addDevice(1, {Type::Fixed, Type::Dimmer});
    d->getChannel(0)->fixedValue(50);
    d->notifyChannelsChanged();
    // Confirms that the fixed value is already in the universe before the scene plays; otherwise
    // the same check at the end would prove nothing about the scene.
    ASSERT_EQ(universe->getChannelValue(d->base()), 50);
    DMXScene* s = host.addScene(10, {}, {makeSet({makeFade(0.0, {{1, 1, 255}}), makeFade(0.0, {{1, 0, 200}})})}, {});
    player->playScene(s, nullptr);
    ASSERT_GE(runUntilStopped(s), 0);
    EXPECT_TRUE(host.writesOf(1, 0).empty());
    EXPECT_EQ(universe->getChannelValue(d->base()), 50);
    EXPECT_EQ(d->getChannelValue(0), 50);
}

// The master applies on the way to the universe. The device keeps the unscaled 200, while the
// universe gets about 128/255 of it, which is 100.
TEST_F(EngineTest, GrandMasterScalesDimmerWrites)
{
    DMXDevice* d = addDevice(1, {Type::Dimmer});
    host.master = 128;
    DMXScene* s = host.addScene(10, {}, {makeSet({makeFade(0.0, {{1, 0, 200}})})}, {});
    player->playScene(s, nullptr);
    tick();
    EXPECT_EQ(d->getChannelValue(0), 200);
    EXPECT_EQ(universe->getChannelValue(d->base()), 100);
}

// ---- sequences ------------------------------------------------------------

struct SequenceCase {
    const char* name;
    std::vector<DMXFrame> start;
    std::vector<DMXFrameSet> mains;
    std::vector<DMXFrame> end;
    // Rounds of the whole list of main sets, apart from the loop count that each set carries. 0
    // repeats until the scene is stopped.
    int loops;
    std::vector<std::string> marks;
    // Statuses in the order they were reported: 1 when the scene begins, 2 when its main sets are
    // reached, 3 when it enters its end phase and 0 when it has stopped. A scene without main sets
    // skips 2; one with empty sets does not.
    std::vector<int> statuses;
};

class SequenceTable : public EngineTest, public ::testing::WithParamInterface<SequenceCase> {};

// The frames are marks, so the list of sounds is the order in which they were started.
TEST_P(SequenceTable, PlaysFramesInOrder)
{
    const SequenceCase& c = GetParam();
    DMXScene* s = host.addScene(10, c.start, c.mains, c.end, c.loops);
    player->playScene(s, nullptr);
    ASSERT_GE(runUntilStopped(s), 0);
    EXPECT_EQ(host.soundList(), c.marks);
    EXPECT_EQ(host.statusesOf(s), c.statuses);
    // The player lets go of a finished scene, which leaves it free for the next one.
    EXPECT_EQ(player->scene(), nullptr);
}

// Set loops run inside scene loops: a set played three times and followed by another gives a, a,
// a, b. An empty last set ends the main sequence whatever the scene loop count: five loops give a
// single a, and a count of 0 with nothing but empty sets still finishes.
INSTANTIATE_TEST_SUITE_P(
    Sequences, SequenceTable,
    ::testing::Values(
        SequenceCase{"StartThenEndWithoutMain", {makeMark("s")}, {}, {makeMark("e")}, 1, {"s", "e"}, {1, 3, 0}},
        SequenceCase{"MainTwice",
                     {makeMark("s")},
                     {makeSet({makeMark("m1"), makeMark("m2")})},
                     {makeMark("e")},
                     2,
                     {"s", "m1", "m2", "m1", "m2", "e"},
                     {1, 2, 3, 0}},
        SequenceCase{"SetLoopsThenNextSet",
                     {},
                     {makeSet({makeMark("a")}, 3), makeSet({makeMark("b")})},
                     {},
                     1,
                     {"a", "a", "a", "b"},
                     {1, 2, 3, 0}},
        SequenceCase{"EmptyLastSetEndsAfterOnePass",
                     {},
                     {makeSet({makeMark("a")}), makeSet({})},
                     {makeMark("e")},
                     5,
                     {"a", "e"},
                     {1, 2, 3, 0}},
        SequenceCase{"AllSetsEmpty", {}, {makeSet({}), makeSet({})}, {}, 0, {}, {1, 2, 3, 0}}),
    [](const ::testing::TestParamInfo<SequenceCase>& i) { return std::string(i.param.name); });

// There is no tick here: with nothing to play, all three status changes happen during the call,
// and the scene is already detached from its player when it returns. Callers cannot rely on a
// scene still running after play.
TEST_F(EngineTest, EmptySceneFinishesInsidePlay)
{
    DMXScene* s = host.addScene(10, {}, {}, {});
    player->playScene(s, nullptr);
    EXPECT_EQ(s->status(), SceneManager::Stopped);
    EXPECT_EQ(s->manager(), nullptr);
    EXPECT_EQ(host.statusesOf(s), (std::vector<int>{1, 3, 0}));
}

TEST_F(EngineTest, LoopCountZeroRepeatsUntilStopped)
{
    // The count of 0 sits once on the scene and once on the frame set; either must be enough to
    // keep the mark repeating.
    for (bool onScene : {true, false}) {
        SCOPED_TRACE(onScene ? "scene loop count 0" : "frame set loop count 0");
        host.sounds.clear();
        DMXScene* s = onScene ? host.addScene(20, {}, {makeSet({makeMark("m")})}, {makeMark("e")}, 0)
                              : host.addScene(21, {}, {makeSet({makeMark("m")}, 0)}, {makeMark("e")}, 1);
        player->playScene(s, nullptr);
        tick(50);
        EXPECT_EQ(s->status(), SceneManager::Running);
        // The first frame starts inside play, then one frame per pass, never more.
        EXPECT_EQ(host.soundList().size(), 51u);
        // A plain stop breaks the endless loop but still plays the end sequence, which is why e is
        // the last sound.
        player->stopScene(false);
        ASSERT_GE(runUntilStopped(s), 0);
        EXPECT_EQ(host.soundList().back(), "e");
    }
}

// The 21st pass is the first at 500 ms, so it is the one that starts the next frame.
TEST_F(EngineTest, DelayHoldsItsFrame)
{
    DMXScene* s = host.addScene(10, {}, {makeSet({makeDelay(0.5), makeMark("after")})}, {});
    player->playScene(s, nullptr);
    tick(20);   // 0 .. 475 ms
    EXPECT_TRUE(host.soundList().empty());
    tick();
    EXPECT_EQ(host.soundList(), std::vector<std::string>{"after"});
}

TEST_F(EngineTest, PendingSceneIsReplacedAndStartsAfterTheEndSequence)
{
    // The 0.1 s delay keeps the first scene in its end sequence for some passes. Both later
    // requests arrive while it is still stopping.
    DMXScene* a = host.addScene(1, {}, {makeSet({makeDelay(10.0)})}, {makeDelay(0.1), makeMark("a-end")});
    DMXScene* b = host.addScene(2, {}, {makeSet({makeMark("b")})}, {});
    DMXScene* c = host.addScene(3, {}, {makeSet({makeMark("c")})}, {});
    player->playScene(a, nullptr);
    tick();
    // Playing on a busy player stops the current scene and keeps the new one as the next.
    player->playScene(b, nullptr);
    EXPECT_EQ(a->status(), SceneManager::Stopping);
    EXPECT_EQ(player->nextScene(), b);
    // There is room for one pending scene. The second request replaces the first, which therefore
    // never reports a status and never plays its mark.
    player->playScene(c, nullptr);
    EXPECT_EQ(player->nextScene(), c);
    ASSERT_GE(runUntilStopped(a), 0);
    EXPECT_EQ(player->scene(), c) << "taken over in the pass that ended the first";
    ASSERT_GE(runUntilStopped(c), 0);
    EXPECT_EQ(host.soundList(), (std::vector<std::string>{"a-end", "c"}));
    EXPECT_TRUE(host.statusesOf(b).empty());
    EXPECT_EQ(host.statusesOf(c), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(a->status(), SceneManager::Stopped);
}

// ---- triggers -------------------------------------------------------------

TEST_F(EngineTest, ManualTriggerHoldsFrameUntilClicked)
{
    addDevice(1, {Type::Dimmer});
    DMXScene* s =
        host.addScene(10, {}, {makeSet({makeFade(1.0, {{1, 0, 255}}, SceneManager::TriggerManual), makeMark("b")})}, {});
    player->playScene(s, nullptr);
    tick(20);
    EXPECT_TRUE(host.writesOf(1, 0).empty()) << "no fade step before the click";
    // The host is told once that the player is waiting, not once per pass: twenty passes leave a
    // single entry.
    EXPECT_TRUE(player->triggerReady());
    EXPECT_EQ(host.ready, std::vector<bool>{true});
    host.trigger(SceneManager::TriggerManual);
    EXPECT_FALSE(player->triggerReady());
    // Forty passes for the 1.0 s fade, counted from the click, and one more to start the mark.
    tick(41);
    EXPECT_EQ(host.writesOf(1, 0).size(), 40u);
    EXPECT_EQ(host.soundList(), std::vector<std::string>{"b"});
}

// No pass runs between the two clicks, so the second arrives before the second manual frame has
// been reached. It must be kept for that frame, or the scene would hang there and miss the
// ten-pass limit.
TEST_F(EngineTest, EarlyManualClicksAreCounted)
{
    DMXScene* s = host.addScene(10, {},
                                {makeSet({makeDelay(0, SceneManager::TriggerManual), makeMark("a"),
                                          makeDelay(0, SceneManager::TriggerManual), makeMark("b")})},
                                {});
    player->playScene(s, nullptr);
    host.trigger(SceneManager::TriggerManual);
    host.trigger(SceneManager::TriggerManual);   // early: spent by the second manual frame
    ASSERT_GE(runUntilStopped(s, 10), 0);
    EXPECT_EQ(host.soundList(), (std::vector<std::string>{"a", "b"}));
}

struct TriggerCase {
    const char* name;
    int frameTrigger;
    int sent;
    // Whether the sent trigger lets the waiting frame go.
    bool releases;
};

class TriggerTable : public EngineTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(TriggerTable, ReleasesOnlyMatchingKinds)
{
    const TriggerCase& c = GetParam();
    // The delay is 0, so the trigger alone holds the frame. The end mark also plays a sound, and
    // for that reason the check below looks for the name "after" and not just for any sound.
    DMXScene* s = host.addScene(10, {}, {makeSet({makeDelay(0, c.frameTrigger), makeMark("after")})}, {makeMark("e")});
    player->playScene(s, nullptr);
    // Lets the scene settle at the waiting frame before the trigger is sent, so this is not a case
    // of an early trigger.
    tick(3);
    host.trigger(c.sent);
    tick(3);
    EXPECT_EQ(!host.soundList().empty() && host.soundList()[0] == "after", c.releases);
    // Whatever the kind, a stop ends the scene.
    player->stopScene(false);
    EXPECT_GE(runUntilStopped(s, 10), 0);
}

// Any is released by a beat as well as by a click, while manual and beat frames take their own
// kind alone. Sound and default frames are held against the trigger sent to them here.
INSTANTIATE_TEST_SUITE_P(
    Triggers, TriggerTable,
    ::testing::Values(TriggerCase{"ManualByClick", SceneManager::TriggerManual, SceneManager::TriggerManual, true},
                      TriggerCase{"ManualNotByBeat", SceneManager::TriggerManual, SceneManager::TriggerBeat, false},
                      TriggerCase{"BeatByBeat", SceneManager::TriggerBeat, SceneManager::TriggerBeat, true},
                      TriggerCase{"BeatNotByClick", SceneManager::TriggerBeat, SceneManager::TriggerManual, false},
                      TriggerCase{"AnyByBeat", SceneManager::TriggerAny, SceneManager::TriggerBeat, true},
                      TriggerCase{"AnyByClick", SceneManager::TriggerAny, SceneManager::TriggerManual, true},
                      TriggerCase{"SoundHolds", SceneManager::TriggerSound, SceneManager::TriggerBeat, false},
                      TriggerCase{"DefaultHolds", SceneManager::TriggerDefault, SceneManager::TriggerManual, false}),
    [](const ::testing::TestParamInfo<TriggerCase>& i) { return std::string(i.param.name); });

TEST_F(EngineTest, BeatReleasesEveryPendingBeatFrame)
{
    // Two beat frames started back to back while nothing beats, the second
    // reached through an early manual click that the first does not take.
    DMXScene* s = host.addScene(10, {},
                                {makeSet({makeDelay(0, SceneManager::TriggerBeat), makeMark("a"),
                                          makeDelay(0, SceneManager::TriggerBeat), makeMark("b")})},
                                {});
    player->playScene(s, nullptr);
    tick(2);
    host.trigger(SceneManager::TriggerBeat);
    // One beat releases the frame that is waiting and no more. Two passes later the second beat
    // frame is still holding, and it needs a beat of its own.
    tick(2);
    EXPECT_EQ(host.soundList(), std::vector<std::string>{"a"});
    host.trigger(SceneManager::TriggerBeat);
    ASSERT_GE(runUntilStopped(s, 10), 0);
    EXPECT_EQ(host.soundList(), (std::vector<std::string>{"a", "b"}));
}

// ---- save and restore -----------------------------------------------------

TEST_F(EngineTest, SaveKeepsNonZeroValuesAndRestoreBringsThemBack)
{
    DMXDevice* d = addDevice(1, {Type::Dimmer, Type::Dimmer, Type::Pan});
    d->setChannelValue(0, vexa::VXValue(100), 255);
    d->setChannelValue(2, vexa::VXValue(50), 255);
    DMXFrame save;
    save.action(DMXFrame::Save);
    DMXFrame restore;
    restore.action(DMXFrame::Restore);
    // 0.1 s is four passes, so the restore fades dimmers in four steps.
    restore.duration(0.1);
    // The fade names channel 1 alone, which sends channels 0 and 2 to 0. Their return to 100 and
    // 50 is then the work of the restore.
    DMXScene* s = host.addScene(10, {}, {makeSet({save, makeFade(0.0, {{1, 1, 77}}), makeMark("switched"), restore})}, {});
    player->playScene(s, nullptr);
    ASSERT_GE(runUntilStopped(s), 0);
    // The first value is the jump to 77; the restore then takes steps of 19.25, giving 57.75,
    // 38.5, 19.25 and 0, each written truncated.
    EXPECT_EQ(host.writesOf(1, 1), (std::vector<int>{77, 57, 38, 19, 0}));
    EXPECT_EQ(d->getChannelValue(0), 100);
    EXPECT_EQ(d->getChannelValue(1), 0);
    EXPECT_EQ(d->getChannelValue(2), 50);

    // The snapshot belongs to the player and carries over to the next scene.
    d->setChannelValue(0, vexa::VXValue(9), 255);
    d->setChannelValue(2, vexa::VXValue(9), 255);
    // This scene has no save frame, so the values 100 and 50 can come from nowhere but the
    // snapshot taken in the first scene.
    DMXScene* s2 = host.addScene(11, {}, {makeSet({restore})}, {});
    player->playScene(s2, nullptr);
    ASSERT_GE(runUntilStopped(s2), 0);
    EXPECT_EQ(d->getChannelValue(0), 100);
    EXPECT_EQ(d->getChannelValue(2), 50);
}

// Without a snapshot a restore has no value for any channel, so it clears both the fading and the
// jumping one.
TEST_F(EngineTest, RestoreBeforeAnySaveFadesEverythingToZero)
{
    DMXDevice* d = addDevice(1, {Type::Dimmer, Type::Gobo});
    d->setChannelValue(0, vexa::VXValue(100), 255);
    d->setChannelValue(1, vexa::VXValue(30), 255);
    DMXFrame restore;
    restore.action(DMXFrame::Restore);
    DMXScene* s = host.addScene(10, {}, {makeSet({restore})}, {});
    player->playScene(s, nullptr);
    ASSERT_GE(runUntilStopped(s), 0);
    EXPECT_EQ(d->getChannelValue(0), 0);
    EXPECT_EQ(d->getChannelValue(1), 0);
}

// ---- devices --------------------------------------------------------------

TEST_F(EngineTest, ScenePlayerLeavesExcludedAndReservedDevicesAlone)
{
    // The last argument excludes the device from scenes, although a frame names it.
    addDevice(1, {Type::Dimmer}, true);
    DMXDevice* held = addDevice(2, {Type::Dimmer});
    addDevice(3, {Type::Dimmer});
    // Serves just as an identity: the device remembers who holds it by address, and the value is
    // not used.
    int owner = 0;
    ASSERT_TRUE(held->acquire(&owner));
    DMXScene* s = host.addScene(10, {}, {makeSet({makeFade(0.0, {{1, 0, 255}, {2, 0, 255}, {3, 0, 255}})})}, {});
    player->playScene(s, nullptr);
    ASSERT_GE(runUntilStopped(s), 0);
    EXPECT_TRUE(host.writesOf(1, 0).empty());
    EXPECT_TRUE(host.writesOf(2, 0).empty());
    // Shows that the frame really ran, so the two empty lists above are due to the devices being
    // skipped.
    EXPECT_EQ(host.writesOf(3, 0), std::vector<int>{255});
    EXPECT_TRUE(held->isAcquirer(&owner));
    // Released before the local variable goes out of scope, as its address is what identifies the
    // holder.
    held->release(&owner);
}

TEST_F(EngineTest, PassesReadAndWriteTheRigOnlyUnderTheAppLock)
{
    // The application object edits universes and devices under the app lock;
    // a player's pass that starts frames (a pending scene taking over, whose
    // devices are collected), saves, fades or steps holds it as well.
    auto* forScenes = new WatchedDevice(host.lock);
    auto* forEffect = new WatchedDevice(host.lock);
    addDevice(1, {Type::Dimmer, Type::Pan}, false, forScenes);
    addDevice(2, {Type::Red}, false, forEffect);
    DMXFrame save;
    save.action(DMXFrame::Save);
    // The end sequence matters here: a scene without one would finish inside the stop, whereas
    // this delay leaves the change to the next scene for a later pass.
    DMXScene* a = host.addScene(1, {}, {makeSet({makeFade(0.1, {{1, 0, 200}}), makeDelay(60.0)})}, {makeDelay(0.0)});
    DMXScene* b = host.addScene(2, {}, {makeSet({save, makeFade(0.2, {{1, 0, 50}, {1, 1, 9}})})}, {});
    // Runs on a device of its own in the effect player, so the passes of both players are watched
    // at the same time.
    DMXScene* e = host.addScene(3, {}, {makeSet({makeFade(0.1, {{2, 0, 255}}), makeFade(0.1, {{2, 0, 0}})}, 3)}, {}, 1,
                                true, {2});
    host.scenePlay(a, nullptr);
    host.scenePlay(e, nullptr);
    // Armed after the set-up and the first two play calls, which keeps those out of the check, and
    // disarmed once both scenes have stopped.
    forScenes->armed = forEffect->armed = true;
    tick(10);
    host.scenePlay(b, nullptr);   // pending; takes over in a pass
    ASSERT_GE(runUntilStopped(b), 0);
    ASSERT_GE(runUntilStopped(e), 0);
    forScenes->armed = forEffect->armed = false;
    EXPECT_EQ(host.writesOf(1, 0).back(), 50) << "b played";
    // A count of zero unlocked accesses would also hold for devices that nobody touched, so a
    // minimum number of accesses is required first.
    EXPECT_GT(forScenes->accesses, 10);
    EXPECT_GT(forEffect->accesses, 10);
    EXPECT_EQ(forScenes->unlocked, 0);
    EXPECT_EQ(forEffect->unlocked, 0);
}

// ---- pausing and stopping -------------------------------------------------

TEST_F(EngineTest, DisabledPlayerHoldsAndResumesAtTheFirstPass)
{
    addDevice(1, {Type::Dimmer});
    DMXScene* s = host.addScene(10, {}, {makeSet({makeDelay(0.5), makeFade(1.0, {{1, 0, 255}}), makeMark("a")})}, {});
    player->playScene(s, nullptr);
    player->setEnabled(false);
    // Passes go on and the clock advances 2.5 s, well beyond the 0.5 s delay, yet a disabled
    // player starts nothing.
    tick(100);
    EXPECT_TRUE(host.writesOf(1, 0).empty());
    player->setEnabled(true);
    tick();   // the delay ran out while disabled: the fade starts now
    EXPECT_EQ(host.writesOf(1, 0).size(), 1u);
    // Disabling also freezes a fade in progress: ten more passes add no step to the single one
    // written.
    player->setEnabled(false);
    tick(10);
    EXPECT_EQ(host.writesOf(1, 0).size(), 1u);
}

// Once a quick stop is asked for, delays end at once and fades jump, but each frame of the end
// sequence is still played. Its 18 s shrink to a handful of passes and the final value and sound
// still arrive.
TEST_F(EngineTest, QuickStopMakesTheEndSequenceInstantAndSticks)
{
    DMXDevice* d = addDevice(1, {Type::Dimmer});
    DMXScene* s = host.addScene(10, {}, {makeSet({makeDelay(60.0)})},
                                {makeDelay(10.0), makeFade(5.0, {{1, 0, 255}}), makeDelay(3.0), makeMark("e")});
    player->playScene(s, nullptr);
    tick();
    player->stopScene(false);
    // 250 ms into a 10 s delay, so a plain stop alone leaves the end sequence at its normal speed.
    tick(10);
    EXPECT_EQ(s->status(), SceneManager::Stopping);
    player->stopScene(true);
    player->stopScene(false);   // does not undo the quick stop
    EXPECT_TRUE(player->quickStop());
    const int ticks = runUntilStopped(s, 10);
    ASSERT_GE(ticks, 0);
    // Four frames at about one pass each; a single delay or fade running at its normal length
    // would go far beyond this.
    EXPECT_LE(ticks, 5);
    EXPECT_EQ(host.writesOf(1, 0), std::vector<int>{255});
    EXPECT_EQ(d->getChannelValue(0), 255);
    EXPECT_FALSE(player->quickStop()) << "reset once the scene has finished";
}

// The fade would need 400 steps. Four are written before the quick stop, and the fifth goes
// straight to 255.
TEST_F(EngineTest, QuickStopFinishesAFadeInProgressAtTheNextTick)
{
    addDevice(1, {Type::Dimmer});
    DMXScene* s = host.addScene(10, {}, {makeSet({makeDelay(60.0)})}, {makeFade(10.0, {{1, 0, 255}})});
    player->playScene(s, nullptr);
    player->stopScene(false);
    tick(4);
    player->stopScene(true);
    ASSERT_GE(runUntilStopped(s, 10), 0);
    const std::vector<int> w = host.writesOf(1, 0);
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w.back(), 255);
}

// A plain stop, given a second time, is enough to release the waiting frame. Without that, an end
// sequence with a manual trigger could not be left unless someone clicked.
TEST_F(EngineTest, RepeatedStopReleasesATriggerThatHoldsTheEndSequence)
{
    DMXScene* s = host.addScene(10, {}, {makeSet({makeDelay(60.0)})},
                                {makeDelay(0, SceneManager::TriggerManual), makeMark("e")});
    player->playScene(s, nullptr);
    player->stopScene(false);
    tick(10);
    EXPECT_EQ(s->status(), SceneManager::Stopping);
    player->stopScene(false);
    ASSERT_GE(runUntilStopped(s, 5), 0);
    EXPECT_EQ(host.soundList(), std::vector<std::string>{"e"});
}

// With no end sequence the stop completes inside the call. The fade must stay where its tenth step
// left it, with neither further writes nor a jump to the target.
TEST_F(EngineTest, StoppedSceneStopsWritingItsFade)
{
    addDevice(1, {Type::Dimmer});
    DMXScene* s = host.addScene(10, {}, {makeSet({makeFade(1.0, {{1, 0, 255}})})}, {});
    player->playScene(s, nullptr);
    tick(10);
    player->stopScene(false);   // no end sequence: finished at once
    EXPECT_EQ(s->status(), SceneManager::Stopped);
    tick(20);
    EXPECT_EQ(host.writesOf(1, 0).size(), 10u);
    // The unfinished fade targets are dropped along with the scene, so no later pass can pick them
    // up.
    EXPECT_EQ(player->targetCount(), 0u);
}

TEST_F(EngineTest, StateChangesReachFollowersAndObserver)
{
    DMXScene* s = host.addScene(10, {makeMark("s")}, {makeSet({makeMark("m")})}, {makeMark("e")});
    player->playScene(s, nullptr);
    ASSERT_GE(runUntilStopped(s), 0);
    EXPECT_EQ(host.statusesOf(s), (std::vector<int>{1, 2, 3, 0}));
    // One notification for each of the four status changes.
    EXPECT_EQ(host.notifications, 4);
    for (const EngineSceneState& st : host.states) EXPECT_EQ(st.sceneId, 10);
}

// ---- what is left once devices go --------------------------------------------

// Whether a playing scene or effect has anything left to do once device 1
// goes (device 2 stays, and the scene player holds both; device 3 is
// excluded from scenes), from where it stands: parked at a 60 s delay,
// unless it says otherwise. An effect waits for the devices another effect,
// parked before it, holds.
TEST_F(EngineTest, NothingLeftToDoIsJudgedFromWhereTheSceneStands)
{
    addDevice(1, {Type::Dimmer});
    addDevice(2, {Type::Dimmer});
    addDevice(3, {Type::Dimmer}, true);
    const DMXFrame park = makeDelay(60.0);
    // Names device 1 alone and takes a single pass. In the scene player it still affects device 2,
    // which is held but not named and so goes to 0; in an effect that holds just device 1 it has
    // nothing else to change.
    const DMXFrame one = makeFade(0.0, {{1, 0, 255}});
    // Counts as work left because it names an effect. The same action with an empty list does not,
    // as one of the cases shows.
    const DMXFrame start = makeAction(DMXFrame::EffectStart, {99});
    DMXFrame switchOne = one;
    switchOne.action(DMXFrame::Switch);
    const DMXFrame restore = makeAction(DMXFrame::Restore, {});
    // Each case describes a scene, where it stands when it is judged, and the answer expected.
    // Several differ from a neighbour in a single field, so that the field alone explains the
    // different answer.
    const struct {
        const char* name;
        std::vector<DMXFrame> start, main, end;
        // Decides whether frames already played come round again. With an effect start, a fade and
        // the delay as its last frame, 0 and 2 loops leave the start still to come, while 1 loop
        // leaves it behind.
        int loops;
        bool effect;
        // Devices the effect asks for; left empty for the scene cases.
        std::vector<int> devices;
        bool stopped;   // parked in the end sequence
        // True when nothing would be left to do, false when some frame in progress or still to
        // come would have an effect.
        bool ends;
        // Devices taken away in the judgement. Removing 1 and 2 leaves just the excluded device 3,
        // so a later fade has nothing to set and the answer turns to true.
        std::unordered_set<int> gone = {1};
        // 0 judges the scene straight after play, while the action of its first frame is still
        // queued; that action must count as work to come.
        int passes = 3;   // before the judgement
        // Devices that another effect takes first, so that the effect under test has to wait for
        // them. Waiting for a device that stays means there is still something to do.
        std::vector<int> heldElsewhere = {};
    } cases[] = {
        // A fade sets every held device, to 0 where it names none.
        {"a later fade names only the removed device", {}, {one, park, one}, {}, 1, false, {}, false, false},
        {"a later switch names only the removed device", {}, {one, park, switchOne}, {}, 1, false, {}, false, false},
        {"a later restore", {}, {one, park, restore}, {}, 1, false, {}, false, false},
        {"a cue held at a manual delay, the next names only the removed device", {},
         {one, makeDelay(0.0, SceneManager::TriggerManual), one}, {}, 1, false, {}, false, false},
        {"a later fade when no held device stays, only an excluded one", {}, {one, park, one}, {}, 1, false, {}, false, true, {1, 2}},
        {"a later plain delay", {}, {one, park, park}, {}, 1, false, {}, false, true},
        {"the fade in progress still changes the device that stays", {},
         {makeFade(0.0, {{2, 0, 200}}), makeFade(60.0, {{1, 0, 255}})}, {}, 1, false, {}, false, false},
        {"the fade in progress changes only the removed device", {}, {one, makeFade(60.0, {{1, 0, 9}})}, {}, 1, false,
         {}, false, true},
        {"a later frame plays a sound", {}, {one, park, makeMark("bell")}, {}, 1, false, {}, false, false},
        {"a later frame starts an effect", {}, {one, park, start}, {}, 1, false, {}, false, false},
        {"the end sequence stops an effect", {}, {one, park}, {makeAction(DMXFrame::EffectStop, {99})}, 1, false, {},
         false, false},
        {"the end sequence stops all effects", {}, {one, park}, {makeAction(DMXFrame::EffectStopAll, {})}, 1, false,
         {}, false, false},
        {"an effect start without effects", {}, {one, park, makeAction(DMXFrame::EffectStart, {})}, {}, 1, false, {},
         false, true},
        {"an effect start queued that no pass has run", {}, {start, park}, {}, 1, false, {}, false, false, {1}, 0},
        {"a later frame sets a device that stays", {}, {one, park, makeFade(1.0, {{2, 0, 90}})}, {}, 1, false, {},
         false, false},
        {"the effect start is behind it", {start}, {one, park}, {}, 1, false, {}, false, true},
        {"its sequence comes round again", {}, {start, one, park}, {}, 0, false, {}, false, false},
        {"a second round to come", {}, {start, one, park}, {}, 2, false, {}, false, false},
        {"past its last round", {}, {start, one, park}, {}, 1, false, {}, false, true},
        {"in the end sequence, what is behind is done", {}, {one, park}, {makeMark("bell"), park}, 1, false, {}, true,
         true},
        {"in the end sequence, what follows counts", {}, {one, park}, {park, makeMark("bell")}, 1, false, {}, true,
         false},
        {"an effect that holds a device that stays", {}, {one, park}, {}, 1, true, {1, 2}, false, false},
        {"an effect that holds only the removed one", {}, {one, park}, {}, 1, true, {1}, false, true},
        {"... whose later frame plays a sound", {}, {one, park, makeMark("bell")}, {}, 1, true, {1}, false, false},
        {"... with an effect start queued that no pass has run", {}, {start, park}, {}, 1, true, {1}, false, false, {1},
         0},
        {"an effect that holds only the removed one and waits for one that stays", {}, {one, park}, {}, 1, true, {1, 2},
         false, false, {1}, 3, {2}},
        {"an effect that waits only for the removed one", {}, {one, park}, {}, 1, true, {1}, false, true, {1}, 3, {1}},
    };
    int id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must be played before the effect under test, or that one would get the devices and have
        // nothing to wait for.
        if (!c.heldElsewhere.empty())
            host.scenePlay(host.addScene(id++, {}, {makeSet({park})}, {}, 1, true, c.heldElsewhere), nullptr);
        DMXScene* s = host.addScene(id++, c.start, {makeSet(c.main)}, c.end, c.loops, c.effect, c.devices);
        host.scenePlay(s, nullptr);
        // Three passes are enough for the short frames to run and the long one to be reached, and
        // far too few for its 60 s to run out.
        tick(c.passes);
        if (c.stopped) {
            // A plain stop, since a quick one would cut short the 60 s delay at which the scene
            // should stand in its end sequence.
            host.sceneStop(s, nullptr, false);
            tick(3);
            ASSERT_EQ(s->status(), DMXScene::Stopping);
        }
        // A scene that has already finished has no manager, and judging it would say nothing about
        // the case.
        ASSERT_NE(s->manager(), nullptr) << "parked";
        // Makes sure that the effect really is waiting for the devices held by the other one, and
        // has not just taken them.
        if (!c.heldElsewhere.empty())
            ASSERT_EQ(static_cast<SceneManager*>(s->manager())->waitingDeviceCount(), c.heldElsewhere.size());
        const bool ends = c.effect ? effects->endsWithout(s, c.gone) : player->endsWithout(s, c.gone);
        EXPECT_EQ(ends, c.ends);
        // Neither player judges what the other runs.
        EXPECT_FALSE(c.effect ? player->endsWithout(s, c.gone) : effects->endsWithout(s, c.gone));
        // Held until the end of the round while both players drop what they run, including the
        // effect that held devices for this case. The next round thus starts with idle players and
        // free devices, and its passes can take the lock themselves.
        vexa::VXThreadMutexGuard app(host.lock);
        player->detach();
        effects->detachAll();
    }
}
