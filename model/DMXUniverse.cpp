/*
 * Maps devices onto the channels of one universe, passes channel values to its controller and
 * keeps the registry of universes. refusalReason decides whether a device fits; addDevice then
 * marks its channels used, which is what lets setChannelValue write them, and removeDevice frees
 * and zeroes them. addOrKeepUnpatched holds a device that does not fit on a list with the reason,
 * and load keeps devices past its limits as raw XML, so save can write both back. An unpatched
 * list entry and the device's m_unpatchedIn must change together.
 */
#include "model/DMXUniverse.h"

#include <algorithm>
#include <cctype>

#include "interfaces/DMXController.h"
#include "model/DMXDevice.h"
#include "model/DMXXml.h"
#include "model/Kestcore.h"

using vexa::VXLog;
using vexa::VXString;
using vexa::VXValue;

namespace {
// load matches the class attribute against this table and passes the count of 4 separately, so a
// new name needs a new count there.
const char* const kClassNames[] = {"unknown", "dmx", "relay", "projector"};

// Whether `text` holds `word` (lower case) as a word of its own, in any case.
bool holdsWord(const VXString& text, const char* word) {
    const size_t n = std::char_traits<char>::length(word);
    auto letter = [&](size_t i) { return i < text.size() && std::isalnum(static_cast<unsigned char>(text[i])); };
    for (size_t at = 0; at + n <= text.size(); ++at) {
        size_t i = 0;
        while (i < n && std::tolower(static_cast<unsigned char>(text[at + i])) == word[i]) ++i;
        // The characters on both sides must not be letters or digits: "DMX Universe" and
        // "universe_2" hold "universe", "universes" and "Universe2" do not.
        if (i == n && (at == 0 || !letter(at - 1)) && !letter(at + n)) return true;
    }
    return false;
}
}

DMXUniverse::DMXUniverse() {
    for (int i = 0; i < kSlots; ++i) {
        m_used[i].store(false, std::memory_order_relaxed);
        m_values[i].store(0, std::memory_order_relaxed);
    }
}

DMXUniverse::DMXUniverse(DMXController* c) : DMXUniverse() { m_controller.store(c); }

DMXUniverse::~DMXUniverse() { clear(); }

void DMXUniverse::controller(DMXController* c) {
    m_controller.store(c, std::memory_order_release);
    m_controllerId = c ? c->id() : 0;
}

DMXDevice* DMXUniverse::findDevice(int id) {
    for (auto it = m_devices.iterator(false); it.hasNext();) {
        DMXDevice* d = it.next();
        if (d->id() == id) return d;
    }
    return nullptr;
}

void DMXUniverse::getDeviceIdList(vexa::VXIntegerArray& ids, int type) {
    for (auto it = m_devices.iterator(false); it.hasNext();) {
        DMXDevice* d = it.next();
        if (type <= 0 || d->type() == type) ids.add(d->id());
    }
}

VXString DMXUniverse::description() const {
    DMXController* c = controller();
    if (c) return m_name + "\non " + c->name();
    return m_name + "\nNo controller";
}

VXString DMXUniverse::classAsString() const { return DMXDevice::classAsString(m_classid); }

bool DMXUniverse::isUsed(int channel) const {
    // The range test comes first and guards the array index. The acquire load pairs with the
    // release stores in addDevice and removeDevice.
    return channel >= 0 && channel < kSlots && m_used[channel].load(std::memory_order_acquire);
}

bool DMXUniverse::canAddDevice(const DMXDevice* device) const { return device && refusalReason(device).empty(); }

