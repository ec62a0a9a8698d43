// SplitterWnd: child windows (panes) in one row or one column, separated by
// bars the user drags to share the space between neighbours. The size
// arithmetic is SplitterLayout's; this window lays the children out from
// it, draws the bars, handles the drag and keeps the requested sizes in the
// settings ("split" under "windows/" + name).
//
// The flag accessors are named isSplitFlagSet/setSplitFlag: the window base
// already has isFlagSet/setFlag for its scroll bars.
#pragma once
#include "platform/vexacore/VXString.h"
#include "ui/show/ManagerWnd.h"
#include "ui/show/SplitterLayout.h"

class ChildWnd;

class SplitterWnd : public ManagerWnd {
public:
    enum Flags { Vertical = 0x1, Dragging = 0x2, MouseOver = 0x8 };

    SplitterWnd(const vexa::VXString& name, int flags, QWidget* parent = nullptr);

    const vexa::VXString& name() const { return m_name; }
    vexa::VXString settingsKey() const { return "windows/" + m_name; }

    bool addPane(ChildWnd* child, int size, int minimum, int maximum, bool fixed, bool restore);
    void clearPanes();
    int barIndex(CPoint point) const;
    bool canAdjustSize(int pane, int delta, int direction);
    bool adjustSize(int pane, int delta, int direction);
    void movePanes();
    const SplitterLayout& layout() const { return m_layout; }

    bool isHorizontalSplit() const { return !(m_splitFlags & Vertical); }
    bool isVerticalSplit() const { return m_splitFlags & Vertical; }
    COLORREF barColor() const { return m_barColor; }
    void barColor(COLORREF color) { m_barColor = color; update(); }
    bool isSplitFlagSet(int mask) const { return (m_splitFlags & mask) != 0; }
    void setSplitFlag(int mask, bool on) { m_splitFlags = on ? (m_splitFlags | mask) : (m_splitFlags & ~mask); }
    bool dragging() const { return isSplitFlagSet(Dragging); }
    void dragging(bool on) { setSplitFlag(Dragging, on); }
    bool mouseover() const { return isSplitFlagSet(MouseOver); }
    void mouseover(bool on) { setSplitFlag(MouseOver, on); }

    void OnClose() override;
    void OnSize(unsigned type, int cx, int cy) override;
    void onDraw(XDC& dc) override;
    void onLayoutChildren() override { movePanes(); }
    bool OnSetCursor(int hitTest) override;
    void OnLButtonDown(unsigned flags, CPoint point) override;
    void OnLButtonUp(unsigned flags, CPoint point) override;
    void OnMouseMove(unsigned flags, CPoint point) override;

private:
    int along(CPoint p) const { return isVerticalSplit() ? p.y : p.x; }
    int extent() const { return isVerticalSplit() ? m_size.cy : m_size.cx; }
    // The children's contents extents, which let a pane stop early.
    void syncContents();

    vexa::VXString m_name;
    int m_splitFlags;
    SplitterLayout m_layout{2, 4};
    int m_grabOffset = 0;
    int m_dragBar = 0;
    COLORREF m_barColor = 0x969696;
};
