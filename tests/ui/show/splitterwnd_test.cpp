// SplitterWnd over real child windows: layout, drawing, a drag with the
// mouse and the "split" setting.
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "ui/show/ChildWnd.h"
#include "ui/show/SplitterWnd.h"
#include "tests/ui/QtTestEnv.h"
#include <QTest>
#include <gtest/gtest.h>

namespace {
struct Pane : ChildWnd {
    explicit Pane(int minimum = 0) { setMinSize(CSize(minimum, minimum)); }
};
}

TEST(SplitterWnd, LaysOutDrawsBarsAndDragsWithTheMouse)
{
    qtTestApp();
    SplitterWnd split("testsplit", 0);   // side by side
    split.setInitialSize(430, 100);
    ASSERT_TRUE(split.create(nullptr, 0, 0, "Split"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&split));
    auto* a = new Pane(3);   // below 8: 8
    auto* b = new Pane;
    auto* c = new Pane;
    ASSERT_TRUE(split.addPane(a, 100, 0, 0, false, false));
    ASSERT_TRUE(split.addPane(b, 200, 0, 0, false, false));
    ASSERT_TRUE(split.addPane(c, 110, 0, 0, false, false));
    EXPECT_EQ(split.layout().pane(0).minimum, 8);
    EXPECT_EQ(a->geometry(), QRect(0, 0, 100, 100));
    EXPECT_EQ(b->geometry(), QRect(110, 0, 200, 100));
    EXPECT_EQ(c->geometry(), QRect(320, 0, 110, 100));

    // Bar 1 (2 pixels, 4-pixel margins) in the bar colour.
    QImage img = grabImage(split);
    EXPECT_EQ(pixelAt(img, 104, 50), 0x969696u);
    EXPECT_EQ(pixelAt(img, 105, 50), 0x969696u);
    EXPECT_EQ(pixelAt(img, 103, 50), 0x5A5A5Au);
    EXPECT_EQ(pixelAt(img, 106, 50), 0x5A5A5Au);
    EXPECT_EQ(split.barIndex(CPoint(105, 50)), 1);
    EXPECT_EQ(split.barIndex(CPoint(110, 50)), 0);

    QWindow* win = split.windowHandle();
    QTest::mousePress(win, Qt::LeftButton, {}, QPoint(105, 50));
    EXPECT_TRUE(split.dragging());
    QTest::mouseMove(win, QPoint(135, 50));
    QTest::mouseRelease(win, Qt::LeftButton, {}, QPoint(135, 50));
    EXPECT_FALSE(split.dragging());
    EXPECT_EQ(a->width(), 130);
    EXPECT_EQ(b->geometry(), QRect(140, 0, 170, 100));

    // Wider: the last pane takes it. What is stored at close is what the
    // user asked for (the drag), not what a resize gave.
    split.resize(530, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(c->width(), 210);
    split.OnClose();
    EXPECT_EQ(theAppConfig.getRegistryString("windows/testsplit", "split", ""), "130,170,110");
}

TEST(SplitterWnd, RestoresStoredSizesAndKeepsGivenOnesBeyondThem)
{
    qtTestApp();
    theAppConfig.setRegistryString("windows/restored", "split", "120,300");
    SplitterWnd split("restored", SplitterWnd::Vertical);
    split.setInitialSize(100, 640);
    ASSERT_TRUE(split.create(nullptr, 0, 0, "Restored"));
    auto* a = new Pane;
    auto* b = new Pane;
    auto* c = new Pane;
    ASSERT_TRUE(split.addPane(a, 50, 0, 0, false, true));
    ASSERT_TRUE(split.addPane(b, 50, 0, 0, true, true));   // fixed at its stored size
    ASSERT_TRUE(split.addPane(c, 200, 0, 0, false, true));
    EXPECT_EQ(split.layout().pane(0).requested, 120);
    EXPECT_EQ(split.layout().pane(1).requested, 300);
    EXPECT_EQ(split.layout().pane(2).requested, 200);
    EXPECT_EQ(a->geometry(), QRect(0, 0, 100, 120));
    EXPECT_EQ(b->geometry(), QRect(0, 130, 100, 300));
    // The fixed pane passes a drag at its bar on to the next pane.
    QWindow* win = split.windowHandle();
    QTest::mousePress(win, Qt::LeftButton, {}, QPoint(50, 125));
    QTest::mouseMove(win, QPoint(50, 145));
    QTest::mouseRelease(win, Qt::LeftButton, {}, QPoint(50, 145));
    EXPECT_EQ(a->height(), 140);
    EXPECT_EQ(b->height(), 300);
    EXPECT_EQ(c->height(), 640 - 140 - 300 - 20);
    split.clearPanes();
    EXPECT_EQ(split.layout().count(), 0);
    EXPECT_EQ(split.childCount(), 0);
    runDeferredDeletes();
}
