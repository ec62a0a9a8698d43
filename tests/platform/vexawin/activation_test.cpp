// A press on an inactive window activates it and acts at once, as on a
// desktop: the first press after working in another window (a non-modal
// dialog) must not be swallowed.
#include "platform/vexawin/VNBaseWnd.h"
#include "platform/vexawin/VNChildWnd.h"
#include "tests/ui/QtTestEnv.h"
#include <QDialog>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Behaves as the faders do: the pointer is "over the knob" only while the
// window is active, and a press grabs the knob only when it is over it.
struct Knob : VNChildWnd {
    bool over = false;
    int grabs = 0;
    void OnMouseMove(unsigned, CPoint) override { over = window()->isActiveWindow(); }
    void OnLButtonDown(unsigned, CPoint) override
    {
        if (over)
            ++grabs;
    }
};

struct Top : VNBaseWnd {};

// A non-modal dialog that the user worked in last.
void workInDialog(QDialog& dialog)
{
    dialog.show();
    dialog.activateWindow();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isActiveWindow(); }, 5000));
}
}

TEST(VNBaseWnd, FirstPressOnAnInactiveWindowActivatesItAndActs)
{
    qtTestApp();
    Top top;
    top.setInitialSize(200, 100);
    ASSERT_TRUE(top.create(nullptr, 0, 0, "Faders"));
    auto* knob = new Knob;
    knob->setInitialSize(40, 80);
    ASSERT_TRUE(knob->create(&top, 10, 10, ""));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    QDialog dialog;

    struct Case { bool moveFirst; bool activeBeforePress; const char* what; };
    const Case cases[] = {
        {false, false, "press with no move before it"},
        {true, false, "moves while inactive, then the press"},
        {true, true, "moves while inactive, activated before the press arrives"},
    };
    int step = 0;
    for (const Case& c : cases) {
        // Through the window, as the platform delivers; a new point each time
        // (a move to where the pointer is already is no move).
        const QPoint at = knob->mapTo(&top, QPoint(10 + 5 * ++step, 40));
        workInDialog(dialog);
        ASSERT_FALSE(top.isActiveWindow()) << c.what;
        knob->over = false;
        knob->grabs = 0;
        if (c.moveFirst)
            QTest::mouseMove(top.windowHandle(), at);
        EXPECT_FALSE(knob->over) << c.what;
        if (c.activeBeforePress)
            QApplication::setActiveWindow(&top);
        QTest::mousePress(top.windowHandle(), Qt::LeftButton, {}, at);
        EXPECT_EQ(knob->grabs, 1) << c.what << ": the first press acts";
        EXPECT_TRUE(top.isActiveWindow()) << c.what;
        QTest::mouseRelease(top.windowHandle(), Qt::LeftButton, {}, at);
    }
}
