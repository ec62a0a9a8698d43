#include "programs/console/Kestdesk.h"

#include "manager/Kestlib.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/vexawin/VNUpdatePump.h"
#include "platform/vexawin/VNWindowPlacement.h"
#include "programs/console/ConsoleSetup.h"
#include "programs/console/ConsoleWindows.h"
#include "ui/KestlibImageTable.h"
#include "ui/UiUpdateBridge.h"
#include "ui/dialogs/EditSceneDialog.h"
#include "ui/dialogs/QtKestlibDialogs.h"
#include "ui/devices/DeviceListWnd.h"
#include "ui/devices/DeviceWnd.h"
#include "ui/show/ShowMenus.h"
#include "ui/show/ShowUpdates.h"

// What ties the windows to the core: the pictures, the players' news and
// the placement store.
class ConsoleWiring {
public:
    ConsoleWiring()
        : observer(queue), pump(queue, [this](const VNUpdateBatch& batch) { apply(batch); }),
          placement(theAppConfig)
    {
        theMgrBase.m_images = &images;
        dialogs.setSceneEditorFactory([] { return createSceneEditor(); });
        theMgrBase.m_dialogs = &dialogs;
        theMgrBase.setObserver(&observer);
    }
    ~ConsoleWiring()
    {
        theMgrBase.setObserver(nullptr);
        if (theMgrBase.m_dialogs == &dialogs) theMgrBase.m_dialogs = nullptr;
        if (theMgrBase.m_images == &images) theMgrBase.m_images = nullptr;
    }
    void apply(const VNUpdateBatch& batch)
    {
        auto* list = dynamic_cast<DeviceListWnd*>(theMgrBase.m_deviceListWnd);
        applyDeviceUpdates(batch, list, nullptr);
        showupdates::handleShowUpdates(batch);
    }

    KestlibImageTable images;
    QtKestlibDialogs dialogs;
    VNUpdateQueue queue;
    UiEngineObserver observer;
    VNUpdatePump pump;
    VNAppConfigPlacementStore placement;
};

Kestdesk::Kestdesk(const vexa::VXString& programName, int kind) : CVexaApp(true), m_kind(kind)
{
    theAppConfig.setProgramName(programName);
    theAppConfig.setProductInfo(util::VXAppInfo(programName, 1, 1, 4, 100));
}

Kestdesk::~Kestdesk() { delete m_mainWnd; }

void Kestdesk::PreLoadState()
{
    showmenu::registerShowMenus();
    DeviceWnd::registerMenus();
}

BOOL Kestdesk::InitInstance()
{
    if (!CVexaApp::InitInstance()) return FALSE;
    theAppConfig.init(m_kind);
    const int stored = theAppConfig.getRegistryInteger("", "channels", 16);
    theMgrBase.setConsoleChannelCount(consoleChannelCount(m_args, stored));
    PreLoadState();
    m_wiring = std::make_unique<ConsoleWiring>();
    if (!theMgrBase.init()) return FALSE;
    createDefaultShow();
    theMgrBase.startThreads();
    return createWindows() ? TRUE : FALSE;
}

bool Kestdesk::createDefaultShow() { return consoleCreateDefaultShow(theMgrBase); }

bool Kestdesk::createWindows()
{
    m_mainWnd = new MainWnd(m_wiring->placement);
    if (!m_mainWnd->createWindow()) return false;
    theMgrBase.m_mainWnd = m_mainWnd;
    m_wiring->dialogs.setParentWindow(m_mainWnd);
    m_pMainWnd = m_mainWnd;
    return true;
}

int Kestdesk::ExitInstance()
{
    // The players first, then the windows they report to, then the show.
    theMgrBase.stopThreads();
    delete m_mainWnd;
    m_mainWnd = nullptr;
    m_pMainWnd = nullptr;
    theMgrBase.shutdown();
    m_wiring.reset();
    return 0;
}
