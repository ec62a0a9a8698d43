/*
 * Gives a QWidget the life cycle and message handlers of a Win32 window. Qt events enter through
 * the overridden event methods, are turned into Win32 flags, codes and points, and go to the On...
 * handlers, several of which pass them on to a lower-case hook. The Qt object outlives its
 * "window": m_hasWindow is true only between a create that got past its first checks and
 * DestroyWindow, and painting, closing and moving depend on it. Scroll positions belong to m_bars;
 * the QScrollBar widgets only mirror them, and whatever changes a bar goes through layoutBars,
 * which keeps the client area in step.
 */
#include "platform/vexawin/VNBaseWnd.h"
#include "platform/vexacore/VXLog.h"
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimerEvent>
#include <QWheelEvent>
#include <algorithm>

COLORREF VNBaseWnd::m_defaultBgColor = 0x5A5A5A;

VNPaintDC::VNPaintDC(QWidget* window)
    : vexawin_detail::PainterHolder(window), XDC(PainterHolder::painter, CRect(0, 0, window->width(), window->height()))
{
    // Limits the clip to the client area, so that drawing stays off the scroll bars; other widgets
    // keep the clip XDC set up.
    if (auto* w = dynamic_cast<VNBaseWnd*>(window))
        m_clip = w->getClientRect();
}

// The parent is only remembered here, which lets getCreateStyle choose between child and top-level
// style; Qt learns of it in create.
VNBaseWnd::VNBaseWnd(QWidget* parent) : QWidget(nullptr), m_parentWnd(parent)
{
    setMouseTracking(true);
    QWidget::hide();
}

VNBaseWnd::~VNBaseWnd()
{
    for (auto& [id, qtId] : m_timers)
        killTimer(qtId);
}

void VNBaseWnd::getCreateStyle(unsigned& style, unsigned& exStyle, CSize& size)
{
    style = (m_parentWnd ? WS_CHILD : WS_OVERLAPPEDWINDOW) | WS_VISIBLE;
    exStyle = 0;
    size = m_size;
}

bool VNBaseWnd::create(QWidget* parent, int x, int y, const vexa::VXString& title, bool visible)
{
    return create(parent, CRect(CPoint(x, y), m_size), title, visible);
}

// The steps run in a fixed order: onPreCreate and PreCreateWindow may refuse while nothing exists
// yet, then the Qt parent and geometry are set, then OnCreate and init run on an existing window.
// A refusal by either of these two is undone through DestroyWindow. A second call on a live window
// returns false and changes nothing.
bool VNBaseWnd::create(QWidget* parent, const CRect& rect, const vexa::VXString& title, bool visible)
{
    if (m_hasWindow)
        return false;
    if (!onPreCreate())
        return false;
    // Set before getCreateStyle, which reads it.
    m_parentWnd = parent;
    CREATESTRUCT cs;
    // The caller's rect decides the size, so the one getCreateStyle suggests is dropped.
    CSize ignored;
    getCreateStyle(cs.style, cs.dwExStyle, ignored);
    cs.x = rect.left;
    cs.y = rect.top;
    cs.cx = rect.Width();
    cs.cy = rect.Height();
    if (!PreCreateWindow(cs))
        return false;
    m_style = cs.style;
    if (parent)
        setParent(parent);
    else
        setParent(nullptr, Qt::Window);
    setWindowTitle(QString::fromStdString(title));
    int w = std::max(0, cs.cx), h = std::max(0, cs.cy);
    // Size limits apply to top-level windows only. With a minimum width of 300, a requested 200
    // becomes 300. One positive minimum is enough to set the lower limit, while the upper one
    // needs both values.
    if (!parent) {
        if (m_minSize.cx > 0 || m_minSize.cy > 0) {
            setMinimumSize(m_minSize.cx, m_minSize.cy);
            w = std::max(w, m_minSize.cx);
            h = std::max(h, m_minSize.cy);
        }
        if (m_maxSize.cx > 0 && m_maxSize.cy > 0)
            setMaximumSize(m_maxSize.cx, m_maxSize.cy);
    }
    setGeometry(cs.x, cs.y, w, h);
    m_size = CSize(w, h);
    // Set ahead of OnCreate: the handlers may already move or resize the window, and DestroyWindow
    // would return without doing anything if this were still false.
    m_hasWindow = true;
    if (OnCreate() == -1) {
        vexa::VXLog::platform().warning("window '%s': creation refused", title.c_str());
        DestroyWindow();
        return false;
    }
    if (!init()) {
        DestroyWindow();
        return false;
    }
    // Null means no OnSize from here; Qt sends a resize event when the widget is first shown, and
    // that one reports the size.
    layoutBars(nullptr);
    if (visible)
        QWidget::show();
    return true;
}

