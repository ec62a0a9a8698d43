/*
 * Turns mouse input on a pan/tilt pad into channel values, and clicks on colour swatches into red,
 * green and blue values. For the pad, onCreate sorts the channel numbers into slots, and presses,
 * drags and timer ticks become 16-bit positions that set16 splits over the coarse and fine
 * channels. The position is not kept in the window: painting and stepping read it back from the
 * device through value16. After a write the manager is asked to update the windows that show the
 * device.
 */
#include "ui/devices/PanTiltWnd.h"
#include "manager/Kestlib.h"
#include "model/DMXDevice.h"
#include "ui/devices/DeviceWnd.h"
#include "ui/show/TextWnd.h"

using namespace devrules;
using vexa::VXString;

namespace {
constexpr unsigned kCentred = DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX;   // 0x825
constexpr uintptr_t kStepTimer = 1;
// Height of a blank in the font. Slider heights and row spacing are built on it, so the rows grow
// with the font.
int spaceHeight(const GFont& font) { return XDC::measureText(" ", font).cy; }
}

// ---- PanTiltWnd ------------------------------------------------------------------

PanTiltWnd::PanTiltWnd(DeviceWnd* owner, std::vector<int> channels) : ControlWnd(owner, std::move(channels))
{
    setInitialSize(kPadWidth, kControlHeight);
    // Channel 0 passes the `< 0` tests below, so the mark for an empty slot has to be -1.
    for (int& s : m_slots)
        s = -1;
    // Gives the hit tests and layout() usable rectangles before onCreate works them out again from
    // the real client area.
    m_layout = padLayout(CRect(0, 0, kPadWidth, kControlHeight));
}

PanTiltWnd::~PanTiltWnd()
{
    // The timer goes first, so no tick is left to arrive for a window that is being taken down.
    stopTimer();
    // A deleted QWidget takes itself off its parent's child list, so Qt does not delete it a
    // second time.
    for (QWidget* w : m_children)
        delete w;
}

int PanTiltWnd::onCreate()
{
    // The type is looked up by position i, but the slot keeps the channel number. If a type occurs
    // twice, the later channel wins.
    for (size_t i = 0; i < m_channels.size(); ++i) {
        switch (channelType(i)) {
        case Pan: m_slots[SlotPan] = m_channels[i]; break;
        case PanFine: m_slots[SlotPanFine] = m_channels[i]; break;
        case Tilt: m_slots[SlotTilt] = m_channels[i]; break;
        case TiltFine: m_slots[SlotTiltFine] = m_channels[i]; break;
        case PanSpeed: m_slots[SlotPanSpeed] = m_channels[i]; break;
        case TiltSpeed: m_slots[SlotTiltSpeed] = m_channels[i]; break;
        case PanTiltSpeed: m_slots[SlotPanTiltSpeed] = m_channels[i]; break;
        default: break;
        }
    }
    m_layout = padLayout(getClientRect());
    const int h = spaceHeight(m_labelFont);
    // Each speed channel present takes 12 + h + 4 pixels: with h = 14 the label is at y, the
    // slider at y + 12 and the next label at y + 30. An absent one is skipped before y moves, so
    // it leaves no gap.
    int y = m_layout.pad.bottom + 46;
    for (Slot s : {SlotPanSpeed, SlotTiltSpeed, SlotPanTiltSpeed}) {
        if (m_slots[s] < 0)
            continue;
        const DMXChannel* c = device() ? device()->getChannel(m_slots[s]) : nullptr;
        auto* label = new TextWnd(c ? c->name() : VXString(), m_labelFont, this);
        label->bgColor(0x4D4D4D);
        label->setSize(176, 12);
        label->createAt(2, y, this);
        m_children.push_back(label);
        auto* slider = new SmallSliderWnd(m_owner, m_slots[s], 255, 176, h);
        slider->create(this, 2, y + 12);
        m_children.push_back(slider);
        y += 12 + h + 4;
    }
    return 0;
}

