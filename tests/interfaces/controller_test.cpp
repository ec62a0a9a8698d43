// The controller base: names, the element and message forms, and the common
// rule of a new maximum channel.
#include <gtest/gtest.h>
#include <type_traits>
#include <vector>
#include "interfaces/DMXController.h"
#include "platform/vexacore/VXMsg.h"
#include "platform/vexamarkup/XmlFile.h"

using vexa::VXStatus;
using vexa::VXString;
using vexa::VXValue;

namespace {

// Records the channels the base class zeroes.
class RecordingController : public DMXController {
public:
    RecordingController(int type = TypeEnttecUSBPro) : DMXController(1, type) {}
    VXStatus open() override { m_open = true; return vexa::VX_OK; }
    VXStatus close() override { m_open = false; return vexa::VX_OK; }
    bool isOpen() override { return m_open; }
    bool verify() override { return m_open; }
    // Records the channel together with the maximum in force at that moment, so a test can tell
    // whether the zeroing came before or after the change. The value itself is not kept.
    VXStatus setChannelValue(int channel, const VXValue& value) override {
        if (!m_open) return vexa::VX_E_NOT_OPEN;
        zeroed.push_back({channel, getMaxChannel()});
        return vexa::VX_OK;
    }
    // The open check comes before changeMaxChannel, so a closed controller zeroes nothing and
    // keeps its maximum. The base does the zeroing through the virtual setChannelValue above, and
    // the lambda notes each n handed to the driver's own step.
    VXStatus setMaxChannel(int n) override {
        if (!m_open) return vexa::VX_E_NOT_OPEN;
        changeMaxChannel(n, [&] { stored.push_back(n); });
        return vexa::VX_OK;
    }
    // Channel and the maximum at the moment it was zeroed.
    std::vector<std::pair<int, int>> zeroed;
    std::vector<int> stored;

private:
    bool m_open = false;
};

// Builds the expected record with both ends included: run(5, 10, 10) gives six pairs, {5, 10} up
// to {10, 10}.
std::vector<std::pair<int, int>> run(int from, int to, int maxDuring) {
    std::vector<std::pair<int, int>> out;
    for (int c = from; c <= to; ++c) out.push_back({c, maxDuring});
    return out;
}

} // namespace

// A copy would close the interface, or join the thread, of the original.
static_assert(!std::is_copy_constructible_v<DMXController> && !std::is_copy_assignable_v<DMXController>);

TEST(DMXController, TypeNamesAndDescription) {
    const std::pair<int, const char*> names[] = {
        {1, "USB DMX"}, {2, "K8062 (Native)"}, {3, "DMX Server"}, {4, "Relay"},
        {5, "ENTTEC DMX USB PRO"}, {6, "Open DMX"}, {0, "Unknown"}, {7, "Unknown"}, {-1, "Unknown"},
    };
    for (const auto& [type, name] : names)
        EXPECT_EQ(DMXController::typeAsString(type), name) << type;
    RecordingController c;
    c.name("Stage");
    EXPECT_EQ(c.description(), "Stage\n(ENTTEC DMX USB PRO)");
    EXPECT_EQ(c.classAsString(), "dmx");
    EXPECT_EQ(c.getMaxChannel(), 0);
    EXPECT_EQ(c.universe(), nullptr);
    // Filled with 7 rather than 0, so an untouched buffer can be told from one that was zeroed.
    unsigned char out[4] = {7, 7, 7, 7};
    c.getChannelValues(1, 4, out);
    EXPECT_EQ(out[0], 7) << "the base reads nothing";
    EXPECT_FALSE(c.canReadChannelValues());
    EXPECT_FALSE(c.startReadingChannelValues());
}

TEST(DMXController, NewMaximumZeroesBothEndsIncluded) {
    RecordingController c;
    // Without the open, setMaxChannel would return VX_E_NOT_OPEN and nothing would be recorded.
    c.open();
    c.setMaxChannel(10);
    // The maximum starts at 0, so growing to 10 zeroes eleven channels, 0 to 10, each seeing the
    // new maximum.
    EXPECT_EQ(c.zeroed, run(0, 10, 10)) << "growing: after the change";
    c.zeroed.clear();
    c.setMaxChannel(5);
    // Going from 10 to 5 zeroes 5 to 10 while the maximum is still 10. Channel 5 is zeroed too,
    // though it stays within the new range.
    EXPECT_EQ(c.zeroed, run(5, 10, 10)) << "shrinking: before the change";
    EXPECT_EQ(c.getMaxChannel(), 5);
    c.zeroed.clear();
    c.setMaxChannel(12);
    EXPECT_EQ(c.zeroed, run(5, 12, 12));
    // The lambda ran once for each of the three changes, shrinking included.
    EXPECT_EQ(c.stored, (std::vector<int>{10, 5, 12}));
}

