/*
 * Draws and measures text, boxes and lines on a QPainter, translating CRect, COLORREF and the DT_
 * flags into their Qt counterparts. drawText only measures with DT_CALCRECT; otherwise it first
 * asks closeLines whether lines must move closer, and leaves the layout to Qt when not. textFits
 * asks closeLines the same question, so its answer follows what drawText does. XMemDC offers the
 * same drawing on an off-screen image, which reaches the target only when its destructor runs.
 */
#include "platform/vexaframe/XDC.h"
#include "platform/vexaframe/VFColor.h"
#include <QFontMetrics>
#include <QPainterPath>
#include <QRegularExpression>
#include <algorithm>

namespace {
QRect toQ(const CRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
QString toQ(const vexa::VXString& s) { return QString::fromUtf8(s.data(), int(s.size())); }

// A multi-line text that is taller than its rectangle at the font's line
// height (two lines of 8 points in a 24-pixel tile): its lines move closer,
// until the bodies of neighbouring lines would touch, before anything is
// cut. Baselines are in the rectangle's coordinates.
struct CloseLines {
    QStringList lines;
    std::vector<int> baselines;
    int inkHeight = 0;
};

// Wraps greedily at spaces and returns at least one line; blank lines stay as empty strings. A
// word wider than width is not broken: it gets a line of its own and sticks out.
QStringList layoutLines(const QString& text, const QFontMetrics& fm, unsigned dt, int width)
{
    QStringList out;
    for (QString line : text.split('\n')) {
        // Drops mnemonic marks: "&File" becomes "File" and "&&" becomes "&", since only the last
        // ampersand of a run is not followed by another.
        if (!(dt & DT_NOPREFIX))
            line.remove(QRegularExpression("&(?!&)"));
        if (!(dt & DT_WORDBREAK) || width <= 0) {
            out << line;
            continue;
        }
        QString cur;
        for (const QString& word : line.split(' ', Qt::SkipEmptyParts)) {
            const QString next = cur.isEmpty() ? word : cur + ' ' + word;
            if (!cur.isEmpty() && fm.horizontalAdvance(next) > width) {
                out << cur;
                cur = word;
            } else {
                cur = next;
            }
        }
        out << cur;
    }
    return out;
}

// Returns true only for two or more lines that are too tall at the font's line height. On false,
// out.lines may be filled but the baselines are not, so out must not be used.
bool closeLines(const QString& text, const QFontMetrics& fm, unsigned dt, const CRect& rect, CloseLines& out)
{
    if (dt & DT_SINGLELINE)
        return false;
    out.lines = layoutLines(text, fm, dt, rect.Width());
    const int n = int(out.lines.size());
    if (n < 2 || n * fm.height() <= rect.Height())
        return false;
    std::vector<QRect> ink;
    for (const QString& l : out.lines) {
        // A blank line is measured as an "x", and a line without ink counts as the full font
        // height.
        QRect t = fm.tightBoundingRect(l.isEmpty() ? QStringLiteral("x") : l);
        ink.push_back(t.isEmpty() ? QRect(0, -fm.ascent(), 1, fm.height()) : t);
    }
    // Descenders may reach down between the next line's capitals (a "g" in
    // the name over "on DMX Server #1"); only the bodies must stay apart.
    int least = 1;
    // Ink is relative to each line's baseline, so tops are negative. Capping the bottom at 0
    // ignores descenders: a body ending at -1 above a line with top -9 gives -1 + 9 + 1 = 9, which
    // puts the next top directly below the body.
    for (int i = 0; i + 1 < n; ++i)
        least = std::max(least, std::min(ink[size_t(i)].bottom(), 0) - ink[size_t(i) + 1].top() + 1);
    const int span = ink.back().bottom() - ink.front().top() + 1;
    // The largest pitch at which all ink fits. Two lines with ink 9 high give span 9: in 18 pixels
    // fit is 9, while in 24 it is 15 and the pitch stops at the font height. When fit is below
    // least, least wins and the text overflows the rectangle.
    const int fit = (rect.Height() - span) / (n - 1);
    const int pitch = std::min(fm.height(), std::max(least, fit));
    out.inkHeight = (n - 1) * pitch + span;
    // This baseline puts the first line's ink at rect.top; the vertical flags then shift it by the
    // space left, which is negative when the text overflows.
    int first = rect.top - ink.front().top();
    if (dt & DT_VCENTER)
        first += (rect.Height() - out.inkHeight) / 2;
    else if (dt & DT_BOTTOM)
        first += rect.Height() - out.inkHeight;
    out.baselines.clear();
    for (int i = 0; i < n; ++i)
        out.baselines.push_back(first + i * pitch);
    return true;
}
}

// The painter is borrowed and must outlive this object. clientArea is only stored; the painter is
// not clipped to it here.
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
        // One-pixel frames nested inwards: a 10 x 10 box with frameWidth 2 leaves 6 x 6 to fill.
        // The loop stops early once the frame has used up the box.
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
        // Taking off the frame width keeps both curves concentric: radius 8 and width 2 give 6.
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

// Where flags conflict, centre beats right, vertical centre beats bottom and single line beats
// word break. DT_LEFT and DT_TOP are 0 and cannot be tested, so they are the fallbacks.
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

// Changes rect only with DT_CALCRECT; when drawing, the area taken is reported through textRect.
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
        // 1 << 20 serves as "no limit". The alignment bits are masked out below, or the text would
        // be placed somewhere inside that huge box. Wrapped text keeps its width and only
        // rect.bottom changes.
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
    const QFontMetrics metrics(qf, m_painter->device());
    CloseLines close;
    if (closeLines(s, metrics, flags, rect, close)) {
        if (!(flags & DT_NOCLIP))
            m_painter->setClipRect(toQ(rect), Qt::IntersectClip);
        if (c.isValid())
            m_painter->setPen(c);
        int left = rect.right, right = rect.left;
        for (int i = 0; i < int(close.lines.size()); ++i) {
            const QString& line = close.lines[i];
            const int w = metrics.horizontalAdvance(line);
            int x = rect.left;
            if (flags & DT_CENTER)
                x = rect.left + (rect.Width() - w) / 2;
            else if (flags & DT_RIGHT)
                x = rect.right - w;
            left = std::min(left, x);
            right = std::max(right, x + w);
            if (c.isValid())
                m_painter->drawText(QPoint(x, close.baselines[size_t(i)]), line);
        }
        m_painter->restore();
        const int top = close.baselines.front() - metrics.ascent();
        if (textRect)
            *textRect = CRect(left, top, right, top + close.inkHeight);
        return close.inkHeight;
    }
    // The text is laid out once: drawing reports the rectangle it took,
    // measured apart only when the background must be filled first or
    // nothing is drawn.
    QRect br;
    const bool measureFirst = !m_transparent || !c.isValid() || s.isEmpty();
    if (measureFirst)
        br = metrics.boundingRect(toQ(rect), qflags, s);
    // QRect's right and bottom are inclusive, hence the + 1: left 10 and width 30 give right() 39
    // and an exclusive edge of 40.
    if (!m_transparent)
        FillRect(CRect(br.left(), br.top(), br.right() + 1, br.bottom() + 1), m_bkColor);
    if (c.isValid()) {
        m_painter->setPen(c);
        m_painter->drawText(toQ(rect), qflags, s, measureFirst ? nullptr : &br);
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

// Selecting a font also resets the text colour, so a different colour has to be set afterwards.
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
    // The advance is enough for one plain line; an "&" needs Qt's layout so that the mnemonic mark
    // is not counted in the width.
    if (plain && (flags & DT_SINGLELINE) && text.find('\n') == std::string::npos)
        return CSize(fm.horizontalAdvance(toQ(text)), fm.height());
    int w = width > 0 ? width : 1 << 20;
    QRect br = fm.boundingRect(QRect(0, 0, w, 1 << 20), qflags, toQ(text));
    return CSize(br.width(), br.height());
}

bool XDC::textFits(const vexa::VXString& text, const GFont& font, unsigned flags, const CRect& rect)
{
    if (text.empty())
        return true;
    const QFontMetrics fm(font.toQFont());
    const QString s = toQ(text);
    CloseLines close;
    if (closeLines(s, fm, flags, rect, close)) {
        int widest = 0;
        for (const QString& l : close.lines)
            widest = std::max(widest, fm.horizontalAdvance(l));
        return widest <= rect.Width() && close.inkHeight <= rect.Height();
    }
    // Width 0 turns wrapping off even with DT_WORDBREAK, and line feeds become spaces, so a
    // single-line text is measured as one line.
    const QStringList lines = (flags & DT_SINGLELINE) ? QStringList{layoutLines(QString(s).replace('\n', ' '), fm, flags, 0).join(' ')}
                                                      : layoutLines(s, fm, flags, rect.Width());
    int widest = 0;
    for (const QString& l : lines)
        widest = std::max(widest, fm.horizontalAdvance(l));
    return widest <= rect.Width() && int(lines.size()) * fm.height() <= rect.Height();
}

// An empty rect still gets a 1 x 1 image, because QPainter cannot paint on a null one. The shift
// lets callers keep the target's coordinates: with rect at (100, 50), that point lands on pixel
// (0, 0).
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
    // Set directly and not through SelectFont, which would replace the target's text colour with
    // the font's.
    m_font = target.GetFont();
    m_textColor = target.GetTextColor();
    m_bkColor = target.GetBkColor();
}

// The target's painter must still be active here. An empty rect copies nothing, since its single
// pixel is only a placeholder.
XMemDC::~XMemDC()
{
    Buffer::painter.end();
    if (!m_rect.IsRectEmpty())
        m_target.painter().drawImage(m_rect.left, m_rect.top, image);
}
