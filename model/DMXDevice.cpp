/*
 * Models one lighting device: its channels, the values it sends to its universe, its XML form and
 * the registry of devices by id. Values set on a channel are stored unscaled; master levels and
 * inversion are applied only on the way to the universe, so a later master change can start from
 * the stored values again. A device without a Dimmer but with several colour channels gets a
 * virtual master, addressed as one extra channel after the real ones. After channels are replaced,
 * notifyChannelsChanged must run to bring that master up to date and send the Fixed channels.
 * Lookups by id go through a mutex-guarded index, rebuilt when the list or a registered id has
 * changed.
 */
#include "model/DMXDevice.h"

#include <cmath>
#include <mutex>
#include <unordered_map>

#include "model/DMXConfig.h"
#include "model/DMXDeviceTemplate.h"
#include "model/DMXUniverse.h"
#include "model/DMXXml.h"
#include "model/Kestcore.h"

using vexa::VXLog;
using vexa::VXString;
using vexa::VXValue;

namespace {

const char* const kClassNames[] = {"unknown", "dmx", "relay", "projector"};
const char* const kTypeNames[] = {"Unknown", "Generic"};

int clampValue(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// a x b / 255 in 32-bit ints, truncated toward zero.
int scale(int a, int b) { return a * b / 255; }

} // namespace

// Present only while the file's "channels" attribute is not a usable count. save then writes this
// back instead of the channels held, so the element survives a load and save.
struct DMXDevice::FileChannels {
    // The "channels" attribute as the file had it, and what is wrong with it
    // ("is negative", ...).
    VXString count;
    VXString problem;
    // Copies of the device element's children, in file order.
    xml::XmlNode elements{"kept"};
};

DMXDevice::DMXDevice() = default;

DMXDevice::DMXDevice(const DMXDevice& other) : DMXDevice() { *this = other; }

// The registration flag is not copied: a copy is outside the device list until it is added. The
// virtual master is not copied either; notifyChannelsChanged creates or drops it from the new
// channels, and needs the universe and base set before it sends Fixed values. The kept file
// channels are shared between the copies, and setChannelCount on one releases only its own
// reference.
DMXDevice& DMXDevice::operator=(const DMXDevice& other) {
    if (this == &other) return *this;
    id(other.m_id);
    m_name = other.m_name;
    m_classid = other.m_classid;
    m_type = other.m_type;
    m_base = other.m_base;
    m_color = other.m_color;
    universe(other.universe());
    m_channelCount = other.m_channelCount;
    m_channels = other.m_channels;
    m_templateUuid = other.m_templateUuid;
    m_excludeFromScenes = other.m_excludeFromScenes;
    m_imageType = other.m_imageType;
    m_image = other.m_image;
    m_acquirer.store(other.m_acquirer.load());
    m_fileChannels = other.m_fileChannels;
    notifyChannelsChanged();
    return *this;
}

DMXDevice::~DMXDevice() = default;

VXString DMXDevice::typeAsString(int type) { return type == TypeGeneric ? "Generic" : "Unknown"; }

VXString DMXDevice::classAsString(int classid) {
    if (classid < 0 || classid > ClassProjector) return "unknown";
    return kClassNames[classid];
}

// Takes a class name or any number that fits 32 bits. The number is not limited to the known
// classes; classAsString shows one outside them as "unknown". `out` is untouched on failure.
bool DMXDevice::classFromString(const VXString& text, int& out) {
    VXString t = text.trimmed();
    for (int i = 0; i < 4; ++i)
        if (t.equalsNoCase(kClassNames[i])) { out = i; return true; }
    int64_t v = 0;
    if (!vexa::vxParseInt64(t, v) || v < INT32_MIN || v > INT32_MAX) return false;
    out = int(v);
    return true;
}

// ---- channels

int DMXDevice::getChannelCount(bool realOnly) const {
    return m_channelCount + ((!realOnly && m_virtualMaster) ? 1 : 0);
}

// The index equal to the real channel count addresses the virtual master and gives null when there
// is none. With three real channels that is index 3.
DMXChannel* DMXDevice::getChannel(int index) {
    if (index >= 0 && index < m_channelCount) return const_cast<DMXChannel*>(&m_channels.get(index));
    if (index == m_channelCount) return m_virtualMaster.get();
    return nullptr;
}

const DMXChannel* DMXDevice::getChannel(int index) const {
    return const_cast<DMXDevice*>(this)->getChannel(index);
}

void DMXDevice::setChannelCount(int n) {
    if (n < 0) n = 0;
    if (n > kMaxChannels) n = kMaxChannels;
    DMXChannel::resizeChannels(m_channels, n);
    m_channelCount = n;
    // An explicit new count replaces what the file had, so the kept elements are dropped. load
    // relies on this order and sets them only after its own call.
    m_fileChannels.reset();
}

VXString DMXDevice::fileChannelCount() const { return m_fileChannels ? m_fileChannels->count : VXString(); }

VXString DMXDevice::fileChannelProblem() const { return m_fileChannels ? m_fileChannels->problem : VXString(); }

namespace {
// Why a "channels" text is no count of 0 .. kMaxChannels.
VXString channelCountProblem(const VXString& text) {
    const VXString t = text.trimmed();
    int64_t v = 0;
    double d = 0;
    bool negative;
    // Text that is no integer is tried as a double, so that a number too long for 64 bits is still
    // reported by its sign. NaN is excluded because it compares false with 0 and would pass for a
    // large number. "-3" is negative, "abc" is not a number.
    if (vexa::vxParseInt64(t, v))
        negative = v < 0;
    else if (vexa::vxParseDouble(t, d) && !std::isnan(d))
        negative = d < 0;
    else
        return "is not a number";
    return negative ? VXString("is negative")
                    : vexa::vxFormat("is more than a universe holds (%d)", DMXDevice::kMaxChannels);
}
} // namespace

int DMXDevice::getChannelType(int type, int from) const {
    if (from < 0) from = 0;
    for (int i = from; i < m_channelCount; ++i)
        if (m_channels.get(i).type() == type) return i;
    // The virtual master answers a search for a Dimmer when no real channel from `from` on
    // matches; its index is valid for getChannel and setChannelValue.
    if (type == DMXChannel::Dimmer && m_virtualMaster) return m_channelCount;
    return -1;
}

bool DMXDevice::hasRGBColor() const {
    return hasChannelType(DMXChannel::Red) && hasChannelType(DMXChannel::Green) &&
           hasChannelType(DMXChannel::Blue);
}

bool DMXDevice::hasOwnColor() const {
    for (int i = 0; i < m_channelCount; ++i) {
        int t = m_channels.get(i).type();
        if (t == DMXChannel::ColorMode || DMXChannel::isColorType(t)) return false;
    }
    return true;
}

// Two or more colour channels and no Dimmer call for a virtual master: red, green and blue alone
// get one at index 3. An existing one is kept rather than replaced, so its level survives repeated
// calls.
void DMXDevice::notifyChannelsChanged() {
    bool dimmer = false;
    int colors = 0;
    for (int i = 0; i < m_channelCount; ++i) {
        const DMXChannel& c = m_channels.get(i);
        if (c.type() == DMXChannel::Fixed)
            setChannelValue(i, VXValue(c.fixedValue()), 255);
        else if (c.type() == DMXChannel::Dimmer)
            dimmer = true;
        else if (DMXChannel::isColorType(c.type()))
            ++colors;
    }
    if (m_channelCount > 0 && !dimmer && colors >= 2) {
        if (!m_virtualMaster) m_virtualMaster = std::make_unique<DMXChannel>(DMXChannel::Dimmer);
    } else {
        m_virtualMaster.reset();
    }
}

// ---- values

int DMXDevice::scaled(int index, int v, int master) const {
    const DMXChannel& c = m_channels.get(index);
    if (m_virtualMaster && DMXChannel::isColorType(c.type())) {
        v = scale(v, clampValue(m_virtualMaster->intValue()));
        v = scale(v, master);
    } else if (c.type() == DMXChannel::Dimmer) {
        v = scale(v, master);
    }
    // Inversion comes after scaling, so the grand master dims inverted
    // channels as well (a blackout is dark on every Dimmer).
    return c.invert() ? 255 - v : v;
}

bool DMXDevice::sendToUniverse(int index, int v) const {
    DMXUniverse* u = universe();
    if (!u) return false;
    return u->setChannelValue(m_base + index, VXValue(v)) >= 0;
}

// A real channel needs a universe: without one the call fails before the value is stored. The
// stored value is the one given; clamping and scaling affect only what is sent.
bool DMXDevice::setChannelValue(int channel, const VXValue& value, int master) {
    master = clampValue(master);
    if (channel >= 0 && channel < m_channelCount) {
        if (!universe()) return false;
        DMXChannel& c = const_cast<DMXChannel&>(m_channels.get(channel));
        c.value(value);
        return sendToUniverse(channel, scaled(channel, clampValue(value.toInt32()), master));
    }
    // Moving the virtual master sends every colour channel again, computed from its stored value.
    // Red 200 goes out as 100 at level 128 and as 200 again at level 255. The level itself is
    // stored even without a universe.
    if (channel == m_channelCount && m_virtualMaster) {
        m_virtualMaster->value(value);
        int level = clampValue(value.toInt32());
        bool result = false;
        for (int j = 0; j < m_channelCount; ++j) {
            const DMXChannel& c = m_channels.get(j);
            if (!DMXChannel::isColorType(c.type())) continue;
            // The grand master applies here too, or a blackout would leave
            // colour-only devices lit whenever their virtual master moves.
            int v = scale(scale(clampValue(c.intValue()), level), master);
            if (c.invert()) v = 255 - v;
            if (universe()) result = sendToUniverse(j, v);
        }
        return result;
    }
    return false;
}

int DMXDevice::getChannelValue(int channel) const {
    if (channel >= 0 && channel < m_channelCount) {
        if (!universe()) return -1;
        const DMXChannel& c = m_channels.get(channel);
        return c.type() == DMXChannel::Fixed ? c.fixedValue() : c.intValue();
    }
    if (channel == m_channelCount && m_virtualMaster) return m_virtualMaster->intValue();
    return -1;
}

bool DMXDevice::updateMasterChannelValue(int masterNumber, const VXValue& level) {
    if (masterNumber != 0 || m_channelCount == 0) return false;
    int master = level.toInt32();
    bool sent = false;
    for (int i = 0; i < m_channelCount; ++i) {
        const DMXChannel& c = m_channels.get(i);
        // Only channels that scaled dims need sending again. Passing the stored value back through
        // setChannelValue keeps repeated master changes from adding up.
        if (c.type() == DMXChannel::Dimmer || (m_virtualMaster && DMXChannel::isColorType(c.type()))) {
            setChannelValue(i, c.value(), master);
            sent = true;
        }
    }
    return sent;
}

void DMXDevice::getLanternColors(vexa::VXArray<COLORREF>& colors, bool dimmed, int master) const {
    colors.clear();
    colors.add(DMX_NO_COLOR);
    auto component = [](COLORREF c, int level) {
        return DMXRgb(scale(int(DMXRed(c)), level), scale(int(DMXGreen(c)), level), scale(int(DMXBlue(c)), level));
    };
    // A device without colour channels shows its own colour, and only if it has a Dimmer;
    // otherwise slot 0 stays DMX_NO_COLOR. White at a dimmed level of 128 becomes 0x808080.
    if (hasOwnColor()) {
        for (int i = 0; i < m_channelCount; ++i) {
            const DMXChannel& c = m_channels.get(i);
            if (c.type() != DMXChannel::Dimmer) continue;
            int level = dimmed ? scale(clampValue(c.intValue()), master) : 255;
            if (m_color != DMX_NO_COLOR) colors.at(0) = component(m_color, level);
        }
        return;
    }
    int total = getChannelCount(false);
    int position = 0;
    for (int i = 0; i < total; ++i) {
        const DMXChannel* c = getChannel(i);
        int value = c->intValue();
        switch (c->type()) {
        case DMXChannel::White: {
            COLORREF e = colors.get(0) == DMX_NO_COLOR ? 0 : colors.get(0);
            unsigned w = unsigned(value) & 0xFF;
            colors.at(0) = e | w | (w << 8) | (w << 16);
            break;
        }
        case DMXChannel::Red:
        case DMXChannel::Green:
        case DMXChannel::Blue: {
            COLORREF e = colors.get(0) == DMX_NO_COLOR ? 0 : colors.get(0);
            // Depends on Red, Green and Blue being consecutive types in this order, giving shifts
            // of 0, 8 and 16. Red 255 and green 128 combine to 0x000080FF.
            int shift = (c->type() - DMXChannel::Red) * 8;
            colors.at(0) = e | ((unsigned(value) & 0xFF) << shift);
            break;
        }
        case DMXChannel::ColorMode: {
            const DMXChannelRange* r = c->findRangeForValue(value);
            if (r) {
                // The position runs on over several ColorMode channels, so the colours of a second
                // one follow those of the first, up to kMaxColors in total.
                for (int k = 0; k < r->getColorCount() && position < DMXChannelRange::kMaxColors; ++k)
                    colors.at(position++) = r->color(k);
            }
            if (colors.get(0) == DMX_NO_COLOR) colors.at(0) = 0;
            break;
        }
        default:
            break;
        }
    }
    // Dimming is a second pass, because a Dimmer may come before the colour channels in the list.
    // The total includes the virtual master, which dims here like a real Dimmer. Several Dimmers
    // multiply, and a range whose shutter is 1 turns every colour set so far to black.
    if (!dimmed) return;
    for (int i = 0; i < total; ++i) {
        const DMXChannel* c = getChannel(i);
        int value = c->intValue();
        if (c->type() == DMXChannel::Dimmer) {
            for (int k = 0; k < int(colors.size()); ++k)
                if (colors.get(k) != DMX_NO_COLOR) colors.at(k) = component(colors.get(k), clampValue(value));
        } else {
            const DMXChannelRange* r = c->findRangeForValue(value);
            if (r && r->shutter() == 1) {
                for (int k = 0; k < int(colors.size()); ++k)
                    if (colors.get(k) != DMX_NO_COLOR) colors.at(k) = 0;
            }
        }
    }
}

// ---- reservation

bool DMXDevice::acquire(void* owner) {
    // The exchange succeeds only while no owner is set, so of two threads asking at once one gets
    // the device. A second acquire fails until the holder's release, even for the same owner.
    void* expected = nullptr;
    return m_acquirer.compare_exchange_strong(expected, owner);
}

bool DMXDevice::release(void* owner) {
    void* expected = owner;
    return owner && m_acquirer.compare_exchange_strong(expected, nullptr);
}

// ---- XML

namespace {

// Each try advances the stored counter, including for ids that are refused. With the counter at 5
// and ids 5 and 6 in use it returns 7 and leaves the counter at 8.
template <class Used>
int drawDeviceId(Used used) {
    int id = theAppConfig.getNextDeviceID(true);
    while (used(id)) id = theAppConfig.getNextDeviceID(true);
    return id;
}

} // namespace

int DMXDevice::newId(const std::unordered_set<int>* named) {
    return drawDeviceId([named](int id) { return find(id) != nullptr || (named && named->count(id)); });
}

// An id of 0 means none yet; any other is left alone. Besides registered devices, the ids in
// `named` are avoided, so that a new id does not match one that is referred to elsewhere.
void DMXDevice::ensureId(const std::unordered_set<int>* named) {
    if (m_id != 0) return;
    id(drawDeviceId([this, named](int id) {
        DMXDevice* other = find(id);
        return (other && other != this) || (named && named->count(id));
    }));
}

void DMXDevice::save(xml::XmlNode* parent) {
    ensureId();
    xml::XmlNode* e = dmxxml::addChild(parent, "device");
    if (m_classid != 0) dmxxml::setAttr(e, "class", classAsString());
    if (m_type != 0) dmxxml::setAttr(e, "type", typeAsString());
    dmxxml::setAttr(e, "id", m_id);
    dmxxml::setAttr(e, "base", m_base);
    dmxxml::setAttr(e, "name", m_name);
    if (m_fileChannels)
        dmxxml::setAttr(e, "channels", m_fileChannels->count);
    else
        dmxxml::setAttr(e, "channels", m_channelCount);
    dmxxml::setAttr(e, "excludeFromScenes", m_excludeFromScenes);
    dmxxml::setAttr(e, "image", m_image);
    dmxxml::setAttr(e, "imageType", m_imageType);
    // Written only for devices without colour channels.
    if (hasOwnColor()) dmxxml::setAttr(e, "color", GetColorName(m_color, true));
    bool any = false;
    if (m_fileChannels) {
        // As the file had them: the channels held are a part of these.
        for (xml::XmlNode* kept : m_fileChannels->elements.elements()) {
            dmxxml::addText(e, "\n\t\t\t");
            dmxxml::appendCopy(e, kept);
            any = true;
        }
    } else {
        for (int i = 0; i < m_channelCount; ++i) {
            dmxxml::addText(e, "\n\t\t\t");
            m_channels.get(i).save(e);
            any = true;
        }
    }
    if (any) dmxxml::addText(e, "\n\t\t");
}

// Fills the device from its element; without a readable id nothing is changed. Ids are checked
// against `taken` when it is given and against the registry otherwise. Attributes that are absent
// leave the count at its present value, and a duplicate id is replaced before anything is stored
// under it.
void DMXDevice::load(xml::XmlNode* element, DMXUniverse* u, const std::unordered_set<int>* taken,
                     const NamedIds& named) {
    if (!element) return;
    int id = 0;
    if (!dmxxml::getInt(element, "id", id)) return;
    auto inUse = [taken](int v) { return taken ? taken->count(v) != 0 : find(v) != nullptr; };
    if (inUse(id)) {
        // A second device of one id gets a new one, which the file's steps
        // of other devices must not name.
        const std::unordered_set<int>* ids = named ? named() : nullptr;
        id = drawDeviceId([&](int v) { return inUse(v) || (ids && ids->count(v)); });
    }
    this->id(id);
    universe(u);
    dmxxml::getInt(element, "base", m_base);
    dmxxml::getString(element, "name", m_name);
    dmxxml::getString(element, "template", m_templateUuid);
    int count = m_channelCount;
    std::shared_ptr<FileChannels> kept;
    if (dmxxml::hasAttr(element, "channels")) {
        int n = -1;
        const bool number = dmxxml::getInt(element, "channels", n);
        if (number && n >= 0 && n <= kMaxChannels) {
            count = n;
        } else {
            // Kept as it is, never shrunk: the device is not patched and the
            // file gets its element back.
            kept = std::make_shared<FileChannels>();
            dmxxml::getString(element, "channels", kept->count);
            kept->problem = channelCountProblem(kept->count);
            // A negative count or text that is no number gives 0 channels, a count that is too
            // large gives kMaxChannels. These are only the channels held in memory; the file's own
            // text stays in `kept`.
            count = number ? (n < 0 ? 0 : kMaxChannels) : 0;
            theAppLog.warning("Device ID %d - channel count \"%s\" %s: kept, not patched\n", m_id,
                              kept->count.left(64).c_str(), kept->problem.c_str());
        }
    }
    dmxxml::getColor(element, "color", m_color, 0);
    dmxxml::getBool(element, "excludeFromScenes", m_excludeFromScenes);
    dmxxml::getString(element, "image", m_image);
    // The writer spells it "imageType"; attribute names are matched without
    // regard to case, so both load.
    dmxxml::getInt(element, "imagetype", m_imageType);
    dmxxml::getEnum(element, "class", kClassNames, 4, m_classid);
    dmxxml::getEnum(element, "type", kTypeNames, 2, m_type);
    if (theAppLog.isEnabled(VXLog::Info)) {
        theAppLog.info("Loading Device ID %d - %s\n", m_id, m_name.c_str());
        theAppLog.info("Type=%d, Base=%d, Channels=%d\n", m_type, m_base, count);
    }
    setChannelCount(count);
    DMXChannel::loadChannels(element, m_channels, m_channelCount, [&](int offset) {
        if (!kept) theAppLog.warning("Device ID %d - Channel offset %d out of range", m_id, offset);
    });
    if (kept) {
        dmxxml::eachChild(element, [&](xml::XmlNode* child) { dmxxml::appendCopy(&kept->elements, child); });
        m_fileChannels = std::move(kept);
    }
    // Has to come last: Fixed channels are sent at once to base + index, which needs the universe,
    // the base and the loaded channels.
    notifyChannelsChanged();
}

void DMXDevice::load(const DMXDeviceTemplate& tmpl) {
    m_name = tmpl.name();
    m_type = tmpl.type();
    m_classid = tmpl.classid();
    setChannelCount(tmpl.channelCount());
    for (int i = 0; i < m_channelCount; ++i) {
        const DMXChannel* c = tmpl.getChannel(i);
        if (c) {
            // The copy brings the template channel's offset with it, so the offset is set again to
            // the position in this device.
            m_channels.at(i) = *c;
            m_channels.at(i).offset(i);
        }
    }
    m_image = tmpl.image();
    m_imageType = tmpl.imageType();
    // Depends on the channels just copied: a device without colour channels starts white, any
    // other has no colour of its own.
    m_color = hasOwnColor() ? 0x00FFFFFF : DMX_NO_COLOR;
    m_templateUuid = tmpl.uuid();
    notifyChannelsChanged();
}

// ---- registry

namespace {

// Ids of the registry, first device per id. Loading a show looks every
// device's id up, which a walk of the list makes quadratic. The index is
// valid while the list's modification count and the id generation are those
// it was built for.
struct IdIndex {
    std::mutex mutex;
    // Cannot match a list that has seen few changes, so the first lookup builds the index.
    uint64_t modCount = UINT64_MAX;
    uint64_t generation = 0;
    std::unordered_map<int, DMXDevice*> first;
};

IdIndex& idIndex() {
    static IdIndex index;
    return index;
}

std::atomic<uint64_t> g_idGeneration{1};

bool indexCurrent(const IdIndex& index) {
    return index.modCount == DMXDevice::m_deviceList.getModCount() && index.generation == g_idGeneration.load();
}

void rebuildIndex(IdIndex& index) {
    index.first.clear();
    // Read before the walk, so an id changed during it leaves the index out of date and the next
    // lookup rebuilds it.
    uint64_t generation = g_idGeneration.load();
    for (auto it = DMXDevice::m_deviceList.iterator(false); it.hasNext();) {
        DMXDevice* d = it.next();
        index.first.emplace(d->id(), d);
    }
    index.modCount = DMXDevice::m_deviceList.getModCount();
    index.generation = generation;
}

} // namespace

// Changing a registered device's id makes the index stale; an unregistered device is not in it, so
// no rebuild is caused. Ids of registered devices must be changed through here.
void DMXDevice::id(int v) {
    m_id = v;
    if (m_registered) g_idGeneration.fetch_add(1);
}

void DMXDevice::add(DMXDevice* device) {
    if (!device) return;
    IdIndex& index = idIndex();
    std::lock_guard<std::mutex> lock(index.mutex);
    bool current = indexCurrent(index);
    uint64_t before = m_deviceList.getModCount();
    m_deviceList.add(device, true);
    device->m_registered = true;
    // Extends the index in place only if it was current and this add was the list's sole change,
    // for example from count 7 to 8. Otherwise it stays out of date for find to rebuild. emplace
    // keeps the earlier device when the id is already there.
    if (current && m_deviceList.getModCount() == before + 1) {
        index.first.emplace(device->id(), device);
        index.modCount = before + 1;
    }
}

// Takes the index mutex, which is not recursive, so this must not be called from code already
// holding it.
DMXDevice* DMXDevice::find(int id) {
    IdIndex& index = idIndex();
    std::lock_guard<std::mutex> lock(index.mutex);
    if (!indexCurrent(index)) rebuildIndex(index);
    auto it = index.first.find(id);
    return it == index.first.end() ? nullptr : it->second;
}

namespace {
// Asks the universe the device is unpatched in first, then the one it is patched to. A true result
// is taken to mean that the universe has disposed of the device, so it is deleted here only when
// neither did.
void dispose(DMXDevice* device) {
    if (DMXUniverse* home = device->unpatchedIn(); home && home->removeDevice(device, true)) return;
    DMXUniverse* u = device->universe();
    if (u && u->removeDevice(device, true)) return;
    delete device;
}
} // namespace

// The device leaves the list before it is disposed of, so the list does not hold a pointer to a
// deleted device. A device that was not in the list is disposed of all the same.
void DMXDevice::remove(DMXDevice* device) {
    if (!device) return;
    for (auto it = m_deviceList.iterator(false); it.hasNext();) {
        if (it.next() == device) {
            it.remove();
            break;
        }
    }
    device->m_registered = false;
    dispose(device);
}

void DMXDevice::removeAll() {
    while (!m_deviceList.isEmpty()) {
        DMXDevice* d = nullptr;
        {
            // Each round opens a new iterator for the first entry and closes it before dispose
            // runs, so no iterator stays open while a device is destroyed.
            auto it = m_deviceList.iterator(false);
            if (!it.hasNext()) break;
            d = it.next();
            it.remove();
        }
        d->m_registered = false;
        dispose(d);
    }
}

vexa::VXIterator<DMXDevice*> DMXDevice::iterator() { return m_deviceList.iterator(false); }
