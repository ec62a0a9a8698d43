/*
 * Divides the client area along one axis among panes and keeps each child window inside its pane's
 * border. Each pane carries a requested extent and a current size: distribute() derives the sizes
 * from the requests and the available extent, and onLayoutChildren() moves the children to match.
 * Dragging a bar writes both values, so the result outlives the next resize. Panes hold plain
 * child pointers, so entry points call prunePanes() before they use a child or a pane index.
 */
#include "platform/vexawin/VNSplitterWnd.h"
#include <QCursor>
#include <algorithm>

VNSplitterWnd::VNSplitterWnd(int orientation, const vexa::VXString& name, QWidget* parent)
    : VNManagerWnd(parent), m_orientation(orientation == 1 ? 1 : 0), m_name(name)
{
}

int VNSplitterWnd::extent() const
{
    CRect c = getClientRect();
    return isVertical() ? c.Height() : c.Width();
}

bool VNSplitterWnd::addPane(VNChildWnd* child, int size, int frameWidth, int padding, COLORREF frameColor,
                            COLORREF barColor, bool fixed)
{
    if (!child || !hasWindow())
        return false;
    prunePanes();
    Pane p{};
    p.child = child;
    p.frame = std::max(0, frameWidth);
    p.padding = std::max(0, padding);
    CSize childMin = child->getMinSize();
    int inset = 2 * (p.frame + p.padding);
    // The border counts on both sides: a child minimum of 40 with frame 1 and padding 2 gives 40 +
    // 6 = 46.
    p.minimum = std::max(8, (isVertical() ? childMin.cy : childMin.cx) + inset);
    p.requested = std::max(size, p.minimum);
    p.size = p.requested;
    p.frameColor = frameColor;
    p.barColor = barColor;
    p.fixed = fixed;
    m_panes.push_back(p);
    // Sizes are worked out first so that the child is created at its final place. Until
    // createChildWnd succeeds the child is not in m_children, so calling prunePanes() in between
    // would drop the new pane.
    distribute();
    CRect r = paneRect(paneCount() - 1);
    r.DeflateRect(p.frame + p.padding, p.frame + p.padding);
    child->setInitialSize(std::max(0, r.Width()), std::max(0, r.Height()));
    if (!createChildWnd(child, r.left, r.top)) {
        // Takes the pane out again and gives its space back to the others.
        m_panes.pop_back();
        distribute();
        return false;
    }
    onLayoutChildren();
    return true;
}

void VNSplitterWnd::prunePanes()
{
    // Compares pointer values only, as the child may already be deleted.
    auto gone = [this](const Pane& p) {
        int n = int(m_children.size());
        for (int i = 0; i < n; ++i)
            if (m_children.get(i) == p.child)
                return false;
        return true;
    };
    size_t before = m_panes.size();
    m_panes.erase(std::remove_if(m_panes.begin(), m_panes.end(), gone), m_panes.end());
    // Removing a pane shifts the indexes, so a drag in progress could go on with the wrong pair of
    // panes.
    if (m_panes.size() != before)
        m_dragBar = 0;
}

void VNSplitterWnd::clear()
{
    // The panes go first, so none of them points to a child while the base class destroys it.
    m_panes.clear();
    m_dragBar = 0;
    VNManagerWnd::clear();
}

// Starts again from the requested extents each time, so panes squeezed in a small window grow back
// with it. Example: requests 100, 200 and 150, none fixed, minimum 50 each. An extent of 512
// leaves 500 after two gaps, and the last pane gets 200. An extent of 312 leaves 300: the last
// pane drops to 50, and the middle one gives up the missing 50 and becomes 150.
void VNSplitterWnd::distribute()
{
    int n = int(m_panes.size());
    if (n == 0)
        return;
    int avail = extent() - kGap * (n - 1);
    int last = -1;
    // With fixed panes only, last stays -1 and spare room is left empty.
    for (int i = n - 1; i >= 0 && last < 0; --i)
        if (!m_panes[size_t(i)].fixed)
            last = i;
    int used = 0;
    for (int i = 0; i < n; ++i) {
        Pane& p = m_panes[size_t(i)];
        p.size = p.requested;
        if (i != last)
            used += p.size;
    }
    if (last >= 0) {
        Pane& l = m_panes[size_t(last)];
        l.size = std::max(l.minimum, avail - used);
        used += l.size;
    }
    // Too little room: take it from the panes before the last, last first.
    for (int i = n - 1; i >= 0 && used > avail; --i) {
        Pane& p = m_panes[size_t(i)];
        if (p.fixed || i == last)
            continue;
        // Stops at the pane's minimum; if all the panes together still need more, they run past
        // the edge of the client area.
        int give = std::min(p.size - p.minimum, used - avail);
        p.size -= give;
        used -= give;
    }
}

// Adds up the extents along the axis and takes the largest across it. A nested splitter is asked
// recursively, because its getMinSize() would count minimums instead of requests.
CSize VNSplitterWnd::preferredSize() const
{
    int along = 0, across = 0;
    int count = 0;
    for (const Pane& p : m_panes) {
        bool present = false;   // a pane whose child left is not touched
        for (int i = 0; i < int(m_children.size()) && !present; ++i)
            present = m_children.get(i) == p.child;
        if (!present)
            continue;
        ++count;
        const auto* nested = dynamic_cast<const VNSplitterWnd*>(p.child);
        CSize c = nested ? nested->preferredSize() : p.child->getMinSize();
        const int inset = 2 * (p.frame + p.padding);
        along += std::max(p.requested, (isVertical() ? c.cy : c.cx) + inset);
        across = std::max(across, (isVertical() ? c.cx : c.cy) + inset);
    }
    if (count > 0)
        along += kGap * (count - 1);
    return isVertical() ? CSize(across, along) : CSize(along, across);
}

