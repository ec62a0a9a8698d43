/*
 * Draws coloured text, HTML and pictures as Qt widgets, and keeps lists of equally sized images.
 * The coloured label paints background, border and text in that order, passing one rectangle along
 * that shrinks to the room left for the text; its setters store a value and ask Qt for a repaint.
 * The HTML label leaves painting to QLabel and only feeds it a palette. An image list scales
 * pictures as they are added. Its table of numbered images is shared by the whole program behind a
 * mutex, and a number must be registered before Add can find it.
 */
#include "platform/vexaframe/ColorControls.h"
#include "platform/vexaframe/VFColor.h"
#include "platform/vexaframe/XDC.h"
#include <QPaintEvent>
#include <QPainter>
#include <map>
#include <mutex>

CColorStatic::CColorStatic(COLORREF textColor, COLORREF bgColor, int borderStyle, QWidget* parent)
    : QWidget(parent), m_textColor(textColor), m_bgColor(bgColor), m_border(borderStyle),
      m_textFlags(DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_NOPREFIX)
{
}

void CColorStatic::SetTextColor(COLORREF color) { m_textColor = color; update(); }
void CColorStatic::SetBackgroundColor(COLORREF color) { m_bgColor = color; update(); }
void CColorStatic::SetPadding(const GPadding& padding) { m_padding = padding; update(); }
void CColorStatic::SetTextFlags(unsigned flags) { m_textFlags = flags; update(); }

void CColorStatic::SetFontInfo(const vexa::VXString& face, double points, int style)
{
    m_font = GFont(face, points, style);
    m_hasFont = true;
    update();
}

void CColorStatic::SetWindowText(const vexa::VXString& text)
{
    // Setting the same text again costs no repaint.
    if (text != m_text) {
        m_text = text;
        update();
    }
}

COLORREF CColorStatic::effectiveText() const
{
    // Resolved at each paint rather than stored, so the default follows the widget's current
    // palette.
    return m_textColor == VF_COLOR_DEFAULT ? colorFromQt(palette().color(QPalette::WindowText)) : m_textColor;
}

COLORREF CColorStatic::effectiveBackground() const
{
    return m_bgColor == VF_COLOR_DEFAULT ? colorFromQt(palette().color(QPalette::Window)) : m_bgColor;
}

void CColorStatic::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    CRect r(0, 0, width(), height());
    XDC dc(p, r);
    paintBackground(dc, r);
    paintBorder(dc, r);
    // The border has already taken its pixel, so padding counts from inside it: 100 wide with a
    // border and 4 left padding puts the text's left edge at 0 + 1 + 4 = 5.
    r.left += m_padding.left;
    r.top += m_padding.top;
    r.right -= m_padding.right;
    r.bottom -= m_padding.bottom;
    paintText(dc, r);
}

void CColorStatic::paintBackground(XDC& dc, CRect& rect) { dc.FillRect(rect, effectiveBackground()); }

void CColorStatic::paintBorder(XDC& dc, CRect& rect)
{
    if (m_border == NoBorder)
        return;
    dc.FrameRect(rect, m_border == SunkenBorder ? RGB(128, 128, 128) : effectiveText());
    // Shrinks the caller's rectangle too, which keeps the text off the frame. An override that
    // draws a thicker border should shrink it to match.
    rect.DeflateRect(1, 1);
}

void CColorStatic::paintText(XDC& dc, CRect& rect)
{
    GFont f = m_hasFont ? m_font : GFont::fromQFont(font());
    // Changes only the local copy. Without this the text would take the colour carried by the
    // font, which fromQFont leaves at black.
    f.color(effectiveText());
    dc.SelectFont(f);
    drawText(dc, m_text, rect);
}

void CColorStatic::drawText(XDC& dc, const vexa::VXString& text, CRect& rect) { dc.drawText(text, rect, m_textFlags); }

CHtmlStatic::CHtmlStatic(COLORREF textColor, COLORREF bgColor, int borderStyle, QWidget* parent)
    : QLabel(parent), m_textColor(textColor), m_bgColor(bgColor)
{
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setOpenExternalLinks(false);
    // Any nonzero style gives the same plain box.
    if (borderStyle)
        setFrameStyle(QFrame::Box | QFrame::Plain);
    applyColors();
}

