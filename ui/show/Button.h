// Button: a push button with a text or a picture that sends its command to
// the window it was created in.
//
// Each left-button release over the button sends the command once,
// synchronously, so a double click sends it twice. A release only counts
// when the press was on the button too: a press elsewhere that is released
// over the button sends nothing, and neither does a press on the button
// released outside it (a Win32 window without mouse capture would take the
// first and not the second; here both follow the usual push-button rule).
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexaframe/GFont.h"
#include "platform/vexaframe/XImage.h"
#include "ui/show/ChildWnd.h"

class Button : public ChildWnd {
public:
    // Text form: initial and minimum size 128 x 32.
    Button(unsigned id, const vexa::VXString& text, const GFont& font, QWidget* parent);
    // Picture form: initial and minimum size are the picture's size.
    Button(unsigned id, XImage* picture, QWidget* parent);

    unsigned commandId() const { return m_id; }
    const vexa::VXString& text() const { return m_text; }

    int OnCreate() override { return 0; }
    void OnPaint() override;
    void OnLButtonDown(unsigned flags, CPoint point) override;
    void OnLButtonUp(unsigned flags, CPoint point) override;
    // The second press of a double click: no command of its own, but its
    // release sends one.
    void OnLButtonDblClk(unsigned flags, CPoint point) override { m_pressed = true; }
    void OnRButtonUp(unsigned flags, CPoint point) override {}

private:
    XImage* m_picture = nullptr;
    vexa::VXString m_text;
    GFont m_font;
    unsigned m_id;
    COLORREF m_fillColor = 0xC8C8C8;
    COLORREF m_frameColor = 0;
    bool m_pressed = false;
};
