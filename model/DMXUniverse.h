// DMXUniverse: one DMX line of 512 channels, the devices patched into it and
// the controller that carries it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXValue.h"
#include "platform/vexacore/VXValueArray.h"
#include "vexa/VXIterator.h"
#include "vexa/VXList.h"

namespace xml { class XmlNode; }
class DMXController;
class DMXDevice;

class DMXUniverse {
public:
    static constexpr int kChannels = 512;
    // Slot 0 is the start code; channels are 1 .. 512.
    static constexpr int kSlots = kChannels + 1;
    // Most devices one document loads, over all its universes: far beyond a
    // real rig, low enough that a hostile file cannot stall the loader (each
    // loaded device looks its id up in the registry).
    static constexpr int kMaxDevicesPerLoad = 8192;

    DMXUniverse();
    explicit DMXUniverse(DMXController* controller);
    // A universe owns its devices: a copy would delete them a second time.
    DMXUniverse(const DMXUniverse&) = delete;
    DMXUniverse& operator=(const DMXUniverse&) = delete;
    virtual ~DMXUniverse();

    const vexa::VXString& uuid() const { return m_uuid; }
    void uuid(const vexa::VXString& v) { m_uuid = v; }
    const vexa::VXString& name() const { return m_name; }
    void name(const vexa::VXString& v) { m_name = v; }
    int classid() const { return m_classid; }
    void classid(int v) { m_classid = v; }
    int controllerID() const { return m_controllerId; }
    void controllerID(int v) { m_controllerId = v; }
    DMXController* controller() const { return m_controller.load(std::memory_order_acquire); }
    // Binds: pointer and id (0 for null). The controller's back-pointer is
    // the caller's to set.
    void controller(DMXController* c);
    int getMaxChannel() const { return m_maxChannel.load(std::memory_order_relaxed); }
    int devicecount() const { return int(m_devices.size()); }
    vexa::VXIterator<DMXDevice*> devices() { return m_devices.iterator(false); }
    DMXDevice* findDevice(int id);
    void getDeviceIdList(vexa::VXIntegerArray& ids, int type = 0);
    vexa::VXString description() const;
    vexa::VXString classAsString() const;

    bool canAddDevice(const DMXDevice* device) const;
    // Why addDevice would refuse the device (its class, a base outside
    // 1 .. 512, channels past 512, a channel count no universe holds, or
    // channels another device has, named); empty when it fits.
    vexa::VXString refusalReason(const DMXDevice* device) const;
    // First start channel of n free channels, 0 when none.
    int findSpace(int n) const;
    bool isUsed(int channel) const;
    // 0 for a channel no device occupies.
    int getChannelValue(int channel) const;
    // -1 for a channel no device occupies; else the value, which is also
    // handed to a bound controller.
    int setChannelValue(int channel, const vexa::VXValue& value);
    bool addDevice(DMXDevice* device);
    // Also takes an unpatched device of this universe off its list.
    bool removeDevice(DMXDevice* device, bool deleteIt);

