// VXThreadMutex: a mutex with a timed acquire, recursive when built with true.
#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>
#include "platform/vexacore/vexaroot.h"

namespace vexa {

class VXThreadMutex {
public:
    explicit VXThreadMutex(bool recursive = true);
    ~VXThreadMutex() = default;
    VXThreadMutex(const VXThreadMutex&) = delete;
    VXThreadMutex& operator=(const VXThreadMutex&) = delete;

    // -1 waits for ever, 0 only tries. VX_OK when acquired, VX_E_TIMEOUT when
    // the time passed, VX_E_INVALID when a non-recursive mutex is acquired
    // again by its owner (instead of a dead-lock).
    VXStatus acquire(int timeoutMs = -1);
    // VX_OK; VX_E_INVALID when the calling thread does not hold it.
    VXStatus release();
    bool isRecursive() const { return m_recursive; }
    // Whether the calling thread holds it.
    bool isHeldByCurrentThread() const;

    // BasicLockable, so std::lock_guard / std::unique_lock work too.
    void lock() { acquire(-1); }
    bool try_lock() { return acquire(0) == VX_OK; }
    void unlock() { release(); }

private:
    const bool m_recursive;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::thread::id m_owner{};
    int m_count = 0;
};

// Holds a VXThreadMutex for a scope.
class VXThreadMutexGuard {
public:
    explicit VXThreadMutexGuard(VXThreadMutex& mutex, int timeoutMs = -1)
        : m_mutex(mutex), m_held(mutex.acquire(timeoutMs) == VX_OK) {}
    ~VXThreadMutexGuard() { release(); }
    VXThreadMutexGuard(const VXThreadMutexGuard&) = delete;
    VXThreadMutexGuard& operator=(const VXThreadMutexGuard&) = delete;

    // False when the acquire timed out; the guarded work must then be skipped.
    bool acquired() const { return m_held; }
    void release() {
        if (m_held) {
            m_held = false;
            m_mutex.release();
        }
    }

private:
    VXThreadMutex& m_mutex;
    bool m_held;
};

} // namespace vexa
