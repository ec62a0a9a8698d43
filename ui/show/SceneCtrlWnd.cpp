#include "ui/show/SceneCtrlWnd.h"
#include "ui/show/BeatWnd.h"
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
    auto place = [this](ChildWnd* child) {
        if (!makeChildWnd(child))
            delete child;
    };
    place(new TextWnd("Controls", GFont("Arial", 7.0, 2, 0xDCDCDC), this));
    newlineChildWndPlacement();
    place(new BeatWnd(this));
    place(new TriggerWnd(0, this));
    updateScrollBars();
}