// The one place that defines what fits: an empty string means yes, and canAddDevice,
// addOrKeepUnpatched and patchUnpatched all go by it. The order matters, since the channel tests
// rely on a usable channel count and on a base within range.
VXString DMXUniverse::refusalReason(const DMXDevice* device) const {
    if (!device) return "no device";
    if (device->classid() != m_classid)
        return vexa::vxFormat("its class %s is not the universe's class %s", device->classAsString().c_str(),
                              classAsString().c_str());
    if (device->keepsFileChannels())
        return vexa::vxFormat("its channel count \"%s\" %s", device->fileChannelCount().left(64).c_str(),
                              device->fileChannelProblem().c_str());
    const int n = device->getChannelCount(true);
    if (n == 0) return "";
    const int base = device->base();
    // Slot 0 is the start code, never a device's.
    if (base < 1 || base > kChannels) return vexa::vxFormat("its base %d is outside 1 .. %d", base, kChannels);
    // With 512 channels, base 510 leaves room for 3: a count of 3 ends at 512 and passes, 4 would
    // need 513 and is refused.
    if (n > kChannels - base + 1)
        return vexa::vxFormat("its channels %d .. %d run past channel %d", base, base + n - 1, kChannels);
    for (int c = base; c < base + n; ++c) {
        if (!isUsed(c)) continue;
        // Name the device that has the channel (the first that does).
        for (auto it = const_cast<vexa::VXList<DMXDevice*>&>(m_devices).iterator(false); it.hasNext();) {
            const DMXDevice* o = it.next();
            const int ob = o->base(), on = o->getChannelCount(true);
            if (c < ob || c >= ob + on) continue;
            // The overlap ends where the first of the two blocks does. A new device on 10 .. 19
            // against one on 15 .. 30 first meets channel 15, and min(20, 31) - 1 gives 19, so the
            // text says 15 .. 19.
            const int last = std::min(base + n, ob + on) - 1;
            if (last == c)
                return vexa::vxFormat("its channel %d overlaps device ID %d (%s)", c, o->id(),
                                      o->name().left(64).c_str());
            return vexa::vxFormat("its channels %d .. %d overlap device ID %d (%s)", c, last, o->id(),
                                  o->name().left(64).c_str());
        }
        return vexa::vxFormat("its channel %d is taken", c);
    }
    return "";
}

int DMXUniverse::findSpace(int n) const {
    // A block may end at channel 512: canAddDevice takes such a device.
    if (n < 0 || n > kChannels) return 0;
    // 0 is the answer for no room, since no device with channels may start there; a block of no
    // channels gets 1.
    if (n == 0) return 1;
    int s = 1;
    while (s <= kChannels - n + 1) {
        int c = s;
        while (c < s + n && !isUsed(c)) ++c;
        if (c == s + n) return s;
        // Every start up to c would still include the taken channel, so the search jumps past it.
        // For n = 4 with channel 3 taken, start 1 stops at c = 3 and the next start is 4.
        s = c + 1;
    }
    return 0;
}

int DMXUniverse::getChannelValue(int channel) const {
    if (!isUsed(channel)) return 0;
    return m_values[channel].load(std::memory_order_relaxed);
}

int DMXUniverse::setChannelValue(int channel, const VXValue& value) {
    // -1 reports a channel without a device; nothing is stored or sent.
    if (!isUsed(channel)) return -1;
    int v = value.toInt32();
    m_values[channel].store(v, std::memory_order_relaxed);
    DMXController* c = controller();
    if (c) c->setChannelValue(channel, value);
    return v;
}

bool DMXUniverse::contains(const DMXDevice* device) {
    // The set is a cache of the list, rebuilt when the list's modification count differs from the
    // one it was built for. This makes repeated lookups cheap as long as the list stays unchanged.
    if (m_membersModCount != m_devices.getModCount()) {
        m_members.clear();
        for (auto it = m_devices.iterator(false); it.hasNext();) m_members.insert(it.next());
        m_membersModCount = m_devices.getModCount();
    }
    return m_members.count(device) != 0;
}

void DMXUniverse::tellMaxChannel() {
    DMXController* c = controller();
    if (c) c->setMaxChannel(getMaxChannel());
}

bool DMXUniverse::addDevice(DMXDevice* device) {
    if (!device) return false;
    bool member = contains(device);
    if (member || !canAddDevice(device)) {
        // A refused device must not keep writing into channels that belong
        // to other devices.
        if (!member && device->universe() == this) device->universe(nullptr);
        theAppLog.warning("Universe %s: device ID %d (%s) at base %d with %d channels does not fit, not patched\n",
                          m_name.c_str(), device->id(), device->name().c_str(), device->base(),
                          device->getChannelCount(true));
        return false;
    }
    // An unpatched device that fits now leaves the list that kept it.
    if (DMXUniverse* home = device->m_unpatchedIn) home->removeDevice(device, false);
    // contains() above brought the set up to date, so the new device can be inserted by hand and
    // the count taken over. Without this, each add while loading would rebuild the set from the
    // whole list.
    bool current = m_membersModCount == m_devices.getModCount();
    m_devices.add(device, true);
    if (current) {
        m_members.insert(device);
        m_membersModCount = m_devices.getModCount();
    }
    int base = device->base();
    int n = device->getChannelCount(true);
    // Marked before the device gets its universe, so channel writes that go through it are
    // accepted.
    for (int c = base; c < base + n; ++c) m_used[c].store(true, std::memory_order_release);
    device->universe(this);
    // The maximum is one past the last channel: base 10 with 5 channels gives 15.
    if (n > 0 && base + n > getMaxChannel()) m_maxChannel.store(base + n);
    tellMaxChannel();
    return true;
}

