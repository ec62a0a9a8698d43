// Parses arbitrary bytes as an INI file; the written form must read back to
// the same written form.
#include <cstdint>
#include <cstdlib>
#include "platform/vexacore/VXIniFile.h"
#include "platform/vexacore/VXLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] { vexa::VXLog::platform().setHandler(""); return true; }();
    (void)quiet;
    vexa::VXIniFile ini;
    if (ini.parse(vexa::VXString(reinterpret_cast<const char*>(data), size)) != vexa::VX_OK) return 0;
    vexa::VXString first = ini.toString();
    vexa::VXIniFile again;
    if (again.parse(first) != vexa::VX_OK || again.toString() != first) std::abort();
    return 0;
}
