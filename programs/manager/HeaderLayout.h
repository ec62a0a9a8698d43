// The command bar's buttons and where they sit: a plain table and a plain
// function, so the layout is tested without a window.
#pragma once
#include <array>
#include <cstddef>
#include <vector>
#include "platform/vexaframe/VFTypes.h"

namespace header {

enum Group { Centre, Right, Left };

struct ButtonSpec {
    unsigned command;
    int imageSlot;   // KestlibImageTable slot
    Group group;
};

enum Command : unsigned {
    IdNew = 57600, IdOpen = 57601, IdSave = 57603, IdSaveAs = 57604,
    IdExit = 57665, IdAbout = 57664, IdSettings = 32795, IdHelp = 32796, IdChannelMap = 40018
};

// In creation order; the right-hand group from the right edge leftwards.
inline constexpr std::array<ButtonSpec, 10> kButtons{{
    {IdAbout, 13, Centre},
    {IdExit, 5, Right}, {IdSettings, 4, Right}, {IdHelp, 6, Right}, {IdAbout, 7, Right}, {IdChannelMap, 12, Right},
    {IdNew, 8, Left}, {IdOpen, 9, Left}, {IdSave, 10, Left}, {IdSaveAs, 11, Left},
}};

inline constexpr int kMargin = 10;
inline constexpr int kGap = 4;
inline constexpr int kHeight = 44;

// The buttons' rectangles, in table order, for a pane `width` wide and the
// buttons' sizes (table order). Left ones from x = 10 rightwards, right ones
// from width - 10 leftwards, the centre one in the middle; all at y = 10.
std::vector<CRect> layout(int width, const std::vector<CSize>& sizes);

}