bool DMXUniverse::removeDevice(DMXDevice* device, bool deleteIt) {
    if (!device) return false;
    bool found = false;
    for (auto it = m_devices.iterator(false); it.hasNext();) {
        if (it.next() == device) {
            it.remove();
            found = true;
            break;
        }
    }
    if (found) {
        device->universe(nullptr);
        int base = device->base();
        int n = device->getChannelCount(true);
        // Nobody controls these channels any more: nothing may stay lit on them.
        DMXController* ctl = controller();
        for (int c = base; c < base + n; ++c)
            if (c >= 1 && c < kSlots) {
                m_used[c].store(false, std::memory_order_release);
                m_values[c].store(0, std::memory_order_relaxed);
                // Sent to the controller directly, because setChannelValue refuses a channel that
                // is no longer marked used.
                if (ctl) ctl->setChannelValue(c, VXValue(0));
            }
        // Devices do not overlap, so the others end below this base. Removing 10 .. 14 with a
        // maximum of 15 lowers it to 10, an upper bound found without a scan.
        if (n > 0 && base + n == getMaxChannel()) m_maxChannel.store(base);
        if (deleteIt) delete device;
    } else if (int i = unpatchedIndex(device); i >= 0) {
        m_unpatched.erase(m_unpatched.begin() + i);
        device->m_unpatchedIn = nullptr;
        if (deleteIt) delete device;
        return true;
    }
    tellMaxChannel();
    return found;
}

int DMXUniverse::unpatchedIndex(const DMXDevice* device) const {
    if (!device || device->m_unpatchedIn != this) return -1;
    for (size_t i = 0; i < m_unpatched.size(); ++i)
        if (m_unpatched[i].device == device) return int(i);
    return -1;
}

DMXDevice* DMXUniverse::unpatchedDevice(int index) const {
    return index >= 0 && index < unpatchedCount() ? m_unpatched[size_t(index)].device : nullptr;
}

VXString DMXUniverse::unpatchedReason(int index) const {
    return index >= 0 && index < unpatchedCount() ? m_unpatched[size_t(index)].reason : VXString();
}

VXString DMXUniverse::noteName() const {
    // Only a real name can go without the prefix. "Stage" becomes "Universe Stage", and an unnamed
    // universe is shown as "Universe" and its uuid.
    const VXString name = (m_name.empty() ? m_uuid : m_name).left(64);
    // "Universe #1" (a universe made for a controller) and "DMX Universe"
    // (the console's) say what they are already.
    return !m_name.empty() && holdsWord(name, "universe") ? name : "Universe " + name;
}

VXString DMXUniverse::unpatchedText(int index) const {
    const DMXDevice* d = unpatchedDevice(index);
    if (!d) return VXString();
    return vexa::vxFormat("%s: device ID %d (%s) not patched: %s", noteName().c_str(), d->id(),
                          d->name().left(64).c_str(), m_unpatched[size_t(index)].reason.c_str());
}

bool DMXUniverse::addOrKeepUnpatched(DMXDevice* device) {
    if (!device) return false;
    VXString why = refusalReason(device);
    if (why.empty()) return addDevice(device);
    if (device->universe() == this) device->universe(nullptr);
    int i = unpatchedIndex(device);
    if (i >= 0) {
        // Already on this list: only the reason is renewed, so a device has one entry however
        // often it is tried.
        m_unpatched[size_t(i)].reason = why;
    } else {
        device->m_unpatchedIn = this;
        m_unpatched.push_back({device, why});
        i = unpatchedCount() - 1;
    }
    theAppLog.warning("%s\n", unpatchedText(i).c_str());
    return false;
}

bool DMXUniverse::patchUnpatched(DMXDevice* device) {
    const int i = unpatchedIndex(device);
    if (i < 0) return false;
    VXString why = refusalReason(device);
    if (!why.empty()) {
        m_unpatched[size_t(i)].reason = why;
        return false;
    }
    // Taken off the list first, both ends together, so addDevice does not find it unpatched and go
    // through removeDevice.
    m_unpatched.erase(m_unpatched.begin() + i);
    device->m_unpatchedIn = nullptr;
    if (!addDevice(device)) return false;
    // Its Fixed channels go out now that they reach channels of its own.
    device->notifyChannelsChanged();
    return true;
}

