// VXLoadableModule: a shared library loaded at run time (dlopen).
// Only absolute paths are accepted, so the loader's search path (the current
// folder, LD_LIBRARY_PATH) can never pick the library.
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/vexaroot.h"

namespace vexa {

class VXLoadableModule {
public:
    VXLoadableModule() = default;
    ~VXLoadableModule();
    VXLoadableModule(const VXLoadableModule&) = delete;
    VXLoadableModule& operator=(const VXLoadableModule&) = delete;

    // VX_OK; VX_E_INVALID for a path that is not absolute; VX_E_NOT_FOUND when
    // it cannot be loaded (the loader's message is logged and kept in
    // lastError()); VX_E_NOT_OPEN when already open.
    VXStatus open(const VXString& path);
    // The address of the symbol, null when missing or not open.
    void* symbol(const char* name) const;
    template <class F>
    F function(const char* name) const { return reinterpret_cast<F>(symbol(name)); }
    void close();
    bool isOpen() const { return m_handle != nullptr; }
    const VXString& lastError() const { return m_error; }

private:
    void* m_handle = nullptr;
    mutable VXString m_error;
};

} // namespace vexa
