// The controls of a device window driven by the mouse, with what reaches
// the controller through the device and a real universe.
#include "tests/ui/devices/DeviceTestRig.h"
#include "ui/devices/ControlWnd.h"
#include "ui/devices/DeviceWnd.h"
#include "ui/devices/GridWnd.h"
#include "ui/devices/MasterDeviceWnd.h"
#include "ui/devices/PanTiltWnd.h"

using namespace devrules;

namespace {
template <class T>
T* control(DeviceWnd& w)
{
    for (ControlWnd* c : w.controls())
        if (auto* t = dynamic_cast<T*>(c))
            return t;
    return nullptr;
}

QPoint inTop(QWidget* child, QPoint p) { return child->mapTo(child->window(), p); }
}

TEST(SliderWnd, ADragWithTheMouseReachesTheController)
{
    DeviceRig rig;
    DMXDevice* dimmer = rig.add("Par", {Dimmer});
    DeviceWnd w(dimmer, 0xF, nullptr);
    ASSERT_TRUE(showActive(w));
    ASSERT_EQ(w.sliders().size(), 1u);
    SliderWnd* s = w.sliders()[0];
    grabImage(w);   // paints: the knob is placed
    QWindow* win = w.windowHandle();
    // Grabbed 10 pixels below the knob's middle: the knob keeps that distance.
    QPoint grab = inTop(s, centre(s->knobRect()) + QPoint(0, 10));
    QTest::mouseMove(win, grab);
    ASSERT_TRUE(s->mouseover());
    QTest::mousePress(win, Qt::LeftButton, {}, grab);
    EXPECT_TRUE(s->dragging());
    QTest::mouseMove(win, grab - QPoint(0, 124));
    EXPECT_NEAR(dimmer->getChannelValue(0), 128, 1);
    QTest::mouseMove(win, grab - QPoint(0, 2000));   // past the top
    EXPECT_EQ(dimmer->getChannelValue(0), 255);
    EXPECT_EQ(rig.sent(dimmer, 0), 255);
    // The grand master scales what the interface gets, not the channel.
    theMgrBase.setMasterLevel(0, 128);
    QTest::mouseMove(win, grab - QPoint(0, 2001));
    EXPECT_EQ(rig.sent(dimmer, 0), 128);
    QTest::mouseMove(win, grab + QPoint(0, 2000));   // past the bottom
    EXPECT_EQ(dimmer->getChannelValue(0), 0);
    EXPECT_EQ(rig.sent(dimmer, 0), 0);
    QTest::mouseRelease(win, Qt::LeftButton, {}, grab);
    EXPECT_FALSE(s->dragging());
}

TEST(SliderWnd, FixedChannelsAndUnfocusedWindowsNeverDrag)
{
    DeviceRig rig;
    DMXDevice* d = rig.add("Fix", {Fixed, Dimmer});
    DeviceWnd w(d, 0xF, nullptr);
    ASSERT_TRUE(showActive(w));
    grabImage(w);
    SliderWnd* fixed = w.sliders()[0];
    CPoint knob = cpoint(centre(fixed->knobRect()));
    fixed->OnMouseMove(0, knob);
    ASSERT_TRUE(fixed->mouseover());
    fixed->OnLButtonDown(MK_LBUTTON, knob);
    EXPECT_FALSE(fixed->dragging());
    // Another top-level window has the focus: nothing is armed.
    DeviceWnd other(d, 0x3, nullptr);
    ASSERT_TRUE(showActive(other));
    SliderWnd* dim = w.sliders()[1];
    dim->OnMouseMove(0, cpoint(centre(dim->knobRect())));
    EXPECT_FALSE(dim->mouseover());
    dim->OnLButtonDown(MK_LBUTTON, cpoint(centre(dim->knobRect())));
    EXPECT_FALSE(dim->dragging());
}

