// The flow layout of DisplayWnd as pure functions: children placed left to
// right in rows, wrapping at the panel's width, with paragraph breaks that
// start a new row without a gap.
#pragma once
#include "platform/vexaframe/GMargin.h"
#include "platform/vexaframe/VFTypes.h"
#include <vector>

struct FlowParams {
    int width = 0;              // panel width
    GMargin margin{4, 4, 4, 4}; // the bottom margin plays no part
    int gapX = 2, gapY = 2;
    int originY = 0;            // vertical scroll origin added to every position
};

struct FlowState {
    int paragraph = 0;
    int x = 0, y = 0;
    int rowHeight = 0;
};

FlowState flowReset(const FlowParams& params);
// One child: wraps when the row already holds a child and the child would
// pass the right margin; a child wider than the panel still goes first in
// its row. Returns its top-left corner; *paragraph gets the counter.
CPoint flowPlace(FlowState& state, const FlowParams& params, CSize child, int* paragraph = nullptr);
// A paragraph break: counter + 1, down by the row height (no gap). An empty
// row adds nothing.
void flowNewline(FlowState& state, const FlowParams& params);

struct FlowItem {
    CSize size;
    int paragraph;   // the paragraph the child must land in
};

// The whole layout: paragraph breaks until each child's paragraph is
// reached, then the child; finally breaks up to finalParagraph.
std::vector<CPoint> flowLayout(const std::vector<FlowItem>& items, const FlowParams& params, int finalParagraph = 0,
                               FlowState* end = nullptr);
