// Effect players beside the scene player: devices held and handed over,
// players cleaned up, stop all, and the frame actions that start and stop
// effects, stepped on a manual clock.
#include <algorithm>
#include "EngineTestRig.h"

using Type = DMXChannel::Type;

namespace {

// Exact, whole-string match anywhere in the list. It suits checks where other marks may or may not
// have been recorded beside the wanted one.
bool contains(const std::vector<std::string>& v, const char* s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

} // namespace

TEST_F(EngineTest, TwoEffectsPlaySideBySideOnTheirOwnDevices)
{
    addDevice(1, {Type::Dimmer});
    addDevice(2, {Type::Dimmer});
    DMXScene* e1 = host.addScene(1, {}, {makeSet({makeFade(0.1, {{1, 0, 200}})})}, {}, 1, true, {1});
    // This fade also names device 1, but the effect's own device list holds just device 2. The
    // value 50 for device 1 must therefore be dropped, which the exact write list of device 1
    // below proves.
    DMXScene* e2 = host.addScene(2, {}, {makeSet({makeFade(0.2, {{2, 0, 100}, {1, 0, 50}})})}, {}, 1, true, {2});
    host.scenePlay(e1, nullptr);
    host.scenePlay(e2, nullptr);
    EXPECT_EQ(effects->playerCount(), 2u);
    EXPECT_NE(e1->manager(), e2->manager());
    ASSERT_GE(runUntilStopped(e1), 0);
    ASSERT_GE(runUntilStopped(e2), 0);
    // A pass comes every 25 ms, so a 0.1 s fade to 200 takes four steps of 50. The 0.2 s fade on
    // device 2 takes eight steps.
    EXPECT_EQ(host.writesOf(1, 0), (std::vector<int>{50, 100, 150, 200}));
    EXPECT_EQ(host.writesOf(2, 0).size(), 8u);
    EXPECT_EQ(host.writesOf(2, 0).back(), 100);
}

// Both effects list device 1. The second one plays from the start without the device, runs through
// its frames with its writes suppressed, and takes the device over at a frame start once the first
// effect has released it.
TEST_F(EngineTest, SharedDeviceIsHandedOverAtTheNextFrame)
{
    DMXDevice* d = addDevice(1, {Type::Dimmer});
    DMXScene* first = host.addScene(1, {}, {makeSet({makeFade(0.0, {{1, 0, 255}}), makeDelay(0.2)})}, {}, 1, true, {1});
    // The repeat count 0 loops the set until the effect is stopped, so the second effect is sure
    // to outlive the first and keeps reaching new frames at which it can pick up the device.
    DMXScene* second = host.addScene(2, {}, {makeSet({makeDelay(0.05), makeFade(0.0, {{1, 0, 100}})}, 0)}, {}, 1, true, {1});
    host.scenePlay(first, nullptr);
    host.scenePlay(second, nullptr);
    auto* p2 = static_cast<SceneManager*>(second->manager());
    ASSERT_NE(p2, nullptr);
    // A device that is still held elsewhere counts as waiting, not as owned, so the two counts
    // tell the states apart.
    EXPECT_EQ(p2->deviceCount(), 0u);
    EXPECT_EQ(p2->waitingDeviceCount(), 1u);
    ASSERT_GE(runUntilStopped(first), 0);
    EXPECT_EQ(host.writesOf(1, 0), std::vector<int>{255}) << "the second effect wrote nothing while waiting";
    // Four passes are 100 ms, enough for the 50 ms delay and the fade after it wherever in its
    // loop the second effect stood at the handover.
    tick(4);
    EXPECT_EQ(p2->deviceCount(), 1u);
    EXPECT_TRUE(d->isAcquirer(p2));
    EXPECT_EQ(d->getChannelValue(0), 100);
    host.sceneStop(second, nullptr, false);
    ASSERT_GE(runUntilStopped(second), 0);
    EXPECT_FALSE(d->reserved());
}

// A player that has finished is not deleted on the spot: it stays in the manager's list until the
// manager's own pass removes it. The test steps the two passes separately to see the state in
// between.
TEST_F(EngineTest, FinishedEffectPlayerIsDeletedByTheNextCleanUp)
{
    DMXScene* e = host.addScene(1, {}, {makeSet({makeDelay(0.05)})}, {}, 1, true);
    host.scenePlay(e, nullptr);
    // Stepped by hand so that the manager's clean-up pass is not run. The passes fall at 0, 25 and
    // 50 ms, and the third one finds the 50 ms delay over.
    for (int i = 0; i < 3; ++i) {
        player->pass();
        effects->passPlayers();
        host.clock.advance(EngineClock::kTickNs);
    }
    EXPECT_EQ(e->status(), SceneManager::Stopped);
    EXPECT_EQ(effects->playerCount(), 1u) << "kept until the clean-up pass";
    const int64_t now = host.clock.now();
    // The pass returns the time at which the next one is due, counted from the current time.
    EXPECT_EQ(effects->pass(), now + 100 * EngineClock::kNsPerMs) << "clean-ups come every 100 ms";
    EXPECT_EQ(effects->playerCount(), 0u);
    // A new play makes a new player.
    host.scenePlay(e, nullptr);
    EXPECT_EQ(effects->playerCount(), 1u);
}

// A start is refused with false for an effect that already plays, for a scene that is not an
// effect and for null, and a refused start adds no player.
TEST_F(EngineTest, EffectNeverPlaysTwiceAtOnce)
{
    DMXScene* e = host.addScene(1, {}, {makeSet({makeDelay(1.0)})}, {}, 1, true);
    DMXScene* scene = host.addScene(2, {}, {makeSet({makeDelay(1.0)})}, {});
    EXPECT_TRUE(effects->startEffect(e, nullptr));
    EXPECT_FALSE(effects->startEffect(e, nullptr));
    EXPECT_FALSE(effects->startEffect(scene, nullptr)) << "not an effect";
    EXPECT_FALSE(effects->startEffect(nullptr, nullptr));
    EXPECT_EQ(effects->playerCount(), 1u);

    // Two frames of a scene asking for the same effect start it once.
    DMXScene* starter = host.addScene(3, {}, {makeSet({makeAction(DMXFrame::EffectStart, {4}),
                                                        makeAction(DMXFrame::EffectStart, {4})})}, {});
    DMXScene* e4 = host.addScene(4, {}, {makeSet({makeDelay(1.0)})}, {}, 1, true);
    player->playScene(starter, nullptr);
    // The second start action finds effect 4 already playing and changes nothing. The count of 2
    // is the player of e, still in its 1 s delay, plus one for e4.
    tick(3);
    EXPECT_NE(e4->manager(), nullptr);
    EXPECT_EQ(effects->playerCount(), 2u);
}

// Stop all hands back the effects it found playing, in the order they were started. An effect that
// has already ended is left out although its player still counts.
TEST_F(EngineTest, StopAllCollectsThePlayingEffectsAndQuickStopsThem)
{
    DMXScene* a = host.addScene(1, {}, {makeSet({makeDelay(60.0)})}, {makeDelay(30.0)}, 1, true);
    DMXScene* b = host.addScene(2, {}, {makeSet({makeDelay(60.0)})}, {makeDelay(30.0)}, 1, true);
    DMXScene* done = host.addScene(3, {}, {}, {}, 1, true);
    host.scenePlay(a, nullptr);
    host.scenePlay(b, nullptr);
    host.scenePlay(done, nullptr);   // ends at once; its player waits for the clean-up
    ASSERT_EQ(effects->playerCount(), 3u);
    std::vector<DMXScene*> collected;
    effects->stopAll(&collected, true);
    EXPECT_EQ(collected, (std::vector<DMXScene*>{a, b}));
    // The small limit is the check for the quick stop: with the 30 s end delay played, neither
    // effect could stop this soon.
    EXPECT_GE(runUntilStopped(a, 4), 0);
    EXPECT_GE(runUntilStopped(b, 4), 0);
    EXPECT_EQ(effects->playerCount(), 0u);
}

// A stop action with the wait flag keeps the calling effect on that frame until the stopped effect
// has played its end sequence, not merely until the stop was asked for.
TEST_F(EngineTest, StopWithWaitHoldsUntilTheStoppedEffectHasEnded)
{
    DMXScene* b = host.addScene(2, {}, {makeSet({makeDelay(60.0)})}, {makeDelay(0.5), makeMark("b-end")}, 1, true);
    DMXScene* a = host.addScene(1, {}, {makeSet({makeAction(DMXFrame::EffectStop, {2}, true), makeMark("a-after")})},
                                {}, 1, true);
    host.scenePlay(b, nullptr);
    host.scenePlay(a, nullptr);
    // Two passes carry the stop out but lie well inside b's 0.5 s end delay, so b is seen stopping
    // while a waits for it.
    tick(2);
    EXPECT_EQ(b->status(), SceneManager::Stopping);
    EXPECT_EQ(static_cast<SceneManager*>(a->manager())->waitedEffectCount(), 1u);
    ASSERT_GE(runUntilStopped(a), 0);
    // The order is the proof: without the wait, a-after would be recorded about half a second
    // before b-end.
    EXPECT_EQ(host.soundList(), (std::vector<std::string>{"b-end", "a-after"}));
}

struct SelfStopCase {
    const char* name;
    int action;
    std::vector<int> ids;
};

// Each case makes an effect stop itself along with another one and wait for the stopped effects. A
// player that counted itself among those it waits for could never reach its own end.
class SelfStopTable : public EngineTest, public ::testing::WithParamInterface<SelfStopCase> {};

TEST_P(SelfStopTable, EffectThatStopsItselfAndWaitsStillEnds)
{
    const SelfStopCase& c = GetParam();
    auto group = std::make_unique<DMXSceneGroup>();
    group->id(50);
    DMXScene* other = host.addScene(2, {}, {makeSet({makeDelay(60.0)})}, {makeDelay(0.2)}, 1, true);
    // With the repeat count 0 the set never finishes by itself, so this effect can end only
    // through its own stop action.
    DMXScene* self = host.addScene(1, {}, {makeSet({makeAction(c.action, c.ids, true), makeMark("after")}, 0)},
                                   {makeMark("self-end")}, 1, true);
    group->add(other);
    group->add(self);
    host.groups.push_back(std::move(group));
    host.scenePlay(other, nullptr);
    host.scenePlay(self, nullptr);
    ASSERT_GE(runUntilStopped(self, 100), 0) << "waited for itself";
    ASSERT_GE(runUntilStopped(other, 100), 0);
    // The end mark shows that the effect went through its end sequence. Whether the mark "after"
    // was also recorded is left open, hence no comparison of the whole list.
    EXPECT_TRUE(contains(host.soundList(), "self-end"));
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    SelfStops, SelfStopTable,
    ::testing::Values(SelfStopCase{"StopAll", DMXFrame::EffectStopAll, {}},
                      SelfStopCase{"StopItsOwnId", DMXFrame::EffectStop, {1, 2}}),
    [](const ::testing::TestParamInfo<SelfStopCase>& i) { return std::string(i.param.name); });

// Unlike stop all or a stop by id, a group stop spares the effect that asks for it, even when that
// effect is a member of the group. It goes on to its next frame and ends in the normal way.
TEST_F(EngineTest, StopGroupLeavesTheCallingEffectPlaying)
{
    auto group = std::make_unique<DMXSceneGroup>();
    group->id(50);
    DMXScene* other = host.addScene(2, {}, {makeSet({makeDelay(60.0)})}, {}, 1, true);
    DMXScene* self = host.addScene(1, {}, {makeSet({makeAction(DMXFrame::EffectStopGroup, {50}), makeMark("after")})},
                                   {}, 1, true);
    group->add(other);
    group->add(self);
    // The host takes ownership here and the local pointer becomes null, so the id and the members
    // have to be set before.
    host.groups.push_back(std::move(group));
    host.scenePlay(other, nullptr);
    host.scenePlay(self, nullptr);
    ASSERT_GE(runUntilStopped(self), 0);
    EXPECT_EQ(other->status(), SceneManager::Stopped);
    EXPECT_EQ(host.soundList(), std::vector<std::string>{"after"});
}

// With the effect list switched off, start and stop by id are passed over without holding up the
// scene, while stop all still reaches an effect that was started directly.
TEST_F(EngineTest, WithoutEffectListOnlyStopAllActs)
{
    host.effectList = false;
    DMXScene* e = host.addScene(5, {}, {makeSet({makeDelay(60.0)})}, {}, 1, true);
    DMXScene* s = host.addScene(1, {},
                                {makeSet({makeAction(DMXFrame::EffectStart, {6}), makeAction(DMXFrame::EffectStop, {5}),
                                          makeMark("stop-tried"), makeAction(DMXFrame::EffectStopAll, {})})},
                                {});
    DMXScene* e6 = host.addScene(6, {}, {makeSet({makeDelay(60.0)})}, {}, 1, true);
    host.scenePlay(e, nullptr);
    player->playScene(s, nullptr);
    // The count matters: after two passes the mark behind the start and stop actions has played,
    // but the stop all in the last frame has not yet touched e.
    tick(2);
    ASSERT_EQ(host.soundList(), std::vector<std::string>{"stop-tried"});
    EXPECT_EQ(e6->manager(), nullptr);
    EXPECT_EQ(e->status(), SceneManager::Running);
    ASSERT_GE(runUntilStopped(s), 0);
    EXPECT_GE(runUntilStopped(e, 3), 0);
}

// Pausing holds all effect players, and a trigger sent meanwhile is kept rather than lost.
TEST_F(EngineTest, TriggersAndPauseReachEveryEffectPlayer)
{
    DMXScene* e1 = host.addScene(1, {}, {makeSet({makeDelay(0, SceneManager::TriggerBeat), makeMark("e1")})}, {}, 1, true);
    DMXScene* e2 = host.addScene(2, {}, {makeSet({makeDelay(0, SceneManager::TriggerBeat), makeMark("e2")})}, {}, 1, true);
    host.scenePlay(e1, nullptr);
    host.scenePlay(e2, nullptr);
    effects->setEnabled(false);
    // This is the one beat sent in the test, so both effects can get past their trigger frames
    // after the resume only if their players remembered it.
    host.trigger(SceneManager::TriggerBeat);
    tick(5);
    EXPECT_TRUE(host.soundList().empty());
    effects->setEnabled(true);
    ASSERT_GE(runUntilStopped(e1, 5), 0);
    ASSERT_GE(runUntilStopped(e2, 5), 0);
    EXPECT_EQ(host.soundList().size(), 2u);
    EXPECT_TRUE(host.ready.empty()) << "effect players show no trigger button";
}

// The pause also covers players created after it began: a new player starts out disabled.
TEST_F(EngineTest, EffectStartedWhilePausedWaitsForTheResume)
{
    DMXScene* e = host.addScene(1, {}, {makeSet({makeDelay(0.05), makeMark("late")})}, {}, 1, true);
    effects->setEnabled(false);
    host.scenePlay(e, nullptr);
    auto* player = static_cast<SceneManager*>(e->manager());
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->enabled());
    // Five passes are 125 ms, more than the 50 ms delay, so the mark would have been recorded if
    // the player were running.
    tick(5);
    EXPECT_TRUE(host.soundList().empty()) << "a paused rig plays nothing new";
    effects->setEnabled(true);
    ASSERT_GE(runUntilStopped(e, 5), 0);
    EXPECT_EQ(host.soundList().size(), 1u);
}

