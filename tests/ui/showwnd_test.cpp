// The window base classes: ChildWnd, Button, TextWnd, DisplayWnd.
#include "ui/show/Button.h"
#include "ui/show/CXMemDC.h"
#include "ui/show/DisplayWnd.h"
#include "ui/show/TextWnd.h"
#include "tests/ui/QtTestEnv.h"
#include <QTest>
#include <gtest/gtest.h>

namespace {
struct CommandBar : DisplayWnd {
    // Keeps the ids in order of arrival, repeats included, so a test can count how often a command
    // was sent.
    std::vector<unsigned> commands;
    CommandBar() : DisplayWnd("Bar", "") { setInitialSize(400, 100); }
    bool onCommand(unsigned id) override { commands.push_back(id); return true; }
};

// A child with a given size and no drawing of its own, so only the background of ChildWnd shows.
struct Tile : ChildWnd {
    Tile(int w, int h) { setInitialSize(w, h); }
};

std::vector<CPoint> positions(DisplayWnd& panel)
{
    std::vector<CPoint> p;
    // Goes in child order, to be compared item by item with the result of flowLayout(). Children
    // without a window are left out.
    for (int i = 0; i < panel.childCount(); ++i)
        if (panel.childAt(i)->hasWindow())
            p.emplace_back(panel.childAt(i)->x(), panel.childAt(i)->y());
    return p;
}
}

