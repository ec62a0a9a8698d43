// ChildWnd: a small child window of a fixed size that draws itself; the
// tiles, buttons and labels of the panels. The object exists before its
// window: its owner sets the size, then creates it through a DisplayWnd, a
// ManagerWnd or createAt.
#pragma once
#include "platform/vexawin/VNChildWnd.h"

class ChildWnd : public VNChildWnd {
public:
    explicit ChildWnd(QWidget* parent = nullptr) : VNChildWnd(parent) {}

    // The size the window will be created with; the CSize form writes the
    // size member directly.
    void setSize(int cx, int cy) override { setInitialSize(cx, cy); }
    void setSize(const CSize& size) { m_size = size; }
    void setContentsSize(const CSize& size) { m_contentsSize = size; }
    void setContentsSize(int cx, int cy) { m_contentsSize = CSize(cx, cy); }
    CSize getContentsSize() const override { return m_contentsSize; }
    int paragraph() const { return m_paragraph; }
    void paragraph(int value) { m_paragraph = value; }

    // Creates the window at (x, y) in the parent with the size getCreateStyle
    // reports and shows it; false when creation fails.
    bool createAt(int x, int y, QWidget* parent);

    // Fills the whole client area with 0x5A5A5A.
    void onDraw(XDC& dc) override;

protected:
    CSize m_contentsSize;
    int m_paragraph = 0;
};
