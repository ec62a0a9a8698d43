// KestlibControllerWatch: the user-interface thread's periodic look at the
// controllers (every 250 ms). A change of an output's state (a server gone
// or back, an interface unplugged or failing, a controller removed) redraws
// the universe tiles and tells the main window; in the manager, a DMX server
// announced while the program runs is imported by the controller check, as
// at start. The watch threads only raise flags that this look takes.
#pragma once
#include <QObject>
#include <QTimer>
#include <memory>
#include "manager/KestlibOutputState.h"
#include "platform/vexacore/VXString.h"

class KestlibMainWindow;
class KestlibServerWatch;
class KestlibUniverseListPanel;

class KestlibControllerWatch : public QObject {
public:
    static constexpr int kIntervalMs = 250;
    // Every this many looks an interface another program held, or one whose
    // output gave up on a stalled write, is tried again.
    static constexpr int kRetakeLooks = 4;

    KestlibControllerWatch(KestlibUniverseListPanel* universes, KestlibMainWindow* mainWindow);
    ~KestlibControllerWatch() override;

    // Follows the discovery service's notifications at host:port (the
    // manager only: the consoles drive no DMX server).
    void watchServers(const vexa::VXString& host, int notifyPort);
    KestlibServerWatch* serverWatch() const { return m_servers.get(); }
    // One look now (the timer's work).
    void look();
    const KestlibOutputState& state() const { return m_state; }

private:
    QTimer m_timer;
    KestlibOutputState m_state;
    std::unique_ptr<KestlibServerWatch> m_servers;
    KestlibUniverseListPanel* m_universes;
    KestlibMainWindow* m_mainWindow;
    bool m_importPending = false;
    int m_looks = 0;
};
