// Paints every picture the programs load (image table, about box, icons,
// device pictures, masks) into a program folder:
//
//   kest_picturegen <program folder>            writes Images/, Device Images/,
//                                               Device Masks/ and icons/ there
//   kest_picturegen --sheet <program folder> <out.png>
//                                               one contact sheet of them all
//   kest_picturegen --desktop-icons <folder>    the programs' menu icons in
//                                               hicolor sizes (NxN/apps/*.png)
//
// The pictures are code so that they stay sharp, consistent and reviewable.
// One colour language throughout: dark grey tiles on the panels' greys, light
// glyphs, one blue accent (the pad frame's) for "on" and for emphasis, and
// warm white for light itself.
#include <QColor>
#include <QConicalGradient>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <functional>
#include "ui/KestlibImageNames.h"

namespace {

using kestpictures::Size;

// ---- colours ---------------------------------------------------------------
const QColor kPane(90, 90, 90);          // panels and the command bar
const QColor kControl(77, 77, 77);       // behind a control's pictures
const QColor kTile(58, 58, 58);
const QColor kTileTop(70, 70, 70);
const QColor kTileEdge(38, 38, 38);
const QColor kGlyph(232, 232, 232);
const QColor kGlyphDim(150, 150, 150);
// A COLORREF holds blue in its high byte: 102, 153, 255 are 0x66, 0x99, 0xFF, written in reverse.
// glyphOpen() repeats these numbers with an alpha value, so change both together.
const QColor kAccent(102, 153, 255);     // 0xFF9966 as COLORREF
const QColor kAccentDark(66, 110, 214);
// lamp(), aboutPicture() and the scanner's beam repeat this colour with their own alpha values; a
// new shade has to be entered there as well.
const QColor kWarm(255, 233, 176);       // light
const QColor kAmber(255, 179, 64);
const QColor kStop(236, 104, 80);

// Sized in pixels, not points, so that the text fills the same part of a picture whatever
// resolution the platform reports. The style hint leads Qt to another sans-serif font where this
// one is not installed.
QFont sans(int pixelSize, bool bold = false)
{
    QFont f("Liberation Sans");
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// A new QImage holds undefined pixels, so the fill is required and not just a background. The
// format keeps alpha, which the icons need for their clear corners.
QImage canvas(Size s, const QColor& fill)
{
    QImage img(s.width, s.height, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

// Render hints belong to the painter and not to the image. Each new painter on the same picture
// has to set them again, or its edges come out jagged.
void begin(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
}

// A raised tile: rounded, lit from above, one dark edge.
void tile(QPainter& p, const QRectF& r, qreal radius, const QColor& top, const QColor& bottom,
          const QColor& edge = kTileEdge)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(edge, 1));
    p.setBrush(g);
    // The half-pixel inset centres the 1-pixel pen on the outermost pixels. For a 32-pixel tile
    // the edge runs from 0.5 to 31.5 and fills the first and last pixel exactly; at 0 it would be
    // smeared over two pixels and half of it cut off.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

QPen glyphPen(const QColor& c, qreal w = 2.0)
{
    QPen pen(c, w);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A path through the points; closed unless `open`.
QPainterPath polyPath(std::initializer_list<QPointF> points, bool open = false)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF& pt : points) {
        if (first) path.moveTo(pt); else path.lineTo(pt);
        first = false;
    }
    // QPainter fills an open path as if it were closed. Callers that want only the line, such as
    // glyphOpen(), must clear the brush before drawing.
    if (!open) path.closeSubpath();
    return path;
}

// The sign of the programs: a lamp (blue rim, warm core) at `at` throwing a
// fading beam to the right up to x `reach`, `spread` above and below.
void lamp(QPainter& p, const QPointF& at, qreal radius, qreal reach, qreal spread)
{
    // `reach` is an x position and not a length: title() puts the lamp at 13 with a reach of 36,
    // which makes a beam 23 pixels long. The gradient ends at the same x, so the beam has faded
    // out completely at its far edge. The lamp is drawn afterwards and covers the beam's tip.
    QLinearGradient fade(at.x(), 0, reach, 0);
    fade.setColorAt(0, QColor(255, 233, 176, 230));
    fade.setColorAt(1, QColor(255, 233, 176, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(fade);
    p.drawPath(polyPath({at, QPointF(reach, at.y() - spread), QPointF(reach, at.y() + spread)}));
    p.setBrush(kAccent);
    p.drawEllipse(at, radius, radius);
    p.setBrush(kWarm);
    p.drawEllipse(at, radius * 0.42, radius * 0.42);
}

// ---- sliders and knobs -------------------------------------------------------
// The slider draws its texts over the top 21 and bottom 10 pixels and moves a
// 19 x 45 knob whose middle runs from y 299 (minimum) to y 50 (maximum).
constexpr qreal kKnobCentreX = 22.5;
// The ticks, the wedge and the groove all derive from these two, 249 pixels apart. They must
// follow the knob's real travel, or the scale no longer shows the value.
constexpr int kTrackTop = 50, kTrackBottom = 299;

QImage sliderTrack(bool dimmer)
{
    // Both sliders share the size of slot 0; the dimmer differs only by its wedge.
    QImage img = canvas(kestpictures::slotSize(0), kControl);
    QPainter p(&img);
    begin(p);
    p.fillRect(QRect(0, 0, 45, 22), QColor(64, 64, 64));
    p.fillRect(QRect(0, 325, 45, 10), QColor(64, 64, 64));
    // Scale on the left only, so sliders side by side do not double it:
    // eleven ticks, the ends and the middle longer.
    for (int i = 0; i <= 10; ++i) {
        // Counts upwards from the minimum: i = 0 gives y = 299.5, i = 5 gives 175 and i = 10 gives
        // 50.5, in steps of 24.9. The added half puts the end ticks on the middle of a pixel row,
        // so they stay sharp.
        qreal y = kTrackBottom - (kTrackBottom - kTrackTop) * i / 10.0 + 0.5;
        qreal len = (i % 5 == 0) ? 8 : 5;
        p.setPen(QPen(i % 5 == 0 ? QColor(170, 170, 170) : QColor(128, 128, 128), 1));
        // All ticks end at x = 14, so the longer ones at 0, 5 and 10 reach further left, away from
        // the groove.
        p.drawLine(QPointF(14 - len, y), QPointF(14, y));
    }
    if (dimmer) {
        // The light wedge: narrow and dark at the bottom, wide and warm at the top.
        QPainterPath wedge = polyPath({QPointF(33, kTrackBottom), QPointF(35, kTrackBottom), QPointF(41, kTrackTop),
                                       QPointF(33, kTrackTop)});
        // Runs from the bottom to the top, so position 0 is the dark end at the minimum.
        QLinearGradient g(0, kTrackBottom, 0, kTrackTop);
        g.setColorAt(0, QColor(60, 55, 45));
        g.setColorAt(1, kWarm);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawPath(wedge);
    }
    // The groove, a dark slot a little longer than the knob's travel.
    QRectF groove(kKnobCentreX - 2.5, kTrackTop - 12, 5, kTrackBottom - kTrackTop + 24);
    // The groove spans x 20 to 25 and y 38 to 311, which is 12 pixels beyond the travel at either
    // end.
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(24, 24, 24));
    p.drawRoundedRect(groove, 2.5, 2.5);
    // A lighter line along the right edge makes the slot look sunk into the panel.
    p.setPen(QPen(QColor(96, 96, 96), 1));
    p.drawLine(QPointF(groove.right() + 0.5, groove.top() + 3), QPointF(groove.right() + 0.5, groove.bottom() - 3));
    return img;
}

// slotPicture() finds a knob by comparing `file` with the name slotFile() returns, so the two must
// agree letter for letter. A name without an entry yields a null image, which writeAll() counts as
// a failure.
struct KnobColour {
    const char* file;
    QColor colour;
};
const KnobColour kKnobColours[] = {
    {"Knob-Grey.jpg", QColor(154, 154, 154)},   {"Knob-White.jpg", QColor(242, 242, 242)},
    {"Knob-Black.jpg", QColor(40, 40, 40)},     {"Knob-Cyan.jpg", QColor(46, 196, 230)},
    {"Knob-DarkCyan.jpg", QColor(24, 120, 140)}, {"Knob-SkyBlue.jpg", QColor(127, 196, 255)},
    {"Knob-Orange.jpg", QColor(255, 150, 40)},  {"Knob-Lillac.jpg", QColor(181, 140, 255)},
    {"Knob-DarkGreen.jpg", QColor(40, 120, 72)}, {"Knob-Red.jpg", QColor(229, 72, 59)},
    {"Knob-Green.jpg", QColor(76, 201, 90)},    {"Knob-Blue.jpg", QColor(61, 107, 255)},
};

QImage knob(const QColor& c)
{
    QImage img = canvas(kestpictures::slotSize(kestpictures::kKnobSlot), kControl);
    QPainter p(&img);
    begin(p);
    QRectF body(1, 1, 17, 43);
    // The edge is a much darker shade of the knob's own colour, so that it suits every entry of
    // the table.
    tile(p, body, 3, c.lighter(125), c.darker(130), c.darker(220));
    // Grip ridges above and below the middle, and the middle line that
    // marks the value.
    bool light = c.lightness() > 150;
    // Lightness is the mean of the largest and smallest channel. Grey at 154 is above the limit
    // and gets darker ridges and a dark line; orange, with 255 and 40, comes to about 147 and gets
    // lighter ridges and a white line.
    QColor ridge = light ? c.darker(150) : c.lighter(150);
    p.setPen(QPen(ridge, 1));
    // The ridges keep 6 pixels away from the middle, so the line that shows the value stands
    // alone.
    for (int dy : {-12, -9, -6, 6, 9, 12}) p.drawLine(QPointF(4, 22.5 + dy), QPointF(15, 22.5 + dy));
    p.setPen(QPen(light ? QColor(30, 30, 30) : QColor(255, 255, 255), 2));
    p.drawLine(QPointF(2, 22.5), QPointF(17, 22.5));
    return img;
}

// ---- command bar -------------------------------------------------------------
using Glyph = std::function<void(QPainter&)>;

// The glyph functions draw after the tile and in the same 32 x 32 coordinates, with no scaling of
// their own. The canvas has the bar's grey, so the tile's rounded corners blend in without
// transparency.
QImage barButton(const Glyph& glyph)
{
    QImage img = canvas(kestpictures::slotSize(4), kPane);
    QPainter p(&img);
    begin(p);
    tile(p, QRectF(0, 0, 32, 32), 6, kTileTop, kTile);
    glyph(p);
    return img;
}

void glyphSettings(QPainter& p)
{
    QPainterPath gear;
    const QPointF c(16, 16);
    const int teeth = 8;
    // Sixteen sectors of 22.5 degrees alternate between radius 10.5 for a tooth and 8 for a gap.
    // Sector 0 runs from -11.25 to 11.25 degrees. One sector ends at the angle where the next
    // begins, so the line between the two radii becomes the straight flank of a tooth.
    for (int i = 0; i < teeth * 2; ++i) {
        qreal a0 = (i - 0.5) * M_PI / teeth, a1 = (i + 0.5) * M_PI / teeth;
        qreal r = (i % 2 == 0) ? 10.5 : 8;
        QPointF p0 = c + QPointF(std::cos(a0) * r, std::sin(a0) * r);
        QPointF p1 = c + QPointF(std::cos(a1) * r, std::sin(a1) * r);
        if (i == 0) gear.moveTo(p0); else gear.lineTo(p0);
        gear.lineTo(p1);
    }
    gear.closeSubpath();
    gear.addEllipse(c, 3.5, 3.5);
    // With the odd-even rule the circle inside the outline is a hole, through which the tile
    // shows.
    gear.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyph);
    p.drawPath(gear);
}

void glyphPower(QPainter& p)
{
    p.setPen(glyphPen(kStop, 2.5));
    p.setBrush(Qt::NoBrush);
    // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. Starting at
    // 120 and spanning 300 degrees leaves open the 60 degrees around the top, where the upright
    // bar goes.
    p.drawArc(QRectF(8, 8.5, 16, 16), 120 * 16, 300 * 16);
    p.drawLine(QPointF(16, 6), QPointF(16, 15));
}

void glyphText(QPainter& p, const QString& text, const QFont& font, const QColor& c)
{
    p.setFont(font);
    p.setPen(c);
    p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, text);
}

void glyphHelp(QPainter& p) { glyphText(p, "?", sans(21, true), kGlyph); }

void glyphAbout(QPainter& p)
{
    p.setPen(glyphPen(kGlyph, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(6, 6, 20, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyph);
    // The dot and the stem are both centred on x = 16: 14.6 + 1.4 and 14.75 + 1.25. Whoever
    // changes a width has to move the left edge with it.
    p.drawEllipse(QRectF(14.6, 9.5, 2.8, 2.8));
    p.drawRoundedRect(QRectF(14.75, 14, 2.5, 8.5), 1, 1);
}

// The slanted corner from (19, 5.5) to (24, 10.5) is where glyphNew() draws the fold. The fold
// uses the same points, so move both together.
QPainterPath pageOutline()
{
    QPainterPath page =
        polyPath({QPointF(9, 5.5), QPointF(19, 5.5), QPointF(24, 10.5), QPointF(24, 26.5), QPointF(9, 26.5)});
    return page;
}

void glyphNew(QPainter& p)
{
    p.setPen(glyphPen(kGlyph, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(pageOutline());
    p.drawPolyline(QPolygonF({QPointF(19, 5.5), QPointF(19, 10.5), QPointF(24, 10.5)}));
    // The plus sits in the middle of the page, at x = 16.5, below the fold.
    p.setPen(glyphPen(kAccent, 2.2));
    p.drawLine(QPointF(16.5, 14), QPointF(16.5, 22));
    p.drawLine(QPointF(12.5, 18), QPointF(20.5, 18));
}

void glyphOpen(QPainter& p)
{
    p.setPen(glyphPen(kGlyph, 1.8));
    p.setBrush(Qt::NoBrush);
    QPainterPath back = polyPath(
        {QPointF(6, 24), QPointF(6, 9), QPointF(12, 9), QPointF(14, 11), QPointF(23, 11), QPointF(23, 14)}, true);
    p.drawPath(back);
    QPainterPath front = polyPath({QPointF(6, 24), QPointF(10, 14.5), QPointF(27, 14.5), QPointF(23, 24)});
    // The accent colour, partly transparent, so that the back of the folder still shows through
    // the front.
    p.setBrush(QColor(102, 153, 255, 110));
    p.drawPath(front);
}

void floppy(QPainter& p)
{
    p.setPen(glyphPen(kGlyph, 1.8));
    p.setBrush(Qt::NoBrush);
    QPainterPath body = polyPath({QPointF(7, 6), QPointF(22, 6), QPointF(26, 10), QPointF(26, 26), QPointF(7, 26)});
    p.drawPath(body);
    p.drawRect(QRectF(11, 6, 9, 6));
    // Only the label is filled; the shutter above stays an outline, which tells the two apart at
    // this size.
    p.setBrush(kGlyph);
    p.drawRect(QRectF(11, 17, 11, 9));
}

void glyphSave(QPainter& p) { floppy(p); }

void glyphSaveAs(QPainter& p)
{
    floppy(p);
    // A pencil across the corner: the copy under a new name.
    p.setPen(QPen(kTileEdge, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(17, 27), QPointF(28, 16));
    // Three wide on top of the dark stroke of five, which leaves a rim of one pixel on each side.
    // Without the rim the pencil would run into the light lines of the disk.
    p.setPen(glyphPen(kAccent, 3));
    p.drawLine(QPointF(17, 27), QPointF(28, 16));
}

void glyphMap(QPainter& p)
{
    // A table with a header row: where each device is patched.
    QRectF r(6, 7, 20, 18);
    // The header is filled first, so that the table's outline and the column line are drawn over
    // it and stay unbroken.
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRect(QRectF(r.left(), r.top(), r.width(), 5));
    p.setPen(glyphPen(kGlyph, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    p.setPen(QPen(kGlyph, 1));
    for (qreal y : {17.0, 21.0}) p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    p.drawLine(QPointF(13, r.top()), QPointF(13, r.bottom()));
}

// With `rgb` the name must begin with "Kest" and go on for three more letters, which are coloured
// one by one. The first part is drawn as fixed text and not taken from `name`.
QImage title(const QString& name, const QString& role, bool rgb)
{
    QImage img = canvas(kestpictures::slotSize(kestpictures::kTitleSlot), kPane);
    QPainter p(&img);
    begin(p);
    tile(p, QRectF(0, 0, 200, 32), 6, kTileTop, kTile);
    lamp(p, QPointF(13, 16), 5, 36, 10);

    QFont big = sans(17, true);
    p.setFont(big);
    QRectF nameRect(42, 0, 100, 32);
    if (rgb) {
        // "Kest" in white, then h, u, e in red, green and blue.
        const QColor letters[] = {QColor(240, 80, 70), QColor(90, 210, 100), kAccent};
        QFontMetricsF fm(big);
        qreal x = 42;
        p.setPen(kGlyph);
        p.drawText(QRectF(x, 0, 100, 32), Qt::AlignLeft | Qt::AlignVCenter, "Kest");
        // Each piece starts where the font says the one before ended, so the coloured letters
        // stand as close as in a single word.
        x += fm.horizontalAdvance("Kest");
        for (int i = 0; i < 3; ++i) {
            // Picks letters 4, 5 and 6: h, u and e of "Kesthue". Past the end of a shorter name
            // mid() returns an empty string, and nothing is drawn.
            QString ch = name.mid(4 + i, 1);
            p.setPen(letters[i]);
            p.drawText(QRectF(x, 0, 40, 32), Qt::AlignLeft | Qt::AlignVCenter, ch);
            x += fm.horizontalAdvance(ch);
        }
        nameRect.setWidth(x - 42);
    } else {
        p.setPen(kGlyph);
        p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
        nameRect.setWidth(QFontMetricsF(big).horizontalAdvance(name));
    }
    p.setFont(sans(10));
    p.setPen(QColor(190, 190, 190));
    // The box ends at 192, which leaves 8 pixels to the right edge of the 200-pixel tile.
    p.drawText(QRectF(0, 0, 192, 32), Qt::AlignRight | Qt::AlignVCenter, role.toUpper());
    return img;
}

// ---- controls ----------------------------------------------------------------
QImage triggerButton(bool armed)
{
    QImage img = canvas(kestpictures::slotSize(3), kPane);
    QPainter p(&img);
    begin(p);
    if (armed)
        tile(p, QRectF(0, 0, 96, 24), 5, kAmber.lighter(115), kAmber.darker(115), kAmber.darker(200));
    else
        tile(p, QRectF(0, 0, 96, 24), 5, kTileTop, kTile);
    p.setPen(Qt::NoPen);
    // Dark on the amber tile, dim grey on the dark one: the sign and the text follow the
    // background, so both states have contrast and the idle one looks switched off.
    p.setBrush(armed ? QColor(60, 40, 10) : kGlyphDim);
    QPainterPath play = polyPath({QPointF(11, 7), QPointF(19, 12), QPointF(11, 17)});
    p.drawPath(play);
    p.setFont(sans(11, true));
    p.setPen(armed ? QColor(40, 26, 6) : kGlyphDim);
    // Centred in the space right of the arrow, from x = 22 to 92, not in the whole button.
    p.drawText(QRectF(22, 0, 70, 24), Qt::AlignCenter, "TRIGGER");
    return img;
}

QImage switchPicture(bool on)
{
    QImage img = canvas(kestpictures::slotSize(14), kControl);
    QPainter p(&img);
    begin(p);
    QRectF r(5, 5, 35, 35);
    if (on)
        tile(p, r, 9, kAccent.lighter(110), kAccentDark, kAccentDark.darker(160));
    else
        tile(p, r, 9, QColor(52, 52, 52), QColor(40, 40, 40), QColor(28, 28, 28));
    // The state shows twice, by the tile's colour and by the brightness of the sign.
    QColor g = on ? QColor(255, 255, 255) : kGlyphDim;
    p.setPen(glyphPen(g, 2.5));
    p.setBrush(Qt::NoBrush);
    // The same arc as in glyphPower(), open for 60 degrees at the top.
    p.drawArc(QRectF(14.5, 15, 16, 16), 120 * 16, 300 * 16);
    p.drawLine(QPointF(22.5, 12), QPointF(22.5, 21));
    return img;
}

QImage colorVariable()
{
    Size s = kestpictures::slotSize(16);
    QImage img = canvas(s, kControl);
    QPainter p(&img);
    begin(p);
    // A pale spectrum, light enough for the cell's black text.
    QLinearGradient hue(0, 0, s.width, 0);
    // Hues in steps of 60 degrees; the remainder brings the seventh stop from 360 back to 0, so
    // both ends are red. The low saturation of 80 out of 255 keeps the strip pale.
    for (int i = 0; i <= 6; ++i) hue.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 80, 255));
    p.fillRect(QRect(0, 0, s.width, s.height), hue);
    // The colour wheel left of the name.
    QConicalGradient wheel(QPointF(12, 14), 90);
    // The same hues at full saturation. The first and last stop must be equal, or a hard seam
    // would show where the circle closes.
    for (int i = 0; i <= 6; ++i) wheel.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 255, 255));
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(wheel);
    p.drawEllipse(QPointF(12, 14), 8, 8);
    // White in the centre fading to clear at the rim, which leaves the pure hues at the edge. It
    // is painted slightly smaller than the wheel, with radius 7.5 against 8, to spare the dark
    // outline.
    QRadialGradient white(QPointF(12, 14), 8);
    white.setColorAt(0, QColor(255, 255, 255, 255));
    white.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(white);
    p.drawEllipse(QPointF(12, 14), 7.5, 7.5);
    return img;
}

// Pad step buttons: slot 17 + 8 × on + 2 × direction + fast.
QImage padButton(int dir, bool fast, bool on)
{
    // The size depends on the direction alone; the slow, unlit slot of that direction stands for
    // its fast and lit forms too.
    Size s = kestpictures::slotSize(17 + 2 * dir);
    QImage img = canvas(s, kControl);
    QPainter p(&img);
    begin(p);
    QRectF r(0, 0, s.width, s.height);
    if (on)
        tile(p, r, 3, kAccent.lighter(110), kAccentDark, kAccentDark.darker(160));
    else
        tile(p, r, 3, kTileTop, kTile);
    p.setPen(Qt::NoPen);
    p.setBrush(on ? QColor(255, 255, 255) : QColor(210, 210, 210));
    // One arrow pointing right at the origin, turned for the direction.
    const qreal angle[] = {180, 0, -90, 90};
    // Moved to the centre first and turned second, so that the arrow rotates about the middle of
    // the button. Directions 0 to 3 point left, right, up and down: y grows downwards, so -90
    // turns the arrow up.
    p.translate(s.width / 2.0, s.height / 2.0);
    p.rotate(angle[dir]);
    auto arrow = [&](qreal x) {
        QPainterPath a = polyPath({QPointF(x + 3.5, 0), QPointF(x - 3, -5), QPointF(x - 3, 5)});
        p.drawPath(a);
    };
    if (fast) {
        // Two arrows 7 units apart, together reaching from -6 to 7.5. The single one is shifted by
        // half a unit to look centred.
        arrow(-3);
        arrow(4);
    } else {
        arrow(0.5);
    }
    return img;
}

// ---- about box ------------------------------------------------------------------
QImage aboutPicture()
{
    Size s = kestpictures::kAboutSize;
    QImage img = canvas(s, QColor(244, 244, 244));
    QPainter p(&img);
    begin(p);
    // The dark banner above the information text (the text box sits on the
    // light lower part, which it shows through).
    const int banner = 130;
    QLinearGradient g(0, 0, 0, banner);
    g.setColorAt(0, QColor(36, 36, 36));
    g.setColorAt(1, QColor(64, 64, 64));
    p.fillRect(QRect(0, 0, s.width, banner), g);
    // A spotlight from the top left.
    QPainterPath beam = polyPath({QPointF(48, 34), QPointF(250, banner), QPointF(110, banner)});
    QLinearGradient bg(48, 34, 180, banner);
    // The gradient starts at the lamp and runs along the beam, so the light is strongest at its
    // source and gone at the banner's lower edge.
    bg.setColorAt(0, QColor(255, 233, 176, 170));
    bg.setColorAt(1, QColor(255, 233, 176, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawPath(beam);
    // Keeps the shift and the rotation to the lamp's housing; what follows is placed in picture
    // coordinates again.
    p.save();
    p.translate(44, 30);
    p.rotate(35);
    tile(p, QRectF(-14, -9, 28, 18), 4, QColor(90, 90, 90), QColor(50, 50, 50), QColor(20, 20, 20));
    p.restore();
    // The pen was set by tile() inside the saved state, so restore() has brought back the earlier
    // one: the lens has no outline.
    p.setBrush(kWarm);
    p.drawEllipse(QPointF(52, 37), 5, 5);
    // Drawn after the beam, so the stripe cuts it off cleanly where the light part begins.
    p.fillRect(QRect(0, banner, s.width, 3), kAccent);

    p.setFont(sans(40, true));
    p.setPen(kGlyph);
    p.drawText(QRectF(150, 22, 240, 50), Qt::AlignLeft | Qt::AlignVCenter, "Kestrom");
    p.setFont(sans(14));
    p.setPen(QColor(200, 200, 200));
    p.drawText(QRectF(152, 72, 240, 24), Qt::AlignLeft | Qt::AlignVCenter, "DMX lighting control");
    return img;
}

// ---- icons ----------------------------------------------------------------------
// Icons are drawn on a 32-unit grid; `px` is the size painted, so the
// desktop's larger icons are drawn again rather than blown up.
void iconPainter(QPainter& p, int px)
{
    begin(p);
    // Everything drawn later is in units of the 32-unit grid, pen widths included: at 64 pixels
    // each unit is 2 pixels, so a tile's edge becomes 2 pixels wide.
    p.scale(px / 32.0, px / 32.0);
}

QImage iconCanvas(const QColor& top, const QColor& bottom, int px)
{
    // Clear instead of panel grey, because an icon can stand on any background and only its
    // rounded tile should show.
    QImage img = canvas({px, px}, Qt::transparent);
    QPainter p(&img);
    iconPainter(p, px);
    tile(p, QRectF(0, 0, 32, 32), 7, top, bottom, bottom.darker(170));
    return img;
}

void faderGlyphs(QPainter& p, int count, qreal left, qreal step)
{
    for (int i = 0; i < count; ++i) {
        qreal x = left + i * step;
        p.setPen(glyphPen(QColor(30, 30, 30), 2));
        p.drawLine(QPointF(x, 7), QPointF(x, 25));
        // A fixed pattern that looks irregular: the first four knobs sit at 10, 17, 12 and 19.
        // Being computed, it is the same on every run and at every size.
        qreal y = 10 + ((i * 7) % 12);
        p.setPen(Qt::NoPen);
        p.setBrush(kGlyph);
        p.drawRoundedRect(QRectF(x - 3.5, y - 2.5, 7, 5), 1.5, 1.5);
    }
}

void sceneGrid(QPainter& p, const QRectF& area, const QColor& lit)
{
    // The gap between the cells is 2 units: an area of 20 x 16 gives four cells of 9 x 7. They are
    // numbered row by row, so cell 1, the coloured one, is at the top right.
    qreal w = (area.width() - 2) / 2, h = (area.height() - 2) / 2;
    for (int k = 0; k < 4; ++k) {
        QRectF cell(area.left() + (k % 2) * (w + 2), area.top() + (k / 2) * (h + 2), w, h);
        p.setPen(Qt::NoPen);
        p.setBrush(k == 1 ? lit : kGlyph);
        p.drawRoundedRect(cell, 2, 2);
    }
}

void sparkle(QPainter& p, const QPointF& c, qreal r, const QColor& colour)
{
    QPainterPath star;
    for (int i = 0; i < 8; ++i) {
        // Eight corners 45 degrees apart, starting straight up. Every second one lies at 0.38 of
        // the radius, which makes a star with four points.
        qreal a = i * M_PI / 4 - M_PI / 2;
        qreal rr = (i % 2 == 0) ? r : r * 0.38;
        QPointF pt = c + QPointF(std::cos(a) * rr, std::sin(a) * rr);
        if (i == 0) star.moveTo(pt); else star.lineTo(pt);
    }
    star.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(star);
}

// Chosen by file name; an unknown name leaves the plain tile. The caller may pass a larger `px` to
// have the icon drawn anew at that size.
QImage icon(const QString& file, int px = kestpictures::kIconSize.width)
{
    QImage img = iconCanvas(kTileTop, kTile, px);
    QPainter p(&img);
    // This is a second painter on the picture, and iconCanvas()'s scale ended with its own.
    // Without this call the drawing would keep its 32-pixel size in a corner of a larger icon.
    iconPainter(p, px);
    if (file == "Master Faders.ico") {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawRoundedRect(QRectF(4, 4, 24, 24), 4, 4);
        faderGlyphs(p, 3, 10, 6);
    } else if (file == "Scenes.ico") {
        sceneGrid(p, QRectF(6, 8, 20, 16), kAccent);
    } else if (file == "Effects.ico") {
        sparkle(p, QPointF(16, 16), 11, kAmber);
    } else if (file == "Scenes and Effects.ico") {
        sceneGrid(p, QRectF(4, 9, 18, 14), kAccent);
        // Drawn after the grid, whose upper right corner it overlaps on purpose of the combined
        // sign.
        sparkle(p, QPointF(23, 10), 7.5, kAmber);
    } else if (file == "Kestrom.ico") {
        lamp(p, QPointF(10, 16), 6, 29, 9);
    } else if (file == "Kestdesk.ico") {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(36, 36, 36));
        p.drawRoundedRect(QRectF(4, 5, 24, 22), 3, 3);
        faderGlyphs(p, 4, 8.5, 5);
    } else if (file == "Kesthue.ico") {
        p.setPen(Qt::NoPen);
        // Adds the channels instead of covering them, as coloured light does. Where all three
        // discs meet the sums are at least 290, 300 and 310, which are capped at 255 and give
        // white.
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        p.setBrush(QColor(200, 40, 40));
        p.drawEllipse(QPointF(16, 12), 7, 7);
        p.setBrush(QColor(40, 170, 50));
        p.drawEllipse(QPointF(11.5, 19.5), 7, 7);
        p.setBrush(QColor(50, 90, 220));
        p.drawEllipse(QPointF(20.5, 19.5), 7, 7);
    } else if (file == "Kestpilot.ico") {
        // A hand-held remote with its scene buttons.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 30, 30));
        p.drawRoundedRect(QRectF(9, 4, 14, 24), 3, 3);
        sceneGrid(p, QRectF(11.5, 7, 9, 9), kAccent);
        p.setBrush(kStop);
        p.drawEllipse(QPointF(16, 22), 2.5, 2.5);
    }
    return img;
}

// ---- device pictures ---------------------------------------------------------------
QImage deviceCanvas()
{
    Size s = kestpictures::kDeviceSize;
    QImage img = canvas(s, QColor(46, 46, 46));
    QPainter p(&img);
    // The bright spot lies a little above the middle, at 40 percent of the height, behind the
    // device.
    QRadialGradient g(QPointF(s.width / 2.0, s.height * 0.4), s.width * 0.7);
    g.setColorAt(0, QColor(72, 72, 72));
    g.setColorAt(1, QColor(40, 40, 40));
    p.fillRect(img.rect(), g);
    return img;
}

QLinearGradient metal(const QRectF& r, bool vertical = true)
{
    // `vertical` describes the body, not the gradient: an upright body is shaded from left to
    // right, so its highlight runs down it. A lying one is shaded from top to bottom.
    QLinearGradient g(r.topLeft(), vertical ? r.topRight() : r.bottomLeft());
    g.setColorAt(0, QColor(110, 110, 110));
    g.setColorAt(0.45, QColor(200, 200, 200));
    g.setColorAt(1, QColor(90, 90, 90));
    return g;
}

void lens(QPainter& p, const QPointF& c, qreal r)
{
    QRadialGradient g(c, r);
    g.setColorAt(0, QColor(255, 255, 255));
    g.setColorAt(0.5, kWarm);
    g.setColorAt(1, QColor(200, 150, 70));
    p.setPen(QPen(QColor(30, 30, 30), 1.5));
    p.setBrush(g);
    p.drawEllipse(c, r, r);
}

void yoke(QPainter& p, qreal top, qreal bottom)
{
    p.setPen(QPen(QColor(20, 20, 20), 1));
    p.setBrush(QColor(150, 150, 150));
    // A U with arms 6 wide, from x = 18 to 70 and so centred on 44, like the cans and lenses that
    // go with it. `top` is where the arms end and `bottom` the underside. It has to be drawn
    // before the body it carries.
    QPainterPath u = polyPath({QPointF(18, top), QPointF(24, top), QPointF(24, bottom - 6), QPointF(64, bottom - 6),
                               QPointF(64, top), QPointF(70, top), QPointF(70, bottom), QPointF(18, bottom)});
    p.drawPath(u);
}

QImage device(const QString& file)
{
    QImage img = deviceCanvas();
    QPainter p(&img);
    begin(p);
    // The parts are painted from back to front, since each covers what lies behind it. A name
    // without a branch gets the can with the question mark.
    if (file == "ParCan.jpg") {
        yoke(p, 24, 72);
        QRectF can(22, 18, 44, 46);
        p.setPen(QPen(QColor(20, 20, 20), 1.5));
        p.setBrush(metal(can));
        p.drawRoundedRect(can, 8, 8);
        lens(p, QPointF(44, 41), 15);
        p.setPen(QPen(QColor(40, 40, 40), 2));
        p.drawLine(QPointF(34, 80), QPointF(54, 80));
    } else if (file == "MovingHead.jpg") {
        QRectF base(16, 62, 56, 18);
        p.setPen(QPen(QColor(20, 20, 20), 1.5));
        p.setBrush(metal(base, false));
        p.drawRoundedRect(base, 4, 4);
        yoke(p, 22, 62);
        // The head takes its thin outline from the pen yoke() left set; a change there shows here
        // too.
        p.setBrush(metal(QRectF(26, 14, 36, 40)));
        p.drawEllipse(QRectF(26, 14, 36, 40));
        lens(p, QPointF(44, 34), 11);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QPointF(64, 71), 2.5, 2.5);
    } else if (file == "Scanner.jpg") {
        QRectF body(10, 34, 52, 24);
        p.setPen(QPen(QColor(20, 20, 20), 1.5));
        p.setBrush(metal(body, false));
        p.drawRoundedRect(body, 4, 4);
        // The mirror and the beam it throws.
        QPainterPath beam = polyPath({QPointF(70, 44), QPointF(84, 10), QPointF(88, 18)});
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 233, 176, 170));
        p.drawPath(beam);
        p.setPen(QPen(QColor(20, 20, 20), 1.5));
        p.setBrush(QColor(190, 220, 255));
        p.drawPolygon(QPolygonF({QPointF(62, 36), QPointF(78, 50), QPointF(74, 56), QPointF(62, 52)}));
        p.setPen(QPen(QColor(150, 150, 150), 3));
        p.drawLine(QPointF(22, 58), QPointF(22, 72));
        p.drawLine(QPointF(50, 58), QPointF(50, 72));
    } else if (file == "Dimmer.jpg") {
        QRectF rack(12, 20, 64, 48);
        p.setPen(QPen(QColor(20, 20, 20), 1.5));
        p.setBrush(QColor(36, 36, 36));
        p.drawRoundedRect(rack, 4, 4);
        for (int i = 0; i < 4; ++i) {
            qreal x = 22 + i * 14.5;
            p.setPen(QPen(QColor(16, 16, 16), 3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(x, 28), QPointF(x, 60));
            // Scattered by a fixed rule: the four knobs sit at y = 32, 41, 50 and 35.
            qreal y = 32 + (i * 9) % 24;
            p.setPen(QPen(QColor(20, 20, 20), 1));
            p.setBrush(QColor(230, 230, 230));
            p.drawRoundedRect(QRectF(x - 4.5, y - 3, 9, 6), 1.5, 1.5);
            p.setPen(Qt::NoPen);
            // The first three channels have a lit lamp, the last a dark one.
            p.setBrush(i < 3 ? kWarm : QColor(80, 80, 80));
            p.drawEllipse(QPointF(x, 24.5), 1.6, 1.6);
        }
    } else if (file == "LEDBar.jpg") {
        QRectF bar(6, 34, 76, 20);
        p.setPen(QPen(QColor(20, 20, 20), 1.5));
        p.setBrush(QColor(34, 34, 34));
        p.drawRoundedRect(bar, 4, 4);
        const QColor leds[] = {QColor(240, 70, 60), QColor(80, 210, 90), kAccent, QColor(255, 255, 255)};
        for (int i = 0; i < 8; ++i) {
            // Eight lamps 9 apart, from x = 12.5 to 75.5. The four colours are used twice in turn.
            QPointF c(12.5 + i * 9, 44);
            QRadialGradient g(c, 4);
            g.setColorAt(0, QColor(255, 255, 255));
            g.setColorAt(1, leds[i % 4]);
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawEllipse(c, 3.6, 3.6);
        }
        p.setPen(QPen(QColor(150, 150, 150), 3));
        p.drawLine(QPointF(18, 54), QPointF(14, 66));
        p.drawLine(QPointF(70, 54), QPointF(74, 66));
    } else {
        // Unknown: a plain can with a question mark.
        QRectF can(22, 16, 44, 50);
        p.setPen(QPen(QColor(20, 20, 20), 1.5));
        p.setBrush(QColor(90, 90, 90));
        p.drawRoundedRect(can, 8, 8);
        p.setFont(sans(34, true));
        p.setPen(kGlyph);
        p.drawText(can, Qt::AlignCenter, "?");
        p.setPen(QPen(QColor(110, 110, 110), 3));
        p.drawLine(QPointF(34, 76), QPointF(54, 76));
    }
    return img;
}

// ---- masks -------------------------------------------------------------------------
QImage mask(const QString& file)
{
    Size s = kestpictures::kMaskSize;
    // Shapes are painted light on black, so whatever a branch leaves untouched stays black.
    QImage img = canvas(s, Qt::black);
    QPainter p(&img);
    begin(p);
    QPointF c(s.width / 2.0, s.height / 2.0);
    p.setPen(Qt::NoPen);
    if (file == "Wash.png") {
        // The gradient has the same radius as the circle and is black at its end, so the shape
        // fades into the background without a visible rim.
        QRadialGradient g(c, 31);
        g.setColorAt(0, Qt::white);
        g.setColorAt(1, Qt::black);
        p.setBrush(g);
        p.drawEllipse(c, 31, 31);
    } else if (file == "Beam.png") {
        p.setBrush(Qt::white);
        p.drawEllipse(c, 9, 9);
    } else if (file == "Star.png") {
        sparkle(p, c, 29, Qt::white);
    } else {
        QRadialGradient g(c, 24);
        g.setColorAt(0, Qt::white);
        // White up to 0.8 of the radius, 19.2 of 24 units, then down to black over the remaining
        // 4.8: a disc with a soft edge. File names without a branch of their own get this one.
        g.setColorAt(0.8, Qt::white);
        g.setColorAt(1, Qt::black);
        p.setBrush(g);
        p.drawEllipse(c, 24, 24);
    }
    // The painter has to finish before the picture is read for the conversion. The result keeps a
    // single grey channel.
    p.end();
    return img.convertToFormat(QImage::Format_Grayscale8);
}

// ---- the catalogue -------------------------------------------------------------------
struct Picture {
    QString folder;   // relative to the program folder
    QString file;
    // Null when nothing could be painted for the file; writeAll() counts that as a failure.
    QImage image;
};

QImage slotPicture(int slot, int kind)
{
    if (slot == 0 || slot == 1) return sliderTrack(slot == 1);
    if (slot == 2 || slot == 3) return triggerButton(slot == 3);
    if (slot >= 4 && slot <= 12) {
        // In slot order, starting at slot 4. A glyph inserted in the middle would move all later
        // ones to the wrong button.
        const Glyph glyphs[] = {glyphSettings, glyphPower, glyphHelp, glyphAbout, glyphNew,
                                glyphOpen,     glyphSave,  glyphSaveAs, glyphMap};
        return barButton(glyphs[slot - 4]);
    }
    if (slot == kestpictures::kTitleSlot) {
        switch (kind) {
        case 20001: return title("Kestdesk", "Console", false);
        case 20005: return title("Kesthue", "RGB Console", true);
        case 20003: return title("Kestrom", "Theatre", false);
        case 20004: return title("Kestrom", "DJ", false);
        // Kind 20002 has no case of its own and gets this title, as does any unknown kind.
        default: return title("Kestrom", "Manager", false);
        }
    }
    if (slot == 14 || slot == 15) return switchPicture(slot == 15);
    if (slot == 16) return colorVariable();
    if (slot < kestpictures::kKnobSlot) {
        // Takes the pad numbering apart. Slot 30 gives k = 13: 13 % 8 / 2 is direction 2, the odd
        // number means fast, and 8 or more means on. Put together again, 17 + 8 + 4 + 1 is 30.
        int k = slot - 17;
        return padButton((k % 8) / 2, k % 2 == 1, k >= 8);
    }
    const char* file = kestpictures::slotFile(slot, kind);
    for (const KnobColour& kc : kKnobColours)
        if (QString(kc.file) == file) return knob(kc.colour);
    return QImage();
}

QList<Picture> catalogue()
{
    QList<Picture> out;
    QStringList seen;
    // The order matters: where several kinds name the same file, the first kind in this list
    // decides its picture.
    const int kinds[] = {20002, 20001, 20005, 20003, 20004};
    for (int kind : kinds) {
        for (int slot = 0; slot < kestpictures::kSlotCount; ++slot) {
            QString file = kestpictures::slotFile(slot, kind);
            // Kinds share many slots' files, or may do so; each file name is painted and written
            // once.
            if (seen.contains(file)) continue;
            seen << file;
            out.append({"Images", file, slotPicture(slot, kind)});
        }
    }
    out.append({"Images", kestpictures::kAboutFile, aboutPicture()});
    for (const char* f : kestpictures::kIconFiles) out.append({kestpictures::kIconFolder, f, icon(f)});
    for (const char* f : kestpictures::kDeviceFiles) out.append({"Device Images", f, device(f)});
    for (const char* f : kestpictures::kMaskFiles) out.append({"Device Masks", f, mask(f)});
    return out;
}

bool save(const QImage& image, const QString& path)
{
    QImageWriter writer(path);
    if (path.endsWith(".jpg")) {
        writer.setFormat("jpeg");
        writer.setQuality(95);
        // Flatten onto white first: JPEG has no alpha.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        // A temporary painter, which ends with this statement, so the flattened picture is
        // complete before it is written.
        QPainter(&flat).drawImage(0, 0, image);
        if (writer.write(flat)) return true;
    } else {
        // Icons get their format by name; for other files, such as .png, the writer goes by the
        // suffix.
        if (path.endsWith(".ico")) writer.setFormat("ico");
        if (writer.write(image)) return true;
    }
    std::fprintf(stderr, "kest_picturegen: %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    return false;
}

int writeAll(const QString& root)
{
    int failures = 0;
    for (const Picture& pic : catalogue()) {
        QDir dir(root);
        // Without its folder nothing can be written, so this ends the run. A single picture that
        // fails is only counted, and the rest are still written; either way the result is 1.
        if (!dir.mkpath(pic.folder)) {
            std::fprintf(stderr, "kest_picturegen: cannot make %s\n", qPrintable(dir.filePath(pic.folder)));
            return 1;
        }
        if (pic.image.isNull() || !save(pic.image, dir.filePath(pic.folder + "/" + pic.file))) ++failures;
    }
    return failures ? 1 : 0;
}

// Every picture as written (read back from the files), twice its size, with
// its name, on the panels' grey.
int contactSheet(const QString& root, const QString& out)
{
    const int scale = 2, columns = 6, cellW = 250, label = 16;
    QList<Picture> pics = catalogue();
    QList<QImage> loaded;
    QList<int> rowHeights;
    // The first of two passes: it loads the files and finds each row's height, which must be known
    // before the sheet can be created.
    for (int i = 0; i < pics.size(); ++i) {
        QImage img(QDir(root).filePath(pics[i].folder + "/" + pics[i].file));
        if (img.isNull()) std::fprintf(stderr, "kest_picturegen: cannot read %s\n", qPrintable(pics[i].file));
        QSize shown = img.size() * scale;
        // Pictures too wide for a cell when doubled are fitted to 240 pixels instead: a title of
        // 200 x 32 becomes 240 x 38. The 10000 only keeps the height from limiting the result.
        if (shown.width() > cellW - 10) shown = img.size().scaled(cellW - 10, 10000, Qt::KeepAspectRatio);
        loaded.append(img.isNull() ? QImage() : img.scaled(shown, Qt::KeepAspectRatio, Qt::FastTransformation));
        int row = i / columns;
        if (row >= rowHeights.size()) rowHeights.append(0);
        // The tallest picture of the row plus 30 pixels for label and margins. An unreadable file
        // has height 0 here and still gets its labelled cell.
        rowHeights[row] = std::max(rowHeights[row], loaded.last().height() + label + 14);
    }
    int height = 0;
    for (int h : rowHeights) height += h;
    QImage sheet(columns * cellW, height, QImage::Format_RGB32);
    sheet.fill(kPane);
    QPainter p(&sheet);
    p.setFont(sans(11));
    int y = 0;
    for (int i = 0; i < pics.size(); ++i) {
        int row = i / columns, col = i % columns;
        // At the start of each later row, moves down by the height of the row just finished.
        if (col == 0 && row > 0) y += rowHeights[row - 1];
        QRect cell(col * cellW, y, cellW, rowHeights[row]);
        p.setPen(QColor(70, 70, 70));
        p.drawRect(cell.adjusted(0, 0, -1, -1));
        p.setPen(Qt::white);
        // Read once more because the label gives the file's true size, while `loaded` holds the
        // scaled picture.
        QImage src(QDir(root).filePath(pics[i].folder + "/" + pics[i].file));
        p.drawText(cell.adjusted(4, 2, -4, 0), Qt::AlignLeft | Qt::AlignTop,
                   QString("%1 %2x%3").arg(pics[i].file).arg(src.width()).arg(src.height()));
        if (!loaded[i].isNull()) p.drawImage(cell.left() + 5, cell.top() + label + 6, loaded[i]);
    }
    // The painter must let go of the sheet before it is saved.
    p.end();
    return sheet.save(out) ? 0 : 1;
}

// The four programs' icons for the desktop's menu, as PNGs in the hicolor
// theme's layout: <root>/<N>x<N>/apps/<program>.png.
int writeDesktopIcons(const QString& root)
{
    const int sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
    const char* programs[] = {"Kestrom", "Kestdesk", "Kesthue", "Kestpilot"};
    for (int px : sizes) {
        // One arg() fills both places, so 48 gives "48x48/apps".
        const QString folder = QString("%1x%1/apps").arg(px);
        if (!QDir(root).mkpath(folder)) {
            std::fprintf(stderr, "kest_picturegen: cannot make %s\n", qPrintable(QDir(root).filePath(folder)));
            return 1;
        }
        for (const char* program : programs) {
            const QString file = QDir(root).filePath(folder + "/" + QString(program).toLower() + ".png");
            // The first failure ends the run, unlike writeAll(), which carries on with the other
            // pictures. Each size is painted anew, so the small ones are not shrunken copies.
            if (!save(icon(QString(program) + ".ico", px), file)) return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the application object is created, which reads it. A value given by the
    // caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Build machines often have no runtime folder; Qt only wants one to exist.
    QTemporaryDir runtime;
    // The folder object is declared before the application and so destroyed after it: the folder
    // lasts as long as Qt may use it and is then removed.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // Fonts need a running GUI application, so nothing may be painted before this line.
    QGuiApplication app(argc, argv);
    // Taken from Qt's list, which no longer holds the options Qt used itself; the first entry is
    // the program's name.
    QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == "--sheet") return contactSheet(args[1], args[2]);
    if (args.size() == 2 && args[0] == "--desktop-icons") return writeDesktopIcons(args[1]);
    if (args.size() == 1) return writeAll(args[0]);
    std::fprintf(stderr, "usage: kest_picturegen <program folder> | --sheet <program folder> <out.png>"
                         " | --desktop-icons <hicolor folder>\n");
    // Wrong usage returns 2, a failed write 1, so a build script can tell them apart.
    return 2;
}
