// VXLockableObject: an object with a recursive lock of its own. Reading,
// writing and plain locks all take the same recursive mutex, so one thread may
// nest and mix them; other threads wait.
#pragma once
#include <mutex>
#include "platform/vexacore/VXObject.h"

namespace vexa {

class VXLockableObject : public VXObject {
public:
    VXLockableObject() = default;
    // A copy gets a lock of its own; locks are never copied.
    VXLockableObject(const VXLockableObject&) : VXObject() {}
    VXLockableObject& operator=(const VXLockableObject&) { return *this; }
    ~VXLockableObject() override;

    VXStatus lock(int timeoutMs = -1) const override;
    VXStatus lockForReading(int timeoutMs = -1) const override;
    VXStatus lockForWriting(int timeoutMs = -1) const override;
    // Only the thread that holds the lock may release it.
    VXStatus unlock() const override;

private:
    VXStatus acquire(int timeoutMs) const;
    mutable std::recursive_timed_mutex m_mutex;
};

} // namespace vexa
