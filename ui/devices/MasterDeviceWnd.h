// The manager's floating "Master Faders" window with one fader, "Master",
// which sets the grand master level (element 0 of the application object's
// master levels) and pushes it into every device at once. Closing only
// hides it; its place on the screen is kept in the settings.
#pragma once
#include "platform/vexawin/VNWindowPlacement.h"
#include "ui/devices/ControlWnd.h"
#include "ui/show/DisplayWnd.h"
#include <memory>

class MasterDeviceWnd;

class MasterSliderWnd : public SliderWnd {
public:
    MasterSliderWnd(MasterDeviceWnd* owner, int index, int minimum, int maximum, int width, int height);
    int index() const { return m_channel; }
    void OnRButtonDown(unsigned flags, CPoint point) override;

protected:
    bool canDrag() const override { return true; }
    void applyValue(int value) override;
    int readValue() const override;
    int knobSlot() const override;
    int backgroundSlot() const override { return m_channel == 0 ? 1 : 0; }
    vexa::VXString title() const override;
    vexa::VXString bottomLine() const override { return vexa::VXString::valueOf(m_channel); }

private:
    MasterDeviceWnd* m_master;
};

class MasterDeviceWnd : public DisplayWnd {
public:
    // The placement goes to the store (the application configuration's
    // settings when none is given).
    explicit MasterDeviceWnd(unsigned flags = 7, QWidget* parent = nullptr, VNPlacementStore* store = nullptr);
    ~MasterDeviceWnd() override;

    bool isFlagSet(unsigned mask) const { return (m_flags & mask) == mask; }
    bool selected() const { return m_selected; }
    void selected(bool on) { m_selected = on; }
    bool enabled() const { return m_enabled; }
    void enabled(bool on) { m_enabled = on; }
    COLORREF bgColor() const;
    const std::vector<MasterSliderWnd*>& faders() const { return m_faders; }
    vexa::VXString placementKey() const;

    void getCreateStyle(unsigned& style, unsigned& exStyle, CSize& size) override;
    using DisplayWnd::create;
    virtual bool create();
    int onCreate() override;
    bool onClose() override;
    void onDraw(XDC& dc) override;
    void OnLButtonDown(unsigned, CPoint) override {}
    void OnRButtonDown(unsigned, CPoint) override {}

    // Sets master level `index` and sends it into every device.
    void setChannelValue(int index, const vexa::VXValue& value);
    void updateChannelSlider(int index);

private:
    int m_faderCount = 1;
    std::vector<MasterSliderWnd*> m_faders;
    unsigned m_flags;
    bool m_selected = false;
    bool m_enabled = true;
    std::unique_ptr<VNPlacementStore> m_ownStore;
    VNPlacementStore* m_store;
};
