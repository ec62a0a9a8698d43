/*
 * Gives playback loops their time and their sleep, both in absolute nanoseconds. On the steady
 * clock waitUntil blocks on the wake's condition variable, so a raise from another thread cuts the
 * sleep short; the base version looks at the flag once and then sleeps through. The manual clock
 * jumps to the deadline instead of blocking.
 */
#include "manager/engine/EngineClock.h"
#include "platform/vexacore/VXRealtime.h"
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>

void EngineWake::raise()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_raised = true;
    m_cond.notify_all();
}

void EngineWake::lower()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_raised = false;
}

bool EngineWake::raised() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_raised;
}

bool EngineWake::waitUntilSteady(int64_t deadline)
{
    // The steady clock of the standard library reads CLOCK_MONOTONIC, as
    // SteadyEngineClock does: the same nanoseconds.
    const std::chrono::steady_clock::time_point at{std::chrono::nanoseconds(deadline)};
    std::unique_lock<std::mutex> g(m_mutex);
    // The flag is tested before sleeping and after each wakeup, so an earlier raise returns true
    // at once.
    return m_cond.wait_until(g, at, [this] { return m_raised; });
}

int64_t EngineClock::secondsToNs(double seconds)
{
    // A day is far beyond any frame; it keeps now + duration inside int64.
    constexpr double kMaxSeconds = 86400.0;
    // Negated so that NaN, for which > is false, gives 0 too.
    if (!(seconds > 0.0)) return 0;
    if (seconds > kMaxSeconds) seconds = kMaxSeconds;
    return int64_t(std::llround(seconds * double(kNsPerSecond)));
}

bool EngineClock::waitUntil(int64_t deadline, EngineWake& wake)
{
    if (wake.raised()) return true;
    sleepUntil(deadline);
    return false;
}

EngineClock& EngineClock::steady()
{
    static SteadyEngineClock clock;
    return clock;
}

int64_t SteadyEngineClock::now() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

void SteadyEngineClock::sleepUntil(int64_t deadline)
{
    // A negative deadline would make tv_nsec negative, which clock_nanosleep rejects.
    if (deadline <= 0) return;
    timespec ts{};
    ts.tv_sec = time_t(deadline / kNsPerSecond);
    ts.tv_nsec = long(deadline % kNsPerSecond);
    // Absolute sleep: a signal restarts it towards the same deadline.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

bool SteadyEngineClock::waitUntil(int64_t deadline, EngineWake& wake)
{
    return wake.waitUntilSteady(deadline);
}

void SteadyEngineClock::prepareThread(const char* who)
{
    vexa::VXRealtime::request(who);
}

void ManualEngineClock::sleepUntil(int64_t deadline)
{
    int64_t cur = m_now.load(std::memory_order_acquire);
    // A failed exchange reloads cur, so this never moves time back: at 700, a deadline of 500
    // changes nothing.
    while (deadline > cur && !m_now.compare_exchange_weak(cur, deadline, std::memory_order_acq_rel)) {
    }
}