TEST(Controls, PaintingSurvivesBadFileData)
{
    DeviceRig rig;
    // A type outside 0..19, an empty slider range, a variable range of one value.
    DMXDevice* d = rig.add("Odd", {42, Dimmer, Mode, ColorMode});
    d->getChannel(1)->minValue(7);
    d->getChannel(1)->maxValue(7);
    d->getChannel(2)->addRange(DMXChannelRange(40, 40, 1, "one"));
    d->getChannel(3)->addRange(DMXChannelRange(40, 40, 1, "one"));
    d->setChannelValue(2, vexa::VXValue(40), 255);
    d->setChannelValue(3, vexa::VXValue(40), 255);
    DeviceWnd w(d, 0xF, nullptr);
    ASSERT_TRUE(w.create(nullptr, 0, 0));
    QImage img = grabImage(w);
    EXPECT_FALSE(img.isNull());
    auto* grid = control<ModeWnd>(w);
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->cells().size(), 1u);
    // Dragging the bar of an empty range gives its one value.
    ASSERT_TRUE(showActive(w));
    CPoint bar = cpoint(centre(grid->cells()[0].bar));
    grid->OnMouseMove(0, bar);
    grid->OnLButtonDown(MK_LBUTTON, bar);
    grid->OnMouseMove(MK_LBUTTON, CPoint(bar.x + 30, bar.y));
    grid->OnLButtonUp(0, bar);
    EXPECT_EQ(d->getChannelValue(2), 40);
}

TEST(SwitchWnd, ClicksToggleBetweenOffAndFull)
{
    DeviceRig rig;
    DMXDevice* d = rig.add("Smoke", {Switch});
    DeviceWnd w(d, 0xF, nullptr);
    ASSERT_TRUE(w.create(nullptr, 0, 0));
    auto* sw = control<SwitchWnd>(w);
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->size(), CSize(45, 335));
    struct Step { int before, after; };
    for (Step s : std::vector<Step>{{0, 255}, {255, 0}, {100, 0}}) {
        d->setChannelValue(0, vexa::VXValue(s.before), 255);
        grabImage(*sw);
        EXPECT_EQ(sw->switchRect(), CRect(0, 26, 45, 71));
        sw->OnLButtonUp(0, CPoint(20, 40));
        EXPECT_EQ(d->getChannelValue(0), s.after) << s.before;
        EXPECT_EQ(rig.sent(d, 0), s.after);
    }
    sw->OnLButtonUp(0, CPoint(20, 200));   // below the switch: nothing
    EXPECT_EQ(d->getChannelValue(0), 0);
}

