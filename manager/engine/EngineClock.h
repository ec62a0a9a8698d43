// EngineClock: the time source of the playback threads, monotonic, in integer
// nanoseconds. Production uses the steady clock and sleeps to absolute times
// so that 25 ms ticks do not drift; tests use the manual clock and step the
// players' passes themselves.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// What ends a run loop's sleep early: another thread raises it when it gave
// the loop work for its next pass (a start, a stop); the pass that takes the
// work lowers it. It stays raised until then, so a raise made just before
// the loop goes to sleep is not lost.
class EngineWake {
public:
    void raise();
    void lower();
    bool raised() const;
    // Sleeps until raised or until `deadline` of the steady clock (its
    // nanoseconds); true when raised.
    bool waitUntilSteady(int64_t deadline);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_raised = false;
};

class EngineClock {
public:
    static constexpr int64_t kNsPerMs = 1'000'000;
    static constexpr int64_t kNsPerSecond = 1'000'000'000;
    static constexpr int64_t kTickNs = 25 * kNsPerMs;    // player and beat poll
    static constexpr int64_t kReapNs = 100 * kNsPerMs;   // effects manager pass

    // Seconds (a frame's duration) to whole nanoseconds; negative, NaN and
    // absurd durations are clamped so that time arithmetic cannot overflow.
    static int64_t secondsToNs(double seconds);

    // The next due time of a periodic loop: one period after the last due
    // time, so that waking late does not push every later tick back; after a
    // stall of more than a period the schedule restarts from now instead of
    // running the missed ticks in a burst.
    static int64_t nextDue(int64_t due, int64_t period, int64_t now)
    {
        due += period;
        return due < now - period ? now : due;
    }

    virtual ~EngineClock() = default;
    virtual int64_t now() const = 0;
    // Called by a playback thread before its loop: a clock that really
    // sleeps asks for real-time scheduling; one that never sleeps must not.
    virtual void prepareThread(const char* who) {}
    // Returns once `deadline` (an absolute time of this clock) has passed.
    virtual void sleepUntil(int64_t deadline) = 0;
    // sleepUntil, ended early once `wake` is raised: true when it was raised
    // (then the time may be short of the deadline), false when the deadline
    // passed. A clock that cannot be woken only does not sleep when the wake
    // is already raised.
    virtual bool waitUntil(int64_t deadline, EngineWake& wake);

    // The process-wide steady clock.
    static EngineClock& steady();
};

class SteadyEngineClock final : public EngineClock {
public:
    int64_t now() const override;
    void sleepUntil(int64_t deadline) override;
    bool waitUntil(int64_t deadline, EngineWake& wake) override;
    void prepareThread(const char* who) override;
};

// Time moves only when told to; sleepUntil moves it to the deadline, so a
// thread run on it simulates time instead of waiting.
class ManualEngineClock final : public EngineClock {
public:
    explicit ManualEngineClock(int64_t start = EngineClock::kNsPerSecond) : m_now(start) {}
    int64_t now() const override { return m_now.load(std::memory_order_acquire); }
    void sleepUntil(int64_t deadline) override;
    void set(int64_t t) { m_now.store(t, std::memory_order_release); }
    void advance(int64_t ns) { m_now.fetch_add(ns, std::memory_order_acq_rel); }

private:
    std::atomic<int64_t> m_now;
};
