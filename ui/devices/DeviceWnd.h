// DeviceWnd: the window of one device. From the top: the picture area (lamp
// or picture), the name label and a row of controls (RGB picker, mode grids,
// switches, colour-mode grids, pan/tilt pads, sliders), as the flag word
// asks. The device list uses flags 0x3 (consoles 0x7), the selected-device
// panel 0xF. It carries the device's context menu.
//
// Values: every control sets channels through setChannelValue (grand master
// applied) and announces them through Kestlib::deviceUpdateWindows, which
// comes back here as updateChannelSlider in both panels. Playback changes
// reach it the same way, drained from the update queue on the UI thread.
#pragma once
#include "platform/vexacore/VXValue.h"
#include "ui/devices/DeviceRules.h"
#include "ui/show/ChildWnd.h"
#include "vexa/VXArray.h"
#include <functional>
#include <memory>
#include <vector>

class ControlWnd;
class DMXDevice;
class DMXDeviceTemplate;
class SliderWnd;
class XImage;
class DeviceWnd;

// The picture area: the lamp in the device's colours, or its picture.
class DeviceImageWnd : public VNChildWnd {
public:
    explicit DeviceImageWnd(DeviceWnd* owner);
    ~DeviceImageWnd() override;
    void onDraw(XDC& dc) override;
    void OnLButtonDown(unsigned flags, CPoint point) override;
    void OnRButtonDown(unsigned flags, CPoint point) override;
    bool OnSetCursor(int hitTest) override;

private:
    void drawChosenMark(XDC& dc, const CRect& client);

    DeviceWnd* m_owner;
    std::unique_ptr<XImage> m_picture;
    vexa::VXArray<COLORREF> m_colors;
    std::vector<COLORREF> m_lit, m_corner;
};

// The name label: centred text on its own background.
class DeviceNameWnd : public VNChildWnd {
public:
    explicit DeviceNameWnd(DeviceWnd* owner);
    void setText(const vexa::VXString& text) { m_text = text; update(); }
    const vexa::VXString& text() const { return m_text; }
    void onDraw(XDC& dc) override;
    void OnLButtonDown(unsigned flags, CPoint point) override;
    void OnRButtonDown(unsigned flags, CPoint point) override;

private:
    DeviceWnd* m_owner;
    vexa::VXString m_text;
    GFont m_font{"Arial", 7.0, 0, 0xFFFFFF};
    COLORREF m_bgColor = 0x646464;
};

class DeviceWnd : public ChildWnd {
public:
    // Menu resources of the device's context menu.
    static constexpr unsigned kMenuManager = 316, kMenuStdConsole = 317, kMenuRGBConsole = 333;
    enum Command : unsigned {
        IdEdit = 32775, IdRemove = 32776, IdOrder = 32794, IdSaveAsTemplate = 32793,
        IdFilterColor = 40005, IdRGBColor = 40007
    };

    DeviceWnd(DMXDevice* device, unsigned flags, QWidget* parent);
    ~DeviceWnd() override;

    DMXDevice* device() const { return m_device; }
    bool selected() const { return m_selected; }
    void selected(bool on) { m_selected = on; }
    bool enabled() const { return m_enabled; }
    void enabled(bool on) { m_enabled = on; }
    // While a scene's or effect's devices are chosen: the enabled mark is
    // the choice, and a chosen window is drawn marked.
    bool choosing() const { return m_choosing; }
    void choosing(bool on) { m_choosing = on; }
    bool chosenMark() const { return m_choosing && m_enabled; }
    bool isFlagSet(unsigned mask) const { return (m_flags & mask) == mask; }
    unsigned flags() const { return m_flags; }
    int channelCount() const { return m_channelCount; }
    COLORREF bgColor() const { return devrules::bgColor(m_enabled, m_selected, m_choosing); }

    void setChannelValue(int channel, const vexa::VXValue& value);
    void updateChannelSlider(int channel);
    // Several channels of one pass: the picture area is invalidated once.
    void updateChannelSliders(const int* channels, size_t count);
    // The same without the picture area (the caller invalidates it).
    void updateControls(const int* channels, size_t count);
    void updateImage();
    void refresh();

    const std::vector<ControlWnd*>& controls() const { return m_controls; }
    const std::vector<SliderWnd*>& sliders() const { return m_sliders; }
    DeviceImageWnd* imageWnd() const { return m_image; }
    DeviceNameWnd* nameWnd() const { return m_name; }

    int onCreate() override;
    void onDraw(XDC& dc) override;
    void OnLButtonDown(unsigned flags, CPoint point) override;
    void OnRButtonDown(unsigned flags, CPoint point) override;
    bool onCommand(unsigned id) override;
    // The context menu for a click at a point of one of this window's
    // children (or of itself), in that window's client coordinates.
    void contextMenu(QWidget* from, CPoint point);

    void OnDeviceEdit();
    void OnDeviceRemove();
    void OnDeviceOrder();
    void OnDeviceSaveAsTemplate();
    void OnDeviceFilterColor();
    void OnDeviceRGBColor();

    // The template dialog of "Save as template" (the program wiring,
    // KestlibProgram, installs the real one): true when the user confirmed.
    // Without one the template is saved as it was filled from the device.
    using TemplateEditor = std::function<bool(DMXDeviceTemplate* tmpl, QWidget* parent)>;
    static void setTemplateEditor(TemplateEditor editor);

    // The channels as the window plan sees them (grid column counts measured).
    static std::vector<devrules::PlanChannel> planChannels(DMXDevice* device);
    // Registers the menus of the device windows and panels (once).
    static void registerMenus();

private:
    void updateControlOf(int channel);

    DMXDevice* m_device;
    int m_channelCount = 0;
    std::vector<ControlWnd*> m_controls;
    std::vector<SliderWnd*> m_sliders;
    DeviceImageWnd* m_image = nullptr;
    DeviceNameWnd* m_name = nullptr;
    unsigned m_flags;
    bool m_selected = false;
    bool m_enabled = true;
    bool m_choosing = false;
    devrules::WindowPlan m_plan;
};
