/*
 * Hands pointers from producers to takers under one mutex, with a condition variable to wake
 * waiting takers. get() tests its conditions in a fixed order: a deactivated queue throws even
 * with items queued, an item wins over a pending interrupt, and an interrupt wins over a time-out.
 */
#include "platform/vexacore/VXQueue.h"
#include <chrono>

namespace vexa {

VXQueue::VXQueue(size_t capacity, Deleter deleter) : m_capacity(capacity), m_deleter(deleter) {}

VXQueue::~VXQueue() { clear(); }

bool VXQueue::add(void* item) {
    if (!item)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_active || (m_capacity && m_items.size() >= m_capacity))
        return false;
    m_items.push_back(item);
    m_cond.notify_one();
    return true;
}

void* VXQueue::get(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Fixed once, so wake-ups that bring nothing do not lengthen the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (!m_active)
            throw VXQueueInactiveException(__FILE__, __LINE__, VX_E_NOT_OPEN);
        if (!m_items.empty()) {
            void* item = m_items.front();
            m_items.pop_front();
            return item;
        }
        if (m_interruptPending) {
            m_interruptPending = false;
            throw VXQueueInterruptedException(__FILE__, __LINE__, VX_E_INTERRUPTED);
        }
        if (timeoutMs == 0)
            throw VXQueueTimeoutException(__FILE__, __LINE__, VX_E_TIMEOUT);
        // After a wake-up the loop tests everything again, so an item added just as the time ran
        // out is still returned.
        if (timeoutMs < 0)
            m_cond.wait(lock);
        else if (m_cond.wait_until(lock, deadline) == std::cv_status::timeout && m_items.empty() &&
                 m_active && !m_interruptPending)
            throw VXQueueTimeoutException(__FILE__, __LINE__, VX_E_TIMEOUT);
    }
}

void VXQueue::interrupt() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interruptPending = true;
    // Wakes all waiters, but the first to consume the flag clears it and the others wait on.
    m_cond.notify_all();
}

void VXQueue::deactivate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_active = false;
    m_cond.notify_all();
}

void VXQueue::activate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_active = true;
}

bool VXQueue::isActive() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_active;
}

void VXQueue::clear() {
    // Items are swapped out so that the deleter runs without the mutex held and may itself call
    // the queue.
    std::deque<void*> items;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        items.swap(m_items);
    }
    if (m_deleter)
        for (void* item : items)
            m_deleter(item);
}

size_t VXQueue::size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_items.size();
}

} // namespace vexa
