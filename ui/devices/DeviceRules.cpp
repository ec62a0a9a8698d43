/*
 * Works out sizes, positions, values, colours and question texts for the device windows without
 * touching a window, and keeps no state between calls. planDeviceWindow comes first: it decides
 * which control takes which channels and where it stands. The layout functions then divide a
 * control's area into cells, bars and buttons, and paired functions turn a value into a knob
 * position and a pointer position back into a value. Functions that count columns and those that
 * lay them out repeat the same wrapping rule, so a change to one must be made in the other. The
 * texts at the end are HTML, and names are escaped as they go in.
 */
#include "ui/devices/DeviceRules.h"
#include "model/DMXDevice.h"
#include "model/DMXDeviceTemplate.h"
#include "platform/vexacore/VXFilename.h"
#include <algorithm>
#include <cmath>

namespace devrules {

namespace {
// A range test on the enumeration, so the types from PanFine to TiltSpeed must stay next to each
// other in it.
bool isExtra(int type) { return type >= PanFine && type <= TiltSpeed; }
int clampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
}

COLORREF bgColor(bool enabled, bool selected, bool choosing)
{
    // While choosing, the highlight shows what is enabled and the selection is ignored. Otherwise
    // the dark colour of a disabled device wins over its selection.
    if (choosing)
        return enabled ? kSelectionColor : kPlainColor;
    if (!enabled)
        return 0x141428;
    return selected ? kSelectionColor : kPlainColor;
}

CRect chosenBadge(const CRect& client)
{
    constexpr int kBadge = 16;
    return CRect(client.right - kBadge, client.top, client.right, client.top + kBadge);
}

WindowPlan planDeviceWindow(const std::vector<PlanChannel>& channels, unsigned flags, bool console)
{
    // Two passes over the channels: the first adds up the size, the second places the controls
    // from left to right. Both sort the types in the same way, so a new type needs a branch in
    // each.
    WindowPlan plan;
    const int n = int(channels.size());
    plan.handled.assign(size_t(n), false);

    // One pixel of border on either side; the controls start at x = 1 to match.
    int width = 2, height = 2;
    if (flags & kSpecial) {
        int pans = 0, tilts = 0, extras = 0;
        for (const PlanChannel& c : channels) {
            if (c.type == Mode)
                width += kModeColumn * std::max(1, c.columns);
            else if (c.type == ColorMode)
                width += kColorModeColumn * std::max(1, c.columns);
            else if (c.type == Pan)
                ++pans;
            else if (c.type == Tilt)
                ++tilts;
            else if (isExtra(c.type))
                ++extras;
            else
                width += kControlWidth;
        }
        // A pad takes one pan and one tilt, and those left over get a column each. Two pans and
        // one tilt make one pad and one column.
        int pads = std::min(pans, tilts);
        width += kPadWidth * pads + kControlWidth * (pans - pads + tilts - pads);
        // With a pad, the extras are handled inside the first one and need no room; without one
        // they count as columns of their own.
        if (pads == 0)
            width += kControlWidth * extras;
        height = kWindowHeight;
    } else if (flags & kSliders) {
        // In the console a single slider is shown however many channels there are, so one column
        // is enough.
        width = 2 + kControlWidth * (console ? 1 : n);
        height = kWindowHeight;
    } else {
        width = 44;
    }
    // The picture needs 44 pixels, however few controls there are. With picture and name alone the
    // window becomes 44 wide and 2 + 32 + 44 = 78 high.
    width = std::max(width, 44);
    if (flags & kName)
        height += 32;
    if (flags & kPicture)
        height += 44;
    plan.size = CSize(width, height);

    int x = 1;
    auto add = [&](ControlKind kind, std::vector<int> chans, int w) {
        // The channels are marked before the list is moved into the plan, because it is empty
        // afterwards. A marked channel gets no slider below.
        for (int c : chans)
            plan.handled[size_t(c)] = true;
        plan.controls.push_back({kind, std::move(chans), x, CSize(w, kControlHeight)});
        x += w;
    };
    if (flags & kSpecial) {
        auto first = [&](int type) {
            for (int i = 0; i < n; ++i)
                if (channels[size_t(i)].type == type)
                    return i;
            return -1;
        };
        int r = first(Red), g = first(Green), b = first(Blue);
        // The picker needs all three colours. With one missing, the others stay unmarked and fall
        // through to the sliders, as does a second channel of the same colour.
        if (r >= 0 && g >= 0 && b >= 0)
            add(ControlKind::RGB, {r, g, b}, kRGBWidth);
        std::vector<int> pans, tilts, extras;
        // Types that stand alone are placed at once, in channel order. Pans, tilts and extras are
        // collected first, because a pad can be formed only when its partners are known.
        for (int i = 0; i < n; ++i) {
            const PlanChannel& c = channels[size_t(i)];
            if (c.type == Mode)
                add(ControlKind::Mode, {i}, kModeColumn * std::max(1, c.columns));
            else if (c.type == Switch)
                add(ControlKind::Switch, {i}, kControlWidth);
            else if (c.type == ColorMode)
                add(ControlKind::ColorMode, {i}, kColorModeColumn * std::max(1, c.columns));
            else if (c.type == Pan)
                pans.push_back(i);
            else if (c.type == Tilt)
                tilts.push_back(i);
            else if (isExtra(c.type))
                extras.push_back(i);
        }
        for (size_t k = 0; k < pans.size() && k < tilts.size(); ++k) {
            std::vector<int> chans{pans[k], tilts[k]};
            // The extras go to the first pad alone, after its pan at position 0 and its tilt at
            // position 1.
            if (k == 0)
                chans.insert(chans.end(), extras.begin(), extras.end());
            add(ControlKind::PanTilt, std::move(chans), kPadWidth);
        }
    }
    if (flags & kSliders) {
        if (console && n > 1) {
            // Marks the whole device as handled and then frees one channel: the first dimmer, or
            // channel 0 when there is none. Types Red, Dimmer, Dimmer leave the slider to channel
            // 1.
            plan.handled.assign(size_t(n), true);
            int dimmer = 0;
            for (int i = 0; i < n; ++i)
                if (channels[size_t(i)].type == Dimmer) {
                    dimmer = i;
                    break;
                }
            plan.handled[size_t(dimmer)] = false;
        }
        // What no control took gets a slider, in channel order, to the right of the controls
        // already placed.
        for (int i = 0; i < n; ++i)
            if (!plan.handled[size_t(i)]) {
                plan.sliders.push_back({i, x});
                x += kControlWidth;
            }
    }
    return plan;
}

// ---- sliders ---------------------------------------------------------------------

CRect sliderTrack(const CRect& c) { return CRect(c.left + 22, c.top + 50, c.right - 17, c.bottom - 36); }

int sliderKnobOffset(int value, int minimum, int maximum)
{
    // Also guards the division below. The product is formed before dividing, so integer rounding
    // costs less than one pixel.
    if (maximum <= minimum)
        return 0;
    return clampInt((value - minimum) * kTrackLength / (maximum - minimum), 0, kTrackLength);
}

CRect sliderKnobRect(const CRect& client, int value, int minimum, int maximum)
{
    CRect track = sliderTrack(client);
    int left = client.left + (client.Width() - kKnobWidth) / 2;
    // At the minimum the knob's lower edge lies 22 pixels below the track, which is 14 above the
    // bottom of the client area, and it rises with the value.
    int bottom = track.bottom + 22 - sliderKnobOffset(value, minimum, maximum);
    return CRect(left, bottom - kKnobHeight, left + kKnobWidth, bottom);
}

int sliderDragValue(int pointerY, int grabOffset, const CRect& track, int minimum, int maximum)
{
    int span = track.bottom - track.top;
    if (span <= 0)
        return minimum;
    // The grab offset keeps the knob from jumping to the pointer when a drag starts. On a track
    // from 50 to 150 with values 0 to 255, y = 100 gives 255 * 50 / 100 = 127, and beyond either
    // end the value stops at the limit.
    int y = clampInt(pointerY - grabOffset, track.top, track.bottom);
    return minimum + (maximum - minimum) * (track.bottom - y) / span;
}

CRect smallSliderKnob(const CRect& c, int value, int maximum)
{
    int v = maximum > 0 ? clampInt(value, 0, maximum) : 0;
    int m = maximum > 0 ? maximum : 1;
    // A control wider than it is high runs from left to right; a square one counts as vertical,
    // with the maximum at the top. With 100 pixels of travel, value 64 of 255 puts the knob 25
    // pixels in.
    if (c.Width() > c.Height()) {
        int x = c.left + (c.Width() - kSmallKnob) * v / m;
        return CRect(x, c.top, x + kSmallKnob, c.bottom);
    }
    int y = c.top + (c.Height() - kSmallKnob) * (m - v) / m;
    if (maximum <= 0)
        y = c.bottom - kSmallKnob;
    return CRect(c.left, y, c.right, y + kSmallKnob);
}

int smallSliderValue(CPoint p, const CRect& c, int maximum)
{
    if (c.Width() > c.Height()) {
        int w = c.right - c.left;
        // Scales over the full width, while the knob travels the width less its own size. The
        // pointer therefore stays over the knob from one end to the other, and both limits can be
        // reached.
        return w > 0 ? maximum * (clampInt(p.x, c.left, c.right) - c.left) / w : 0;
    }
    int h = c.bottom - c.top;
    return h > 0 ? maximum * (c.bottom - clampInt(p.y, c.top, c.bottom)) / h : 0;
}

int switchToggle(int value) { return value != 0 ? 0 : 255; }

// ---- grids -------------------------------------------------------------------------

int GridRange::select() const
{
    // The value that stands for the range: an end of the scale where the range touches one,
    // otherwise the middle. The range 10 to 19 gives 14, and 0 to 255 gives 0 because the start is
    // tested first.
    if (start == 0)
        return 0;
    if (end == 255)
        return 255;
    return start + (end - start) / 2;
}

namespace {
constexpr int kModeTextWidth = 131;
int modeHeight(const GridRange& r, const MeasureText& measure, int* textHeight)
{
    // An unnamed range is measured as a blank, so it keeps the height of a line. The text height
    // is handed out without the slider, which modeLayout needs to place the bar.
    int h = measure(r.name.isEmpty() ? vexa::VXString(" ") : r.name, kModeTextWidth) + 2;
    if (textHeight)
        *textHeight = h;
    return r.type == 1 ? h + kModeSliderHeight : h;
}
}

int modeColumnCount(const std::vector<GridRange>& ranges, const MeasureText& measure)
{
    int count = 1, y = kGridTop;
    for (const GridRange& r : ranges) {
        int h = modeHeight(r, measure, nullptr);
        // The same break as in modeLayout; the two agree when the client area is kControlHeight
        // high. The gap after a row does not count towards the fit, and an empty list still gives
        // one column.
        if (y + h > kControlHeight) {
            ++count;
            y = kGridTop;
        }
        y += h + kModeGap;
    }
    return count;
}

std::vector<GridCell> modeLayout(const std::vector<GridRange>& ranges, const CRect& client, const MeasureText& measure)
{
    std::vector<GridCell> cells;
    int x = client.left + 2, y = client.top + kGridTop;
    for (const GridRange& r : ranges) {
        int h = 0;
        int full = modeHeight(r, measure, &h);
        if (y + full > client.bottom) {
            x += kModeColumn;
            y = client.top + kGridTop;
        }
        GridCell c;
        c.cell = CRect(x, y, x + kModeTextWidth, y + h);
        c.outer = c.cell;
        if (r.type == 1) {
            // The outer rectangle grows to hold the slider under the text, and the bar sits 4
            // pixels inside that part: 131 - 8 = 123 wide. Other ranges leave the bar empty, which
            // gridHit relies on.
            c.outer.bottom += kModeSliderHeight;
            c.bar = CRect(c.outer.left + 4, c.cell.bottom + 4, c.outer.right - 4, c.outer.bottom - 4);
        }
        cells.push_back(c);
        y += full + kModeGap;
    }
    return cells;
}

int colorModeColumnCount(const std::vector<GridRange>& ranges)
{
    int columns = 1;
    // One range with a slider is enough to start at three columns, as its cell is wider than a
    // plain one.
    for (const GridRange& r : ranges)
        if (r.type == 1)
            columns = 3;
    // Enough columns put every cell into one row, so this ends.
    const int most = int(ranges.size()) * 3 + 3;
    for (;;) {
        int y = kGridTop, row = 0;
        bool fits = true;
        for (const GridRange& r : ranges) {
            int w = r.type == 1 ? kModeColumn : kColorModeColumn;
            // Replays the wrapping of colorModeLayout for this number of columns. The first number
            // whose rows fit the height is returned, or the upper limit if none does.
            if (row + w > kColorModeColumn * columns) {
                y += kColorModeColumn;
                row = 0;
            }
            if (y + kColorModeColumn > kControlHeight) {
                fits = false;
                break;
            }
            row += w;
        }
        if (fits || columns >= most)
            return columns;
        ++columns;
    }
}

std::vector<GridCell> colorModeLayout(const std::vector<GridRange>& ranges, const CRect& area, int columns)
{
    std::vector<GridCell> cells;
    int x = area.left + 2, y = area.top + 2, row = 0;
    for (const GridRange& r : ranges) {
        int w = r.type == 1 ? kModeColumn : kColorModeColumn;
        // Rows break by the nominal widths in row, as in the count above, and not by x, which
        // moves on by the slightly different drawn widths.
        if (row + w > kColorModeColumn * columns) {
            row = 0;
            x = area.left + 2;
            y += 44;
        }
        int cw = r.type == 1 ? 132 : kColorModeColumn;
        GridCell c;
        c.cell = CRect(x, y, x + cw - kColorModeGap, y + kColorModeColumn - kColorModeGap);
        c.outer = c.cell;
        // Here the bar lies inside the cell, along its lower edge, so outer and cell stay equal,
        // unlike in modeLayout.
        if (r.type == 1)
            c.bar = CRect(c.cell.left + 4, c.cell.bottom - 4 - kColorModeSliderHeight, c.cell.right - 4,
                          c.cell.bottom - 4);
        cells.push_back(c);
        x += cw - 1;
        row += w;
    }
    return cells;
}

std::vector<CRect> colorStrips(const CRect& cell, int colorCount)
{
    int n = std::max(1, colorCount);
    int w = cell.Width() / n;
    std::vector<CRect> strips;
    for (int k = 0; k < n; ++k) {
        int left = cell.left + k * w;
        // The last strip takes the pixels the division leaves over: 40 pixels for three colours
        // become 13, 13 and 14. No colours give one strip over the whole cell.
        int right = k == n - 1 ? cell.right : cell.left + (k + 1) * w;
        strips.emplace_back(left, cell.top, right, cell.bottom);
    }
    return strips;
}

int gridKnobX(const CRect& bar, int value, int start, int end)
{
    if (end <= start)
        return bar.left;
    // A value outside the range rests at the nearer end. With 100 pixels of travel and a range of
    // 10 to 20, value 15 lies 50 pixels in.
    return bar.left + (bar.Width() - kSmallKnob) * clampInt(value - start, 0, end - start) / (end - start);
}

int gridDragValue(int pointerX, const CRect& bar, int start, int end)
{
    int w = bar.Width();
    if (w <= 0 || end <= start)
        return start;
    // Pointer positions off the bar count as its ends. On a bar 100 wide for the range 100 to 199,
    // the middle gives 100 + 50 * 99 / 100 = 149.
    int t = clampInt(pointerX, bar.left, bar.right) - bar.left;
    return std::min(end, start + t * (end - start) / w);
}

int gridHit(const std::vector<GridCell>& cells, CPoint p, bool bars)
{
    for (size_t i = 0; i < cells.size(); ++i) {
        const CRect& r = bars ? cells[i].bar : cells[i].cell;
        // Cells without a slider have an empty bar and are passed over. The index returned is also
        // that of the range, since the layouts make one cell per range.
        if (!r.IsRectEmpty() && r.PtInRect(p))
            return int(i);
    }
    return -1;
}

// ---- pan/tilt pad ------------------------------------------------------------------

PadLayout padLayout(const CRect& c)
{
    PadLayout l;
    // The pad is square, so the width decides its height, and the buttons below hang from its
    // bottom edge. A client 120 wide at the origin gives a pad from 0 to 100 across and 24 to 124
    // down, with the up button at 102 to 118.
    l.pad = CRect(c.left, c.top + 24, c.right - 20, c.top + 24 + (c.right - 20 - c.left));
    const int b = l.pad.bottom;
    l.left = CRect(l.pad.left, b + 2, l.pad.left + 30, b + 18);
    l.right = CRect(l.pad.right - 30, b + 2, l.pad.right, b + 18);
    l.up = CRect(c.right - 18, c.top + 24, c.right - 2, c.top + 54);
    l.down = CRect(c.right - 18, b - 30, c.right - 2, b);
    int half = (c.Width() - 8) / 2;
    l.invertPan = CRect(c.left + 2, b + 20, c.left + 2 + half, b + 32);
    l.invertTilt = CRect(c.right - 2 - half, b + 20, c.right - 2, b + 32);
    return l;
}

void padPosition(CPoint p, const CRect& pad, int& x16, int& y16)
{
    // The marker is 8 pixels wide, so its centre can travel the pad less 8, starting 4 from the
    // edge. In a pad of 108 pixels, 54 from the left gives 50 * 65536 / 100 = 32768. The far end
    // would give 65536 and is cut to 65535.
    int w = std::max(1, pad.Width() - 8), h = std::max(1, pad.Height() - 8);
    x16 = std::min(65535, clampInt(p.x - pad.left - 4, 0, w) * 65536 / w);
    y16 = std::min(65535, clampInt(pad.bottom - p.y - 4, 0, h) * 65536 / h);
}

int pad16(bool hasCoarse, int coarse, bool hasFine, int fine)
{
    // Without a coarse channel the axis rests in the middle, even if there is a fine one. Coarse
    // 127 with fine 128 gives 127 * 256 + 128 = 32640.
    if (!hasCoarse)
        return 32768;
    return clampInt(coarse, 0, 255) * 256 + (hasFine ? clampInt(fine, 0, 255) : 0);
}

CRect padMarker(const CRect& pad, int pan16, int tilt16)
{
    // The reverse of padPosition: in the same pad of 108 pixels, 32768 puts the left edge at 50
    // and so the centre at 54. Tilt is measured upwards from the bottom.
    int left = pad.left + (pad.Width() - 8) * pan16 / 65536;
    int bottom = pad.bottom - (pad.Height() - 8) * tilt16 / 65536;
    return CRect(left, bottom - 8, left + 8, bottom);
}

// The sign of dir gives the direction, and the result stops at the ends instead of wrapping: 65500
// plus 256 becomes 65535.
int padStep(int value16, int step, int dir) { return clampInt(value16 + dir * step, 0, 65535); }

// A step starting at 1 doubles up to 256 and then stays there.
int padNextStep(int step) { return step < 256 ? step * 2 : step; }

// ---- lamp ----------------------------------------------------------------------------

std::vector<PieSegment> pieSegments(int n, const CRect& box)
{
    std::vector<PieSegment> out;
    // A single colour has no dividing lines, so fewer than two segments yield none.
    if (n < 2)
        return out;
    const double pi = 3.1415926;
    const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2, r = cx - box.left;
    auto rim = [&](double deg) {
        double a = deg * pi / 180.0;
        // Zero degrees is the top of the circle, and because the sine is subtracted the angle
        // grows anticlockwise, with 90 degrees at the left. The radius comes from the width, so
        // the box has to be square.
        return CPoint(cx - int(std::trunc(std::sin(a) * r)), cy - int(std::trunc(std::cos(a) * r)));
    };
    const double span = 360.0 / n;
    for (int i = 0; i < n; ++i) {
        double a0 = i * span, a1 = (i + 1) * span;
        out.push_back({a0, span, rim(a0), rim(a1)});
    }
    return out;
}

CRect lampBox(const CRect& c)
{
    // Centred across the client area but fixed at 4 pixels from the top: a client from 0 to 100
    // gives 32 to 68.
    int left = c.left + (c.Width() - 36) / 2;
    return CRect(left, 4, left + 36, 40);
}

std::vector<COLORREF> litColors(const std::vector<COLORREF>& colors)
{
    std::vector<COLORREF> out;
    for (COLORREF c : colors)
        if (c != VF_COLOR_NONE)
            out.push_back(c);
    return out;
}

// ---- RGB picker ----------------------------------------------------------------------

const COLORREF kPresets[kPresetCount] = {
    0x0000FF, 0x00FF00, 0xFF0000, 0xFF8000, 0xFFFF00, 0xFFFF80, 0x00FF80, 0x80FF00, 0x80FF80,
    0xFF0080, 0xFF00FF, 0x8000FF, 0xFF80FF, 0xFF8080, 0x0080FF, 0x00FFFF, 0x000000, 0xFFFFFF,
};

CRect swatchRect(const CRect& c, int i)
{
    // Three swatches to a row, 42 pixels wide with 2 between them. Index 4 is the second of the
    // second row, at 46, 46 from the corner.
    int x = c.left + 2 + 44 * (i % 3), y = c.top + 2 + 44 * (i / 3);
    return CRect(x, y, x + 42, y + 42);
}

// Stacked so that the lowest of three sliders ends at 331 whatever the height. For h = 20 the tops
// are 263, 287 and 311.
int rgbSliderTop(int k, int h) { return 323 - 3 * h + k * (h + 4); }

// ---- save as template ------------------------------------------------------------

vexa::VXString templatePath(const vexa::VXString& folder, const vexa::VXString& name,
                            const std::function<bool(const vexa::VXString& path)>& exists)
{
    vexa::VXString file = DMXDeviceTemplate::fileNameFor(name);
    // Relies on fileNameFor ending the name in a four-character extension.
    vexa::VXString base = file.left(file.size() - 4);   // without ".xml"
    vexa::VXString path = vexa::VXFilename::concatPaths(folder, file);
    // The plain name is tried first, then "-1", "-2" and so on. After 100000 numbered names the
    // result is empty, which the caller has to take as failure.
    for (int i = 1; exists(path); ++i) {
        if (i > 100000)
            return {};
        path = vexa::VXFilename::concatPaths(folder, base + "-" + vexa::VXString::valueOf(i) + ".xml");
    }
    return path;
}

vexa::VXString sliderTitle(const vexa::VXString& channelName, bool virtualMaster)
{
    return virtualMaster && channelName.empty() ? vexa::VXString(kVirtualMasterTitle) : channelName;
}

vexa::VXString sliderAddress(int base, int channel, bool virtualMaster)
{
    // Channels count from 0 within the device, so with base 17 channel 0 has address 17.
    return virtualMaster ? vexa::VXString("virtual") : vexa::VXString::valueOf(base + channel);
}

namespace {

vexa::VXString moreLine(size_t count)
{
    return count > kUsesShown ? vexa::vxFormat("<br>... and %d more", int(count - kUsesShown)) : vexa::VXString();
}

// The uses of what goes, playing ones marked; at most kUsesShown named.
vexa::VXString usesParagraph(const char* lead, const std::vector<Kestlib::DeviceUse>& uses)
{
    // Empty without uses, so callers can append the result without a test.
    if (uses.empty()) return {};
    vexa::VXString html = vexa::VXString("<p>") + lead;
    for (size_t i = 0; i < uses.size() && i < kUsesShown; ++i) {
        const Kestlib::DeviceUse& u = uses[i];
        // The note about ending takes precedence over the plain one about playing. The name is
        // escaped, since a "<" in it would otherwise be read as markup.
        html += vexa::VXString("<br>") + (u.effect ? "Effect" : "Scene") + " <b>" + vexa::vxHtmlEscape(u.name) + "</b>" +
                (u.ends ? " (playing now; it ends, as nothing is left for it to do)" : u.playing ? " (playing now)" : "");
    }
    return html + moreLine(uses.size()) + "</p>";
}

}

PlacedDevice placedDevice(const DMXDevice& device)
{
    return {device.name(), device.universe() != nullptr, device.base(), device.getChannelCount(true)};
}

vexa::VXString deviceChannels(int base, int channels)
{
    if (channels <= 0) return {};
    // The last channel is included: base 10 with four channels reads "channels 10-13".
    return channels == 1 ? vexa::vxFormat("channel %d", base) : vexa::vxFormat("channels %d-%d", base, base + channels - 1);
}

vexa::VXString devicePlace(const vexa::VXString& universe, int base, int channels)
{
    const vexa::VXString html = "universe <b>" + vexa::vxHtmlEscape(universe) + "</b>";
    const vexa::VXString where = deviceChannels(base, channels);
    return where.empty() ? html : html + ", " + where;
}

vexa::VXString removeDeviceQuestion(const vexa::VXString& name, const vexa::VXString& place,
                                    const std::vector<Kestlib::DeviceUse>& uses)
{
    // The place goes in as it is, because devicePlace has already made it HTML; escaping it again
    // would show its tags as text.
    const vexa::VXString where = place.empty() ? vexa::VXString() : " (" + place + ")";
    return "Remove device <b>" + vexa::vxHtmlEscape(name) + "</b>" + where + "?" +
           usesParagraph("These scenes and effects use it and lose their steps for it:", uses);
}

vexa::VXString removeUniverseQuestion(const vexa::VXString& name, const std::vector<PlacedDevice>& devices,
                                      const std::vector<Kestlib::DeviceUse>& uses)
{
    vexa::VXString html = "Remove universe <b>" + vexa::vxHtmlEscape(name) + "</b>?";
    // Without devices the question stands alone, and the uses passed in are not shown.
    if (devices.empty()) return html;
    html += vexa::vxFormat("<p>Its %d %s removed with it, and %s channels go to 0:", int(devices.size()),
                           devices.size() == 1 ? "device is" : "devices are", devices.size() == 1 ? "its" : "their");
    for (size_t i = 0; i < devices.size() && i < kUsesShown; ++i) {
        // Named as the device's own removal question names it: two of one
        // name are told apart by their channels.
        const PlacedDevice& d = devices[i];
        const vexa::VXString where = d.patched ? deviceChannels(d.base, d.channels) : vexa::VXString("not patched");
        html += "<br><b>" + vexa::vxHtmlEscape(d.name) + "</b>" + (where.empty() ? vexa::VXString() : " (" + where + ")");
    }
    return html + moreLine(devices.size()) + "</p>" + usesParagraph("These scenes and effects use them and lose their steps for them:", uses);
}

}
