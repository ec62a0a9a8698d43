/*
 * Reads a picture file on first use and paints it through the painter of an XDC. Size queries,
 * draw and image() go through ensureLoaded, which tries the file once and leaves m_image null when
 * that fails; clear() permits a new try. For drawing, placement turns the size of the chosen
 * source part and the flags into the rectangle to fill.
 */
#include "platform/vexaframe/XImage.h"
#include "platform/vexacore/VXLog.h"
#include "platform/vexaframe/XDC.h"
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>

namespace {
// Pictures larger than this are refused rather than decoded.
constexpr int kMaxPixels = 8192 * 8192;
}

XImage::XImage(const vexa::VXString& path, int) : m_path(path) {}

bool XImage::load(const vexa::VXString& path, int)
{
    clear();
    m_path = path;
    ensureLoaded();
    return isLoaded();
}

void XImage::ensureLoaded() const
{
    if (m_tried || m_path.empty())
        return;
    // Set before the read, so a missing or broken file is not read and logged again at every
    // paint.
    m_tried = true;
    QImageReader reader(QString::fromStdString(m_path));
    QSize size = reader.size();
    // The product is taken in 64 bits because 65536 x 65536 does not fit an int.
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPixels) {
        vexa::VXLog::platform().warning("XImage: %s is too large (%dx%d)", m_path.c_str(), size.width(), size.height());
        return;
    }
    if (!reader.read(&m_image)) {
        vexa::VXLog::platform().warning("XImage: cannot read %s: %s", m_path.c_str(),
                                        reader.errorString().toUtf8().constData());
        m_image = QImage();
    }
}

bool XImage::isLoaded() const
{
    ensureLoaded();
    return !m_image.isNull();
}

CSize XImage::getImageSize() const
{
    ensureLoaded();
    return CSize(m_image.width(), m_image.height());
}

const QImage& XImage::image() const
{
    ensureLoaded();
    return m_image;
}

void XImage::clear()
{
    m_image = QImage();
    m_path.clear();
    m_tried = false;
}

// Without XIMAGE_KEEP_ASPECT the centre and no-upscale flags have no effect. A 200x100 picture in
// a 100x100 target has scales 0.5 and 1.0; the smaller gives 100x50, and XIMAGE_CENTER moves it
// down by 25.
CRect XImage::placement(CSize pic, const CRect& target, unsigned flags)
{
    if (pic.cx <= 0 || pic.cy <= 0 || !(flags & XIMAGE_KEEP_ASPECT))
        return target;
    double sx = double(target.Width()) / pic.cx, sy = double(target.Height()) / pic.cy;
    double s = std::min(sx, sy);
    if ((flags & XIMAGE_NO_UPSCALE) && s > 1.0)
        s = 1.0;
    int w = int(pic.cx * s + 0.5), h = int(pic.cy * s + 0.5);
    int x = target.left, y = target.top;
    if (flags & XIMAGE_CENTER) {
        x += (target.Width() - w) / 2;
        y += (target.Height() - h) / 2;
    }
    return CRect(x, y, x + w, y + h);
}

void XImage::draw(XDC& dc, const CRect& target, unsigned flags, int alpha, const CRect* source) const
{
    ensureLoaded();
    if (m_image.isNull() || target.IsRectEmpty())
        return;
    QRect src = source ? QRect(source->left, source->top, source->Width(), source->Height()) : m_image.rect();
    src = src.intersected(m_image.rect());
    if (src.isEmpty())
        return;
    CRect at = placement(CSize(src.width(), src.height()), target, flags);
    QPainter& p = dc.painter();
    p.save();
    p.setOpacity(std::clamp(alpha, 0, 255) / 255.0);
    p.setRenderHint(QPainter::SmoothPixmapTransform, (flags & XIMAGE_SMOOTH) != 0);
    p.drawImage(QRect(at.left, at.top, at.Width(), at.Height()), m_image, src);
    p.restore();
}
