#include "programs/remote/Kestpilot.h"

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/vexakit/VXDiscoveryLauncher.h"
#include "programs/remote/RemoteWindows.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
    errno = saved;
}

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
    util::VXDiscoveryLaunch launch;
    launch.queryPort = portFromEnv("KESTPILOT_DISCOVERY_PORT", launch.queryPort);
    launch.notifyPort = portFromEnv("KESTPILOT_DISCOVERY_NOTIFY_PORT", launch.notifyPort);
    m_core.advertListener().setService("127.0.0.1", launch.notifyPort);
    if (util::vxEnsureDiscoveryService(launch) != vexa::VX_OK)
        theAppLog.warning("Kestpilot: the discovery service could not be started; retrying in the background");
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
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, m_mainWnd);
    QObject::connect(notifier, &QSocketNotifier::activated, m_mainWnd, [this] {
        char buf[16];
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {}
        theAppLog.info("Kestpilot asked to end");
        m_mainWnd->setAskOnClose(false);
        m_mainWnd->close();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

int Kestpilot::ExitInstance()
{
    // The threads first: they report to the main window.
    m_core.shutdown();
    m_core.setView(nullptr);
    return 0;
}
