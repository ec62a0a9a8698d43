// The pan/tilt pad of a moving head (16-bit positions over coarse and fine
// channels, repeating step buttons, invert toggles, speed sliders) and the
// RGB picker (18 preset swatches and a small slider per colour).
#pragma once
#include "ui/devices/ControlWnd.h"
#include "ui/devices/DeviceRules.h"

class PanTiltWnd : public ControlWnd {
public:
    // Index into m_slots. SlotCount gives the array its size and has to stay last.
    enum Slot { SlotPan, SlotPanFine, SlotTilt, SlotTiltFine, SlotPanSpeed, SlotTiltSpeed, SlotPanTiltSpeed, SlotCount };
    // The four arrows must stay behind PartPad, because onTimer tests for `>= PartLeft`.
    enum Part { PartNone, PartPad, PartLeft, PartRight, PartUp, PartDown };

    PanTiltWnd(DeviceWnd* owner, std::vector<int> channels);
    ~PanTiltWnd() override;

    bool updateChannel(int channel) override;
    void updateControl(CPoint point);
    void stepControl();
    void startTimer();
    void stopTimer();

    // The channel number in that slot, or -1 when the device part has no such channel.
    int slot(Slot s) const { return m_slots[s]; }
    int pressedPart() const { return m_pressed; }
    int step() const { return m_step; }
    const devrules::PadLayout& layout() const { return m_layout; }
    const std::vector<QWidget*>& speedControls() const { return m_children; }

    int onCreate() override;
    void onDraw(XDC& dc) override;
    void OnLButtonDown(unsigned flags, CPoint point) override;
    void OnLButtonUp(unsigned flags, CPoint point) override;
    void OnMouseMove(unsigned flags, CPoint point) override;
    bool OnSetCursor(int hitTest) override;
    void onTimer(uintptr_t id) override;

private:
    int value16(Slot coarse, Slot fine) const;
    void set16(Slot coarse, Slot fine, int value16);
    void send(int channel, int value);
    void toggleInvert(Slot coarse, Slot fine);

    GFont m_labelFont{"Arial", 8.0, 0, 0xFFFFFF};
    GFont m_headingFont{"Arial", 8.0, 1, 0xFFFFFF};
    // Filled in onCreate; until then all entries are -1.
    int m_slots[SlotCount];
    // Painting and hit tests share these rectangles, so what is drawn is also what reacts.
    devrules::PadLayout m_layout;
    // The Part held down, from button press to release; PartNone otherwise.
    int m_pressed = PartNone;
    // Labels and sliders mixed, in creation order, and deleted by the destructor. updateChannel
    // picks out the sliders by dynamic_cast.
    std::vector<QWidget*> m_children;
    bool m_timer = false;
    // Size of the next arrow step, reset at each press and then advanced by stepControl after each
    // move.
    int m_step = 1;
};

class RGBColorWnd : public ControlWnd {
public:
    RGBColorWnd(DeviceWnd* owner, std::vector<int> channels);
    bool updateChannel(int channel) override;
    const std::vector<SmallSliderWnd*>& sliders() const { return m_sliders; }
    const std::vector<CRect>& swatches() const { return m_swatches; }

    int onCreate() override;
    void onDraw(XDC& dc) override;
    void OnLButtonUp(unsigned flags, CPoint point) override;

private:
    GFont m_labelFont{"Arial", 9.0, 0, 0xFFFFFF};
    // Runs parallel to the first three entries of m_channels.
    std::vector<SmallSliderWnd*> m_sliders;
    // The swatch rectangles of the latest paint; empty before the first one.
    std::vector<CRect> m_swatches;
};
