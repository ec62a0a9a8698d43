// Named-value objects and their message and XML forms.
#include "model/DMXObject.h"
#include "model_support.h"
#include "platform/vexacore/VXMsg.h"

using modeltest::parse;
using modeltest::saved;
using vexa::VXMsg;
using vexa::VXMsgField;
using vexa::VXValue;

namespace {

TEST(Object, TypedGettersGiveTheDefaultWhenAbsent) {
    DMXObject o;
    EXPECT_EQ(o.getInt32Value("port", 0), 0);
    // The value is stored as text and converted on reading, so the integer getters all see 8080.
    o.setValue("port", VXValue("8080"));
    EXPECT_EQ(o.getInt32Value("port", 0), 8080);
    EXPECT_EQ(o.getIntegerValue("port", 0), 8080);
    EXPECT_EQ(o.getUInt32Value("port", 1u), 8080u);
    EXPECT_EQ(o.getStringValue("host", "none"), "none");
    EXPECT_TRUE(o.getValue("host").isNull());
    // It starts as 5 to show that a failed lookup overwrites it with null, so a caller cannot keep
    // a default in the variable it passes.
    VXValue out(5);
    EXPECT_FALSE(o.getValue("host", out));
    EXPECT_TRUE(out.isNull()) << "out is cleared first";
}

// A subclass that overrides the lookup changes what the typed getters give.
class Defaults : public DMXObject {
public:
    bool getValue(const vexa::VXString& name, VXValue& out) const override {
        // The stored value is looked up first, so the built-in default applies just when nothing
        // was set.
        if (DMXObject::getValue(name, out)) return true;
        if (name == "BaudRate") { out = VXValue(256000); return true; }
        return false;
    }
};

TEST(Object, TypedGettersGoThroughTheVirtualLookup) {
    Defaults d;
    // Nothing is stored and the caller's default is 0, so 256000 can come from the override alone.
    EXPECT_EQ(d.getInt32Value("BaudRate", 0), 256000);
}

TEST(Object, MessageForm) {
    VXMsg m(1);
    // Field 13 names the value and the field 14 after it supplies it. Other numbers, such as 99,
    // are passed over. When several values follow one name the last wins, so "b" ends as 3.
    m.add(VXMsgField(13, "a"));
    m.add(VXMsgField(14, 1));
    m.add(VXMsgField(99, 7));
    m.add(VXMsgField(13, "b"));
    m.add(VXMsgField(14, 2));
    m.add(VXMsgField(14, 3));
    DMXObject o;
    // Loading replaces the old contents, so this value must be gone afterwards.
    o.setValue("gone", VXValue(1));
    o.loadValues(m);
    EXPECT_EQ(o.getInt32Value("a", 0), 1);
    EXPECT_EQ(o.getInt32Value("b", 0), 3);
    VXValue gone;
    EXPECT_FALSE(o.getValue("gone", gone));
    EXPECT_EQ(o.valueNames().size(), 2);

    VXMsg only(1);
    // A value with no name before it is stored under the empty name. The name "b" from the earlier
    // message does not carry over.
    only.add(VXMsgField(14, 5));
    o.loadValues(only);
    EXPECT_EQ(o.getInt32Value("", 0), 5);

    VXMsg out(2);
    DMXObject copy;
    copy.setValue("x", VXValue(4));
    copy.setValue("y", VXValue("z"));
    copy.saveValues(out);
    // Two values make four fields, with each name directly ahead of its value, the order
    // loadValues() relies on.
    ASSERT_EQ(out.getFieldCount(), 4);
    EXPECT_EQ(out.getField(0).number(), 13u);
    EXPECT_EQ(out.getField(0).toString(), "x");
    EXPECT_EQ(out.getField(1).number(), 14u);
    EXPECT_EQ(out.getField(1).toInt32(), 4);
}

TEST(Object, XmlFormReplacesEveryValueAndGivesText) {
    DMXObject o;
    o.setValue("name", VXValue("Stage <1>"));
    o.setValue("port", VXValue(10405));
    xml::XmlFile doc;
    xml::XmlNode* e = doc.addNode("controller");
    EXPECT_TRUE(o.saveValues(e));
    DMXObject back;
    back.setValue("stale", VXValue(1));
    back.loadValues(e);
    VXValue stale;
    EXPECT_FALSE(back.getValue("stale", stale));
    EXPECT_EQ(back.getStringValue("name", ""), "Stage <1>");
    VXValue port;
    ASSERT_TRUE(back.getValue("port", port));
    // XML does not keep the type: the integer 10405 comes back as a string, and the typed getter
    // converts it.
    EXPECT_TRUE(port.isString());
    EXPECT_EQ(back.getInt32Value("port", 0), 10405);
}

TEST(Object, KeysThatAreNoElementNamesAreNotWritten) {
    DMXObject o;
    o.setValue("good", VXValue(1));
    // The names are empty, begin with a digit, contain a space, markup or a slash, or begin with
    // the reserved "xml". The result is false if any is skipped, but the good value is still
    // written and the document still parses.
    for (const char* bad : {"", "1abc", "a b", "a<b", "xmlthing", "a/b"}) o.setValue(bad, VXValue(2));
    xml::XmlFile doc;
    xml::XmlNode* e = doc.addNode("controller");
    vexa::VXLogCapture log(theAppLog);
    EXPECT_FALSE(o.saveValues(e));
    EXPECT_EQ(e->elements().size(), 1u);
    EXPECT_TRUE(log.contains("not a valid element name"));
    xml::XmlFile again;
    EXPECT_EQ(again.parse(doc.serialize()), 0u);
    DMXDeviceInfo info;
    info.setValue("a", VXValue(1));
    info.clear();
    EXPECT_EQ(info.valueNames().size(), 0);
}

} // namespace
