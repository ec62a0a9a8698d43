#include "programs/manager/Kestrom.h"
#include "ui/KestlibDeviceWatch.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include "manager/Kestlib.h"
#include "manager/followers/FollowerManager.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXLog.h"
#include "programs/manager/ClientListener.h"
#include "programs/manager/MainWnd.h"
#include "ui/show/SceneListWnd.h"
#include "ui/show/UniverseListWnd.h"
#include "ui/KestlibProgram.h"

Kestrom::Kestrom(const KestromServices::Options& options) : CVexaApp(true), m_options(options)
{
    theAppConfig.setProgramName("Kestrom");
    displayName("Kestrom");
    theAppConfig.setProductInfo(programInfo());
}

Kestrom::~Kestrom()
{
    ExitInstance();
}

BOOL Kestrom::InitInstance()
{
    kestromOpenLog();
    theAppLog.info("Kestrom starting");
    if (!CVexaApp::InitInstance()) return FALSE;
    // Before anything is opened: a second copy would drive the same outputs
    // and show while its own remote control stays off.
    if (!m_instance.claim("Kestrom")) {
        theAppLog.info("Kestrom: another copy is running; not started");
        return TRUE;   // no window: the program ends with 0
    }

    theAppLog.info("Kestrom initialising");
    theAppConfig.init(DMXConfig::Manager, nullptr);

    theAppLog.info("Kestrom initialising base");
    m_program = std::make_unique<KestlibProgram>();
    m_program->install();
    // DMX servers are found through the same discovery service the
    // manager announces itself on.
    theMgrBase.setAdvertService(m_options.discoveryHost, m_options.discoveryPort);
    if (!theMgrBase.init()) {
        theAppLog.error("Kestrom base failed to initialise - exiting");
        return FALSE;
    }

    theAppLog.info("Kestrom starting threads");
    // Remotes may link at once (the command port and the announcement come
    // up now), but until the start-up's questions are answered and the show
    // is loaded their commands are refused and the follower port stays shut.
    theMgrBase.beginStartUp();
    startServerThreads();

    theAppLog.info("Kestrom creating windows");
    if (!createWindows()) {
        theAppLog.error("Kestrom: the main window could not be created - exiting");
        return FALSE;
    }
    watchDeviceNodes();
    watchSignals();

    theAppLog.info("Kestrom loading last config");
    theMgrBase.loadLastConfig();
    theMgrBase.endStartUp();
    tellServerProblems();
    // The show and the interfaces change while the program runs.
    m_instance.watch(m_mainWnd, [this] {
        ClientListener* listener = m_services.listener();
        return listener ? listener->listenPort() : 0;
    });
    return TRUE;
}

bool Kestrom::startServerThreads()
{
    // A command port other than the usual one moves the follower server
    // along with it (port + 1), as remotes expect.
    if (m_options.port != 10405) FollowerManager::install(m_options.port > 0 ? m_options.port + 1 : 0);
    return m_services.startServerThreads(theMgrBase, m_options);
}

bool Kestrom::createWindows()
{
    m_mainWnd = new MainWnd(m_program->placement());
    m_mainWnd->setBeforeStop([this] { m_services.stopRemoteControl(); });
    if (!m_mainWnd->createWindow()) return false;
    m_pMainWnd = m_mainWnd;
    m_program->setDialogParent(m_mainWnd);
    KestlibProgram::Panels panels;
    panels.deviceList = m_mainWnd->deviceList();
    panels.selectedDevice = m_mainWnd->selectedDevice();
    panels.universeList = m_mainWnd->universeList();
    panels.sceneList = m_mainWnd->sceneList();
    panels.effectList = m_mainWnd->effectList();
    panels.mainWindow = m_mainWnd;
    m_program->recordPanels(panels);
    return true;
}

void Kestrom::tellServerProblems()
{
    const vexa::VXString notice = m_services.serverNotice(theMgrBase, m_options.listenWaitMs);
    if (notice.empty()) return;
    theAppLog.warning("Kestrom: remote control is off; the user is told");
    // Once the main window is up, so the notice opens over it.
    QTimer::singleShot(0, m_mainWnd, [notice] {
        if (theMgrBase.m_dialogs) theMgrBase.m_dialogs->showMessage(notice);
    });
}

void Kestrom::watchDeviceNodes()
{
    m_deviceWatch = std::make_unique<KestlibDeviceWatch>(m_mainWnd, [this] {
        if (m_mainWnd && !m_mainWnd->closing()) m_mainWnd->onDeviceChange(KestlibDeviceWatch::kDeviceChangeCode);
    });
}

void Kestrom::watchSignals()
{
    m_signalNotifier = watchEndSignals(m_mainWnd, [this] { terminate(); });
}

void Kestrom::terminate()
{
    theAppLog.info("Kestrom asked to end");
    // No question can be asked: the changes go to the recovery copy.
    theMgrBase.keepUnsavedChanges(CVexaApp::endSignal());
    if (m_mainWnd && !m_mainWnd->closing()) m_mainWnd->closeWithoutQuestion();
    else QCoreApplication::quit();
}

int Kestrom::ExitInstance()
{
    if (m_exited) return 0;
    m_exited = true;
    m_instance.stop();
    // Without the core there is nothing to stop, and no master level read
    // that could be stored.
    if (!m_program) return 0;
    theAppLog.info("Kestrom stopping");
    // Remotes first: none may start a scene while the players wind down.
    m_services.stopRemoteControl();
    if (!(m_mainWnd && m_mainWnd->closing())) theMgrBase.stopBackgroundTasks();
    theMgrBase.stopThreads();
    // The master level, once no player changes it any more.
    theMgrBase.ExitInstance();
    // The windows go before the show they draw.
    if (m_program) m_program->uninstall();
    if (m_signalNotifier) m_signalNotifier->setEnabled(false);
    delete m_mainWnd;
    m_mainWnd = nullptr;
    m_pMainWnd = nullptr;
    m_deviceWatch.reset();
    m_signalNotifier = nullptr;
    theMgrBase.shutdown();
    m_program.reset();
    theAppLog.info("Kestrom stopped");
    m_instance.release();
    return 0;
}
