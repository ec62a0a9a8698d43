// The grids of a "Mode" channel (ranges as text cells) and of a "Color Mode"
// channel (ranges as coloured cells). A click on a cell selects its range;
// a "Variable" range has a bar to drag through its values. Cells come from
// the channel's ranges at every paint (DeviceRules.h lays them out); the
// drag keeps the entry's index, not a pointer into the rebuilt cells.
#pragma once
#include "ui/devices/ControlWnd.h"
#include "ui/devices/DeviceRules.h"

class DMXChannel;

// The ranges of a channel as the grids see them.
std::vector<devrules::GridRange> gridRanges(const DMXChannel* channel);
// Word-wrapped text height in a font, as the screen measures it.
devrules::MeasureText gridMeasure(const GFont& font);

class GridWnd : public ControlWnd {
public:
    bool updateChannel(int channel) override;
    bool isFlagSet(unsigned mask) const { return (m_state & mask) != 0; }
    void setFlag(unsigned mask, bool on) { m_state = on ? (m_state | mask) : (m_state & ~mask); }
    bool dragging() const { return isFlagSet(kDragging); }
    bool mouseover() const { return isFlagSet(kMouseOver); }
    int hoverIndex() const { return m_hover; }
    const std::vector<devrules::GridCell>& cells() const { return m_cells; }
    const std::vector<devrules::GridRange>& entries() const { return m_entries; }

    void OnMouseMove(unsigned flags, CPoint point) override;
    void OnLButtonDown(unsigned flags, CPoint point) override;
    void OnLButtonUp(unsigned flags, CPoint point) override;
    bool OnSetCursor(int hitTest) override;

protected:
    GridWnd(DeviceWnd* owner, std::vector<int> channels);
    // Rebuilds the entries and their cells for the current client area.
    virtual void layoutCells() = 0;
    void buildColorTab();
    void dragTo(CPoint point);

    std::vector<devrules::GridRange> m_entries;
    std::vector<devrules::GridCell> m_cells;
    unsigned m_state = 0;
    int m_hover = -1;
    int m_dragIndex = -1;
};

class ModeWnd : public GridWnd {
public:
    ModeWnd(DeviceWnd* owner, std::vector<int> channels);
    static int calcColumnCount(const DMXChannel* channel);
    void onDraw(XDC& dc) override;

protected:
    void layoutCells() override;

private:
    GFont m_cellFont{"Arial", 8.0, 0, 0};
};

class ColorModeWnd : public GridWnd {
public:
    ColorModeWnd(DeviceWnd* owner, std::vector<int> channels);
    static int calcColumnCount(const DMXChannel* channel);
    void onDraw(XDC& dc) override;

protected:
    void layoutCells() override;

private:
    GFont m_cellFont{"Arial", 7.0, 0, 0};
    int m_columns = 1;
};