void DMXUniverse::clear() {
    while (!m_devices.isEmpty()) {
        DMXDevice* d = nullptr;
        {
            auto it = m_devices.iterator(false);
            if (!it.hasNext()) break;
            d = it.next();
            it.remove();
        }
        // Patched devices belong to the universe, registered or not.
        delete d;
    }
    // The registry owns the unpatched devices it holds (the loader's).
    for (Unpatched& e : m_unpatched) {
        e.device->m_unpatchedIn = nullptr;
        if (!e.device->m_registered) delete e.device;
    }
    m_unpatched.clear();
    for (int i = 0; i < kSlots; ++i) m_used[i].store(false, std::memory_order_release);
}

int DMXUniverse::keptDeviceCount() const { return m_kept ? int(m_kept->elements().size()) : 0; }

std::vector<int> DMXUniverse::keptDeviceIds() const {
    std::vector<int> ids;
    if (!m_kept) return ids;
    for (const auto& child : m_kept->children()) {
        int id = 0;
        if (const xml::XmlNode* e = child->asNode(); e && e->getAttr("id", id)) ids.push_back(id);
    }
    return ids;
}

VXString DMXUniverse::keptDevicesText() const {
    VXString why;
    auto add = [&why](int n, const VXString& text) {
        if (n == 0) return;
        if (!why.empty()) why += ", ";
        why += vexa::vxFormat("%d %s past ", n, n == 1 ? "device" : "devices") + text;
    };
    add(m_keptOverLimit, vexa::vxFormat("the limit of %d devices", m_keptLimit));
    add(m_keptOverBound, vexa::vxFormat("the bound of %d devices a show may load", kMaxDevicesPerLoad));
    if (why.empty()) return why;
    return noteName() + ": " + why + " kept aside";
}

void DMXUniverse::save(xml::XmlNode* parent) {
    xml::XmlNode* e = dmxxml::addChild(parent, "universe");
    dmxxml::setAttr(e, "id", m_uuid);
    dmxxml::addText(e, "\n\t\t");
    dmxxml::addChild(e, "controller")->addString(VXString::valueOf(m_controllerId));
    dmxxml::addText(e, "\n\t\t");
    dmxxml::addChild(e, "name")->addString(m_name);
    if (m_classid != 0) dmxxml::setAttr(e, "class", classAsString());
    if (m_devices.isEmpty() && m_unpatched.empty() && keptDeviceCount() == 0) return;
    for (auto it = m_devices.iterator(false); it.hasNext();) {
        dmxxml::addText(e, "\n\t\t");
        it.next()->save(e);
    }
    // After the patched ones: loading the file again patches the same set.
    for (const Unpatched& u : m_unpatched) {
        dmxxml::addText(e, "\n\t\t");
        u.device->save(e);
    }
    // Last, as they came last in the file: a load with a higher limit reads
    // the same devices first.
    if (m_kept)
        for (const xml::XmlNode* k : m_kept->elements()) {
            dmxxml::addText(e, "\n\t\t");
            dmxxml::appendCopy(e, k);
        }
    dmxxml::addText(e, "\n\t");
}

const std::unordered_set<int>* DMXUniverse::DeviceStage::namedIds() {
    // Gathered at most once, at the first request, so a load that never asks does not pay for it.
    // The pointer refers into the stage and is good as long as the stage lives.
    if (!gathered && gatherNamed) gatherNamed(named);
    gathered = true;
    return &named;
}

