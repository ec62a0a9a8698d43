/*
 * Holds the steps of scenes and effects and moves them between the rig, memory and XML. A frame
 * records channel values through takeDeviceSnapshot, and loadDeviceSnapshot sends them back to the
 * devices, which it looks up by id in the DMXDevice registry. Snapshots store ids and not
 * pointers, so a frame may outlive a device; removeDevices then drops what is left of it. A
 * DMXFrameSet owns frames in playing order and passes loading, saving and removal on to them.
 */
#include "model/DMXFrame.h"

#include "model/DMXDevice.h"
#include "model/DMXUniverse.h"
#include "model/DMXXml.h"
#include "model/Kestcore.h"

using vexa::VXString;
using vexa::VXValue;

namespace {

// "Sound" is ours: a sound frame must not come back as a silent delay.
const char* const kActionNames[] = {"Delay",   "Fade",       "Switch",        "Save",           "Restore",
                                    "EffectStart", "EffectStop", "EffectStopAll", "EffectStopGroup", "Sound"};
// Has to match the length of kActionNames, whose order has to follow DMXFrame::Action: the action
// number is used directly as the index.
constexpr int kActionCount = 10;

const char* const kTriggerNames[] = {"Auto", "Manual", "Beat", "Sound", "Default", "Any"};
// Parallel to kTriggerNames, entry by entry. Triggers need this table because their numbers jump
// from 3 to 100, so a name's position is not its value: "Default" sits at 4 but stands for 100.
const int kTriggerValues[] = {DMXFrame::Auto, DMXFrame::Manual,  DMXFrame::Beat,
                              DMXFrame::SoundTrigger, DMXFrame::Default, DMXFrame::Any};
constexpr int kTriggerCount = 6;

} // namespace

// ---- DMXFrame

DMXFrame::DMXFrame() = default;
DMXFrame::DMXFrame(const DMXFrame& other) { *this = other; }

// Serves the copy constructor as well, so a new field has to be added here or copies come out with
// its default.
DMXFrame& DMXFrame::operator=(const DMXFrame& other) {
    if (this == &other) return *this;
    m_duration = other.m_duration;
    m_action = other.m_action;
    m_trigger = other.m_trigger;
    m_waitForEffectCompletion = other.m_waitForEffectCompletion;
    m_quickEffectStop = other.m_quickEffectStop;
    m_snapshots = other.m_snapshots;
    m_effectIds = other.m_effectIds;
    m_value = other.m_value;
    return *this;
}

DMXFrame::~DMXFrame() = default;

VXString DMXFrame::actionAsString(int action) {
    // A number outside the table reads as "Delay", and save writes that name too.
    if (action < 0 || action >= kActionCount) return "Delay";
    return kActionNames[action];
}

VXString DMXFrame::triggerAsString(int trigger) {
    for (int i = 0; i < kTriggerCount; ++i)
        if (kTriggerValues[i] == trigger) return kTriggerNames[i];
    return "Auto";
}

VXString DMXFrame::durationAsString() const { return vexa::vxFormat("%.2f", m_duration); }

// The pointer leads into the frame's own array; do not keep it while snapshots are added or
// removed.
DMXChannelSnapshot* DMXFrame::getSnapshot(int index) {
    if (index < 0 || index >= getSnapshotCount()) return nullptr;
    return &m_snapshots.at(index);
}

const DMXChannelSnapshot* DMXFrame::getSnapshot(int index) const {
    if (index < 0 || index >= getSnapshotCount()) return nullptr;
    return &m_snapshots.get(index);
}

// Uses up the caller's iterator. Count `false` includes the virtual master as the last index: a
// device with three channels at 0, 128, 0 and a virtual master at 255 gives two snapshots, channel
// 1 with 128 and channel 3 with 255. A channel at 0 leaves no entry, so getChannelValue answers
// its default for it.
void DMXFrame::takeDeviceSnapshot(vexa::VXIterator<DMXDevice*>& devices, bool clearFirst) {
    if (clearFirst) m_snapshots.clear();
    while (devices.hasNext()) {
        DMXDevice* d = devices.next();
        int n = d->getChannelCount(false);
        for (int c = 0; c < n; ++c) {
            int v = d->getChannelValue(c);
            // -1 says the channel has no value (device in no universe).
            if (v > 0) m_snapshots.add(DMXChannelSnapshot(d->id(), c, VXValue(v)));
        }
    }
}

void DMXFrame::takeDeviceSnapshot() {
    m_snapshots.clear();
    for (auto u = DMXUniverse::iterator(); u.hasNext();) {
        auto devices = u.next()->devices();
        // Clearing was done once above; `true` here would throw away the snapshots of the
        // universes already visited.
        takeDeviceSnapshot(devices, false);
    }
}

