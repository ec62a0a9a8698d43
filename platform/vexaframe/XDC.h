// XDC: the drawing context the windows paint with, over a QPainter.
// Coordinates are the window's client coordinates; CRect right and bottom are
// exclusive, so FrameRect draws the outermost pixel ring inside the rectangle.
//
// Differences from the Win32 device context it stands in for:
// - Text is drawn on a transparent background unless SetBkMode(false) is set
//   (Win32 starts opaque). Every caller of the system fills first anyway.
// - DT_VCENTER also centres multi-line text (Win32 honours it only together
//   with DT_SINGLELINE); the callers ask for centred text and get it.
// - DT_EXTERNALLEADING is accepted and ignored; lines use the font's height.
// - A multi-line text taller than its rectangle at that height is set with
//   closer lines, until the ink of neighbouring lines would overlap, before
//   it is cut (two lines of 8 points in a 24-pixel tile stay whole).
// - Without DT_NOPREFIX, "&x" underlines x and "&&" draws "&", as Win32.
#pragma once
#include "platform/vexaframe/GFont.h"
#include "platform/vexaframe/VFTypes.h"
#include <QImage>
#include <QPainter>

class XDC {
public:
    // clientArea: what GetClipBox reports (the window's client rectangle).
    XDC(QPainter& painter, const CRect& clientArea);
    XDC(const XDC&) = delete;
    XDC& operator=(const XDC&) = delete;
    virtual ~XDC() = default;

    QPainter& painter() { return *m_painter; }
    CRect GetClipBox() const { return m_clip; }

    void FillRect(const CRect& rect, COLORREF color);
    void FillRect(const CRect& rect, const QBrush& brush);
    // One pixel wide, inside the rectangle.
    void FrameRect(const CRect& rect, COLORREF color);
    // A filled box with a frame of frameWidth pixels; radius > 0 rounds the
    // corners by that many pixels. VF_COLOR_NONE skips fill or frame.
    void drawBox(const CRect& rect, COLORREF frameColor, int frameWidth, COLORREF fillColor, int radius);
    void drawLine(int x1, int y1, int x2, int y2, COLORREF color, int width = 1);

    // Text in the selected font and text colour. Returns the text height;
    // with DT_CALCRECT it only measures and widens/lowers rect to fit.
    int drawText(const vexa::VXString& text, CRect& rect, unsigned flags);
    // Long form: font (null: the selected one), colour (VF_COLOR_DEFAULT: the
    // font's own), a reserved number the callers pass as 4.0, and the
    // rectangle the text took (optional).
    int drawText(const vexa::VXString& text, CRect& rect, unsigned flags, const GFont* font,
                 COLORREF color, double reserved, CRect* textRect);
    // drawText on a copy of the rectangle.
    int draw(const vexa::VXString& text, const CRect& rect, unsigned flags);

    void SelectFont(const GFont& font);
    const GFont& GetFont() const { return m_font; }
    void SetTextColor(COLORREF color) { m_textColor = color; }
    COLORREF GetTextColor() const { return m_textColor; }
    void SetBkColor(COLORREF color) { m_bkColor = color; }
    COLORREF GetBkColor() const { return m_bkColor; }
    void SetBkMode(bool transparent) { m_transparent = transparent; }

    // Height of a line of the selected font; extent of one line of text.
    int getTextHeight() const;
    CSize GetTextExtent(const vexa::VXString& text) const;

    // Measuring without a painter (uses the screen's resolution, as the
    // windows do): the extent of text laid out with the flags in `width`
    // (width <= 0: unbounded, one line per line break).
    static CSize measureText(const vexa::VXString& text, const GFont& font, unsigned flags = DT_SINGLELINE | DT_NOPREFIX,
                             int width = 0);

    // Whether drawText with these flags shows the whole text in rect.
    static bool textFits(const vexa::VXString& text, const GFont& font, unsigned flags, const CRect& rect);

    static int qtTextFlags(unsigned dtFlags);

protected:
    QPainter* m_painter;
    CRect m_clip;
    GFont m_font;
    COLORREF m_textColor = 0;
    COLORREF m_bkColor = 0xFFFFFF;
    bool m_transparent = true;
};

namespace vexaframe_detail {
struct Buffer {
    QImage image;
    QPainter painter;
    Buffer(const CRect& rect, COLORREF fill);
};
}

// Off-screen buffer over a target context: drawing goes into an image of the
// target's clip box (or the given rectangle), in the target's coordinates,
// starting filled with the target's background colour; the destructor copies
// it to the target at the same place.
class XMemDC : private vexaframe_detail::Buffer, public XDC {
public:
    explicit XMemDC(XDC& target);
    XMemDC(XDC& target, const CRect& rect);
    ~XMemDC() override;

private:
    XDC& m_target;
    CRect m_rect;
};
