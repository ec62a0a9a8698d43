// VXObject: root of the container classes. It holds no data; its lock
// operations do nothing and succeed, so they nest freely. Classes that need a
// real lock derive from VXLockableObject.
#pragma once
#include <cstdint>
#include <iosfwd>
#include "platform/vexacore/vexaroot.h"

namespace vexa {

class VXObject {
public:
    VXObject() = default;
    VXObject(const VXObject&) = default;
    VXObject& operator=(const VXObject&) = default;
    virtual ~VXObject();

    // Identity hash (the object's address) unless a class knows better.
    virtual uint64_t hash() const;
    // Time-outs in ms, -1 = wait for ever; VX_OK or VX_E_TIMEOUT.
    // Inline so that callers naming VXObject's own (the arrays) pay nothing.
    virtual VXStatus lock(int /*timeoutMs*/ = -1) const { return VX_OK; }
    virtual VXStatus lockForReading(int /*timeoutMs*/ = -1) const { return VX_OK; }
    virtual VXStatus lockForWriting(int /*timeoutMs*/ = -1) const { return VX_OK; }
    virtual VXStatus unlock() const { return VX_OK; }
    // No stream form by default.
    virtual VXStatus writeToStream(std::ostream& out) const;
    virtual VXStatus readFromStream(std::istream& in);
};

// Holds one of an object's locks for a scope, so that a throw releases it.
class VXLockGuard {
public:
    enum Kind { Plain, Reading, Writing };
    explicit VXLockGuard(const VXObject* object, Kind kind = Writing) : m_object(object) {
        if (!m_object)
            return;
        VXStatus status = kind == Reading   ? m_object->lockForReading(-1)
                          : kind == Writing ? m_object->lockForWriting(-1)
                                            : m_object->lock(-1);
        if (status != VX_OK)
            m_object = nullptr;
    }
    VXLockGuard(const VXLockGuard&) = delete;
    VXLockGuard& operator=(const VXLockGuard&) = delete;
    ~VXLockGuard() {
        if (m_object)
            m_object->unlock();
    }

private:
    const VXObject* m_object;
};

} // namespace vexa
