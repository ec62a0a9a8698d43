// The command bar's layout: left buttons packed from the left, right ones
// from the right edge, the title in the middle, whatever the width.
#include <gtest/gtest.h>
#include "programs/manager/HeaderLayout.h"

namespace {

using header::kButtons;

std::vector<CSize> sizes(CSize title, CSize button)
{
    std::vector<CSize> s(kButtons.size(), button);
    s[0] = title;
    return s;
}

TEST(HeaderLayout, ButtonsAtTheirPlacesForEveryWidth)
{
    struct Case { int width; CSize title; CSize button; };
    const Case cases[] = {
        {640, {200, 24}, {32, 32}},
        {1280, {200, 24}, {32, 32}},
        {641, {201, 24}, {32, 32}},   // odd widths round down in the middle
        {900, {300, 20}, {40, 28}},   // other picture sizes move the next ones
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const auto r = header::layout(c.width, sizes(c.title, c.button));
        ASSERT_EQ(r.size(), kButtons.size());
        EXPECT_EQ(r[0], CRect(CPoint((c.width - c.title.cx) / 2, 10), c.title));
        const int step = c.button.cx + 4;
        for (int i = 1; i <= 5; ++i)   // Exit, Settings, Help, About, Map
            EXPECT_EQ(r[i], CRect(CPoint(c.width - 10 - c.button.cx - (i - 1) * step, 10), c.button)) << i;
        for (int i = 6; i <= 9; ++i)   // New, Open, Save, Save As
            EXPECT_EQ(r[i], CRect(CPoint(10 + (i - 6) * step, 10), c.button)) << i;
    }
}

TEST(HeaderLayout, FirstPositionsOfTheTableWith32PixelButtons)
{
    const auto r = header::layout(640, sizes({200, 24}, {32, 32}));
    const int right[] = {640 - 42, 640 - 78, 640 - 114, 640 - 150, 640 - 186};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r[1 + i].left, right[i]);
    const int left[] = {10, 46, 82, 118};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r[6 + i].left, left[i]);
}

TEST(HeaderLayout, TableOrderAndCommands)
{
    const unsigned ids[] = {57664, 57665, 32795, 32796, 57664, 40018, 57600, 57601, 57603, 57604};
    const int slots[] = {13, 5, 4, 6, 7, 12, 8, 9, 10, 11};
    for (size_t i = 0; i < kButtons.size(); ++i) {
        EXPECT_EQ(kButtons[i].command, ids[i]) << i;
        EXPECT_EQ(kButtons[i].imageSlot, slots[i]) << i;
    }
}

TEST(HeaderLayout, FewerSizesThanButtonsLayOutOnlyThose)
{
    const auto r = header::layout(640, {CSize(100, 20), CSize(32, 32)});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].left, 598);
}

}
