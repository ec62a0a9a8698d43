// DMXObject: a table of named values (controller settings and the like) with
// typed getters, and its message and XML forms.
#pragma once
#include "platform/vexacore/VXAssocArray.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXValue.h"
#include "platform/vexacore/VXValueArray.h"

namespace vexa { class VXMsg; }
namespace xml { class XmlNode; }

class DMXObject {
public:
    // Message fields of the named-value form: a name, then its value.
    static constexpr unsigned kNameField = 13;
    static constexpr unsigned kValueField = 14;

    DMXObject();
    DMXObject(const DMXObject& other);
    DMXObject& operator=(const DMXObject& other);
    virtual ~DMXObject();

    virtual void clearValues();
    virtual void setValue(const vexa::VXString& name, const vexa::VXValue& value);
    // An empty value when the name is absent.
    virtual vexa::VXValue getValue(const vexa::VXString& name);
    // Clears `out`, then fills it when the name is present.
    virtual bool getValue(const vexa::VXString& name, vexa::VXValue& out) const;

    int getInt32Value(const vexa::VXString& name, int def) const;
    int getIntegerValue(const vexa::VXString& name, int def) const { return getInt32Value(name, def); }
    unsigned getUInt32Value(const vexa::VXString& name, unsigned def) const;
    vexa::VXString getStringValue(const vexa::VXString& name, const vexa::VXString& def) const;

    vexa::VXStringArray valueNames() const;

    void saveValues(vexa::VXMsg& msg) const;
    void loadValues(const vexa::VXMsg& msg);
    // One child element per name. A name that is not a valid element name is
    // left out (with a warning) so the document stays well formed; the
    // result is false when that happened.
    bool saveValues(xml::XmlNode* element) const;
    void loadValues(xml::XmlNode* element);

    // Whether `name` can be written as an XML element name.
    static bool isValidElementName(const vexa::VXString& name);

private:
    vexa::VXValueAssocArray m_values{true};
};

// A named-value object with nothing of its own.
class DMXDeviceInfo : public DMXObject {
public:
    DMXDeviceInfo() = default;
    ~DMXDeviceInfo() override;
    void clear() { clearValues(); }
};