void VNBaseWnd::DestroyWindow()
{
    if (!m_hasWindow)
        return;
    // Cleared first, so that a nested or repeated call returns at once. The Qt object stays, and
    // create may be called on it again.
    m_hasWindow = false;
    for (auto& [id, qtId] : m_timers)
        killTimer(qtId);
    m_timers.clear();
    QWidget::hide();
}

void VNBaseWnd::deleteWindowLater()
{
    DestroyWindow();
    // Qt deletes the object once control is back in the event loop, so a handler of this very
    // window may call this.
    deleteLater();
}

void VNBaseWnd::show()
{
    if (!m_hasWindow)
        return;
    QWidget::show();
    if (isWindow()) {
        raise();
        activateWindow();
    }
}

void VNBaseWnd::hide() { QWidget::hide(); }

void VNBaseWnd::onDraw(XDC& dc) { dc.FillRect(getClientRect(), m_defaultBgColor); }

CPoint VNBaseWnd::getPosition() const { return CPoint(x(), y()); }

void VNBaseWnd::setPosition(int x, int y)
{
    if (m_hasWindow)
        move(x, y);
}

// Before creation the size is only stored, for the create overload that takes x and y. Afterwards
// the resize event brings m_size up to date through OnSize.
void VNBaseWnd::setSize(int cx, int cy)
{
    if (m_hasWindow)
        resize(cx, cy);
    else
        m_size = CSize(cx, cy);
}

CRect VNBaseWnd::getPositionAndSize() const { return CRect(x(), y(), x() + width(), y() + height()); }

void VNBaseWnd::setPositionAndSize(const CRect& r)
{
    if (m_hasWindow)
        setGeometry(r.left, r.top, r.Width(), r.Height());
    else
        m_size = r.Size();
}

// Flags are bit numbers from 0 to 31, others are ignored; flag 3 sets the bit of value 8. The bits
// numbered SB_HORZ and SB_VERT enable the scroll bars, hence the new layout.
void VNBaseWnd::setFlag(int flag, bool on)
{
    if (flag < 0 || flag > 31)
        return;
    // Taken before the bit changes; layoutBars compares against it to see whether a bar came or
    // went.
    CRect before = getClientRect();
    if (on)
        m_flags |= 1u << flag;
    else
        m_flags &= ~(1u << flag);
    if (m_hasWindow)
        layoutBars(&before);
}

bool VNBaseWnd::isFlagSet(int flag) const { return flag >= 0 && flag < 32 && (m_flags & (1u << flag)); }

bool VNBaseWnd::HasFocus() const { return hasFocus(); }

// A bar shows only when its flag is set and there is something to scroll. The number also indexes
// m_bars, so only SB_HORZ and SB_VERT may be passed.
bool VNBaseWnd::barVisible(int bar) const { return isFlagSet(bar) && m_bars[bar].max > 0; }

// The widget area less the visible bars: 400 wide with a vertical bar of 15 gives 385. A bar whose
// widget is not made yet takes no room, and a window smaller than its bars gives 0, not a negative
// size.
CRect VNBaseWnd::getClientRect() const
{
    int w = width(), h = height();
    if (barVisible(SB_VERT) && m_bars[SB_VERT].widget)
        w -= m_bars[SB_VERT].widget->sizeHint().width();
    if (barVisible(SB_HORZ) && m_bars[SB_HORZ].widget)
        h -= m_bars[SB_HORZ].widget->sizeHint().height();
    return CRect(0, 0, std::max(0, w), std::max(0, h));
}

