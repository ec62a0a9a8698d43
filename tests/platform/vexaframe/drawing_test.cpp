// Colour conversion, fills, frames, boxes, text placement and the
// off-screen buffer, probed pixel by pixel on images.
#include "platform/vexaframe/ColorControls.h"
#include "platform/vexaframe/GFont.h"
#include "platform/vexaframe/VFColor.h"
#include "platform/vexaframe/XDC.h"
#include "tests/ui/QtTestEnv.h"
#include <gtest/gtest.h>

namespace {

struct Canvas {
    QImage image;
    QPainter painter;
    XDC dc;
    explicit Canvas(int w = 60, int h = 40, QColor fill = Qt::white)
        : image(w, h, QImage::Format_RGB32), painter((image.fill(fill), &image)), dc(painter, CRect(0, 0, w, h)) {}
    QImage done() { painter.end(); return image; }
};

// Bounding box of pixels that differ from the background.
CRect inkBox(const QImage& img, unsigned background)
{
    CRect r(img.width(), img.height(), -1, -1);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (pixelAt(img, x, y) != background) {
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
    return r;
}

} // namespace

TEST(VFColor, ConvertsEachWayAndKeepsTheSpecialValues)
{
    struct Case { COLORREF ref; int r, g, b; };
    const Case cases[] = {
        {0x0000FF, 255, 0, 0},     // red: the low byte
        {0x00FF00, 0, 255, 0},
        {0xFF0000, 0, 0, 255},     // blue: the third byte
        {0x5A5A5A, 90, 90, 90},
        {0xC89600, 0, 150, 200},
        {0x000000, 0, 0, 0},
        {0xFFFFFF, 255, 255, 255},
    };
    for (const Case& c : cases) {
        QColor q = colorToQt(c.ref);
        ASSERT_TRUE(q.isValid()) << std::hex << c.ref;
        EXPECT_EQ(q.red(), c.r) << std::hex << c.ref;
        EXPECT_EQ(q.green(), c.g) << std::hex << c.ref;
        EXPECT_EQ(q.blue(), c.b) << std::hex << c.ref;
        EXPECT_EQ(colorFromQt(q), c.ref);
        EXPECT_EQ(RGB(c.r, c.g, c.b), c.ref);
    }
    EXPECT_FALSE(colorToQt(VF_COLOR_NONE).isValid());
    EXPECT_FALSE(colorToQt(VF_COLOR_DEFAULT).isValid());
    EXPECT_EQ(colorFromQt(QColor()), VF_COLOR_NONE);
}

TEST(XDC, FillAndFrameStayInsideTheRectangle)
{
    qtTestApp();
    Canvas c;
    c.dc.FillRect(CRect(10, 10, 20, 20), 0x0000FF);
    c.dc.FrameRect(CRect(30, 5, 40, 15), 0x00FF00);
    c.dc.FillRect(CRect(0, 30, 60, 40), VF_COLOR_NONE);   // no colour: nothing drawn
    QImage img = c.done();
    EXPECT_EQ(pixelAt(img, 10, 10), 0x0000FFu);
    EXPECT_EQ(pixelAt(img, 19, 19), 0x0000FFu);
    EXPECT_EQ(pixelAt(img, 20, 20), 0xFFFFFFu);   // right and bottom are exclusive
    EXPECT_EQ(pixelAt(img, 9, 15), 0xFFFFFFu);
    EXPECT_EQ(pixelAt(img, 30, 5), 0x00FF00u);
    EXPECT_EQ(pixelAt(img, 39, 14), 0x00FF00u);
    EXPECT_EQ(pixelAt(img, 35, 5), 0x00FF00u);
    EXPECT_EQ(pixelAt(img, 31, 6), 0xFFFFFFu);    // inside the one-pixel frame
    EXPECT_EQ(pixelAt(img, 40, 10), 0xFFFFFFu);
    EXPECT_EQ(pixelAt(img, 5, 35), 0xFFFFFFu);
}

TEST(XDC, BoxHasAFrameOfItsWidthAroundTheFill)
{
    qtTestApp();
    Canvas c;
    c.dc.drawBox(CRect(5, 5, 25, 25), 0x00FFFF, 2, 0x646464, 0);
    QImage img = c.done();
    EXPECT_EQ(pixelAt(img, 5, 5), 0x00FFFFu);
    EXPECT_EQ(pixelAt(img, 6, 6), 0x00FFFFu);
    EXPECT_EQ(pixelAt(img, 7, 7), 0x646464u);
    EXPECT_EQ(pixelAt(img, 24, 24), 0x00FFFFu);
    EXPECT_EQ(pixelAt(img, 15, 15), 0x646464u);
}

TEST(XDC, TextLandsWhereTheFlagsSay)
{
    qtTestApp();
    GFont font("Arial", 10.0, GFont::Regular, 0);
    struct Case { unsigned flags; const char* what; };
    // Centre of the ink relative to the rectangle's centre: left, centre, right.
    const Case cases[] = {
        {DT_LEFT | DT_TOP | DT_SINGLELINE, "top left"},
        {DT_CENTER | DT_VCENTER | DT_SINGLELINE, "centred"},
        {DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, "bottom right"},
        {DT_CENTER | DT_VCENTER, "centred multi-line form"},
    };
    for (const Case& k : cases) {
        Canvas c(200, 60);
        c.dc.SelectFont(font);
        CRect r(0, 0, 200, 60);
        int h = c.dc.drawText("Wg", r, k.flags);
        EXPECT_GT(h, 0) << k.what;
        CRect ink = inkBox(c.done(), 0xFFFFFF);
        ASSERT_LT(ink.left, ink.right) << k.what << ": nothing drawn";
        int cx = (ink.left + ink.right) / 2, cy = (ink.top + ink.bottom) / 2;
        if (k.flags & DT_CENTER) {
            EXPECT_NEAR(cx, 100, 4) << k.what;
            EXPECT_NEAR(cy, 30, 5) << k.what;
        } else if (k.flags & DT_RIGHT) {
            EXPECT_GT(ink.left, 150) << k.what;
            EXPECT_GT(ink.top, 30) << k.what;
        } else {
            EXPECT_LT(ink.right, 50) << k.what;
            EXPECT_LT(ink.bottom, 30) << k.what;
        }
    }
}

TEST(XDC, TextIsClippedToItsRectangleAndTakesTheFontColour)
{
    qtTestApp();
    Canvas c(200, 40);
    GFont red("Arial", 14.0, GFont::Bold, 0x0000FF);
    CRect r(10, 10, 40, 30);
    c.dc.drawText("WWWWWWWWWW", r, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX, &red, VF_COLOR_DEFAULT, 4.0, nullptr);
    QImage img = c.done();
    CRect ink = inkBox(img, 0xFFFFFF);
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 40);
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.bottom, 30);
    // Somewhere the glyphs are solid red.
    bool red_found = false;
    for (int y = ink.top; y < ink.bottom; ++y)
        for (int x = ink.left; x < ink.right; ++x)
            red_found = red_found || pixelAt(img, x, y) == 0x0000FFu;
    EXPECT_TRUE(red_found);
}

