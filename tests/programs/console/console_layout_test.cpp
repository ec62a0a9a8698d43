// The console window's geometry: its size per channel count, the command
// bar's places and the settings dialog's mode choice.
#include <gtest/gtest.h>
#include "programs/console/ConsoleLayout.h"
#include <string>

namespace {

TEST(ConsoleLayout, WindowSizeFollowsTheChannelCount)
{
    struct Case {
        int channels, columns, rows, width, height;
    };
    const Case cases[] = {
        {16, 16, 1, 788, 586},  {24, 24, 1, 1180, 586}, {32, 32, 1, 1572, 586},
        {48, 24, 2, 1180, 1044}, {64, 32, 2, 1572, 1044},
        // Counts not in the table (a stored 20, say) are laid out as 16.
        {20, 16, 1, 788, 586},  {0, 16, 1, 788, 586},   {100, 16, 1, 788, 586},
    };
    for (const Case& c : cases) {
        const ConsoleGrid g = consoleGrid(c.channels);
        EXPECT_EQ(g.columns, c.columns) << c.channels;
        EXPECT_EQ(g.rows, c.rows) << c.channels;
        const ConsoleSize s = consoleWindowSize(c.channels);
        EXPECT_EQ(s.width, c.width) << c.channels;
        EXPECT_EQ(s.height, c.height) << c.channels;
    }
    // Frames on both sides, the caption once.
    const ConsoleSize framed = consoleWindowSize(16, 4, 3, 20);
    EXPECT_EQ(framed.width, 788 + 8);
    EXPECT_EQ(framed.height, 586 + 6 + 20);
}

TEST(ConsoleLayout, HeaderPlacesMatchTheFixedOffsets)
{
    // Four 32-pixel buttons on the right sit at width - 42, - 78, - 114, - 150;
    // the trigger and beat buttons from 10, 4 apart; the title centred.
    const ConsoleHeaderPlaces p = consoleHeaderPlaces(788, {80, 80}, {32, 32, 32, 32}, 300);
    EXPECT_EQ(p.left, (std::vector<int>{10, 94}));
    EXPECT_EQ(p.right, (std::vector<int>{788 - 42, 788 - 78, 788 - 114, 788 - 150}));
    EXPECT_EQ(p.centre, 244);
    const ConsoleHeaderPlaces none = consoleHeaderPlaces(100, {}, {}, 101);
    EXPECT_TRUE(none.left.empty());
    EXPECT_TRUE(none.right.empty());
    EXPECT_EQ(none.centre, 0);
}

TEST(ConsoleLayout, SmallHeaderButtonsOnlyInTheSixteenColumnWindow)
{
    EXPECT_TRUE(consoleSmallHeaderButtons(16));
    EXPECT_TRUE(consoleSmallHeaderButtons(20));
    for (int n : {24, 32, 48, 64}) EXPECT_FALSE(consoleSmallHeaderButtons(n)) << n;
}

TEST(ConsoleLayout, StoredCountSelectsTheMode)
{
    struct Case {
        int stored, index;
    };
    const Case cases[] = {{16, 0}, {0, 0}, {-4, 0}, {17, 1}, {20, 1}, {24, 1},
                          {32, 2}, {33, 3}, {48, 3}, {49, 4}, {64, 4}, {500, 4}};
    for (const Case& c : cases) EXPECT_EQ(consoleModeIndex(c.stored), c.index) << c.stored;
    EXPECT_EQ(consoleModeValues(), (std::vector<int>{16, 24, 32, 48, 64}));
}

TEST(ConsoleLayout, AStoredPlaceIsMovedTheLeastThatKeepsTheWindowOnTheScreen)
{
    struct Case {
        ConsolePoint stored;
        ConsoleSize size;
        ConsoleArea area;
        ConsolePoint placed;
    };
    const ConsoleFrame frame{4, 28, 4, 4};
    const ConsoleArea screen{0, 0, 1600, 900};
    const Case cases[] = {
        // A 16-channel run's place, then a 64-channel window: moved left only.
        {{406, 157}, {1586, 612}, screen, {10, 157}},
        {{406, 157}, {1572, 586}, screen, {24, 157}},
        // Where it fits it stays.
        {{406, 157}, {788, 586}, screen, {406, 157}},
        // Off the top left and off the bottom right.
        {{-500, -500}, {788, 586}, screen, {4, 28}},
        {{1500, 800}, {788, 586}, screen, {1600 - 4 - 788, 900 - 4 - 586}},
        // Larger than the screen: its top-left corner at the area's.
        {{300, 300}, {2000, 1000}, screen, {4, 28}},
        // A second screen to the right, with a panel at its top.
        {{1700, 50}, {788, 586}, {1600, 30, 1280, 994}, {1700, 58}},
    };
    for (const Case& c : cases) {
        const ConsolePoint p = consoleFitPlace(c.stored, c.size, c.area, frame);
        EXPECT_EQ(p.x, c.placed.x) << c.stored.x << "," << c.stored.y << " " << c.size.width;
        EXPECT_EQ(p.y, c.placed.y) << c.stored.x << "," << c.stored.y << " " << c.size.width;
    }
}

TEST(ConsoleLayout, PanesFitALowScreenWithWholeRowsOfFaders)
{
    struct Case {
        int channels, client, sceneContent, rows;
        bool fits;
        int sceneHeight, rowsShown, windowHeight;
    };
    // Faders 16 pixels below the list's top, rows 418 apart.
    const Case cases[] = {
        // Room for all: the table's sizes.
        {16, 868, 80, 1, true, 86, 1, 586},
        {48, 2000, 112, 2, true, 128, 2, 1044},
        // 1600 x 900: one of the two rows, the scene rows as in the table.
        {64, 868, 112, 2, false, 128, 1, 56 + 128 + 16 + 418},
        // 1024 x 768: the scene list as high as its seven rows.
        {64, 736, 192, 3, false, 192, 1, 56 + 192 + 16 + 418},
        {32, 736, 112, 2, false, 112, 1, 56 + 112 + 16 + 418},
        {24, 736, 96, 2, false, 96, 1, 56 + 96 + 16 + 418},
        // Too low for even that: one row still, the scene list gives way.
        {64, 500, 192, 3, false, kConsoleMinSceneHeight, 1, 56 + 40 + 16 + 418},
    };
    for (const Case& c : cases) {
        const ConsolePaneFit f = consolePaneFit(c.channels, c.client, c.sceneContent, 16, 418, c.rows);
        const std::string what = std::to_string(c.channels) + " in " + std::to_string(c.client);
        EXPECT_EQ(f.fits, c.fits) << what;
        EXPECT_EQ(f.sceneHeight, c.sceneHeight) << what;
        EXPECT_EQ(f.deviceRowsShown, c.rowsShown) << what;
        EXPECT_EQ(f.windowHeight, c.windowHeight) << what;
        if (!c.fits) EXPECT_EQ(f.deviceHeight, 16 + c.rowsShown * 418) << what;
    }
}

} // namespace
