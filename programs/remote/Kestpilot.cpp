#include "programs/remote/Kestpilot.h"

#include <QApplication>
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/vexakit/VXDiscoveryLauncher.h"
#include "programs/remote/RemoteWindows.h"

Kestpilot::Kestpilot() : CVexaApp(true)
{
    theAppConfig.setProgramName("Kestpilot");
    theAppConfig.setProductInfo(util::VXAppInfo("Kestpilot", 1, 1, 5, 100));
}

Kestpilot::~Kestpilot()
{
    m_core.shutdown();
    delete m_mainWnd;
}

BOOL Kestpilot::InitInstance()
{
    if (!CVexaApp::InitInstance()) return FALSE;
    theAppConfig.init(20001);
    // Managers on other machines are heard through the local service.
    if (util::vxEnsureDiscoveryService() != vexa::VX_OK)
        theAppLog.warning("Kestpilot: the discovery service could not be started; retrying in the background");
    m_placement = std::make_unique<VNAppConfigPlacementStore>(theAppConfig);
    m_mainWnd = new RemoteMainWnd(m_core, *m_placement);
    m_core.setView(m_mainWnd);
    if (!m_mainWnd->create(nullptr, CRect(0, 0, 800, 600), "Kestpilot", true)) return FALSE;
    m_pMainWnd = m_mainWnd;
    m_core.start(m_mainWnd);
    return TRUE;
}

int Kestpilot::ExitInstance()
{
    // The threads first: they report to the main window.
    m_core.shutdown();
    m_core.setView(nullptr);
    return 0;
}
