// VNBaseWnd and VNManagerWnd: Qt events reaching the virtual operations,
// the object/window lifecycle, children, deferred deletion and scrolling.
#include "platform/vexawin/VNManagerWnd.h"
#include "tests/ui/QtTestEnv.h"
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Logs the handler calls in order so that tests can compare whole sequences; createResult and
// allowClose let a test make the window refuse its creation or its closing.
struct RecordingWnd : VNChildWnd {
    std::vector<std::string> log;
    int createResult = 0;
    bool allowClose = true;
    CSize lastSize;
    explicit RecordingWnd(QWidget* parent = nullptr) : VNChildWnd(parent) {}
    int onCreate() override { log.push_back("create"); return createResult; }
    bool init() override { log.push_back("init"); return true; }
    void onDraw(XDC& dc) override
    {
        log.push_back("draw");
        // The fill has to come before the frame, or it would paint over the border pixels that the
        // paint test reads.
        dc.FillRect(getClientRect(), 0x00FF00);
        dc.FrameRect(getClientRect(), 0x0000FF);
    }
    // Kept out of the log, so the sequences compared in the tests do not depend on how many size
    // events arrive.
    void onSize(unsigned, int cx, int cy) override { lastSize = CSize(cx, cy); }
    bool onClose() override { log.push_back("close"); return allowClose; }
    void onLeftMouseButton(MouseAction a, unsigned, CPoint p) override
    {
        log.push_back(a == MouseAction::Down ? "ldown" : a == MouseAction::Up ? "lup" : "ldbl");
    }
    void onRightMouseButton(MouseAction a, unsigned, CPoint) override
    {
        // Only the press is logged, so a right click adds the single entry "rdown".
        if (a == MouseAction::Down)
            log.push_back("rdown");
    }
    void onTimer(uintptr_t id) override
    {
        log.push_back("timer" + std::to_string(id));
        // Timers repeat until they are killed; stopping here leaves one entry, and the test can
        // then check that a second KillTimer finds nothing.
        KillTimer(id);
    }
    bool onCommand(unsigned id) override { log.push_back("cmd" + std::to_string(id)); return true; }
    bool has(const char* what) const { return std::find(log.begin(), log.end(), what) != log.end(); }
};

// A child that removes itself from its manager from inside its own handler.
struct SelfRemovingChild : RecordingWnd {
    VNManagerWnd* owner = nullptr;
    bool aliveAfterDelete = false;
    bool onCommand(unsigned) override
    {
        // The window and the place in the manager's list go at once, but the object has to outlive
        // this call, because the lines after it still use its members.
        owner->deleteChildWnd(this);
        // The log holds at least "create" and "init" from the creation, so reading its size shows
        // that the members are still intact.
        aliveAfterDelete = !hasWindow() && log.size() >= 2;   // still a valid object here
        return true;
    }
};

struct Panel : VNManagerWnd {
    Panel() { setInitialSize(200, 100); }
};

} // namespace

TEST(VNBaseWnd, TheObjectComesBeforeItsWindow)
{
    qtTestApp();
    RecordingWnd w;
    w.setInitialSize(50, 30);
    EXPECT_FALSE(w.hasWindow());
    EXPECT_EQ(w.getSize(), CSize(50, 30));
    // Without a window there is nothing to resize, yet the new size must be remembered because
    // getSize reads it back.
    w.setSize(60, 40);   // before creation only the size member
    EXPECT_EQ(w.getSize(), CSize(60, 40));
    ASSERT_TRUE(w.create(nullptr, 10, 10, "Test"));
    // Only the first two entries are compared, since showing the window may add others, such as
    // "draw", after them.
    EXPECT_EQ((std::vector<std::string>{"create", "init"}), std::vector<std::string>(w.log.begin(), w.log.begin() + 2));
    EXPECT_TRUE(w.hasWindow());
    EXPECT_FALSE(w.create(nullptr, 0, 0));   // only once
    w.DestroyWindow();
    EXPECT_FALSE(w.hasWindow());
    EXPECT_FALSE(w.isVisible());

    RecordingWnd refused;
    // A result of -1 from onCreate makes create fail: the window is taken away again and init is
    // never reached.
    refused.createResult = -1;
    EXPECT_FALSE(refused.create(nullptr, 0, 0));
    EXPECT_FALSE(refused.hasWindow());
    EXPECT_FALSE(refused.has("init"));

    // PreCreateWindow sees the style and rectangle first; it may move the
    // window or refuse it before onCreate runs.
    struct Pre : RecordingWnd {
        bool allow = true;
        unsigned seenStyle = 0;
        // Changes to cs take effect in the window made afterwards: x goes from 10 to 15 and the
        // width from 50 to 70, while y and the height keep the values passed in.
        BOOL PreCreateWindow(CREATESTRUCT& cs) override
        {
            seenStyle = cs.style;
            cs.x += 5;
            cs.cx = 70;
            return allow;
        }
    };
    Pre moved;
    moved.setInitialSize(50, 30);
    ASSERT_TRUE(moved.create(nullptr, 10, 10, "Pre"));
    EXPECT_EQ(moved.seenStyle, WS_CHILD | WS_VISIBLE);   // a VNChildWnd, even at top level
    EXPECT_EQ(moved.GetStyle(), moved.seenStyle);
    EXPECT_EQ(moved.geometry(), QRect(15, 10, 70, 30));
    EXPECT_EQ(moved.getSize(), CSize(70, 30));
    Pre no;
    // The refusal comes before onCreate, so the log stays empty, unlike the refusal by
    // createResult above, which comes after "create" was logged.
    no.allow = false;
    EXPECT_FALSE(no.create(nullptr, 0, 0));
    EXPECT_FALSE(no.hasWindow());
    EXPECT_TRUE(no.log.empty());
}

