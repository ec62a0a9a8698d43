/*
 * Shows the remote's state in a main window and two list windows, and turns mouse clicks into
 * commands for the core. The main window creates the lists, places them beside itself, saves their
 * placement and destroys them on closing. A list keeps no buttons of its own: it lays out, draws
 * and hit-tests the core's model, whose coordinates are unscrolled, and applies the scroll offset
 * when drawing or testing. News from other threads is queued to the window's thread, guarded by a
 * shared flag that the destructor clears. The lists have to exist before open() can place them, so
 * init() comes first.
 */
#include "programs/remote/RemoteWindows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMetaObject>
#include <QScreen>
#include <QStyle>
#include <atomic>
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexaframe/HtmlMessageBox.h"

// The screen's own origin is added, so panels at the left or top are respected. With no screen, a
// 1024 x 768 desktop is assumed: a size of 800 x 600 then gives x = 112, y = 84 and the rectangle
// 112, 84, 912, 684.
CRect centredOnDesktop(CSize size)
{
    QRect desk(0, 0, 1024, 768);
    if (QScreen* s = QGuiApplication::primaryScreen()) desk = s->availableGeometry();
    const int x = desk.x() + (desk.width() - size.cx) / 2;
    const int y = desk.y() + (desk.height() - size.cy) / 2;
    return CRect(x, y, x + size.cx, y + size.cy);
}

namespace {

constexpr unsigned WS_THICKFRAME = 0x00040000u;

// Part of the key under which window placements are stored. Saving and restoring must both use it,
// or a stored placement is not found again.
vexa::VXString programName()
{
    return theAppConfig.programName().empty() ? vexa::VXString("Kestpilot") : theAppConfig.programName();
}

} // namespace

// ---- EffectListWnd -------------------------------------------------------------

EffectListWnd::EffectListWnd(int kind, KestpilotCore& core, VNPlacementStore& placement)
    : m_kind(kind), m_core(core), m_placement(placement)
{
    // The title is also the icon's file name and part of the placement key. A changed title
    // therefore needs a renamed icon and loses the placement stored under the old one.
    m_title = kind == 1 ? "Scenes" : kind == 2 ? "Effects" : "Scenes and Effects";
    setMinSize(110, 50);
    setInitialSize(0, 0);
    setFlag(1, true);    // vertical bar
    setFlag(0, false);   // no horizontal bar
}

void EffectListWnd::getCreateStyle(unsigned& style, unsigned& exStyle, CSize& size)
{
    style = WS_CAPTION | WS_THICKFRAME;
    exStyle = 0;
    size = m_size;
}

bool EffectListWnd::createWindow()
{
    // The initial size is 0 x 0, so a list starts at its minimum of 110 x 50 unless a larger size
    // was set. A stored placement or placeLists() may change it later.
    CSize size(std::max(m_size.cx, getMinSize().cx), std::max(m_size.cy, getMinSize().cy));
    m_size = size;
    if (!create(nullptr, centredOnDesktop(size), m_title, true)) return false;
    // The Windows "icons\" folder of the resources.
    const vexa::VXString icon =
        vexa::VXFilename::concatPaths(vexa::VXFilename::concatPaths(theAppConfig.getResourceFolder(), "icons"),
                                      m_title + ".ico");
    if (vexa::VXFileInfo(icon).isFile()) {
        QIcon i(QString::fromStdString(icon.c_str()));
        if (!i.isNull()) setWindowIcon(i);
    }
    return true;
}

int EffectListWnd::onCreate()
{
    // A caption and a sizing border, no buttons: a list window closes only
    // with the program, so it can never be lost for the session.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    ::restoreWindowPlacement(this, m_placement, placementSection(programName(), m_title));
    setWindowTitle(QString::fromStdString(m_title.c_str()));
    m_lineHeight = std::max(1, XDC::measureText(" ", m_font).cy);
    // Comes after the placement is restored, since the layout depends on the client area's size.
    layoutButtons();
    return 0;
}

void EffectListWnd::storePlacement()
{
    if (hasWindow()) ::saveWindowPlacement(this, m_placement, placementSection(programName(), m_title));
}

