/*
 * Keeps named values in one associative table and moves them to and from two outer forms: a flat
 * message of alternating name and value fields, and an XML element with one child per name. The
 * typed getters go through the two-argument getValue, and both loaders empty the table and then
 * refill it through the virtual clearValues and setValue, so an override in a subclass sees loaded
 * values too. The savers walk the table itself by index.
 */
#include "model/DMXObject.h"

#include "model/Kestcore.h"
#include "platform/vexacore/VXMsg.h"
#include "platform/vexamarkup/XmlNode.h"

using vexa::VXMsg;
using vexa::VXMsgField;
using vexa::VXString;
using vexa::VXValue;

DMXObject::DMXObject() = default;
DMXObject::DMXObject(const DMXObject& other) = default;
DMXObject& DMXObject::operator=(const DMXObject& other) = default;
DMXObject::~DMXObject() = default;

void DMXObject::clearValues() { m_values.clear(); }

void DMXObject::setValue(const VXString& name, const VXValue& value) { m_values.set(name, value); }

VXValue DMXObject::getValue(const VXString& name) {
    VXValue v;
    getValue(name, v);
    return v;
}

bool DMXObject::getValue(const VXString& name, VXValue& out) const {
    out = VXValue();
    return m_values.lookup(name, out);
}

// The default stands in only for an absent name. A value that is present but does not hold a
// number still goes through toInt32, and def is not used.
int DMXObject::getInt32Value(const VXString& name, int def) const {
    VXValue v;
    return getValue(name, v) ? v.toInt32() : def;
}

unsigned DMXObject::getUInt32Value(const VXString& name, unsigned def) const {
    VXValue v;
    return getValue(name, v) ? v.toUInt32() : def;
}

VXString DMXObject::getStringValue(const VXString& name, const VXString& def) const {
    VXValue v;
    return getValue(name, v) ? v.toString() : def;
}

vexa::VXStringArray DMXObject::valueNames() const { return m_values.keysArray(); }

void DMXObject::saveValues(VXMsg& msg) const {
    for (int i = 0; i < m_values.size(); ++i) {
        msg.add(VXMsgField(kNameField, m_values.keyAt(i)));
        msg.add(VXMsgField(kValueField, m_values.valueAt(i)));
    }
}

// Order matters: a name field stays current until the next one, so its value field must follow it.
// Other field numbers are skipped.
void DMXObject::loadValues(const VXMsg& msg) {
    clearValues();
    VXString current;
    for (const VXMsgField& f : msg.fields()) {
        if (f.number() == kNameField)
            current = f.toString();
        else if (f.number() == kValueField)
            setValue(current, f.value());
    }
}

bool DMXObject::saveValues(xml::XmlNode* element) const {
    if (!element) return false;
    bool all = true;
    for (int i = 0; i < m_values.size(); ++i) {
        const VXString& name = m_values.keyAt(i);
        if (!isValidElementName(name)) {
            theAppLog.warning("Setting \"%s\" is not a valid element name, not written\n",
                                            name.c_str());
            all = false;
            continue;
        }
        element->addNode(name)->addValue(m_values.valueAt(i));
    }
    return all;
}

void DMXObject::loadValues(xml::XmlNode* element) {
    clearValues();
    // The table is already empty here, so a null element leaves no values behind.
    if (!element) return;
    for (const auto& child : element->children()) {
        xml::XmlNode* n = child->asNode();
        // Values come back as strings whatever type was saved; the typed getters convert them on
        // reading.
        if (n) setValue(n->name, VXValue(n->toString()));
    }
}

bool DMXObject::isValidElementName(const VXString& name) {
    // XML names, kept to the ASCII subset: a letter or '_' first, then
    // letters, digits, '_', '-', '.'; never starting with "xml".
    if (name.isEmpty() || name.size() > 256) return false;
    auto alpha = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha((unsigned char)name[0])) return false;
    for (unsigned char c : name)
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
    return !name.startsWith("xml", VXString::CaseInsensitive);
}

DMXDeviceInfo::~DMXDeviceInfo() = default;
