// Interfaces that open or not as a test says, for the rig panels' tests.
#pragma once
#include "tests/manager/app/AppTestSupport.h"
#include "platform/vexamarkup/XmlFile.h"
#include <set>
#include <string>

class StubController : public DMXController {
public:
    StubController(std::set<std::string>& attached, int type) : DMXController(1, type), m_attached(attached) {}
    vexa::VXStatus open() override
    {
        m_open = m_attached.count(getStringValue("device", "")) > 0;
        return m_open ? vexa::VX_OK : vexa::VX_E_NOT_FOUND;
    }
    vexa::VXStatus close() override
    {
        m_open = false;
        return vexa::VX_OK;
    }
    bool isOpen() override { return m_open; }
    bool verify() override { return m_open; }
    vexa::VXStatus setChannelValue(int, const vexa::VXValue&) override { return vexa::VX_OK; }
    vexa::VXStatus setMaxChannel(int) override { return vexa::VX_OK; }

private:
    std::set<std::string>& m_attached;
    bool m_open = false;
};

// Type 1 only; the others have no driver (kept from the file).
class StubFactory : public NoHardwareFactory {
public:
    DMXController* create(int type) override { return type == 1 ? new StubController(attached, type) : nullptr; }
    bool findInstances(int type, vexa::VXStringArray& out) override
    {
        out.clear();
        if (type == 1)
            for (const std::string& d : attached)
                out.add(d);
        return out.size() > 0;
    }
    std::set<std::string> attached{"ttyUSB0"};
};

// Loads controller elements into theMgrBase's controller manager as the
// controllers file would; false when the text is not XML.
inline bool loadControllerText(const std::string& text)
{
    xml::XmlFile doc;
    if (doc.parse(text) != 0)
        return false;
    for (xml::XmlNode* e : doc.elements())
        theMgrBase.controllerManager().loadAllControllers(e, true);
    return true;
}

// Three controllers: "Front" opens (ttyUSB0), "Back" does not and "Relay"
// has no driver, so both are kept.
constexpr const char* kThreeControllers =
    "<controllers>"
    "<controller id=\"1\" type=\"1\"><device>ttyUSB0</device><name>Front</name></controller>"
    "<controller id=\"2\" type=\"1\"><device>ttyUSB7</device><name>Back</name></controller>"
    "<controller id=\"3\" type=\"4\"><name>Relay</name></controller>"
    "</controllers>";