void DMXFrame::loadDeviceSnapshot() {
    if (m_action == Delay || m_snapshots.size() == 0) return;
    for (int i = 0; i < getSnapshotCount(); ++i) {
        const DMXChannelSnapshot& s = m_snapshots.get(i);
        // Ids that no registered device has are skipped. Channels without a snapshot are not set
        // to 0; they keep their level.
        DMXDevice* d = DMXDevice::find(s.deviceId());
        if (d) d->setChannelValue(s.channel(), s.value(), 255);
    }
}

// Searches from the front, so with duplicate entries the first one answers.
int DMXFrame::getChannelValue(int deviceId, int channel, int def) const {
    for (int i = 0; i < getSnapshotCount(); ++i) {
        const DMXChannelSnapshot& s = m_snapshots.get(i);
        if (s.deviceId() == deviceId && s.channel() == channel) return s.value().toInt32();
    }
    return def;
}

// Closes the gaps in one pass and keeps the order. With device ids 1, 2, 1, 3, 2 and 2 to be
// removed, the kept entries move to places 0, 1 and 2, the last two places are cut off and 2 is
// returned.
int DMXFrame::removeDevices(const std::unordered_set<int>& ids) {
    const int n = getSnapshotCount();
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (ids.count(m_snapshots.get(i).deviceId())) continue;
        if (kept != i) m_snapshots.at(kept) = m_snapshots.get(i);
        ++kept;
    }
    if (kept < n) m_snapshots.remove(kept, n - kept);
    return n - kept;
}

void DMXFrame::save(xml::XmlNode* parent) const {
    xml::XmlNode* e = dmxxml::addChild(parent, "frame");
    dmxxml::setAttr(e, "action", actionAsString());
    dmxxml::setAttr(e, "duration", m_duration);
    dmxxml::setAttr(e, "trigger", triggerAsString());
    dmxxml::setAttr(e, "waitForEffectCompletion", m_waitForEffectCompletion);
    dmxxml::setAttr(e, "quickEffectStop", m_quickEffectStop);
    // A null value writes no attribute, so it is null again after loading.
    if (!m_value.isNull()) e->setAttr("value", m_value);
    bool children = false;
    // The action decides which list is written: snapshots for Fade, ids for the three effect
    // actions here. The other actions write no child elements.
    if (m_action == Fade) {
        for (int i = 0; i < getSnapshotCount(); ++i) {
            const DMXChannelSnapshot& s = m_snapshots.get(i);
            dmxxml::addText(e, "\n\t\t\t\t");
            xml::XmlNode* d = dmxxml::addChild(e, "device");
            dmxxml::setAttr(d, "id", s.deviceId());
            dmxxml::setAttr(d, "channel", s.channel());
            dmxxml::setAttr(d, "value", s.value());
            children = true;
        }
    } else if (m_action == EffectStart || m_action == EffectStop || m_action == EffectStopGroup) {
        for (int id : m_effectIds) {
            dmxxml::addText(e, "\n\t\t\t\t");
            dmxxml::setAttr(dmxxml::addChild(e, "effect"), "id", id);
            children = true;
        }
    }
    if (children) dmxxml::addText(e, "\n\t\t\t");
}

// Lists, value and flags are reset first because the frame may have been used before. Duration,
// action and trigger are not: an attribute that is absent leaves what the frame held, which in a
// new frame is 0.0, Delay and Auto.
void DMXFrame::load(xml::XmlNode* element) {
    if (!element) return;
    m_snapshots.clear();
    m_effectIds.clear();
    m_value = VXValue();
    m_waitForEffectCompletion = false;
    m_quickEffectStop = false;
    dmxxml::getDouble(element, "duration", m_duration, true);
    dmxxml::getBool(element, "waitForEffectCompletion", m_waitForEffectCompletion);
    dmxxml::getBool(element, "quickEffectStop", m_quickEffectStop);
    VXString text;
    if (dmxxml::getString(element, "value", text)) m_value = VXValue(text);
    // The result is kept so that only a frame that really names its action can be turned into
    // Sound below: "Delay" with the value "horn.wav" becomes Sound, while a frame without an
    // action stays as it is.
    bool hadAction = dmxxml::getEnum(element, "action", kActionNames, kActionCount, m_action);
    dmxxml::getEnum(element, "trigger", kTriggerNames, kTriggerCount, m_trigger, kTriggerValues);
    // A switch is a fade that takes no time. This has to come after the duration was read, or the
    // file's value would overwrite the 0.
    if (m_action == Switch) {
        m_action = Fade;
        m_duration = 0.0;
    }
    // Older files wrote sound frames as "Delay" with the sound file in
    // "value"; no other delay carries a value.
    if (hadAction && m_action == Delay && !m_value.isNull() && !m_value.toString().isEmpty()) m_action = Sound;
    if (int n = dmxxml::countChildren(element, "device")) m_snapshots.ensureCapacity(uint64_t(n));
    dmxxml::eachChild(element, [&](xml::XmlNode* child) {
        if (dmxxml::isNamed(child, "device")) {
            // Filled in place: a show holds millions of these.
            DMXChannelSnapshot& s = m_snapshots.at(getSnapshotCount());
            // Both start from what the new entry holds, so a missing attribute changes nothing.
            int id = s.deviceId(), channel = s.channel(), value = 0;
            dmxxml::getIntFast(child, "id", id);
            dmxxml::getIntFast(child, "channel", channel);
            s.deviceId(id);
            s.channel(channel);
            if (dmxxml::getIntFast(child, "value", value)) s.setIntValue(value);
        } else if (dmxxml::isNamed(child, "effect")) {
            int id = 0;
            // An effect element whose id cannot be read adds nothing.
            if (dmxxml::getInt(child, "id", id)) m_effectIds.add(id);
        }
    });
}