void CHtmlStatic::SetWindowText(const vexa::VXString& html) { setText(QString::fromStdString(html)); }
void CHtmlStatic::SetTextColor(COLORREF color) { m_textColor = color; applyColors(); }
void CHtmlStatic::SetBackgroundColor(COLORREF color) { m_bgColor = color; applyColors(); }
void CHtmlStatic::SetPadding(const GPadding& p) { setContentsMargins(p.left, p.top, p.right, p.bottom); }

void CHtmlStatic::applyColors()
{
    QPalette pal = palette();
    QColor t = colorToQt(m_textColor), b = colorToQt(m_bgColor);
    // A colour with no valid Qt equivalent leaves the palette entry as it is.
    if (t.isValid())
        pal.setColor(QPalette::WindowText, t);
    if (b.isValid()) {
        pal.setColor(QPalette::Window, b);
        // Qt fills a child widget's background from the palette only when this is on.
        setAutoFillBackground(true);
    }
    setPalette(pal);
}

CPictureCtrl::CPictureCtrl(QWidget* parent) : QWidget(parent) {}

bool CPictureCtrl::LoadImageW(const vexa::VXString& path)
{
    bool ok = m_image.load(path, 0);
    update();
    return ok;
}

void CPictureCtrl::clearImage()
{
    m_image.clear();
    update();
}

void CPictureCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    CRect r(0, 0, width(), height());
    XDC dc(p, r);
    m_image.draw(dc, r, XIMAGE_KEEP_ASPECT | XIMAGE_CENTER | XIMAGE_SMOOTH | XIMAGE_NO_UPSCALE);
}

namespace {
std::mutex g_resMutex;
std::map<unsigned, QImage>& resources()
{
    // Built on first use, so images can be registered while other static objects are still being
    // constructed. Callers must hold g_resMutex.
    static std::map<unsigned, QImage> table;
    return table;
}
}

void CImageListEx::registerResource(unsigned resourceId, const QImage& image)
{
    std::lock_guard<std::mutex> lock(g_resMutex);
    // A number registered twice keeps the later image; lists that already added the earlier one
    // are not changed.
    resources()[resourceId] = image;
}

bool CImageListEx::Create(int cx, int cy, unsigned, int initial, int)
{
    // A refused size leaves the existing list untouched, while a valid one empties it and so ends
    // the use of earlier indexes.
    if (cx <= 0 || cy <= 0)
        return false;
    m_size = CSize(cx, cy);
    m_images.clear();
    m_images.reserve(size_t(std::max(0, initial)));
    return true;
}

int CImageListEx::Add(const QImage& image)
{
    if (image.isNull())
        return -1;
    // The aspect ratio is given up so that each entry has exactly the list's size: a 32x16 picture
    // in a 16x16 list is squeezed to half its width.
    QImage scaled = image.scaled(m_size.cx, m_size.cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The background is blended in now, so a later SetBkColor affects only images added after it.
    QColor bk = colorToQt(m_bkColor);
    if (bk.isValid()) {
        QImage flat(scaled.size(), QImage::Format_ARGB32_Premultiplied);
        flat.fill(bk);
        QPainter p(&flat);
        p.drawImage(0, 0, scaled);
        // Painting must be finished before the image is handed to scaled.
        p.end();
        scaled = flat;
    }
    m_images.push_back(scaled);
    return int(m_images.size()) - 1;
}

int CImageListEx::Add(unsigned resourceId)
{
    QImage img;
    {
        // The lock covers only the lookup and a cheap shared copy, not the scaling. An unknown
        // number leaves img null, which Add answers with -1.
        std::lock_guard<std::mutex> lock(g_resMutex);
        auto it = resources().find(resourceId);
        if (it != resources().end())
            img = it->second;
    }
    return Add(img);
}

int CImageListEx::Add(const vexa::VXString& path)
{
    XImage x;
    if (!x.load(path))
        return -1;
    return Add(x.image());
}

QImage CImageListEx::image(int index) const
{
    // Any index out of range, including the -1 of a failed Add, gives a null image.
    return index >= 0 && index < int(m_images.size()) ? m_images[size_t(index)] : QImage();
}
