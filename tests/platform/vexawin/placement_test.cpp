// Window placement through the settings store.
#include "platform/vexawin/VNBaseWnd.h"
#include "platform/vexawin/VNWindowPlacement.h"
#include "tests/ui/QtTestEnv.h"
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

TEST(VNWindowPlacement, SectionNames)
{
    EXPECT_EQ(placementSection("Kestrom"), "windows/Kestrom");
    EXPECT_EQ(placementSection("Kestrom", "Scenes"), "windows/Kestrom/Scenes");
}

// The first window is destroyed at the end of its block, so what the second one shows can come
// only from the store.
TEST(VNWindowPlacement, SavedPlacementComesBack)
{
    qtTestApp();
    VNMemoryPlacementStore store;
    const vexa::VXString section = placementSection("Kestrom", "Scenes");
    {
        VNBaseWnd w;
        w.setInitialSize(300, 200);
        ASSERT_TRUE(w.create(nullptr, 40, 50, "Scenes"));
        w.show();
        // Differs from the creation values (40, 50, 300 x 200) in all four numbers, so the checks
        // below fail if the initial placement were saved instead of the current one.
        w.setGeometry(60, 70, 320, 210);
        saveWindowPlacement(&w, store, section);
    }
    // The default of -1 is what a missing key would give, so each of these checks also proves that
    // the key was written.
    EXPECT_EQ(store.getInteger(section, "visible", -1), 1);
    EXPECT_EQ(store.getInteger(section, "xpos", -1), 60);
    EXPECT_EQ(store.getInteger(section, "ypos", -1), 70);
    EXPECT_EQ(store.getInteger(section, "width", -1), 320);
    EXPECT_EQ(store.getInteger(section, "height", -1), 210);
    EXPECT_EQ(store.getInteger(section, "state", -1), 1);

    VNBaseWnd again;
    again.setInitialSize(10, 10);
    // Created hidden, elsewhere and at another size, so that both the showing and the geometry
    // must be the work of the restore.
    ASSERT_TRUE(again.create(nullptr, 0, 0, "Scenes", false));
    restoreWindowPlacement(&again, store, section);
    EXPECT_TRUE(again.isVisible());
    EXPECT_EQ(again.geometry(), QRect(60, 70, 320, 210));
}

TEST(VNWindowPlacement, RestoreBranches)
{
    qtTestApp();
    // shown and placed are separate results: a window can be placed and stay hidden (visible 0
    // with a good size), or be shown without being moved (visible 1 with a width of 0).
    struct Case { int visible, w, h, state; bool shown; bool placed; const char* what; };
    const Case cases[] = {
        {1, 320, 210, 1, true, true, "normal"},
        {0, 320, 210, 1, false, true, "placed but hidden"},
        {1, 320, 210, 0, true, false, "unknown state: shown where it is"},
        {1, 0, 210, 1, true, false, "no width"},
        {0, 0, 0, 0, false, false, "nothing stored"},
        {1, 99999, 210, 1, true, false, "damaged size refused"},
    };
    for (const Case& c : cases) {
        VNMemoryPlacementStore store;
        const vexa::VXString s = "windows/Test";
        // The all-zero row writes no keys at all, so it tests an empty section and not one filled
        // with zeros.
        if (c.w || c.h || c.visible) {
            store.setInteger(s, "visible", c.visible);
            // The stored corner (30, 40) differs from the creation corner (5, 5), so a window that
            // was left alone cannot pass for a placed one.
            store.setInteger(s, "xpos", 30);
            store.setInteger(s, "ypos", 40);
            store.setInteger(s, "width", c.w);
            store.setInteger(s, "height", c.h);
            store.setInteger(s, "state", c.state);
        }
        VNBaseWnd w;
        w.setInitialSize(100, 80);
        ASSERT_TRUE(w.create(nullptr, 5, 5, "Test", false));
        restoreWindowPlacement(&w, store, s);
        EXPECT_EQ(w.isVisible(), c.shown) << c.what;
        // Compares two booleans, so it checks both directions: a refused row must leave the window
        // at 5, 5 with 100 x 80, not merely avoid an error.
        EXPECT_EQ(w.geometry() == QRect(30, 40, c.w, c.h), c.placed) << c.what;
        // hasStoredPlacement has to agree with what restore does: it is false also when keys exist
        // but their state or size is refused, as with the width of 99999.
        EXPECT_EQ(hasStoredPlacement(store, s), c.placed) << c.what;
    }
}

TEST(VNWindowPlacement, GoesThroughTheSettingsFile)
{
    // The programs' store: the placement lands in the program's INI file
    // and a fresh configuration object reads it back.
    qtTestApp();
    const vexa::VXString section = placementSection("Kestrom");
    {
        // The placement store works through config, so config is declared first and is destroyed
        // after it. Both are gone before the second configuration object is made.
        util::VXAppConfig config("Kestrom");
        config.init("kestrom");
        VNAppConfigPlacementStore store(config);
        VNBaseWnd w;
        w.setInitialSize(300, 200);
        ASSERT_TRUE(w.create(nullptr, 0, 0, "Kestrom"));
        w.show();
        w.setGeometry(30, 40, 330, 220);
        saveWindowPlacement(&w, store, section);
    }
    util::VXAppConfig reread("Kestrom");
    reread.init("kestrom");
    // Read without the placement store, by section and key name, so this also fixes the names
    // under which programs find their values.
    EXPECT_EQ(reread.getRegistryInteger(section, "width", -1), 330);
    EXPECT_EQ(reread.getRegistryInteger(section, "ypos", -1), 40);
}

