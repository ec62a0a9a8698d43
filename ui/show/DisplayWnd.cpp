/*
 * Lays out children in a flow that is kept in m_flow between calls. Each placement takes the next
 * position, advances the flow and records the paragraph in the child. A new layout resets the flow
 * and places the children again in list order, breaking wherever their recorded paragraphs ask for
 * it. Code that fills the panel must therefore call clear first, or new children continue after
 * the old ones.
 */
#include "ui/show/DisplayWnd.h"

DisplayWnd::DisplayWnd(const vexa::VXString& name, const vexa::VXString& key, QWidget* parent)
    : ManagerWnd(parent), m_name(name), m_settingsKey("windows/" + (key.empty() ? name : key))
{
    m_flow = flowReset(flowParams());
}

FlowParams DisplayWnd::flowParams() const
{
    FlowParams p;
    p.width = m_size.cx;
    p.margin = m_margin;
    p.gapX = m_gapX;
    p.gapY = m_gapY;
    p.originY = m_scrollOrigin.y;
    return p;
}

bool DisplayWnd::makeChildWnd(ChildWnd* child)
{
    if (!child)
        return false;
    int paragraph = 0;
    CPoint at = flowPlace(m_flow, flowParams(), child->getSize(), &paragraph);
    child->paragraph(paragraph);
    return createChildWnd(child, at.x, at.y);
}

void DisplayWnd::relocateChildWnd(ChildWnd* child)
{
    if (!child || !child->hasWindow())
        return;
    int paragraph = 0;
    // Measures the existing window, where makeChildWnd has to use the size the child is going to
    // be created with.
    CSize s(child->width(), child->height());
    CPoint at = flowPlace(m_flow, flowParams(), s, &paragraph);
    child->paragraph(paragraph);
    placeChildWnd(child, at.x, at.y);
}

void DisplayWnd::resetChildWndPlacement()
{
    // Scrolling down moves the children up: with a step of 20 and position 3 the origin is -60, so
    // a child at flow y 4 lands at -56.
    m_scrollOrigin.y = isFlagSet(SB_VERT) ? -(m_scrollStep * getScrollPos(SB_VERT)) : 0;
    m_flow = flowReset(flowParams());
}

void DisplayWnd::newlineChildWndPlacement() { flowNewline(m_flow, flowParams()); }

void DisplayWnd::clear()
{
    ManagerWnd::clear();
    resetChildWndPlacement();
}

void DisplayWnd::onLayoutChildren()
{
    // Read before the reset sets the counter back to 0; it is needed below to replay breaks that
    // follow the last child.
    int last = m_flow.paragraph;
    resetChildWndPlacement();
    int n = int(m_children.size());
    for (int i = 0; i < n; ++i) {
        auto* child = dynamic_cast<ChildWnd*>(m_children.get(i));
        if (!child || !child->hasWindow())
            continue;
        // A loop, because several breaks may lie between two children: from paragraph 1 to 3 takes
        // two.
        while (child->paragraph() > m_flow.paragraph)
            newlineChildWndPlacement();
        relocateChildWnd(child);
    }
    while (last > m_flow.paragraph)
        newlineChildWndPlacement();
    updateScrollBars();
}

bool DisplayWnd::OnSetCursor(int hitTest)
{
    if (hitTest != HTCLIENT)
        return false;
    SetCursor(Qt::ArrowCursor);
    return true;
}

BOOL DisplayWnd::PreCreateWindow(CREATESTRUCT& cs)
{
    cs.style &= ~WS_BORDER;
    return ManagerWnd::PreCreateWindow(cs);
}
