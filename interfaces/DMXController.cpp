/*
 * Shared behaviour under the interface drivers: pushing a whole universe state out, tracking
 * failed opens and writes, and storing settings as XML or as a message. Opening and releasing a
 * hold both end in refreshChannels, which reaches the hardware through the virtual calls a driver
 * supplies. The failure flags are atomics that also decide what gets logged, so they are read
 * before they are overwritten.
 */
#include "interfaces/DMXController.h"

#include <cerrno>
#include "model/DMXDevice.h"
#include "model/DMXXml.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXMsg.h"
#include "platform/vexamarkup/XmlNode.h"

using vexa::VXMsg;
using vexa::VXMsgField;
using vexa::VXString;
using vexa::VXValue;

DMXController::DMXController(int classid, int type) : m_type(type), m_classid(classid) {}

DMXController::~DMXController() = default;

// Results of the single writes are dropped, so VX_OK says only that the interface was open at the
// start. Slot 0, the start code, goes through setChannelValue like the rest.
vexa::VXStatus DMXController::refreshChannels(const uint8_t* slots, int count) {
    if (!isOpen())
        return vexa::VX_E_NOT_OPEN;
    setMaxChannel(count);
    for (int s = 0; s < count; ++s)
        setChannelValue(s, VXValue(int(slots[s])));
    return vexa::VX_OK;
}

// The status is that of the open alone; a refresh that fails afterwards is not reported.
vexa::VXStatus DMXController::openWith(const uint8_t* slots, int count) {
    const vexa::VXStatus st = open();
    if (st == vexa::VX_OK)
        refreshChannels(slots, count);
    return st;
}

void DMXController::releaseOutputWith(const uint8_t* slots, int count) {
    // The hold must end first: values given while it lasts count as not sent.
    holdOutput(false);
    refreshChannels(slots, count);
}

// Does nothing unless a write had failed, so calling it after each good write logs one line per
// recovery.
void DMXController::writesTaken() {
    if (!writeFailed())
        return;
    // Said before the output counts again, so the line is there by then.
    theAppLog.info("Controller ID %d: the interface takes frames again\n", id());
    writeFailed(false);
}

bool DMXController::openFailed(int err) {
    // The old flags are kept because the next two lines replace them. EBUSY twice in a row returns
    // true, then false; EBUSY followed by EACCES returns true both times, as the reason changed.
    const bool wasHeld = heldElsewhere(), wasRefused = accessRefused();
    heldElsewhere(err == EBUSY);
    m_accessRefused.store(err == EACCES || err == EPERM, std::memory_order_relaxed);
    // Tried again after a failed write: that failure was said.
    return !(wasHeld && heldElsewhere()) && !(wasRefused && accessRefused()) && !writeFailed();
}

VXString DMXController::typeAsString(int type) {
    switch (type) {
    case TypeUSBDMX: return "USB DMX";
    case TypeK8062: return "K8062 (Native)";
    case TypeDMXServer: return "DMX Server";
    case TypeRelay: return "Relay";
    case TypeEnttecUSBPro: return "ENTTEC DMX USB PRO";
    case TypeOpenDMX: return "Open DMX";
    default: return "Unknown";
    }
}

VXString DMXController::classAsString() const {
    return DMXDevice::classAsString(m_classid);
}

VXString DMXController::description() const {
    return name() + "\n(" + typeAsString() + ")";
}

xml::XmlNode* DMXController::save(xml::XmlNode* parent) const {
    if (!parent)
        return nullptr;
    xml::XmlNode* e = dmxxml::addChild(parent, "controller");
    dmxxml::setAttr(e, "id", m_id);
    dmxxml::setAttr(e, "type", m_type);
    vexa::VXStringArray names = valueNames();
    for (const VXString& key : names) {
        // Setting names become XML tags, so an unusable one is skipped with a warning and the
        // remaining settings are still written.
        if (!isValidElementName(key)) {
            theAppLog.warning("Controller %d: setting \"%s\" is not a valid element name, not written\n", m_id,
                              key.c_str());
            continue;
        }
        VXValue v;
        getValue(key, v);
        dmxxml::addText(e, "\n\t\t");
        dmxxml::addChild(e, key.c_str())->addValue(v);
    }
    if (!names.isEmpty())
        dmxxml::addText(e, "\n\t");
    return e;
}

void DMXController::load(xml::XmlNode* element) {
    if (!element)
        return;
    dmxxml::getInt(element, "id", m_id);
    dmxxml::getInt(element, "type", m_type);
    VXString cls;
    if (dmxxml::getString(element, "class", cls)) {
        // Parsed into a copy, so an unknown class leaves m_classid as it was.
        int c = m_classid;
        if (DMXDevice::classFromString(cls, c))
            m_classid = c;
        else
            theAppLog.warning("Controller %d: class \"%s\" unknown, ignored\n", m_id, cls.c_str());
    }
    loadValues(element);
}

void DMXController::save(VXMsg& msg) const {
    msg.add(VXMsgField(kIdField, m_id));
    msg.add(VXMsgField(kTypeField, m_type));
    msg.add(VXMsgField(kClassField, m_classid));
    saveValues(msg);
}

void DMXController::load(const VXMsg& msg) {
    VXMsgField f;
    if (msg.findField(kIdField, f))
        m_id = f.toInt32();
    if (msg.findField(kTypeField, f))
        m_type = f.toInt32();
    loadValues(msg);
}
