/*
 * Creates a child window at a given place and supplies the plain fill for children that draw
 * nothing of their own.
 */
#include "ui/show/ChildWnd.h"

bool ChildWnd::createAt(int x, int y, QWidget* parent)
{
    unsigned style = 0, exStyle = 0;
    CSize size = m_size;
    // The call may change the size, so the result is stored back to keep m_size equal to the size
    // requested for the window.
    getCreateStyle(style, exStyle, size);
    m_size = size;
    return create(parent, CRect(CPoint(x, y), size), {}, true);
}

void ChildWnd::onDraw(XDC& dc)
{
    dc.FillRect(CRect(0, 0, width(), height()), 0x5A5A5A);
}