// Redraws the pad whatever the channel, since marker and invert boxes depend on several, and then
// just the slider that shows this one. The result is true even for a channel that has no slot.
bool PanTiltWnd::updateChannel(int channel)
{
    Invalidate(true);
    for (QWidget* w : m_children)
        if (auto* s = dynamic_cast<SmallSliderWnd*>(w); s && s->channel() == channel)
            s->Invalidate(false);
    return true;
}

// Without a device or a coarse channel the axis reads 32768, the middle of 0 .. 65535. Without a
// fine channel pad16 is told so and gets 0 for it.
int PanTiltWnd::value16(Slot coarse, Slot fine) const
{
    DMXDevice* d = device();
    int c = m_slots[coarse], f = m_slots[fine];
    if (!d || c < 0)
        return 32768;
    return pad16(true, d->getChannelValue(c), f >= 0, f >= 0 ? d->getChannelValue(f) : 0);
}

void PanTiltWnd::send(int channel, int value)
{
    DMXDevice* d = device();
    if (!d || channel < 0)
        return;
    d->setChannelValue(channel, vexa::VXValue(value), 255);
    // The other panel shows the same device: it redraws this channel too.
    theMgrBase.deviceUpdateWindows(d, channel);
}

// Splits v into a high and a low byte: 40000 goes out as coarse 156 and fine 64, as 156 * 256 + 64
// = 40000. v must lie in 0 .. 65535 for both parts to fit a channel. Without a fine channel the
// low byte is dropped; without a coarse one nothing is sent.
void PanTiltWnd::set16(Slot coarse, Slot fine, int v)
{
    if (m_slots[coarse] < 0)
        return;
    send(m_slots[coarse], v / 256);
    if (m_slots[fine] >= 0)
        send(m_slots[fine], v % 256);
}

// Sends both axes for each point; set16 drops the axis that has no coarse channel.
void PanTiltWnd::updateControl(CPoint point)
{
    int x16 = 0, y16 = 0;
    padPosition(point, m_layout.pad, x16, y16);
    set16(SlotPan, SlotPanFine, x16);
    set16(SlotTilt, SlotTiltFine, y16);
    Invalidate(true);
}

// Must run only while an arrow is pressed: any other part would count as tilt down. Each step
// starts from the device's present value, so a change made elsewhere meanwhile is built upon, not
// overwritten.
void PanTiltWnd::stepControl()
{
    const bool pan = m_pressed == PartLeft || m_pressed == PartRight;
    const Slot coarse = pan ? SlotPan : SlotTilt, fine = pan ? SlotPanFine : SlotTiltFine;
    const int dir = (m_pressed == PartRight || m_pressed == PartUp) ? +1 : -1;
    int before = value16(coarse, fine);
    int after = padStep(before, m_step, dir);
    // An unchanged value means there is no further to go: nothing is sent and the step size stays
    // as it is.
    if (after == before)
        return;
    set16(coarse, fine, after);
    m_step = padNextStep(m_step);
    Invalidate(true);
}

// Repeats every 100 ms while an arrow is held. m_timer records whether a timer was really set, so
// that stopTimer kills no other.
void PanTiltWnd::startTimer() { m_timer = SetTimer(kStepTimer, 100) != 0; }

void PanTiltWnd::stopTimer()
{
    if (m_timer)
        KillTimer(kStepTimer);
    m_timer = false;
}

void PanTiltWnd::onTimer(uintptr_t id)
{
    // Relies on the order of Part: the arrows come after PartNone and PartPad. A tick that arrives
    // after the release finds PartNone and does nothing.
    if (id == kStepTimer && m_pressed >= PartLeft)
        stepControl();
}

