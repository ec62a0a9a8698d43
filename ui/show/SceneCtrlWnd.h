// SceneCtrlWnd: the manager's "Controls" panel with the beat and trigger
// buttons.
#pragma once
#include "ui/show/DisplayWnd.h"

class SceneCtrlWnd : public DisplayWnd {
public:
    explicit SceneCtrlWnd(QWidget* parent = nullptr);
    int onCreate() override;
    void onRefresh() override;
};
