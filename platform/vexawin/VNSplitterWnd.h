// VNSplitterWnd: panes in one column (orientation 1, stacked top to bottom)
// or one row (orientation 0, side by side), separated by bars the user drags.
//
// addPane (child, size, frame width, padding, frame colour, bar colour,
// fixed): size is the requested extent along the axis; the child sits inside
// a frame of `frame width` pixels in the frame colour plus `padding` pixels
// of the frame colour's inside; the bar before the pane is drawn in its bar
// colour. A fixed pane keeps its size and has no draggable bar. The last
// pane that is not fixed takes what is left; when space runs short the panes
// before it shrink, last first, down to their minimum (the child's own
// minimum along the axis, at least 8 pixels).
#pragma once
#include "platform/vexawin/VNManagerWnd.h"
#include <vector>

class VNSplitterWnd : public VNManagerWnd {
public:
    VNSplitterWnd(int orientation, const vexa::VXString& name, QWidget* parent = nullptr);

    bool addPane(VNChildWnd* child, int size, int frameWidth, int padding, COLORREF frameColor, COLORREF barColor,
                 bool fixed);
    int paneCount() const { return int(m_panes.size()); }
    // The pane's rectangle (frame included) and its current extent.
    CRect paneRect(int index) const;
    int paneSize(int index) const;
    // A new requested extent for a pane that is not fixed (at least its
    // minimum); the panes are laid out again when it changed.
    void setPaneSize(int index, int size);
    // 1..n-1 for the gap before pane i, 0 when the point is on no bar.
    int barIndex(CPoint point) const;
    bool isVertical() const { return m_orientation == 1; }
    const vexa::VXString& name() const { return m_name; }

    static constexpr int kGap = 6;

    CSize getMinSize() const override;
    // The size at which every pane gets its requested extent and every nested
    // splitter its own preferred size (a first start opens at least this big).
    CSize preferredSize() const;
    bool onClose() override;
    void clear() override;
    void onDraw(XDC& dc) override;
    void onLayoutChildren() override;
    void onLeftMouseButton(MouseAction action, unsigned flags, CPoint point) override;
    void onMouseMove(unsigned flags, CPoint point) override;
    bool onSetCursor(int hitTest) override;
    void onSize(unsigned type, int cx, int cy) override;

private:
    struct Pane {
        VNChildWnd* child;
        int requested, size, minimum, frame, padding;
        COLORREF frameColor, barColor;
        bool fixed;
    };
    int along(CPoint p) const { return isVertical() ? p.y : p.x; }
    int extent() const;
    void distribute();
    // Drops the panes whose child left the child vector (deleteChildWnd,
    // clear, or a caller emptying m_children), so no stale child is touched.
    void prunePanes();

    int m_orientation;
    vexa::VXString m_name;
    std::vector<Pane> m_panes;
    int m_dragBar = 0;
    int m_dragLast = 0;
};
