// VXQueue: a thread-safe FIFO of heap items handed from producers to one or
// more takers. The taker of an item owns it and deletes it. VXQueueT<T> is
// the typed form most code uses; VXQueue itself holds void pointers with a
// deleter for items still queued when it is cleared or destroyed.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include "platform/vexacore/VXException.h"

namespace vexa {

class VXQueue {
public:
    using Deleter = void (*)(void* item);

    // `capacity` 0 = unbounded. `deleter` frees items left in the queue
    // (null: they are left alone).
    explicit VXQueue(size_t capacity = 0, Deleter deleter = nullptr);
    virtual ~VXQueue();   // deletes the items still queued
    VXQueue(const VXQueue&) = delete;
    VXQueue& operator=(const VXQueue&) = delete;

    // Appends an item. False when the queue is full or deactivated, or the
    // item is null: the queue did NOT take it and the caller still owns it.
    bool add(void* item);

    // The oldest item; the caller owns it. -1 waits for ever, 0 only looks.
    // Throws VXQueueInactiveException when the queue is (or becomes)
    // deactivated, VXQueueTimeoutException when the time passed with the
    // queue empty, VXQueueInterruptedException when interrupt() was called
    // while (or before) it had to wait.
    void* get(int timeoutMs = -1);

    // Wakes the current or next get() that has to wait, which throws
    // VXQueueInterruptedException. One interrupt ends one wait; interrupts
    // made while nobody waits do not add up.
    void interrupt();
    // A deactivated queue refuses add() and makes every get() throw
    // VXQueueInactiveException (items already queued stay until clear()).
    void deactivate();
    void activate();
    bool isActive() const;

    // Deletes every queued item (through the deleter).
    void clear();
    size_t size() const;
    bool isEmpty() const { return size() == 0; }
    size_t capacity() const { return m_capacity; }

private:
    const size_t m_capacity;
    const Deleter m_deleter;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<void*> m_items;
    bool m_active = true;
    bool m_interruptPending = false;
};

template <class T>
class VXQueueT : public VXQueue {
public:
    explicit VXQueueT(size_t capacity = 0)
        : VXQueue(capacity, [](void* item) { delete static_cast<T*>(item); }) {}

    // See VXQueue::add: on false the caller still owns `item`.
    bool add(T* item) { return VXQueue::add(item); }
    // See VXQueue::get for the exceptions.
    T* get(int timeoutMs = -1) { return static_cast<T*>(VXQueue::get(timeoutMs)); }
};

} // namespace vexa
