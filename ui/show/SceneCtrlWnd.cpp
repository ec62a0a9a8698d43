/*
 * Fills a panel with a heading and, below it, the beat and trigger buttons. Creation and refresh
 * share one path that clears the panel first, so repeated refreshes do not pile up children.
 */
#include "ui/show/SceneCtrlWnd.h"
#include "ui/show/BeatWnd.h"
#include "ui/show/ShowCommon.h"
#include "ui/show/TextWnd.h"
#include "ui/show/TriggerWnd.h"

SceneCtrlWnd::SceneCtrlWnd(QWidget* parent) : DisplayWnd("Controls", "", parent) { setMinSize(286, 64); }

int SceneCtrlWnd::onCreate()
{
    onRefresh();
    return 0;
}

void SceneCtrlWnd::onRefresh()
{
    clear();
    showwnd::placeChildWnd(this, new TextWnd("Controls", showwnd::headingFont(), this));
    // Ends the heading's row, so the buttons start at the left margin beneath it.
    newlineChildWndPlacement();
    showwnd::placeChildWnd(this, new BeatWnd(this));
    showwnd::placeChildWnd(this, new TriggerWnd(0, this));
    updateScrollBars();
}
