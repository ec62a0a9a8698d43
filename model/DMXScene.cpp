/*
 * Holds a scene's settings, devices and three-part frame sequence, and groups that point at scenes
 * they do not own, with XML reading and writing for both. Gathering devices, removing them and
 * saving each walk the start set, the main sets and the end set in that order. Membership lives on
 * both sides at run time, a pointer list in the group and a group pointer with its id in the
 * scene, but only the id in the scene is written to XML. After loading, scenes therefore have to
 * be added to their groups again to restore the pointers.
 */
#include "model/DMXScene.h"

#include "model/DMXXml.h"
#include "model/Kestcore.h"

using vexa::VXString;

// ---- DMXScene

DMXScene::DMXScene() = default;

DMXScene::DMXScene(const DMXScene& other) { *this = other; }

// Written by hand because the atomic manager and status members cannot be copied; a new member
// must be added here too. The group pointer and id are copied, but the group's own list is not
// touched.
DMXScene& DMXScene::operator=(const DMXScene& other) {
    if (this == &other) return *this;
    m_id = other.m_id;
    m_name = other.m_name;
    m_loopcount = other.m_loopcount;
    m_fgColor = other.m_fgColor;
    m_bgColor = other.m_bgColor;
    m_effect = other.m_effect;
    m_deviceIds = other.m_deviceIds;
    m_startSet = other.m_startSet;
    m_frameSets = other.m_frameSets;
    m_endSet = other.m_endSet;
    m_group = other.m_group;
    m_groupId = other.m_groupId;
    return *this;
}

DMXScene::~DMXScene() = default;

void DMXScene::group(DMXSceneGroup* g) {
    m_group = g;
    // The id is a copy taken now: a later change of the group's id does not reach the scene.
    m_groupId = g ? g->id() : 0;
}

DMXFrameSet* DMXScene::getFrameSet(int index) {
    // load appends by calling at() one past the end, so the range check here keeps a plain lookup
    // from adding a set.
    if (index < 0 || index >= getFrameSetCount()) return nullptr;
    return &m_frameSets.at(index);
}

const DMXFrameSet* DMXScene::getFrameSet(int index) const {
    if (index < 0 || index >= getFrameSetCount()) return nullptr;
    return &m_frameSets.get(index);
}

void DMXScene::clearFrameSets() {
    m_frameSets.clear();
    m_startSet.clearFrames();
    m_endSet.clearFrames();
}

void DMXScene::addDeviceIds(std::unordered_set<int>& ids) const {
    for (int id : m_deviceIds) ids.insert(id);
    m_startSet.addDeviceIds(ids);
    for (int i = 0; i < getFrameSetCount(); ++i) m_frameSets.get(i).addDeviceIds(ids);
    m_endSet.addDeviceIds(ids);
}

bool DMXScene::removeDevices(const std::unordered_set<int>& ids) {
    if (ids.empty()) return false;
    const int listed = m_deviceIds.size();
    int kept = 0;
    // Compacts in place, which works because kept never passes i. With the list 1, 2, 3, 2 and ids
    // {2}, the list becomes 1, 3 and removed starts at 2.
    for (int i = 0; i < listed; ++i) {
        const int id = m_deviceIds.get(i);
        if (!ids.count(id)) m_deviceIds.set(kept++, id);
    }
    m_deviceIds.setSize(kept);
    int removed = listed - kept;
    removed += m_startSet.removeDevices(ids);
    for (int i = 0; i < getFrameSetCount(); ++i) removed += m_frameSets.at(i).removeDevices(ids);
    removed += m_endSet.removeDevices(ids);
    return removed > 0;
}

void DMXScene::save(xml::XmlNode* parent) const {
    // The element name carries the effect flag; load reads it back from there.
    xml::XmlNode* e = dmxxml::addChild(parent, m_effect ? "effect" : "scene");
    dmxxml::setAttr(e, "id", m_id);
    if (m_groupId != 0) dmxxml::setAttr(e, "group", m_groupId);
    dmxxml::setAttr(e, "name", m_name);
    dmxxml::setAttr(e, "loopcount", m_loopcount);
    dmxxml::setAttr(e, "fgcolor", GetColorName(m_fgColor, true));
    dmxxml::setAttr(e, "bgcolor", GetColorName(m_bgColor, true));
    for (int id : m_deviceIds) {
        dmxxml::setAttr(dmxxml::addChild(e, "device"), "id", id);
        dmxxml::addText(e, "\n\t\t\t");
    }
    dmxxml::addText(e, "\n\t\t\t");
    m_startSet.save(e, "start");
    for (int i = 0; i < getFrameSetCount(); ++i) {
        dmxxml::addText(e, "\n\t\t\t");
        m_frameSets.get(i).save(e, "frameset");
    }
    dmxxml::addText(e, "\n\t\t\t");
    m_endSet.save(e, "end");
    dmxxml::addText(e, "\n\t\t");
}

