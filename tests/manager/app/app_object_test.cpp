// The application object: modes and limits per program kind, the lists and
// their lookups, play and stop, and the bounded end of all playing.
#include <thread>
#include "AppTestSupport.h"
#include "manager/engine/EffectsManager.h"
#include "manager/engine/SceneManager.h"

namespace {

// The tests drive the one global application object, theMgrBase, through the helpers of
// AppFixture. AppObject covers what needs no players: the mode and limits of each program kind,
// the window title, stored levels, and filing scenes and groups. AppPlayback adds running players
// and one device, and its tests mostly take one path: build scenes, file them with sceneCreate,
// play them, wait for Running, then stop, delete or shut down. Because the object is shared, a
// test sets the kind, the next id or the level it depends on itself.
struct KindCase {
    int kind;
    bool console, stdConsole, manager, theatre, dj, rgb;
    int universeLimit;
    const char* title;   // of a new show, unchanged
};

// Two kinds count as consoles, 20001 and 20005, and each also sets a narrower flag of its own. The
// other three set one flag only.
const KindCase kKinds[] = {
    {20001, true, true, false, false, false, false, 1, "Kestdesk"},
    {20002, false, false, true, false, false, false, 0, "Kestrom - New File"},
    {20003, false, false, false, true, false, false, 1, "Kestrom - New File"},
    {20004, false, false, false, false, true, false, 1, "Kestrom - New File"},
    {20005, true, false, false, false, false, true, 1, "Kesthue"},
};

class AppObject : public AppFixture {};

TEST_F(AppObject, EveryProgramKindGivesItsModeLimitAndTitle)
{
    for (const KindCase& k : kKinds) {
        SCOPED_TRACE(k.kind);
        useKind(k.kind);
        // 99 is in no row, so a count left over from the previous kind cannot pass for this kind's
        // limit.
        DMXUniverse::m_maxUniverseCount = 99;   // init sets the limit of the kind
        EXPECT_TRUE(theMgrBase.init());
        EXPECT_EQ(theMgrBase.isConsoleMode(), k.console);
        EXPECT_EQ(theMgrBase.isStdConsoleMode(), k.stdConsole);
        EXPECT_EQ(theMgrBase.isManagerMode(), k.manager);
        EXPECT_EQ(theMgrBase.isTheatreMode(), k.theatre);
        EXPECT_EQ(theMgrBase.isDJMode(), k.dj);
        EXPECT_EQ(theMgrBase.isRGBConsoleMode(), k.rgb);
        EXPECT_EQ(theMgrBase.maxUniverses(), k.universeLimit);
        EXPECT_EQ(theMgrBase.getWindowTitle(), k.title);
        // The plain title is compared before this call, since marking the show as changed puts a
        // star behind it in the main window: "Kesthue" becomes "Kesthue*".
        theMgrBase.configChanged();
        EXPECT_EQ(mainWnd.title, vexa::VXString(k.title) + "*");
    }
}

TEST_F(AppObject, TitleNamesTheFileInTheManager)
{
    const vexa::VXString path = theAppConfig.getUserDataFolder() + "/Tour.hsq";
    ASSERT_EQ(theMgrBase.saveConfig(path), 0u);
    EXPECT_EQ(mainWnd.title, "Kestrom - Tour.hsq");
}

TEST_F(AppObject, SceneAndDeviceLimitsFollowTheChannelCount)
{
    // The device limit is the channel count itself, but the scene limit is not: 8 and 20 channels
    // both give 16 scenes, while 24 gives 24. The 8 and 20 cases rule out a plain copy of the
    // count.
    const struct { int channels, scenes; } cases[] = {{16, 16}, {20, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {8, 16}};
    for (int kind : {20001, 20005}) {
        for (auto c : cases) {
            SCOPED_TRACE(testing::Message() << kind << " " << c.channels);
            useKind(kind, c.channels);
            EXPECT_EQ(theMgrBase.maxScenes(), c.scenes);
            EXPECT_EQ(theMgrBase.maxDevices(), c.channels);
        }
    }
    // The manager kind has neither limit derived from channels: 64 are passed in and both answers
    // are still 0.
    useKind(20002, 64);
    EXPECT_EQ(theMgrBase.maxScenes(), 0);
    EXPECT_EQ(theMgrBase.maxDevices(), 0);
}

TEST_F(AppObject, GrandMasterIsStoredAtExitAndReadAtInit)
{
    theMgrBase.setMasterLevel(0, 300);   // clamped
    EXPECT_EQ(theMgrBase.grandMaster(), 255);
    theMgrBase.setMasterLevel(0, 97);
    theMgrBase.ExitInstance();
    // Overwrites the level in memory after the exit stored 97, so the 97 expected below can only
    // come from what init reads back.
    theMgrBase.setMasterLevel(0, 255);
    theMgrBase.init();
    EXPECT_EQ(theMgrBase.grandMaster(), 97);
    EXPECT_EQ(theMgrBase.masterLevel(0), 97);
}

TEST_F(AppObject, SceneCreateSkipsAnIdAnEffectAlreadyHas)
{
    auto* effect = newScene("Chase", true, {});
    ASSERT_EQ(theMgrBase.sceneCreate(effect), 0u);
    ASSERT_EQ(effect->id(), 1);
    // Scenes and effects share one range of ids. Turning the counter back to 1, which the effect
    // holds, makes sceneCreate step over it and give the scene 2.
    theAppConfig.setNextID("scene", 1);
    auto* scene = newScene("Look", false, {});
    theMgrBase.sceneCreate(scene);
    EXPECT_EQ(scene->id(), 2);
    EXPECT_EQ(theMgrBase.sceneFind(1), effect);
    EXPECT_EQ(theMgrBase.sceneFind(2), scene);
    EXPECT_TRUE(theMgrBase.isChanged());

    vexa::VXIntegerArray ids;
    theMgrBase.sceneGetList(ids, 0);
    EXPECT_EQ(ids.size(), 2);
    EXPECT_EQ(ids.get(0), 2);   // scenes first, then effects
    EXPECT_EQ(ids.get(1), 1);
    // A type that matches nothing is no error: the call answers 0 and leaves the list empty.
    vexa::VXIntegerArray none;
    EXPECT_EQ(theMgrBase.sceneGetList(none, 3), 0u);
    EXPECT_EQ(none.size(), 0);
}

TEST_F(AppObject, GroupDeleteLeavesItsScenesInTheirLists)
{
    auto* group = new DMXSceneGroup();
    theMgrBase.sceneGroupCreate(group, false);
    auto* a = newScene("A", false, {});
    auto* b = newScene("B", false, {});
    theMgrBase.sceneCreate(a);
    theMgrBase.sceneCreate(b);
    group->add(a);
    group->add(b);
    // Read before the delete, so the lookup afterwards needs nothing from the group object.
    const int gid = group->id();
    ASSERT_EQ(theMgrBase.sceneGroupFind(gid), group);

    EXPECT_EQ(theMgrBase.sceneGroupDelete(group), 0u);
    EXPECT_EQ(theMgrBase.sceneGroupFind(gid), nullptr);
    // Deleting a group only dissolves the membership: both scenes can still be found by id, and
    // their link to the group and their group id are cleared.
    for (DMXScene* s : {a, b}) {
        EXPECT_EQ(theMgrBase.sceneFind(s->id()), s);
        EXPECT_EQ(s->group(), nullptr);
        EXPECT_EQ(s->groupid(), 0);
    }
}

TEST_F(AppObject, DeletingAnUnknownSceneFreesNothing)
{
    // The scene lives on the stack, so a delete of it inside sceneDelete would corrupt memory. The
    // show still counts as changed although nothing was removed.
    DMXScene outside;
    outside.id(77);
    theMgrBase.sceneDelete(&outside);   // not filed: must not be deleted
    EXPECT_TRUE(theMgrBase.isChanged());
    EXPECT_EQ(theMgrBase.sceneFind(77), nullptr);
}

TEST_F(AppObject, PlayAndStopWithoutASceneAnswer1000D)
{
    EXPECT_EQ(theMgrBase.scenePlay(nullptr, nullptr), Kestlib::kNoScene);
    EXPECT_EQ(theMgrBase.sceneStop(nullptr, nullptr, false), Kestlib::kNoScene);
    EXPECT_EQ(theMgrBase.sceneLoad(nullptr), Kestlib::kNoScene);
    auto* s = newScene("Idle", false, {});
    theMgrBase.sceneCreate(s);
    EXPECT_EQ(theMgrBase.sceneStop(s, nullptr, false), 0u);   // nobody plays it
}

// ---- with the background threads --------------------------------------------

void waitFor(const std::function<bool()>& done)
{
    // Bounded only by the test's own time-out; no timing is asserted.
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class AppPlayback : public AppFixture {
protected:
    // The stop bounds are set before the threads start and kept short, because several tests force
    // playing scenes to end. Device 1 is the one the effects take with addDevice(1) and the tests
    // later look up.
    void SetUp() override
    {
        AppFixture::SetUp();
        theMgrBase.setStopTimeouts({200, 200});
        theMgrBase.startThreads();
        auto* u = new DMXUniverse();
        u->uuid("u-1");
        DMXUniverse::add(u);
        addDevice(u, 1, "Par", 1, {DMXChannel::Dimmer});
    }
};

TEST_F(AppPlayback, StopBackgroundTasksWithNothingPlayingReturns)
{
    theMgrBase.stopBackgroundTasks();
    EXPECT_FALSE(theMgrBase.isPlaying());
}

TEST_F(AppPlayback, ExitEndsScenesWhoseEndSequenceNeverEnds)
{
    // The scene's end sequence loops for ever; the effect waits for a Sound
    // trigger nobody sends, in a paused player.
    auto* scene = newScene("Loop", false, {fadeFrame(0.0, {{1, 0, 10}})}, 0);
    DMXFrameSet end;
    end.loopcount(0);
    end.addFrame(fadeFrame(0.05, {{1, 0, 200}}));
    end.addFrame(fadeFrame(0.05, {{1, 0, 0}}));
    *scene->getEndFrameSet() = end;
    auto* effect = newScene("Hold", true, {fadeFrame(0.0, {{1, 0, 5}})}, 0);
    DMXFrame wait = fadeFrame(0.0, {});
    wait.trigger(DMXFrame::SoundTrigger);
    effect->getEndFrameSet()->addFrame(wait);
    effect->addDevice(1);
    theMgrBase.sceneCreate(scene);
    theMgrBase.sceneCreate(effect);
    ASSERT_EQ(theMgrBase.scenePlay(scene, nullptr), 0u);
    ASSERT_EQ(theMgrBase.scenePlay(effect, nullptr), 0u);
    waitFor([&] { return scene->status() == DMXScene::Running && effect->status() == DMXScene::Running; });
    // The pause comes after the wait: waitFor has no limit of its own and would hang if the effect
    // never reached Running.
    theMgrBase.effectsManager()->setEnabled(false);

    theMgrBase.stopBackgroundTasks();
    // isPlaying may stay true for a moment after stopBackgroundTasks returns, so it is polled, not
    // asserted.
    waitFor([&] { return !theMgrBase.isPlaying(); });
    EXPECT_EQ(scene->status(), DMXScene::Stopped);
    EXPECT_EQ(effect->status(), DMXScene::Stopped);
}

TEST_F(AppPlayback, ExitEndsManualTriggersAndEffectsThatWaitOnThemselves)
{
    // The scene's end sequence waits for a Manual trigger in a paused scene
    // player; one effect stops itself and waits for that, then loops for
    // ever; another waits for the first to end.
    auto* scene = newScene("Cue", false, {fadeFrame(0.0, {{1, 0, 10}})}, 0);
    DMXFrame manual = fadeFrame(0.0, {});
    manual.trigger(DMXFrame::Manual);
    scene->getEndFrameSet()->addFrame(manual);
    auto* self = newScene("Self", true, {fadeFrame(0.0, {{1, 0, 5}})}, 0);
    self->addDevice(1);
    auto* other = newScene("Other", true, {fadeFrame(0.05, {})}, 0);
    // Filed before the end sequences are built, because the stop frames below need the id that
    // sceneCreate gives.
    for (DMXScene* s : {scene, self, other}) theMgrBase.sceneCreate(s);
    DMXFrame stopSelf = actionFrame(DMXFrame::EffectStop, {self->id()});
    // The frame stops the effect it belongs to and then waits for that effect to end, which cannot
    // happen while the frame itself is waiting.
    stopSelf.waitForEffectCompletion(true);
    DMXFrameSet end;
    end.loopcount(0);
    end.addFrame(stopSelf);
    end.addFrame(fadeFrame(0.05, {{1, 0, 0}}));
    *self->getEndFrameSet() = end;
    DMXFrame waitSelf = actionFrame(DMXFrame::EffectStop, {self->id()});
    waitSelf.waitForEffectCompletion(true);
    other->getEndFrameSet()->addFrame(waitSelf);

    for (DMXScene* s : {scene, self, other}) ASSERT_EQ(theMgrBase.scenePlay(s, nullptr), 0u);
    waitFor([&] {
        return scene->status() == DMXScene::Running && self->status() == DMXScene::Running &&
               other->status() == DMXScene::Running;
    });
    theMgrBase.scenePlayer()->setEnabled(false);

    vexa::VXLogCapture log(theAppLog);
    theMgrBase.stopBackgroundTasks();
    EXPECT_TRUE(log.contains("stopping quickly"));   // none of them ended by itself
    for (DMXScene* s : {scene, self, other}) EXPECT_EQ(s->status(), DMXScene::Stopped) << s->name();
    EXPECT_EQ(theMgrBase.scenePlayer()->scene(), nullptr);
    waitFor([&] { return !theMgrBase.isPlaying(); });
    // The effect that took device 1 was ended by force, and that path must release the device as
    // well.
    EXPECT_EQ(DMXDevice::find(1)->reserved(), false);
}

TEST_F(AppPlayback, ShutdownWhilePlayingStopsTheThreadsBeforeTheShowGoes)
{
    // A program whose exit skipped stopBackgroundTasks: the players still
    // run when the scenes, devices and universes are deleted.
    auto* scene = newScene("Loop", false, {fadeFrame(0.05, {{1, 0, 200}}), fadeFrame(0.05, {{1, 0, 0}})}, 0);
    auto* effect = newScene("Fx", true, {fadeFrame(0.05, {{1, 0, 90}})}, 0);
    effect->addDevice(1);
    for (DMXScene* s : {scene, effect}) theMgrBase.sceneCreate(s);
    for (DMXScene* s : {scene, effect}) ASSERT_EQ(theMgrBase.scenePlay(s, nullptr), 0u);
    waitFor([&] { return scene->status() == DMXScene::Running && effect->status() == DMXScene::Running; });

    // The players must be stopped before the show is deleted, or they would write through freed
    // scenes and devices. From here on the local pointers are dead, so the checks ask by list,
    // count and id.
    theMgrBase.shutdown();
    EXPECT_EQ(theMgrBase.scenePlayer(), nullptr);
    EXPECT_EQ(theMgrBase.effectsManager(), nullptr);
    EXPECT_EQ(theMgrBase.threads().size(), 0u);
    vexa::VXIntegerArray ids;
    theMgrBase.sceneGetList(ids, 0);
    EXPECT_EQ(ids.size(), 0);
    EXPECT_EQ(DMXUniverse::getUniverseCount(), 0);
    EXPECT_EQ(DMXDevice::find(1), nullptr);
}

TEST_F(AppPlayback, DeletingAPlayingSceneTakesItOffItsPlayer)
{
    // Five-second fades keep all three from finishing by themselves while the test arranges them.
    auto* scene = newScene("Long", false, {fadeFrame(5.0, {{1, 0, 255}})}, 0);
    auto* next = newScene("Next", false, {fadeFrame(5.0, {{1, 0, 20}})}, 0);
    auto* effect = newScene("Fx", true, {fadeFrame(5.0, {{1, 0, 255}})}, 0);
    // A delay: a fade of the end sequence would have nothing to do on the
    // device the effect holds and end at the player's next pass, which a
    // stop wakes at once, before the wait below could see the stopping scene.
    DMXFrame hold;
    hold.action(DMXFrame::Delay);
    hold.duration(5.0);
    scene->getEndFrameSet()->addFrame(hold);
    effect->addDevice(1);
    for (DMXScene* s : {scene, next, effect}) theMgrBase.sceneCreate(s);
    theMgrBase.scenePlay(effect, nullptr);
    theMgrBase.scenePlay(scene, nullptr);
    waitFor([&] { return scene->status() == DMXScene::Running; });
    // Playing another scene sends the current one into its end sequence. The five-second delay
    // there holds it in Stopping, with this one waiting as the next scene.
    theMgrBase.scenePlay(next, nullptr);   // pending behind the current one
    waitFor([&] { return scene->status() == DMXScene::Stopping; });

    const int nextId = next->id();
    // The pending scene goes first. Were the current one ended before it, the player could move on
    // to it and it would no longer be pending.
    theMgrBase.sceneDelete(next);       // pending: dropped
    theMgrBase.sceneDelete(scene);      // current: ended at once
    theMgrBase.sceneDelete(effect);     // its own player: ended at once
    EXPECT_EQ(theMgrBase.scenePlayer()->scene(), nullptr);
    EXPECT_EQ(theMgrBase.scenePlayer()->nextScene(), nullptr);
    EXPECT_EQ(theMgrBase.sceneFind(nextId), nullptr);
    EXPECT_EQ(DMXDevice::find(1)->reserved(), false);
    // The effect's player is removed a little after its scene is deleted, so the count is awaited.
    waitFor([&] { return theMgrBase.effectsManager()->playerCount() == 0; });
}

TEST_F(AppPlayback, AnEffectPlayedTwiceGetsOnePlayer)
{
    auto* effect = newScene("Fx", true, {fadeFrame(5.0, {{1, 0, 255}})}, 0);
    effect->addDevice(1);
    theMgrBase.sceneCreate(effect);
    std::vector<std::thread> clients;
    // Four threads ask for the same effect at once. Looking for an existing player and adding one
    // must be a single step, or two threads could both find none and add one each.
    for (int i = 0; i < 4; ++i) clients.emplace_back([&] { theMgrBase.scenePlay(effect->id()); });
    for (auto& t : clients) t.join();
    // The long fade is still running here, so a count of 1 means one player was shared, not that
    // extra ones had already ended.
    EXPECT_EQ(theMgrBase.effectsManager()->playerCount(), 1u);
    theMgrBase.sceneStop(effect, nullptr, true);
    waitFor([&] { return theMgrBase.effectsManager()->playerCount() == 0; });
}

} // namespace
