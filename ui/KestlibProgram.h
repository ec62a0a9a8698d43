// The windows' side of a program that runs Kestlib (the manager and the
// consoles): one object owns the update queue the players post to, the
// engine observer over it, the pump that drains it on the UI thread, the
// picture table, the Qt dialogs and the placement store, and hooks them into
// theMgrBase. Make it on the UI thread after the QApplication exists.
//
// Order in a program: install() before theMgrBase.init (the pictures load
// there); create the windows and recordPanels(); at exit, once the threads
// stopped, uninstall() before the windows are deleted.
#pragma once
#include <functional>
#include <memory>
#include "platform/vexacore/VXString.h"

class DeviceListWnd;
class QObject;
class KestlibControllerWatch;
class KestlibImageTable;
class KestlibMainWindow;
class KestlibSceneListPanel;
class KestlibUniverseListPanel;
class QtKestlibDialogs;
class QWidget;
class SelectedDeviceWnd;
class UiEngineObserver;
class VNPlacementStore;
class VNUpdatePump;
class VNUpdateQueue;
struct VNUpdateBatch;

class KestlibProgram {
public:
    // Whether a display server is there to open windows on (checked before
    // the QApplication exists, so a program without one can say so).
    static bool hasDisplay();
    // The help page every program's Help button opens (help/Kestrom.html in
    // the resource folder).
    static vexa::VXString helpPagePath();
    // The notice for a local page (help, channel map) that no program
    // opened: says what the page is and where it lies.
    static vexa::VXString notOpenedNotice(const vexa::VXString& what, const vexa::VXString& path);
    // Hands a local page to the desktop's opener (xdg-open) as a file URL,
    // never through a shell, and returns at once: the opener is watched
    // from the event loop. When nothing opened the page (the opener did not
    // start, or ended with a status other than 0) `notOpened` runs on this
    // thread, unless `context` is gone by then. Tests set an opener that
    // records the URL instead (false: not opened; empty restores the
    // desktop's).
    using PageOpener = std::function<bool(const vexa::VXString& url)>;
    static void setPageOpener(PageOpener opener);
    static void openPage(const vexa::VXString& path, QObject* context, std::function<void()> notOpened);

    // The panels a program has; any may be null (a console has fewer).
    struct Panels {
        DeviceListWnd* deviceList = nullptr;
        SelectedDeviceWnd* selectedDevice = nullptr;
        KestlibUniverseListPanel* universeList = nullptr;
        KestlibSceneListPanel* sceneList = nullptr;
        KestlibSceneListPanel* effectList = nullptr;
        KestlibMainWindow* mainWindow = nullptr;
    };

    KestlibProgram();
    ~KestlibProgram();
    KestlibProgram(const KestlibProgram&) = delete;
    KestlibProgram& operator=(const KestlibProgram&) = delete;

    // Sets theMgrBase's observer, pictures and dialogs, installs every
    // window hook that opens a dialog, and starts the pump.
    void install();
    // The window the dialogs open over (the main window, once it exists).
    void setDialogParent(QWidget* parent);
    // Records the panels in theMgrBase and gives the pump the device windows.
    void recordPanels(const Panels& panels);
    // Takes everything out of theMgrBase again and stops the pump; the
    // players must have stopped. Any number of times.
    void uninstall();

    VNUpdateQueue& queue() { return *m_queue; }
    UiEngineObserver& observer() { return *m_observer; }
    VNUpdatePump* pump() const { return m_pump.get(); }
    KestlibImageTable& images() { return *m_images; }
    QtKestlibDialogs& dialogs() { return *m_dialogs; }
    VNPlacementStore& placement() { return *m_placement; }
    const Panels& panels() const { return m_panels; }
    // The periodic look at the controllers, made by recordPanels; null
    // without panels.
    KestlibControllerWatch* controllerWatch() const { return m_controllerWatch.get(); }

    // The pump's handler: the device windows' part, then the show windows'.
    void handleUpdates(const VNUpdateBatch& batch);

    // The desktop's logout reached the program. `mayAsk`: the session lets
    // it ask the question Exit asks before changes go; false means Cancel
    // (the logout is called off). Without a question the changes are kept
    // (Kestlib::keepUnsavedChanges).
    static bool sessionEnds(bool mayAsk);

private:
    void installWindowHooks();
    void removeWindowHooks();

    std::unique_ptr<VNUpdateQueue> m_queue;
    std::unique_ptr<UiEngineObserver> m_observer;
    std::unique_ptr<VNUpdatePump> m_pump;
    std::unique_ptr<KestlibImageTable> m_images;
    std::unique_ptr<QtKestlibDialogs> m_dialogs;
    std::unique_ptr<VNPlacementStore> m_placement;
    Panels m_panels;
    std::unique_ptr<KestlibControllerWatch> m_controllerWatch;
    bool m_installed = false;
    std::unique_ptr<QObject> m_sessionWatch;
};
