#include "platform/vexaframe/GFont.h"
#include "platform/vexaframe/XDC.h"

GFont::GFont() : GFont("Arial", 8.0) {}

GFont::GFont(const vexa::VXString& face, double points, int style, COLORREF color)
    : m_face(face), m_size(points > 0 ? points : 8.0), m_style(style), m_color(color)
{
}

QFont GFont::toQFont() const
{
    QFont f(QString::fromStdString(m_face));
    f.setPointSizeF(m_size);
    f.setBold((m_style & Bold) != 0);
    f.setItalic((m_style & Italic) != 0);
    // Hinting off keeps metrics the same on every machine with the same fonts.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void GFont::select(XDC& dc) const
{
    dc.SelectFont(*this);
}
