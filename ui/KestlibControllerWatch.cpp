#include "ui/KestlibControllerWatch.h"

#include <QApplication>
#include "manager/Kestlib.h"
#include "manager/KestlibServerWatch.h"
#include "interfaces/DMXController.h"
#include "interfaces/DMXControllerManager.h"
#include "manager/KestlibWindows.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"

namespace {

// A universe's controller whose interface another program held, or refused
// access, at the last try, or whose output gave up on a write, is opened
// again once it can be; its first frame is the universe's look. Under the
// app lock: no player pass lands between the read of the universe and the
// open.
void retakeInterfaces()
{
    for (auto it = DMXUniverse::iterator(); it.hasNext();) {
        DMXUniverse* u = it.next();
        DMXController* c = u ? u->controller() : nullptr;
        if (!c || c->isOpen()) continue;
        const bool waiting = c->openMayFollow();
        if (!waiting && !c->writeFailed()) continue;
        vexa::VXThreadMutexGuard guard(theMgrBase.appLock());
        // A failed output's opening may ask the interface: never waited for here.
        const vexa::VXStatus st = waiting ? DMXControllerManager::openWithUniverse(u, c)
                                          : DMXControllerManager::retakeWithUniverse(u, c);
        if (st != vexa::VX_OK) continue;
        // A failed output says so once it takes writes again (its driver).
        if (waiting) theAppLog.info("Controller %s: the interface came free and is open now", c->name().c_str());
    }
}

} // namespace

KestlibControllerWatch::KestlibControllerWatch(KestlibUniverseListPanel* universes, KestlibMainWindow* mainWindow)
    : m_universes(universes), m_mainWindow(mainWindow)
{
    m_timer.setInterval(kIntervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
    m_timer.start();
}

KestlibControllerWatch::~KestlibControllerWatch()
{
    m_timer.stop();
    if (m_servers) m_servers->stop(true);
}

void KestlibControllerWatch::watchServers(const vexa::VXString& host, int notifyPort)
{
    if (m_servers) m_servers->stop(true);
    m_servers = std::make_unique<KestlibServerWatch>(host, notifyPort);
    m_servers->start();
}

void KestlibControllerWatch::look()
{
    if (m_servers && m_servers->takeAnnouncement()) m_importPending = true;
    // Not under a dialog (one may be editing the controllers right now) nor
    // under a menu: the check places the universe tiles anew.
    if (m_importPending && !QApplication::activeModalWidget() && !QApplication::activePopupWidget()) {
        m_importPending = false;
        theMgrBase.controllerCheck(0);
    }
    if (++m_looks % kRetakeLooks == 0) retakeInterfaces();
    if (!m_state.check()) return;
    if (m_universes) m_universes->redrawTiles();
    if (m_mainWindow) m_mainWindow->outputStateChanged(m_state.text());
}
