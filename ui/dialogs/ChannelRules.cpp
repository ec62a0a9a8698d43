/*
 * Answers, from plain values, which buttons of the channel and range dialogs may be pressed, and
 * keeps a vector of value ranges in order. insertRange keeps the starts sorted and unique;
 * normaliseRanges relies on that order and closes gaps and overlaps. A range is therefore inserted
 * first and normalised afterwards.
 */
#include "ui/dialogs/ChannelRules.h"

namespace channelrules {

bool typeHasRanges(int type)
{
    switch (type) {
    case DMXChannel::Fixed:
    case DMXChannel::Dimmer:
    case DMXChannel::Pan:
    case DMXChannel::Tilt:
    case DMXChannel::Red:
    case DMXChannel::Green:
    case DMXChannel::Blue:
    case DMXChannel::White:
        return false;
    default:
        return true;
    }
}

ChannelEnable channelEnable(int type, int rangeCount, int selectedRows)
{
    ChannelEnable e;
    const bool ranges = typeHasRanges(type);
    e.value = type == DMXChannel::Fixed;
    e.add = ranges;
    e.editRemove = ranges && selectedRows == 1;
    const bool needsRanges = type == DMXChannel::Mode || type == DMXChannel::ColorMode;
    // Type 0 can never be confirmed, and Mode and ColorMode need at least one range.
    e.ok = type > 0 && (!needsRanges || rangeCount > 0);
    return e;
}

RangeEnable rangeEnable(int channelType, int start, bool variable, int colorCount, bool rowSelected)
{
    RangeEnable e;
    const bool colorMode = channelType == DMXChannel::ColorMode;
    e.colors = colorMode;
    e.editRemove = colorMode && rowSelected;
    e.clear = colorMode && colorCount > 0;
    // In a colour mode a range that is not variable needs at least one colour.
    e.ok = start >= 0 && !(colorMode && !variable && colorCount == 0);
    return e;
}

int insertRange(std::vector<DMXChannelRange>& ranges, const DMXChannelRange& range)
{
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].start() == range.start())
            return -1;
        if (ranges[i].start() > range.start()) {
            ranges.insert(ranges.begin() + long(i), range);
            return int(i);
        }
    }
    ranges.push_back(range);
    return int(ranges.size()) - 1;
}

int normaliseRanges(std::vector<DMXChannelRange>& ranges, int low, int high)
{
    if (ranges.empty())
        return 0;
    ranges.front().start(low);
    if (ranges.size() == 1) {
        ranges.front().end(high);
        return 0;
    }
    int removed = 0;
    // Each start cuts off the range before it. Starts 10, 100 and 300 with limits 0 and 255 become
    // 0 .. 99 and 100 .. 255: the second would end at 299, so it is cut to 255, the third is
    // dropped and 1 is returned.
    for (size_t i = 0; i + 1 < ranges.size(); ++i) {
        DMXChannelRange& a = ranges[i];
        DMXChannelRange& b = ranges[i + 1];
        if (a.end() < b.start())
            a.end(b.start() - 1);
        else if (b.start() - 1 < a.start())
            b.start(a.end() + 1);
        else
            a.end(b.start() - 1);
        if (a.end() >= high) {
            a.end(high);
            removed = int(ranges.size() - i - 1);
            ranges.resize(i + 1);
            // The loop must end here, since resize has just destroyed the range that b refers to.
            break;
        }
    }
    ranges.back().end(high);
    return removed;
}

} // namespace channelrules