TEST(DMXController, ClosedControllerRefusesAndKeepsItsMaximum) {
    RecordingController c;
    c.open();
    c.setMaxChannel(10);
    c.close();
    // Drops the entries left by the change to 10, so anything found below comes from the refused
    // calls.
    c.zeroed.clear();
    EXPECT_EQ(c.setMaxChannel(3), vexa::VX_E_NOT_OPEN);
    EXPECT_EQ(c.setChannelValue(1, VXValue(5)), vexa::VX_E_NOT_OPEN);
    EXPECT_EQ(c.getMaxChannel(), 10);
    EXPECT_TRUE(c.zeroed.empty());
}

TEST(DMXController, ElementFormRoundTrip) {
    RecordingController c(DMXController::TypeOpenDMX);
    c.id(7);
    c.name("Front");
    c.setValue("device", VXValue("/dev/serial/by-id/usb-FTDI_A1-if00-port0"));
    c.setValue("BaudRate", VXValue(250000));
    xml::XmlFile doc;
    xml::XmlNode* root = doc.addNode("controllers");
    xml::XmlNode* e = c.save(root);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, "controller");
    EXPECT_EQ(e->attributeName(0), "id");
    EXPECT_EQ(e->attributeName(1), "type");
    EXPECT_FALSE(e->hasAttr("class"));

    xml::XmlFile reread;
    // Loading from reparsed text rather than from doc proves that the values survive
    // serialization.
    ASSERT_EQ(reread.parse(doc.serialize()), vexa::VX_OK);
    EXPECT_NE(doc.serialize().find("<controller id=\"7\" type=\"6\">\n\t\t<"), std::string::npos) << doc.serialize();
    xml::XmlNode* back = reread.findNode("controllers") ? reread.findNode("controllers")->findNode("controller")
                                                       : nullptr;
    ASSERT_NE(back, nullptr);
    // Type 0 and a leftover value differ from what was saved, so the checks below pass only if
    // load replaces them.
    RecordingController d(0);
    d.setValue("stale", VXValue(1));
    d.load(back);
    EXPECT_EQ(d.id(), 7);
    EXPECT_EQ(d.type(), DMXController::TypeOpenDMX);
    EXPECT_EQ(d.name(), "Front");
    EXPECT_EQ(d.getStringValue("device", ""), "/dev/serial/by-id/usb-FTDI_A1-if00-port0");
    EXPECT_EQ(d.getInt32Value("BaudRate", 0), 250000);
    // The default comes back because load discards values the element does not carry instead of
    // merging them.
    EXPECT_EQ(d.getStringValue("stale", "gone"), "gone");
}

TEST(DMXController, ElementClassAttribute) {
    // Names match in any case shown here and a number is taken as it is. Unknown text gives 1, the
    // class a new controller also has.
    const std::pair<const char*, int> cases[] = {{"Relay", 2}, {"PROJECTOR", 3}, {"0", 0}, {"bogus", 1}};
    for (const auto& [text, expected] : cases) {
        xml::XmlFile doc;
        // The VXString comes first because two plain C strings cannot be joined with +.
        ASSERT_EQ(doc.parse(VXString("<controller id=\"3\" class=\"") + text + "\"/>"), vexa::VX_OK);
        RecordingController c;
        c.load(doc.findNode("controller"));
        EXPECT_EQ(c.classid(), expected) << text;
        EXPECT_EQ(c.id(), 3);
        EXPECT_EQ(c.type(), DMXController::TypeEnttecUSBPro) << "a missing type stays";
    }
}

TEST(DMXController, MessageFormRoundTrip) {
    RecordingController c(DMXController::TypeUSBDMX);
    c.id(42);
    c.classid(2);
    c.name("Input");
    c.setValue("device", VXValue("ttyUSB3"));
    vexa::VXMsg msg;
    c.save(msg);
    // Stops the test before the indexed reads below could go past the last field.
    ASSERT_GE(msg.getFieldCount(), 3);
    EXPECT_EQ(msg.getField(0).number(), 15u);
    EXPECT_EQ(msg.getField(1).number(), 17u);
    EXPECT_EQ(msg.getField(2).number(), 104u);
    // The third field carries the class set above, so save writes it even though load leaves it
    // alone.
    EXPECT_EQ(msg.getField(2).toInt32(), 2);

    RecordingController d(0);
    d.load(msg);
    EXPECT_EQ(d.id(), 42);
    EXPECT_EQ(d.type(), DMXController::TypeUSBDMX);
    EXPECT_EQ(d.classid(), 1) << "the class is not read back";
    EXPECT_EQ(d.name(), "Input");
    EXPECT_EQ(d.getStringValue("device", ""), "ttyUSB3");
}