// Makes missing bar widgets, copies range, page and position from m_bars into them and places them
// at the right and bottom edges. `before` is the client area ahead of the caller's change; with
// null no OnSize is sent.
void VNBaseWnd::layoutBars(const CRect* before)
{
    for (int bar = SB_HORZ; bar <= SB_VERT; ++bar) {
        Bar& b = m_bars[bar];
        if (!isFlagSet(bar)) {
            if (b.widget)
                b.widget->hide();
            continue;
        }
        // Made when the flag is first set, then kept and merely hidden when it is cleared.
        if (!b.widget) {
            b.widget = new QScrollBar(bar == SB_VERT ? Qt::Vertical : Qt::Horizontal, this);
            b.widget->hide();
            QObject::connect(b.widget, &QScrollBar::actionTriggered, this, [this, bar](int action) {
                int code = SB_ENDSCROLL;
                switch (action) {
                case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
                case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
                case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
                case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
                case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
                case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
                case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
                default: return;
                }
                // We move the bar ourselves; undo Qt's own step.
                int target = m_bars[bar].widget->sliderPosition();
                // Qt emits actionTriggered after moving the slider but before changing its value.
                // The target is therefore read first, then the slider goes back to our position,
                // and the handler decides where it ends up.
                m_bars[bar].widget->setSliderPosition(m_bars[bar].pos);
                if (bar == SB_VERT)
                    onVScroll(code, target);
                else
                    onHScroll(code, target);
            });
        }
        // The range goes first because Qt clamps the value to it: with an old maximum of 50, a
        // position of 80 set earlier would end up as 50.
        b.widget->setRange(0, b.max);
        b.widget->setPageStep(std::max(1, b.page));
        b.widget->setValue(b.pos);
    }
    int vw = m_bars[SB_VERT].widget ? m_bars[SB_VERT].widget->sizeHint().width() : 0;
    int hh = m_bars[SB_HORZ].widget ? m_bars[SB_HORZ].widget->sizeHint().height() : 0;
    bool v = barVisible(SB_VERT), hz = barVisible(SB_HORZ);
    if (m_bars[SB_VERT].widget) {
        // With both bars visible each stops short of the other. In a 400 by 300 window with bars
        // of 15, the vertical one starts at x 385 and is 285 high, leaving the corner free.
        m_bars[SB_VERT].widget->setGeometry(width() - vw, 0, vw, height() - (hz ? hh : 0));
        m_bars[SB_VERT].widget->setVisible(v);
        m_bars[SB_VERT].widget->raise();
    }
    if (m_bars[SB_HORZ].widget) {
        m_bars[SB_HORZ].widget->setGeometry(0, height() - hh, width() - (v ? vw : 0), hh);
        m_bars[SB_HORZ].widget->setVisible(hz);
        m_bars[SB_HORZ].widget->raise();
    }
    CRect after = getClientRect();
    // A bar that appears or goes changes the client area: tell the window,
    // but only one level deep so that a layout cannot swing for ever.
    if (before && m_hasWindow && !(after == *before) && m_sizeDepth < 2) {
        ++m_sizeDepth;
        OnSize(SIZE_RESTORED, after.Width(), after.Height());
        --m_sizeDepth;
    }
}

// `max` is the highest position itself; the page is not subtracted from it. If the maximum falls
// to 50 while the position is 80, the position becomes 50 and the hook is told 80 and 50, after
// the bars are laid out.
void VNBaseWnd::setScrollRange(int bar, int max, int page)
{
    if (bar != SB_HORZ && bar != SB_VERT)
        return;
    CRect before = getClientRect();
    Bar& b = m_bars[bar];
    b.max = std::max(0, max);
    b.page = std::max(1, page);
    int old = b.pos;
    b.pos = std::clamp(b.pos, 0, b.max);
    layoutBars(&before);
    if (b.pos != old)
        onScrollPositionChanged(bar, old, b.pos);
}

int VNBaseWnd::getScrollPos(int bar) const { return bar == SB_HORZ || bar == SB_VERT ? m_bars[bar].pos : 0; }
int VNBaseWnd::getScrollMax(int bar) const { return bar == SB_HORZ || bar == SB_VERT ? m_bars[bar].max : 0; }
int VNBaseWnd::getScrollPage(int bar) const { return bar == SB_HORZ || bar == SB_VERT ? m_bars[bar].page : 1; }

