/*
 * Builds the lock from an owner id and a hold count, guarded by an inner mutex that is not kept
 * while the caller holds the lock. This is what allows time-outs and owner checks.
 */
#include "platform/vexacore/VXThreadMutex.h"
#include <chrono>

namespace vexa {

VXThreadMutex::VXThreadMutex(bool recursive) : m_recursive(recursive) {}

VXStatus VXThreadMutex::acquire(int timeoutMs) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_mutex);
    // The owner must be caught before the wait, since it would wait for itself. Two acquires make
    // the count 2 and need two releases.
    if (m_count > 0 && m_owner == self) {
        if (!m_recursive)
            return VX_E_INVALID;
        ++m_count;
        return VX_OK;
    }
    auto free = [this] { return m_count == 0; };
    if (timeoutMs < 0)
        m_cond.wait(lock, free);
    else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), free))
        return VX_E_TIMEOUT;
    m_owner = self;
    m_count = 1;
    return VX_OK;
}

VXStatus VXThreadMutex::release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_count == 0 || m_owner != std::this_thread::get_id())
        return VX_E_INVALID;
    if (--m_count == 0) {
        m_owner = std::thread::id();
        m_cond.notify_one();
    }
    return VX_OK;
}

bool VXThreadMutex::isHeldByCurrentThread() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count > 0 && m_owner == std::this_thread::get_id();
}

} // namespace vexa
