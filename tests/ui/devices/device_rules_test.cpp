// The numbers of the device windows, driven by tables (no display needed).
#include "ui/devices/DeviceRules.h"
#include <gtest/gtest.h>
#include <map>

using namespace devrules;

namespace {
// Gives each channel a second number of 1, which is enough for rows whose widths don't depend on
// it. The mode row below writes its pairs out instead: {Mode, 2} takes 2 * 135 = 270 pixels and
// {ColorMode, 3} takes 3 * 45 = 135.
std::vector<PlanChannel> typesOf(std::initializer_list<int> types)
{
    std::vector<PlanChannel> out;
    for (int t : types)
        out.push_back({t, 1});
    return out;
}
std::vector<int> sliderChannels(const WindowPlan& p)
{
    std::vector<int> out;
    for (const PlannedSlider& s : p.sliders)
        out.push_back(s.channel);
    return out;
}
}

// Each row plans one window and checks its size, its controls from left to right and the sliders
// that follow them.
TEST(DeviceRules, WindowPlans)
{
    struct Case {
        const char* what;
        std::vector<PlanChannel> channels;
        unsigned flags;
        // Narrows the window to one slider, 2 + 45 = 47 pixels wide, however many channels the
        // device has.
        bool console;
        CSize size;
        std::vector<ControlKind> kinds;
        // One list for each entry of `kinds`, in the same order, holding indexes into `channels`.
        // A row with fewer lists than kinds would be read past its end in the loop below.
        std::vector<std::vector<int>> controlChannels;
        std::vector<int> sliders;
    };
    using K = ControlKind;
    // A width is the sum of the control widths plus 2. In the first row the pad takes 180 and the
    // slider 45, so the window is 227 wide. Channels used by a control get no slider of their own:
    // there the pad has 0 and 1, and only 2 is left.
    const std::vector<Case> cases = {
        {"1 pan + 2 tilt: one pad, a slider for the second tilt", typesOf({Pan, Tilt, Tilt}), 0xF, false,
         CSize(2 + 180 + 45, 413), {K::PanTilt}, {{0, 1}}, {2}},
        {"2 pan + 2 tilt + fine: two pads, the fine one in the first", typesOf({Pan, Tilt, Pan, Tilt, PanFine}), 0xF,
         false, CSize(2 + 360, 413), {K::PanTilt, K::PanTilt}, {{0, 1, 4}, {2, 3}}, {}},
        {"pans only: sliders for every pan and extra", typesOf({Pan, Pan, PanSpeed, Dimmer}), 0xF, false,
         CSize(2 + 4 * 45, 413), {}, {}, {0, 1, 2, 3}},
        {"RGB without dimmer: picker, then the virtual master's slider", typesOf({Red, Green, Blue, Dimmer}), 0xF,
         false, CSize(2 + 4 * 45, 413), {K::RGB}, {{0, 1, 2}}, {3}},
        {"mode, switch, colour mode in channel order after the picker",
         {{Switch, 1}, {Mode, 2}, {Red, 1}, {Green, 1}, {Blue, 1}, {ColorMode, 3}}, 0xF, false,
         CSize(2 + 45 + 270 + 135 + 135, 413), {K::RGB, K::Switch, K::Mode, K::ColorMode},
         {{2, 3, 4}, {0}, {1}, {5}}, {}},
        {"device list: picture and name only", typesOf({Dimmer, Red}), 0x3, false, CSize(44, 78), {}, {}, {}},
        {"console, three channels: the first dimmer alone", typesOf({Red, Dimmer, Dimmer}), 0x7, true,
         CSize(47, 337 + 76), {}, {}, {1}},
        {"console without a dimmer: channel 0", typesOf({Red, Green}), 0x7, true, CSize(47, 413), {}, {}, {0}},
        {"console, one channel", typesOf({Red}), 0x7, true, CSize(47, 413), {}, {}, {0}},
        {"console RGB: the virtual master", typesOf({Red, Green, Blue, Dimmer}), 0x7, true, CSize(47, 413), {}, {},
         {3}},
        {"no channels, no flags", {}, 0, false, CSize(44, 2), {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowPlan p = planDeviceWindow(c.channels, c.flags, c.console);
        EXPECT_EQ(p.size, c.size);
        // Must stop the test on a mismatch, because the loop below indexes the planned controls by
        // the expected count.
        ASSERT_EQ(p.controls.size(), c.kinds.size());
        // The running left edge starts at 1, inside the border, and moves on by each control's
        // planned width, so a gap or an overlap between neighbours fails the next check.
        int x = 1;
        for (size_t i = 0; i < c.kinds.size(); ++i) {
            EXPECT_EQ(p.controls[i].kind, c.kinds[i]);
            EXPECT_EQ(p.controls[i].channels, c.controlChannels[i]);
            EXPECT_EQ(p.controls[i].x, x);
            x += p.controls[i].size.cx;
        }
        EXPECT_EQ(sliderChannels(p), c.sliders);
        // Sliders carry on from where the last control ended, 45 pixels apart; `x` must not be
        // reset between the two loops.
        for (const PlannedSlider& s : p.sliders) {
            EXPECT_EQ(s.x, x);
            x += 45;
        }
        // Everything fits inside the window.
        EXPECT_LE(x, p.size.cx) << "controls end at " << x;
    }
}

TEST(DeviceRules, BackgroundColours)
{
    struct Case { bool enabled, selected; COLORREF color; };
    // A disabled device has one colour whether or not it is selected. A COLORREF keeps red in its
    // low byte, so 0xC85A5A is red 90, green 90, blue 200.
    for (const Case& c : std::vector<Case>{{true, false, 0x646464}, {true, true, 0xC85A5A}, {false, true, 0x141428},
                                           {false, false, 0x141428}})
        EXPECT_EQ(bgColor(c.enabled, c.selected), c.color) << c.enabled << c.selected;
}

TEST(DeviceRules, SliderValuesAndPixels)
{
    const CRect client(0, 0, 45, 335);
    EXPECT_EQ(sliderTrack(client), CRect(22, 50, 28, 299));
    struct Case { int value, min, max, offset; };
    // The track is 299 - 50 = 249 pixels long and offsets are cut, not rounded: 128 * 249 / 255 is
    // 124.98 and gives 124. Values outside the range stop at its ends, and a range of one value
    // gives 0 with no division by its width.
    for (const Case& c : std::vector<Case>{{0, 0, 255, 0}, {128, 0, 255, 124}, {255, 0, 255, 249}, {10, 10, 10, 0},
                                           {-1, 0, 255, 0}, {300, 0, 255, 249}, {60, 10, 110, 124}})
        EXPECT_EQ(sliderKnobOffset(c.value, c.min, c.max), c.offset) << c.value << " in " << c.min << ".." << c.max;
    CRect knob = sliderKnobRect(client, 0, 0, 255);
    // The knob is 45 pixels high and centred on its position, so at the minimum it reaches 22
    // pixels below the track's end at 299.
    EXPECT_EQ(knob, CRect(13, 276, 32, 321));
    const CRect track = sliderTrack(client);
    struct Drag { int y, grab, min, max, value; };
    // `grab` is taken off `y` first, so y 60 with grab 10 counts as 50, the top of the track and
    // the maximum. Upward is larger: y 174 is 125 pixels above the bottom, and 125 * 255 / 249
    // gives 128.
    for (const Drag& d : std::vector<Drag>{{299, 0, 0, 255, 0}, {50, 0, 0, 255, 255}, {-500, 0, 0, 255, 255},
                                           {900, 0, 0, 255, 0}, {60, 10, 0, 255, 255}, {174, 0, 0, 255, 128},
                                           {900, 0, 20, 200, 20}, {-9, 0, 20, 200, 200}, {100, 0, 7, 7, 7}})
        EXPECT_EQ(sliderDragValue(d.y, d.grab, track, d.min, d.max), d.value) << "y " << d.y;
}

TEST(DeviceRules, SmallSliders)
{
    const CRect horizontal(0, 0, 113, 14);
    struct Case { int x, value; };
    // The whole width of 113 counts for a click: 56 * 255 / 113 is 126.4, cut to 126. Points
    // beyond either end give the end values.
    for (const Case& c : std::vector<Case>{{0, 0}, {-20, 0}, {113, 255}, {500, 255}, {56, 126}})
        EXPECT_EQ(smallSliderValue(CPoint(c.x, 5), horizontal, 255), c.value) << c.x;
    // The knob is 5 pixels long and stays inside the bar, so its left edge travels only 113 - 5 =
    // 108 pixels.
    EXPECT_EQ(smallSliderKnob(horizontal, 255, 255), CRect(108, 0, 113, 14));
    EXPECT_EQ(smallSliderKnob(horizontal, 0, 255), CRect(0, 0, 5, 14));
    const CRect vertical(0, 0, 10, 105);
    // No direction is passed in: a rectangle taller than it is wide is read vertically, with the
    // maximum at the top.
    EXPECT_EQ(smallSliderValue(CPoint(3, 0), vertical, 255), 255);
    EXPECT_EQ(smallSliderValue(CPoint(3, 105), vertical, 255), 0);
    EXPECT_EQ(smallSliderKnob(vertical, 255, 255), CRect(0, 0, 10, 5));
    EXPECT_EQ(smallSliderKnob(vertical, 0, 255), CRect(0, 100, 10, 105));
    // A maximum of 0 leaves only the value 0.
    EXPECT_EQ(smallSliderValue(CPoint(50, 5), horizontal, 0), 0);
    EXPECT_EQ(switchToggle(0), 255);
    // A partly raised value counts as on, so the toggle switches it off.
    EXPECT_EQ(switchToggle(100), 0);
    EXPECT_EQ(switchToggle(255), 0);
}

TEST(DeviceRules, GridColumnsAndCells)
{
    // Every text is one 14-pixel line, whatever its width.
    MeasureText line = [](const vexa::VXString&, int) { return 14; };
    // Makes `n` fixed ranges of ten values each, with type 0; the cases below turn one into a
    // variable range by setting its type to 1.
    auto statics = [](int n) {
        std::vector<GridRange> r;
        for (int i = 0; i < n; ++i)
            r.push_back({i * 10, i * 10 + 9, 0, "x", {}});
        return r;
    };
    // 16 + 1 pixels a cell from y 26: 18 cells fit in 335, the 19th does not.
    struct ModeCase { int ranges, variable, columns; };
    // A variable cell also holds a bar and takes 34 + 1 pixels. Eight of them end at 26 + 8 * 35 -
    // 1 = 305, while a ninth would end at 340, past 335, and opens a second column.
    for (const ModeCase& c : std::vector<ModeCase>{{3, 0, 1}, {18, 0, 1}, {19, 0, 2}, {37, 0, 3}, {8, 8, 1},
                                                   {9, 9, 2}}) {
        auto r = statics(c.ranges);
        for (int i = 0; i < c.variable; ++i)
            r[size_t(i)].type = 1;
        EXPECT_EQ(modeColumnCount(r, line), c.columns) << c.ranges << " ranges, " << c.variable << " variable";
        // Lays the cells out in the width that the column count asks for, so the two functions are
        // checked against each other: a count too low would push a cell past the bottom or the
        // right edge.
        auto cells = modeLayout(r, CRect(0, 0, 135 * c.columns, 335), line);
        for (const GridCell& cell : cells) {
            EXPECT_LE(cell.outer.bottom, 335);
            EXPECT_LE(cell.outer.right, 135 * c.columns);
        }
    }
    auto modes = statics(2);
    modes[1].type = 1;
    auto cells = modeLayout(modes, CRect(0, 0, 135, 335), line);
    EXPECT_EQ(cells[0].cell, CRect(2, 26, 133, 42));
    EXPECT_TRUE(cells[0].bar.IsRectEmpty());
    EXPECT_EQ(cells[1].cell, CRect(2, 43, 133, 59));
    // The outer box adds the bar to the text cell: 4 pixels of space, a bar 10 high, then 4 more,
    // which takes the bottom from 59 to 77.
    EXPECT_EQ(cells[1].outer, CRect(2, 43, 133, 77));
    EXPECT_EQ(cells[1].bar, CRect(6, 63, 129, 73));

    struct ColorCase { int ranges; bool variable; int columns; };
    // Up to six fixed ranges go to a column, so the seventh and the thirteenth each add one. A
    // single variable range asks for three columns at once, and an empty list still gets one.
    for (const ColorCase& c : std::vector<ColorCase>{{6, false, 1}, {7, false, 2}, {8, false, 2}, {12, false, 2},
                                                     {13, false, 3}, {1, true, 3}, {0, false, 1}}) {
        auto r = statics(c.ranges);
        if (c.variable)
            r[0].type = 1;
        EXPECT_EQ(colorModeColumnCount(r), c.columns) << c.ranges;
    }
    // Eight static cells in two columns: two a row, four rows.
    auto eight = colorModeLayout(statics(8), CRect(0, 26, 90, 335), 2);
    EXPECT_EQ(eight[0].cell, CRect(2, 28, 44, 70));
    EXPECT_EQ(eight[1].cell, CRect(46, 28, 88, 70));
    EXPECT_EQ(eight[2].cell, CRect(2, 72, 44, 114));
    // Cells are 42 pixels square and 44 apart; index 7 with two a row is in row 7 / 2 = 3, so its
    // top is 160.
    EXPECT_EQ(eight[7].cell.top, 28 + 3 * 44);
    // A variable cell fills a row of three columns.
    auto mixed = statics(2);
    mixed[0].type = 1;
    auto mc = colorModeLayout(mixed, CRect(0, 26, 135, 335), 3);
    EXPECT_EQ(mc[0].cell, CRect(2, 28, 131, 70));
    // Here the bar lies inside the cell, 4 pixels from its sides and bottom, not below it as in
    // the mode grid.
    EXPECT_EQ(mc[0].bar, CRect(6, 54, 127, 66));
    EXPECT_EQ(mc[1].cell.top, 72);
    EXPECT_EQ(colorStrips(CRect(0, 0, 42, 42), 0), (std::vector<CRect>{CRect(0, 0, 42, 42)}));
    // Each strip is 42 / 4 = 10 pixels wide and the last takes the remainder, 12, so no uncovered
    // edge is left.
    EXPECT_EQ(colorStrips(CRect(0, 0, 42, 42), 4),
              (std::vector<CRect>{CRect(0, 0, 10, 42), CRect(10, 0, 20, 42), CRect(20, 0, 30, 42),
                                  CRect(30, 0, 42, 42)}));
}

TEST(DeviceRules, GridValues)
{
    struct Select { int start, end, value; };
    // A range normally selects its middle, cut down: (10 + 19) / 2 gives 14. One that starts at 0
    // selects 0 and one that ends at 255 selects 255, where the middle would be 4 or 227.
    for (const Select& s : std::vector<Select>{{10, 19, 14}, {0, 9, 0}, {200, 255, 255}, {10, 11, 10}})
        EXPECT_EQ((GridRange{s.start, s.end, 0, "", {}}.select()), s.value);
    const CRect bar(10, 0, 110, 10);
    struct Drag { int x, start, end, value; };
    // The bar's ends stand for the range's ends: x 60 is halfway, 50 * 99 / 100 = 49.5, cut to 49
    // and added to 100.
    for (const Drag& d : std::vector<Drag>{{10, 100, 199, 100}, {110, 100, 199, 199}, {500, 100, 199, 199},
                                           {-5, 100, 199, 100}, {60, 100, 199, 149}, {60, 40, 40, 40}})
        EXPECT_EQ(gridDragValue(d.x, bar, d.start, d.end), d.value) << d.x;
    EXPECT_EQ(gridKnobX(bar, 100, 100, 199), 10);
    // The knob's left edge stops 5 pixels short of the bar's right end at 110.
    EXPECT_EQ(gridKnobX(bar, 199, 100, 199), 105);
    EXPECT_EQ(gridKnobX(bar, 40, 40, 40), 10);   // an empty range: no division
    std::vector<GridCell> cells(2);
    cells[0].cell = CRect(0, 0, 10, 10);
    cells[1].cell = CRect(0, 10, 10, 20);
    cells[1].bar = CRect(2, 15, 8, 18);
    // The last argument chooses what is hit: false tests the cells, true only their bars. The
    // result is the cell's index, or -1 for a miss.
    EXPECT_EQ(gridHit(cells, CPoint(5, 12), false), 1);
    EXPECT_EQ(gridHit(cells, CPoint(5, 5), true), -1);
    EXPECT_EQ(gridHit(cells, CPoint(5, 16), true), 1);
    EXPECT_EQ(gridHit(cells, CPoint(50, 50), false), -1);
}

TEST(DeviceRules, PadClicksAndSteps)
{
    PadLayout l = padLayout(CRect(0, 0, 180, 335));
    EXPECT_EQ(l.pad, CRect(0, 24, 160, 184));
    EXPECT_EQ(l.left, CRect(0, 186, 30, 202));
    EXPECT_EQ(l.right, CRect(130, 186, 160, 202));
    EXPECT_EQ(l.up, CRect(162, 24, 178, 54));
    EXPECT_EQ(l.down, CRect(162, 154, 178, 184));
    EXPECT_EQ(l.invertPan, CRect(2, 204, 88, 216));
    EXPECT_EQ(l.invertTilt, CRect(92, 204, 178, 216));
    struct Click { CPoint p; int x16, y16; };
    // Tilt grows upward, so the pad's bottom is 0. The ends are reached 4 pixels inside the edge,
    // half the marker's 8, which is why (4, 180) already gives 0, 0. Points outside the pad are
    // held to its ends.
    for (const Click& c : std::vector<Click>{{{80, 104}, 32768, 32768}, {{159, 24}, 65535, 65535},
                                            {{0, 183}, 0, 0}, {{-50, 400}, 0, 0}, {{4, 180}, 0, 0}}) {
        // Starting from -1, which no position gives, shows up an output that was never written.
        int x16 = -1, y16 = -1;
        padPosition(c.p, l.pad, x16, y16);
        EXPECT_EQ(x16, c.x16) << c.p.x << "," << c.p.y;
        EXPECT_EQ(y16, c.y16) << c.p.x << "," << c.p.y;
    }
    // The first value is the high byte and the second the low one: 128 * 256 + 7 = 32775. Without
    // a fine channel its value is ignored, and without the main one the result is the middle,
    // 32768, whatever the fine value is.
    EXPECT_EQ(pad16(true, 128, true, 7), 32775);
    EXPECT_EQ(pad16(true, 128, false, 7), 32768);
    EXPECT_EQ(pad16(false, 3, true, 3), 32768);
    EXPECT_EQ(padMarker(l.pad, 0, 0), CRect(0, 176, 8, 184));
    EXPECT_EQ(padMarker(l.pad, 65535, 65535), CRect(151, 25, 159, 33));
    // Held right with a fine channel: 1, 2, 4 ... 256, then 256 a step; it
    // stops at 65535.
    int v = 65000, step = padFirstStep(true);
    std::vector<int> steps;
    // The first eight steps add 255 and reach 65255, the next gives 65511, and the tenth is held
    // at 65535. The eleventh changes nothing and ends the loop, but it was recorded before that
    // check, so 256 appears three times.
    for (int i = 0; i < 12; ++i) {
        steps.push_back(step);
        int next = padStep(v, step, +1);
        if (next == v)
            break;
        v = next;
        step = padNextStep(step);
    }
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 4, 8, 16, 32, 64, 128, 256, 256, 256}));
    EXPECT_EQ(v, 65535);
    // Without a fine channel a smaller step would not change the value sent, so stepping starts at
    // one whole unit of the high byte.
    EXPECT_EQ(padFirstStep(false), 256);
    EXPECT_EQ(padStep(100, 256, -1), 0);
}

