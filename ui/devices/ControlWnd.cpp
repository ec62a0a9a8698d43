/*
 * Draws the channel controls of a device window and turns mouse input into channel values.
 * Painting reads the value from the device; a click or drag goes the other way, through the
 * owner's setChannelValue and then theMgrBase.deviceUpdateWindows. SliderBase runs the hover,
 * press, drag and release sequence and leaves geometry and values to the two slider classes. The
 * rectangles kept from painting or layoutKnob serve the mouse handlers as hit areas.
 */
#include "ui/devices/ControlWnd.h"
#include "manager/Kestlib.h"
#include "model/DMXDevice.h"
#include "platform/vexaframe/XImage.h"
#include "ui/KestlibImageTable.h"
#include "ui/devices/DeviceRules.h"
#include "ui/devices/DeviceWnd.h"

using vexa::VXString;

namespace devpics {
XImage* image(int slot)
{
    // Null until a program has installed its table; draw accepts that, so callers pass the result
    // straight on.
    KestlibImageTable* table = kestlibImages();
    return table ? table->image(slot) : nullptr;
}
XImage* knob(int channelType)
{
    KestlibImageTable* table = kestlibImages();
    return table ? table->knob(channelType) : nullptr;
}
VXString deviceImageFile(const VXString& image) { return theMgrBase.getDeviceImageFilename(image); }
void draw(XDC& dc, XImage* picture, const CRect& rect)
{
    if (picture && picture->isLoaded())
        picture->draw(dc, rect);
}
}

// Asks whether the top-level window is active, not whether this control has the keyboard focus.
bool controlHasFocus(const QWidget* window) { return window && window->window()->isActiveWindow(); }

namespace {
constexpr unsigned kCentredLine = DT_SINGLELINE | DT_CENTER | DT_NOPREFIX;   // 0x821
void text(XDC& dc, const VXString& s, CRect& rect, unsigned flags, const GFont& font, COLORREF color = VF_COLOR_DEFAULT)
{
    dc.drawText(s, rect, flags, &font, color, 4.0, nullptr);
}
}

// ---- ControlWnd ------------------------------------------------------------------

ControlWnd::ControlWnd(DeviceWnd* owner, std::vector<int> channels) : m_owner(owner), m_channels(std::move(channels))
{
    setParentWnd(owner);
}

bool ControlWnd::handlesChannel(int channel) const
{
    for (int c : m_channels)
        if (c == channel)
            return true;
    return false;
}

DMXDevice* ControlWnd::device() const { return m_owner ? m_owner->device() : nullptr; }

// A position counts within m_channels, and the entry there is the device's channel number: with
// channels 4 and 7, position 1 means channel 7.
DMXChannel* ControlWnd::channelAt(size_t position) const
{
    DMXDevice* d = device();
    return d && position < m_channels.size() ? d->getChannel(m_channels[position]) : nullptr;
}

int ControlWnd::channelType(size_t position) const
{
    DMXChannel* c = channelAt(position);
    // Without a device or channel this is type 0, the type the knob lookup also falls back to.
    return c ? c->type() : 0;
}

int ControlWnd::readValue(size_t position)
{
    DMXDevice* d = device();
    int v = d && position < m_channels.size() ? d->getChannelValue(m_channels[position]) : 0;
    // Positions may be read in any order: reading position 2 first makes three entries, with 0 in
    // the two before it.
    if (m_values.size() <= position)
        m_values.resize(position + 1, 0);
    m_values[position] = v;
    return v;
}

void ControlWnd::setValue(size_t position, int value)
{
    if (!m_owner || position >= m_channels.size())
        return;
    // The owner takes the value first, so that windows told to update read the new one. m_values
    // is left alone here and catches up at the next readValue.
    m_owner->setChannelValue(m_channels[position], vexa::VXValue(value));
    theMgrBase.deviceUpdateWindows(m_owner->device(), m_channels[position]);
}

// Lays out the title and value lines and moves area.top below them, so a caller can go on drawing
// in what remains. From top 0 the title takes 0 to 12, the value 13 to 25, and area.top becomes
// 26. The value's space is kept even when showValue is false.
void ControlWnd::draw(XDC& dc, CRect& area, bool showValue)
{
    int v = readValue(0);
    dc.FillRect(area, 0x4D4D4D);
    m_titleRect = CRect(area.left, area.top, area.right, area.top + 12);
    if (DMXChannel* c = channelAt(0))
        text(dc, c->name(), m_titleRect, kCentredLine, m_titleFont);
    m_valueRect = CRect(area.left, m_titleRect.bottom + 1, area.right, m_titleRect.bottom + 13);
    if (showValue)
        text(dc, VXString::valueOf(v), m_valueRect, kCentredLine, m_valueFont);
    area.top = m_valueRect.bottom + 1;
}

void ControlWnd::onDraw(XDC& target)
{
    XDC& dc = target;   // the window layer paints into its own back buffer
    CRect area = getClientRect();
    draw(dc, area, true);
}

void ControlWnd::OnRButtonDown(unsigned, CPoint point)
{
    if (m_owner)
        m_owner->contextMenu(this, point);
}