// Drawing on a transparent background lays the text out once and reports
// the rectangle it took from that layout; filling the background measures
// first. Both report the same height and rectangle, and draw the same ink.
TEST(XDC, TextReportsTheSameRectangleWithOrWithoutABackground)
{
    qtTestApp();
    GFont font("Arial", 9.0, GFont::Regular, 0);
    struct Case {
        const char* text;
        unsigned flags;
    };
    const Case cases[] = {
        {"255", DT_CENTER | DT_SINGLELINE | DT_NOPREFIX},
        {"Dimmer", DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX},
        {"&Edit", DT_RIGHT | DT_BOTTOM | DT_SINGLELINE},
        {"Wide words that wrap", DT_LEFT | DT_WORDBREAK | DT_NOPREFIX},
        {"", DT_CENTER | DT_SINGLELINE},
        {"WWWWWWWWWWWWWWWWWWWW", DT_LEFT | DT_SINGLELINE | DT_NOPREFIX},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        int heights[2];
        CRect took[2];
        QImage ink[2];
        for (int opaque = 0; opaque < 2; ++opaque) {
            Canvas c(120, 60);
            c.dc.SetBkMode(!opaque);
            c.dc.SetBkColor(0xFFFFFF);   // the canvas's own white: the same pixels
            CRect r(4, 4, 100, 56);
            heights[opaque] = c.dc.drawText(k.text, r, k.flags, &font, VF_COLOR_DEFAULT, 4.0, &took[opaque]);
            ink[opaque] = c.done();
        }
        EXPECT_EQ(heights[0], heights[1]);
        EXPECT_EQ(took[0], took[1]);
        EXPECT_TRUE(ink[0] == ink[1]);
    }
}

