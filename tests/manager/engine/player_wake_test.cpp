// A player's thread woken by starts and stops: the request is played by a
// pass at once, the passes after it keep 25 ms from there, and requests
// that give the next pass nothing new to begin never bring a pass forward
// (a fade in progress would get a short step). The thread runs on a gated
// clock whose time moves only when the test says, so every pass happens at
// a known time; waits on the thread are capped, so a lost wake-up fails
// instead of hanging.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "EngineTestRig.h"

using Type = DMXChannel::Type;

namespace {

constexpr int64_t kMs = EngineClock::kNsPerMs;
constexpr int64_t kTick = EngineClock::kTickNs;
constexpr int64_t kT0 = EngineClock::kNsPerSecond;

// Time set by the test. A sleeping thread waits until its deadline is set
// or, when the test pokes the clock, until its wake is raised.
class GatedClock final : public EngineClock {
public:
    struct Sleep {
        int64_t at;         // the time when it began (that of the pass before it)
        int64_t deadline;
        bool woken = false; // it ended on the wake, not on the deadline
    };

    int64_t now() const override { return m_now.load(); }
    void sleepUntil(int64_t deadline) override
    {
        EngineWake never;
        waitUntil(deadline, never);
    }
    bool waitUntil(int64_t deadline, EngineWake& wake) override
    {
        // Set by the test while the thread runs a pass, before the deadline
        // that ends that pass's sleep.
        if (beforeNextSleep) std::exchange(beforeNextSleep, nullptr)();
        std::unique_lock<std::mutex> g(m_mutex);
        m_sleeps.push_back({m_now.load(), deadline});
        const size_t mine = m_sleeps.size() - 1;
        m_wake = &wake;
        m_cond.notify_all();
        m_cond.wait(g, [&] { return m_now.load() >= deadline || wake.raised(); });
        m_wake = nullptr;
        m_sleeps[mine].woken = wake.raised();
        return m_sleeps[mine].woken;
    }

    std::function<void()> beforeNextSleep;

    void set(int64_t t)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_now.store(t);
        m_cond.notify_all();
    }
    // The sleeper looks at its wake again.
    void poke()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_cond.notify_all();
    }
    // Until the n-th sleep has begun; false after five seconds.
    bool waitSleeps(size_t n)
    {
        std::unique_lock<std::mutex> g(m_mutex);
        return m_cond.wait_for(g, std::chrono::seconds(5), [&] { return m_sleeps.size() >= n; });
    }
    // Until the sleeper is in a sleep that its wake does not end; false
    // after five seconds.
    bool waitQuiet()
    {
        std::unique_lock<std::mutex> g(m_mutex);
        m_cond.notify_all();
        return m_cond.wait_for(g, std::chrono::seconds(5), [&] { return m_wake && !m_wake->raised(); });
    }
    std::vector<Sleep> sleeps() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_sleeps;
    }
    Sleep last() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_sleeps.back();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::atomic<int64_t> m_now{kT0};
    std::vector<Sleep> m_sleeps;
    EngineWake* m_wake = nullptr;   // the sleeper's, while it sleeps
};

// A 100 ms fade up (25, 50, 75, 100), a long hold; the end sequence fades
// back down over 100 ms (75, 50, 25, 0).
constexpr double kFade = 0.1;
const std::vector<int> kUp{25, 50, 75, 100};

} // namespace

// Public: the table's requests reach the rig through it.
class PlayerWakeTest : public EngineTest {
public:
    using EngineTest::host;
    GatedClock clock;
    std::unique_ptr<SceneManager> live;
    DMXScene* scene = nullptr;
    DMXScene* other = nullptr;
    size_t seenSleeps = 0;
    size_t seenWrites = 0;

    void SetUp() override
    {
        EngineTest::SetUp();
        addDevice(1, {Type::Dimmer});
        scene = host.addScene(10, {}, {makeSet({makeFade(kFade, {{1, 0, 100}}), makeDelay(60.0)})},
                              {makeFade(kFade, {{1, 0, 0}})});
        other = host.addScene(11, {}, {makeSet({makeFade(kFade, {{1, 0, 200}})})}, {});
        host.player = nullptr;
        player.reset();
    }