// Stopping the manager itself differs from stopping its effects: players end without their end
// sequences. They remain listed until the next pass deletes them, which must also clear the
// scene's pointer to its player.
TEST_F(EngineTest, StopEndsPlayersWhereTheyStand)
{
    DMXScene* e = host.addScene(1, {}, {makeSet({makeDelay(60.0)})}, {makeMark("never")}, 1, true);
    host.scenePlay(e, nullptr);
    effects->stop(false);
    EXPECT_EQ(effects->playerCount(), 1u);
    effects->pass();
    EXPECT_EQ(effects->playerCount(), 0u);
    EXPECT_TRUE(host.soundList().empty()) << "no end sequence on shut-down";
    EXPECT_EQ(e->manager(), nullptr) << "no pointer to the deleted player";
}

// Effect actions are queued by a frame and carried out later under the app lock. Taking the player
// off its scene in between must discard them, whether by detach or by forget.
TEST_F(EngineTest, QueuedEffectActionsDieWithTheSceneTheyCameFrom)
{
    for (bool wholeShow : {true, false}) {
        SCOPED_TRACE(wholeShow ? "show cleared (detach)" : "scene deleted (forget)");
        DMXScene* starter = host.addScene(3, {}, {makeSet({makeAction(DMXFrame::EffectStart, {4}), makeDelay(60.0)})}, {});
        DMXScene* e4 = host.addScene(4, {}, {makeSet({makeDelay(60.0)})}, {}, 1, true);
        player->playScene(starter, nullptr);   // its first frame queues the start
        // The application object takes the player off the scene just before
        // the player gets the app lock to carry the start out: by then id 4
        // may be an effect of the next show.
        host.beforeNextAppLock = [&] { wholeShow ? player->detach() : player->forget(starter); };
        tick(2);
        EXPECT_EQ(e4->manager(), nullptr);
        EXPECT_EQ(effects->playerCount(), 0u);
        EXPECT_EQ(starter->status(), SceneManager::Stopped);
        // The next round adds scenes with the same ids 3 and 4, so the old ones have to go first.
        // By now the player has let go of the starter and no pointer to it is left in use.
        host.scenes.clear();
    }
}

