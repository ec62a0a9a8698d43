// DMXScene: a scene or an effect (start sequence, main frame sets played a
// number of times, end sequence). DMXSceneGroup: a named, coloured group of
// scenes that it refers to without owning them.
#pragma once
#include <atomic>
#include <unordered_set>
#include "model/DMXColor.h"
#include "model/DMXFrame.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXValueArray.h"
#include "vexa/VXArray.h"

namespace xml { class XmlNode; }
class DMXSceneGroup;

class DMXScene {
public:
    enum Status { Stopped = 0, Starting = 1, Running = 2, Stopping = 3 };

    DMXScene();
    // Manager and status are run-time state: a copy starts stopped and an
    // assigned scene keeps its own.
    DMXScene(const DMXScene& other);
    DMXScene& operator=(const DMXScene& other);
    virtual ~DMXScene();

    int id() const { return m_id; }
    void id(int v) { m_id = v; }
    const vexa::VXString& name() const { return m_name; }
    void name(const vexa::VXString& v) { m_name = v; }
    int loopcount() const { return m_loopcount; }
    void loopcount(int v) { m_loopcount = v; }
    COLORREF fgColor() const { return m_fgColor; }
    void fgColor(COLORREF c) { m_fgColor = c; }
    COLORREF bgColor() const { return m_bgColor; }
    void bgColor(COLORREF c) { m_bgColor = c; }
    bool effect() const { return m_effect; }
    void effect(bool v) { m_effect = v; }
    // Run-time state written by the players and read by other threads.
    void* manager() const { return m_manager.load(std::memory_order_acquire); }
    void manager(void* m) { m_manager.store(m, std::memory_order_release); }
    int status() const { return m_status.load(std::memory_order_acquire); }
    void status(int s) { m_status.store(s, std::memory_order_release); }
    DMXSceneGroup* group() const { return m_group; }
    // Pointer and group id (0 for null).
    void group(DMXSceneGroup* g);
    int groupid() const { return m_groupId; }
    void groupid(int v) { m_groupId = v; }

    void addDevice(int id) { m_deviceIds.add(id); }
    int getDevice(int index) const { return m_deviceIds.get(index, 0); }
    int getDeviceCount() const { return m_deviceIds.size(); }
    void clearDevices() { m_deviceIds.clear(); }
    const vexa::VXIntegerArray& deviceIds() const { return m_deviceIds; }
    // Every device the scene names, into `ids`: its device list and the
    // snapshots of every frame (start, main and end sequences).
    void addDeviceIds(std::unordered_set<int>& ids) const;
    // Devices that leave the rig leave the scene too: out of the device
    // list and out of every frame. True when the scene named any of them.
    bool removeDevices(const std::unordered_set<int>& ids);

    DMXFrameSet* getStartFrameSet() { return &m_startSet; }
    DMXFrameSet* getEndFrameSet() { return &m_endSet; }
    const DMXFrameSet* getStartFrameSet() const { return &m_startSet; }
    const DMXFrameSet* getEndFrameSet() const { return &m_endSet; }
    int getFrameSetCount() const { return int(m_frameSets.size()); }
    DMXFrameSet* getFrameSet(int index);
    const DMXFrameSet* getFrameSet(int index) const;
    void addFrameSet(const DMXFrameSet& set) { m_frameSets.add(set); }
    // Removes the main frame sets and the frames of the start and end sets.
    void clearFrameSets();

    void load(xml::XmlNode* element);
    void save(xml::XmlNode* parent) const;

private:
    int m_id = 0;
    vexa::VXString m_name;
    int m_loopcount = 1;
    COLORREF m_fgColor = 0x000000;
    COLORREF m_bgColor = 0x6496C8;
    bool m_effect = false;
    vexa::VXIntegerArray m_deviceIds;
    DMXFrameSet m_startSet;
    vexa::VXArray<DMXFrameSet> m_frameSets;
    DMXFrameSet m_endSet;
    std::atomic<void*> m_manager{nullptr};
    std::atomic<int> m_status{Stopped};
    DMXSceneGroup* m_group = nullptr;
    int m_groupId = 0;
};

class DMXSceneGroup {
public:
    DMXSceneGroup();
    DMXSceneGroup(const DMXSceneGroup& other);
    DMXSceneGroup& operator=(const DMXSceneGroup& other);
    virtual ~DMXSceneGroup();

    int id() const { return m_id; }
    void id(int v) { m_id = v; }
    const vexa::VXString& name() const { return m_name; }
    void name(const vexa::VXString& v) { m_name = v; }
    COLORREF fgColor() const { return m_fgColor; }
    void fgColor(COLORREF c) { m_fgColor = c; }
    COLORREF bgColor() const { return m_bgColor; }
    void bgColor(COLORREF c) { m_bgColor = c; }
    int count() const { return int(m_scenes.size()); }
    DMXScene* scene(int index) const;

    // Appends and links the scene to this group.
    void add(DMXScene* scene);
    // Removes and unlinks; a scene not in the group is left alone.
    void remove(DMXScene* scene);
    // Resets the group; the removed scenes keep their group links.
    void clear();

    void load(xml::XmlNode* element);
    void save(xml::XmlNode* parent) const;

private:
    int m_id = 0;
    vexa::VXString m_name;
    COLORREF m_fgColor = 0x0080FFFF;
    COLORREF m_bgColor = 0x000000;
    vexa::VXArray<DMXScene*> m_scenes;
};
