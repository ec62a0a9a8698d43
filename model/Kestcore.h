// The base library's singletons: its application object, the log and the
// application configuration (DMXConfig.h).
#pragma once
#include "platform/vexacore/VXLog.h"

class DMXConfig;

// The library's application object. It holds no state of its own; it exists
// so that the library's globals are built and destroyed in a fixed order.
class Kestcore {
public:
    Kestcore();
    virtual ~Kestcore();
    Kestcore(const Kestcore&) = delete;
    Kestcore& operator=(const Kestcore&) = delete;

    virtual bool InitInstance();
    virtual int ExitInstance();
};

extern Kestcore theBaseApp;
// The one log of each program (empty name); registered as the platform log.
extern vexa::VXLog theAppLog;
extern DMXConfig theAppConfig;
