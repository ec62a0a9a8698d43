// CXMemDC: double-buffered painting for the controls. Drawing goes into an
// off-screen image of the target's clip box, in the target's coordinates,
// filled first with the target's background colour; the destructor copies
// it to the target at the same place. (There are no printer contexts here,
// so every CXMemDC buffers.)
#pragma once
#include "platform/vexaframe/XDC.h"

class CXMemDC : public XMemDC {
public:
    explicit CXMemDC(XDC* target) : XMemDC(*target) {}
};
