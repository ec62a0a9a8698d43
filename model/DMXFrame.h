// DMXChannelSnapshot (device, channel, value), DMXFrame (one step of a scene
// or effect) and DMXFrameSet (frames played a number of times).
#pragma once
#include <unordered_set>
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXValue.h"
#include "platform/vexacore/VXValueArray.h"
#include "vexa/VXArray.h"
#include "vexa/VXIterator.h"

namespace xml { class XmlNode; }
class DMXDevice;

class DMXChannelSnapshot {
public:
    DMXChannelSnapshot() = default;
    DMXChannelSnapshot(int deviceId, int channel, const vexa::VXValue& value)
        : m_deviceId(deviceId), m_channel(channel), m_value(value) {}
    DMXChannelSnapshot(const DMXChannelSnapshot&) = default;
    DMXChannelSnapshot& operator=(const DMXChannelSnapshot&) = default;
    virtual ~DMXChannelSnapshot() = default;

    int deviceId() const { return m_deviceId; }
    void deviceId(int v) { m_deviceId = v; }
    int channel() const { return m_channel; }
    void channel(int v) { m_channel = v; }
    const vexa::VXValue& value() const { return m_value; }
    void value(const vexa::VXValue& v) { m_value = v; }
    // value(VXValue(v)) without the temporary.
    void setIntValue(int v) { m_value.setInt32(v); }

    // Same device and channel; the value is not compared.
    bool operator==(const DMXChannelSnapshot& o) const { return m_deviceId == o.m_deviceId && m_channel == o.m_channel; }

private:
    int m_deviceId = 0;
    int m_channel = 0;
    vexa::VXValue m_value{0};
};

class DMXFrame {
public:
    enum Action {
        Delay = 0, Fade = 1, Switch = 2, Save = 3, Restore = 4, EffectStart = 5, EffectStop = 6,
        EffectStopAll = 7, EffectStopGroup = 8, Sound = 9
    };
    enum Trigger { Auto = 0, Manual = 1, Beat = 2, SoundTrigger = 3, Default = 100, Any = 101 };

    DMXFrame();
    DMXFrame(const DMXFrame& other);
    DMXFrame& operator=(const DMXFrame& other);
    virtual ~DMXFrame();

    double duration() const { return m_duration; }
    void duration(double v) { m_duration = v; }
    int action() const { return m_action; }
    void action(int v) { m_action = v; }
    int trigger() const { return m_trigger; }
    void trigger(int v) { m_trigger = v; }
    bool waitForEffectCompletion() const { return m_waitForEffectCompletion; }
    void waitForEffectCompletion(bool v) { m_waitForEffectCompletion = v; }
    bool quickEffectStop() const { return m_quickEffectStop; }
    void quickEffectStop(bool v) { m_quickEffectStop = v; }
    // Extra value of the action: the sound file of a Sound frame.
    const vexa::VXValue& value() const { return m_value; }
    void value(const vexa::VXValue& v) { m_value = v; }
    // value(VXValue(v)) without the temporary.
    void setIntValue(int v) { m_value.setInt32(v); }

    static vexa::VXString actionAsString(int action);
    vexa::VXString actionAsString() const { return actionAsString(m_action); }
    static vexa::VXString triggerAsString(int trigger);
    vexa::VXString triggerAsString() const { return triggerAsString(m_trigger); }
    vexa::VXString durationAsString() const;

    // Snapshots.
    int getSnapshotCount() const { return int(m_snapshots.size()); }
    DMXChannelSnapshot* getSnapshot(int index);
    const DMXChannelSnapshot* getSnapshot(int index) const;
    void addSnapshot(const DMXChannelSnapshot& s) { m_snapshots.add(s); }
    void clearSnapshots() { m_snapshots.clear(); }
    vexa::VXArray<DMXChannelSnapshot>& snapshots() { return m_snapshots; }
    const vexa::VXArray<DMXChannelSnapshot>& snapshots() const { return m_snapshots; }

    // Effect ids (group ids for EffectStopGroup).
    vexa::VXIntegerArray& effectIds() { return m_effectIds; }
    const vexa::VXIntegerArray& effectIds() const { return m_effectIds; }

    // Records every non-zero channel value (virtual masters included) of
    // the devices; values of devices in no universe are not recorded.
    void takeDeviceSnapshot(vexa::VXIterator<DMXDevice*>& devices, bool clearFirst);
    // The same over the devices of every universe.
    void takeDeviceSnapshot();
    // Sets every snapshot's value on its device (master 255).
    void loadDeviceSnapshot();
    int getChannelValue(int deviceId, int channel, int def) const;
    // Drops the snapshots of these devices (they leave the rig): the number
    // dropped.
    int removeDevices(const std::unordered_set<int>& ids);

    void load(xml::XmlNode* element);
    void save(xml::XmlNode* parent) const;

private:
    double m_duration = 0.0;
    int m_action = Delay;
    int m_trigger = Auto;
    bool m_waitForEffectCompletion = false;
    bool m_quickEffectStop = false;
    vexa::VXArray<DMXChannelSnapshot> m_snapshots;
    vexa::VXIntegerArray m_effectIds;
    vexa::VXValue m_value;
};

class DMXFrameSet {
public:
    DMXFrameSet();
    DMXFrameSet(const DMXFrameSet& other);
    DMXFrameSet& operator=(const DMXFrameSet& other);
    virtual ~DMXFrameSet();

    // 0 = for ever.
    int loopcount() const { return m_loopcount; }
    void loopcount(int v) { m_loopcount = v; }
    int getFrameCount() const { return int(m_frames.size()); }
    DMXFrame* getFrame(int index);
    const DMXFrame* getFrame(int index) const;
    void addFrame(const DMXFrame& frame) { m_frames.add(frame); }
    void addFrame(const DMXFrame* frame) { if (frame) m_frames.add(*frame); }
    void clearFrames() { m_frames.clear(); }
    // Appends a frame holding a snapshot of the whole rig.
    void addSnapshot();
    void getDeviceIdList(vexa::VXIntegerArray& ids) const;
    // Every device id a snapshot of a frame names, into `ids`.
    void addDeviceIds(std::unordered_set<int>& ids) const;
    // DMXFrame::removeDevices on every frame: the number of snapshots dropped.
    int removeDevices(const std::unordered_set<int>& ids);

    void load(xml::XmlNode* element);
    void save(xml::XmlNode* parent, const char* elementName) const;

private:
    friend class DMXScene;   // loads frames of older files in place
    int m_loopcount = 1;
    vexa::VXArray<DMXFrame> m_frames;
};
