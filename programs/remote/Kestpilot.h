// Kestpilot: the remote program's application. It finds managers through
// the local discovery service, links to the first one and mirrors its scenes
// and effects in two button windows.
#pragma once
#include <memory>
#include "platform/vexaframe/CVexaApp.h"
#include "platform/vexakit/VXAppInfo.h"
#include "platform/vexawin/VNWindowPlacement.h"
#include "programs/remote/KestpilotCore.h"

class RemoteMainWnd;

class Kestpilot : public CVexaApp {
public:
    Kestpilot();
    ~Kestpilot() override;
    // The program's name and version, as About and --version show them.
    static util::VXAppInfo programInfo() { return util::VXAppInfo("Kestpilot", 1, 1, 5, 100); }

    BOOL InitInstance() override;
    int ExitInstance() override;
    int isProgramApp() override { return 1; }

    KestpilotCore& core() { return m_core; }
    RemoteMainWnd* mainWnd() const { return m_mainWnd; }

private:
    void watchSignals();

    KestpilotCore m_core;
    std::unique_ptr<VNPlacementStore> m_placement;
    RemoteMainWnd* m_mainWnd = nullptr;
};