void VNBaseWnd::setScrollPos(int bar, int position)
{
    if (bar != SB_HORZ && bar != SB_VERT)
        return;
    Bar& b = m_bars[bar];
    int old = b.pos;
    b.pos = std::clamp(position, 0, b.max);
    if (b.widget)
        b.widget->setValue(b.pos);
    // Setting the same position again stays silent, so a hook may call back with the position it
    // was given. setValue does not raise actionTriggered, so the bar's own handler is not entered
    // either.
    if (b.pos != old)
        onScrollPositionChanged(bar, old, b.pos);
}

void VNBaseWnd::onHScroll(int code, int position)
{
    // Win32 gives left and right the same codes as up and down, so SB_LINEUP here means one step
    // to the left.
    switch (code) {
    case SB_LINEUP: onScrollLeft(); break;
    case SB_LINEDOWN: onScrollRight(); break;
    case SB_PAGEUP: onScrollPageLeft(); break;
    case SB_PAGEDOWN: onScrollPageRight(); break;
    case SB_TOP: onScrollPageHome(); break;
    case SB_BOTTOM: onScrollPageEnd(); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: setScrollPos(SB_HORZ, position); break;
    default: break;
    }
}

void VNBaseWnd::onVScroll(int code, int position)
{
    switch (code) {
    case SB_LINEUP: onScrollUp(); break;
    case SB_LINEDOWN: onScrollDown(); break;
    case SB_PAGEUP: onScrollPageUp(); break;
    case SB_PAGEDOWN: onScrollPageDown(); break;
    case SB_TOP: onScrollHome(); break;
    case SB_BOTTOM: onScrollEnd(); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: setScrollPos(SB_VERT, position); break;
    default: break;
    }
}

// The vertical bar has precedence over the horizontal one. Only a window with neither passes the
// wheel to its parent, and a top-level window never does.
void VNBaseWnd::onMouseWheel(unsigned flags, int delta, CPoint point)
{
    // One wheel notch is 120 and scrolls three steps. Turning up is positive but lowers the
    // position, hence the sign: 240 gives -6.
    int steps = -(delta / 120) * 3;
    if (barVisible(SB_VERT)) {
        if (steps != 0)
            scrollBy(SB_VERT, steps);
    } else if (barVisible(SB_HORZ)) {
        if (steps != 0)
            scrollBy(SB_HORZ, steps);
    } else if (auto* parent = isWindow() ? nullptr : dynamic_cast<VNBaseWnd*>(parentWidget())) {
        // A child that does not scroll (a fader, a button) hands the wheel
        // to the panel it sits in, as the default window procedure does.
        const QPoint p = mapTo(parent, QPoint(point.x, point.y));
        parent->OnMouseWheel(flags, delta, CPoint(p.x(), p.y()));
    }
}

int VNBaseWnd::OnCreate() { return onCreate(); }

void VNBaseWnd::OnPaint()
{
    // Painting lasts as long as this object, so it must stay alive until onDraw returns.
    VNPaintDC dc(this);
    OnEraseBkgnd(dc);
    onDraw(dc);
}

void VNBaseWnd::OnClose()
{
    // A false from onClose keeps the window; closeEvent finds that out from m_hasWindow.
    if (onClose())
        DestroyWindow();
}

void VNBaseWnd::OnSize(unsigned type, int cx, int cy)
{
    m_size = CSize(cx, cy);
    onSize(type, cx, cy);
}

uintptr_t VNBaseWnd::SetTimer(uintptr_t id, unsigned milliseconds)
{
    // An id has at most one Qt timer. Without this, restarting an id would overwrite its entry and
    // leave the old timer running with nothing to stop it by.
    KillTimer(id);
    int qtId = startTimer(int(std::max(1u, milliseconds)));
    if (qtId == 0)
        return 0;
    m_timers[id] = qtId;
    return id;
}

bool VNBaseWnd::KillTimer(uintptr_t id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return false;
    killTimer(it->second);
    m_timers.erase(it);
    return true;
}

