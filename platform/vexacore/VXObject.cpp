/*
 * Gives the container root its default behaviour and VXLockableObject its real lock, where plain,
 * reading and writing locks all take the same mutex through acquire(), so readers in different
 * threads exclude each other too.
 */
#include "platform/vexacore/VXObject.h"
#include "platform/vexacore/VXLockableObject.h"
#include <chrono>

namespace vexa {

VXObject::~VXObject() = default;

uint64_t VXObject::hash() const { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)); }

VXStatus VXObject::writeToStream(std::ostream&) const { return VX_E_NOT_SUPPORTED; }
VXStatus VXObject::readFromStream(std::istream&) { return VX_E_NOT_SUPPORTED; }

VXLockableObject::~VXLockableObject() = default;

// A negative time-out blocks until the mutex is free, 0 tries once without waiting, and 50 waits
// up to 50 ms.
VXStatus VXLockableObject::acquire(int timeoutMs) const {
    if (timeoutMs < 0) {
        m_mutex.lock();
        return VX_OK;
    }
    bool got = timeoutMs == 0 ? m_mutex.try_lock() : m_mutex.try_lock_for(std::chrono::milliseconds(timeoutMs));
    return got ? VX_OK : VX_E_TIMEOUT;
}

VXStatus VXLockableObject::lock(int timeoutMs) const { return acquire(timeoutMs); }
VXStatus VXLockableObject::lockForReading(int timeoutMs) const { return acquire(timeoutMs); }
VXStatus VXLockableObject::lockForWriting(int timeoutMs) const { return acquire(timeoutMs); }

VXStatus VXLockableObject::unlock() const {
    m_mutex.unlock();
    return VX_OK;
}

} // namespace vexa
