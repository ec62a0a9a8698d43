/*
 * Puts the sizes that SplitterLayout computes onto the child windows and turns mouse and size
 * events into layout changes. Before a drag step or a resize the children's contents extents are
 * copied into the layout; afterwards movePanes places the children and repaints. A drag runs from
 * OnLButtonDown through OnMouseMove to OnLButtonUp, which share the Dragging flag and m_dragBar.
 * Requested sizes are stored in OnClose and can be read back in addPane.
 */
#include "ui/show/SplitterWnd.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "ui/show/ChildWnd.h"
#include <algorithm>

SplitterWnd::SplitterWnd(const vexa::VXString& name, int flags, QWidget* parent)
    : ManagerWnd(parent), m_name(name), m_splitFlags(flags)
{
}

bool SplitterWnd::addPane(ChildWnd* child, int size, int minimum, int maximum, bool fixed, bool restore)
{
    if (!child)
        return false;
    // 0 asks for the child's own minimum along the split axis; unless the pane is fixed, the
    // layout still raises it to at least 8.
    if (minimum == 0) {
        const CSize m = child->getMinSize();
        minimum = isVerticalSplit() ? m.cy : m.cx;
    }
    int requested = size;
    if (restore) {
        // The pane count before adding serves as the token index, so panes must be added in the
        // same order as when the sizes were saved. A missing or damaged token leaves the size
        // passed in.
        const vexa::VXString text = theAppConfig.getRegistryString(settingsKey(), "split", "");
        int stored = 0;
        if (SplitterLayout::restoredSize(text, m_layout.count(), stored))
            requested = stored;
    }
    const int index = m_layout.addPane(child, extent(), requested, minimum, maximum, fixed);
    // The existing panes were laid out again.
    for (int i = 0; i < index; ++i) {
        const SplitterPane& p = m_layout.pane(i);
        if (p.child)
            p.child->setPositionAndSize(isVerticalSplit() ? CRect(0, p.position, m_size.cx, p.position + p.size)
                                                          : CRect(p.position, 0, p.position + p.size, m_size.cy));
    }
    const SplitterPane& np = m_layout.pane(index);
    if (isVerticalSplit())
        child->setInitialSize(m_size.cx, np.size);
    else
        child->setInitialSize(np.size, m_size.cy);
    const bool ok = isVerticalSplit() ? createChildWnd(child, 0, np.position) : createChildWnd(child, np.position, 0);
    if (!ok) {
        // Not the splitter's: the pane goes again.
        SplitterLayout rebuilt(m_layout.barWidth(), m_layout.margin());
        // The layout cannot remove a single pane, so the others are added anew from their
        // requested sizes, and the last of them takes the space left.
        for (int i = 0; i < index; ++i)
            rebuilt.addPane(m_layout.pane(i).child, extent(), m_layout.pane(i).requested, m_layout.pane(i).minimum,
                            m_layout.pane(i).maximum, m_layout.pane(i).fixed);
        m_layout = rebuilt;
        movePanes();
        return false;
    }
    update();
    return true;
}

void SplitterWnd::clearPanes()
{
    m_layout.clear();
    clear();
    update();
}

int SplitterWnd::barIndex(CPoint point) const { return m_layout.barIndex(along(point)); }

void SplitterWnd::syncContents()
{
    for (int i = 0; i < m_layout.count(); ++i) {
        SplitterPane& p = m_layout.pane(i);
        const CSize c = p.child ? p.child->getContentsSize() : CSize();
        p.contents = isVerticalSplit() ? c.cy : c.cx;
    }
}

bool SplitterWnd::canAdjustSize(int pane, int delta, int direction)
{
    syncContents();
    return m_layout.canAdjustSize(pane, delta, direction);
}

bool SplitterWnd::adjustSize(int pane, int delta, int direction)
{
    syncContents();
    return m_layout.adjustSize(pane, delta, direction);
}

