/*
 * Computes child positions without touching a window. The state holds the next free spot and the
 * height of the current row; flowPlace and flowNewline advance it, and flowLayout runs both over a
 * whole list.
 */
#include "ui/show/FlowLayout.h"
#include <algorithm>

FlowState flowReset(const FlowParams& params)
{
    FlowState s;
    s.x = params.margin.left;
    s.y = params.margin.top;
    return s;
}

CPoint flowPlace(FlowState& s, const FlowParams& p, CSize child, int* paragraph)
{
    // With width 100, margins 4 and gaps 2, a child 50 wide and 20 high goes to x 4 and moves x to
    // 56; a second one would end at 106, past 96, so it wraps to y 26.
    if (s.rowHeight != 0 && s.x + child.cx > p.width - p.margin.right) {
        s.y += s.rowHeight + p.gapY;
        s.x = p.margin.left;
        s.rowHeight = 0;
    }
    if (paragraph)
        *paragraph = s.paragraph;
    // The scroll origin is added to the result alone; the state stays in unscrolled coordinates.
    CPoint at(s.x, s.y + p.originY);
    s.x += child.cx + p.gapX;
    s.rowHeight = std::max(s.rowHeight, child.cy);
    return at;
}

void flowNewline(FlowState& s, const FlowParams& p)
{
    ++s.paragraph;
    s.y += s.rowHeight;
    s.x = p.margin.left;
    s.rowHeight = 0;
}

std::vector<CPoint> flowLayout(const std::vector<FlowItem>& items, const FlowParams& params, int finalParagraph,
                               FlowState* end)
{
    std::vector<CPoint> at;
    at.reserve(items.size());
    FlowState s = flowReset(params);
    for (const FlowItem& item : items) {
        while (item.paragraph > s.paragraph)
            flowNewline(s, params);
        at.push_back(flowPlace(s, params, item.size));
    }
    while (finalParagraph > s.paragraph)
        flowNewline(s, params);
    if (end)
        *end = s;
    return at;
}