// ---- DMXFrameSet

DMXFrameSet::DMXFrameSet() = default;
DMXFrameSet::DMXFrameSet(const DMXFrameSet& other) { *this = other; }

DMXFrameSet& DMXFrameSet::operator=(const DMXFrameSet& other) {
    if (this == &other) return *this;
    m_loopcount = other.m_loopcount;
    m_frames = other.m_frames;
    return *this;
}

DMXFrameSet::~DMXFrameSet() = default;

DMXFrame* DMXFrameSet::getFrame(int index) {
    if (index < 0 || index >= getFrameCount()) return nullptr;
    return &m_frames.at(index);
}

const DMXFrame* DMXFrameSet::getFrame(int index) const {
    if (index < 0 || index >= getFrameCount()) return nullptr;
    return &m_frames.get(index);
}

void DMXFrameSet::addSnapshot() {
    DMXFrame f;
    f.takeDeviceSnapshot();
    m_frames.add(f);
}

// Adds to what `ids` already holds, without duplicates and in order of first appearance: snapshots
// of devices 7, 3, 7 added to a list holding 3 give 3, 7.
void DMXFrameSet::getDeviceIdList(vexa::VXIntegerArray& ids) const {
    for (int i = 0; i < getFrameCount(); ++i) {
        const DMXFrame& f = m_frames.get(i);
        for (int k = 0; k < f.getSnapshotCount(); ++k) {
            int id = f.getSnapshot(k)->deviceId();
            if (!ids.contains(id)) ids.add(id);
        }
    }
}

void DMXFrameSet::addDeviceIds(std::unordered_set<int>& ids) const {
    for (int i = 0; i < getFrameCount(); ++i) {
        const DMXFrame& f = m_frames.get(i);
        for (int k = 0; k < f.getSnapshotCount(); ++k) ids.insert(f.getSnapshot(k)->deviceId());
    }
}

// A frame that loses all its snapshots stays in the set, so the number of steps and their
// durations do not change.
int DMXFrameSet::removeDevices(const std::unordered_set<int>& ids) {
    int removed = 0;
    for (int i = 0; i < getFrameCount(); ++i) removed += m_frames.at(i).removeDevices(ids);
    return removed;
}

void DMXFrameSet::save(xml::XmlNode* parent, const char* elementName) const {
    xml::XmlNode* e = dmxxml::addChild(parent, elementName);
    dmxxml::setAttr(e, "loopcount", m_loopcount);
    for (int i = 0; i < getFrameCount(); ++i) {
        dmxxml::addText(e, "\n\t\t\t\t");
        m_frames.get(i).save(e);
    }
    if (getFrameCount() > 0) dmxxml::addText(e, "\n\t\t\t");
}

void DMXFrameSet::load(xml::XmlNode* element) {
    if (!element) return;
    m_frames.clear();
    int loops = m_loopcount;
    // A negative or missing count leaves the old one, 1 in a new set; 0 is accepted because it
    // means endless.
    if (dmxxml::getInt(element, "loopcount", loops)) {
        if (loops >= 0)
            m_loopcount = loops;
        else
            theAppLog.warning("Frame set: loop count %d below 0, ignored\n", loops);
    }
    // Sized first: growing would copy every frame loaded so far.
    if (int n = dmxxml::countChildren(element, "frame")) m_frames.ensureCapacity(uint64_t(n));
    dmxxml::eachChild(element, [&](xml::XmlNode* child) {
        if (!dmxxml::isNamed(child, "frame")) return;
        // Indexing one past the end appends an empty frame, which is then loaded in place instead
        // of being built elsewhere and copied with all its snapshots.
        m_frames.at(getFrameCount()).load(child);
    });
}
