// The flow layout as a table of cases.
#include "ui/show/FlowLayout.h"
#include <gtest/gtest.h>

// Runs flowLayout over a table of item lists and compares each item's position, then the end
// state, with worked values. The numbers rest on a margin of 4 and a gap of 2, so a 96 wide item
// at 4 puts its neighbour at 102. Only width and originY are set per case; the rest of FlowParams
// stays at its defaults.
TEST(FlowLayout, TableOfCases)
{
    struct Case {
        const char* what;
        int width;
        int originY;
        std::vector<FlowItem> items;
        // Paragraph number reached after the last item; going from 0 to 3 moves y down just once,
        // 4 + 24 = 28.
        int finalParagraph;
        std::vector<CPoint> expected;
        // Counted without originY: the scrolled case ends at 30 while its last item sits at 30 -
        // 50 = -20.
        int endY;
    };
    const CSize b(96, 24), t(50, 10), wide(300, 30);
    const std::vector<Case> cases = {
        {"one row", 400, 0, {{b, 0}, {b, 0}, {b, 0}}, 0, {{4, 4}, {102, 4}, {200, 4}}, 4},
        // 102 + 96 = 198 fits in 202 - 4; the third passes it: down by row height + gap.
        {"wraps at the right margin", 202, 0, {{b, 0}, {b, 0}, {b, 0}}, 0, {{4, 4}, {102, 4}, {4, 30}}, 30},
        {"oversize child goes first in its row", 200, 0, {{b, 0}, {wide, 0}, {b, 0}}, 0, {{4, 4}, {4, 30}, {4, 62}}, 62},
        {"oversize child alone at the start", 100, 0, {{wide, 0}, {t, 0}}, 0, {{4, 4}, {4, 36}}, 36},
        {"paragraph: down by the row height, no gap", 400, 0, {{t, 0}, {b, 1}}, 0, {{4, 4}, {4, 14}}, 14},
        {"double break adds nothing more", 400, 0, {{t, 0}, {b, 2}}, 0, {{4, 4}, {4, 14}}, 14},
        {"breaks before anything add nothing", 400, 0, {{b, 2}, {b, 2}}, 0, {{4, 4}, {102, 4}}, 4},
        {"trailing breaks stay", 400, 0, {{b, 0}}, 3, {{4, 4}}, 28},
        {"scrolled origin shifts every row", 202, -50, {{b, 0}, {b, 0}, {b, 0}}, 0, {{4, -46}, {102, -46}, {4, -20}}, 30},
    };
    for (const Case& c : cases) {
        FlowParams p;
        p.width = c.width;
        p.originY = c.originY;
        FlowState end;
        std::vector<CPoint> got = flowLayout(c.items, p, c.finalParagraph, &end);
        // Must stop on a mismatch, as the loop indexes both vectors by the size of got.
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x, c.expected[i].x) << c.what << " #" << i;
            EXPECT_EQ(got[i].y, c.expected[i].y) << c.what << " #" << i;
        }
        EXPECT_EQ(end.y, c.endY) << c.what;
        EXPECT_EQ(end.paragraph, std::max(c.finalParagraph, c.items.empty() ? 0 : c.items.back().paragraph)) << c.what;
    }
}
