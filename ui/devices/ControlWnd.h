// The channel controls of a device window: the base of the special controls
// (ControlWnd, with its title-and-value header), the tall fader of one
// channel (SliderWnd), the thin slider of the pad and the picker
// (SmallSliderWnd) and the on/off switch (SwitchWnd).
//
// Every control reads its channel's value from the device when it paints
// and writes a change through DeviceWnd::setChannelValue (grand master
// applied), then announces it through Kestlib::deviceUpdateWindows so both
// panels redraw that channel. The numbers live in DeviceRules.h.
#pragma once
#include "platform/vexaframe/GFont.h"
#include "platform/vexawin/VNChildWnd.h"
#include <vector>

class DeviceWnd;
class DMXChannel;
class DMXDevice;
class XImage;

namespace devpics {
// A picture of the image table by slot, null when there is no table or the
// picture did not load.
XImage* image(int slot);
XImage* knob(int channelType);
// Draws a picture stretched over the rectangle; nothing without one.
void draw(XDC& dc, XImage* picture, const CRect& rect);
// The file of a device's picture (empty without one).
vexa::VXString deviceImageFile(const vexa::VXString& image);
}

// True when the window's top-level window has the keyboard focus: a move
// over a knob while another program's window is active arms nothing.
bool controlHasFocus(const QWidget* window);

class ControlWnd : public VNChildWnd {
public:
    ControlWnd(DeviceWnd* owner, std::vector<int> channels);

    virtual bool handlesChannel(int channel) const;
    // Base: nothing to redraw (false).
    virtual bool updateChannel(int channel) { return false; }
    // The header (title and value of the first channel); moves the area's
    // top below it.
    virtual void draw(XDC& dc, CRect& area, bool showValue);

    CSize size() const { return m_size; }
    DeviceWnd* owner() const { return m_owner; }
    const std::vector<int>& channels() const { return m_channels; }
    // The last value read of channel position i (0 when none).
    int lastValue(size_t i) const { return i < m_values.size() ? m_values[i] : 0; }

    void onDraw(XDC& dc) override;
    void OnRButtonDown(unsigned flags, CPoint point) override;

protected:
    DMXDevice* device() const;
    DMXChannel* channelAt(size_t position) const;
    int channelType(size_t position) const;
    // Reads channel position i from the device into the values.
    int readValue(size_t position);
    // Sets channel position i through the owner and announces it.
    void setValue(size_t position, int value);

    DeviceWnd* m_owner;
    std::vector<int> m_channels;
    std::vector<int> m_values;
    GFont m_valueFont{"Arial", 7.0, 0, 0xFFFFFF};
    GFont m_titleFont{"Arial", 6.0, 2, 0xFFFF};
    CRect m_valueRect, m_titleRect;
};

class SwitchWnd : public ControlWnd {
public:
    SwitchWnd(DeviceWnd* owner, std::vector<int> channels);
    bool updateChannel(int channel) override;
    void onDraw(XDC& dc) override;
    void OnLButtonUp(unsigned flags, CPoint point) override;
    CRect switchRect() const { return m_switchRect; }

private:
    CRect m_switchRect;
};

// State flags of the sliders and grids.
constexpr unsigned kDragging = 0x2, kMouseOver = 0x8;

// The mouse mechanics the tall and small sliders share.
class SliderBase : public VNChildWnd {
public:
    bool isFlagSet(unsigned mask) const { return (m_state & mask) != 0; }
    void setFlag(unsigned mask, bool on) { m_state = on ? (m_state | mask) : (m_state & ~mask); }
    bool dragging() const { return isFlagSet(kDragging); }
    void dragging(bool on) { setFlag(kDragging, on); }
    bool mouseover() const { return isFlagSet(kMouseOver); }
    void mouseover(bool on) { setFlag(kMouseOver, on); }
    int channel() const { return m_channel; }
    int value() const { return m_value; }
    CSize size() const { return m_size; }
    CRect knobRect() const { return m_knobRect; }

    void OnMouseMove(unsigned flags, CPoint point) override;
    void OnLButtonDown(unsigned flags, CPoint point) override;
    void OnLButtonUp(unsigned flags, CPoint point) override;
    bool OnSetCursor(int hitTest) override;

protected:
    SliderBase(int channel, int width, int height);
    // Whether a press on the knob may drag (not for a "Fixed" channel).
    virtual bool canDrag() const = 0;
    virtual void startDrag(CPoint point) = 0;
    virtual void dragTo(CPoint point) = 0;
    virtual void layoutKnob() = 0;
    virtual Qt::CursorShape dragCursor() const { return Qt::SizeVerCursor; }

    int m_channel;
    int m_value = 0;
    unsigned m_state = 0;
    CRect m_knobRect;
};

class SliderWnd : public SliderBase {
public:
    // A null owner is the master fader's (it reads and writes its own value).
    SliderWnd(DeviceWnd* owner, int channel, int minimum, int maximum, int width, int height);
    void onDraw(XDC& dc) override;
    void OnRButtonDown(unsigned flags, CPoint point) override;
    // The texts over and under the fader: the channel's name and its DMX
    // address (for a device's virtual master, what it is instead).
    virtual vexa::VXString title() const;
    virtual vexa::VXString bottomLine() const;

protected:
    bool canDrag() const override;
    void startDrag(CPoint point) override;
    void dragTo(CPoint point) override;
    void layoutKnob() override;
    // Where a drag step goes: the owner's channel, announced.
    virtual void applyValue(int value);
    virtual int readValue() const;
    virtual int knobSlot() const;
    virtual int backgroundSlot() const;

    DeviceWnd* m_owner;
    int m_minimum, m_maximum;
    int m_grabOffset = 0;
    GFont m_valueFont{"Arial", 7.0, 0, 0xFFFFFF};
    GFont m_titleFont{"Arial", 6.0, 2, 0xFFFF};
    CRect m_valueRect, m_channelRect, m_titleRect;
};

class SmallSliderWnd : public SliderBase {
public:
    SmallSliderWnd(DeviceWnd* owner, int channel, int maximum, int width, int height);
    bool vertical() const { return m_vertical; }
    void onDraw(XDC& dc) override;
    void OnRButtonDown(unsigned flags, CPoint point) override;

protected:
    bool canDrag() const override;
    void startDrag(CPoint point) override;
    void dragTo(CPoint point) override;
    void layoutKnob() override;
    Qt::CursorShape dragCursor() const override { return m_vertical ? Qt::SizeVerCursor : Qt::SizeHorCursor; }

private:
    DeviceWnd* m_owner;
    int m_maximum;
    bool m_vertical;
};
