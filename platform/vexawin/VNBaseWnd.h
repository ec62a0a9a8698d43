// VNBaseWnd: the base of every window, a QWidget whose Qt events reach the
// window's virtual operations.
//
// Lifecycle: the object comes first and has no window yet (hasWindow() is
// false, it is hidden and unparented); create() gives it its window inside a
// parent (or as a top-level window when the parent is null), calls
// OnCreate/onCreate (a result of -1 fails the creation) and init(). Layout
// and painting skip objects without a window. DestroyWindow() takes the
// window away again; the object stays until its owner deletes it. A window
// that must go away from inside one of its own handlers uses
// deleteWindowLater(), which never deletes at once.
//
// Two levels of virtual operations: the handlers named after the messages
// (OnCreate, OnPaint, OnLButtonUp, ...) are what a subclass overrides to
// replace the library's handling, and their defaults call the lower-camel
// callbacks (onCreate, onDraw, onLeftMouseButton, ...).
//
// Differences from the Win32 window it stands in for:
// - Mouse input follows Qt's implicit grab: after a press, moves and the
//   release go to the pressed window even outside it (Win32 needs SetCapture
//   for that). Unless a window holds the capture (SetCapture), a release over
//   another of our windows in the same top-level window goes to that window
//   too, as Win32 sends it there: so a press elsewhere released over a
//   Button still clicks it.
// - onMouseLeave is called whenever the pointer leaves (no TrackMouseEvent).
// - Painting is always double-buffered by Qt; the erase step
//   (OnEraseBkgnd/onEraseBackground) is called first in the same paint.
// - Keys arrive as Qt key codes (onKey) and text (onChar), not virtual-key
//   codes.
// - The cursor is asked for (OnSetCursor with HTCLIENT) on every mouse move
//   inside the window; a handler sets it with SetCursor.
// - Timers (SetTimer) run on the user-interface thread only; SetTimer with
//   an id that runs restarts it, as in Win32.
// - The size member and OnSize carry the client size, without scroll bars.
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexaframe/VFTypes.h"
#include "platform/vexaframe/XDC.h"
#include <QWidget>
#include <cstdint>
#include <map>

class QScrollBar;

// Mouse-key flags of the mouse handlers.
constexpr unsigned MK_LBUTTON = 0x1;
constexpr unsigned MK_RBUTTON = 0x2;
constexpr unsigned MK_SHIFT = 0x4;
constexpr unsigned MK_CONTROL = 0x8;
constexpr unsigned MK_MBUTTON = 0x10;

// Scroll bars and scroll codes.
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3;
constexpr int SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8;
constexpr int HTCLIENT = 1;
constexpr unsigned SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;

// Window styles getCreateStyle reports (only these are looked at).
constexpr unsigned WS_CHILD = 0x40000000u;
constexpr unsigned WS_VISIBLE = 0x10000000u;
constexpr unsigned WS_BORDER = 0x00800000u;
constexpr unsigned WS_CAPTION = 0x00C00000u;
constexpr unsigned WS_OVERLAPPEDWINDOW = 0x00CF0000u;

enum class MouseAction { Down, Up, DoubleClick };

// What PreCreateWindow may change before a window is made.
struct CREATESTRUCT {
    unsigned style = 0, dwExStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
};

// A drawing context over the window, valid inside OnPaint only.
namespace vexawin_detail {
struct PainterHolder {
    QPainter painter;
    explicit PainterHolder(QWidget* w) : painter(w) {}
};
}
class VNPaintDC : private vexawin_detail::PainterHolder, public XDC {
public:
    explicit VNPaintDC(QWidget* window);
};

class VNBaseWnd : public QWidget {
public:
    // The parent is remembered as the window to be created in; the object
    // gets no Qt parent before create().
    explicit VNBaseWnd(QWidget* parent = nullptr);
    ~VNBaseWnd() override;

    // Creates the window with the size member's size at (x, y).
    bool create(QWidget* parent, int x, int y, const vexa::VXString& title = {}, bool visible = true);
    bool create(QWidget* parent, const CRect& rect, const vexa::VXString& title = {}, bool visible = true);
    bool hasWindow() const { return m_hasWindow; }
    void DestroyWindow();
    // Destroys the window now and deletes the object from the event loop.
    void deleteWindowLater();
    QWidget* parentWnd() const { return m_parentWnd; }
    void setParentWnd(QWidget* parent) { m_parentWnd = parent; }