// A queued stop has two parts with different fates when the scene changes first: the stop itself
// is still carried out, but the wait is not passed on to the scene that took over.
TEST_F(EngineTest, WaitForStoppedEffectsBelongsToTheSceneThatAsked)
{
    DMXScene* e = host.addScene(5, {}, {makeSet({makeDelay(60.0)})}, {makeDelay(10.0)}, 1, true);
    DMXScene* asker = host.addScene(1, {}, {makeSet({makeAction(DMXFrame::EffectStop, {5}, true), makeDelay(60.0)})}, {});
    DMXScene* next = host.addScene(2, {}, {makeSet({makeDelay(0.0), makeMark("next")})}, {});
    host.scenePlay(e, nullptr);
    player->playScene(asker, nullptr);   // queues the stop of e, waiting for it
    // Before the stop is carried out the user plays the next scene; the
    // asker has no end sequence, so the next one takes over at once.
    host.beforeNextAppLock = [&] { player->playScene(next, nullptr); };
    // Three passes are enough for the next scene to play and end. Had it inherited the wait, it
    // would be held for the 10 s of e's end delay.
    tick(3);
    EXPECT_EQ(player->scene(), nullptr);
    EXPECT_EQ(e->status(), SceneManager::Stopping) << "the frame's stop still happens";
    EXPECT_EQ(host.soundList(), std::vector<std::string>{"next"}) << "the next scene does not wait for it";
}

