// K8062DLLController (type 0): the K8062 through the K8062 library's four
// entry points. The library is loaded by absolute path from the program's
// folder (libK8062D.so there, else in the installed private library folder,
// else in the build tree's ../lib beside it), never through the
// loader's search path. No part of the system creates this controller.
#pragma once
#include <atomic>
#include <shared_mutex>
#include "interfaces/DMXController.h"
#include "platform/vexacore/VXLoadableModule.h"

class K8062DLLController : public DMXController {
public:
    static constexpr const char* kLibraryName = "libK8062D.so";

    K8062DLLController();
    ~K8062DLLController() override;

    vexa::VXStatus open() override;
    vexa::VXStatus close() override;
    bool isOpen() override { return m_open.load(); }
    // The library offers no probe.
    bool verify() override { return isOpen(); }
    vexa::VXStatus setChannelValue(int channel, const vexa::VXValue& value) override;
    vexa::VXStatus setMaxChannel(int maxChannel) override;

    // The library path open() loads: libraryPathFrom the program folder.
    static vexa::VXString libraryPath();
    // <folder>/libK8062D.so when it exists, else the one in the installed
    // private library folder seen from <folder> (../lib/<triplet>/kestrom),
    // else <folder>/../lib/libK8062D.so (the build tree).
    static vexa::VXString libraryPathFrom(const vexa::VXString& programFolder);
    // Tests load a library of their own; empty restores the rule above.
    static void setLibraryPath(const vexa::VXString& path);

private:
    using StartFn = void (*)();
    using StopFn = void (*)();
    using CountFn = void (*)(int);
    using DataFn = void (*)(int, int);

    void release();

    // Held shared by every call into the library, exclusively by open and
    // close, so the library is never unloaded under a caller.
    std::shared_mutex m_lock;
    std::atomic<bool> m_open{false};
    vexa::VXLoadableModule m_module;
    StartFn m_startDevice = nullptr;
    StopFn m_stopDevice = nullptr;
    CountFn m_setChannelCount = nullptr;
    DataFn m_setData = nullptr;
};