TEST(VNBaseWnd, PaintSizeAndCloseReachTheOperations)
{
    qtTestApp();
    RecordingWnd w;
    w.setInitialSize(40, 30);
    ASSERT_TRUE(w.create(nullptr, 0, 0, "Paint"));
    // Grabbing the image makes the window paint itself, so "draw" is in the log without waiting
    // for a paint event.
    QImage img = grabImage(w);
    EXPECT_TRUE(w.has("draw"));
    EXPECT_EQ(pixelAt(img, 0, 0), 0x0000FFu);     // frame
    // The last pixel of a 40 x 30 window is (39, 29), so this corner shows that the frame reaches
    // the far edges.
    EXPECT_EQ(pixelAt(img, 39, 29), 0x0000FFu);
    EXPECT_EQ(pixelAt(img, 20, 15), 0x00FF00u);   // fill
    w.resize(80, 50);
    // Runs the waiting events so that the new size has reached onSize before it is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.lastSize, CSize(80, 50));
    EXPECT_EQ(w.getSize(), CSize(80, 50));

    w.allowClose = false;
    w.close();
    EXPECT_TRUE(w.has("close"));
    EXPECT_TRUE(w.hasWindow());   // kept by its handler
    EXPECT_TRUE(w.isVisible());
    w.allowClose = true;
    // An accepted close destroys the window and does not just hide it; the object itself lives on,
    // being a local of this test.
    w.close();
    EXPECT_FALSE(w.hasWindow());
}

TEST(VNBaseWnd, MouseTimersAndCommands)
{
    qtTestApp();
    RecordingWnd w;
    w.setInitialSize(40, 30);
    ASSERT_TRUE(w.create(nullptr, 0, 0, "Mouse"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Drops the entries from creation and first painting, so the exact comparison below sees mouse
    // entries only.
    w.log.clear();
    // Through the window, as the platform delivers them.
    QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(w.windowHandle(), Qt::RightButton, {}, QPoint(25, 5));
    // A double click: press, release, double-click, release, as in Win32.
    EXPECT_EQ(w.log, (std::vector<std::string>{"ldown", "lup", "ldbl", "lup", "rdown"}));

    w.log.clear();
    EXPECT_EQ(w.SetTimer(7, 1), 7u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.has("timer7"); }, 5000));
    // False means that no such timer was running any more.
    EXPECT_FALSE(w.KillTimer(7));   // the handler killed it

    EXPECT_TRUE(VNBaseWnd::sendCommand(&w, 32788));
    EXPECT_TRUE(w.has("cmd32788"));
    QWidget plain;
    // A plain QWidget is not a VNBaseWnd and has no onCommand, so nothing handles the command; a
    // null target gives the same answer.
    EXPECT_FALSE(VNBaseWnd::sendCommand(&plain, 1));
    EXPECT_FALSE(VNBaseWnd::sendCommand(nullptr, 1));
}

