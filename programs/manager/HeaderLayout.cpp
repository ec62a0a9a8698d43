/*
 * Places the buttons with two cursors, one moving in from each margin; centred buttons move
 * neither.
 */
#include "programs/manager/HeaderLayout.h"

namespace header {

std::vector<CRect> layout(int width, const std::vector<CSize>& sizes)
{
    std::vector<CRect> out(sizes.size());
    int left = kMargin;
    int right = width - kMargin;
    for (std::size_t i = 0; i < sizes.size() && i < kButtons.size(); ++i) {
        const CSize s = sizes[i];
        switch (kButtons[i].group) {
        case Centre:
            out[i] = CRect(CPoint((width - s.cx) / 2, kMargin), s);
            break;
        case Right:
            out[i] = CRect(CPoint(right - s.cx, kMargin), s);
            // At width 400 a first button 24 wide starts at 366, and the next one's right edge is
            // 362.
            right -= s.cx + kGap;
            break;
        case Left:
            out[i] = CRect(CPoint(left, kMargin), s);
            left += s.cx + kGap;
            break;
        }
    }
    return out;
}

}
