// DMXDevice: one fixture patched into a universe. Channel values enter the
// rig here: the device scales them (grand master, virtual master), inverts
// them where asked and writes them into its universe.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_set>
#include "model/DMXChannel.h"
#include "model/DMXColor.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXValue.h"
#include "vexa/VXArray.h"
#include "vexa/VXIterator.h"
#include "vexa/VXList.h"

namespace xml { class XmlNode; }
class DMXUniverse;
class DMXDeviceTemplate;

class DMXDevice {
public:
    enum DeviceType { TypeUnknown = 0, TypeGeneric = 1 };
    enum ClassId { ClassUnknown = 0, ClassDmx = 1, ClassRelay = 2, ClassProjector = 3 };
    // A universe has 512 channels, so no device has more.
    static constexpr int kMaxChannels = 512;

    DMXDevice();
    DMXDevice(const DMXDevice& other);
    DMXDevice& operator=(const DMXDevice& other);
    virtual ~DMXDevice();

    // Sets channel i (0 .. count-1, or count for the virtual master) and
    // sends the scaled value to the universe. `master` is the grand master
    // level 0 .. 255.
    virtual bool setChannelValue(int channel, const vexa::VXValue& value, int master);
    // The unscaled value last set (the fixed value of a Fixed channel); -1
    // for a channel that does not exist or a device in no universe.
    virtual int getChannelValue(int channel) const;

    int id() const { return m_id; }
    void id(int v);
    const vexa::VXString& name() const { return m_name; }
    void name(const vexa::VXString& v) { m_name = v; }
    const vexa::VXString& templateUuid() const { return m_templateUuid; }
    void templateUuid(const vexa::VXString& v) { m_templateUuid = v; }
    int type() const { return m_type; }
    void type(int v) { m_type = v; }
    int classid() const { return m_classid; }
    void classid(int v) { m_classid = v; }
    int base() const { return m_base; }
    void base(int v) { m_base = v; }
    COLORREF color() const { return m_color; }
    void color(COLORREF c) { m_color = c; }
    DMXUniverse* universe() const { return m_universe.load(std::memory_order_acquire); }
    void universe(DMXUniverse* u) { m_universe.store(u, std::memory_order_release); }
    bool excludeFromScenes() const { return m_excludeFromScenes; }
    void excludeFromScenes(bool v) { m_excludeFromScenes = v; }
    const vexa::VXString& image() const { return m_image; }
    void image(const vexa::VXString& v) { m_image = v; }
    int imageType() const { return m_imageType; }
    void imageType(int v) { m_imageType = v; }
    vexa::VXString description() const { return m_name; }

    static vexa::VXString typeAsString(int type);
    vexa::VXString typeAsString() const { return typeAsString(m_type); }
    static vexa::VXString classAsString(int classid);
    vexa::VXString classAsString() const { return classAsString(m_classid); }
    // Class names matched without regard to case, else a number; false when
    // the text is neither.
    static bool classFromString(const vexa::VXString& text, int& out);

    // The channel count, plus the virtual master unless `realOnly`.
    int getChannelCount(bool realOnly = true) const;
    // Channel i, the virtual master at i = count, else null.
    DMXChannel* getChannel(int index);
    const DMXChannel* getChannel(int index) const;
    // New channels get offset = index and type 0; 0 .. kMaxChannels. Drops
    // what the file said beyond that (keepsFileChannels).
    void setChannelCount(int n);
    // A device read with a "channels" attribute that is not a count of
    // 0 .. kMaxChannels holds the first kMaxChannels channels (none for a
    // text that is no number) and keeps the attribute's text and copies of
    // its element's children: save writes those back as the file had them,
    // and no universe patches the device (it is never shrunk to fit). An
    // edit that sets the channel count ends this. Copies share what was kept.
    bool keepsFileChannels() const { return m_fileChannels != nullptr; }
    vexa::VXString fileChannelCount() const;
    // What is wrong with that text: "is not a number", "is negative" or
    // "is more than a universe holds (512)"; empty when nothing was kept.
    vexa::VXString fileChannelProblem() const;
    int getChannelType(int type, int from = 0) const;
    bool hasChannelType(int type) const { return getChannelType(type, 0) >= 0; }
    bool hasRGBColor() const;
    bool hasOwnColor() const;
    bool hasVirtualMaster() const { return m_virtualMaster != nullptr; }
    // Runs the virtual master rule.
    void notifyChannelsChanged();

    bool updateMasterChannelValue(int masterNumber, const vexa::VXValue& level);
    void getLanternColors(vexa::VXArray<COLORREF>& colors, bool dimmed, int master) const;

    // Reservation by a player; atomic, players acquire from their threads.
    bool acquire(void* owner);
    bool release(void* owner);
    bool reserved() const { return m_acquirer.load() != nullptr; }
    bool isAcquirer(void* owner) const { return owner && m_acquirer.load() == owner; }

    // An id already in use (in the registry, or in `taken` when given) is
    // replaced by the next free one that the ids `named` gives (asked only
    // then) do not hold either.
    using NamedIds = std::function<const std::unordered_set<int>*()>;
    void load(xml::XmlNode* element, DMXUniverse* universe, const std::unordered_set<int>* taken = nullptr,
              const NamedIds& named = {});
    // Gives a device with id 0 a new id (newId; save does it first); other
    // devices are left alone.
    void ensureId(const std::unordered_set<int>* named = nullptr);
    // The next "device" id that no registered device has and that `named`
    // (the ids the show's scenes and effects still name) does not hold: a
    // new device never takes over the steps of one that was removed.
    static int newId(const std::unordered_set<int>* named = nullptr);
    void save(xml::XmlNode* parent);

    // The universe that refused this device at load and keeps it unpatched
    // (DMXUniverse::patchUnpatched), null otherwise. Not copied.
    DMXUniverse* unpatchedIn() const { return m_unpatchedIn; }
    void load(const DMXDeviceTemplate& tmpl);

    // Registry of every device of the show. Change it through add, remove
    // and removeAll: find keeps an index of the ids beside it (rebuilt
    // whenever the list was changed some other way).
    static vexa::VXList<DMXDevice*> m_deviceList;
    static void add(DMXDevice* device);
    static DMXDevice* find(int id);
    // Takes the device out of the registry and deletes it (through its
    // universe when it is in one).
    static void remove(DMXDevice* device);
    static void removeAll();
    static vexa::VXIterator<DMXDevice*> iterator();

private:
    friend class DMXUniverse;
    struct FileChannels;
    int scaled(int index, int v, int master) const;
    bool sendToUniverse(int index, int v) const;

    int m_id = 0;
    vexa::VXString m_name;
    vexa::VXString m_templateUuid;
    int m_type = TypeGeneric;
    int m_classid = ClassDmx;
    int m_base = 0;
    COLORREF m_color = DMX_NO_COLOR;
    std::atomic<DMXUniverse*> m_universe{nullptr};
    vexa::VXArray<DMXChannel> m_channels;
    int m_channelCount = 0;
    bool m_excludeFromScenes = false;
    int m_imageType = 0;
    vexa::VXString m_image;
    std::unique_ptr<DMXChannel> m_virtualMaster;
    std::atomic<void*> m_acquirer{nullptr};
    // Set while the device is in the registry through add(), so that a
    // change of id refreshes the registry's id index.
    bool m_registered = false;
    std::shared_ptr<const FileChannels> m_fileChannels;
    DMXUniverse* m_unpatchedIn = nullptr;
};