TEST(Grids, CellsSelectRangesAndBarsDragWithin)
{
    DeviceRig rig;
    DMXDevice* d = rig.add("Wheel", {Mode, ColorMode});
    DMXChannel* mode = d->getChannel(0);
    mode->addRange(DMXChannelRange(0, 9, 0, "Off"));
    mode->addRange(DMXChannelRange(10, 19, 0, "Slow"));
    mode->addRange(DMXChannelRange(100, 199, 1, "Speed"));
    mode->addRange(DMXChannelRange(200, 255, 0, "Fast"));
    DMXChannel* colors = d->getChannel(1);
    for (int i = 0; i < 8; ++i) {
        DMXChannelRange r(i * 10, i * 10 + 9);
        r.addColor(0x0000FF);
        colors->addRange(r);
    }
    DeviceWnd w(d, 0xF, nullptr);
    ASSERT_TRUE(showActive(w));
    auto* mw = control<ModeWnd>(w);
    auto* cw = control<ColorModeWnd>(w);
    ASSERT_TRUE(mw && cw);
    EXPECT_EQ(mw->size(), CSize(135, 335));
    EXPECT_EQ(cw->size(), CSize(90, 335));   // eight cells: two columns
    EXPECT_EQ(w.getSize().cx, 2 + 135 + 90);
    grabImage(w);
    struct Click { int cell, value; };
    for (Click c : std::vector<Click>{{1, 14}, {0, 0}, {3, 255}}) {
        mw->OnLButtonUp(0, cpoint(centre(mw->cells()[size_t(c.cell)].cell)));
        EXPECT_EQ(d->getChannelValue(0), c.value);
    }
    mw->OnLButtonUp(0, CPoint(60, 330));   // outside every cell
    EXPECT_EQ(d->getChannelValue(0), 255);
    // The current cell is filled in the channel's fader colour (Mode: green),
    // the others black inside a green frame.
    d->setChannelValue(0, vexa::VXValue(14), 255);
    QImage cellsImage = grabImage(*mw);
    const CRect slow = mw->cells()[1].cell, off = mw->cells()[0].cell;
    EXPECT_EQ(pixelAt(cellsImage, slow.left + 2, slow.top + 1), 0x00FF00u);
    EXPECT_EQ(pixelAt(cellsImage, off.left + 2, off.top + 1), 0u);
    EXPECT_EQ(pixelAt(cellsImage, off.left, off.top), 0x00FF00u);
    // The variable bar from its left to far past its right end: 100 .. 199.
    const CRect bar = mw->cells()[2].bar;
    CPoint left(bar.left, (bar.top + bar.bottom) / 2);
    mw->OnMouseMove(0, left);
    ASSERT_TRUE(mw->mouseover());
    mw->OnLButtonDown(MK_LBUTTON, left);
    EXPECT_EQ(d->getChannelValue(0), 100);
    // A repaint in the middle of the drag rebuilds the cells: the drag goes on.
    grabImage(*mw);
    mw->OnMouseMove(MK_LBUTTON, CPoint(bar.right + 500, left.y));
    EXPECT_EQ(d->getChannelValue(0), 199);
    mw->OnLButtonUp(0, left);
    EXPECT_FALSE(mw->dragging());
    // Colour cells: two a row, four rows.
    grabImage(*cw);
    ASSERT_EQ(cw->cells().size(), 8u);
    EXPECT_EQ(cw->cells()[1].cell.top, cw->cells()[0].cell.top);
    EXPECT_EQ(cw->cells()[7].cell.top, cw->cells()[0].cell.top + 3 * 44);
    cw->OnLButtonUp(0, cpoint(centre(cw->cells()[3].cell)));
    EXPECT_EQ(d->getChannelValue(1), 34);   // 30 + 9 / 2
}

TEST(PanTiltWnd, ClicksAndHeldButtons)
{
    DeviceRig rig;
    DMXDevice* d = rig.add("Head", {Pan, Tilt, PanFine, TiltFine, PanSpeed});
    DeviceWnd w(d, 0xF, nullptr);
    ASSERT_TRUE(w.create(nullptr, 0, 0));
    auto* pad = control<PanTiltWnd>(w);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->speedControls().size(), 2u);   // label and slider of the pan speed
    const PadLayout& l = pad->layout();
    struct Click { CPoint p; int coarse, fine; };
    for (Click c : std::vector<Click>{{CPoint(80, 104), 128, 0}, {CPoint(159, 24), 255, 255}, {CPoint(0, 183), 0, 0}}) {
        pad->OnLButtonDown(MK_LBUTTON, c.p);
        pad->OnLButtonUp(0, c.p);
        EXPECT_EQ(d->getChannelValue(0), c.coarse);
        EXPECT_EQ(d->getChannelValue(1), c.coarse);
        EXPECT_EQ(d->getChannelValue(2), c.fine);
        EXPECT_EQ(d->getChannelValue(3), c.fine);
    }
    // The pad writes with master 255, whatever the grand master.
    theMgrBase.setMasterLevel(0, 10);
    pad->OnLButtonDown(MK_LBUTTON, CPoint(80, 104));
    pad->OnLButtonUp(0, CPoint(80, 104));
    EXPECT_EQ(rig.sent(d, 0), 128);
    // Holding "right" with a fine channel: 1, 2, 4 ... a step, once at once,
    // then one a timer tick; at 65535 it stops.
    d->setChannelValue(0, vexa::VXValue(255), 255);
    d->setChannelValue(2, vexa::VXValue(200), 255);
    pad->OnLButtonDown(MK_LBUTTON, cpoint(centre(l.right)));
    EXPECT_EQ(pad->pressedPart(), PanTiltWnd::PartRight);
    EXPECT_EQ(d->getChannelValue(2), 201);
    for (int i = 0; i < 12; ++i)
        pad->onTimer(1);
    EXPECT_EQ(d->getChannelValue(0), 255);
    EXPECT_EQ(d->getChannelValue(2), 255);
    EXPECT_EQ(pad->step(), 64);   // stopped at the end: it grows no more
    pad->OnLButtonUp(0, cpoint(centre(l.right)));
    EXPECT_EQ(pad->pressedPart(), PanTiltWnd::PartNone);
    // "Invert Pan" flips pan and pan fine and marks the show changed.
    pad->OnLButtonUp(0, cpoint(centre(l.invertPan)));
    EXPECT_TRUE(d->getChannel(0)->invert());
    EXPECT_TRUE(d->getChannel(2)->invert());
    EXPECT_TRUE(theMgrBase.isChanged());
    EXPECT_EQ(rig.sent(d, 0), 0);   // 255 sent inverted
    // A fine channel whose flag differs (set in the device dialog) takes the
    // coarse channel's new flag, both ways, rather than toggling its own.
    for (bool fineBefore : {true, false}) {
        const bool coarseBefore = d->getChannel(0)->invert();
        d->getChannel(2)->invert(fineBefore == coarseBefore ? !fineBefore : fineBefore);
        pad->OnLButtonUp(0, cpoint(centre(l.invertPan)));
        EXPECT_EQ(d->getChannel(0)->invert(), !coarseBefore);
        EXPECT_EQ(d->getChannel(2)->invert(), d->getChannel(0)->invert());
    }
}

