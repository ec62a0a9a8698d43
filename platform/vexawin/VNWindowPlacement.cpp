/*
 * Saves and restores window geometry through a store of named integers, and finds places for
 * windows that have none stored. Restoring applies a geometry only if its size and state pass the
 * checks that hasStoredPlacement() repeats, so a caller can ask first and place the window itself
 * otherwise. The placing functions work on frame rectangles within a screen's available area,
 * estimating the frame where a window has none yet. placeFloatingColumn() builds on placeBeside(),
 * chaining each window below the one before.
 */
#include "platform/vexawin/VNWindowPlacement.h"
#include "platform/vexacore/VXLog.h"
#include <QApplication>
#include <QGuiApplication>
#include <QStyle>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {
constexpr int kMaxExtent = 16384;
// Section "windows/app" and name "xpos" make the key windows/app\xpos.
vexa::VXString key(const vexa::VXString& section, const vexa::VXString& name) { return section + "\\" + name; }
}

int VNMemoryPlacementStore::getInteger(const vexa::VXString& section, const vexa::VXString& name, int defaultValue)
{
    auto it = values.find(key(section, name));
    return it == values.end() ? defaultValue : it->second;
}

void VNMemoryPlacementStore::setInteger(const vexa::VXString& section, const vexa::VXString& name, int value)
{
    values[key(section, name)] = value;
}

bool VNMemoryPlacementStore::has(const vexa::VXString& section, const vexa::VXString& name) const
{
    return values.count(key(section, name)) != 0;
}

vexa::VXString placementSection(const vexa::VXString& program, const vexa::VXString& title)
{
    vexa::VXString s = "windows/" + program;
    if (!title.empty())
        s += "/" + title;
    return s;
}

void restoreWindowPlacement(QWidget* window, VNPlacementStore& store, const vexa::VXString& section)
{
    if (!window)
        return;
    int visible = store.getInteger(section, "visible", 0);
    int x = store.getInteger(section, "xpos", 0);
    int y = store.getInteger(section, "ypos", 0);
    int w = store.getInteger(section, "width", 0);
    int h = store.getInteger(section, "height", 0);
    int state = store.getInteger(section, "state", 0);
    if (w < 0 || h < 0 || w > kMaxExtent || h > kMaxExtent) {
        vexa::VXLog::platform().warning("placement %s: size %dx%d refused", section.c_str(), w, h);
        // A zero size skips the geometry branch below, so only the visibility is applied.
        w = h = 0;
    }
    // State 1 is a normal window and 3 a maximised one, as saveWindowPlacement() writes them.
    if (w != 0 && h != 0 && (state == 1 || state == 3)) {
        QRect r(x, y, w, h);
        bool onScreen = false;
        // Any overlap is enough, so a window lying partly off the screen stays where it was.
        for (QScreen* s : QGuiApplication::screens())
            onScreen = onScreen || s->virtualGeometry().intersects(r);
        if (!onScreen && QGuiApplication::primaryScreen()) {
            vexa::VXLog::platform().warning("placement %s: (%d,%d) lies on no screen", section.c_str(), x, y);
            r.moveTopLeft(QGuiApplication::primaryScreen()->availableGeometry().topLeft());
        }
        // Set before showing, so that a maximised window has this rectangle to return to.
        window->setGeometry(r);
        if (!visible)
            window->hide();
        else if (state == 3)
            window->showMaximized();
        else
            window->showNormal();
        return;
    }
    // Visibility defaults to 0, so a section with nothing stored hides the window.
    if (visible)
        window->showNormal();
    else
        window->hide();
}

bool hasStoredPlacement(VNPlacementStore& store, const vexa::VXString& section)
{
    int w = store.getInteger(section, "width", 0);
    int h = store.getInteger(section, "height", 0);
    int state = store.getInteger(section, "state", 0);
    // Must stay in step with the test in restoreWindowPlacement(); true means that function will
    // apply the stored geometry.
    return w > 0 && h > 0 && w <= kMaxExtent && h <= kMaxExtent && (state == 1 || state == 3);
}

namespace {
QRect availableArea(const QWidget* near)
{
    // Falls back from the window's own screen to the primary one, then to a fixed area when there
    // is no screen at all.
    QScreen* s = near && near->screen() ? near->screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The frame around the client area (none until a window manager framed it).
QMargins frameMargins(const QWidget* w)
{
    QRect f = w->frameGeometry(), g = w->geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}
}

QMargins expectedFrame(const QWidget* window)
{
    const QMargins m = window ? frameMargins(window) : QMargins();
    if (!m.isNull())
        return m;
    QStyle* style = QApplication::style();
    // With no frame to measure, only a caption on top is assumed and the sides count as 0.
    return QMargins(0, style ? style->pixelMetric(QStyle::PM_TitleBarHeight) : 24, 0, 0);
}

QSize fitToScreen(const QSize& wanted)
{
    const QRect area = availableArea(nullptr);
    QStyle* style = QApplication::style();
    const int frame = style ? style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth) : 4;
    const int caption = style ? style->pixelMetric(QStyle::PM_TitleBarHeight) : 24;
    // Example: an available area of 1920x1040 with frame 4 and caption 24 limits the size to
    // 1912x1008. Smaller requests pass unchanged.
    return QSize(std::min(wanted.width(), area.width() - 2 * frame),
                 std::min(wanted.height(), area.height() - 2 * frame - caption));
}