TEST(VNManagerWnd, ChildrenInCreationOrderAndClearDeletesThem)
{
    qtTestApp();
    Panel panel;
    ASSERT_TRUE(panel.create(nullptr, 0, 0, "Panel"));
    // A QPointer turns null when its object is deleted, which lets the test tell a destroyed
    // window from a deleted object.
    QPointer<RecordingWnd> kept[3];
    for (int i = 0; i < 3; ++i) {
        auto* c = new RecordingWnd(&panel);
        c->setInitialSize(20, 10);
        ASSERT_TRUE(panel.createChildWnd(c, i * 30, 0));
        kept[i] = c;
    }
    auto* refused = new RecordingWnd(&panel);
    refused->createResult = -1;
    EXPECT_FALSE(panel.createChildWnd(refused, 0, 0));
    // A refused child does not enter the panel's list, so clear would not delete it; it stays with
    // the caller.
    delete refused;
    ASSERT_EQ(panel.childCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(panel.childAt(i), kept[i].data());
    EXPECT_EQ(kept[2]->x(), 60);

    // A child without a window is left out of the extent.
    kept[2]->DestroyWindow();
    // The children are 20 wide at x = 0, 30 and 60. Without the third one, the extent ends at 30 +
    // 20 = 50.
    EXPECT_EQ(panel.getContentsSize(), CSize(50, 10));
    panel.placeChildWnd(kept[2], 100, 100);   // skipped, no window
    EXPECT_EQ(kept[2]->x(), 60);

    panel.clear();
    EXPECT_EQ(panel.childCount(), 0);
    for (auto& k : kept) {
        ASSERT_TRUE(k);   // deletion is deferred
        // clear takes the windows away at once, while the objects wait for the deferred deletion,
        // so a handler still running in one of them can finish.
        EXPECT_FALSE(k->hasWindow());
    }
    runDeferredDeletes();
    for (auto& k : kept)
        EXPECT_TRUE(k.isNull());
}

TEST(VNManagerWnd, AChildDeletingItselfFromItsHandlerIsDeferred)
{
    qtTestApp();
    Panel panel;
    ASSERT_TRUE(panel.create(nullptr, 0, 0, "Panel"));
    auto* c = new SelfRemovingChild;
    c->owner = &panel;
    c->setInitialSize(10, 10);
    ASSERT_TRUE(panel.createChildWnd(c, 0, 0));
    QPointer<SelfRemovingChild> guard(c);
    VNBaseWnd::sendCommand(c, 1);
    // Checks the guard, not c: after the command c is only waiting for its deletion, and a raw
    // pointer could not tell whether that had already happened.
    ASSERT_TRUE(guard);
    EXPECT_TRUE(guard->aliveAfterDelete);
    EXPECT_EQ(panel.childCount(), 0);
    runDeferredDeletes();
    EXPECT_TRUE(guard.isNull());
}

TEST(VNManagerWnd, ScrollingMovesChildrenAndKeepsTheOrigin)
{
    qtTestApp();
    Panel panel;
    panel.setFlag(SB_VERT);
    // One scroll position stands for 10 pixels, so all positions, pages and maximums below are in
    // steps and not in pixels.
    panel.scrollStep(10);
    ASSERT_TRUE(panel.create(nullptr, 0, 0, "Scroll"));
    auto* top = new RecordingWnd;
    top->setInitialSize(50, 20);
    auto* low = new RecordingWnd;
    low->setInitialSize(50, 20);
    ASSERT_TRUE(panel.createChildWnd(top, 0, 0));
    ASSERT_TRUE(panel.createChildWnd(low, 0, 280));
    panel.updateScrollBars();
    // 300 pixels of children in a 100-pixel window, steps of 10.
    EXPECT_EQ(panel.getScrollPage(SB_VERT), 10);
    // The lower child ends at 280 + 20 = 300; the 200 pixels that do not fit make 20 steps, and a
    // page is 100 / 10 = 10 steps.
    EXPECT_EQ(panel.getScrollMax(SB_VERT), 20);
    EXPECT_LT(panel.getClientRect().Width(), 200);   // the bar takes room
    panel.setScrollPos(SB_VERT, 5);
    // Position 5 shifts the contents up by 5 * 10 = 50 pixels, so the children move from 0 to -50
    // and from 280 to 230.
    EXPECT_EQ(panel.scrollOrigin().y, -50);
    EXPECT_EQ(top->y(), -50);
    EXPECT_EQ(low->y(), 230);
    // The scroll offset has to be taken out of the children's positions. Otherwise the extent
    // would shrink to 250 here, and the scroll range with it.
    EXPECT_EQ(panel.getContentsSize(), CSize(50, 300));   // unscrolled extent
    panel.setScrollPos(SB_VERT, 99);   // clamped
    EXPECT_EQ(panel.getScrollPos(SB_VERT), 20);
    // At the clamped position 20 the child stands at 280 - 200 = 80, so its bottom edge meets that
    // of the 100-pixel window.
    EXPECT_EQ(low->y(), 80);
    panel.onScrollHome();
    EXPECT_EQ(top->y(), 0);
    // One notch of the wheel (-120) scrolls three positions towards the end.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&panel, &wheel);
    EXPECT_EQ(panel.getScrollPos(SB_VERT), 3);
    // Over a child that does not scroll (a fader, a button) the wheel
    // scrolls the panel it sits in.
    QWheelEvent overChild(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
    // Sent to the child itself; the position goes from 3 to 6 only if the event travels on to the
    // panel.
    QApplication::sendEvent(low, &overChild);
    EXPECT_EQ(panel.getScrollPos(SB_VERT), 6);
}

namespace {
// A window whose contents need the scroll bar exactly when the bar is not
// shown: tall at full width, short once the bar takes its room.
struct SwingingPanel : VNManagerWnd {
    RecordingWnd* child = nullptr;
    int layouts = 0;
    SwingingPanel() { setInitialSize(100, 100); }
    void onLayoutChildren() override
    {
        // Counts each layout, so that a test can put a limit on how often the bar and the layout
        // set each other off.
        ++layouts;
        // There is no child yet while the panel itself is being created, and a layout may already
        // run then.
        if (child)
            child->resize(10, getClientRect().Width() >= 100 ? 300 : 50);
    }
};
}

TEST(VNManagerWnd, AScrollBarThatChangesTheLayoutCannotSwingForEver)
{
    qtTestApp();
    SwingingPanel panel;
    panel.setFlag(SB_VERT);
    panel.scrollStep(1);
    ASSERT_TRUE(panel.create(nullptr, 0, 0, "Swing"));
    panel.child = new RecordingWnd;
    panel.child->setInitialSize(10, 10);
    ASSERT_TRUE(panel.createChildWnd(panel.child, 0, 0));
    panel.onLayoutChildren();
    // At the full width of 100 the child is 300 tall and needs the bar; with the bar the width
    // drops below 100, the child shrinks to 50 and the bar is not needed. Each answer undoes the
    // other, so following them until nothing changes would never end.
    panel.updateScrollBars();   // returns: the bar's own effect is followed a bounded number of times
    EXPECT_LT(panel.layouts, 10);
    // A new size starts the same cycle again, this time from the resize event. The counter is not
    // reset, so the limit of 20 covers both parts.
    panel.resize(100, 90);
    QCoreApplication::processEvents();
    EXPECT_LT(panel.layouts, 20);
}

TEST(VNManagerWnd, TheWindowHearsOfEveryScrollBarThatComesOrGoes)
{
    qtTestApp();
    struct Sized : VNManagerWnd {
        std::vector<int> widths;
        Sized() { setInitialSize(100, 100); }
        void onSize(unsigned type, int cx, int cy) override
        {
            widths.push_back(cx);
            // Passed on so that the manager's own handling of the size still runs; the override
            // only listens.
            VNManagerWnd::onSize(type, cx, cy);
        }
    } panel;
    panel.setFlag(SB_VERT);
    ASSERT_TRUE(panel.create(nullptr, 0, 0, "Bars"));
    auto* child = new RecordingWnd;
    child->setInitialSize(10, 10);
    ASSERT_TRUE(panel.createChildWnd(child, 0, 0));
    // The second round shows that the window is told each time, not just when the bar first comes
    // and goes.
    for (int round = 0; round < 2; ++round) {
        child->resize(10, 300);   // the bar comes
        panel.updateScrollBars();
        ASSERT_FALSE(panel.widths.empty());
        EXPECT_LT(panel.widths.back(), 100) << round;
        // getSize has to follow the area left beside the bar, or a layout based on it would reach
        // under the bar.
        EXPECT_EQ(panel.getSize().cx, panel.getClientRect().Width()) << round;
        // 50 pixels fit into the window's 100, so the bar is no longer needed and the full width
        // must be reported again.
        child->resize(10, 50);    // and goes
        panel.updateScrollBars();
        EXPECT_EQ(panel.widths.back(), 100) << round;
        EXPECT_EQ(panel.getSize().cx, 100) << round;
    }
}
