#include "platform/vexaframe/XDC.h"
#include "platform/vexaframe/VFColor.h"
#include <QFontMetrics>
#include <QPainterPath>
#include <algorithm>

namespace {
QRect toQ(const CRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
QString toQ(const vexa::VXString& s) { return QString::fromUtf8(s.data(), int(s.size())); }
}

XDC::XDC(QPainter& painter, const CRect& clientArea) : m_painter(&painter), m_clip(clientArea)
{
    m_textColor = m_font.color();
}

void XDC::FillRect(const CRect& rect, COLORREF color)
{
    QColor c = colorToQt(color);
    if (c.isValid() && !rect.IsRectEmpty())
        m_painter->fillRect(toQ(rect), c);
}

void XDC::FillRect(const CRect& rect, const QBrush& brush)
{
    if (!rect.IsRectEmpty())
        m_painter->fillRect(toQ(rect), brush);
}

void XDC::FrameRect(const CRect& rect, COLORREF color)
{
    if (rect.IsRectEmpty())
        return;
    FillRect(CRect(rect.left, rect.top, rect.right, rect.top + 1), color);
    FillRect(CRect(rect.left, rect.bottom - 1, rect.right, rect.bottom), color);
    FillRect(CRect(rect.left, rect.top + 1, rect.left + 1, rect.bottom - 1), color);
    FillRect(CRect(rect.right - 1, rect.top + 1, rect.right, rect.bottom - 1), color);
}

void XDC::drawBox(const CRect& rect, COLORREF frameColor, int frameWidth, COLORREF fillColor, int radius)
{
    if (rect.IsRectEmpty())
        return;
    if (radius <= 0) {
        CRect r = rect;
        for (int i = 0; i < frameWidth && !r.IsRectEmpty(); ++i) {
            FrameRect(r, frameColor);
            r.DeflateRect(1, 1);
        }
        FillRect(r, fillColor);
        return;
    }
    m_painter->save();
    m_painter->setRenderHint(QPainter::Antialiasing, true);
    QRectF outer = toQ(rect);
    QPainterPath path;
    path.addRoundedRect(outer, radius, radius);
    QColor frame = colorToQt(frameColor);
    QColor fill = colorToQt(fillColor);
    if (frame.isValid() && frameWidth > 0) {
        m_painter->fillPath(path, frame);
        QRectF inner = outer.adjusted(frameWidth, frameWidth, -frameWidth, -frameWidth);
        QPainterPath innerPath;
        qreal ir = std::max<qreal>(0, radius - frameWidth);
        innerPath.addRoundedRect(inner, ir, ir);
        if (fill.isValid())
            m_painter->fillPath(innerPath, fill);
    } else if (fill.isValid()) {
        m_painter->fillPath(path, fill);
    }
    m_painter->restore();
}

void XDC::drawLine(int x1, int y1, int x2, int y2, COLORREF color, int width)
{
    QColor c = colorToQt(color);
    if (!c.isValid())
        return;
    m_painter->save();
    m_painter->setPen(QPen(c, width));
    m_painter->drawLine(x1, y1, x2, y2);
    m_painter->restore();
}

int XDC::qtTextFlags(unsigned dt)
{
    int f = 0;
    if (dt & DT_CENTER)
        f |= Qt::AlignHCenter;
    else if (dt & DT_RIGHT)
        f |= Qt::AlignRight;
    else
        f |= Qt::AlignLeft;
    if (dt & DT_VCENTER)
        f |= Qt::AlignVCenter;
    else if (dt & DT_BOTTOM)
        f |= Qt::AlignBottom;
    else
        f |= Qt::AlignTop;
    if (dt & DT_SINGLELINE)
        f |= Qt::TextSingleLine;
    else if (dt & DT_WORDBREAK)
        f |= Qt::TextWordWrap;
    if (!(dt & DT_NOPREFIX))
        f |= Qt::TextShowMnemonic;
    if (dt & DT_NOCLIP)
        f |= Qt::TextDontClip;
    return f;
}

int XDC::drawText(const vexa::VXString& text, CRect& rect, unsigned flags)
{
    return drawText(text, rect, flags, nullptr, VF_COLOR_DEFAULT, 0.0, nullptr);
}

int XDC::drawText(const vexa::VXString& text, CRect& rect, unsigned flags, const GFont* font, COLORREF color,
                  double, CRect* textRect)
{
    const GFont& f = font ? *font : m_font;
    QColor c = colorToQt(color == VF_COLOR_DEFAULT ? (font ? f.color() : m_textColor) : color);
    QFont qf = f.toQFont();
    int qflags = qtTextFlags(flags);
    QString s = toQ(text);
    if (flags & DT_CALCRECT) {
        QFontMetrics fm(qf, m_painter->device());
        int w = rect.Width() > 0 && !(flags & DT_SINGLELINE) ? rect.Width() : 1 << 20;
        QRect br = fm.boundingRect(QRect(rect.left, rect.top, w, 1 << 20), qflags & ~Qt::AlignVertical_Mask & ~Qt::AlignHorizontal_Mask, s);
        if ((flags & DT_SINGLELINE) || rect.Width() <= 0)
            rect.right = rect.left + br.width();
        rect.bottom = rect.top + br.height();
        if (textRect)
            *textRect = rect;
        return br.height();
    }
    m_painter->save();
    m_painter->setFont(qf);
    QRect br = QFontMetrics(qf, m_painter->device()).boundingRect(toQ(rect), qflags, s);
    if (!m_transparent)
        FillRect(CRect(br.left(), br.top(), br.right() + 1, br.bottom() + 1), m_bkColor);
    if (c.isValid()) {
        m_painter->setPen(c);
        m_painter->drawText(toQ(rect), qflags, s);
    }
    m_painter->restore();
    if (textRect)
        *textRect = CRect(br.left(), br.top(), br.right() + 1, br.bottom() + 1);
    return br.height();
}

int XDC::draw(const vexa::VXString& text, const CRect& rect, unsigned flags)
{
    CRect r = rect;
    return drawText(text, r, flags);
}

void XDC::SelectFont(const GFont& font)
{
    m_font = font;
    m_textColor = font.color();
}

int XDC::getTextHeight() const
{
    return QFontMetrics(m_font.toQFont(), m_painter->device()).height();
}

CSize XDC::GetTextExtent(const vexa::VXString& text) const
{
    QFontMetrics fm(m_font.toQFont(), m_painter->device());
    return CSize(fm.horizontalAdvance(toQ(text)), fm.height());
}

CSize XDC::measureText(const vexa::VXString& text, const GFont& font, unsigned flags, int width)
{
    if (text.empty())
        return CSize(0, 0);
    QFontMetrics fm(font.toQFont());
    int qflags = qtTextFlags(flags) & ~Qt::AlignVertical_Mask & ~Qt::AlignHorizontal_Mask;
    bool plain = (flags & DT_NOPREFIX) || text.find('&') == std::string::npos;
    if (plain && (flags & DT_SINGLELINE) && text.find('\n') == std::string::npos)
        return CSize(fm.horizontalAdvance(toQ(text)), fm.height());
    int w = width > 0 ? width : 1 << 20;
    QRect br = fm.boundingRect(QRect(0, 0, w, 1 << 20), qflags, toQ(text));
    return CSize(br.width(), br.height());
}

vexaframe_detail::Buffer::Buffer(const CRect& rect, COLORREF fill)
    : image(std::max(1, rect.Width()), std::max(1, rect.Height()), QImage::Format_ARGB32_Premultiplied)
{
    QColor c = colorToQt(fill);
    image.fill(c.isValid() ? c : QColor(Qt::transparent));
    painter.begin(&image);
    painter.translate(-rect.left, -rect.top);
}

XMemDC::XMemDC(XDC& target) : XMemDC(target, target.GetClipBox()) {}

XMemDC::XMemDC(XDC& target, const CRect& rect)
    : vexaframe_detail::Buffer(rect, target.GetBkColor()), XDC(Buffer::painter, rect), m_target(target), m_rect(rect)
{
    m_font = target.GetFont();
    m_textColor = target.GetTextColor();
    m_bkColor = target.GetBkColor();
}

XMemDC::~XMemDC()
{
    Buffer::painter.end();
    if (!m_rect.IsRectEmpty())
        m_target.painter().drawImage(m_rect.left, m_rect.top, image);
}
