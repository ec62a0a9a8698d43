#include "ui/KestlibProgram.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QSessionManager>
#include <QStandardPaths>
#include <QUrl>
#include <cstdlib>
#include <mutex>

#include "manager/Kestlib.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexaframe/CVexaApp.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "platform/vexawin/VNUpdatePump.h"
#include "platform/vexawin/VNWindowPlacement.h"
#include "ui/KestlibControllerWatch.h"
#include "ui/KestlibImageTable.h"
#include "ui/UiUpdateBridge.h"
#include "ui/devices/DeviceListWnd.h"
#include "ui/devices/DeviceWnd.h"
#include "ui/dialogs/EditSceneDialog.h"
#include "ui/dialogs/QtKestlibDialogs.h"
#include "ui/show/ShowUpdates.h"
#include "ui/show/UniverseListWnd.h"

KestlibProgram::KestlibProgram()
    : m_queue(std::make_unique<VNUpdateQueue>()),
      m_observer(std::make_unique<UiEngineObserver>(*m_queue)),
      m_images(std::make_unique<KestlibImageTable>()),
      m_dialogs(std::make_unique<QtKestlibDialogs>()),
      m_placement(std::make_unique<VNAppConfigPlacementStore>(theAppConfig))
{
    // Made at its first use, once the main window is the dialogs' parent.
    m_dialogs->setSceneEditorFactory([d = m_dialogs.get()] { return createSceneEditor(d->parentWindow()); });
}

KestlibProgram::~KestlibProgram()
{
    uninstall();
}

void KestlibProgram::install()
{
    if (m_installed) return;
    m_installed = true;
    m_pump = std::make_unique<VNUpdatePump>(*m_queue, [this](const VNUpdateBatch& b) { handleUpdates(b); });
    theMgrBase.m_images = m_images.get();
    theMgrBase.m_dialogs = m_dialogs.get();
    theMgrBase.setObserver(m_observer.get());
    installWindowHooks();
    // The desktop's logout, where Qt's session management offers it.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_sessionWatch = std::make_unique<QObject>();
        QObject::connect(app, &QGuiApplication::commitDataRequest, m_sessionWatch.get(), [](QSessionManager& session) {
            const bool mayAsk = session.allowsInteraction();
            // Told to go after a logout that may not ask, the program ends as at SIGTERM.
            if (!mayAsk) CVexaApp::endAtLogout();
            const bool go = sessionEnds(mayAsk);
            if (mayAsk) session.release();
            // A question an end signal closed calls no logout off: the program ends.
            if (!go && !CVexaApp::endRequested()) session.cancel();
        });
    }
}

bool KestlibProgram::sessionEnds(bool mayAsk)
{
    if (!theMgrBase.isChanged()) return true;
    if (mayAsk) return theMgrBase.askSaveConfig();
    theMgrBase.keepUnsavedChanges();
    return true;
}

void KestlibProgram::installWindowHooks()
{
    // Every dialog a window reaches through a hook of its own: without
    // these, "Create Universe", a tile's "Edit" and "Save as template" would
    // do nothing (or save without asking).
    QtKestlibDialogs* dialogs = m_dialogs.get();
    UniverseListWnd::setUniverseEditor(
        [dialogs](DMXUniverse* u, QWidget* parent) { return dialogs->editUniverse(u, parent); });
    DeviceWnd::setTemplateEditor(
        [dialogs](DMXDeviceTemplate* t, QWidget* parent) { return dialogs->editTemplate(t, parent); });
}

void KestlibProgram::removeWindowHooks()
{
    UniverseListWnd::setUniverseEditor({});
    DeviceWnd::setTemplateEditor({});
}

void KestlibProgram::setDialogParent(QWidget* parent)
{
    m_dialogs->setParentWindow(parent);
}

