// ManagerWnd: a window that owns child windows (command bars, panes).
#pragma once
#include "platform/vexawin/VNManagerWnd.h"

class ManagerWnd : public VNManagerWnd {
public:
    explicit ManagerWnd(QWidget* parent = nullptr) : VNManagerWnd(parent) {}
    ~ManagerWnd() override { clear(); }

    bool init() override { return true; }
    // Shows the window and paints it at once.
    bool display();
};