TEST(XDC, MeasuringFollowsPrefixesAndWordBreaks)
{
    qtTestApp();
    GFont font("Arial", 8.0);
    EXPECT_EQ(XDC::measureText("", font), CSize(0, 0));
    CSize one = XDC::measureText("Create Universe", font);
    EXPECT_GT(one.cx, 0);
    EXPECT_GT(one.cy, 0);
    // Broken at a width narrower than the text: more than one line.
    CSize broken = XDC::measureText("Create Universe", font, DT_WORDBREAK | DT_NOPREFIX, one.cx / 2 + 4);
    EXPECT_GE(broken.cy, 2 * one.cy - 2);
    EXPECT_LT(broken.cx, one.cx);
    // "&&" is one "&" with prefix processing, two without.
    EXPECT_LT(XDC::measureText("a&&b", font, DT_SINGLELINE).cx, XDC::measureText("a&&b", font, DT_SINGLELINE | DT_NOPREFIX).cx);
    // DT_CALCRECT measures and draws nothing.
    Canvas c(200, 40);
    c.dc.SelectFont(font);
    CRect r(5, 5, 5, 5);
    int h = c.dc.drawText("Create Universe", r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(h, r.Height());
    EXPECT_NEAR(r.Width(), one.cx, 1);
    EXPECT_EQ(inkBox(c.done(), 0xFFFFFF).right, -1);
}

TEST(XMemDC, CopiesItsBufferToTheTargetAtTheSamePlace)
{
    qtTestApp();
    Canvas c(60, 40);
    c.dc.SetBkColor(0x646464);
    {
        XMemDC mem(c.dc, CRect(20, 10, 40, 30));
        mem.FillRect(CRect(25, 15, 30, 20), 0x0000FF);   // target coordinates
        // Nothing reaches the target before the buffer goes.
        EXPECT_EQ(pixelAt(c.image, 25, 15), 0xFFFFFFu);
    }
    QImage img = c.done();
    EXPECT_EQ(pixelAt(img, 25, 15), 0x0000FFu);
    EXPECT_EQ(pixelAt(img, 20, 10), 0x646464u);   // filled with the target's background
    EXPECT_EQ(pixelAt(img, 39, 29), 0x646464u);
    EXPECT_EQ(pixelAt(img, 19, 10), 0xFFFFFFu);   // outside the buffer untouched
    EXPECT_EQ(pixelAt(img, 40, 30), 0xFFFFFFu);
}

TEST(CColorStatic, PaintsItsBackgroundBorderAndPaddedText)
{
    qtTestApp();
    struct Probe : CColorStatic {
        CRect textRect;
        Probe() : CColorStatic(0xFFFFFF, 0x646464, SingleBorder) {}
        void paintText(XDC& dc, CRect& rect) override
        {
            textRect = rect;
            CColorStatic::paintText(dc, rect);
        }
    } swatch;
    swatch.resize(40, 20);
    swatch.SetPadding(GPadding(3, 2, 3, 2));
    swatch.SetWindowText("");
    QImage img = swatch.grab().toImage();
    EXPECT_EQ(pixelAt(img, 0, 0), 0xFFFFFFu);     // border in the text colour
    EXPECT_EQ(pixelAt(img, 39, 19), 0xFFFFFFu);
    EXPECT_EQ(pixelAt(img, 20, 10), 0x646464u);   // background
    EXPECT_EQ(swatch.textRect, CRect(4, 3, 36, 17));   // inside border and padding
    swatch.SetBackgroundColor(0x0000FF);
    EXPECT_EQ(pixelAt(swatch.grab().toImage(), 20, 10), 0x0000FFu);
}

TEST(GFont, PointsArePixelsOfA96DpiDesktopInAFaceWithTheSameMetrics)
{
    qtTestApp();
    if (GFont::installedFace("Arial") != "Liberation Sans" && GFont::installedFace("Arial") != "Arial")
        GTEST_SKIP() << "neither Arial nor Liberation Sans is installed";
    // As the desktop rounds them: 7 pt is 9.33 pixels, 8 pt 10.67.
    const struct { double points; int pixels; } sizes[] = {{6.0, 8}, {7.0, 9}, {8.0, 11}, {9.0, 12}, {10.0, 13}};
    QImage screen96(10, 10, QImage::Format_RGB32), screen192(10, 10, QImage::Format_RGB32);
    screen96.setDotsPerMeterX(3780);
    screen96.setDotsPerMeterY(3780);
    screen192.setDotsPerMeterX(7559);
    screen192.setDotsPerMeterY(7559);
    for (const auto& s : sizes) {
        const QFont f = GFont("Arial", s.points).toQFont();
        EXPECT_EQ(QFontInfo(f).pixelSize(), s.pixels) << s.points << " pt";
        // The resolution a device reports changes nothing.
        EXPECT_EQ(QFontMetrics(f, &screen96).height(), QFontMetrics(f, &screen192).height()) << s.points << " pt";
        EXPECT_EQ(QFontMetrics(f, &screen96).horizontalAdvance("Effects"),
                  QFontMetrics(f, &screen192).horizontalAdvance("Effects")) << s.points << " pt";
    }
    // The dialog face and Arial resolve to the same metric-compatible face
    // (fontconfig would give a wider one for the dialog face).
    for (const char* face : {"Arial", "MS Shell Dlg", "Helvetica"})
        EXPECT_EQ(QFontInfo(GFont(face, 8.0).toQFont()).family(), QFontInfo(GFont("Arial", 8.0).toQFont()).family())
            << face;
    // A font read back from a widget keeps its size.
    EXPECT_DOUBLE_EQ(GFont::fromQFont(GFont("Arial", 9.0).toQFont()).size(), 9.0);
}

TEST(XDC, TwoLinesInATileTooLowForThemStayWhole)
{
    // A universe tile's two lines of 8 points in its 18 pixels inside the frame.
    qtTestApp();
    const GFont font("Arial", 8.0, GFont::Italic, 0);
    for (unsigned flags : {unsigned(DT_CENTER), unsigned(DT_CENTER | DT_VCENTER)}) {
        Canvas c(120, 60);
        CRect r(10, 20, 100, 38);
        EXPECT_TRUE(XDC::textFits("DMX Universe\non DMX Server #1", font, flags, r));
        c.dc.drawText("DMX Universe\non DMX Server #1", r, flags | DT_NOCLIP, &font, 0, 4.0, nullptr);
        const CRect ink = inkBox(c.done(), 0xFFFFFF);
        EXPECT_GE(ink.top, r.top) << flags;
        EXPECT_LE(ink.bottom, r.bottom) << flags;
        EXPECT_GT(ink.Height(), 14) << flags << ": both lines are drawn";
    }
}
