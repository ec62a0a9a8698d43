// The base library's globals. They live in this one file because C++ fixes
// the order of construction only within a file: the application object, the
// log, the configuration, then the registries of devices, templates and
// universes; destruction runs the other way round. The registries release
// only their list nodes; the program deletes the objects at shut-down.
#include "model/Kestcore.h"

#include "model/DMXConfig.h"
#include "model/DMXDevice.h"
#include "model/DMXDeviceTemplate.h"
#include "model/DMXUniverse.h"

Kestcore::Kestcore() = default;
Kestcore::~Kestcore() = default;
bool Kestcore::InitInstance() { return true; }
int Kestcore::ExitInstance() { return 0; }

Kestcore theBaseApp;

namespace {
// Makes theAppLog the log the platform layers write to, and takes it back
// before the log goes.
struct PlatformLogRegistration {
    explicit PlatformLogRegistration(vexa::VXLog* log) { vexa::VXLog::setPlatform(log); }
    ~PlatformLogRegistration() { vexa::VXLog::setPlatform(nullptr); }
};
} // namespace

vexa::VXLog theAppLog("");
static PlatformLogRegistration s_platformLog(&theAppLog);
DMXConfig theAppConfig;

vexa::VXList<DMXDevice*> DMXDevice::m_deviceList;
vexa::VXList<DMXDeviceTemplate*> DMXDeviceTemplate::m_templateList;
vexa::VXList<DMXUniverse*> DMXUniverse::m_universeList;
int DMXUniverse::m_maxUniverseCount = 1;
