#include "ui/KestlibControllerWatch.h"

#include <QApplication>
#include "manager/Kestlib.h"
#include "manager/KestlibServerWatch.h"
#include "interfaces/DMXController.h"
#include "manager/KestlibWindows.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"
#include "ui/dialogs/EditUniverseDialog.h"

namespace {

// A universe's controller whose interface another program held, or refused
// access, at the last try is opened once it can be, and gets the universe's
// values.
void retakeHeldInterfaces()
{
    for (auto it = DMXUniverse::iterator(); it.hasNext();) {
        DMXUniverse* u = it.next();
        DMXController* c = u ? u->controller() : nullptr;
        if (!c || c->isOpen() || !c->openMayFollow()) continue;
        if (c->open() != vexa::VX_OK) continue;
        theAppLog.info("Controller %s: the interface came free and is open now", c->name().c_str());
        resendUniverse(u);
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
    if (++m_looks % kRetakeLooks == 0) retakeHeldInterfaces();
    if (!m_state.check()) return;
    if (m_universes) m_universes->redrawTiles();
    if (m_mainWindow) m_mainWindow->outputStateChanged(m_state.text());
}
