// The size arithmetic of SplitterWnd as a pure class: panes in one row or
// column with a gap (bar + margins) between neighbours, each with a
// requested size, a minimum (never below 8) and an optional fixed size.
// A change that one pane cannot take goes on to the next pane in the
// direction given; a shrinking pane stops first at its requested size, then
// at its minimum. No pane ever goes below its minimum: the child's contents
// extent (0 for most children) lets a pane stop above the minimum, never
// below it.
#pragma once
#include "platform/vexacore/VXString.h"
#include "vexa/VXArray.h"

class ChildWnd;

struct SplitterPane {
    SplitterPane() = default;
    ChildWnd* child = nullptr;
    int size = 0;        // current extent along the split axis
    int requested = 0;   // what the user asked for (addPane, "split", last drag)
    int minimum = 0;
    int maximum = 0;
    int position = 0;    // offset from the splitter's top or left edge
    bool fixed = false;
    int contents = 0;    // the child's contents extent along the axis
};

class SplitterLayout {
public:
    static constexpr int kMinimum = 8;

    SplitterLayout(int barWidth = 2, int margin = 4) : m_barWidth(barWidth), m_margin(margin) {}

    int gap() const { return m_barWidth + 2 * m_margin; }
    int barWidth() const { return m_barWidth; }
    int margin() const { return m_margin; }
    int count() const { return int(m_panes.size()); }
    SplitterPane& pane(int i) { return m_panes.at(i); }
    const SplitterPane& pane(int i) const { return m_panes.get(i); }
    void clear() { m_panes.clear(); }

    // Appends a pane in a splitter of `extent` pixels along the axis: the
    // existing panes are laid out again (at their requested sizes when all
    // fit with the new one, else at their minimums) and the new pane takes
    // what is left, at least its minimum. Returns the new pane's index.
    int addPane(ChildWnd* child, int extent, int requested, int minimum, int maximum, bool fixed);

    bool canAdjustSize(int i, int delta, int dir) const;
    bool adjustSize(int i, int delta, int dir);
    // Positions from the sizes: 0, then size + gap after each pane.
    void movePanes();
    // 1..n-1 for a coordinate inside the gap before pane i (bounds
    // exclusive), else 0.
    int barIndex(int coordinate) const;
    // Moves bar b (1..n-1) to position p: both sides must allow it, else
    // nothing changes. On success every requested size becomes its size.
    bool dragBar(int b, int p);
    // The splitter's extent went from `from` to `to` (already raised to
    // minimumExtent): the last pane takes the change, passing what it
    // cannot towards the first.
    void resize(int from, int to);
    // Sum of the minimums plus the gaps.
    int minimumExtent() const;

    // "split": the requested sizes joined by ",".
    vexa::VXString requestedSizes() const;
    // Token `index` of a "split" text as a decimal integer; false when the
    // text has no such token or it is not a number.
    static bool restoredSize(const vexa::VXString& text, int index, int& size);

private:
    int m_barWidth;
    int m_margin;
    vexa::VXArray<SplitterPane> m_panes;
};
