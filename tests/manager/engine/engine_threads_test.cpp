// The engine threads running for real (on the steady clock, or on it sped
// up), with taps, plays, stops and rig edits from other threads: built for
// the thread sanitizer. They assert only on outcomes, never on timing; the
// waits are capped so a dead-lock fails instead of hanging.
#include <atomic>
#include <chrono>
#include <thread>
#include "EngineTestRig.h"

using Type = DMXChannel::Type;

namespace {

template <class F>
bool eventually(F done, int capMs = 20000)
{
    for (int waited = 0; waited < capMs; ++waited) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

} // namespace

TEST_F(EngineTest, ThreadsPlayStopAndBeatTogether)
{
    // Effects own devices 2 and 3; the scene player is kept off them, since
    // a device takes no lock for its values.
    addDevice(1, {Type::Dimmer, Type::Pan});
    addDevice(2, {Type::Red, Type::Green, Type::Blue}, true);
    addDevice(3, {Type::Dimmer}, true);

    host.addScene(20, {}, {makeSet({makeFade(0.05, {{2, 0, 255}}), makeDelay(0.02, SceneManager::TriggerBeat),
                                    makeFade(0.05, {{2, 1, 255}})}, 0)},
                  {makeFade(0.05, {})}, 1, true, {2, 3});
    host.addScene(21, {}, {makeSet({makeFade(0.03, {{2, 2, 128}, {3, 0, 90}})}, 3)}, {}, 1, true, {2, 3});
    DMXScene* stopper = host.addScene(22, {}, {makeSet({makeAction(DMXFrame::EffectStart, {20, 21}), makeDelay(0.1),
                                                        makeAction(DMXFrame::EffectStopAll, {}, true)})},
                                      {makeMark("stopped-all")}, 1, true);   // stop all stops the stopper too
    DMXScene* a = host.addScene(1, {}, {makeSet({makeFade(0.1, {{1, 0, 255}, {1, 1, 10}}),
                                                 makeDelay(0, SceneManager::TriggerAny), makeFade(0.1, {{1, 0, 40}})}, 0)},
                                {makeFade(0.05, {})});
    DMXScene* b = host.addScene(2, {}, {makeSet({makeAction(DMXFrame::EffectStart, {22}), makeFade(0.05, {{1, 0, 99}})})},
                                {});

    // Real threads in place of the stepped ones.
    host.effects = nullptr;
    host.player = nullptr;
    effects.reset();
    player.reset();
    SceneManager scenePlayer(SceneManager::ScenePlayer, host);
    EffectsManager effectsManager(host);
    BeatManager beats(host);
    host.player = &scenePlayer;
    host.effects = &effectsManager;
    ASSERT_EQ(scenePlayer.start(), vexa::VX_OK);
    ASSERT_EQ(effectsManager.start(), vexa::VX_OK);
    ASSERT_EQ(beats.start(), vexa::VX_OK);

    for (int round = 0; round < 3; ++round) {
        host.scenePlay(a, nullptr);
        host.scenePlay(stopper, nullptr);
        for (int i = 0; i < 6; ++i) {
            beats.tap();   // rewrites the tempo while the beat thread reads it
            host.trigger(SceneManager::TriggerManual);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        host.scenePlay(b, nullptr);   // a goes into its end sequence, b follows
        effectsManager.setEnabled(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        effectsManager.setEnabled(true);
        ASSERT_TRUE(eventually([&] { return stopper->status() == SceneManager::Stopped && !stopper->manager(); }));
        ASSERT_TRUE(eventually([&] { return b->status() == SceneManager::Stopped && !b->manager(); }));
    }

    // Shut-down as the application does it: stop everything, wait until
    // nothing plays, then end the threads.
    ASSERT_TRUE(eventually([&] {
        effectsManager.stopAll(nullptr, false);
        scenePlayer.stopScene(false);
        beats.setActive(false);
        // Under the app lock, as the application looks: no pass can start a
        // frame or an effect between the two reads (a real-time player once
        // did, between them, while this thread waited for a processor).
        vexa::VXThreadMutexGuard app(host.appLock());
        return effectsManager.playerCount() == 0 && scenePlayer.scene() == nullptr;
    }));
    beats.stop(true);
    effectsManager.stop(true);
    scenePlayer.stop(true);
    EXPECT_TRUE(effectsManager.stopped());
    EXPECT_TRUE(scenePlayer.stopped());
    host.player = nullptr;
    host.effects = nullptr;

    for (const auto& s : host.scenes) {
        EXPECT_EQ(s->status(), SceneManager::Stopped) << "scene " << s->id();
        EXPECT_EQ(s->manager(), nullptr) << "scene " << s->id();
    }
    EXPECT_GE(host.soundList().size(), 3u);   // b may start the stopper once more
    EXPECT_FALSE(DMXDevice::find(2)->reserved());
    EXPECT_FALSE(DMXDevice::find(3)->reserved());
}

// The steady clock, 25 times faster: a 25 ms pass comes every millisecond.
class FastClock final : public EngineClock {
public:
    static constexpr int64_t kSpeed = 25;
    int64_t now() const override { return EngineClock::steady().now() * kSpeed; }
    void sleepUntil(int64_t deadline) override { EngineClock::steady().sleepUntil(deadline / kSpeed); }
    // Plays and stops wake the player here too.
    bool waitUntil(int64_t deadline, EngineWake& wake) override
    {
        return EngineClock::steady().waitUntil(deadline / kSpeed, wake);
    }
};

TEST_F(EngineTest, DeviceEditsUnderTheAppLockWhilePendingScenesTakeOver)
{
    // A pending scene takes over inside the player's own pass, which walks
    // every universe's device list; the user interface edits those lists
    // under the app lock meanwhile. A long list makes the walk take a while.
    for (int id = 1; id <= 400; ++id) addDevice(id, {Type::Dimmer});
    DMXDevice* edited = DMXDevice::find(400);
    // Each holds on a trigger nobody sends until it is stopped.
    const DMXFrame hold = makeDelay(0, SceneManager::TriggerManual);
    DMXScene* a = host.addScene(1, {}, {makeSet({makeFade(0.0, {{1, 0, 200}}), hold})}, {makeDelay(0.0)});
    DMXScene* b = host.addScene(2, {}, {makeSet({makeFade(0.0, {{1, 0, 100}}), hold})}, {makeDelay(0.0)});

    host.player = nullptr;
    player.reset();
    FastClock clock;
    SceneManager scenePlayer(SceneManager::ScenePlayer, host, clock);
    host.player = &scenePlayer;
    ASSERT_EQ(scenePlayer.start(), vexa::VX_OK);

    std::atomic<bool> editing{true};
    std::thread ui([&] {
        while (editing.load()) {
            {
                vexa::VXThreadMutexGuard g(host.lock);
                universe->removeDevice(edited, false);
                universe->addDevice(edited);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    // Every play makes the other scene the pending one; it takes over in the
    // player's next pass, once the end sequence's one frame is done.
    int takeovers = 0;
    for (int round = 0; round < 40; ++round) {
        DMXScene* next = round % 2 ? a : b;
        host.scenePlay(next, nullptr);
        if (eventually([&] { return scenePlayer.scene() == next; }, 2000)) ++takeovers;
    }
    editing.store(false);
    ui.join();
    EXPECT_EQ(takeovers, 40);
    scenePlayer.stopScene(true);
    ASSERT_TRUE(eventually([&] { return scenePlayer.scene() == nullptr; }));
    scenePlayer.stop(true);
    host.player = nullptr;
}
