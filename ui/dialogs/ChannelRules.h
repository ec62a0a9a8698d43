// The rules of the channel and range dialogs without their controls: which
// channel types have value ranges, what may be pressed, and how the working
// ranges stay sorted and tile 0 .. 255.
#pragma once
#include <vector>
#include "model/DMXChannel.h"

namespace channelrules {

constexpr int kLow = 0;
constexpr int kHigh = 255;

// Fixed, Dimmer, Pan, Tilt and the four colours have none.
bool typeHasRanges(int type);

struct ChannelEnable {
    bool value = false;     // the fixed value field
    bool add = false;
    bool editRemove = false;
    bool ok = false;
};
ChannelEnable channelEnable(int type, int rangeCount, int selectedRows);

struct RangeEnable {
    bool colors = false;      // colour list and "Add"
    bool editRemove = false;  // "Edit", "Remove"
    bool clear = false;
    bool ok = false;
};
RangeEnable rangeEnable(int channelType, int start, bool variable, int colorCount, bool rowSelected);

// Inserts before the first range that starts later, or appends; a range
// with the same start is refused (-1, nothing changes). The index inserted at.
int insertRange(std::vector<DMXChannelRange>& ranges, const DMXChannelRange& range);

// Makes the ranges tile low .. high in their order: the first starts at low,
// each ends just before the next starts, the last ends at high; a range
// pushed past high goes, with every one after it. The number of ranges that
// went (they were the last ones).
int normaliseRanges(std::vector<DMXChannelRange>& ranges, int low = kLow, int high = kHigh);

// Whether the fixed value is one a channel can send.
inline bool validFixedValue(int v) { return v >= kLow && v <= kHigh; }

} // namespace channelrules