    void TearDown() override
    {
        if (live) {
            live->stop(false);
            clock.poke();
            // A stop that does not end the sleep would hang the join.
            if (!live->waitUntilStopped(5000)) {
                ADD_FAILURE() << "the stop did not end the thread's sleep";
                std::abort();
            }
            live->stop(true);
        }
        host.player = nullptr;
        live.reset();
        EngineTest::TearDown();
    }

    // The scene player's thread on the gated clock, asleep after its first pass.
    void startLive()
    {
        live = std::make_unique<SceneManager>(SceneManager::ScenePlayer, host, clock);
        host.player = live.get();
        ASSERT_EQ(live->start(), vexa::VX_OK);
        ASSERT_TRUE(nextSleep());
    }

    bool nextSleep() { return clock.waitSleeps(++seenSleeps); }

    // What the passes wrote to the dimmer since the last call.
    std::vector<int> newWrites()
    {
        const std::vector<int> all = host.writesOf(1, 0);
        std::vector<int> out(all.begin() + std::ptrdiff_t(seenWrites), all.end());
        seenWrites = all.size();
        return out;
    }

    // Lets the sleep's deadline come: the values its pass wrote.
    std::vector<int> passAtDeadline()
    {
        clock.set(clock.last().deadline);
        EXPECT_TRUE(nextSleep()) << "no pass at the deadline";
        return newWrites();
    }

    // At `at`, in the middle of a sleep, a request of another thread; the
    // sleeper is then made to look at its wake.
    void requestAt(int64_t at, const std::function<void()>& request)
    {
        clock.set(at);
        request();
        clock.poke();
    }

    // The scene played up to its hold, the thread asleep.
    void playUpToTheHold()
    {
        requestAt(clock.now() + 5 * kMs, [&] { host.scenePlay(scene, nullptr); });
        ASSERT_TRUE(nextSleep());
        std::vector<int> w = newWrites();
        while (w.size() < kUp.size()) {
            const std::vector<int> more = passAtDeadline();
            ASSERT_FALSE(more.empty());
            w.insert(w.end(), more.begin(), more.end());
        }
        ASSERT_EQ(w, kUp);
    }

    // The scene stopped after its hold, one step of its end fade made.
    void stopAndStepOnce()
    {
        playUpToTheHold();
        requestAt(clock.last().deadline - 10 * kMs, [&] { host.sceneStop(scene, nullptr, false); });
        ASSERT_TRUE(nextSleep());
        ASSERT_EQ(newWrites(), std::vector<int>{75});
    }
};

// ---- requests made while the thread sleeps --------------------------------

struct WakeCase {
    const char* name;
    void (PlayerWakeTest::*before)();   // brings the player where the request finds it
    std::function<void(PlayerWakeTest&)> request;
    bool wakes;
    // What each pass from the request on writes: the woken pass first when
    // it wakes, else the pass at the deadline that was due anyway.
    std::vector<std::vector<int>> passes;
};

void PrintTo(const WakeCase& c, std::ostream* os) { *os << c.name; }

class WakeTable : public PlayerWakeTest, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(WakeTable, RequestIsPlayedAtOnceOnlyWhenItBeginsAFrame)
{
    const WakeCase& c = GetParam();
    startLive();
    if (c.before) (this->*c.before)();
    if (HasFatalFailure()) return;
    newWrites();

    // Well inside the sleep: a pass brought forward is 15 ms early.
    const int64_t due = clock.last().deadline;
    const int64_t at = due - 15 * kMs;
    requestAt(at, [&] { c.request(*this); });
    if (!c.wakes) clock.set(due);
    ASSERT_TRUE(nextSleep()) << "the pass after the request never came";
    const GatedClock::Sleep first = clock.last();
    EXPECT_EQ(clock.sleeps()[seenSleeps - 2].woken, c.wakes);
    // The pass that took the request is the origin of the schedule after it.
    EXPECT_EQ(first.at, c.wakes ? at : due);
    EXPECT_EQ(first.deadline, first.at + kTick);