TEST(PanTiltWnd, WithoutATiltFineChannelUpMovesWholeUnits)
{
    DeviceRig rig;
    DMXDevice* d = rig.add("Scan", {Tilt, Pan});
    DeviceWnd w(d, 0xF, nullptr);
    ASSERT_TRUE(w.create(nullptr, 0, 0));
    auto* pad = control<PanTiltWnd>(w);
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(pad->speedControls().empty());
    d->setChannelValue(0, vexa::VXValue(10), 255);
    pad->OnLButtonDown(MK_LBUTTON, cpoint(centre(pad->layout().up)));
    EXPECT_EQ(d->getChannelValue(0), 11);
    pad->onTimer(1);
    EXPECT_EQ(d->getChannelValue(0), 12);
    pad->OnLButtonUp(0, CPoint(0, 0));
}

TEST(RGBColorWnd, SwatchesAndSliders)
{
    DeviceRig rig;
    DMXDevice* d = rig.add("LED", {Red, Green, Blue});
    DeviceWnd w(d, 0xF, nullptr);
    ASSERT_TRUE(showActive(w));
    auto* rgb = control<RGBColorWnd>(w);
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(rgb->sliders().size(), 3u);
    EXPECT_EQ(rgb->sliders()[0]->size().cx, 113);
    EXPECT_FALSE(rgb->sliders()[0]->vertical());
    // Swatch 14 is orange; the virtual master (255) and grand master scale it.
    d->setChannelValue(3, vexa::VXValue(255), 255);
    theMgrBase.setMasterLevel(0, 128);
    rgb->OnLButtonUp(0, cpoint(centre(swatchRect(rgb->getClientRect(), 14))));
    EXPECT_EQ(d->getChannelValue(0), 255);
    EXPECT_EQ(d->getChannelValue(1), 128);
    EXPECT_EQ(d->getChannelValue(2), 0);
    EXPECT_EQ(rig.sent(d, 0), 128);
    EXPECT_EQ(rig.sent(d, 1), 64);
    // The green slider dragged to its left end.
    SmallSliderWnd* g = rgb->sliders()[1];
    grabImage(*g);
    CPoint knob = cpoint(centre(g->knobRect()));
    g->OnMouseMove(0, knob);
    ASSERT_TRUE(g->mouseover());
    g->OnLButtonDown(MK_LBUTTON, knob);
    g->OnMouseMove(MK_LBUTTON, CPoint(-40, knob.y));
    g->OnLButtonUp(0, knob);
    EXPECT_EQ(d->getChannelValue(1), 0);
    // Small-slider pixels: the fader colour and the black knob at the right.
    d->setChannelValue(0, vexa::VXValue(255), 255);
    QImage red = grabImage(*rgb->sliders()[0]);
    EXPECT_EQ(pixelAt(red, 50, red.height() / 2), 0x0000FFu);
    EXPECT_EQ(pixelAt(red, 110, red.height() / 2), 0u);
}

