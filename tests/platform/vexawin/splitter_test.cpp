// VNSplitterWnd: pane sizes, resizing, dragging a bar and its drawing.
#include "platform/vexawin/VNSplitterWnd.h"
#include "tests/ui/QtTestEnv.h"
#include <QTest>
#include <gtest/gtest.h>

namespace {
struct Pane : VNChildWnd {
    explicit Pane(int minimum) { setMinSize(CSize(0, minimum)); }
};
}

TEST(VNSplitterWnd, LastFreePaneTakesTheRestAndDragsKeepMinimums)
{
    qtTestApp();
    VNSplitterWnd split(1, "main");
    split.setInitialSize(200, 400);
    ASSERT_TRUE(split.create(nullptr, 0, 0, "Main"));
    auto* header = new Pane(0);
    auto* middle = new Pane(0);
    auto* bottom = new Pane(50);
    ASSERT_TRUE(split.addPane(header, 44, 0, 0, 0, 0, true));
    ASSERT_TRUE(split.addPane(middle, 150, 2, 0, 0x969696, 0x969696, false));
    ASSERT_TRUE(split.addPane(bottom, 100, 2, 0, 0x969696, 0xC8C8C8, false));
    const int gap = VNSplitterWnd::kGap;
    EXPECT_EQ(split.paneSize(0), 44);
    EXPECT_EQ(split.paneSize(1), 150);
    EXPECT_EQ(split.paneSize(2), 400 - 44 - 150 - 2 * gap);
    EXPECT_EQ(header->geometry(), QRect(0, 0, 200, 44));
    EXPECT_EQ(middle->geometry(), QRect(2, 44 + gap + 2, 196, 146));   // inside its 2-pixel frame

    split.resize(200, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(split.paneSize(0), 44);
    EXPECT_EQ(split.paneSize(2), 500 - 44 - 150 - 2 * gap);

    // The bar between header (fixed) and middle cannot be dragged.
    EXPECT_EQ(split.barIndex(CPoint(10, 44 + 1)), 0);
    int barY = split.paneRect(2).top - 2;
    ASSERT_EQ(split.barIndex(CPoint(10, barY)), 2);
    QTest::mousePress(&split, Qt::LeftButton, {}, QPoint(10, barY));
    QTest::mouseMove(&split, QPoint(10, barY + 1000));   // as far as the minimum lets it
    QTest::mouseRelease(&split, Qt::LeftButton, {}, QPoint(10, barY + 1000));
    EXPECT_EQ(split.paneSize(2), 50 + 4);   // its child's minimum plus the frame
    EXPECT_EQ(split.paneSize(1), 500 - 44 - 54 - 2 * gap);

    QImage img = grabImage(split);
    EXPECT_EQ(pixelAt(img, 100, split.paneRect(2).top - 1), 0xC8C8C8u);   // bar colour of pane 2
    EXPECT_EQ(pixelAt(img, 0, split.paneRect(1).top), 0x969696u);        // frame of pane 1
}

TEST(VNSplitterWnd, PanesWhoseChildWasDeletedLeaveTheLayout)
{
    qtTestApp();
    VNSplitterWnd split(0, "row");
    split.setInitialSize(300, 100);
    ASSERT_TRUE(split.create(nullptr, 0, 0, "Row"));
    auto* left = new Pane(0);
    auto* middle = new Pane(0);
    auto* right = new Pane(0);
    ASSERT_TRUE(split.addPane(left, 80, 0, 0, 0, 0, false));
    ASSERT_TRUE(split.addPane(middle, 80, 0, 0, 0, 0, false));
    ASSERT_TRUE(split.addPane(right, 80, 0, 0, 0, 0, false));

    // The deleted child's pane goes; the others share the width again.
    split.deleteChildWnd(middle);
    runDeferredDeletes();
    split.resize(320, 100);
    QCoreApplication::processEvents();
    ASSERT_EQ(split.paneCount(), 2);
    EXPECT_EQ(right->geometry(), QRect(80 + VNSplitterWnd::kGap, 0, 320 - 80 - VNSplitterWnd::kGap, 100));
    (void)grabImage(split);

    // After clear nothing of the old panes is touched by layout or paint.
    split.clear();
    runDeferredDeletes();
    split.resize(300, 120);
    QCoreApplication::processEvents();
    EXPECT_EQ(split.paneCount(), 0);
    (void)grabImage(split);
    auto* again = new Pane(0);
    ASSERT_TRUE(split.addPane(again, 50, 0, 0, 0, 0, false));
    EXPECT_EQ(again->geometry(), QRect(0, 0, 300, 120));
}

TEST(VNSplitterWnd, PreferredSizeGivesEveryPaneWhatItAsksFor)
{
    // A column holding a header and a row of three panes: the window that
    // opens at the preferred size shows each pane at its requested extent,
    // however small the window was created.
    qtTestApp();
    struct Row : VNSplitterWnd {
        Row() : VNSplitterWnd(0, "row") {}
    };
    VNSplitterWnd column(1, "main");
    column.setInitialSize(100, 100);
    ASSERT_TRUE(column.create(nullptr, 0, 0, "Main"));
    auto* header = new Pane(0);
    auto* row = new Row;
    ASSERT_TRUE(column.addPane(header, 44, 0, 0, 0, 0, true));
    ASSERT_TRUE(column.addPane(row, 50, 2, 0, 0x969696, 0x969696, false));
    const int sizes[] = {286, 100, 144};
    for (int s : sizes)
        ASSERT_TRUE(row->addPane(new Pane(30), s, 3, 1, 0xC8C8C8, 0x969696, false));
    const int gap = VNSplitterWnd::kGap;
    const CSize want = column.preferredSize();
    EXPECT_EQ(want.cx, 286 + 100 + 144 + 2 * gap + 2 * 2);
    EXPECT_EQ(want.cy, 44 + gap + std::max(50, 30 + 2 * 4 + 2 * 2));

    column.resize(want.cx, want.cy);
    QCoreApplication::processEvents();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(row->paneSize(i), sizes[i]) << "pane " << i;
}
