/*
 * Computes the sizes and positions of panes along one axis without touching a window. addPane lays
 * out from the requested sizes; dragBar and resize go through adjustSize, which hands on to the
 * neighbour what a pane cannot take. adjustSize leaves positions stale until movePanes runs.
 * requestedSizes and restoredSize write and read the same comma-separated text.
 */
#include "ui/show/SplitterLayout.h"
#include <algorithm>
#include <cerrno>
#include <cstdlib>

int SplitterLayout::addPane(ChildWnd* child, int extent, int requested, int minimum, int maximum, bool fixed)
{
    SplitterPane np;
    np.child = child;
    np.requested = requested;
    np.maximum = maximum;
    np.fixed = fixed && requested != 0;
    np.minimum = std::max(minimum, kMinimum);
    if (np.fixed)
        np.minimum = np.maximum = requested;

    const int n = count();
    int free = extent;
    for (int i = 0; i < n; ++i)
        free -= pane(i).requested + (i > 0 ? gap() : 0);
    // With a gap of 10, extent 300 and one pane of 100, free is 200. A new pane asking for 150
    // needs 160 and fits, so it starts at 110 and gets 190; one asking for 195 needs 205, and the
    // old pane drops to its minimum.
    const bool fit = free >= np.requested + (n > 0 ? gap() : 0);

    int offset = 0;
    int left = extent;
    for (int i = 0; i < n; ++i) {
        SplitterPane& p = pane(i);
        p.size = fit ? p.requested : p.minimum;
        p.position = offset;
        offset += p.size + gap();
        left -= p.size + gap();
    }
    np.size = std::max(left, np.minimum);
    np.position = offset;
    m_panes.add(np);
    return n;
}

bool SplitterLayout::canAdjustSize(int i, int delta, int dir) const
{
    if (i < 0 || i >= count())
        return false;
    const SplitterPane& p = pane(i);
    if (p.fixed)
        return canAdjustSize(i + dir, delta, dir);
    const int next = p.size + delta;
    // With contents 0 this accepts any size down to the minimum; the stop at the requested size
    // below matters only when the contents are larger than the new size.
    if (next >= p.minimum && (next >= p.contents || next >= p.requested))
        return true;
    const int stop = std::max(p.requested, p.minimum);
    if (next < stop && canAdjustSize(i + dir, next - stop, dir))
        return true;
    if (next >= p.minimum)
        return true;
    return canAdjustSize(i + dir, next - p.minimum, dir);
}

bool SplitterLayout::adjustSize(int i, int delta, int dir)
{
    if (delta == 0)
        return true;
    if (i < 0 || i >= count())
        return false;
    SplitterPane& p = pane(i);
    if (p.fixed)
        return adjustSize(i + dir, delta, dir);
    const int next = p.size + delta;
    if (next >= p.minimum && (next >= p.contents || next >= p.requested)) {
        p.size = next;
        return true;
    }
    // Minimum 20, requested 100, contents 150, size 120, delta -40: next is 80, so the pane stops
    // at 100 and passes -20 on if the panes beyond can take it, else it shrinks to 80 itself.
    const int stop = std::max(p.requested, p.minimum);
    int target;
    if (next < stop && canAdjustSize(i + dir, next - stop, dir)) {
        target = stop;
    } else if (next >= p.minimum) {
        p.size = next;
        return true;
    } else {
        target = p.minimum;
    }
    // The size is set before the rest is passed on, so a false result can leave panes already
    // changed; dragBar therefore asks canAdjustSize first.
    p.size = target;
    return adjustSize(i + dir, next - target, dir);
}

void SplitterLayout::movePanes()
{
    int offset = 0;
    for (int i = 0; i < count(); ++i) {
        SplitterPane& p = pane(i);
        p.position = offset;
        offset += p.size + gap();
    }
}

int SplitterLayout::barIndex(int coordinate) const
{
    for (int i = 1; i < count(); ++i) {
        const int at = pane(i).position;
        if (at - gap() < coordinate && coordinate < at)
            return i;
    }
    return 0;
}

bool SplitterLayout::dragBar(int b, int p)
{
    if (b < 1 || b >= count())
        return false;
    const int d = p - pane(b).position;
    // The two sides touch separate panes, b-1 and before against b and after, so the second check
    // still holds once the first side is adjusted. Equal and opposite amounts keep the total
    // extent.
    if (d == 0 || !canAdjustSize(b - 1, d, -1) || !canAdjustSize(b, -d, +1))
        return false;
    adjustSize(b - 1, d, -1);
    adjustSize(b, -d, +1);
    movePanes();
    for (int i = 0; i < count(); ++i)
        pane(i).requested = pane(i).size;
    return true;
}

void SplitterLayout::resize(int from, int to)
{
    if (count() > 0)
        adjustSize(count() - 1, to - from, -1);
    movePanes();
}

int SplitterLayout::minimumExtent() const
{
    int sum = 0;
    for (int i = 0; i < count(); ++i)
        sum += pane(i).minimum + (i > 0 ? gap() : 0);
    return sum;
}

vexa::VXString SplitterLayout::requestedSizes() const
{
    vexa::VXString text;
    for (int i = 0; i < count(); ++i) {
        if (i > 0)
            text += ",";
        text += std::to_string(pane(i).requested);
    }
    return text;
}

bool SplitterLayout::restoredSize(const vexa::VXString& text, int index, int& size)
{
    if (index < 0)
        return false;
    size_t start = 0;
    for (int t = 0; t < index; ++t) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            return false;
        start = comma + 1;
    }
    size_t end = text.find(',', start);
    std::string token = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Nine characters at most fit a 32-bit long. size stays untouched whenever the result is
    // false.
    if (token.empty() || token.size() > 9)
        return false;
    char* stop = nullptr;
    errno = 0;
    long v = std::strtol(token.c_str(), &stop, 10);
    // A damaged settings file must not give a pane a negative or absurd size.
    if (errno != 0 || *stop != '\0' || v < 0 || v > 16384)
        return false;
    size = int(v);
    return true;
}