void KestlibProgram::recordPanels(const Panels& panels)
{
    m_panels = panels;
    theMgrBase.m_deviceListWnd = panels.deviceList;
    theMgrBase.m_selectedDeviceWnd = panels.selectedDevice;
    theMgrBase.m_universeListWnd = panels.universeList;
    theMgrBase.m_sceneListWnd = panels.sceneList;
    theMgrBase.m_effectListWnd = panels.effectList;
    theMgrBase.m_mainWnd = panels.mainWindow;
    // The outputs' state reaches the windows; the manager also takes on the
    // DMX servers announced while it runs.
    m_controllerWatch.reset();
    if (panels.universeList || panels.mainWindow) {
        m_controllerWatch = std::make_unique<KestlibControllerWatch>(panels.universeList, panels.mainWindow);
        if (theMgrBase.isManagerMode()) {
            // A test or a second instance names the service's other port.
            const char* notify = std::getenv("KESTROM_DISCOVERY_NOTIFY_PORT");
            const int port = notify ? std::atoi(notify) : 0;
            if (port > 0 && port <= 65535) theMgrBase.setAdvertNotifyPort(port);
            m_controllerWatch->watchServers(theMgrBase.advertHost(), theMgrBase.advertNotifyPort());
        }
    }
}

void KestlibProgram::uninstall()
{
    if (!m_installed) return;
    m_installed = false;
    m_sessionWatch.reset();
    // The observer first: no player posts into a queue nobody drains.
    if (theMgrBase.observer() == m_observer.get()) theMgrBase.setObserver(nullptr);
    m_pump.reset();
    recordPanels({});
    if (theMgrBase.m_dialogs == m_dialogs.get()) {
        m_dialogs->destroyEditors();
        theMgrBase.m_dialogs = nullptr;
    }
    m_dialogs->setParentWindow(nullptr);
    if (theMgrBase.m_images == m_images.get()) theMgrBase.m_images = nullptr;
    removeWindowHooks();
}

void KestlibProgram::handleUpdates(const VNUpdateBatch& batch)
{
    if (m_panels.deviceList || m_panels.selectedDevice)
        applyDeviceUpdates(batch, m_panels.deviceList, m_panels.selectedDevice);
    showupdates::handleShowUpdates(batch);
}

bool KestlibProgram::hasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

vexa::VXString KestlibProgram::helpPagePath()
{
    return vexa::VXFilename::concatPaths(vexa::VXFilename::concatPaths(theAppConfig.getResourceFolder(), "help"),
                                         "Kestrom.html");
}

vexa::VXString KestlibProgram::notOpenedNotice(const vexa::VXString& what, const vexa::VXString& path)
{
    return "No program opened the " + htmlEscape(what) + ".<p>It is the file <b>" + htmlEscape(path.c_str()) +
           "</b>; open it with a web browser.";
}

namespace {
std::mutex g_openerMutex;
KestlibProgram::PageOpener g_pageOpener;
}

void KestlibProgram::setPageOpener(PageOpener opener)
{
    std::lock_guard<std::mutex> lock(g_openerMutex);
    g_pageOpener = std::move(opener);
}

void KestlibProgram::openPage(const vexa::VXString& path, QObject* context, std::function<void()> notOpened)
{
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path.c_str()));
    PageOpener opener;
    {
        std::lock_guard<std::mutex> lock(g_openerMutex);
        opener = g_pageOpener;
    }
    QPointer<QObject> guard(context);
    auto failed = [guard, notOpened = std::move(notOpened)] {
        if (guard && notOpened) notOpened();
    };
    if (opener) {
        if (!opener(vexa::VXString(url.toString(QUrl::FullyEncoded).toStdString()))) failed();
        return;
    }
    const QString tool = QStandardPaths::findExecutable("xdg-open");
    if (tool.isEmpty()) {
        // No desktop opener: Qt's own ways ($BROWSER, a portal) or nothing.
        if (!QDesktopServices::openUrl(url)) failed();
        return;
    }
    // Its exit status says whether a program took the page; it is awaited
    // through the event loop, not on it (a browser it runs may stay a while).
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // QProcess starts it with SIGPIPE at its default, which this program ignores.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;   // an opener that dies is told by finished
        failed();
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process, [process, failed](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0) failed();
        process->deleteLater();
    });
    // At the program's end an opener still running is let go of silently.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, process,
                     [process] { QObject::disconnect(process, nullptr, nullptr, nullptr); });
    process->start(tool, {url.toString(QUrl::FullyEncoded)});
}
