// VXAbstractArray: the base of the value arrays (count and clear).
#pragma once
#include <cstdint>
#include "platform/vexacore/VXObject.h"

namespace vexa {

class VXAbstractArray : public VXObject {
public:
    ~VXAbstractArray() override;
    virtual uint64_t size() const = 0;
    virtual void clear() = 0;
};

} // namespace vexa
