/*
 * Holds at most one shared library: open() sets the handle, symbol() looks names up in it and
 * close(), which the destructor also runs, drops it.
 */
#include "platform/vexacore/VXLoadableModule.h"

#include <dlfcn.h>

#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXLog.h"

namespace vexa {

VXLoadableModule::~VXLoadableModule() { close(); }

VXStatus VXLoadableModule::open(const VXString& path) {
    if (m_handle) return VX_E_NOT_OPEN;
    if (!VXFilename::isAbsolute(path)) {
        m_error = "not an absolute path: " + path;
        VXLog::platform().error("Module %s not loaded: the path must be absolute", path.c_str());
        return VX_E_INVALID;
    }
    // RTLD_NOW binds all undefined functions here, so a missing one fails the load and not a later
    // call.
    m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* err = ::dlerror();
        m_error = err ? err : "dlopen failed";
        VXLog::platform().error("Module %s not loaded: %s", path.c_str(), m_error.c_str());
        return VX_E_NOT_FOUND;
    }
    m_error.clear();
    return VX_OK;
}

void* VXLoadableModule::symbol(const char* name) const {
    if (!m_handle || !name) return nullptr;
    ::dlerror();
    // A symbol's own address may be null, so the loader's error state, cleared just before, tells
    // whether the lookup failed.
    void* p = ::dlsym(m_handle, name);
    if (const char* err = ::dlerror()) {
        m_error = err;
        return nullptr;
    }
    return p;
}

void VXLoadableModule::close() {
    if (m_handle) ::dlclose(m_handle);
    m_handle = nullptr;
}

} // namespace vexa