TEST(DeviceWnd, PictureAreaLampAndBackgrounds)
{
    DeviceRig rig;
    DMXDevice* wheel = rig.add("Wheel", {ColorMode, Dimmer});
    DMXChannelRange four(0, 255);
    for (COLORREF c : {0x0000FFu, 0x00FF00u, 0xFF0000u, 0xFFFFFFFFu, 0x00FFFFu})
        four.addColor(c);   // a "no colour" entry in the middle is skipped
    wheel->getChannel(0)->addRange(four);
    wheel->setChannelValue(0, vexa::VXValue(10), 255);
    wheel->setChannelValue(1, vexa::VXValue(255), 255);
    DeviceWnd w(wheel, 0x3, nullptr);
    ASSERT_TRUE(w.create(nullptr, 0, 0));
    EXPECT_EQ(w.getSize(), CSize(44, 78));
    QImage pic = grabImage(*w.imageWnd());
    // Box (3, 4)-(39, 40), centre (21, 22): segment 0 from the top to the
    // left, then bottom-left, bottom-right, top-right.
    EXPECT_EQ(pixelAt(pic, 14, 15), 0x0000FFu);
    EXPECT_EQ(pixelAt(pic, 14, 29), 0x00FF00u);
    EXPECT_EQ(pixelAt(pic, 28, 29), 0xFF0000u);
    EXPECT_EQ(pixelAt(pic, 28, 15), 0x00FFFFu);
    EXPECT_EQ(pixelAt(pic, 1, 42), 0x646464u);
    // Selected, then disabled (disabled wins).
    w.selected(true);
    EXPECT_EQ(pixelAt(grabImage(w), 0, 0), 0xC85A5Au);
    EXPECT_EQ(pixelAt(grabImage(*w.imageWnd()), 1, 42), 0xC85A5Au);
    w.enabled(false);
    EXPECT_EQ(pixelAt(grabImage(w), 0, 0), 0x141428u);
    // Dimmer at 0: the lamp is drawn black.
    wheel->setChannelValue(1, vexa::VXValue(0), 255);
    w.enabled(true);
    w.selected(false);
    EXPECT_EQ(pixelAt(grabImage(*w.imageWnd()), 14, 15), 0u);
    // Name label: white on grey.
    EXPECT_EQ(pixelAt(grabImage(*w.nameWnd()), 0, 0), 0x646464u);
}

