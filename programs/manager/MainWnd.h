// The manager's main window: the command bar on top, the device list on the
// left, the scene controls, window toggles and universe list in a strip
// above the selected-device panel on the right; the scene list, effect list
// and master fader float beside it.
#pragma once
#include <functional>
#include <vector>
#include "platform/vexawin/VNSplitterWnd.h"
#include "manager/KestlibWindows.h"
#include "ui/dialogs/KestDialog.h"
#include "ui/show/ChildWnd.h"
#include "ui/show/ManagerWnd.h"
#include "vexa/VXArray.h"

class Button;
class DeviceListWnd;
class DMXController;
class MasterDeviceWnd;
class SceneCtrlWnd;
class SceneListWnd;
class SelectedDeviceWnd;
class UniverseListWnd;
class VNPlacementStore;

class HeaderPane : public ManagerWnd {
public:
    explicit HeaderPane(QWidget* parent = nullptr);
    bool init() override { return true; }
    int OnCreate() override;
    void OnSize(unsigned type, int cx, int cy) override;
    void onDraw(XDC& dc) override;
    bool onCommand(unsigned id) override;

    const vexa::VXArray<Button*>& leftButtons() const { return m_leftButtons; }
    const vexa::VXArray<Button*>& rightButtons() const { return m_rightButtons; }
    Button* centreButton() const { return m_centreButton; }

    // How the channel map and help pages are opened (tests replace it;
    // empty: nothing opens them). Sets KestlibProgram's page opener.
    using UrlOpener = std::function<bool(const vexa::VXString& url)>;
    static void setUrlOpener(UrlOpener opener);

private:
    // Centre, right and left buttons: the table's order.
    std::vector<Button*> buttons() const;
    static std::vector<CRect> layoutFor(int width, const std::vector<Button*>& all);
    void placeButtons(int width);
    void openChannelMap();
    void openHelp();

    vexa::VXArray<Button*> m_leftButtons;
    vexa::VXArray<Button*> m_rightButtons;
    Button* m_centreButton = nullptr;
};

class WindowCtrlWnd : public ChildWnd {
public:
    enum Cell { Master, Scenes, Effects, CellCount };
    explicit WindowCtrlWnd(QWidget* parent = nullptr);
    void setWindows(QWidget* master, QWidget* scenes, QWidget* effects);
    void onDraw(XDC& dc) override;
    void onLeftMouseButton(MouseAction action, unsigned flags, CPoint point) override;
    // The cells as last painted (empty before the first paint).
    const CRect& cell(int index) const { return m_cells[index]; }
    QWidget* window(int index) const { return m_windows[index]; }

    // The three cells inside the client area below the title line.
    static void layoutCells(const CRect& client, int titleHeight, int lineHeight, CRect cells[CellCount]);
    // The height the title and the two rows of cells take.
    static int neededHeight();

protected:
    // The cells follow their windows however they are shown or hidden
    // (their own close boxes, the placement, the exit).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CRect m_cells[CellCount];
    QWidget* m_windows[CellCount] = {nullptr, nullptr, nullptr};
};

class EditSettingsDialog : public KestDialog {
public:
    enum Control { IdCombo = 1024, IdAdd = 1006, IdEdit = 1005, IdRemove = 1007 };
    explicit EditSettingsDialog(QWidget* parent = nullptr);
    static const DlgTemplate& layout();
    const vexa::VXArray<DMXController*>& controllers() const { return m_controllers; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

private:
    void fillControllerList();
    void OnControllerCommand(int id);

    DlgComboBox m_controllerBox{*this, IdCombo};
    int m_selected = 0;
    vexa::VXArray<DMXController*> m_controllers;
};

class ControlPane : public VNSplitterWnd {
public:
    explicit ControlPane(QWidget* parent = nullptr) : VNSplitterWnd(0, "ControlPane", parent) {}
    int onCreate() override;
    SceneCtrlWnd* m_sceneCtrl = nullptr;
    WindowCtrlWnd* m_windowCtrl = nullptr;
    UniverseListWnd* m_universeList = nullptr;
};

class MiddlePane : public VNSplitterWnd {
public:
    explicit MiddlePane(QWidget* parent = nullptr) : VNSplitterWnd(1, "MiddlePane", parent) {}
    int onCreate() override;
    ControlPane* m_controlPane = nullptr;
    SelectedDeviceWnd* m_selectedDevice = nullptr;
};

class MainPane : public VNSplitterWnd {
public:
    explicit MainPane(QWidget* parent = nullptr) : VNSplitterWnd(0, "MainPane", parent) {}
    int onCreate() override;
    DeviceListWnd* m_deviceList = nullptr;
    MiddlePane* m_middlePane = nullptr;
};

class MainWnd : public VNSplitterWnd, public KestlibMainWindow {
public:
    explicit MainWnd(VNPlacementStore& placement);
    ~MainWnd() override;

    void getCreateStyle(unsigned& style, unsigned& exStyle, CSize& size) override;
    // Creates the window centred on the desktop (then init).
    bool createWindow();
    // The panes and the floating windows.
    bool init() override;
    int onCreate() override;
    bool onClose() override;
    void OnPaint() override;
    virtual void restoreWindowPlacement();
    // KestlibMainWindow.
    bool hasHandle() const override { return hasWindow(); }
    void setTitle(const vexa::VXString& title) override;
    // A device node came or went: the controller check with the event code.
    void onDeviceChange(unsigned code);

    // Runs in the exit sequence before the background work stops (the
    // program stops its remote-control server there).
    void setBeforeStop(std::function<void()> hook) { m_beforeStop = std::move(hook); }
    bool closing() const { return m_closing; }
    // The exit sequence without the question (the session ends the program).
    void closeWithoutQuestion();

    HeaderPane* header() const { return m_header; }
    MainPane* mainPane() const { return m_mainPane; }
    DeviceListWnd* deviceList() const;
    SelectedDeviceWnd* selectedDevice() const;
    UniverseListWnd* universeList() const;
    SceneCtrlWnd* sceneCtrl() const;
    WindowCtrlWnd* windowCtrl() const;
    SceneListWnd* sceneList() const { return m_sceneList; }
    SceneListWnd* effectList() const { return m_effectList; }
    MasterDeviceWnd* masterWnd() const { return m_master; }

    static vexa::VXString placementSection();

private:
    void savePlacement();
    void placeFloatingWindows();
    // Debug level: from the first paint until the scene lists have filled,
    // a 1 ms timer logs the longest gap between its turns, the longest time
    // the user-interface thread kept the window waiting (the start-up
    // benchmark reads it).
    void watchTheFill();

    VNPlacementStore& m_placement;
    HeaderPane* m_header = nullptr;
    MainPane* m_mainPane = nullptr;
    SceneListWnd* m_sceneList = nullptr;
    SceneListWnd* m_effectList = nullptr;
    MasterDeviceWnd* m_master = nullptr;
    std::function<void()> m_beforeStop;
    bool m_closing = false;
    bool m_noQuestion = false;
    bool m_painted = false;
};
