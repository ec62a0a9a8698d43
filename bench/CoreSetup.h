// The manager core as the benches set it up: settings and data in a fresh
// temporary folder, warnings only, no universe limit, no discovery service.
#pragma once
#include <cstdlib>
#include <string>
#include "manager/Kestlib.h"
#include "model/DMXConfig.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"

// Returns the folder made (the caller removes it).
inline std::string benchCoreSetup(const char* name)
{
    std::string tmpl = std::string("/tmp/kest-bench-") + name + "-XXXXXX";
    const std::string dir = mkdtemp(tmpl.data());
    theAppConfig.setConfigRoot(dir);
    theAppConfig.setUserDataFolder(dir + "/data");
    theAppConfig.init(Kestlib::KindManager);
    theAppLog.setLevel(vexa::VXLog::Warning);
    DMXUniverse::m_maxUniverseCount = 0;
    return dir;
}
