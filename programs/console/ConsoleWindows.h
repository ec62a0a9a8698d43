// The console's one window: a column of three panes (the command bar, the
// numbered scene buttons, the dimmers) in a window whose size follows the
// channel count of the run and cannot be changed.
#pragma once
#include <QPoint>
#include "manager/KestlibWindows.h"
#include "platform/vexawin/VNSplitterWnd.h"
#include "ui/show/ManagerWnd.h"
#include "vexa/VXArray.h"

class ChildWnd;
class DeviceListWnd;
class SceneListWnd;
class VNPlacementStore;

// The command bar: trigger and beat on the left, the program's title
// picture in the middle, Exit, Settings, Help and About on the right.
class HeaderPane : public ManagerWnd {
public:
    enum Command : unsigned { IdAbout = 57664, IdExit = 57665, IdSettings = 32796, IdHelp = 32799 };

    explicit HeaderPane(QWidget* parent = nullptr);

    bool init() override { return true; }
    int onCreate() override;
    void onSize(unsigned type, int cx, int cy) override;
    void onDraw(XDC& dc) override;
    bool onCommand(unsigned id) override;

    ChildWnd* centreButton() const { return m_centreButton; }
    const vexa::VXArray<ChildWnd*>& leftButtons() const { return m_leftButtons; }
    const vexa::VXArray<ChildWnd*>& rightButtons() const { return m_rightButtons; }

    // The help page, in the resource folder.
    static vexa::VXString helpPagePath();

private:
    void layoutChildren(int width);

    vexa::VXArray<ChildWnd*> m_leftButtons;
    vexa::VXArray<ChildWnd*> m_rightButtons;
    ChildWnd* m_centreButton = nullptr;
};

class MainWnd : public VNSplitterWnd, public KestlibMainWindow {
public:
    static constexpr COLORREF kSplitterColor = 0x646464;

    // The placement goes through `placement` under "windows/" + program name.
    explicit MainWnd(VNPlacementStore& placement);
    ~MainWnd() override;

    // Creates the window centred on the desktop, at its fixed size.
    bool createWindow();
    // Called by the creation: adds the panes (recording the lists in
    // theMgrBase) and restores the window's place, which shows it.
    bool init() override;
    void getCreateStyle(unsigned& style, unsigned& exStyle, CSize& size) override;
    int onCreate() override;
    // Asks "Exit program?"; on Yes offers to save, stores the placement and
    // stops playback. False keeps the window.
    bool onClose() override;
    virtual void restoreWindowPlacement();
    // A device arrived or left (the event code of the notification).
    void OnDeviceChange(unsigned eventCode);

    // KestlibMainWindow.
    bool hasHandle() const override { return hasWindow(); }
    // The title, then the outputs' state: "Kestdesk - No output: USB DMX #1
    // not reached".
    void setTitle(const vexa::VXString& title) override;
    void outputStateChanged(const vexa::VXString& state) override;
    vexa::VXString outputState() const { return m_outputState; }

    HeaderPane* header() const { return m_header; }
    SceneListWnd* sceneList() const { return m_sceneList; }
    DeviceListWnd* deviceList() const { return m_deviceList; }
    vexa::VXString placementKey() const;
    // Tests: whether the close asks first (the default).
    void askOnClose(bool ask) { m_askOnClose = ask; }
    // The session ends the program: neither the exit nor the save question.
    void closeWithoutQuestion();
    COLORREF splitterColor() const { return m_splitterColor; }

private:
    // On a screen lower than the window the channel count wants: the scene
    // list as high as its rows, whole rows of faders, the window no higher
    // than that.
    void fitPanes();

    VNPlacementStore& m_placement;
    HeaderPane* m_header = nullptr;
    SceneListWnd* m_sceneList = nullptr;
    DeviceListWnd* m_deviceList = nullptr;
    COLORREF m_splitterColor = 0;
    bool m_askOnClose = true;
    bool m_noQuestion = false;
    bool m_closing = false;
    vexa::VXString m_title;
    vexa::VXString m_outputState;
    // The stored place and where fitting to the screen put the window
    // instead (the same when it did not have to).
    QPoint m_chosenPlace;
    QPoint m_fittedPlace;
};