void placeCentred(QWidget* window, int wantedWidth, int wantedHeight)
{
    if (!window)
        return;
    const QRect area = availableArea(window);
    const QMargins m = frameMargins(window);
    // Takes the larger of the current and the wanted size, then caps it so that the frame fits the
    // area too.
    int w = std::min(std::max(window->width(), wantedWidth), area.width() - m.left() - m.right());
    int h = std::min(std::max(window->height(), wantedHeight), area.height() - m.top() - m.bottom());
    // The window's minimum size wins over the cap, so the result may still exceed the screen.
    w = std::max(w, window->minimumWidth());
    h = std::max(h, window->minimumHeight());
    window->resize(w, h);
    // move() places the frame's corner.
    const int x = area.x() + (area.width() - w - m.left() - m.right()) / 2;
    const int y = area.y() + (area.height() - h - m.top() - m.bottom()) / 2;
    // A window larger than the area would get a negative offset; this pins its top-left corner to
    // the area so that the caption stays in reach.
    window->move(std::max(area.x(), x), std::max(area.y(), y));
}

void placeBeside(QWidget* window, const QWidget* anchor, const QWidget* above)
{
    if (!window || !anchor)
        return;
    constexpr int kGap = kPlacementGap;
    const QRect area = availableArea(anchor);
    const QRect a = anchor->frameGeometry();
    // A window not shown yet has no frame: it will get one like the anchor's
    // (at least a caption, where the anchor has none yet either).
    const QMargins anchorFrame = expectedFrame(anchor);
    // Until it is framed, a window's corner is where its frame's will be.
    auto framed = [&](const QWidget* w) {
        const QMargins f = frameMargins(w);
        return !f.isNull() ? w->frameGeometry() : QRect(w->geometry().topLeft(), w->size().grownBy(anchorFrame));
    };
    // A window not yet visible is given the anchor's frame, so that the gaps still hold once it is
    // framed.
    const QMargins m = window->isVisible() ? frameMargins(window) : anchorFrame;
    // Never larger than the screen, so that no edge of it is out of reach.
    const int maxW = std::max(1, area.width() - m.left() - m.right());
    const int maxH = std::max(1, area.height() - m.top() - m.bottom());
    if (window->width() > maxW || window->height() > maxH)
        window->resize(std::min(window->width(), maxW), std::min(window->height(), maxH));
    const int fw = window->width() + m.left() + m.right();
    const int fh = window->height() + m.top() + m.bottom();
    // Below `above` the left edges line up. Otherwise the right side of the anchor is tried first,
    // then the left. QRect::right() is the last pixel inside, hence the + 1: an anchor at 100 and
    // 400 wide has right() 499, and the window starts at 500 + kGap.
    int left;
    if (above)
        left = framed(above).left();
    else if (a.right() + 1 + kGap + fw <= area.right() + 1)
        left = a.right() + 1 + kGap;
    else if (a.left() - kGap - fw >= area.left())
        left = a.left() - kGap - fw;
    else
        left = area.right() + 1 - fw;   // no room beside it: at the screen's edge
    int top = above ? framed(above).bottom() + 1 + kGap : a.top();
    // The upper bound is raised to the area's own edge when the frame is larger than the area,
    // because std::clamp needs its bounds in order.
    left = std::clamp(left, area.left(), std::max(area.left(), area.right() + 1 - fw));
    top = std::clamp(top, area.top(), std::max(area.top(), area.bottom() + 1 - fh));
    window->move(left, top);   // the frame's corner
}

void placeFloatingColumn(QWidget* main, bool mainStored, const std::vector<VNFloatingWindow>& column)
{
    if (!main)
        return;
    const QRect area = availableArea(main);
    const QMargins frame = expectedFrame(main);
    const int mainWidth = main->width() + frame.left() + frame.right();
    // The widest window decides the column's width, and the main window's frame stands in for
    // theirs.
    int width = 0;
    for (const VNFloatingWindow& f : column)
        if (f.window)
            width = std::max(width, f.window->width());
    width += frame.left() + frame.right();
    // Centres main window, gap and column as one group by moving the main window sideways only. It
    // stays put when its place was stored or when the group is too wide. This has to come before
    // the loop, which places the column against it.
    if (!mainStored && mainWidth + kPlacementGap + width <= area.width())
        main->move(area.left() + (area.width() - mainWidth - kPlacementGap - width) / 2, main->frameGeometry().top());
    const QWidget* above = nullptr;
    for (const VNFloatingWindow& f : column) {
        if (!f.window)
            continue;
        if (!f.stored)
            placeBeside(f.window, main, above);
        // A window with a stored place is not moved, yet the next one without a place still goes
        // below it.
        above = f.window;
    }
}

void saveWindowPlacement(QWidget* window, VNPlacementStore& store, const vexa::VXString& section)
{
    if (!window)
        return;
    // A maximised or minimised window is saved with its normal rectangle, so that restoring does
    // not take the full-screen size for the normal one.
    QRect r = window->isMaximized() || window->isMinimized() ? window->normalGeometry() : window->geometry();
    // Qt may have no normal rectangle to report; the current one is used then.
    if (!r.isValid())
        r = window->geometry();
    store.setInteger(section, "visible", window->isVisible() ? 1 : 0);
    store.setInteger(section, "xpos", r.x());
    store.setInteger(section, "ypos", r.y());
    store.setInteger(section, "width", r.width());
    store.setInteger(section, "height", r.height());
    // A minimised window that is not maximised is saved as 1 and comes back as a normal window.
    store.setInteger(section, "state", window->isMaximized() ? 3 : 1);
}