bool VNBaseWnd::sendCommand(QWidget* target, unsigned id)
{
    // The cast gives null for a null target or a foreign widget, and the command then counts as
    // not handled.
    auto* w = dynamic_cast<VNBaseWnd*>(target);
    return w && w->OnCommand(id);
}

unsigned VNBaseWnd::mouseFlags(const QMouseEvent* e)
{
    unsigned f = 0;
    Qt::MouseButtons b = e->buttons();
    if (b & Qt::LeftButton) f |= MK_LBUTTON;
    if (b & Qt::RightButton) f |= MK_RBUTTON;
    if (b & Qt::MiddleButton) f |= MK_MBUTTON;
    if (e->modifiers() & Qt::ShiftModifier) f |= MK_SHIFT;
    if (e->modifiers() & Qt::ControlModifier) f |= MK_CONTROL;
    return f;
}

static CPoint pointOf(const QMouseEvent* e)
{
    QPoint p = e->position().toPoint();
    return CPoint(p.x(), p.y());
}

void VNBaseWnd::paintEvent(QPaintEvent*)
{
    // Qt may ask for a repaint before create or after DestroyWindow, when the handlers must not
    // run.
    if (m_hasWindow)
        OnPaint();
}

void VNBaseWnd::resizeEvent(QResizeEvent*)
{
    // No notice from the layout here, as OnSize follows below with the final client area;
    // otherwise one resize could be reported twice.
    layoutBars(nullptr);
    CRect c = getClientRect();
    // While the handler runs the depth is 1, so a bar it shows or hides causes one more OnSize at
    // depth 2. Bar changes made inside that one are laid out without a further call.
    ++m_sizeDepth;
    OnSize(isMaximized() ? SIZE_MAXIMIZED : isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED, c.Width(), c.Height());
    --m_sizeDepth;
}

void VNBaseWnd::closeEvent(QCloseEvent* event)
{
    if (!m_hasWindow) {
        event->accept();
        return;
    }
    OnClose();
    // The window stays when the handler kept it.
    if (m_hasWindow)
        event->ignore();
    else
        event->accept();
}

void VNBaseWnd::mousePressEvent(QMouseEvent* e)
{
    // A press on an inactive window activates it and acts, as on a desktop.
    // The window system activates it only later, and the moves the window saw
    // while inactive set no hover state, so a handler that asks for an active
    // window or for the pointer over its knob would drop the press.
    QWidget* top = window();
    // Read before the activation below, which would change the answer.
    const bool inactive = !top->isActiveWindow();
    if (e->button() == Qt::LeftButton && (inactive || m_movedWhileInactive) &&
        !(top->windowFlags() & Qt::WindowDoesNotAcceptFocus) && top->windowType() != Qt::Popup) {
        // Activation and the move handler run other code that may delete this window. The pointer
        // turns null then, and the press is dropped before a member is touched.
        QPointer<VNBaseWnd> self(this);
        if (inactive) {
            top->activateWindow();
            QApplication::setActiveWindow(top);
        }
        m_movedWhileInactive = false;
        // The move comes before the press, so that a handler has its hover state set when the
        // button goes down.
        if (self && m_hasWindow)
            OnMouseMove(mouseFlags(e), pointOf(e));
        if (!self || !m_hasWindow)
            return;
    }
    switch (e->button()) {
    case Qt::LeftButton: OnLButtonDown(mouseFlags(e), pointOf(e)); break;
    case Qt::RightButton: OnRButtonDown(mouseFlags(e), pointOf(e)); break;
    case Qt::MiddleButton: OnMButtonDown(mouseFlags(e), pointOf(e)); break;
    default: break;
    }
}

void VNBaseWnd::deliverButtonUp(Qt::MouseButton button, unsigned flags, CPoint point)
{
    switch (button) {
    case Qt::LeftButton: OnLButtonUp(flags, point); break;
    case Qt::RightButton: OnRButtonUp(flags, point); break;
    case Qt::MiddleButton: OnMButtonUp(flags, point); break;
    default: break;
    }
}

