// TriggerWnd: the manual trigger button. It reads "No Trigger" on grey while
// nothing waits and "Ready" on green while the scene player waits for a
// manual trigger; a click fires the trigger.
//
// The player's readiness reaches the button through the update bridge
// (showupdates, by trigger id); the button leaves the bridge's table when it
// is destroyed.
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexaframe/GFont.h"
#include "ui/show/ChildWnd.h"

class TriggerWnd : public ChildWnd {
public:
    TriggerWnd(int triggerId, QWidget* parent);
    ~TriggerWnd() override;

    void setFont(const vexa::VXString& face, double points);
    const vexa::VXString& fontFace() const { return m_fontFace; }
    double fontSize() const { return m_fontSize; }
    int triggerId() const { return m_triggerId; }
    bool ready() const { return m_ready; }
    const vexa::VXString& text(int i) const { return m_texts[i ? 1 : 0]; }

    // User-interface thread.
    void setState(bool ready);
    void processClick();

    int OnCreate() override;
    void onDraw(XDC& dc) override;
    void OnLButtonDown(unsigned flags, CPoint point) override { processClick(); }
    void OnLButtonDblClk(unsigned flags, CPoint point) override { processClick(); }
    void OnRButtonDown(unsigned flags, CPoint point) override {}

private:
    vexa::VXString m_texts[2] = {"No Trigger", "Ready"};
    GFont m_fonts[2];
    COLORREF m_fillColors[2] = {0xC8C8C8, 0x00C800};
    COLORREF m_frameColors[2] = {0, 0};
    bool m_ready = false;
    int m_triggerId;
    vexa::VXString m_fontFace;
    double m_fontSize;
};