// ---- SwitchWnd ---------------------------------------------------------------------

SwitchWnd::SwitchWnd(DeviceWnd* owner, std::vector<int> channels) : ControlWnd(owner, std::move(channels))
{
    setInitialSize(devrules::kControlWidth, devrules::kControlHeight);
}

// The channel number does not matter: the whole control is repainted, and onDraw reads the value
// again.
bool SwitchWnd::updateChannel(int)
{
    Invalidate(true);
    return true;
}

void SwitchWnd::onDraw(XDC& target)
{
    XDC& dc = target;   // the window layer paints into its own back buffer
    CRect client = getClientRect();
    CRect area = client;
    draw(dc, area, true);
    // A square as wide as the control, one pixel below the value line: at width 30 and top 0 it
    // runs from 26 to 56.
    m_switchRect = CRect(client.left, m_valueRect.bottom + 1, client.right, m_valueRect.bottom + 1 + client.Width());
    devpics::draw(dc, devpics::image(lastValue(0) != 0 ? 15 : 14), m_switchRect);
}

void SwitchWnd::OnLButtonUp(unsigned, CPoint point)
{
    // Tests against the square laid out by the latest paint; a release on the title or value
    // changes nothing.
    if (!m_owner || !m_switchRect.PtInRect(point))
        return;
    setValue(0, devrules::switchToggle(lastValue(0)));
}

// ---- SliderBase --------------------------------------------------------------------

SliderBase::SliderBase(int channel, int width, int height) : m_channel(channel) { setInitialSize(width, height); }

void SliderBase::OnMouseMove(unsigned, CPoint point)
{
    // During a drag the pointer need not stay over the knob, so this comes before the hover test.
    if (dragging()) {
        dragTo(point);
        return;
    }
    // The value may have changed since the last paint, so the knob is placed anew before the test.
    // The comparisons count all four edges as part of the knob.
    layoutKnob();
    CRect k = m_knobRect;
    bool over = controlHasFocus(this) && point.x >= k.left && point.x <= k.right && point.y >= k.top &&
                point.y <= k.bottom;
    mouseover(over);
}

void SliderBase::OnLButtonDown(unsigned, CPoint point)
{
    // There is no hit test here: the press relies on the hover state the last mouse move left.
    if (!mouseover() || !canDrag())
        return;
    // Set before OnSetCursor, which picks the cursor from this flag.
    dragging(true);
    startDrag(point);
    Invalidate(false);
    OnSetCursor(HTCLIENT);
    // Keeps the moves and the release coming here when the pointer leaves the control; OnLButtonUp
    // gives the capture back.
    SetCapture();
}

void SliderBase::OnLButtonUp(unsigned, CPoint)
{
    if (!dragging())
        return;
    // Cleared first, so the cursor returns to the hand or the arrow. No value is written on
    // release, as each move has already applied its own.
    dragging(false);
    ReleaseCapture();
    OnSetCursor(HTCLIENT);
}