// The deepest widget under a screen point within the same top-level window
// (never another one: that may be blocked by a modal dialog), or null.
static QWidget* widgetUnder(QWidget* from, const QPoint& global)
{
    QWidget* top = from->window();
    QPoint local = top->mapFromGlobal(global);
    if (!top->rect().contains(local))
        return nullptr;
    // childAt returns the innermost visible child; where there is none, the point lies on the
    // top-level window itself.
    QWidget* child = top->childAt(local);
    return child ? child : top;
}

void VNBaseWnd::mouseReleaseEvent(QMouseEvent* e)
{
    // Qt gives the release to the pressed window; Win32 gives it to the window
    // under the pointer unless the pressed one captured the mouse. The pressed
    // window keeps getting it (drags rely on that), and the window under the
    // pointer in the same top-level window gets it as well.
    QPoint global = e->globalPosition().toPoint();
    QPointer<VNBaseWnd> under;
    // An explicit grab corresponds to a Win32 capture: the grabbing window alone gets the release.
    // Widgets of other classes turn into null in the cast.
    if (!QWidget::mouseGrabber())
        under = dynamic_cast<VNBaseWnd*>(widgetUnder(this, global));
    if (under == this)
        under = nullptr;
    unsigned flags = mouseFlags(e);
    // This handler may delete either window. What follows uses only values worked out beforehand,
    // and `under` turns null if its window is gone.
    deliverButtonUp(e->button(), flags, pointOf(e));
    if (under && under->hasWindow() && under->isEnabled()) {
        QPoint p = under->mapFromGlobal(global);
        under->deliverButtonUp(e->button(), flags, CPoint(p.x(), p.y()));
    }
}

void VNBaseWnd::mouseDoubleClickEvent(QMouseEvent* e)
{
    switch (e->button()) {
    case Qt::LeftButton: OnLButtonDblClk(mouseFlags(e), pointOf(e)); break;
    case Qt::RightButton: OnRButtonDblClk(mouseFlags(e), pointOf(e)); break;
    // Qt reports the second press of a quick pair as a double click only, so for the middle button
    // it is passed on as an ordinary press.
    case Qt::MiddleButton: OnMButtonDown(mouseFlags(e), pointOf(e)); break;
    default: break;
    }
}

void VNBaseWnd::mouseMoveEvent(QMouseEvent* e)
{
    // During a drag Qt also reports moves outside the widget, and those leave the cursor alone.
    // Inside, a handler that sets no cursor gives way to the inherited one.
    if (rect().contains(e->position().toPoint()) && !OnSetCursor(HTCLIENT))
        unsetCursor();
    m_movedWhileInactive = !window()->isActiveWindow();
    OnMouseMove(mouseFlags(e), pointOf(e));
}

void VNBaseWnd::leaveEvent(QEvent*) { OnMouseLeave(); }

void VNBaseWnd::wheelEvent(QWheelEvent* e)
{
    unsigned f = 0;
    if (e->modifiers() & Qt::ShiftModifier) f |= MK_SHIFT;
    if (e->modifiers() & Qt::ControlModifier) f |= MK_CONTROL;
    QPoint p = e->position().toPoint();
    OnMouseWheel(f, e->angleDelta().y(), CPoint(p.x(), p.y()));
}

void VNBaseWnd::keyPressEvent(QKeyEvent* e)
{
    bool handled = onKey(e->key(), true, unsigned(e->modifiers()));
    if (!e->text().isEmpty())
        handled = onChar(vexa::VXString(e->text().toStdString())) || handled;
    if (!handled)
        QWidget::keyPressEvent(e);
}

void VNBaseWnd::keyReleaseEvent(QKeyEvent* e)
{
    if (!onKey(e->key(), false, unsigned(e->modifiers())))
        QWidget::keyReleaseEvent(e);
}

void VNBaseWnd::timerEvent(QTimerEvent* e)
{
    for (auto& [id, qtId] : m_timers) {
        if (qtId == e->timerId()) {
            uintptr_t ours = id;   // the handler may kill or restart it
            OnTimer(ours);
            // Returning at once matters: the handler may have erased the entry this loop stands
            // on. Timers not in m_timers fall through to QWidget.
            return;
        }
    }
    QWidget::timerEvent(e);
}
