#include "manager/engine/EngineClock.h"
#include "platform/vexacore/VXRealtime.h"
#include <cerrno>
#include <cmath>
#include <ctime>

int64_t EngineClock::secondsToNs(double seconds)
{
    // A day is far beyond any frame; it keeps now + duration inside int64.
    constexpr double kMaxSeconds = 86400.0;
    if (!(seconds > 0.0)) return 0;
    if (seconds > kMaxSeconds) seconds = kMaxSeconds;
    return int64_t(std::llround(seconds * double(kNsPerSecond)));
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
    if (deadline <= 0) return;
    timespec ts{};
    ts.tv_sec = time_t(deadline / kNsPerSecond);
    ts.tv_nsec = long(deadline % kNsPerSecond);
    // Absolute sleep: a signal restarts it towards the same deadline.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void SteadyEngineClock::prepareThread(const char* who)
{
    vexa::VXRealtime::request(who);
}

void ManualEngineClock::sleepUntil(int64_t deadline)
{
    int64_t cur = m_now.load(std::memory_order_acquire);
    while (deadline > cur && !m_now.compare_exchange_weak(cur, deadline, std::memory_order_acq_rel)) {
    }
}