// ---- devices removed while playing ------------------------------------------

// An effect on two devices loses one: its player forgets it (released, its
// fades dropped, never written again) and plays on with the other.
TEST_F(EngineTest, AnEffectThatLosesOneOfItsDevicesForgetsItAndPlaysOnWithTheOther)
{
    DMXDevice* removed = addDevice(1, {Type::Dimmer});
    DMXDevice* kept = addDevice(2, {Type::Dimmer});
    DMXScene* fx = host.addScene(1, {}, {makeSet({makeFade(0.1, {{1, 0, 255}, {2, 0, 255}}),
                                                  makeFade(0.1, {{1, 0, 0}, {2, 0, 0}})}, 0)},
                                 {}, 1, true, {1, 2});
    host.scenePlay(fx, nullptr);
    auto* p = static_cast<SceneManager*>(fx->manager());
    ASSERT_NE(p, nullptr);
    // The set loops over two 0.1 s fades of four steps each, so after two steps the removal hits
    // fades that still have values to write.
    tick(2);   // halfway through the first fade: both devices have fades under way
    ASSERT_EQ(p->deviceCount(), 2u);
    ASSERT_FALSE(host.writesOf(1, 0).empty());
    // This asks whether the effect would be left with no device if the given ids were gone. It is
    // a question only: the effect plays on after the second call returns true.
    EXPECT_FALSE(effects->endsWithout(fx, {1})) << "the kept device is still the effect's";
    EXPECT_TRUE(effects->endsWithout(fx, {1, 2}));

    {
        vexa::VXThreadMutexGuard app(host.lock);
        // The player has to let go first, while the device still exists. Both steps share one hold
        // of the app lock, so no pass that needs that lock can run between them.
        effects->forgetDevice(removed);
        DMXDevice::remove(removed);
    }
    EXPECT_EQ(p->deviceCount(), 1u);
    EXPECT_TRUE(kept->isAcquirer(p));
    const size_t removedWrites = host.writesOf(1, 0).size();
    const size_t keptWrites = host.writesOf(2, 0).size();
    // Twenty passes span several rounds of the loop, including new fades that name the removed
    // device again. Those must be ignored too, not just the fades under way at the removal.
    tick(20);
    EXPECT_EQ(fx->status(), DMXScene::Running);
    EXPECT_GT(host.writesOf(2, 0).size(), keptWrites + 10) << "the kept device goes on";
    EXPECT_EQ(host.writesOf(1, 0).size(), removedWrites) << "the removed device was written again";
    host.sceneStop(fx, nullptr, false);
    ASSERT_GE(runUntilStopped(fx), 0);
    EXPECT_FALSE(kept->reserved());
}
