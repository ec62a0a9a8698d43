/*
 * Shows the window and repaints it directly, and reports true in every case.
 */
#include "ui/show/ManagerWnd.h"

bool ManagerWnd::display()
{
    VNBaseWnd::show();
    repaint();
    return true;
}