bool EffectListWnd::onClose()
{
    // Asked by the desktop (its window menu, Alt+F4): the window stays; the
    // main window takes the lists down when the program ends.
    storePlacement();
    return false;
}

void EffectListWnd::showEvent(QShowEvent* event)
{
    VNChildWnd::showEvent(event);
    refresh();
}

void EffectListWnd::layoutButtons()
{
    m_lineHeight = std::max(1, XDC::measureText(" ", m_font).cy);
    // Before the window exists there is no client area, so the intended size stands in for it.
    const CRect c = hasWindow() ? getClientRect() : CRect(0, 0, m_size.cx, m_size.cy);
    model().layout({c.left, c.top, c.right, c.bottom}, m_lineHeight);
    updateScrollBars();
}

void EffectListWnd::updateScrollBars()
{
    const CRect c = hasWindow() ? getClientRect() : CRect(0, 0, m_size.cx, m_size.cy);
    m_scroll.update(model().contentHeight(), c.bottom - c.top);
    setScrollRange(SB_VERT, m_scroll.maxPosition(), std::max(1, m_scroll.page()));
    setScrollPos(SB_VERT, m_scroll.position());
}

int EffectListWnd::pageSteps() const
{
    const CRect c = getClientRect();
    // A page is the visible height less one scroll step, so 16 pixels stay in view for
    // orientation. With 200 visible pixels and a scale of 4 this gives (200 - 16) / 4 = 46 steps.
    // A window no higher than 16 pixels moves by one scroll step, and the result is at least 1, so
    // paging always asks for some movement.
    const int px = (c.bottom - c.top) - kScrollStep;
    return std::max(1, (px > 0 ? px : kScrollStep) / m_scroll.scale());
}

void EffectListWnd::onScrollPositionChanged(int bar, int, int newPosition)
{
    if (bar != SB_VERT) return;
    m_scroll.setPosition(newPosition);
    update();
}

void EffectListWnd::refresh()
{
    layoutButtons();
    update();
}

void EffectListWnd::onSize(unsigned, int, int cy)
{
    // A new height starts again at the top; a change of width alone keeps the position.
    // m_lastHeight begins at -1, so the first real height counts as a change.
    if (cy != m_lastHeight) m_scroll.reset();
    m_lastHeight = cy;
    layoutButtons();
    update();
}

void EffectListWnd::onDraw(XDC& dc)
{
    XMemDC mem(dc);
    mem.FillRect(getClientRect(), kBackground);
    // Subtracted from each vertical coordinate: a group laid out at y = 40 is drawn at 24 when the
    // offset is 16. onLeftMouseButton() passes the same offset to hit(), so what is seen and what
    // is clicked agree.
    const int dy = m_scroll.offset();
    for (const EffectListModel::Group& g : model().groups()) {
        if (g.buttons.empty()) continue;
        CRect gr(g.rect.left, g.rect.top - dy, g.rect.right, g.rect.bottom - dy);
        mem.FillRect(gr, g.bgColour);
        CRect name(gr.left + EffectListModel::kGapX, gr.top + EffectListModel::kGapY, gr.right - EffectListModel::kGapX,
                   gr.top + EffectListModel::kGapY + m_lineHeight);
        mem.drawText(g.name, name, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX, &m_font, g.textColour, 4.0,
                     nullptr);
        for (const EffectListModel::Button& b : g.buttons) {
            CRect br(b.rect.left, b.rect.top - dy, b.rect.right, b.rect.bottom - dy);
            mem.drawBox(br, EffectListModel::frameColour(b.state), EffectListModel::kFrameWidth, b.bgColour, 4);
            CRect text(br.left + EffectListModel::kFrameWidth + 4, br.top + EffectListModel::kFrameWidth + 4,
                       br.right - EffectListModel::kFrameWidth - 4, br.bottom - EffectListModel::kFrameWidth - 4);
            mem.drawText(b.name, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                         &m_font, b.textColour, 4.0, nullptr);
        }
    }
}

