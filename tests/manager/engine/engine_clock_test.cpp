// The run loops' schedule in production: absolute due times one period
// apart however late each wake-up is, and a fresh start after a stall instead
// of a burst of missed passes. Driven by a scripted clock, so nothing sleeps.
#include <cmath>
#include <limits>
#include <cerrno>
#include <string>
#include <thread>
#include "EngineTestRig.h"
#include "platform/vexacore/VXRealtime.h"

namespace {

constexpr int64_t kMs = EngineClock::kNsPerMs;

// Every sleep "wakes" late by kLateNs, the one numbered kStallAt by kStallNs;
// after kSleeps sleeps the loop's thread is asked to stop.
class ScriptedClock final : public EngineClock {
public:
    static constexpr int64_t kLateNs = 3 * kMs;
    static constexpr int64_t kStallNs = 2000 * kMs;
    static constexpr size_t kStallAt = 5;
    static constexpr size_t kSleeps = 10;

    int64_t now() const override { return m_now.load(); }
    void sleepUntil(int64_t deadline) override
    {
        deadlines.push_back(deadline);
        m_now.store(std::max(m_now.load(), deadline) + (deadlines.size() == kStallAt ? kStallNs : kLateNs));
        if (deadlines.size() == kSleeps && thread) thread->stop(false);
    }
    void prepareThread(const char* who) override { prepared.push_back(who); }

    std::vector<int64_t> deadlines;   // written by the loop's thread only, read after the join
    std::vector<std::string> prepared;
    vexa::VXThread* thread = nullptr;

private:
    std::atomic<int64_t> m_now{EngineClock::kNsPerSecond};
};

struct LoopCase {
    const char* name;
    int64_t period;
};

class RunLoopSchedule : public ::testing::TestWithParam<LoopCase> {};

} // namespace

TEST_P(RunLoopSchedule, DueTimesKeepTheirPeriodAndRestartAfterAStall)
{
    const int64_t period = GetParam().period;
    FakeHost host;
    ScriptedClock clock;
    const int64_t t0 = clock.now();
    std::unique_ptr<vexa::VXThread> loop;
    if (period == EngineClock::kTickNs)
        loop = std::make_unique<SceneManager>(SceneManager::ScenePlayer, host, clock);
    else
        loop = std::make_unique<EffectsManager>(host, clock, false);
    clock.thread = loop.get();
    ASSERT_EQ(loop->start(), vexa::VX_OK);
    ASSERT_TRUE(loop->waitUntilStopped(20000));

    std::vector<int64_t> expected;
    for (size_t k = 1; k <= ScriptedClock::kStallAt; ++k) expected.push_back(t0 + int64_t(k) * period);
    // The stalled wake-up is the new origin: no pass is made up for.
    const int64_t restart = expected.back() + ScriptedClock::kStallNs;
    for (size_t k = 0; expected.size() < ScriptedClock::kSleeps; ++k) expected.push_back(restart + int64_t(k) * period);
    EXPECT_EQ(clock.deadlines, expected);
    // Players ask for real-time scheduling; the reaper of effect players does not.
    EXPECT_EQ(clock.prepared, period == EngineClock::kTickNs ? std::vector<std::string>{"SceneManager"}
                                                             : std::vector<std::string>{});
}

namespace {
std::atomic<int> g_realtimeAsked{0};
int countRealtime(int, int) { ++g_realtimeAsked; return EPERM; }
} // namespace

// Only a clock that really sleeps asks: a thread on the manual clock never
// sleeps, and must never run real-time.
TEST(EngineClockTest, OnlyTheSteadyClockAsksForRealTime)
{
    vexa::VXRealtime::setSetter(countRealtime);
    ManualEngineClock manual;
    manual.prepareThread("SceneManager");
    EXPECT_EQ(g_realtimeAsked.load(), 0);
    std::thread([] { EngineClock::steady().prepareThread("SceneManager"); }).join();
    EXPECT_EQ(g_realtimeAsked.load(), 1);
    vexa::VXRealtime::setSetter(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Loops, RunLoopSchedule,
                         ::testing::Values(LoopCase{"ScenePlayer", EngineClock::kTickNs},
                                           LoopCase{"EffectsManager", EngineClock::kReapNs}),
                         [](const ::testing::TestParamInfo<LoopCase>& i) { return std::string(i.param.name); });

TEST(EngineClockTest, FrameDurationsBecomeBoundedWholeNanoseconds)
{
    // Durations come from show files: nothing may overflow now + duration.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        int64_t ns;
    } cases[] = {{0.025, 25 * kMs}, {1.0, EngineClock::kNsPerSecond}, {0.0, 0}, {-2.0, 0}, {nan, 0},
                 {1e300, 86400 * EngineClock::kNsPerSecond}, {inf, 86400 * EngineClock::kNsPerSecond}};
    for (const auto& c : cases) EXPECT_EQ(EngineClock::secondsToNs(c.seconds), c.ns) << c.seconds;
}

// The wake ends a sleep early only when raised; raised before the sleep, the
// sleep does not begin. The steady clock's deadlines are those of now().
TEST(EngineClockTest, WakeEndsSleepsOnlyWhenRaised)
{
    EngineWake wake;
    EngineClock& steady = EngineClock::steady();
    const int64_t far = 20 * EngineClock::kNsPerSecond;

    const int64_t soon = steady.now() + 2 * kMs;
    EXPECT_FALSE(steady.waitUntil(soon, wake));
    EXPECT_GE(steady.now(), soon) << "woke before its deadline";

    wake.raise();
    EXPECT_TRUE(steady.waitUntil(steady.now() + far, wake)) << "a raise made before the sleep is kept";
    EXPECT_TRUE(wake.raised()) << "only the pass that takes the work lowers it";
    wake.lower();
    EXPECT_FALSE(wake.raised());

    std::thread raiser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        wake.raise();
    });
    const int64_t deadline = steady.now() + far;
    EXPECT_TRUE(steady.waitUntil(deadline, wake));
    EXPECT_LT(steady.now(), deadline);
    raiser.join();

    // A clock that cannot be woken: a raised wake skips the sleep, else the
    // whole sleep is made.
    ManualEngineClock manual;
    const int64_t t = manual.now();
    EXPECT_TRUE(manual.waitUntil(t + far, wake));
    EXPECT_EQ(manual.now(), t);
    wake.lower();
    EXPECT_FALSE(manual.waitUntil(t + far, wake));
    EXPECT_EQ(manual.now(), t + far);
}
