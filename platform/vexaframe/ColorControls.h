// Static controls of the frame library: a coloured label, an HTML label, a
// picture box and an image list. Colour VF_COLOR_DEFAULT means the widget's
// own palette colour.
#pragma once
#include "platform/vexaframe/GFont.h"
#include "platform/vexaframe/GMargin.h"
#include "platform/vexaframe/XImage.h"
#include <QLabel>
#include <QWidget>
#include <vector>

class XDC;

class CColorStatic : public QWidget {
public:
    enum Border { NoBorder = 0, SingleBorder = 1, SunkenBorder = 2 };

    CColorStatic(COLORREF textColor = VF_COLOR_DEFAULT, COLORREF bgColor = VF_COLOR_DEFAULT, int borderStyle = NoBorder,
                 QWidget* parent = nullptr);

    void SetTextColor(COLORREF color);
    void SetBackgroundColor(COLORREF color);
    COLORREF textColor() const { return m_textColor; }
    COLORREF backgroundColor() const { return m_bgColor; }
    void SetFontInfo(const vexa::VXString& face, double points, int style = 0);
    void SetPadding(const GPadding& padding);
    void SetWindowText(const vexa::VXString& text);
    const vexa::VXString& windowText() const { return m_text; }
    // Text-format flags for the text (default centred, word breaks).
    void SetTextFlags(unsigned flags);

protected:
    void paintEvent(QPaintEvent*) override;
    virtual void paintBackground(XDC& dc, CRect& rect);
    virtual void paintBorder(XDC& dc, CRect& rect);
    virtual void paintText(XDC& dc, CRect& rect);
    virtual void drawText(XDC& dc, const vexa::VXString& text, CRect& rect);

    COLORREF effectiveText() const;
    COLORREF effectiveBackground() const;

    vexa::VXString m_text;
    COLORREF m_textColor;
    COLORREF m_bgColor;
    int m_border;
    GPadding m_padding;
    GFont m_font;
    bool m_hasFont = false;
    unsigned m_textFlags;
};

// Shows HTML (Qt's rich-text subset) in the given colours.
class CHtmlStatic : public QLabel {
public:
    CHtmlStatic(COLORREF textColor = VF_COLOR_DEFAULT, COLORREF bgColor = VF_COLOR_DEFAULT, int borderStyle = 0,
                QWidget* parent = nullptr);
    void SetWindowText(const vexa::VXString& html);
    void SetTextColor(COLORREF color);
    void SetBackgroundColor(COLORREF color);
    void SetPadding(const GPadding& padding);

private:
    void applyColors();
    COLORREF m_textColor, m_bgColor;
};

// A picture box: the picture fitted into the box, keeping its aspect ratio.
class CPictureCtrl : public QWidget {
public:
    explicit CPictureCtrl(QWidget* parent = nullptr);
    bool LoadImageW(const vexa::VXString& path);
    void clearImage();
    const XImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    XImage m_image;
};

// Fixed-size images by index, for list rows and buttons. Images added by
// resource number come from the table filled with registerResource.
class CImageListEx {
public:
    bool Create(int cx, int cy, unsigned flags = 0, int initial = 0, int grow = 1);
    int Add(const QImage& image);
    int Add(unsigned resourceId);
    int Add(const vexa::VXString& path);
    void SetBkColor(COLORREF color) { m_bkColor = color; }
    int GetImageCount() const { return int(m_images.size()); }
    QImage image(int index) const;
    CSize imageSize() const { return m_size; }

    static void registerResource(unsigned resourceId, const QImage& image);

private:
    CSize m_size{16, 16};
    COLORREF m_bkColor = VF_COLOR_NONE;
    std::vector<QImage> m_images;
};
