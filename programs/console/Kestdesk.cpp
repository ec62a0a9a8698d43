#include "programs/console/Kestdesk.h"
#include "ui/KestlibDeviceWatch.h"

#include <cctype>
#include <cstdio>
#include "manager/Kestlib.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "programs/console/ConsoleSetup.h"
#include "platform/vexacore/VXFolder.h"
#include "programs/console/ConsoleWindows.h"
#include "ui/KestlibProgram.h"
#include "ui/devices/DeviceListWnd.h"
#include "ui/devices/DeviceWnd.h"
#include "ui/show/SceneListWnd.h"
#include "ui/show/ShowMenus.h"

Kestdesk::Kestdesk(const vexa::VXString& programName, int kind) : CVexaApp(true), m_kind(kind)
{
    theAppConfig.setProgramName(programName);
    displayName(programName);
    theAppConfig.setProductInfo(programInfo(programName));
}

Kestdesk::~Kestdesk()
{
    if (m_program) m_program->uninstall();
    delete m_mainWnd;
}

void Kestdesk::PreLoadState()
{
    showmenu::registerShowMenus();
    DeviceWnd::registerMenus();
}

BOOL Kestdesk::InitInstance()
{
    if (!CVexaApp::InitInstance()) return FALSE;
    // Before the interfaces are opened: the other copy holds them, and this
    // one's faders would reach nothing.
    if (!m_instance.claim(theAppConfig.programName().c_str())) {
        m_declined = true;
        return TRUE;   // no window: the program ends with 0
    }
    theAppConfig.init(m_kind);
    const int stored = theMgrBase.storedConsoleChannels(16);
    std::vector<std::string> notes;
    theMgrBase.setConsoleChannelCount(consoleChannelCount(m_args, stored, &notes));
    std::string program = theAppConfig.programName().c_str();
    for (char& c : program) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& note : notes) std::fprintf(stderr, "%s: %s\n", program.c_str(), note.c_str());
    PreLoadState();
    m_program = std::make_unique<KestlibProgram>();
    m_program->install();
    // The controller checks of the start, the show's load and the dimmers
    // added to it would each tell the interface a step of the look: it gets
    // the finished look once, then only changes.
    theMgrBase.controllerManager().holdOutput();
    if (!theMgrBase.init()) return FALSE;
    createDefaultShow();
    theMgrBase.controllerManager().releaseOutput();
    // Changes an end signal kept beside a file that could not take them.
    theMgrBase.offerRecovery();
    theMgrBase.startThreads();
    if (!createWindows()) return FALSE;
    m_instance.watch(m_mainWnd, {});
    // The session asks the console to end (SIGTERM, SIGINT, SIGHUP): it
    // closes as the manager does then, without a question, keeping changes.
    watchEndSignals(m_mainWnd, [this] {
        theAppLog.info("%s asked to end\n", theAppConfig.programName().c_str());
        theMgrBase.keepUnsavedChanges(endSignal());
        if (m_mainWnd) m_mainWnd->closeWithoutQuestion();
    });
    theAppLog.info("%s started\n", theAppConfig.programName().c_str());
    return TRUE;
}

bool Kestdesk::createDefaultShow()
{
    // What the start-up makes is no change of the user's: the fresh window
    // is not marked and leaving does not ask. A first start writes the show
    // it made as the console's file; a file that is there is never
    // overwritten unasked (it may be one that could not be read), and what
    // the start-up added to it is made again at the next start.
    // Anything there (a folder too) was named as not loaded, not taken for
    // a first start.
    const bool first = !vexa::VXFileInfo(theMgrBase.consoleConfigLoadPath()).exists();
    const bool added = consoleCreateDefaultShow(theMgrBase);
    if (!(first && added && theMgrBase.saveConfig(theMgrBase.consoleConfigPath()) == 0)) theMgrBase.markUnchanged();
    return added;
}

bool Kestdesk::createWindows()
{
    m_mainWnd = new MainWnd(m_program->placement());
    if (!m_mainWnd->createWindow()) return false;
    m_program->setDialogParent(m_mainWnd);
    KestlibProgram::Panels panels;
    panels.deviceList = m_mainWnd->deviceList();
    panels.sceneList = m_mainWnd->sceneList();
    panels.mainWindow = m_mainWnd;
    m_program->recordPanels(panels);
    m_pMainWnd = m_mainWnd;
    // Interfaces plugged in or out reach the controller check.
    m_deviceWatch = std::make_unique<KestlibDeviceWatch>(
        m_mainWnd, [this] { if (m_mainWnd) m_mainWnd->OnDeviceChange(KestlibDeviceWatch::kDeviceChangeCode); });
    return true;
}

int Kestdesk::ExitInstance()
{
    if (m_declined) return 0;
    m_instance.stop();
    // The players first, then the windows they report to, then the show.
    theMgrBase.stopThreads();
    if (m_program) m_program->uninstall();
    m_deviceWatch.reset();
    delete m_mainWnd;
    m_mainWnd = nullptr;
    m_pMainWnd = nullptr;
    theMgrBase.shutdown();
    m_program.reset();
    m_instance.release();
    return 0;
}
