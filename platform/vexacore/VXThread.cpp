/*
 * Runs a subclass's run() on a std::thread and lets other threads ask it to end, wait for it and
 * read its result. start() raises the running flag before the thread exists and threadMain()
 * lowers it after run() returns; stop requests and endings signal the same condition variable. The
 * std::thread handle has a mutex of its own, so a join does not hold the one the ending thread
 * needs.
 */
#include "platform/vexacore/VXThread.h"
#include <algorithm>
#include <chrono>
#include <system_error>
#include "platform/vexacore/VXLog.h"

namespace vexa {

VXThread::VXThread(int /*flags*/) {}

VXThread::~VXThread() {
    // Base-class stop: the subclass part is already gone, only join here.
    m_stopRequested.store(true, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cond.notify_all();
    }
    joinThread(true);
}

VXStatus VXThread::start() {
    std::lock_guard<std::mutex> join(m_joinMutex);
    if (m_running.load(std::memory_order_acquire))
        return VX_E_NOT_OPEN;
    // Assigning to a std::thread that is still joinable terminates the program, so the finished
    // run is joined first.
    if (m_thread.joinable())
        m_thread.join();   // an earlier run has returned
    // The flags are set before the thread is created: run() must not meet an old stop request, and
    // a wait right after start() must not take the thread for one that never began.
    m_stopRequested.store(false, std::memory_order_release);
    m_result.store(0, std::memory_order_release);
    m_running.store(true, std::memory_order_release);
    try {
        m_thread = std::thread(&VXThread::threadMain, this);
    } catch (const std::system_error& e) {
        m_running.store(false, std::memory_order_release);
        VXLog::platform().error("VXThread %s: cannot start: %s", name().c_str(), e.what());
        return VX_E_FAILED;
    }
    return VX_OK;
}

void VXThread::threadMain() {
    int result = run();
    // Stored before the running flag drops, so whoever wakes from waitUntilStopped() reads the
    // final result.
    m_result.store(result, std::memory_order_release);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running.store(false, std::memory_order_release);
    m_cond.notify_all();
}

void VXThread::stop(bool wait) {
    {
        // The flag changes under the mutex; otherwise waitForStop() could test it, miss the notify
        // and sleep on.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested.store(true, std::memory_order_release);
        m_cond.notify_all();
    }
    if (wait)
        joinThread(false);
}

void VXThread::joinThread(bool detachSelf) {
    std::lock_guard<std::mutex> join(m_joinMutex);
    // Covers a thread never started and a second caller, who waits for the join mutex and then
    // finds the handle already joined.
    if (!m_thread.joinable())
        return;
    if (m_thread.get_id() == std::this_thread::get_id()) {
        // A thread cannot join itself. stop(true) from inside run() only
        // skips the join; a thread deleting its own object detaches.
        if (detachSelf)
            m_thread.detach();
        return;
    }
    m_thread.join();
}

bool VXThread::waitUntilStopped(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto done = [this] { return !m_running.load(std::memory_order_acquire); };
    if (timeoutMs < 0) {
        m_cond.wait(lock, done);
        return true;
    }
    // Returns what the predicate says at the end, so a timeout of 0 is a plain poll.
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

bool VXThread::waitForStop(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto requested = [this] { return m_stopRequested.load(std::memory_order_acquire); };
    if (timeoutMs < 0) {
        m_cond.wait(lock, requested);
        return true;
    }
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), requested);
}

void VXThread::setName(const VXString& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_name = name;
}

VXString VXThread::name() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_name;
}

void VXThread::sleep(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- VXThreadCollection

VXThreadCollection::~VXThreadCollection() { shutdown(); }

void VXThreadCollection::add(VXThread* thread, bool owned, VXThreadCallback callback, void* context) {
    if (!thread)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back({thread, owned, callback, context});
}

// An entry added as owned goes back to the caller, who must then delete the thread.
bool VXThreadCollection::remove(VXThread* thread) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [thread](const Entry& e) { return e.thread == thread; });
    if (it == m_entries.end())
        return false;
    m_entries.erase(it);
    return true;
}

void VXThreadCollection::shutdown() {
    std::vector<Entry> entries;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The list is taken out so that the lock is free during the joins: a callback may call
        // add() or remove(), and a second shutdown() finds nothing to do.
        entries.swap(m_entries);
    }
    // Ask every thread first so they wind down in parallel, then join each,
    // the last added first: later threads (servers) lean on earlier ones.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        it->thread->stop(false);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const Entry& e = *it;
        e.thread->stop(true);
        // An override of stop() may return without joining; run() must be over before the callback
        // and the delete.
        e.thread->waitUntilStopped(-1);
        if (e.callback)
            e.callback(e.thread, e.context);
        if (e.owned)
            delete e.thread;
    }
}

size_t VXThreadCollection::size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

} // namespace vexa
