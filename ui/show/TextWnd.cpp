/*
 * Measures a text in its font to give a label its size and draws it centred over an optional
 * background. Changing the text keeps the old size until resizeToFit is called.
 */
#include "ui/show/TextWnd.h"

TextWnd::TextWnd(const vexa::VXString& text, const GFont& font, QWidget* parent)
    : ChildWnd(parent), m_text(text), m_font(font), m_fgColor(font.color())
{
    CSize s = XDC::measureText(m_text, m_font, DT_NOPREFIX);
    setInitialSize(s.cx, s.cy);
    setMinSize(s);
}

void TextWnd::resizeToFit()
{
    CSize s = XDC::measureText(m_text, m_font, DT_NOPREFIX);
    m_size = s;
    setMinSize(s);
    // Before the window exists, only the stored sizes change.
    if (hasWindow())
        resize(s.cx, s.cy);
    update();
}

void TextWnd::onDraw(XDC& dc)
{
    CRect r(0, 0, width(), height());
    if (m_bgColor != VF_COLOR_NONE)
        dc.FillRect(r, m_bgColor);
    dc.drawText(m_text, r, DT_CENTER | DT_VCENTER, &m_font, m_fgColor, 0.0, nullptr);
}
