// The remote's windows: the main window with the link status, and the
// Scenes and Effects button windows (top-level). The button windows draw and
// click what their EffectListModel holds; the program's KestpilotCore owns
// the models and the links.
#pragma once
#include "platform/vexaframe/GFont.h"
#include "platform/vexawin/VNChildWnd.h"
#include "platform/vexawin/VNWindowPlacement.h"
#include "programs/remote/EffectListModel.h"
#include "programs/remote/KestpilotCore.h"

// A rectangle of that size (a client area) centred in the desktop's
// available area.
CRect centredOnDesktop(CSize size);

class EffectListWnd : public VNChildWnd {
public:
    static constexpr COLORREF kBackground = 0x282828;
    static constexpr int kScrollStep = 16;

    EffectListWnd(int kind, KestpilotCore& core, VNPlacementStore& placement);

    void getCreateStyle(unsigned& style, unsigned& exStyle, CSize& size) override;
    // Creates the window centred on the desktop, without a parent, and sets
    // its icon from the resource folder.
    virtual bool createWindow();
    int onCreate() override;
    bool onClose() override;
    void onDraw(XDC& dc) override;
    void onSize(unsigned type, int cx, int cy) override;
    void onLeftMouseButton(MouseAction action, unsigned flags, CPoint point) override;
    void onMouseWheel(unsigned flags, int delta, CPoint point) override;
    void onScrollUp() override { scrollBy(SB_VERT, -lineSteps()); }
    void onScrollDown() override { scrollBy(SB_VERT, lineSteps()); }
    void onScrollPageUp() override { scrollBy(SB_VERT, -pageSteps()); }
    void onScrollPageDown() override { scrollBy(SB_VERT, pageSteps()); }

    // Lays the buttons out again and repaints.
    void refresh();
    void layoutButtons();
    void storePlacement();

    int kind() const { return m_kind; }
    const vexa::VXString& title() const { return m_title; }
    EffectListModel& model() { return m_core.list(m_kind); }
    int pressedId() const { return m_pressedId; }
    int scrollOffset() const { return m_scroll.offset(); }

protected:
    void onScrollPositionChanged(int bar, int oldPosition, int newPosition) override;
    // Laid out and painted whole when first shown, not only once resized.
    void showEvent(QShowEvent* event) override;

private:
    int lineSteps() const { return std::max(1, kScrollStep / m_scroll.scale()); }
    int pageSteps() const;
    void updateScrollBars();

    const int m_kind;
    KestpilotCore& m_core;
    VNPlacementStore& m_placement;
    vexa::VXString m_title;
    GFont m_font{"Arial", 8};
    int m_lineHeight = 14;
    int m_pressedId = -1;
    int m_lastHeight = -1;
    RemoteScroll m_scroll;
};

class RemoteMainWnd : public VNBaseWnd, public KestpilotView, public ManagerListenerSink {
public:
    RemoteMainWnd(KestpilotCore& core, VNPlacementStore& placement);
    ~RemoteMainWnd() override;

    void getCreateStyle(unsigned& style, unsigned& exStyle, CSize& size) override;
    // Creates the two lists (the window itself is created centred by the
    // program, or placed where it was).
    bool init() override;
    // Opens the window as the program does: centred on the desktop with an
    // 800 x 600 client area unless a placement is stored, the lists above
    // it; a first start puts the lists beside it (placeLists).
    bool open();
    int onCreate() override;
    void onDraw(XDC& dc) override;
    bool onClose() override;
    virtual void restoreWindowPlacement();

    // KestpilotView (user-interface thread).
    void setStatusText(const vexa::VXString& text) override;
    void listChanged(int kind) override;
    // A notice over the list window that was clicked.
    void commandFailed(int kind, const vexa::VXString& text) override;
    // ManagerListenerSink: from the link thread, queued to this window's
    // thread without waiting.
    void managerMessage(const vexa::VXMsg& msg) override;
    void managerConnection(bool linked, bool silent) override;
    void managerAwaited() override;

    EffectListWnd* scenesWnd() { return m_scenes; }
    EffectListWnd* effectsWnd() { return m_effects; }
    const vexa::VXString& statusText() const { return m_statusText; }

    // Asks "Exit program?" (false skips the question: tests, shut-down).
    void setAskOnClose(bool ask) { m_askOnClose = ask; }

private:
    void placeLists();

    KestpilotCore& m_core;
    VNPlacementStore& m_placement;
    vexa::VXString m_statusText;
    EffectListWnd* m_scenes = nullptr;
    EffectListWnd* m_effects = nullptr;
    bool m_askOnClose = true;
    // Whether the window still takes queued news (set to false before it goes).
    std::shared_ptr<std::atomic<bool>> m_alive;
};