void DMXScene::load(xml::XmlNode* element) {
    if (!element) return;
    m_deviceIds.clear();
    m_effect = element->name.equalsNoCase("effect");
    dmxxml::getInt(element, "id", m_id);
    // save leaves the attribute out for id 0, so a missing one means no group. The group pointer
    // is not set here.
    if (!dmxxml::getInt(element, "group", m_groupId)) m_groupId = 0;
    dmxxml::getString(element, "name", m_name);
    int loops = m_loopcount;
    if (dmxxml::getInt(element, "loopcount", loops)) {
        if (loops >= 0)
            m_loopcount = loops;
        else
            theAppLog.warning("Scene %s: loop count %d below 0, ignored\n", m_name.c_str(), loops);
    }
    dmxxml::getColor(element, "fgcolor", m_fgColor, 0);
    dmxxml::getColor(element, "bgcolor", m_bgColor, 0);
    m_frameSets.clear();
    // Sized first: growing would copy every set loaded so far.
    if (int n = dmxxml::countChildren(element, "frameset")) m_frameSets.ensureCapacity(uint64_t(n));
    dmxxml::eachChild(element, [&](xml::XmlNode* child) {
        const VXString& n = child->name;
        if (n == "frameset") {
            m_frameSets.at(getFrameSetCount()).load(child);
        } else if (n == "frame") {
            // A frame directly under the scene goes into the first main set, which at(0) creates
            // when there is none yet.
            DMXFrameSet& set = m_frameSets.at(0);
            set.m_frames.at(set.getFrameCount()).load(child);
        } else if (n == "start") {
            m_startSet.load(child);
        } else if (n == "end") {
            m_endSet.load(child);
        } else if (n == "device") {
            int id = 0;
            if (dmxxml::getInt(child, "id", id)) m_deviceIds.add(id);
        }
    });
}

// ---- DMXSceneGroup

DMXSceneGroup::DMXSceneGroup() = default;
DMXSceneGroup::DMXSceneGroup(const DMXSceneGroup& other) { *this = other; }

DMXSceneGroup& DMXSceneGroup::operator=(const DMXSceneGroup& other) {
    if (this == &other) return *this;
    m_id = other.m_id;
    m_name = other.m_name;
    m_fgColor = other.m_fgColor;
    m_bgColor = other.m_bgColor;
    m_scenes = other.m_scenes;
    return *this;
}

DMXSceneGroup::~DMXSceneGroup() = default;

DMXScene* DMXSceneGroup::scene(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return m_scenes.get(index);
}

void DMXSceneGroup::add(DMXScene* scene) {
    if (!scene) return;
    m_scenes.add(scene);
    scene->group(this);
}

void DMXSceneGroup::remove(DMXScene* scene) {
    for (int i = 0; i < count(); ++i) {
        // Addresses are compared before scene is used, so null or a scene of another group falls
        // through untouched. Only the first matching entry goes.
        if (m_scenes.get(i) == scene) {
            m_scenes.remove(i, 1);
            scene->group(nullptr);
            return;
        }
    }
}

void DMXSceneGroup::clear() {
    m_id = 0;
    m_fgColor = 0x00FFFFFF;
    m_bgColor = 0x000000;
    m_name.clear();
    m_scenes.clear();
}

void DMXSceneGroup::save(xml::XmlNode* parent) const {
    xml::XmlNode* e = dmxxml::addChild(parent, "group");
    dmxxml::setAttr(e, "id", m_id);
    dmxxml::setAttr(e, "name", m_name);
    dmxxml::setAttr(e, "fgcolor", GetColorName(m_fgColor, true));
    dmxxml::setAttr(e, "bgcolor", GetColorName(m_bgColor, true));
}

void DMXSceneGroup::load(xml::XmlNode* element) {
    if (!element) return;
    // clear() also empties the scene list, so load a group before adding scenes to it.
    clear();
    dmxxml::getInt(element, "id", m_id);
    dmxxml::getString(element, "name", m_name);
    dmxxml::getColor(element, "fgcolor", m_fgColor, 0);
    dmxxml::getColor(element, "bgcolor", m_bgColor, 0);
}
