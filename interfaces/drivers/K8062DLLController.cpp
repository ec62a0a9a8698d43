/*
 * Drives DMX channels through four functions looked up in a shared library at run time. Opening
 * picks a path, loads the module, resolves the functions and starts the device; channel calls then
 * go straight through the stored pointers. Those pointers are usable only while the module is
 * loaded, so opening and closing exclude channel calls through one shared lock.
 */
#include "interfaces/drivers/K8062DLLController.h"

#include <mutex>
#include <sys/stat.h>
#include "model/Kestcore.h"
#include "platform/vexakit/VXAppConfig.h"

using vexa::VXStatus;
using vexa::VXString;
using vexa::VXValue;

#ifndef KEST_BIN_TO_LIB
// With this fallback value, the second and third candidates in libraryPathFrom name the same file.
#define KEST_BIN_TO_LIB "../lib"
#endif

namespace {

std::mutex g_pathMutex;
VXString g_libraryPath;

bool isFile(const VXString& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes, while a directory or
    // missing path does not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

K8062DLLController::K8062DLLController() : DMXController(1, TypeUnknown) {}

K8062DLLController::~K8062DLLController() {
    close();
}

VXString K8062DLLController::libraryPath() {
    {
        std::lock_guard lock(g_pathMutex);
        if (!g_libraryPath.isEmpty())
            return g_libraryPath;
    }
    return libraryPathFrom(util::VXAppConfig::executableFolder());
}

VXString K8062DLLController::libraryPathFrom(const VXString& programFolder) {
    VXString folder = programFolder;
    if (folder.endsWith("/"))
        folder.pop_back();
    VXString beside = folder + "/" + kLibraryName;
    if (isFile(beside))
        return beside;
    // The installed private library folder, seen from the program folder;
    // else the build tree's lib/ beside bin/.
    VXString installed = util::VXAppConfig::normalizePath(folder + "/" + KEST_BIN_TO_LIB + "/" + kLibraryName);
    if (isFile(installed))
        return installed;
    // Returned without a check that it exists; a missing file shows up as the load error in
    // open().
    return util::VXAppConfig::normalizePath(folder + "/../lib/" + kLibraryName);
}

void K8062DLLController::setLibraryPath(const VXString& path) {
    std::lock_guard lock(g_pathMutex);
    g_libraryPath = path;
}

// Both callers hold m_lock exclusively. The pointers are cleared with the module because they
// point into its code.
void K8062DLLController::release() {
    m_module.close();
    m_startDevice = nullptr;
    m_stopDevice = nullptr;
    m_setChannelCount = nullptr;
    m_setData = nullptr;
    m_open = false;
}

VXStatus K8062DLLController::open() {
    std::unique_lock lock(m_lock);
    if (m_open)
        return vexa::VX_OK;
    VXString path = libraryPath();
    VXStatus st = m_module.open(path);
    if (st != vexa::VX_OK) {
        theAppLog.error("K8062DLLController: cannot load %s: %s\n", path.c_str(), m_module.lastError().c_str());
        return st;
    }
    theAppLog.info("Opened %s", path.c_str());
    m_startDevice = m_module.function<StartFn>("StartDevice");
    m_stopDevice = m_module.function<StopFn>("StopDevice");
    m_setChannelCount = m_module.function<CountFn>("SetChannelCount");
    m_setData = m_module.function<DataFn>("SetData");
    if (!m_startDevice || !m_stopDevice || !m_setChannelCount || !m_setData) {
        // Not the library we need: a failure, not a closed success.
        theAppLog.error("K8062DLLController: %s lacks an entry point\n", path.c_str());
        release();
        return vexa::VX_E_NOT_FOUND;
    }
    m_startDevice();
    m_setChannelCount(getMaxChannel());
    for (int c = 1; c <= kChannels; ++c)
        m_setData(c, 0);
    // Set last: isOpen() reads this flag without the lock, so it must not turn true before the
    // device is started and its channels zeroed.
    m_open = true;
    return vexa::VX_OK;
}

VXStatus K8062DLLController::close() {
    std::unique_lock lock(m_lock);
    // m_open implies all four pointers were resolved, so a repeated close skips this call.
    if (m_open)
        m_stopDevice();
    release();
    return vexa::VX_OK;
}

VXStatus K8062DLLController::setChannelValue(int channel, const VXValue& value) {
    std::shared_lock lock(m_lock);
    uint8_t v = 0;
    // A value that cannot be converted returns the same status as a closed controller.
    if (!m_open || !channelValue(value, v))
        return vexa::VX_E_NOT_OPEN;
    m_setData(channel, v);
    return vexa::VX_OK;
}

VXStatus K8062DLLController::setMaxChannel(int n) {
    if (!isOpen())
        return vexa::VX_E_NOT_OPEN;
    changeMaxChannel(n, [&] {
        std::shared_lock lock(m_lock);
        // Checked again under the lock, since a close may have come after the isOpen() test and
        // cleared the pointer.
        if (m_open)
            m_setChannelCount(n);
    });
    return vexa::VX_OK;
}