    std::vector<std::vector<int>> passes{newWrites()};
    while (passes.size() < c.passes.size()) passes.push_back(passAtDeadline());
    EXPECT_EQ(passes, c.passes);
    // Every later pass came a whole period after the one before it.
    const std::vector<GatedClock::Sleep> sleeps = clock.sleeps();
    for (size_t i = seenSleeps - c.passes.size() + 1; i < sleeps.size(); ++i) {
        EXPECT_FALSE(sleeps[i - 1].woken) << "sleep " << i;
        EXPECT_EQ(sleeps[i].at, sleeps[i - 1].deadline) << "sleep " << i;
        EXPECT_EQ(sleeps[i].deadline, sleeps[i].at + kTick) << "sleep " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, WakeTable,
    ::testing::Values(
        WakeCase{"StartWhileIdle", nullptr, [](PlayerWakeTest& t) { t.host.scenePlay(t.scene, nullptr); }, true,
                 {{25}, {50}, {75}, {100}, {}}},
        WakeCase{"StopDuringTheHold", &PlayerWakeTest::playUpToTheHold,
                 [](PlayerWakeTest& t) { t.host.sceneStop(t.scene, nullptr, false); }, true,
                 {{75}, {50}, {25}, {0}, {}}},
        WakeCase{"PlayAnotherDuringTheHold", &PlayerWakeTest::playUpToTheHold,
                 [](PlayerWakeTest& t) { t.host.scenePlay(t.other, nullptr); }, true,
                 {{75}, {50}, {25}, {0}, {50}, {100}, {150}, {200}}},
        WakeCase{"QuickStopDuringTheEndFade", &PlayerWakeTest::stopAndStepOnce,
                 [](PlayerWakeTest& t) { t.host.sceneStop(t.scene, nullptr, true); }, true, {{0}, {}}},
        // The end fade goes on at its own pace: nothing new to begin.
        WakeCase{"StopAgainDuringTheEndFade", &PlayerWakeTest::stopAndStepOnce,
                 [](PlayerWakeTest& t) { t.host.sceneStop(t.scene, nullptr, false); }, false,
                 {{50}, {25}, {0}, {}}},
        WakeCase{"PlayAnotherDuringTheEndFade", &PlayerWakeTest::stopAndStepOnce,
                 [](PlayerWakeTest& t) { t.host.scenePlay(t.other, nullptr); }, false,
                 {{50}, {25}, {0}, {50}, {100}, {150}, {200}}},
        WakeCase{"StopWhileIdle", nullptr, [](PlayerWakeTest& t) { t.live->stopScene(false); }, false, {{}, {}}}),
    [](const ::testing::TestParamInfo<WakeCase>& i) { return std::string(i.param.name); });

// ---- requests made while a pass runs --------------------------------------

TEST_F(PlayerWakeTest, StartMadeInsideAPassIsTakenByItAndBringsNoSecondPass)
{
    startLive();
    // The start comes while the pass at the deadline runs, a moment after
    // it read the time: its frame begins later than the pass began.
    const int64_t due = clock.last().deadline;
    host.beforeNextMasterRead = [&] {
        clock.set(due + kMs);
        host.scenePlay(scene, nullptr);
    };
    clock.set(due);
    ASSERT_TRUE(nextSleep());
    EXPECT_EQ(newWrites(), std::vector<int>{25}) << "the pass that saw the start plays it";
    const GatedClock::Sleep after = clock.last();
    // Not woken again for a request that pass has taken: the next step is a
    // whole period away.
    EXPECT_EQ(after.deadline, due + kTick);
    EXPECT_EQ(passAtDeadline(), std::vector<int>{50});
    EXPECT_FALSE(clock.sleeps()[seenSleeps - 2].woken);
}

TEST_F(PlayerWakeTest, StopMadeWhileAPassWaitsForTheAppLockIsTakenByIt)
{
    startLive();
    requestAt(clock.now() + 5 * kMs, [&] { host.scenePlay(scene, nullptr); });
    ASSERT_TRUE(nextSleep());
    ASSERT_EQ(passAtDeadline(), (std::vector<int>{25, 50}));
    // The next pass has work (the fade), so it takes the app lock after its
    // first look; the stop lands just before it gets the lock.
    const int64_t due = clock.last().deadline;
    host.beforeNextAppLock = [&] { host.sceneStop(scene, nullptr, false); };
    clock.set(due);
    ASSERT_TRUE(nextSleep());
    EXPECT_EQ(newWrites(), std::vector<int>{37}) << "the end fade's first step, from 50";
    EXPECT_EQ(clock.last().deadline, due + kTick);
    EXPECT_EQ(passAtDeadline(), std::vector<int>{25}) << "its second step a whole period later";
    EXPECT_FALSE(clock.sleeps()[seenSleeps - 2].woken);
}

TEST_F(PlayerWakeTest, StopMadeAfterThePassLookedStillEndsTheSleepAtOnce)
{
    startLive();
    playUpToTheHold();
    // The pass at the deadline has nothing to do (the hold); the stop comes
    // after it looked, just before the thread goes to sleep.
    const int64_t due = clock.last().deadline;
    clock.beforeNextSleep = [&] { host.sceneStop(scene, nullptr, false); };
    clock.set(due);
    ASSERT_TRUE(nextSleep());
    ASSERT_TRUE(nextSleep()) << "the stop made before the sleep was lost";
    const std::vector<GatedClock::Sleep> sleeps = clock.sleeps();
    EXPECT_TRUE(sleeps[seenSleeps - 2].woken);
    EXPECT_EQ(newWrites(), std::vector<int>{75});
    EXPECT_EQ(clock.last().deadline, due + kTick);
}

// ---- effects ----------------------------------------------------------------

TEST_F(PlayerWakeTest, EffectStopWakesItsPlayer)
{
    DMXScene* fx = host.addScene(20, {}, {makeSet({makeDelay(60.0)})}, {makeFade(kFade, {{1, 0, 80}})}, 1, true,
                                 {1});
    host.effects = nullptr;
    effects.reset();
    // The effects manager's own thread is not started: only the player's
    // thread sleeps on the gated clock.
    EffectsManager manager(host, clock, true);
    host.effects = &manager;
    // On every way out, before the manager's destructor joins the player.
    struct Release {
        EffectsManager& manager;
        GatedClock& clock;
        FakeHost& host;
        ~Release()
        {
            manager.stop(false);
            clock.poke();
            host.effects = nullptr;
        }
    } release{manager, clock, host};
    ASSERT_TRUE(manager.startEffect(fx, nullptr));
    // Its first pass may come before or after the start: one or two sleeps.
    ASSERT_TRUE(clock.waitQuiet());
    seenSleeps = clock.sleeps().size();
    const int64_t due = clock.last().deadline;
    const int64_t at = due - 15 * kMs;
    requestAt(at, [&] { ASSERT_TRUE(manager.stopEffect(fx, false)); });
    ASSERT_TRUE(nextSleep()) << "the stop did not wake the effect's player";
    EXPECT_EQ(clock.last().at, at);
    EXPECT_EQ(newWrites(), std::vector<int>{20});
    EXPECT_EQ(passAtDeadline(), std::vector<int>{40});
}

// ---- on the steady clock ----------------------------------------------------

namespace {

// The steady clock with every deadline an hour later: a player on it moves
// only when it is woken.
class HourLateClock final : public EngineClock {
public:
    static constexpr int64_t kHour = 3600 * EngineClock::kNsPerSecond;
    int64_t now() const override { return EngineClock::steady().now(); }
    void sleepUntil(int64_t deadline) override { EngineClock::steady().sleepUntil(deadline + kHour); }
    bool waitUntil(int64_t deadline, EngineWake& wake) override
    {
        return EngineClock::steady().waitUntil(deadline + kHour, wake);
    }
};

template <class F>
bool within20s(F done)
{
    for (int i = 0; i < 20000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

} // namespace

TEST_F(PlayerWakeTest, SteadyClockSleepEndsOnStartStopAndThreadStop)
{
    HourLateClock late;
    SceneManager p(SceneManager::ScenePlayer, host, late);
    host.player = &p;
    ASSERT_EQ(p.start(), vexa::VX_OK);
    host.scenePlay(scene, nullptr);
    EXPECT_TRUE(within20s([&] { return !host.writesOf(1, 0).empty(); })) << "the start did not wake the player";
    EXPECT_EQ(host.writesOf(1, 0), std::vector<int>{25}) << "after the woken pass it sleeps its (hour-long) period";
    host.sceneStop(scene, nullptr, true);
    EXPECT_TRUE(within20s([&] { return host.writesOf(1, 0).size() == 2; })) << "the stop did not wake the player";
    // stop(true) from another thread, so a sleep it does not end fails here
    // instead of hanging the test for an hour.
    std::atomic<bool> joined{false};
    std::thread stopper([&] {
        p.stop(true);
        joined = true;
    });
    const bool prompt = within20s([&] { return joined.load(); });
    EXPECT_TRUE(prompt) << "stop did not end the sleep";
    if (!prompt) std::abort();
    stopper.join();
    host.player = nullptr;
}
