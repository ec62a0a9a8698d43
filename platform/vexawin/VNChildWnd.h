// VNChildWnd: a window made to live inside a manager window (it may also be
// created as a top-level window with a null parent).
#pragma once
#include "platform/vexawin/VNBaseWnd.h"

class VNChildWnd : public VNBaseWnd {
public:
    explicit VNChildWnd(QWidget* parent = nullptr) : VNBaseWnd(parent) {}
    void getCreateStyle(unsigned& style, unsigned& exStyle, CSize& size) override
    {
        style = WS_CHILD | WS_VISIBLE;
        exStyle = 0;
        size = m_size;
    }
    bool init() override { return true; }
};
