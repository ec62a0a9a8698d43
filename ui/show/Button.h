// Button: a push button with a text or a picture that sends its command to
// the window it was created in.
//
// Each left-button release over the button sends the command once,
// synchronously, so a double click sends it twice. Where the press happened
// does not matter: a press elsewhere released over the button sends it (the
// window layer hands such a release to the window under the pointer, as
// Win32 does), and a press on the button released outside it sends nothing.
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
    void OnLButtonUp(unsigned flags, CPoint point) override;
    // The second press of a double click: no command of its own, but its
    // release sends one.
    void OnLButtonDblClk(unsigned flags, CPoint point) override {}
    void OnRButtonUp(unsigned flags, CPoint point) override {}

private:
    XImage* m_picture = nullptr;
    vexa::VXString m_text;
    GFont m_font;
    unsigned m_id;
    COLORREF m_fillColor = 0xC8C8C8;
    COLORREF m_frameColor = 0;
};
