/*
 * Shows the ranges of one channel as a grid of cells and turns mouse input into channel values.
 * The ranges are copied from the channel into m_entries, and a derived class's layoutCells places
 * them in m_cells, so both lists share one index. Painting, hit tests and drags call layoutCells
 * first and then work on that fresh pair. A mouse move finds the hovered index, a press on it
 * starts a drag, and a release either ends the drag or selects the cell under the pointer. Values
 * leave through setValue for entry 0 of the window's channel list.
 */
#include "ui/devices/GridWnd.h"
#include "model/DMXDevice.h"
#include "ui/devices/DeviceWnd.h"

using namespace devrules;

namespace {
// Measuring and drawing share these flags, so the text wraps on screen the way it was measured.
constexpr unsigned kCellText = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;   // 0x811
// Both ends belong to the range: 10 to 19 holds 10 and 19 but not 20.
bool holds(const GridRange& r, int value) { return value >= r.start && value <= r.end; }
const DMXChannel* ownerChannel(DeviceWnd* owner, const std::vector<int>& channels)
{
    // Gives null without an owner, a device or a channel, and the column counts then fall back to
    // 1.
    DMXDevice* d = owner ? owner->device() : nullptr;
    return d && !channels.empty() ? d->getChannel(channels[0]) : nullptr;
}
}

std::vector<GridRange> gridRanges(const DMXChannel* channel)
{
    std::vector<GridRange> out;
    if (!channel)
        return out;
    for (int i = 0; i < channel->rangeCount(); ++i) {
        const DMXChannelRange* r = channel->getRange(i);
        GridRange g{r->start(), r->end(), r->type(), r->name(), {}};
        for (int k = 0; k < r->getColorCount(); ++k)
            g.colors.push_back(r->color(k));
        out.push_back(std::move(g));
    }
    return out;
}

MeasureText gridMeasure(const GFont& font)
{
    // The font is captured by copy, so the returned function does not depend on the caller's
    // object, which may be a temporary.
    return [font](const vexa::VXString& text, int width) {
        return XDC::measureText(text, font, kCellText, width).cy;
    };
}

// ---- GridWnd ---------------------------------------------------------------------

GridWnd::GridWnd(DeviceWnd* owner, std::vector<int> channels) : ControlWnd(owner, std::move(channels)) {}

bool GridWnd::updateChannel(int)
{
    // Whichever channel changed, the whole grid is repainted, since onDraw reads the value again.
    Invalidate(true);
    return true;
}

void GridWnd::buildColorTab() { m_entries = gridRanges(channelAt(0)); }

void GridWnd::OnMouseMove(unsigned, CPoint point)
{
    // During a drag the hover state is left alone, so leaving the bar does not end the drag.
    if (dragging()) {
        dragTo(point);
        return;
    }
    m_hover = -1;
    if (controlHasFocus(this)) {
        layoutCells();
        m_hover = gridHit(m_cells, point, true);
    }
    setFlag(kMouseOver, m_hover >= 0);
}

void GridWnd::OnLButtonDown(unsigned, CPoint point)
{
    // A press relies on the hover index left by the last mouse move. Elsewhere it does nothing,
    // and the release does the selecting.
    if (!mouseover() || m_hover < 0 || channelType(0) == Fixed)
        return;
    setFlag(kDragging, true);
    // Must be set before dragTo, which returns at once on an index of -1.
    m_dragIndex = m_hover;
    Invalidate(false);
    OnSetCursor(HTCLIENT);
    dragTo(point);
    // With the capture, moves and the release still arrive when the pointer leaves the window.
    SetCapture();
}

void GridWnd::dragTo(CPoint point)
{
    // The entries are rebuilt here and may have become fewer since the press, hence the index
    // check that follows.
    layoutCells();
    if (m_dragIndex < 0 || size_t(m_dragIndex) >= m_entries.size())
        return;
    const GridRange& r = m_entries[size_t(m_dragIndex)];
    setValue(0, gridDragValue(point.x, m_cells[size_t(m_dragIndex)].bar, r.start, r.end));
    Invalidate(false);
}

void GridWnd::OnLButtonUp(unsigned, CPoint point)
{
    if (dragging()) {
        setFlag(kDragging, false);
        m_dragIndex = -1;
        ReleaseCapture();
        // Returning here keeps the dragged value; going on would replace it with the range's
        // select() value.
        return;
    }
    if (!m_owner)
        return;
    layoutCells();
    int i = gridHit(m_cells, point, false);
    if (i >= 0)
        setValue(0, m_entries[size_t(i)].select());
}

