// VXThread: a worker thread with a cooperative stop request, and
// VXThreadCollection, the set of long-lived threads a program stops at exit.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/vexaroot.h"

namespace vexa {

class VXThread {
public:
    // `flags` is reserved (callers pass 0).
    explicit VXThread(int flags = 0);
    // Never destroys a running thread: requests a stop and joins. A subclass
    // whose run() uses its own members must call stop(true) in its own
    // destructor, because by the time this one runs those members are gone.
    virtual ~VXThread();
    VXThread(const VXThread&) = delete;
    VXThread& operator=(const VXThread&) = delete;

    // Starts run() on a new thread and clears an earlier stop request.
    // VX_OK; VX_E_NOT_OPEN when it is already running; VX_E_FAILED when the
    // system refuses a thread.
    VXStatus start();

    // Requests a stop (runnable() turns false, waitForStop() wakes). With
    // `wait` it also joins, unless called from the thread itself.
    // Overrides (to close a socket, wake a queue...) must call this one.
    virtual void stop(bool wait);

    // False once a stop was requested; every run loop polls it.
    bool runnable() const { return !m_stopRequested.load(std::memory_order_acquire); }
    // True from start() until run() has returned.
    bool running() const { return m_running.load(std::memory_order_acquire); }
    // True when run() is not executing (never started, or returned).
    bool stopped() const { return !running(); }
    // Waits until run() has returned; -1 waits for ever. True when stopped.
    bool waitUntilStopped(int timeoutMs);
    // Sleeps in a run loop but wakes at once on a stop request: true when a
    // stop was requested, false when the time passed. -1 waits for ever.
    bool waitForStop(int timeoutMs);

    // The value run() returned (0 until it did).
    int result() const { return m_result.load(std::memory_order_acquire); }

    // Name for log lines; empty unless set.
    void setName(const VXString& name);
    VXString name() const;

    static void sleep(int ms);

protected:
    // The thread body; returns the thread's result.
    virtual int run() = 0;

private:
    void joinThread(bool detachSelf);
    void threadMain();

    std::thread m_thread;
    std::mutex m_joinMutex;                 // serialises joins of m_thread
    mutable std::mutex m_mutex;             // guards m_name and the waits
    std::condition_variable m_cond;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_running{false};
    std::atomic<int> m_result{0};
    VXString m_name;
};

// Called by VXThreadCollection::shutdown for each thread after it stopped,
// before an owned thread is deleted.
using VXThreadCallback = void (*)(VXThread* thread, void* context);

class VXThreadCollection {
public:
    VXThreadCollection() = default;
    ~VXThreadCollection();   // runs shutdown()
    VXThreadCollection(const VXThreadCollection&) = delete;
    VXThreadCollection& operator=(const VXThreadCollection&) = delete;

    // Adds a (usually started) thread. With `owned` the collection deletes it
    // at shutdown.
    void add(VXThread* thread, bool owned = true, VXThreadCallback callback = nullptr,
             void* context = nullptr);
    // Takes a thread out without stopping or deleting it; false when absent.
    bool remove(VXThread* thread);
    // Requests a stop of every thread, joins each, the last added first (none runs afterwards),
    // calls the callbacks, deletes the owned ones and empties the collection.
    void shutdown();
    size_t size() const;

private:
    struct Entry {
        VXThread* thread;
        bool owned;
        VXThreadCallback callback;
        void* context;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace vexa