TEST(DeviceRules, LampPie)
{
    CRect box = lampBox(CRect(0, 0, 44, 44));
    EXPECT_EQ(box, CRect(4, 4, 40, 40));
    // A single colour needs no division, so it yields no segments.
    EXPECT_TRUE(pieSegments(1, box).empty());
    auto four = pieSegments(4, box);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[0].start, CPoint(22, 4));    // the top
    // Anticlockwise: the left, the bottom, back to the top (each product
    // truncated toward zero, with pi as 3.1415926).
    EXPECT_EQ(four[0].end, CPoint(5, 22));
    EXPECT_EQ(four[1].end, CPoint(22, 39));
    EXPECT_EQ(four[3].end, CPoint(22, 5));
    // Seven segments close the circle: the last ends where the first starts.
    auto seven = pieSegments(7, box);
    double total = 0;
    // The spans must add up to the full circle although 360 / 7 is not whole; spans cut to 51
    // degrees would reach only 357 and leave a gap.
    for (const PieSegment& s : seven)
        total += s.spanDeg;
    EXPECT_DOUBLE_EQ(total, 360.0);
    EXPECT_DOUBLE_EQ(seven.back().startDeg + seven.back().spanDeg, 360.0);
    // One pixel of difference is allowed because end points are truncated: with four segments the
    // last ended at y 5, though the first started at 4.
    EXPECT_NEAR(seven.back().end.y, seven.front().start.y, 1);
    // 0xFFFFFFFF marks an entry without a colour; it is dropped and the others keep their order.
    EXPECT_EQ(litColors({0xFFFFFFFF, 0x0000FF, 0xFFFFFFFF, 0x00FF00}), (std::vector<COLORREF>{0x0000FF, 0x00FF00}));
    // The corner indicator's box.
    auto corner = pieSegments(2, CRect(0, 0, 10, 10));
    EXPECT_EQ(corner[0].start, CPoint(5, 0));
    EXPECT_EQ(corner[0].end, CPoint(5, 9));
}