    // --- virtual operations ---
    virtual CSize getSize() const { return m_size; }
    virtual CSize getMinSize() const { return m_minSize; }
    virtual void setMinSize(const CSize& size) { m_minSize = size; }
    virtual CSize getMaxSize() const { return m_maxSize; }
    virtual void setMaxSize(const CSize& size) { m_maxSize = size; }
    virtual CSize getContentsSize() const { return m_size; }
    virtual void enable(bool enabled) { setEnabled(enabled); }
    virtual void show();
    virtual void hide();
    virtual void closeWindow() { close(); }
    virtual bool init() { return true; }
    virtual void getCreateStyle(unsigned& style, unsigned& exStyle, CSize& size);
    virtual bool onPreCreate() { return true; }
    // True lets the window close (the window is destroyed); false keeps it.
    virtual bool onClose() { return true; }
    virtual int onCreate() { return 0; }
    // True when the background was handled.
    virtual bool onEraseBackground(XDC& dc) { return true; }
    // Base: fills the client area with m_defaultBgColor.
    virtual void onDraw(XDC& dc);
    virtual void onSize(unsigned type, int cx, int cy) {}
    // True when a cursor was set.
    virtual bool onSetCursor(int hitTest) { return false; }
    virtual CPoint getPosition() const;
    virtual void setPosition(int x, int y);
    // Resizes the window; before creation only the size member.
    virtual void setSize(int cx, int cy);
    virtual CRect getPositionAndSize() const;
    virtual void setPositionAndSize(const CRect& rect);
    virtual bool onCommand(unsigned id) { return false; }
    virtual void onTimer(uintptr_t id) {}
    virtual bool onAppMessage(unsigned message, uintptr_t wParam, intptr_t lParam) { return false; }
    virtual bool onKey(int qtKey, bool down, unsigned modifiers) { return false; }
    virtual bool onChar(const vexa::VXString& text) { return false; }
    virtual void onLeftMouseButton(MouseAction action, unsigned flags, CPoint point) {}
    virtual void onRightMouseButton(MouseAction action, unsigned flags, CPoint point) {}
    virtual void onMiddleMouseButton(MouseAction action, unsigned flags, CPoint point) {}
    virtual void onMouseMove(unsigned flags, CPoint point) {}
    virtual void onMouseLeave() {}
    // Base: scrolls the vertical bar (else the horizontal one) 3 lines a
    // notch; a child window without bars passes the wheel to its parent.
    virtual void onMouseWheel(unsigned flags, int delta, CPoint point);
    // Base: turn the scroll code into the onScroll... operations below.
    virtual void onHScroll(int code, int position);
    virtual void onVScroll(int code, int position);
    virtual void onScrollUp() { scrollBy(SB_VERT, -1); }
    virtual void onScrollDown() { scrollBy(SB_VERT, 1); }
    virtual void onScrollLeft() { scrollBy(SB_HORZ, -1); }
    virtual void onScrollRight() { scrollBy(SB_HORZ, 1); }
    virtual void onScrollHome() { setScrollPos(SB_VERT, 0); }
    virtual void onScrollEnd() { setScrollPos(SB_VERT, getScrollMax(SB_VERT)); }
    virtual void onScrollPageUp() { scrollBy(SB_VERT, -getScrollPage(SB_VERT)); }
    virtual void onScrollPageDown() { scrollBy(SB_VERT, getScrollPage(SB_VERT)); }
    virtual void onScrollPageHome() { setScrollPos(SB_HORZ, 0); }
    virtual void onScrollPageEnd() { setScrollPos(SB_HORZ, getScrollMax(SB_HORZ)); }
    virtual void onScrollPageLeft() { scrollBy(SB_HORZ, -getScrollPage(SB_HORZ)); }
    virtual void onScrollPageRight() { scrollBy(SB_HORZ, getScrollPage(SB_HORZ)); }