bool GridWnd::OnSetCursor(int)
{
    SetCursor(dragging() ? Qt::SizeHorCursor : mouseover() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    return true;
}

// ---- ModeWnd ---------------------------------------------------------------------

ModeWnd::ModeWnd(DeviceWnd* owner, std::vector<int> channels) : GridWnd(owner, std::move(channels))
{
    // The channels parameter has already been moved into the base class, so the list is read from
    // m_channels.
    setInitialSize(kModeColumn * calcColumnCount(ownerChannel(owner, m_channels)), kControlHeight);
}

int ModeWnd::calcColumnCount(const DMXChannel* channel)
{
    if (!channel)
        return 1;
    // This is static and cannot use m_cellFont, so the font here must stay equal to it, or the
    // column count and the layout would measure different text.
    return modeColumnCount(gridRanges(channel), gridMeasure(GFont("Arial", 8.0, 0, 0)));
}

void ModeWnd::layoutCells()
{
    buildColorTab();
    // Only the copies in m_entries get the blank; the channel's own range names stay unchanged.
    for (GridRange& r : m_entries)
        if (r.name.isEmpty())
            r.name = " ";
    m_cells = modeLayout(m_entries, getClientRect(), gridMeasure(m_cellFont));
}

void ModeWnd::onDraw(XDC& target)
{
    XDC& dc = target;   // the window layer paints into its own back buffer
    CRect area = getClientRect();
    dc.FillRect(area, 0x4D4D4D);
    draw(dc, area, true);
    const int value = lastValue(0);
    layoutCells();
    const DMXChannel* channel = channelAt(0);
    // One colour serves both states: it fills the current cell under black text, and it draws the
    // frame and text of the other cells on black. A channel without a fader colour uses green.
    COLORREF c = channel ? channel->faderColor() : VF_COLOR_NONE;
    if (c == VF_COLOR_NONE)
        c = 0x00FF00;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const GridRange& r = m_entries[i];
        const GridCell& cell = m_cells[i];
        bool current = holds(r, value);
        dc.FillRect(cell.outer, current ? c : 0);
        dc.FrameRect(cell.outer, c);
        CRect textRect = cell.cell;
        dc.drawText(r.name, textRect, kCellText, &m_cellFont, current ? 0 : c, 4.0, nullptr);
        // Type 1 is the range with a draggable bar. The knob is drawn only while the value lies
        // inside this range.
        if (r.type == 1) {
            dc.FillRect(cell.bar, current ? 0xFFFFFF : 0x787878);
            dc.FrameRect(cell.bar, 0);
            if (current) {
                int x = gridKnobX(cell.bar, value, r.start, r.end);
                dc.FillRect(CRect(x, cell.bar.top, x + kSmallKnob, cell.bar.bottom), 0);
            }
        }
    }
}

// ---- ColorModeWnd ----------------------------------------------------------------

ColorModeWnd::ColorModeWnd(DeviceWnd* owner, std::vector<int> channels) : GridWnd(owner, std::move(channels))
{
    // Counted once, at construction. Later layouts rebuild the ranges but keep this column count,
    // which also set the window's width.
    m_columns = calcColumnCount(ownerChannel(owner, m_channels));
    setInitialSize(kColorModeColumn * m_columns, kControlHeight);
}

int ColorModeWnd::calcColumnCount(const DMXChannel* channel)
{
    return channel ? colorModeColumnCount(gridRanges(channel)) : 1;
}

void ColorModeWnd::layoutCells()
{
    buildColorTab();
    CRect area = getClientRect();
    area.top += kGridTop;   // below the header
    m_cells = colorModeLayout(m_entries, area, m_columns);
}

void ColorModeWnd::onDraw(XDC& target)
{
    XDC& dc = target;   // the window layer paints into its own back buffer
    CRect area = getClientRect();
    dc.FillRect(area, 0x4D4D4D);
    draw(dc, area, true);
    const int value = lastValue(0);
    layoutCells();
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const GridRange& r = m_entries[i];
        const GridCell& cell = m_cells[i];
        bool current = holds(r, value);
        if (r.type != 1) {
            std::vector<CRect> strips = colorStrips(cell.cell, int(r.colors.size()));
            for (size_t k = 0; k < strips.size(); ++k) {
                // A strip beyond the colour list, or one whose colour is VF_COLOR_NONE, is painted
                // black.
                COLORREF color = k < r.colors.size() ? r.colors[k] : 0;
                dc.FillRect(strips[k], color == VF_COLOR_NONE ? 0 : color);
            }
        } else {
            devpics::draw(dc, devpics::image(16), cell.cell);
            dc.FillRect(cell.bar, current ? 0xFFFFFF : 0x787878);
            dc.FrameRect(cell.bar, 0);
            // The name keeps clear of the bar and the left part of the picture: a cell from x 0 to
            // 80 leaves 24 to 76 for text.
            CRect textRect(cell.cell.left + 24, cell.cell.top + 2, cell.cell.right - 4, cell.bar.top - 2);
            dc.drawText(r.name, textRect, kCellText, &m_cellFont, VF_COLOR_DEFAULT, 4.0, nullptr);
            if (current) {
                int x = gridKnobX(cell.bar, value, r.start, r.end);
                dc.FillRect(CRect(x, cell.bar.top, x + kSmallKnob, cell.bar.bottom), 0);
            }
        }
        // Drawn last, so that the strips or the picture do not cover the frame.
        dc.FrameRect(cell.cell, current ? 0xFFFFFF : 0);
    }
}