TEST(DeviceRules, PickerAndTemplateNames)
{
    EXPECT_EQ(kPresets[14], 0x0080FFu);   // red 255, green 128, blue 0
    EXPECT_EQ(swatchRect(CRect(0, 0, 135, 335), 0), CRect(2, 2, 44, 44));
    // Three swatches fit in a row, so index 4 is the second in the second row, 44 pixels right of
    // and below the first.
    EXPECT_EQ(swatchRect(CRect(0, 0, 135, 335), 4), CRect(46, 46, 88, 88));
    EXPECT_EQ(rgbSliderTop(0, 14), 281);
    // The third slider's top is 317, two steps of 18 below the first, which leaves 4 pixels under
    // it.
    EXPECT_EQ(rgbSliderTop(2, 14) + 14 + 4, 335);
    std::map<vexa::VXString, bool> files;
    // Stands in for the disk and captures the map by reference, so names added between the calls
    // count as taken and the suffix moves on to -1, then -2.
    auto exists = [&](const vexa::VXString& p) { return files.count(p) > 0; };
    EXPECT_EQ(templatePath("/t", "Spot", exists), "/t/Spot.xml");
    files["/t/Spot.xml"] = true;
    EXPECT_EQ(templatePath("/t", "Spot", exists), "/t/Spot-1.xml");
    files["/t/Spot-1.xml"] = true;
    EXPECT_EQ(templatePath("/t", "Spot", exists), "/t/Spot-2.xml");
    // Names cannot leave the folder.
    EXPECT_EQ(templatePath("/t", "../../etc/x", exists), "/t/___.._etc_x.xml");
    // A slash becomes an underscore, so the name stays a single file name.
    EXPECT_EQ(templatePath("/t", "a/b", exists), "/t/a_b.xml");
}