TEST(VNWindowPlacement, FirstShowIsCentredAndBesideWindowsStayOnTheScreen)
{
    // Frames count: what must fit the screen is the framed window.
    qtTestApp();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    VNBaseWnd main;
    main.setInitialSize(100, 100);
    ASSERT_TRUE(main.create(nullptr, 0, 0, "Main"));

    // At least the wanted size, never more than the screen, centred.
    placeCentred(&main, 300, 200);
    // size() leaves out the frame: the wanted 300 x 200 is the client area, while the checks
    // against the screen use frameGeometry().
    EXPECT_EQ(main.size(), QSize(300, 200));
    // Halving odd widths and heights rounds, so the two centres may lie a pixel apart on each
    // axis.
    EXPECT_LE((main.frameGeometry().center() - area.center()).manhattanLength(), 2);
    // Asks for too much width and too little height in one call: the framed width is cut to the
    // screen's, and the height of 200 from the call before stays because 50 is less.
    placeCentred(&main, area.width() + 500, 50);
    EXPECT_EQ(main.frameGeometry().width(), area.width());
    EXPECT_EQ(main.height(), 200) << "a window is never made smaller";
    EXPECT_TRUE(area.contains(main.frameGeometry()));

    enum Side { Right, Left, Edge };
    struct Case { QRect anchor; Side side; const char* what; };
    // Must equal the distance that placeBeside leaves between two frames, since the expected
    // positions below are computed from it.
    const int gap = 8;
    // The new windows are 100 wide and need the gap of 8 as well. The second anchor ends 11 pixels
    // before the right edge, so only its left side has room. The third leaves 2 pixels on the left
    // and 8 on the right, so neither side does.
    const Case cases[] = {
        {QRect(area.left() + 10, area.top() + 10, 300, 200), Right, "room on the right"},
        {QRect(area.right() - 310, area.top() + 10, 300, 200), Left, "room on the left only"},
        {QRect(area.left() + 2, area.top() + 10, area.width() - 10, 200), Edge, "no room: at the screen's edge"},
    };
    for (const Case& c : cases) {
        main.setGeometry(c.anchor);
        // Read back after the move because the neighbours are aligned to the frame, which can be
        // larger than the geometry just set.
        const QRect a = main.frameGeometry();
        VNBaseWnd first, second;
        first.setInitialSize(100, 60);
        second.setInitialSize(100, area.height());   // taller than the room below the first
        ASSERT_TRUE(first.create(nullptr, 0, 0, "First"));
        ASSERT_TRUE(second.create(nullptr, 0, 0, "Second"));
        placeBeside(&first, &main);
        // The third argument puts the second window in the same column as the first instead of on
        // top of it.
        placeBeside(&second, &main, &first);
        const QRect f = first.frameGeometry(), s2 = second.frameGeometry();
        switch (c.side) {
        // QRect::right() is the last pixel inside the rectangle, hence the + 1: an anchor frame
        // ending at 309 puts its neighbour at 309 + 1 + 8 = 318.
        case Right: EXPECT_EQ(f.left(), a.right() + 1 + gap) << c.what; break;
        case Left: EXPECT_EQ(f.right() + 1 + gap, a.left()) << c.what; break;
        // With no room on either side the window overlaps the anchor rather than leaving the
        // screen.
        case Edge: EXPECT_EQ(f.right(), area.right()) << c.what; break;
        }
        EXPECT_EQ(f.top(), a.top()) << c.what;
        EXPECT_TRUE(area.contains(f)) << c.what;
        EXPECT_EQ(s2.left(), f.left()) << c.what << ": one column";
        // The second window is as tall as the screen area, so it cannot fit below the first. It
        // has to move up, but not past the top.
        EXPECT_GE(s2.top(), area.top()) << c.what;
    }
}

TEST(VNWindowPlacement, AWindowPlacedBesideAnotherKeepsItsBottomEdgeOnTheScreen)
{
    qtTestApp();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    VNBaseWnd main;
    main.setInitialSize(300, 200);
    ASSERT_TRUE(main.create(nullptr, 0, 0, "Main"));
    main.setGeometry(area.left() + 10, area.top() + 10, 300, area.height() - 40);
    struct Case { int aboveHeight, height; const char* what; };
    // With an area 1000 high, the first row has a window of 850 above, which leaves at most 150
    // for one of 200.
    const Case cases[] = {
        {area.height() - 150, 200, "fits the screen, but not the room below the one above"},
        {0, area.height() + 300, "taller than the screen"},
        {60, area.height() + 300, "taller than the screen, below another"},
    };
    for (const Case& c : cases) {
        VNBaseWnd above, window;
        // An aboveHeight of 0 means that no window is above. The window is still created, one
        // pixel high, but it is not passed to placeBeside below.
        above.setInitialSize(100, std::max(1, c.aboveHeight));
        window.setInitialSize(100, c.height);
        ASSERT_TRUE(above.create(nullptr, 0, 0, "Above"));
        ASSERT_TRUE(window.create(nullptr, 0, 0, "Window"));
        placeBeside(&above, &main);
        placeBeside(&window, &main, c.aboveHeight ? &above : nullptr);
        const QRect w = window.frameGeometry();
        EXPECT_LE(w.bottom(), area.bottom()) << c.what << ": the bottom edge is off the screen";
        EXPECT_GE(w.top(), area.top()) << c.what;
        // The windows asked for at 300 more than the screen's height can meet this only by being
        // made smaller, since moving them is not enough.
        EXPECT_TRUE(area.contains(w)) << c.what;
    }
}