void PanTiltWnd::OnLButtonDown(unsigned, CPoint p)
{
    if (m_layout.pad.PtInRect(p)) {
        m_pressed = PartPad;
        updateControl(p);
        SetCapture();
        SetCursor(Qt::PointingHandCursor);
        return;
    }
    int part = PartNone;
    if (m_slots[SlotPan] >= 0 && m_layout.left.PtInRect(p))
        part = PartLeft;
    else if (m_slots[SlotPan] >= 0 && m_layout.right.PtInRect(p))
        part = PartRight;
    else if (m_slots[SlotTilt] >= 0 && m_layout.up.PtInRect(p))
        part = PartUp;
    else if (m_slots[SlotTilt] >= 0 && m_layout.down.PtInRect(p))
        part = PartDown;
    // The invert boxes end up here too. They act on release, and OnLButtonUp reaches them only
    // while m_pressed is still PartNone.
    if (part == PartNone)
        return;
    m_pressed = part;
    const bool pan = part == PartLeft || part == PartRight;
    // Each press starts again from the first step size, which depends on whether this axis has a
    // fine channel.
    m_step = padFirstStep(m_slots[pan ? SlotPanFine : SlotTiltFine] >= 0);
    SetCapture();
    // The first step comes at once and the timer adds the rest, so a short click moves by a single
    // step.
    stepControl();
    startTimer();
}

void PanTiltWnd::OnMouseMove(unsigned, CPoint p)
{
    if (m_pressed == PartPad)
        updateControl(p);
}

void PanTiltWnd::toggleInvert(Slot coarse, Slot fine)
{
    DMXDevice* d = device();
    // Yields null when the device or the slot is missing. A channel found here therefore proves
    // that d is not null, which the loop below relies on.
    auto channel = [&](Slot s) { return d && m_slots[s] >= 0 ? d->getChannel(m_slots[s]) : nullptr; };
    DMXChannel* c = channel(coarse);
    if (!c)
        return;
    // The fine channel follows the coarse one: toggling its own flag would
    // leave the two running opposite ways once they differed.
    const bool inverted = !c->invert();
    // The flag is set before the unchanged value is written back, so the write and the window
    // updates already run under the new direction.
    for (Slot s : {coarse, fine}) {
        if (DMXChannel* ch = channel(s)) {
            ch->invert(inverted);
            send(m_slots[s], d->getChannelValue(m_slots[s]));
        }
    }
    theMgrBase.configChanged();
    Invalidate(true);
}

void PanTiltWnd::OnLButtonUp(unsigned, CPoint p)
{
    if (m_pressed != PartNone) {
        if (m_pressed == PartPad)
            updateControl(p);
        m_pressed = PartNone;
        ReleaseCapture();
        SetCursor(Qt::ArrowCursor);
        stopTimer();
        // Leaving here keeps a drag that ends over an invert box from toggling it.
        return;
    }
    if (m_slots[SlotTilt] >= 0 && m_layout.invertTilt.PtInRect(p))
        toggleInvert(SlotTilt, SlotTiltFine);
    else if (m_slots[SlotPan] >= 0 && m_layout.invertPan.PtInRect(p))
        toggleInvert(SlotPan, SlotPanFine);
}

bool PanTiltWnd::OnSetCursor(int)
{
    SetCursor(m_pressed != PartNone ? Qt::PointingHandCursor : Qt::ArrowCursor);
    return true;
}

void PanTiltWnd::onDraw(XDC& target)
{
    XDC& dc = target;   // the window layer paints into its own back buffer
    CRect area = getClientRect();
    draw(dc, area, false);
    const PadLayout& l = m_layout;
    dc.FrameRect(l.pad, 0xFF9966);
    devpics::draw(dc, devpics::image(17), l.left);
    devpics::draw(dc, devpics::image(19), l.right);
    devpics::draw(dc, devpics::image(21), l.up);
    devpics::draw(dc, devpics::image(23), l.down);
    CRect panRow(l.left.left, l.left.top, l.right.right, l.left.bottom);
    dc.drawText("P A N", panRow, kCentred, &m_headingFont, 0xFFFFFF, 4.0, nullptr);
    const int h = XDC::measureText("I", m_headingFont).cy;
    // Stacks four letters at a pitch of h - 1 around the middle of the pad. For a pad from 0 to
    // 100 and h = 14 they start at 24, 37, 50 and 63, and the last ends at 77.
    int t = l.pad.top + l.pad.Height() / 2 - 2 * h + 2;
    for (char letter : {'T', 'I', 'L', 'T'}) {
        CRect box(l.pad.right + 2, t, l.pad.right + 18, t + h);
        dc.drawText(VXString(std::string(1, letter)), box, kCentred, &m_headingFont, 0xFFFFFF, 4.0, nullptr);
        t += h - 1;
    }
    dc.FillRect(padMarker(l.pad, value16(SlotPan, SlotPanFine), value16(SlotTilt, SlotTiltFine)), 0x00FFFF);
    DMXDevice* d = device();
    // Shows the flag of the coarse channel, with swapped colours when it is on. A missing channel
    // looks like one that is not inverted.
    auto invertBox = [&](const CRect& box, int channel, const char* label) {
        const DMXChannel* c = d && channel >= 0 ? d->getChannel(channel) : nullptr;
        bool on = c && c->invert();
        dc.FillRect(box, on ? 0xFF9966 : 0);
        CRect r = box;
        dc.drawText(label, r, kCentred, &m_labelFont, on ? 0 : 0xFF9966, 4.0, nullptr);
        dc.FrameRect(box, 0xFF9966);
    };
    invertBox(l.invertPan, m_slots[SlotPan], "Invert Pan");
    invertBox(l.invertTilt, m_slots[SlotTilt], "Invert Tilt");
}