    // --- message handlers (defaults call the operations above) ---
    virtual int OnCreate();
    virtual void OnPaint();
    virtual bool OnEraseBkgnd(XDC& dc) { return onEraseBackground(dc); }
    virtual void OnClose();
    virtual void OnSize(unsigned type, int cx, int cy);
    virtual void OnTimer(uintptr_t id) { onTimer(id); }
    virtual bool OnSetCursor(int hitTest) { return onSetCursor(hitTest); }
    virtual bool OnCommand(unsigned id) { return onCommand(id); }
    virtual void OnLButtonDown(unsigned flags, CPoint p) { onLeftMouseButton(MouseAction::Down, flags, p); }
    virtual void OnLButtonUp(unsigned flags, CPoint p) { onLeftMouseButton(MouseAction::Up, flags, p); }
    virtual void OnLButtonDblClk(unsigned flags, CPoint p) { onLeftMouseButton(MouseAction::DoubleClick, flags, p); }
    virtual void OnRButtonDown(unsigned flags, CPoint p) { onRightMouseButton(MouseAction::Down, flags, p); }
    virtual void OnRButtonUp(unsigned flags, CPoint p) { onRightMouseButton(MouseAction::Up, flags, p); }
    virtual void OnRButtonDblClk(unsigned flags, CPoint p) { onRightMouseButton(MouseAction::DoubleClick, flags, p); }
    virtual void OnMButtonDown(unsigned flags, CPoint p) { onMiddleMouseButton(MouseAction::Down, flags, p); }
    virtual void OnMButtonUp(unsigned flags, CPoint p) { onMiddleMouseButton(MouseAction::Up, flags, p); }
    virtual void OnMouseMove(unsigned flags, CPoint p) { onMouseMove(flags, p); }
    virtual void OnMouseLeave() { onMouseLeave(); }
    virtual void OnMouseWheel(unsigned flags, int delta, CPoint p) { onMouseWheel(flags, delta, p); }

    // Called by create() before the window exists, with the style of
    // getCreateStyle and the rectangle asked for; it may change both, FALSE
    // refuses the creation. Styles are recorded (GetStyle) but a Qt widget
    // has no border or window class to apply them to.
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs) { return TRUE; }

    // --- non-virtual ---
    unsigned GetStyle() const { return m_style; }
    void setInitialSize(int cx, int cy) { m_size = CSize(cx, cy); }
    void setMinSize(int cx, int cy) { setMinSize(CSize(cx, cy)); }
    void setMaxSize(int cx, int cy) { setMaxSize(CSize(cx, cy)); }
    // Flag 0: horizontal scroll bar; flag 1: vertical scroll bar.
    void setFlag(int flag, bool on = true);
    bool isFlagSet(int flag) const;
    bool HasFocus() const;
    // Client rectangle at (0, 0), without the visible scroll bars.
    CRect getClientRect() const;
    void Invalidate(bool erase = true) { update(); }
    void SetCursor(Qt::CursorShape shape) { setCursor(shape); }
    void SetCapture() { grabMouse(); }
    void ReleaseCapture() { releaseMouse(); }

    // Timers of this window by our own id; 0 when the timer could not start.
    uintptr_t SetTimer(uintptr_t id, unsigned milliseconds);
    bool KillTimer(uintptr_t id);

    // Scroll state in scroll steps. The bar shows while max > 0 and its flag
    // is set; setScrollPos clamps and calls onScrollPositionChanged.
    void setScrollRange(int bar, int max, int page);
    int getScrollPos(int bar) const;
    int getScrollMax(int bar) const;
    int getScrollPage(int bar) const;
    void setScrollPos(int bar, int position);
    void scrollBy(int bar, int steps) { setScrollPos(bar, getScrollPos(bar) + steps); }

    // Synchronous command to a window (WM_COMMAND with SendMessage): true when
    // the target is a VNBaseWnd that handled it.
    static bool sendCommand(QWidget* target, unsigned id);
    bool sendAppMessage(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        return onAppMessage(message, wParam, lParam);
    }

    CSize m_size;
    static COLORREF m_defaultBgColor;

protected:
    // Called after a scroll position changed (old and new, in steps).
    virtual void onScrollPositionChanged(int bar, int oldPosition, int newPosition) {}

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    struct Bar {
        QScrollBar* widget = nullptr;
        int max = 0, page = 1, pos = 0;
    };
    // Places the bars; when the client area then differs from *before, the
    // window hears of it through OnSize.
    void layoutBars(const CRect* before);
    bool barVisible(int bar) const;
    static unsigned mouseFlags(const QMouseEvent* event);
    void deliverButtonUp(Qt::MouseButton button, unsigned flags, CPoint point);

    QWidget* m_parentWnd;
    bool m_hasWindow = false;
    // The last move came while the window was inactive (see mousePressEvent).
    bool m_movedWhileInactive = false;
    CSize m_minSize;
    CSize m_maxSize;
    unsigned m_flags = 0;
    unsigned m_style = 0;
    Bar m_bars[2];
    int m_sizeDepth = 0;
    std::map<uintptr_t, int> m_timers;   // our id -> Qt timer id
};
