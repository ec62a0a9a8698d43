// VNManagerWnd: a window that owns child windows.
//
// The children are kept in m_children, a VXVector in creation order that the
// windows above may walk, copy and empty directly. A child belongs to the
// manager from createChildWnd on; deleteChildWnd and clear take it out of
// the vector, destroy its window at once and delete the object from the
// event loop (never immediately, since the call may come from one of the
// child's own handlers). Children without a window are skipped by layout,
// scrolling and the extent.
//
// Scrolling: with the scroll-bar flags set (0 horizontal, 1 vertical),
// updateScrollBars sets the ranges from the children's extent in steps of
// m_scrollStep pixels; a scroll moves every child by the change and keeps
// m_scrollOrigin = -(step x position), so a layout done later in scrolled
// coordinates lands in the same place.
#pragma once
#include "platform/vexawin/VNChildWnd.h"
#include "vexa/VXVector.h"

class VNManagerWnd : public VNChildWnd {
public:
    explicit VNManagerWnd(QWidget* parent = nullptr);
    ~VNManagerWnd() override;

    virtual void clear();
    virtual void onRefresh() {}
    virtual void onLayoutChildren() {}

    // Creates the child in this window at (x, y) with the child's size and
    // appends it; false (and not appended) when creation fails.
    bool createChildWnd(VNChildWnd* child, int x, int y);
    void placeChildWnd(VNChildWnd* child, int x, int y);
    void deleteChildWnd(VNChildWnd* child);
    int childCount() const { return int(m_children.size()); }
    VNChildWnd* childAt(int index) { return m_children.get(index); }

    void updateScrollBars();
    // Bottom-right of the children in unscrolled coordinates.
    CSize getContentsSize() const override;
    void onSize(unsigned type, int cx, int cy) override;
    bool onClose() override;

    int scrollStep() const { return m_scrollStep; }
    void scrollStep(int pixels) { m_scrollStep = pixels > 0 ? pixels : 1; }
    CPoint scrollOrigin() const { return m_scrollOrigin; }

    vexa::VXVector<VNChildWnd*> m_children;

protected:
    void onScrollPositionChanged(int bar, int oldPosition, int newPosition) override;

    int m_scrollStep = 16;
    CPoint m_scrollOrigin;
};