// ---- RGBColorWnd -----------------------------------------------------------------

RGBColorWnd::RGBColorWnd(DeviceWnd* owner, std::vector<int> channels) : ControlWnd(owner, std::move(channels))
{
    setInitialSize(kRGBWidth, kControlHeight);
}

int RGBColorWnd::onCreate()
{
    const int h = spaceHeight(m_labelFont);
    // Takes the first three channels at most. Slider k belongs to m_channels[k], which
    // updateChannel counts on.
    for (size_t k = 0; k < m_channels.size() && k < 3; ++k) {
        auto* s = new SmallSliderWnd(m_owner, m_channels[k], 255, 113, h);
        s->create(this, 20, rgbSliderTop(int(k), h));
        m_sliders.push_back(s);
    }
    return 0;
}

bool RGBColorWnd::updateChannel(int channel)
{
    for (size_t k = 0; k < m_channels.size() && k < m_sliders.size(); ++k)
        if (m_channels[k] == channel) {
            m_sliders[k]->Invalidate(false);
            return true;
        }
    return false;
}

void RGBColorWnd::onDraw(XDC& target)
{
    XDC& dc = target;   // the window layer paints into its own back buffer
    const CRect client = getClientRect();
    dc.FillRect(client, 0x646464);
    dc.FrameRect(client, 0);
    // Rebuilt at each paint, otherwise the list would grow. Clicks do not use it but work out the
    // rectangles afresh.
    m_swatches.clear();
    for (int i = 0; i < kPresetCount; ++i) {
        CRect r = swatchRect(client, i);
        dc.FillRect(r, kPresets[i]);
        dc.FrameRect(r, 0);
        m_swatches.push_back(r);
    }
    const int h = spaceHeight(m_labelFont);
    const char* labels[] = {"R:", "G:", "B:"};
    for (int k = 0; k < 3; ++k) {
        // Counts up from the bottom edge: with a bottom of 200 and h = 14 the labels start at 146,
        // 164 and 182.
        int top = client.bottom - (3 - k) * (4 + h);
        CRect box(client.left + 2, top, client.left + 18, top + h);
        dc.drawText(labels[k], box, DT_SINGLELINE | DT_RIGHT | DT_NOPREFIX, &m_labelFont, VF_COLOR_DEFAULT, 4.0,
                    nullptr);
    }
}

void RGBColorWnd::OnLButtonUp(unsigned, CPoint p)
{
    if (!m_owner || m_channels.size() < 3)
        return;
    for (int i = 0; i < kPresetCount; ++i) {
        if (!swatchRect(getClientRect(), i).PtInRect(p))
            continue;
        COLORREF c = kPresets[i];
        int values[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
        // All three values are written before any window is updated, so no redraw shows a
        // half-changed colour.
        for (int k = 0; k < 3; ++k)
            m_owner->setChannelValue(m_channels[size_t(k)], vexa::VXValue(values[k]));
        for (int k = 0; k < 3; ++k)
            theMgrBase.deviceUpdateWindows(m_owner->device(), m_channels[size_t(k)]);
        return;
    }
}
