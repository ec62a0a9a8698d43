// TextWnd: a label. Its size is the extent of its text in its font (0 x 0
// for an empty text). Background VF_COLOR_NONE (0xFFFFFFFF) paints no
// background, so the parent shows through.
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexaframe/GFont.h"
#include "ui/show/ChildWnd.h"

class TextWnd : public ChildWnd {
public:
    TextWnd(const vexa::VXString& text, const GFont& font, QWidget* parent);

    COLORREF fgColor() const { return m_fgColor; }
    void fgColor(COLORREF color) { m_fgColor = color; update(); }
    COLORREF bgColor() const { return m_bgColor; }
    void bgColor(COLORREF color) { m_bgColor = color; update(); }
    const vexa::VXString& text() const { return m_text; }
    void text(const vexa::VXString& text) { m_text = text; update(); }

    // Measures the current text again and makes that the size and minimum
    // size; the window keeps its place.
    void resizeToFit();

    void onDraw(XDC& dc) override;

private:
    vexa::VXString m_text;
    GFont m_font;
    COLORREF m_fgColor;
    COLORREF m_bgColor = 0x5A5A5A;
};