    // Devices this universe refused at load. Each stays in the show,
    // unpatched: registered, listed here with its reason, written back with
    // this universe's element (after the patched devices) and never driven:
    // its universe pointer is null, so no player or window reaches a
    // channel with it. User-interface thread only.
    int unpatchedCount() const { return int(m_unpatched.size()); }
    DMXDevice* unpatchedDevice(int index) const;
    vexa::VXString unpatchedReason(int index) const;
    // How the load notes name the universe, once: "Universe Stage", but
    // "Universe #1" and "DMX Universe" for a name that says it already;
    // "Universe ID" without a name.
    vexa::VXString noteName() const;
    // "Universe Stage: device ID n (NAME) not patched: REASON", the line
    // the log gets when the device is kept.
    vexa::VXString unpatchedText(int index) const;
    // Keeps a device that does not fit as unpatched (the loader's path):
    // false, with a log line, when it is not patched.
    bool addOrKeepUnpatched(DMXDevice* device);
    // For an edit that gives an unpatched device of this universe a place
    // (its base, channel count or class changed): when it fits now it
    // leaves the unpatched list and is patched as addDevice does (its Fixed
    // channels are sent), true.
    // While it still does not fit it stays unpatched with its reason
    // brought up to date, false. False for any other device.
    bool patchUnpatched(DMXDevice* device);
    // Device elements a load did not read (past the device limit or the
    // per-load bound), kept as the file had them and written back after
    // every other device: a console started with fewer channels than the
    // show was made with must not delete the rest at its next save.
    int keptDeviceCount() const;
    // "Universe Stage: 32 devices past the limit of 16 devices kept aside",
    // the line the log gets too; empty when nothing was kept.
    vexa::VXString keptDevicesText() const;
    // The ids of the kept device elements (those that have one).
    std::vector<int> keptDeviceIds() const;
    // Deletes every device still in the universe.
    void clear();

    // A show read beside the live one: its devices go here in load order,
    // not into the registry, and their ids are kept unique among `ids`
    // instead of among the registry's. The caller registers them later.
    struct DeviceStage {
        std::vector<DMXDevice*> devices;
        std::unordered_set<int> ids;
        // Every device id the document names (devices, steps, device
        // lists): a renumbered device takes none of them. Gathered by
        // `gatherNamed` when a device is first renumbered (rarely: a load
        // need not walk every step for it).
        std::function<void(std::unordered_set<int>&)> gatherNamed;
        std::unordered_set<int> named;
        bool gathered = false;
        const std::unordered_set<int>* namedIds();
    };

    // `count`: devices loaded so far over the document, `limit`: most devices
    // accepted (0 = no limit), `stage`: null to register the devices at once.
    void load(xml::XmlNode* element, int* count = nullptr, int limit = 0, DeviceStage* stage = nullptr);
    void save(xml::XmlNode* parent);

    // Registry of every universe of the show.
    static vexa::VXList<DMXUniverse*> m_universeList;
    static int m_maxUniverseCount;
    static void add(DMXUniverse* universe);
    static vexa::VXIterator<DMXUniverse*> iterator();
    static int getUniverseCount();
    static int getMaxUniverseCount() { return m_maxUniverseCount; }
    static void setMaxUniverseCount(int n) { m_maxUniverseCount = n; }
    static void getIdList(vexa::VXStringArray& ids);
    static DMXUniverse* find(const vexa::VXString& uuid);
    static DMXUniverse* findOrCreate(const vexa::VXString& uuid);
    static void remove(DMXUniverse* universe);
    static void removeAll();

private:
    struct Unpatched {
        DMXDevice* device;
        vexa::VXString reason;
    };
    bool contains(const DMXDevice* device);
    int unpatchedIndex(const DMXDevice* device) const;
    void tellMaxChannel();

    vexa::VXString m_uuid;
    vexa::VXString m_name;
    int m_classid = 1;
    int m_controllerId = 0;
    // Set and read from player and window threads, never reallocated.
    std::atomic<bool> m_used[kSlots];
    std::atomic<int> m_values[kSlots];
    vexa::VXList<DMXDevice*> m_devices;
    // The members of m_devices, for quick tests; valid while the list's
    // modification count is m_membersModCount.
    std::unordered_set<const DMXDevice*> m_members;
    uint64_t m_membersModCount = UINT64_MAX;
    std::atomic<DMXController*> m_controller{nullptr};
    std::atomic<int> m_maxChannel{0};
    std::vector<Unpatched> m_unpatched;
    // Copies of the device elements not read, under one holder element.
    std::unique_ptr<xml::XmlNode> m_kept;
    int m_keptOverLimit = 0;   // past the caller's limit
    int m_keptOverBound = 0;   // past kMaxDevicesPerLoad
    int m_keptLimit = 0;
};