TEST(ChildWnd, FillsItsAreaAndCreatesAtAPoint)
{
    qtTestApp();
    CommandBar bar;
    ASSERT_TRUE(bar.create(nullptr, 0, 0, "Bar"));
    Tile t(30, 20);
    t.setContentsSize(12, 8);
    EXPECT_EQ(t.getContentsSize(), CSize(12, 8));
    ASSERT_TRUE(t.createAt(5, 6, &bar));
    // The window keeps its 30 by 20; the contents size set above is a separate value.
    EXPECT_EQ(t.geometry(), QRect(5, 6, 30, 20));
    QImage img = grabImage(t);
    EXPECT_EQ(pixelAt(img, 0, 0), 0x5A5A5Au);
    // The opposite corner, well outside the 12 by 8 contents: the background covers the window to
    // its last pixel.
    EXPECT_EQ(pixelAt(img, 29, 19), 0x5A5A5Au);
    // A panel asked for a border is made without one.
    struct Bordered : DisplayWnd {
        Bordered() : DisplayWnd("Framed", "") { setInitialSize(50, 50); }
        void getCreateStyle(unsigned& style, unsigned& exStyle, CSize& size) override
        {
            DisplayWnd::getCreateStyle(style, exStyle, size);
            // Added after the base class has filled in its style, so the border really is asked
            // for and create() has to drop it.
            style |= WS_BORDER;
        }
    } framed;
    ASSERT_TRUE(framed.create(&bar, 0, 0));
    EXPECT_EQ(framed.GetStyle(), WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(DisplayWnd("Devices", "").settingsKey(), "windows/Devices");
    // A second name, where one is given, takes the place of the title in the settings key.
    EXPECT_EQ(DisplayWnd("Devices", "devlist").settingsKey(), "windows/devlist");
}

TEST(Button, SendsItsCommandOnceForEachReleaseOverIt)
{
    qtTestApp();
    CommandBar bar;
    ASSERT_TRUE(bar.create(nullptr, 0, 0, "Bar"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    auto* button = new Button(57665, "Exit", GFont("Arial", 8.0), &bar);
    EXPECT_EQ(button->getSize(), CSize(128, 32));
    EXPECT_EQ(button->getMinSize(), CSize(128, 32));
    ASSERT_TRUE(bar.createChildWndAt(button, 10, 10));
    // The events go to the top-level window, so Qt picks the child that receives them, as with a
    // real mouse. Points are therefore in the bar's coordinates: the button covers x 10 to 137 and
    // y 10 to 41, so (20, 20) is on it and (300, 80) is not.
    QWindow* win = bar.windowHandle();
    const QPoint on(20, 20), off(300, 80);

    QTest::mouseClick(win, Qt::LeftButton, {}, on);
    EXPECT_EQ(bar.commands, (std::vector<unsigned>{57665}));
    // Waits out the double-click time, so that the next press is not joined with this click.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseDClick(win, Qt::LeftButton, {}, on);   // two releases: twice
    EXPECT_EQ(bar.commands.size(), 3u);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    // Pressed elsewhere (on the bar, then on another button), released over
    // the button: it sends its command, and only its own.
    auto* other = new Button(57666, "Help", GFont("Arial", 8.0), &bar);
    ASSERT_TRUE(bar.createChildWndAt(other, 200, 10));
    QTest::mousePress(win, Qt::LeftButton, {}, off);
    QTest::mouseRelease(win, Qt::LeftButton, {}, on);
    QTest::mousePress(win, Qt::LeftButton, {}, QPoint(210, 20));
    QTest::mouseRelease(win, Qt::LeftButton, {}, on);
    // The three commands so far and one for each of the two releases make five. 57666 is missing,
    // because the other button was pressed but not released over.
    EXPECT_EQ(bar.commands, (std::vector<unsigned>{57665, 57665, 57665, 57665, 57665}));
    // Pressed on the button, released elsewhere: nothing.
    QTest::mousePress(win, Qt::LeftButton, {}, on);
    QTest::mouseMove(win, off);
    QTest::mouseRelease(win, Qt::LeftButton, {}, off);
    // The right button sends nothing either; the count below covers this click as well as the drag
    // away.
    QTest::mouseClick(win, Qt::RightButton, {}, on);
    EXPECT_EQ(bar.commands.size(), 5u);
    // While the bar holds the capture the release is the bar's alone.
    bar.SetCapture();
    QTest::mousePress(win, Qt::LeftButton, {}, off);
    QTest::mouseRelease(win, Qt::LeftButton, {}, on);
    bar.ReleaseCapture();
    EXPECT_EQ(bar.commands.size(), 5u);

    QImage img = grabImage(*button);
    EXPECT_EQ(pixelAt(img, 0, 0), 0u);            // frame
    EXPECT_EQ(pixelAt(img, 3, 3), 0xC8C8C8u);     // fill
}

TEST(TextWnd, SizeFromItsTextAndATransparentBackground)
{
    qtTestApp();
    CommandBar bar;
    ASSERT_TRUE(bar.create(nullptr, 0, 0, "Bar"));
    GFont title("Arial", 7.0, 2, 0xDCDCDC);
    TextWnd empty("", title, &bar);
    EXPECT_EQ(empty.getSize(), CSize(0, 0));
    auto* label = new TextWnd("Devices", title, &bar);
    CSize s = label->getSize();
    // Only lower bounds, since the exact text size depends on the fonts of the machine.
    EXPECT_GT(s.cx, 10);
    EXPECT_GT(s.cy, 5);
    EXPECT_EQ(label->getMinSize(), s);
    EXPECT_EQ(label->fgColor(), 0xDCDCDCu);
    // Placed by the flow, which puts the first child at (4, 4); the checks below rely on that
    // place.
    ASSERT_TRUE(bar.makeChildWnd(label));
    QImage img = grabImage(*label);
    EXPECT_EQ(pixelAt(img, 0, 0), 0x5A5A5Au);
    label->bgColor(VF_COLOR_NONE);
    label->text("Selected Device");
    // Called after the new text is set, so that the size is measured from it.
    label->resizeToFit();
    EXPECT_GT(label->width(), s.cx);
    EXPECT_EQ(label->pos(), QPoint(4, 4));        // kept its place
    // With no background the parent's colour shows through.
    struct Red : CommandBar { void onDraw(XDC& dc) override { dc.FillRect(getClientRect(), 0x0000FF); } } red;
    ASSERT_TRUE(red.create(nullptr, 0, 0, "Red"));
    auto* clear = new TextWnd("x", title, &red);
    clear->bgColor(VF_COLOR_NONE);
    ASSERT_TRUE(red.makeChildWnd(clear));
    // The parent is grabbed, not the label, because the colour comes from the parent's painting.
    // (4, 4) is the label's top left corner.
    QImage through = grabImage(red);
    EXPECT_EQ(pixelAt(through, 4, 4), 0x0000FFu);
}

TEST(DisplayWnd, FlowPlacementRelayoutAndScrolling)
{
    qtTestApp();
    CommandBar panel;
    panel.setInitialSize(210, 60);
    panel.setFlag(SB_VERT);
    // One scroll position is worth 10 pixels, which gives the offset used further down.
    panel.scrollStep(10);
    ASSERT_TRUE(panel.create(nullptr, 0, 0, "Flow"));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(panel.makeChildWnd(new Tile(96, 24)));
    panel.newlineChildWndPlacement();
    panel.newlineChildWndPlacement();   // twice: no extra height
    ASSERT_TRUE(panel.makeChildWnd(new Tile(50, 10)));
    // The client width is read back and not taken as 210, because a scroll bar may use part of it.
    // It is read again after each resize for the same reason.
    const int w = panel.getClientRect().Width();
    FlowParams p;
    p.width = w;
    // The second number is the paragraph: 0 for the first three tiles, and 2 for the last because
    // of the two line breaks before it.
    std::vector<FlowItem> items = {{{96, 24}, 0}, {{96, 24}, 0}, {{96, 24}, 0}, {{50, 10}, 2}};
    EXPECT_EQ(positions(panel), flowLayout(items, p));
    EXPECT_EQ(dynamic_cast<ChildWnd*>(panel.childAt(3))->paragraph(), 2);

    // Narrower: rows wrap earlier; wider again: back as before.
    panel.resize(110, 60);
    QCoreApplication::processEvents();
    p.width = panel.getClientRect().Width();
    EXPECT_EQ(positions(panel), flowLayout(items, p));
    // Two tiles of 96 do not fit in 110, so the second one starts a new row at the left margin.
    EXPECT_EQ(panel.childAt(1)->x(), 4);
    panel.resize(500, 60);
    QCoreApplication::processEvents();
    p.width = panel.getClientRect().Width();
    EXPECT_EQ(positions(panel), flowLayout(items, p, 2));
    // Three tiles need 288 pixels plus spacing, so at 500 the third is back in the first row.
    EXPECT_EQ(panel.childAt(2)->y(), 4);
    EXPECT_EQ(dynamic_cast<ChildWnd*>(panel.childAt(3))->paragraph(), 2);   // breaks kept
    EXPECT_EQ(panel.flowState().paragraph, 2);

    // Scrolled: a relayout lands in scrolled coordinates.
    panel.resize(110, 40);
    QCoreApplication::processEvents();
    // Without a scroll range the position set next could not take effect, and the checks after it
    // would prove nothing.
    ASSERT_GT(panel.getScrollMax(SB_VERT), 0);
    panel.setScrollPos(SB_VERT, 2);
    std::vector<CPoint> scrolled = positions(panel);
    // A second layout at the same scroll position must not move anything, neither back to the top
    // nor further up.
    panel.onLayoutChildren();
    EXPECT_EQ(positions(panel), scrolled);
    p.width = panel.getClientRect().Width();
    // Position 2 at 10 pixels a step moves the children up by 20.
    p.originY = -20;
    EXPECT_EQ(positions(panel), flowLayout(items, p, 2));

    panel.clear();
    EXPECT_EQ(panel.childCount(), 0);
    // clear() also resets the flow, so children added later begin at paragraph 0 again.
    EXPECT_EQ(panel.flowState().paragraph, 0);
    runDeferredDeletes();
}

TEST(CXMemDC, BuffersIntoTheTarget)
{
    qtTestApp();
    // Drawing goes to an image, so the result can be read without a window on the screen.
    QImage target(20, 20, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    XDC dc(painter, CRect(0, 0, 20, 20));
    {
        // The block ends the buffer's life while the painter is still active, so its contents can
        // reach the target before painter.end().
        CXMemDC mem(&dc);
        mem.FillRect(CRect(5, 5, 10, 10), 0x00FF00);
    }
    painter.end();
    EXPECT_EQ(pixelAt(target, 5, 5), 0x00FF00u);
    EXPECT_EQ(pixelAt(target, 15, 15), 0xFFFFFFu);   // the target's background colour
}
