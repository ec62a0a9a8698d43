#include "ui/show/Button.h"

Button::Button(unsigned id, const vexa::VXString& text, const GFont& font, QWidget* parent)
    : ChildWnd(parent), m_text(text), m_font(font), m_id(id)
{
    setInitialSize(128, 32);
    setMinSize(128, 32);
}

Button::Button(unsigned id, XImage* picture, QWidget* parent) : ChildWnd(parent), m_picture(picture), m_id(id)
{
    CSize s = picture ? picture->getImageSize() : CSize();
    setInitialSize(s.cx, s.cy);
    setMinSize(s.cx, s.cy);
}

void Button::OnPaint()
{
    VNPaintDC dc(this);
    CRect r(0, 0, width(), height());
    if (m_picture) {
        m_picture->draw(dc, r, 0);
        return;
    }
    dc.FillRect(r, m_fillColor);
    dc.FrameRect(r, m_frameColor);
    dc.drawText(m_text, r, DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_SINGLELINE | DT_NOPREFIX, &m_font,
                VF_COLOR_DEFAULT, 0.0, nullptr);
}

void Button::OnLButtonUp(unsigned, CPoint point)
{
    // A release after a press on the button that ends outside it comes here
    // too (Qt's implicit grab); only a release over the button counts.
    if (CRect(0, 0, width(), height()).PtInRect(point))
        sendCommand(parentWnd(), m_id);
}