CRect VNSplitterWnd::paneRect(int index) const
{
    if (index < 0 || index >= paneCount())
        return {};
    // Example: after panes of 100 and 150, pane 2 starts at 100 + 6 + 150 + 6 = 262.
    int pos = 0;
    for (int i = 0; i < index; ++i)
        pos += m_panes[size_t(i)].size + kGap;
    CRect c = getClientRect();
    int s = m_panes[size_t(index)].size;
    return isVertical() ? CRect(0, pos, c.Width(), pos + s) : CRect(pos, 0, pos + s, c.Height());
}

int VNSplitterWnd::paneSize(int index) const
{
    return index >= 0 && index < paneCount() ? m_panes[size_t(index)].size : 0;
}

void VNSplitterWnd::setPaneSize(int index, int size)
{
    prunePanes();
    if (index < 0 || index >= paneCount())
        return;
    Pane& p = m_panes[size_t(index)];
    const int wanted = std::max(size, p.minimum);
    if (p.fixed || p.requested == wanted)
        return;
    p.requested = wanted;
    // distribute() still gives the last non-fixed pane whatever is left, so a request for that
    // pane does not set its current size.
    distribute();
    onLayoutChildren();
}

int VNSplitterWnd::barIndex(CPoint point) const
{
    int a = along(point);
    for (int i = 1; i < paneCount(); ++i) {
        CRect r = paneRect(i);
        int start = isVertical() ? r.top : r.left;
        // The bar is the gap just before the pane: if pane 1 starts at 106, positions 100 to 105
        // hit it. A fixed pane on either side makes the bar dead.
        if (a >= start - kGap && a < start)
            return (m_panes[size_t(i - 1)].fixed || m_panes[size_t(i)].fixed) ? 0 : i;
    }
    return 0;
}

CSize VNSplitterWnd::getMinSize() const
{
    int sum = 0;
    for (const Pane& p : m_panes)
        sum += p.fixed ? p.size : p.minimum;
    if (!m_panes.empty())
        sum += kGap * (paneCount() - 1);
    CSize own = VNManagerWnd::getMinSize();
    return isVertical() ? CSize(own.cx, std::max(own.cy, sum)) : CSize(std::max(own.cx, sum), own.cy);
}

// Uses the current sizes as they are; a caller that changed a request or the extent must run
// distribute() first.
void VNSplitterWnd::onLayoutChildren()
{
    prunePanes();
    for (int i = 0; i < paneCount(); ++i) {
        const Pane& p = m_panes[size_t(i)];
        if (!p.child || !p.child->hasWindow())
            continue;
        CRect r = paneRect(i);
        r.DeflateRect(p.frame + p.padding, p.frame + p.padding);
        p.child->setGeometry(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
    }
    update();
}

void VNSplitterWnd::onSize(unsigned type, int cx, int cy)
{
    // Minimising leaves the sizes alone instead of squeezing the panes into an empty area.
    if (type == SIZE_MINIMIZED)
        return;
    prunePanes();
    distribute();
    onLayoutChildren();
}

void VNSplitterWnd::onDraw(XDC& dc)
{
    prunePanes();
    dc.FillRect(getClientRect(), m_defaultBgColor);
    for (int i = 0; i < paneCount(); ++i) {
        const Pane& p = m_panes[size_t(i)];
        CRect r = paneRect(i);
        if (i > 0) {
            CRect bar = isVertical() ? CRect(r.left, r.top - kGap, r.right, r.top) : CRect(r.left - kGap, r.top, r.left, r.bottom);
            dc.FillRect(bar, p.barColor);
        }
        if (p.frame + p.padding > 0)
            dc.drawBox(r, p.frameColor, p.frame + p.padding, VF_COLOR_NONE, 0);
    }
}

void VNSplitterWnd::onLeftMouseButton(MouseAction action, unsigned, CPoint point)
{
    prunePanes();
    if (action == MouseAction::Down) {
        m_dragBar = barIndex(point);
        m_dragLast = along(point);
    } else if (action == MouseAction::Up) {
        m_dragBar = 0;
    }
}

void VNSplitterWnd::onMouseMove(unsigned flags, CPoint point)
{
    prunePanes();
    if (m_dragBar <= 0 || m_dragBar >= paneCount() || !(flags & MK_LBUTTON))
        return;
    int d = along(point) - m_dragLast;
    Pane& a = m_panes[size_t(m_dragBar - 1)];
    Pane& b = m_panes[size_t(m_dragBar)];
    // Keeps both neighbours at or above their minimum: with 100 (minimum 50) before the bar and
    // 200 (minimum 80) after it, the bar may move from -50 to +120. distribute() never goes below
    // a minimum, so the lower bound is at most 0 and the upper at least 0.
    d = std::clamp(d, a.minimum - a.size, b.size - b.minimum);
    if (d == 0)
        return;
    a.size += d;
    b.size -= d;
    // Without this the next distribute() would undo the drag.
    a.requested = a.size;
    b.requested = b.size;
    // Advances by the clamped distance, so a pointer that overshot the limit must come back to the
    // bar before it moves again.
    m_dragLast += d;
    onLayoutChildren();
}

bool VNSplitterWnd::onSetCursor(int)
{
    // During a drag the sizing cursor stays even when the pointer has left the bar.
    if (m_dragBar > 0 || barIndex(CPoint(mapFromGlobal(QCursor::pos()).x(), mapFromGlobal(QCursor::pos()).y())) > 0) {
        SetCursor(isVertical() ? Qt::SizeVerCursor : Qt::SizeHorCursor);
        return true;
    }
    return false;
}

bool VNSplitterWnd::onClose()
{
    // The panes' windows go with the splitter's.
    return VNManagerWnd::onClose();
}
