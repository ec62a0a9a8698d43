// XImage: a picture file over QImage, loaded on first use.
// Draw flags (our own meaning of the word the callers pass):
//   0                 stretch over the target rectangle
//   XIMAGE_KEEP_ASPECT  (0x2) fit inside the target keeping the aspect ratio
//   XIMAGE_CENTER       (0x8) centre the fitted picture in the target
//   XIMAGE_SMOOTH  (0x400000) smooth scaling
//   XIMAGE_NO_UPSCALE (0x800000) never enlarge beyond the picture's size
// The device pictures pass 0xC0000A: all four. The alpha argument (0..255) is
// the opacity; the source rectangle (optional) picks a part of the picture.
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexaframe/VFTypes.h"
#include <QImage>

class XDC;

constexpr unsigned XIMAGE_KEEP_ASPECT = 0x2;
constexpr unsigned XIMAGE_CENTER = 0x8;
constexpr unsigned XIMAGE_SMOOTH = 0x400000;
constexpr unsigned XIMAGE_NO_UPSCALE = 0x800000;

class XImage {
public:
    XImage() = default;
    // Records the file; it is read at the first size query or draw.
    XImage(const vexa::VXString& path, int flags);

    // Reads the file now; true when a picture was loaded.
    bool load(const vexa::VXString& path, int flags = 0);
    bool isLoaded() const;
    const vexa::VXString& path() const { return m_path; }
    CSize getImageSize() const;
    void draw(XDC& dc, const CRect& target, unsigned flags = 0, int alpha = 255, const CRect* source = nullptr) const;
    void clear();
    const QImage& image() const;

    // Where a target rectangle's picture lands for the given flags (pure).
    static CRect placement(CSize picture, const CRect& target, unsigned flags);

private:
    void ensureLoaded() const;
    vexa::VXString m_path;
    mutable QImage m_image;
    mutable bool m_tried = false;
};