bool SliderBase::OnSetCursor(int)
{
    SetCursor(dragging() ? dragCursor() : mouseover() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    return true;
}

// ---- SliderWnd ---------------------------------------------------------------------

SliderWnd::SliderWnd(DeviceWnd* owner, int channel, int minimum, int maximum, int width, int height)
    : SliderBase(channel, width, height), m_owner(owner), m_minimum(minimum), m_maximum(maximum)
{
    // Without an owner the slider has no parent and no device to read.
    if (owner) {
        setParentWnd(owner);
        if (DMXDevice* d = owner->device())
            m_value = d->getChannelValue(channel);
    }
}

int SliderWnd::readValue() const
{
    DMXDevice* d = m_owner ? m_owner->device() : nullptr;
    return d ? d->getChannelValue(m_channel) : 0;
}

bool SliderWnd::canDrag() const
{
    DMXDevice* d = m_owner ? m_owner->device() : nullptr;
    const DMXChannel* c = d ? d->getChannel(m_channel) : nullptr;
    // A missing channel blocks dragging just as a Fixed one does.
    return c && c->type() != devrules::Fixed;
}

// Works from m_value, so it has to run again after the value or the client size changes.
void SliderWnd::layoutKnob() { m_knobRect = devrules::sliderKnobRect(getClientRect(), m_value, m_minimum, m_maximum); }

void SliderWnd::startDrag(CPoint point)
{
    layoutKnob();
    // The distance from the knob's centre to the press: with the centre at 50 and a press at 54 it
    // is 4. dragTo hands it on with each move, so a grab off the centre is accounted for.
    m_grabOffset = point.y - (m_knobRect.top + devrules::kKnobHeight / 2);
}

void SliderWnd::dragTo(CPoint point)
{
    CRect track = devrules::sliderTrack(getClientRect());
    m_value = devrules::sliderDragValue(point.y, m_grabOffset, track, m_minimum, m_maximum);
    // Applied at each move, so the device follows during the drag. The repaint then reads the
    // value back, and the slider shows what the device holds.
    applyValue(m_value);
    Invalidate(false);
}

void SliderWnd::applyValue(int value)
{
    if (!m_owner)
        return;
    m_owner->setChannelValue(m_channel, vexa::VXValue(value));
    theMgrBase.deviceUpdateWindows(m_owner->device(), m_channel);
}

// Gives a channel type, not a slot number: devpics::knob adds the first knob slot to it, and
// backgroundSlot compares it with Dimmer.
int SliderWnd::knobSlot() const
{
    DMXDevice* d = m_owner ? m_owner->device() : nullptr;
    const DMXChannel* c = d ? d->getChannel(m_channel) : nullptr;
    return c ? c->type() : 0;
}

int SliderWnd::backgroundSlot() const { return knobSlot() == devrules::Dimmer ? 1 : 0; }

VXString SliderWnd::title() const
{
    DMXDevice* d = m_owner ? m_owner->device() : nullptr;
    const DMXChannel* c = d ? d->getChannel(m_channel) : nullptr;
    // The flag marks an index past the real channels: with a count of 6, channel 5 gives false and
    // 6 gives true.
    return devrules::sliderTitle(c ? c->name() : VXString(), d && m_channel >= d->getChannelCount(true));
}

VXString SliderWnd::bottomLine() const
{
    // The virtual master (the index past the real channels) has no address
    // of its own: base + index would name the next device's channel.
    DMXDevice* d = m_owner ? m_owner->device() : nullptr;
    return devrules::sliderAddress(d ? d->base() : 0, m_channel, d && m_channel >= d->getChannelCount(true));
}

void SliderWnd::onDraw(XDC& target)
{
    XDC& dc = target;   // the window layer paints into its own back buffer
    const CRect client = getClientRect();
    // Read before the value line and the knob are laid out, so both show the same number; without
    // a device it is 0.
    m_value = readValue();
    dc.FillRect(client, 0x4D4D4D);
    devpics::draw(dc, devpics::image(backgroundSlot()), client);
    m_titleRect = CRect(client.left, client.top, client.right, client.top + 10);
    text(dc, title(), m_titleRect, kCentredLine, m_titleFont);
    m_valueRect = CRect(client.left, m_titleRect.bottom + 1, client.right, m_titleRect.bottom + 11);
    text(dc, VXString::valueOf(m_value), m_valueRect, kCentredLine, m_valueFont);
    m_channelRect = CRect(client.left, client.bottom - 10, client.right, client.bottom);
    text(dc, bottomLine(), m_channelRect, kCentredLine | DT_BOTTOM, m_valueFont, 0xC8C88C);
    // The knob comes last so that it lies over the background and the text.
    layoutKnob();
    devpics::draw(dc, devpics::knob(knobSlot()), m_knobRect);
}

void SliderWnd::OnRButtonDown(unsigned, CPoint point)
{
    if (m_owner)
        m_owner->contextMenu(this, point);
}

// ---- SmallSliderWnd ----------------------------------------------------------------

SmallSliderWnd::SmallSliderWnd(DeviceWnd* owner, int channel, int maximum, int width, int height)
    : SliderBase(channel, width, height), m_owner(owner), m_maximum(maximum), m_vertical(width <= height)
{
    setParentWnd(owner);
    if (DMXDevice* d = owner ? owner->device() : nullptr)
        m_value = d->getChannelValue(channel);
}

bool SmallSliderWnd::canDrag() const
{
    DMXDevice* d = m_owner ? m_owner->device() : nullptr;
    const DMXChannel* c = d ? d->getChannel(m_channel) : nullptr;
    return c && c->type() != devrules::Fixed;
}

void SmallSliderWnd::layoutKnob() { m_knobRect = devrules::smallSliderKnob(getClientRect(), m_value, m_maximum); }

// No grab offset is kept: the press itself already sets the value for its position.
void SmallSliderWnd::startDrag(CPoint point) { dragTo(point); }

void SmallSliderWnd::dragTo(CPoint point)
{
    m_value = devrules::smallSliderValue(point, getClientRect(), m_maximum);
    if (m_owner) {
        // Without an owner m_value still changes, so the knob moves though no channel is written.
        m_owner->setChannelValue(m_channel, vexa::VXValue(m_value));
        theMgrBase.deviceUpdateWindows(m_owner->device(), m_channel);
    }
    Invalidate(false);
}

void SmallSliderWnd::onDraw(XDC& target)
{
    XDC& dc = target;   // the window layer paints into its own back buffer
    const CRect client = getClientRect();
    DMXDevice* d = m_owner ? m_owner->device() : nullptr;
    // Without a device the last value stays, unlike in SliderWnd, where it drops to 0.
    if (d)
        m_value = d->getChannelValue(m_channel);
    const DMXChannel* c = d ? d->getChannel(m_channel) : nullptr;
    // Filled with the channel's own colour, or grey when there is no channel; the knob is a plain
    // rectangle, so no picture has to be loaded.
    dc.FillRect(client, c ? c->faderColor() : 0x7F7F7F);
    dc.FrameRect(client, 0);
    layoutKnob();
    dc.FillRect(m_knobRect, 0);
}

void SmallSliderWnd::OnRButtonDown(unsigned, CPoint point)
{
    if (m_owner)
        m_owner->contextMenu(this, point);
}