void SplitterWnd::movePanes()
{
    m_layout.movePanes();
    for (int i = 0; i < m_layout.count(); ++i) {
        const SplitterPane& p = m_layout.pane(i);
        if (!p.child || !p.child->hasWindow())
            continue;
        p.child->setPositionAndSize(isVerticalSplit() ? CRect(0, p.position, m_size.cx, p.position + p.size)
                                                      : CRect(p.position, 0, p.position + p.size, m_size.cy));
    }
    update();
}

void SplitterWnd::OnClose()
{
    theAppConfig.setRegistryString(settingsKey(), "split", m_layout.requestedSizes());
    ManagerWnd::OnClose();
}

void SplitterWnd::OnSize(unsigned type, int cx, int cy)
{
    // Minimizing must not squeeze the panes, so their sizes stay as they were.
    if (type == SIZE_MINIMIZED) {
        ManagerWnd::OnSize(type, cx, cy);
        return;
    }
    const int minimum = m_layout.minimumExtent();
    if (isVerticalSplit())
        cy = std::max(cy, minimum);
    else
        cx = std::max(cx, minimum);
    // Read before the base class handles the new size. Going from 300 to 260 gives the last pane
    // -40; a former extent of 0 leaves the sizes alone.
    const int before = extent();
    const int after = isVerticalSplit() ? cy : cx;
    syncContents();
    if (m_layout.count() > 0 && before > 0)
        m_layout.resize(before, after);
    ManagerWnd::OnSize(type, cx, cy);
    movePanes();
}

void SplitterWnd::onDraw(XDC& dc)
{
    const CRect client(0, 0, m_size.cx, m_size.cy);
    dc.FillRect(client, 0x5A5A5A);
    const int bar = m_layout.barWidth(), margin = m_layout.margin();
    for (int i = 1; i < m_layout.count(); ++i) {
        // Pane at 110, margin 4, bar 2: end is 106 and the bar covers 104 to 106, the middle of
        // the gap from 100 to 110.
        const int end = m_layout.pane(i).position - margin;
        dc.FillRect(isVerticalSplit() ? CRect(0, end - bar, client.right, end) : CRect(end - bar, 0, end, client.bottom),
                    m_barColor);
    }
}

bool SplitterWnd::OnSetCursor(int hitTest)
{
    if (hitTest != HTCLIENT)
        return false;
    // During a drag the cursor stays the same even when the pointer has left the bar.
    if (dragging()) {
        SetCursor(Qt::PointingHandCursor);
        return true;
    }
    const QPoint at = mapFromGlobal(QCursor::pos());
    if (barIndex(CPoint(at.x(), at.y())) > 0) {
        SetCursor(isVerticalSplit() ? Qt::SizeVerCursor : Qt::SizeHorCursor);
        return true;
    }
    return ManagerWnd::OnSetCursor(hitTest);
}

void SplitterWnd::OnLButtonDown(unsigned, CPoint point)
{
    const int b = barIndex(point);
    if (b <= 0)
        return;
    m_dragBar = b;
    // The pointer's distance from the bar's centre. With the pane at 110 and a grab at 103 it is
    // 103 - 110 + 1 + 4 = -2, so OnMouseMove gets 103 + 2 + 1 + 4 = 110 for an unmoved pointer and
    // the bar does not jump.
    m_grabOffset = along(point) - m_layout.pane(b).position + m_layout.barWidth() / 2 + m_layout.margin();
    dragging(true);
    update();
    SetCursor(Qt::PointingHandCursor);
    SetCapture();
}

void SplitterWnd::OnMouseMove(unsigned, CPoint point)
{
    if (!dragging()) {
        mouseover(barIndex(point) > 0);
        return;
    }
    const int p = along(point) - m_grabOffset + m_layout.barWidth() / 2 + m_layout.margin();
    syncContents();
    // A refused or zero move leaves the layout as it is, so there is nothing to place.
    if (m_layout.dragBar(m_dragBar, p))
        movePanes();
}

void SplitterWnd::OnLButtonUp(unsigned, CPoint)
{
    if (!dragging())
        return;
    dragging(false);
    m_dragBar = 0;
    ReleaseCapture();
    update();
}
