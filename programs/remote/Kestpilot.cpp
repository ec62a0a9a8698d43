#include "programs/remote/Kestpilot.h"

#include <QApplication>
#include <cerrno>
#include <cstdlib>
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/vexakit/VXDiscoveryLauncher.h"
#include "programs/remote/RemoteWindows.h"

namespace {

// A port from the environment (tests run the program beside their own
// discovery service); the default otherwise.
int portFromEnv(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long p = std::strtol(v, &end, 10);
    return (*end == 0 && p > 0 && p < 65536) ? int(p) : fallback;
}

} // namespace

Kestpilot::Kestpilot() : CVexaApp(true)
{
    theAppConfig.setProgramName("Kestpilot");
    displayName("Kestpilot");
    theAppConfig.setProductInfo(programInfo());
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
    // Managers on other machines are heard through the local service; its
    // thread starts the service when none answers, as the manager's does.
    util::VXDiscoveryLaunch launch;
    launch.queryPort = portFromEnv("KESTPILOT_DISCOVERY_PORT", launch.queryPort);
    launch.notifyPort = portFromEnv("KESTPILOT_DISCOVERY_NOTIFY_PORT", launch.notifyPort);
    m_core.advertListener().setService("127.0.0.1", launch.notifyPort);
    m_core.advertListener().setAutoStart(launch);
    m_placement = std::make_unique<VNAppConfigPlacementStore>(theAppConfig);
    m_mainWnd = new RemoteMainWnd(m_core, *m_placement);
    m_core.setView(m_mainWnd);
    if (!m_mainWnd->open()) return FALSE;
    m_pMainWnd = m_mainWnd;
    watchSignals();
    m_core.start(m_mainWnd);
    return TRUE;
}

void Kestpilot::watchSignals()
{
    // The session asks the program to end (SIGTERM, SIGINT): the windows
    // close as after "Yes" to the exit question.
    watchEndSignals(m_mainWnd, [this] {
        theAppLog.info("Kestpilot asked to end");
        m_mainWnd->setAskOnClose(false);
        m_mainWnd->close();
    });
}

int Kestpilot::ExitInstance()
{
    // The threads first: they report to the main window.
    m_core.shutdown();
    m_core.setView(nullptr);
    return 0;
}