// A click counts only when press and release fall on the same button; dragging off it cancels. The
// id is remembered rather than the pointer, because the model may be laid out again between the
// two events. The remembered id is cleared on each release, whatever its outcome.
void EffectListWnd::onLeftMouseButton(MouseAction action, unsigned, CPoint point)
{
    const EffectListModel::Button* b = model().hit(point.x, point.y, 0, m_scroll.offset());
    if (action == MouseAction::Down) {
        m_pressedId = b ? b->id : -1;
        return;
    }
    if (action != MouseAction::Up) return;
    const int pressed = m_pressedId;
    m_pressedId = -1;
    if (!b || b->id != pressed) return;
    // Queued: the windows go on painting the link's state meanwhile.
    m_core.click(m_kind, pressed);
}

void EffectListWnd::onMouseWheel(unsigned, int delta, CPoint)
{
    // One wheel notch is 120 units and turning it up is positive, so a delta of 120 gives -1,
    // towards the top. The integer division drops smaller movements: 60 gives 0 and scrolls
    // nothing.
    const int lines = -(delta / 120);
    if (lines != 0) scrollBy(SB_VERT, lines * lineSteps());
}

// ---- RemoteMainWnd -------------------------------------------------------------

RemoteMainWnd::RemoteMainWnd(KestpilotCore& core, VNPlacementStore& placement)
    : m_core(core), m_placement(placement), m_alive(std::make_shared<std::atomic<bool>>(true))
{
    setInitialSize(800, 600);
}

RemoteMainWnd::~RemoteMainWnd()
{
    // Cleared first, so that a queued call which still runs sees it and leaves the window and the
    // core alone. The calls hold shares of the flag, which therefore outlives the window if need
    // be.
    m_alive->store(false);
    delete m_scenes;
    delete m_effects;
}

void RemoteMainWnd::getCreateStyle(unsigned& style, unsigned& exStyle, CSize& size)
{
    style = WS_OVERLAPPEDWINDOW;
    exStyle = 0;
    size = CSize(800, 600);
}

bool RemoteMainWnd::init()
{
    // Kinds 1 and 2 select the core's models, and listChanged() and commandFailed() map the same
    // numbers back to these windows.
    m_scenes = new EffectListWnd(1, m_core, m_placement);
    m_effects = new EffectListWnd(2, m_core, m_placement);
    m_scenes->createWindow();
    m_effects->createWindow();
    return true;
}

int RemoteMainWnd::onCreate()
{
    restoreWindowPlacement();
    setStatusText("Searching");
    setWindowTitle("Kestpilot");
    return 0;
}

bool RemoteMainWnd::open()
{
    if (!create(nullptr, centredOnDesktop(CSize(800, 600)), "Kestpilot", true)) return false;
    // Needs the created main window, whose size and frame decide where the lists go. They are
    // raised afterwards so that they lie above it.
    placeLists();
    for (EffectListWnd* w : {m_scenes, m_effects})
        if (w && w->hasWindow() && w->isVisible()) w->raise();
    return true;
}

void RemoteMainWnd::placeLists()
{
    // Without a stored placement the lists open beside the main window, one
    // below the other and sharing its height, not over its status line: two
    // buttons wide where the screen leaves room for that, else what it leaves.
    if (!m_scenes || !m_effects) return;
    const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    const QMargins frame = ::expectedFrame(this);
    const int frameW = frame.left() + frame.right(), frameH = frame.top() + frame.bottom();
    QStyle* style = QApplication::style();
    const int bar = style ? style->pixelMetric(QStyle::PM_ScrollBarExtent) : 16;
    // Two buttons with a gap at the left, between them and at the right, plus the scroll bar.
    const int twoButtons = 2 * EffectListModel::kButtonWidth + 3 * EffectListModel::kGapX + bar;
    // What is left beside the framed main window, less the gap and the list's own frame. An area
    // of 1024 and a frameless window of 800 leave 224 minus the gap. The list takes the smaller of
    // this and two buttons, but never less than its minimum width.
    const int room = area.width() - (width() + frameW) - kPlacementGap - frameW;
    const CSize least = m_scenes->getMinSize();
    const int listW = std::max(int(least.cx), std::min(twoButtons, room));
    // Both lists with their frames and the gap between them add up to the main window's outer
    // height. With a height of 600, a frame of 30 and a gap of 10, each list gets (630 - 10) / 2 -
    // 30 = 280, and 2 x (280 + 30) + 10 is 630 again.
    const int listH = std::max(int(least.cy), (height() + frameH - kPlacementGap) / 2 - frameH);
    std::vector<VNFloatingWindow> column;
    for (EffectListWnd* w : {m_scenes, m_effects}) {
        const bool stored = ::hasStoredPlacement(m_placement, placementSection(programName(), w->title()));
        // A list with a stored placement keeps the size it was restored with; the flag passes this
        // on to the column placement.
        if (!stored) w->resize(listW, listH);
        column.push_back({w, stored});
    }
    ::placeFloatingColumn(this, ::hasStoredPlacement(m_placement, placementSection(programName())), column);
}

