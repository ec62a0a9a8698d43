/*
 * Keeps a list of child windows and scrolls by moving them. A resize lays the children out and
 * then derives the scroll ranges from their extent. Position changes arrive in
 * onScrollPositionChanged(), which shifts the children and records the total shift in
 * m_scrollOrigin, so getContentsSize() can take it out again.
 */
#include "platform/vexawin/VNManagerWnd.h"
#include <algorithm>

VNManagerWnd::VNManagerWnd(QWidget* parent) : VNChildWnd(parent) {}

VNManagerWnd::~VNManagerWnd()
{
    // Our own destructor may delete at once: no child handler is running
    // inside a window that is being destroyed.
    int n = int(m_children.size());
    for (int i = 0; i < n; ++i)
        delete m_children.get(i);
    m_children.clear();
}

bool VNManagerWnd::createChildWnd(VNChildWnd* child, int x, int y)
{
    if (!child || !hasWindow())
        return false;
    // A child whose creation fails is never listed, so the destructor will not delete it and it
    // stays with the caller.
    if (!child->create(this, x, y))
        return false;
    m_children.insert(child, int(m_children.size()));
    return true;
}

void VNManagerWnd::placeChildWnd(VNChildWnd* child, int x, int y)
{
    if (child && child->hasWindow())
        child->move(x, y);
}

void VNManagerWnd::deleteChildWnd(VNChildWnd* child)
{
    int n = int(m_children.size());
    for (int i = 0; i < n; ++i) {
        if (m_children.get(i) == child) {
            // Unlisted before it is destroyed, so the destructor cannot delete it a second time.
            m_children.removeRange(i, 1);
            child->deleteWindowLater();
            return;
        }
    }
}

void VNManagerWnd::clear()
{
    vexa::VXVector<VNChildWnd*> old;
    old = m_children;
    // The list is emptied first, so code that runs during the children's teardown finds no entries
    // for them.
    m_children.clear();
    int n = int(old.size());
    for (int i = 0; i < n; ++i)
        if (VNChildWnd* c = old.get(i))
            c->deleteWindowLater();
}

CSize VNManagerWnd::getContentsSize() const
{
    int w = 0, h = 0;
    int n = int(m_children.size());
    for (int i = 0; i < n; ++i) {
        const VNChildWnd* c = m_children.get(i);
        if (!c || !c->hasWindow())
            continue;
        // Subtracting the origin undoes scrolling: a child at x -10 with width 50 and origin -30
        // reaches 70.
        w = std::max(w, c->x() + c->width() - m_scrollOrigin.x);
        h = std::max(h, c->y() + c->height() - m_scrollOrigin.y);
    }
    return CSize(w, h);
}

void VNManagerWnd::updateScrollBars()
{
    CSize extent = getContentsSize();
    for (int bar = SB_HORZ; bar <= SB_VERT; ++bar) {
        if (!isFlagSet(bar))
            continue;
        // Client size without this bar's own effect on it: use the full size.
        int view = bar == SB_VERT ? height() : width();
        // The extent rounds up and the page down, so the last partial step stays reachable: extent
        // 95, step 10 and view 42 give total 10, page 4 and maximum 6.
        int total = ((bar == SB_VERT ? extent.cy : extent.cx) + m_scrollStep - 1) / m_scrollStep;
        int page = std::max(1, view / m_scrollStep);
        setScrollRange(bar, std::max(0, total - page), page);
    }
}

void VNManagerWnd::onScrollPositionChanged(int bar, int oldPosition, int newPosition)
{
    // Going from position 2 to 5 with step 10 gives -30, moving the children up or left.
    int delta = (oldPosition - newPosition) * m_scrollStep;
    if (bar == SB_VERT)
        m_scrollOrigin.y = -newPosition * m_scrollStep;
    else
        m_scrollOrigin.x = -newPosition * m_scrollStep;
    int n = int(m_children.size());
    for (int i = 0; i < n; ++i) {
        VNChildWnd* c = m_children.get(i);
        if (c && c->hasWindow())
            c->move(c->x() + (bar == SB_HORZ ? delta : 0), c->y() + (bar == SB_VERT ? delta : 0));
    }
    update();
}

void VNManagerWnd::onSize(unsigned type, int, int)
{
    if (type == SIZE_MINIMIZED)
        return;
    // Layout must come first, since the ranges are measured from where the children end up.
    onLayoutChildren();
    updateScrollBars();
}

bool VNManagerWnd::onClose() { return true; }
