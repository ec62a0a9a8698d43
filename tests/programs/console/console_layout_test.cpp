// The console window's geometry: its size per channel count, the command
// bar's places and the settings dialog's mode choice.
#include <gtest/gtest.h>
#include "programs/console/ConsoleLayout.h"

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

} // namespace
