// Hostile files: every loader gives a defined result and a log line, never a
// crash, a hang or an unbounded allocation.
#include "model/DMXScene.h"
#include <set>
#include "model_support.h"

using modeltest::parse;

namespace {

class Hostile : public modeltest::ModelTest {};

// Some texts fail to parse and one is a bare declaration with no element, but parse() returns null
// for them all. A caller may hand that null straight to a loader, and the objects then keep their
// initial state, such as id 0.
TEST_F(Hostile, NotXmlOrNoElementGivesNoRootAndLoadersIgnoreNull) {
    for (const char* text : {"", "not xml", "<a><b></a>", "<?xml version=\"1.0\"?>", "\x01\x02\xff"}) {
        xml::XmlFile doc;
        EXPECT_EQ(parse(doc, text), nullptr) << text;
    }
    DMXChannel c;
    c.load(nullptr);
    DMXChannelRange r;
    r.load(nullptr);
    DMXDevice d;
    d.load(nullptr, nullptr);
    DMXUniverse u;
    u.load(nullptr);
    DMXDeviceTemplate t;
    t.load(nullptr);
    DMXFrame f;
    f.load(nullptr);
    DMXFrameSet fs;
    fs.load(nullptr);
    DMXScene s;
    s.load(nullptr);
    DMXSceneGroup g;
    g.load(nullptr);
    EXPECT_EQ(d.id(), 0);
    EXPECT_EQ(s.getFrameSetCount(), 0);
}

TEST_F(Hostile, WrongRootsReadNothingHarmful) {
    xml::XmlFile doc;
    xml::XmlNode* scene = parse(doc, R"(<scene id="3"><device id="1" channels="2"/></scene>)");
    DMXUniverse u;
    u.load(scene);
    EXPECT_EQ(u.devicecount(), 0) << "no id: nothing read";
    DMXDevice d;
    // A device reads the id from whatever element it is given, here 3. The channel count belongs
    // to the child element and is not picked up, so it stays 0.
    d.load(scene, nullptr);
    EXPECT_EQ(d.id(), 3);
    EXPECT_EQ(d.getChannelCount(true), 0);
    DMXScene s;
    // The scene does read the device child, because a scene lists its devices with the same
    // element name.
    s.load(parse(doc, R"(<universe id="x"><device id="1"/></universe>)"));
    EXPECT_FALSE(s.effect());
    EXPECT_EQ(s.getDeviceCount(), 1);
}

TEST_F(Hostile, BadAttributesAreLoggedAndLeaveFields) {
    struct Case {
        const char* xml;
    };
    // These cover values that are negative, too large for an int, cut short after "0x", or not a
    // number or boolean at all.
    const char* cases[] = {
        R"(<device id="1" base="-40" channels="9999999999"/>)",
        R"(<device id="99999999999999"/>)",
        R"(<device id="1" base="0x" channels="NaN" excludeFromScenes="maybe"/>)",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        xml::XmlFile doc;
        auto* u = new DMXUniverse();
        DMXUniverse::add(u);
        // The problem count keeps running across cases, so the check is for growth and not for a
        // fixed total.
        uint64_t before = theAppLog.problemCount();
        u->load(parse(doc, std::string("<universe id=\"u\">") + text + "</universe>"));
        EXPECT_GT(theAppLog.problemCount(), before);
        // What is left is a device without channels, patched nowhere.
        ASSERT_LE(u->devicecount(), 1);
        for (auto it = u->devices(); it.hasNext();) EXPECT_EQ(it.next()->getChannelCount(true), 0);
        EXPECT_EQ(u->getMaxChannel(), 0);
        // The next case uses device id 1 again, so the registries are emptied inside the loop and
        // not just in TearDown().
        DMXUniverse::removeAll();
        DMXDevice::removeAll();
    }
}

TEST_F(Hostile, DeviceCountPerDocumentIsBounded) {
    std::string text = "<universe id=\"u\">";
    // Distinct ids but for a run of duplicates (each duplicate draws a new
    // id from the counter).
    for (int i = 0; i < DMXUniverse::kMaxDevicesPerLoad + 50; ++i)
        text += "<device id=\"" + std::to_string(i < 200 ? 1 : 100000 + i) + "\"/>";
    text += "</universe>";
    xml::XmlFile doc;
    auto* u = new DMXUniverse();
    DMXUniverse::add(u);
    // The capture has to exist before the load, since it is the load that writes the message.
    vexa::VXLogCapture log(theAppLog);
    int count = 0;
    u->load(parse(doc, text), &count, 0);
    EXPECT_EQ(count, DMXUniverse::kMaxDevicesPerLoad);
    EXPECT_TRUE(log.contains("50 devices past the bound of 8192 devices a show may load kept aside"));
    // The excess devices are held by the universe and counted apart, not dropped: 8242 less 8192
    // is 50.
    EXPECT_EQ(u->keptDeviceCount(), 50);
    // Duplicate ids were renumbered: every id is unique.
    std::set<int> ids;
    // A set keeps one copy of an id, so its size reaches 8192 only if the 199 repeats of id 1 all
    // received new ids.
    for (auto it = DMXDevice::iterator(); it.hasNext();) ids.insert(it.next()->id());
    EXPECT_EQ(int(ids.size()), DMXUniverse::kMaxDevicesPerLoad);
}

TEST_F(Hostile, RangesAndColoursPerChannelAreBounded) {
    // The first range holds too many colours; then too many ranges follow.
    std::string text = "<channel offset=\"0\"><range>";
    // Both lists run ten past their bound. The channel gets one more range on top, because the
    // range with the colours counts too, and it stays at index 0, where its colours are checked.
    for (int i = 0; i < DMXChannelRange::kMaxColors + 10; ++i) text += "<color value=\"red\"/>";
    text += "</range>";
    for (int i = 0; i < DMXChannel::kMaxRanges + 10; ++i) text += "<range/>";
    text += "</channel>";
    xml::XmlFile doc;
    DMXChannel c;
    vexa::VXLogCapture log(theAppLog);
    c.load(parse(doc, text));
    EXPECT_EQ(c.rangeCount(), DMXChannel::kMaxRanges);
    EXPECT_TRUE(log.contains("ranges, the rest ignored"));
    EXPECT_EQ(c.getRange(0)->getColorCount(), DMXChannelRange::kMaxColors);
    EXPECT_TRUE(log.contains("colours, the rest ignored"));
    // Setting a colour far past the cap does not grow the list either.
    DMXChannelRange r;
    // The index is 1073741824. Growing the list to reach it would take gigabytes, so the call must
    // leave the list empty.
    r.color(1 << 30, 0x00FF00);
    EXPECT_EQ(r.getColorCount(), 0);
}

TEST_F(Hostile, DeepNestingIsRefusedByTheDocument) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "<scene>";
    xml::XmlFile doc;
    EXPECT_EQ(parse(doc, text), nullptr);
    std::string nested = "<scene>";
    // A hundred pairs inside the scene nest 201 deep, which the document still accepts: a refused
    // parse would give null and a count of 0. The count is 1 because the scene takes its direct
    // child, not the sets buried within frames.
    for (int i = 0; i < 100; ++i) nested += "<frameset><frame>";
    for (int i = 0; i < 100; ++i) nested += "</frame></frameset>";
    nested += "</scene>";
    DMXScene s;
    s.load(parse(doc, nested));
    EXPECT_EQ(s.getFrameSetCount(), 1);
}

} // namespace