void RemoteMainWnd::restoreWindowPlacement()
{
    ::restoreWindowPlacement(this, m_placement, placementSection(programName()));
}

void RemoteMainWnd::onDraw(XDC& dc)
{
    // The whole client area: the text is centred in it, also when only a
    // part of the window is repainted.
    const CRect client = getClientRect();
    dc.FillRect(client, 0x505050);
    GFont font("Arial", 12);
    CRect r = client;
    dc.drawText(m_statusText, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, &font, 0x00FFFF, 4.0, nullptr);
}

bool RemoteMainWnd::onClose()
{
    // Any answer but yes keeps the program open, before anything has been saved or destroyed.
    if (m_askOnClose && HtmlMessageBox("Exit program?", 0x24, 0, 10.0, this) != IDYES) return false;
    ::saveWindowPlacement(this, m_placement, placementSection(programName()));
    for (EffectListWnd* w : {m_scenes, m_effects}) {
        if (w && w->hasWindow()) {
            w->storePlacement();
            // Destroyed directly, because a list's own onClose() refuses to close.
            w->DestroyWindow();
        }
    }
    return true;
}

void RemoteMainWnd::setStatusText(const vexa::VXString& text)
{
    m_statusText = text;
    setWindowTitle("Kestpilot");
    update();
}

void RemoteMainWnd::listChanged(int kind)
{
    // Every kind other than 1 goes to the effects list. The pointer is null until init() has run.
    EffectListWnd* w = kind == 1 ? m_scenes : m_effects;
    if (w && w->hasWindow()) w->refresh();
}

void RemoteMainWnd::commandFailed(int kind, const vexa::VXString& text)
{
    // From the command thread: shown on this window's thread, over the
    // window that was clicked.
    auto alive = m_alive;
    // The message box reads HTML, so characters such as < in the text must be escaped to appear as
    // themselves.
    const vexa::VXString html = htmlEscape(text.c_str());
    QMetaObject::invokeMethod(
        this,
        [this, alive, kind, html] {
            if (!alive->load()) return;
            EffectListWnd* w = kind == 1 ? m_scenes : m_effects;
            // A hidden list cannot carry the notice; the main window takes its place.
            QWidget* over = w && w->hasWindow() && w->isVisible() ? static_cast<QWidget*>(w) : this;
            HtmlMessageBox(html, MB_OK | MB_ICONWARNING, 0, 10.0, over);
        },
        Qt::QueuedConnection);
}

// The message is captured by value, since the link thread's own copy is gone by the time the call
// runs. Qt delivers queued calls for one receiver in the order they were posted, so messages and
// link changes reach the core in the order the link thread saw them.
void RemoteMainWnd::managerMessage(const vexa::VXMsg& msg)
{
    auto alive = m_alive;
    QMetaObject::invokeMethod(
        this, [this, alive, msg] { if (alive->load()) m_core.handleNotification(msg); }, Qt::QueuedConnection);
}

void RemoteMainWnd::managerAwaited()
{
    auto alive = m_alive;
    QMetaObject::invokeMethod(
        this, [this, alive] { if (alive->load()) m_core.managerAwaited(); }, Qt::QueuedConnection);
}

void RemoteMainWnd::managerConnection(bool linked, bool silent)
{
    auto alive = m_alive;
    QMetaObject::invokeMethod(
        this, [this, alive, linked, silent] { if (alive->load()) m_core.connectionChanged(linked, silent); },
        Qt::QueuedConnection);
}