TEST(DeviceWnd, OneControlPerChannelAsPlanned)
{
    DeviceRig rig;
    DMXDevice* head = rig.add("Head", {Pan, Tilt, Pan, Tilt, PanFine, Dimmer, Red, Green, Blue});
    DeviceWnd w(head, 0xF, nullptr);
    ASSERT_TRUE(w.create(nullptr, 0, 0));
    EXPECT_EQ(w.getSize(), CSize(2 + 360 + 45 + 135, 413));
    ASSERT_EQ(w.controls().size(), 3u);
    EXPECT_NE(dynamic_cast<RGBColorWnd*>(w.controls()[0]), nullptr);
    EXPECT_EQ(w.controls()[1]->channels(), (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(w.controls()[2]->channels(), (std::vector<int>{2, 3}));
    ASSERT_EQ(w.sliders().size(), 1u);
    EXPECT_EQ(w.sliders()[0]->channel(), 5);
    // Every control inside the window.
    for (QWidget* c : std::vector<QWidget*>{w.controls()[2], w.sliders()[0]})
        EXPECT_LE(c->geometry().right(), w.width() - 1);
    EXPECT_EQ(w.sliders()[0]->geometry().topLeft(), QPoint(1 + 135 + 360, 77));
    // updateChannelSlider reaches the one control that shows the channel.
    EXPECT_TRUE(w.controls()[1]->handlesChannel(4));
    w.updateChannelSlider(4);
}

TEST(MasterDeviceWnd, TheFaderAtZeroBlacksOutDimmersAndVirtualMasters)
{
    DeviceRig rig;
    DMXDevice* par = rig.add("Par", {Dimmer, 10});
    DMXDevice* led = rig.add("LED", {Red, Green, Blue});   // virtual master at 3
    par->setChannelValue(0, vexa::VXValue(200), 255);
    par->setChannelValue(1, vexa::VXValue(90), 255);
    led->setChannelValue(3, vexa::VXValue(255), 255);
    led->setChannelValue(0, vexa::VXValue(200), 255);
    VNMemoryPlacementStore store;
    MasterDeviceWnd m(7, nullptr, &store);
    ASSERT_TRUE(m.create());
    EXPECT_FALSE(m.isVisible());   // nothing stored: hidden
    EXPECT_EQ(m.getMinSize(), CSize(47, 337));
    EXPECT_EQ(m.getMaxSize(), CSize(47, 337));
    ASSERT_TRUE(showActive(m));
    ASSERT_EQ(m.faders().size(), 1u);
    MasterSliderWnd* f = m.faders()[0];
    EXPECT_EQ(f->geometry().topLeft(), QPoint(1, 1));
    grabImage(m);
    CPoint knob = cpoint(centre(f->knobRect()));
    f->OnMouseMove(0, knob);
    f->OnLButtonDown(MK_LBUTTON, knob);
    f->OnMouseMove(MK_LBUTTON, CPoint(knob.x, knob.y + 1000));
    f->OnLButtonUp(0, knob);
    EXPECT_EQ(theMgrBase.masterLevel(0), 0);
    EXPECT_EQ(theMgrBase.grandMaster(), 0);
    EXPECT_EQ(rig.sent(par, 0), 0);
    EXPECT_EQ(rig.sent(par, 1), 90);   // not a dimmer
    EXPECT_EQ(rig.sent(led, 0), 0);
    // The level stays for later values until the fader moves.
    par->setChannelValue(0, vexa::VXValue(255), theMgrBase.grandMaster());
    EXPECT_EQ(rig.sent(par, 0), 0);
    // Closing stores the place and only hides.
    m.OnClose();
    EXPECT_TRUE(m.hasWindow());
    EXPECT_FALSE(m.isVisible());
    EXPECT_EQ(store.getInteger(m.placementKey(), "visible", -1), 1);
}

TEST(MasterDeviceWnd, PlacementComesBackFromTheSettings)
{
    DeviceRig rig;
    VNMemoryPlacementStore store;
    {
        MasterDeviceWnd m(7, nullptr, &store);
        const vexa::VXString key = m.placementKey();
        EXPECT_EQ(key, placementSection(theAppConfig.programName(), "Master Faders"));
        store.setInteger(key, "visible", 1);
        store.setInteger(key, "xpos", 40);
        store.setInteger(key, "ypos", 60);
        store.setInteger(key, "width", 47);
        store.setInteger(key, "height", 337);
        store.setInteger(key, "state", 1);
    }
    MasterDeviceWnd m(7, nullptr, &store);
    ASSERT_TRUE(m.create());
    EXPECT_TRUE(m.isVisible());
    EXPECT_EQ(m.windowTitle(), QString("Master Faders"));
    EXPECT_EQ(m.size(), QSize(47, 337));
    // A click beside the fader does nothing.
    m.OnLButtonDown(MK_LBUTTON, CPoint(46, 300));
    EXPECT_EQ(theMgrBase.masterLevel(0), 255);
}
