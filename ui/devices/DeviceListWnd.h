// The device list (every device of the show, in the user's order, saved as
// the "devicelist" element) and the selected-device panel (the one selected
// device with all its controls). Both live on the user-interface thread;
// players reach them only through the update queue, drained here by
// applyDeviceUpdates, which looks each device up by id.
#pragma once
#include "manager/KestlibWindows.h"
#include "platform/vexawin/VNUpdateQueue.h"
#include "ui/show/DisplayWnd.h"
#include "vexa/VXList.h"
#include <mutex>
#include <QElapsedTimer>
#include <deque>
#include <unordered_map>
#include <unordered_set>

class DeviceWnd;
class DMXDevice;

class DeviceListWnd : public DisplayWnd, public KestlibDeviceListPanel {
public:
    static constexpr unsigned kMenu = 319;
    enum Command : unsigned { IdAdd = 32774, IdAddFromTemplate = 32792, IdOrder = 32794 };

    explicit DeviceListWnd(QWidget* parent = nullptr);
    ~DeviceListWnd() override;

    // Flags of the device windows: 0x3, with sliders (0x7) in the consoles.
    static unsigned windowFlags();

    void addDevice(DMXDevice* device);
    DeviceWnd* findDeviceWnd(DMXDevice* device) const;
    DeviceWnd* findDeviceWnd(int deviceId) const;
    void enableAllDevices(bool enabled);
    void getDeviceList(vexa::VXList<DMXDevice*>& out);
    void clearDeviceIDList() { m_ids.clear(); }
    void addDeviceID(int id) { m_ids.push_back(id); }
    const std::vector<int>& deviceIDList() const { return m_ids; }
    // After an edit of the device: a new name (same channels) or a rebuild.
    void refreshDevice(DMXDevice* device, bool rebuild);
    // The channels of one device changed in one pass. A window scrolled out
    // of sight is left alone: it paints anew when it comes into view. The
    // lamps are redrawn by flushLamps.
    void updateChannels(DMXDevice* device, const int* channels, size_t count);
    // Invalidates the picture areas waiting to be redrawn, at most
    // kLampsPerFlush of them; the rest follow one tick later, so a pass that
    // changes every lamp costs the user interface a bounded share of it.
    void flushLamps();
    static constexpr size_t kLampsPerFlush = 64;
    static constexpr int kLampTickMs = 25;
    size_t pendingLamps() const { return m_dirtyLamps.size(); }

    // KestlibDeviceListPanel.
    void loadConfig(xml::XmlNode* element) override;
    void saveConfig(xml::XmlNode* element) override;
    void updateChannel(DMXDevice* device, int channel) override;
    void updateImage(DMXDevice* device) override;
    bool selectDevice(DMXDevice* device, int action) override;
    void enableDevice(DMXDevice* device, int action) override;
    void setChoosing(bool on) override;
    bool choosing() const { return m_choosing; }
    void removeDevice(DMXDevice* device) override;
    void getEnabledDevices(vexa::VXList<DMXDevice*>& out) override;

    int onCreate() override;
    void onDraw(XDC& dc) override;
    void onRefresh() override;
    void clear() override;
    void OnRButtonDown(unsigned flags, CPoint point) override;
    bool onCommand(unsigned id) override;
    void OnDeviceAdd();
    void OnDeviceAddFromTemplate();
    void OnDeviceOrder();

private:
    std::vector<DeviceWnd*> deviceWnds() const;
    void forgetLamp(DeviceWnd* w);
    void flushLater();
    std::vector<int> m_ids;
    // Picture areas to redraw, oldest first; each window at most once.
    std::deque<DeviceWnd*> m_dirtyLamps;
    std::unordered_set<DeviceWnd*> m_dirtySet;
    bool m_flushPending = false;
    bool m_choosing = false;
    QElapsedTimer m_lastFlush;
    // Device id -> its window, for the per-channel news of playback.
    std::unordered_map<int, DeviceWnd*> m_byId;
};

class SelectedDeviceWnd : public DisplayWnd, public KestlibSelectedDevicePanel {
public:
    explicit SelectedDeviceWnd(QWidget* parent = nullptr);
    ~SelectedDeviceWnd() override;

    void addDevice(DMXDevice* device);
    DeviceWnd* findDeviceWnd(DMXDevice* device) const;
    void removeDevice(DMXDevice* device);
    DMXDevice* currentDevice() const { return m_device; }
    bool shownBySelection() const { return m_shownBySelection; }
    // The caption a selection composes (the device and its universe).
    const vexa::VXString& caption() const { return m_caption; }
    void refreshDevice(DMXDevice* device, bool rebuild);
    void updateChannels(DMXDevice* device, const int* channels, size_t count);

    // KestlibSelectedDevicePanel.
    void selectDevice(DMXDevice* device, int action) override;
    void updateChannel(DMXDevice* device, int channel) override;
    void updateImage(DMXDevice* device) override;
    bool isShown() const override { return isVisible(); }
    // Shows the panel only while it holds a device: a deselection that hid
    // it is not undone.
    void show() override;

    bool init() override;
    int onCreate() override;
    void onRefresh() override;
    void OnRButtonDown(unsigned flags, CPoint point) override;

private:
    mutable std::recursive_mutex m_lock;
    bool m_shownBySelection = false;
    DMXDevice* m_device = nullptr;
    vexa::VXString m_caption;
};

// The news of one drained batch: every changed (device, channel) redraws that
// channel's controls in the panels that show the device; devices that went
// away in between are not found and skipped.
void applyDeviceUpdates(const VNUpdateBatch& batch, DeviceListWnd* list, SelectedDeviceWnd* selected);