void DMXUniverse::load(xml::XmlNode* element, int* count, int limit, DeviceStage* stage) {
    if (!element) return;
    // The count runs on over several universes when the caller passes the same variable, and a
    // limit of 0 means no limit. When the id attribute cannot be read, nothing else is loaded and
    // *count stays as it was.
    int n = count ? *count : 0;
    if (!dmxxml::getString(element, "id", m_uuid)) return;
    theAppLog.info("Loading Universe ID %s\n", m_uuid.c_str());
    dmxxml::getEnum(element, "class", kClassNames, 4, m_classid);
    dmxxml::forEachChild(element, [&](xml::XmlNode* child) {
        if (child->name == "device") {
            // With a limit of 10 and 8 devices already counted, the first 2 of 5 are read and the
            // other 3 kept.
            const bool overLimit = limit != 0 && n >= limit;
            if (overLimit || n >= kMaxDevicesPerLoad) {
                // Not read, but not lost: the save writes it back.
                if (!m_kept) m_kept = std::make_unique<xml::XmlNode>("kept");
                dmxxml::appendCopy(m_kept.get(), child);
                // When the limit is at or above the bound, the bound is what stopped the device,
                // and it is counted there.
                if (overLimit && limit < kMaxDevicesPerLoad) {
                    ++m_keptOverLimit;
                    m_keptLimit = limit;
                } else {
                    ++m_keptOverBound;
                }
                return;
            }
            DMXDevice* d = new DMXDevice();
            // Read unpatched: loading sends Fixed channels, which must not
            // reach channels of a device already here when this one does
            // not fit. addDevice sets the universe; the rule below sends them.
            d->load(child, nullptr, stage ? &stage->ids : nullptr,
                    stage ? DMXDevice::NamedIds([stage] { return stage->namedIds(); }) : DMXDevice::NamedIds());
            // A refused device stays in the show, unpatched: it writes into
            // no channel and the file gets it back.
            addOrKeepUnpatched(d);
            // With a stage, the devices are handed to the caller instead of the registry, and
            // their ids are noted for the devices read after them. An id of 0 is not noted.
            if (stage) {
                stage->devices.push_back(d);
                if (d->id() != 0) stage->ids.insert(d->id());
            } else {
                DMXDevice::add(d);
            }
            // Unpatched devices count towards the limit too.
            ++n;
            d->notifyChannelsChanged();
        } else if (child->name == "controller") {
            VXString text = child->toString().trimmed();
            int64_t id = 0;
            // Parsed in 64 bits and then range checked, so 3000000000 is rejected instead of being
            // cut to a different id.
            if (vexa::vxParseInt64(text, id) && id >= INT32_MIN && id <= INT32_MAX)
                m_controllerId = int(id);
            else
                theAppLog.warning("Universe ID %s: controller \"%s\" is not a number, ignored\n", m_uuid.c_str(),
                                  text.left(64).c_str());
        } else if (child->name == "name") {
            m_name = child->toString();
        }
    });
    if (keptDeviceCount() > 0) theAppLog.warning("%s\n", keptDevicesText().c_str());
    if (count) *count = n;
}

// ---- registry

void DMXUniverse::add(DMXUniverse* universe) {
    if (universe) m_universeList.add(universe, true);
}

vexa::VXIterator<DMXUniverse*> DMXUniverse::iterator() { return m_universeList.iterator(false); }

int DMXUniverse::getUniverseCount() { return int(m_universeList.size()); }

void DMXUniverse::getIdList(vexa::VXStringArray& ids) {
    for (auto it = m_universeList.iterator(false); it.hasNext();) ids.add(it.next()->uuid());
}

DMXUniverse* DMXUniverse::find(const VXString& uuid) {
    for (auto it = m_universeList.iterator(false); it.hasNext();) {
        DMXUniverse* u = it.next();
        if (u->uuid() == uuid) return u;
    }
    return nullptr;
}

DMXUniverse* DMXUniverse::findOrCreate(const VXString& uuid) {
    DMXUniverse* u = find(uuid);
    if (u) return u;
    u = new DMXUniverse();
    u->uuid(uuid);
    add(u);
    return u;
}

void DMXUniverse::remove(DMXUniverse* universe) {
    if (!universe) return;
    bool found = false;
    for (auto it = m_universeList.iterator(false); it.hasNext();) {
        if (it.next() == universe) {
            it.remove();
            found = true;
            break;
        }
    }
    // A universe that is not registered is left as it is, not deleted.
    if (!found) return;
    // Registered devices outlive the universe. They must leave it before the delete below, because
    // its destructor calls clear(), which deletes each device still patched.
    for (auto it = DMXDevice::m_deviceList.iterator(false); it.hasNext();) {
        DMXDevice* d = it.next();
        if (d->universe() == universe) universe->removeDevice(d, false);
    }
    // Links are cut by hand so that clear() finds no unpatched entries and the devices keep no
    // pointer to a deleted universe.
    for (Unpatched& e : universe->m_unpatched) e.device->m_unpatchedIn = nullptr;
    universe->m_unpatched.clear();
    DMXController* c = universe->controller();
    // The controller may have been given another universe meanwhile; that link is kept.
    if (c && c->universe() == universe) c->universe(nullptr);
    delete universe;
}

void DMXUniverse::removeAll() {
    // remove changes the list, so each pass takes the first entry with a fresh iterator.
    while (!m_universeList.isEmpty()) {
        DMXUniverse* u = nullptr;
        {
            auto it = m_universeList.iterator(false);
            if (!it.hasNext()) break;
            u = it.next();
        }
        remove(u);
    }
}
