// Devices: the virtual master rule, the value path through a real universe
// to a recording controller, the device element and reservation.
#include "model_support.h"

using modeltest::parse;
using modeltest::RecordingController;
using modeltest::saved;
using vexa::VXValue;

namespace {

// Tests read results at both ends: the device or universe on one side, and the values the
// controller recorded on the other. Device channel indexes start at 0 and universe channels at 1,
// so index 0 is seen as controller.last(1).
class Device : public modeltest::ModelTest {
protected:
    // A device of the given channel types at base 1 of a universe bound to
    // the recording controller.
    DMXDevice* patch(const std::vector<int>& types, bool inverted = false) {
        // patchDevice supplies the universe that the tests use afterwards, so call patch before
        // touching the member.
        universe = nullptr;
        return modeltest::patchDevice(universe, &controller, 1, 1, types, inverted);
    }
    RecordingController controller;
    DMXUniverse* universe = nullptr;
};

// The virtual master sits just behind the real channels: with three colours it is index 3, and
// getChannelCount(false) counts it while getChannelCount(true) does not. Code that walks the real
// channels must use the count with true.
TEST_F(Device, VirtualMasterExistsOnlyWithoutDimmerAndWithTwoColours) {
    DMXDevice d;
    d.setChannelCount(3);
    d.getChannel(0)->type(DMXChannel::Red);
    d.getChannel(1)->type(DMXChannel::Green);
    d.getChannel(2)->type(DMXChannel::Blue);
    // Changing a channel's type is followed by this call, so that the device looks again at
    // whether it needs a virtual master.
    d.notifyChannelsChanged();
    ASSERT_TRUE(d.hasVirtualMaster());
    EXPECT_EQ(d.getChannelCount(false), 4);
    EXPECT_EQ(d.getChannelCount(true), 3);
    EXPECT_EQ(d.getChannelType(DMXChannel::Dimmer, 0), 3);
    EXPECT_TRUE(d.hasChannelType(DMXChannel::Dimmer));
    EXPECT_EQ(d.getChannel(3)->type(), DMXChannel::Dimmer);
    EXPECT_EQ(d.getChannel(4), nullptr);
    EXPECT_TRUE(d.hasRGBColor());
    EXPECT_FALSE(d.hasOwnColor());

    // The count with false is 4 again, but now index 3 is a real Dimmer. The count alone therefore
    // does not tell whether a virtual master exists.
    d.setChannelCount(4);
    d.getChannel(3)->type(DMXChannel::Dimmer);
    d.notifyChannelsChanged();
    EXPECT_FALSE(d.hasVirtualMaster());
    EXPECT_EQ(d.getChannelCount(false), 4);

    // Without channels there are no colours to dim, so no master appears and the device counts as
    // having its own colour.
    DMXDevice empty;
    empty.notifyChannelsChanged();
    EXPECT_FALSE(empty.hasVirtualMaster());
    EXPECT_TRUE(empty.hasOwnColor());
}

// What reaches the controller for one channel set to 200: type x inversion
// x virtual master (128, or none) x grand master. Scaling comes first and
// inversion after it, so a blackout darkens inverted channels too.
struct ScaleCase {
    int type;
    bool inverted;
    bool virtualMaster;
    int master;
    int sent;
};

// Device is already a test fixture, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class Scaling : public Device, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(Scaling, ValueSentThroughUniverse) {
    const ScaleCase& k = GetParam();
    std::vector<int> types = {k.type};
    // The second channel decides the case. Green gives two colours without a dimmer, which creates
    // the virtual master; a Dimmer beside a colour prevents it.
    if (k.virtualMaster) types = {k.type, DMXChannel::Green};
    else if (DMXChannel::isColorType(k.type)) types = {k.type, DMXChannel::Dimmer};
    DMXDevice* d = patch(types, k.inverted);
    ASSERT_EQ(d->hasVirtualMaster(), k.virtualMaster);
    // The count of real channels is also the index of the virtual master. Its value is set on the
    // channel itself, not through setChannelValue, so that the one call below is what gets
    // measured.
    if (k.virtualMaster) d->getChannel(d->getChannelCount(true))->value(VXValue(128));
    // Drops whatever was recorded during the set-up, so last(1) can come only from the call under
    // test.
    controller.sent.clear();
    EXPECT_TRUE(d->setChannelValue(0, VXValue(200), k.master));
    EXPECT_EQ(controller.last(1), k.sent);
    EXPECT_EQ(universe->getChannelValue(1), k.sent);
    EXPECT_EQ(d->getChannelValue(0), 200) << "the device keeps the unscaled value";
}

// Scaling is value * master / 255, rounded down: 200 * 128 / 255 gives 100, and inverted 255 - 100
// = 155. A Red under the virtual master at 128 is scaled twice when the grand master is 128 too:
// 200 to 100, then 100 to 50. Inverted at master 0 it is 255 - 0 = 255. Pan takes no scaling, only
// inversion: 255 - 200 = 55.
INSTANTIATE_TEST_SUITE_P(
    Table, Scaling,
    ::testing::Values(
        ScaleCase{DMXChannel::Dimmer, false, false, 255, 200}, ScaleCase{DMXChannel::Dimmer, false, false, 128, 100},
        ScaleCase{DMXChannel::Dimmer, false, false, 0, 0}, ScaleCase{DMXChannel::Dimmer, true, false, 255, 55},
        ScaleCase{DMXChannel::Dimmer, true, false, 128, 155}, ScaleCase{DMXChannel::Dimmer, true, false, 0, 255},
        ScaleCase{DMXChannel::Red, false, true, 255, 100}, ScaleCase{DMXChannel::Red, false, true, 128, 50},
        ScaleCase{DMXChannel::Red, false, true, 0, 0}, ScaleCase{DMXChannel::Red, true, true, 255, 155},
        ScaleCase{DMXChannel::Red, true, true, 0, 255},
        // A colour channel beside a real Dimmer is not scaled.
        ScaleCase{DMXChannel::Red, false, false, 0, 200}, ScaleCase{DMXChannel::Red, true, false, 0, 55},
        ScaleCase{DMXChannel::Pan, false, false, 0, 200}, ScaleCase{DMXChannel::Pan, true, false, 128, 55}));

// Moving a master has to send the colours again, because they hold unscaled values. Red stays 200
// in the device and goes out as 100 with the virtual master at 128, as 200 at 255, and as 0 at a
// grand master of 0.
TEST_F(Device, VirtualMasterResendsColoursWithGrandMaster) {
    DMXDevice* d = patch({DMXChannel::Red, DMXChannel::Green, DMXChannel::Blue});
    d->getChannel(3)->value(VXValue(128));
    d->setChannelValue(0, VXValue(200), 255);
    EXPECT_EQ(controller.last(1), 100);
    controller.sent.clear();
    EXPECT_TRUE(d->setChannelValue(3, VXValue(255), 255));
    EXPECT_EQ(controller.last(1), 200);
    EXPECT_EQ(controller.last(2), 0);
    EXPECT_EQ(d->getChannelValue(3), 255);
    // Blackout while the virtual master moves.
    EXPECT_TRUE(d->setChannelValue(3, VXValue(255), 0));
    EXPECT_EQ(controller.last(1), 0);
    // The master fader path.
    EXPECT_TRUE(d->updateMasterChannelValue(0, VXValue(128)));
    // The virtual master is still at 255, so only the 128 given here scales: 200 * 128 / 255 is
    // 100. The blackout before it has not changed the stored 200.
    EXPECT_EQ(controller.last(1), 100);
    EXPECT_FALSE(d->updateMasterChannelValue(1, VXValue(128)));
}

// A device without a universe refuses the value and reads back as -1, even for an index it does
// have. Indexes outside its channels are refused as well.
TEST_F(Device, OutsideAUniverseNothingIsSent) {
    DMXDevice d;
    d.setChannelCount(2);
    d.getChannel(1)->type(DMXChannel::Fixed);
    d.getChannel(1)->fixedValue(33);
    EXPECT_FALSE(d.setChannelValue(0, VXValue(10), 255));
    EXPECT_EQ(d.getChannelValue(0), -1);
    EXPECT_FALSE(d.setChannelValue(-1, VXValue(10), 255));
    EXPECT_FALSE(d.setChannelValue(2, VXValue(10), 255));

    DMXDevice* p = patch({DMXChannel::Dimmer, DMXChannel::Fixed});
    p->getChannel(1)->fixedValue(33);
    // A Fixed channel reads back its fixed value whatever is set, so 99 leaves it at 33.
    p->setChannelValue(1, VXValue(99), 255);
    EXPECT_EQ(p->getChannelValue(1), 33);
    EXPECT_EQ(p->getChannelValue(2), -1);
    // Out-of-range values are held to 0 .. 255 on the wire.
    p->setChannelValue(0, VXValue(999), 255);
    EXPECT_EQ(controller.last(1), 255);
}

// Checks what a damaged element leaves behind as well as how many problems it logs, so a warning
// added to or dropped from load must be matched in this table.
TEST_F(Device, ElementLoadTable) {
    struct Case {
        const char* xml;
        int id;
        int channels;
        int warnings;
        // A count that is not 0 .. 512 is kept for the file, never shrunk.
        bool kept;
    };
    // Without an id nothing is loaded and nothing logged, while an id that is no number costs one
    // warning. For device 7, offsets 7 and -1 lie outside its four channels and cost one warning
    // each. The count 100000000 is held to 512 channels, the size of a universe.
    const Case cases[] = {
        {R"(<device name="no id"/>)", 0, 0, 0, false},
        {R"(<device id="x"/>)", 0, 0, 1, false},
        {R"(<device id="7" channels="4"><channel offset="0" type="Dimmer"/><channel offset="1"/>)"
         R"(<channel offset="7"/><channel offset="-1"/></device>)",
         7, 4, 2, false},
        {R"(<device id="8" channels="-3"/>)", 8, 0, 1, true},
        {R"(<device id="9" channels="100000000"/>)", 9, 512, 1, true},
        {R"(<device id="10" channels="abc" base="zz"/>)", 10, 0, 3, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.xml);
        xml::XmlFile doc;
        DMXDevice d;
        vexa::VXLogCapture log(theAppLog);
        // The log's problem count runs on from row to row, so only the difference belongs to this
        // element.
        uint64_t before = theAppLog.problemCount();
        d.load(parse(doc, k.xml), nullptr);
        EXPECT_EQ(d.id(), k.id);
        EXPECT_EQ(d.getChannelCount(true), k.channels);
        EXPECT_EQ(int(theAppLog.problemCount() - before), k.warnings) << log.text();
        EXPECT_EQ(d.keepsFileChannels(), k.kept);
        // Channels that had no child element must carry their own index as offset too.
        for (int i = 0; i < d.getChannelCount(true); ++i) EXPECT_EQ(d.getChannel(i)->offset(), i);
    }
}

// Only channel 1 is in the element; the other three are filled in by load. If one of them were
// saved with offset 1, it could replace the Dimmer on the next load.
TEST_F(Device, DefaultChannelsSaveWithTheirOwnOffsets) {
    xml::XmlFile doc;
    DMXDevice d;
    d.load(parse(doc, R"(<device id="3" channels="4"><channel offset="1" type="Dimmer"/></device>)"), nullptr);
    std::string text = saved([&](xml::XmlNode* p) { d.save(p); });
    for (const char* off : {"offset=\"0\"", "offset=\"1\"", "offset=\"2\"", "offset=\"3\""})
        EXPECT_NE(text.find(off), std::string::npos) << off;
    xml::XmlFile again;
    DMXDevice back;
    back.load(parse(again, text), nullptr);
    EXPECT_EQ(back.getChannel(1)->type(), DMXChannel::Dimmer) << "channel 1 must not be overwritten";
}

// Both devices load id 5 from the same element. The first one added keeps it, and the second gets
// 40 from the counter when it is added, so find can tell them apart. Code must not rely on an id
// read before add.
TEST_F(Device, DuplicateIdsAreRenumberedFromTheCounter) {
    theAppConfig.setNextID("device", 40);
    auto* a = new DMXDevice();
    auto* b = new DMXDevice();
    xml::XmlFile doc;
    xml::XmlNode* e = parse(doc, R"(<device id="5" name="a"/>)");
    a->load(e, nullptr);
    DMXDevice::add(a);
    b->load(e, nullptr);
    DMXDevice::add(b);
    EXPECT_EQ(a->id(), 5);
    EXPECT_EQ(b->id(), 40);
    EXPECT_EQ(DMXDevice::find(40), b);
}

// The new device has no id of its own until save gives it one. The counter stands at 1, but that
// id is taken, so it must move on to 2; trusting the counter alone would write two devices with
// the same id.
TEST_F(Device, SaveGivesANewDeviceAFreeId) {
    theAppConfig.setNextID("device", 1);
    auto* taken = new DMXDevice();
    taken->id(1);
    DMXDevice::add(taken);
    auto* d = new DMXDevice();
    DMXDevice::add(d);
    d->setChannelCount(1);
    d->getChannel(0)->type(DMXChannel::Red);
    std::string text = saved([&](xml::XmlNode* p) { d->save(p); });
    EXPECT_EQ(d->id(), 2);
    // The whole text is compared, so the order of the attributes, the defaults written and the
    // tabs are all fixed by this test. A single Red creates no virtual master, and the count
    // written is 1.
    EXPECT_EQ(text,
              "<device class=\"dmx\" type=\"Generic\" id=\"2\" base=\"0\" name=\"\" channels=\"1\" "
              "excludeFromScenes=\"false\" image=\"\" imageType=\"0\">\n\t\t\t"
              "<channel offset=\"0\" type=\"Red\" name=\"\" invert=\"false\" fadercolor=\"red\"/>\n\t\t</device>");
}

// Class and type names match in any case. The colour text is in red, green, blue order while the
// value keeps red in the lowest byte, so #102030 becomes 0x302010.
TEST_F(Device, ImageTypeAndClassLoadWhateverTheirSpelling) {
    xml::XmlFile doc;
    DMXDevice d;
    d.load(parse(doc, R"(<device id="2" imageType="1" class="RELAY" type="generic" color="#102030"/>)"), nullptr);
    EXPECT_EQ(d.imageType(), 1);
    EXPECT_EQ(d.classid(), 2);
    EXPECT_EQ(d.type(), 1);
    EXPECT_EQ(d.color(), 0x302010u);
}

// The owner is known by its address; both ints hold 0 and are still different owners. A release by
// the wrong one is refused and leaves the reservation with the first.
TEST_F(Device, ReservationIsHeldByOneOwner) {
    DMXDevice d;
    int a = 0, b = 0;
    EXPECT_TRUE(d.acquire(&a));
    EXPECT_FALSE(d.acquire(&b));
    EXPECT_FALSE(d.release(&b));
    EXPECT_TRUE(d.isAcquirer(&a));
    EXPECT_TRUE(d.release(&a));
    EXPECT_FALSE(d.reserved());
}

// White at 100 brings green and blue up to 100, while red is already at 255. The shutter value 100
// falls in the open range 10 .. 255.
TEST_F(Device, LanternColours) {
    DMXDevice* d = patch({DMXChannel::White, DMXChannel::Red, DMXChannel::Dimmer, DMXChannel::Shutter});
    DMXChannelRange shut(0, 9);
    shut.shutter(1);
    d->getChannel(3)->addRange(shut);
    d->getChannel(3)->addRange(DMXChannelRange(10, 255));
    d->setChannelValue(0, VXValue(100), 255);
    d->setChannelValue(1, VXValue(255), 255);
    d->setChannelValue(2, VXValue(255), 255);
    d->setChannelValue(3, VXValue(100), 255);
    vexa::VXArray<COLORREF> colors;
    d->getLanternColors(colors, false, 255);
    ASSERT_EQ(colors.size(), 1u);
    EXPECT_EQ(colors.get(0), DMXRgb(255, 100, 100));
    // A dimmer at 0 gives black. The dimmer then goes back to 255 before the shutter moves to 5,
    // inside the shut range 0 .. 9, so the second black can come only from the shutter.
    d->setChannelValue(2, VXValue(0), 255);
    d->getLanternColors(colors, true, 255);
    EXPECT_EQ(colors.get(0), 0u);
    d->setChannelValue(2, VXValue(255), 255);
    d->setChannelValue(3, VXValue(5), 255);
    d->getLanternColors(colors, true, 255);
    EXPECT_EQ(colors.get(0), 0u);

    // This device has no colour channels, so its own colour is scaled: 200 * 128 / 255 is 100 and
    // 100 * 128 / 255 is 50. It is in no universe, where setChannelValue would refuse the value,
    // so the value is set on the channel.
    DMXDevice own;
    own.setChannelCount(1);
    own.getChannel(0)->type(DMXChannel::Dimmer);
    own.color(DMXRgb(200, 100, 0));
    own.getChannel(0)->value(VXValue(255));
    own.getLanternColors(colors, true, 128);
    EXPECT_EQ(colors.get(0), DMXRgb(100, 50, 0));
}

// Two channels from base 1 fill 1 and 2, and getMaxChannel gives one past the last, 3. After the
// removal the controller must hear of the smaller limit, 1. The pointer d must not be used after
// remove.
TEST_F(Device, RemoveDeletesThroughTheUniverse) {
    DMXDevice* d = patch({DMXChannel::Dimmer, DMXChannel::Dimmer});
    EXPECT_EQ(universe->getMaxChannel(), 3);
    DMXDevice::remove(d);
    EXPECT_EQ(universe->devicecount(), 0);
    EXPECT_EQ(DMXDevice::find(1), nullptr);
    EXPECT_FALSE(universe->isUsed(1));
    EXPECT_EQ(controller.maxChannels.back(), 1);
}

} // namespace

// A count no universe holds is never shrunk: the element's children come
// back as the file had them until an edit sets the count; copies share it.
TEST_F(Device, AChannelCountNoUniverseHoldsIsWrittenBackAsItWas) {
    // The device works with 512 channels, yet save writes the count as the text "513" and the
    // children as they were read, including channel 600 and the note element, which no channel
    // could hold.
    xml::XmlFile doc;
    DMXDevice d;
    d.load(parse(doc, R"(<device id="9" base="1" channels="513"><channel offset="0" type="Dimmer"/>)"
                      R"(<channel offset="600" name="far"/><note text="kept"/></device>)"),
           nullptr);
    EXPECT_EQ(d.getChannelCount(true), 512);
    EXPECT_EQ(d.getChannel(0)->type(), DMXChannel::Dimmer);
    EXPECT_EQ(d.fileChannelCount(), "513");
    const std::string text = saved([&](xml::XmlNode* p) { d.save(p); });
    EXPECT_NE(text.find(R"(channels="513")"), std::string::npos) << text;
    // The first channel comes back without the name, invert and fadercolor attributes that a
    // normal save adds, which shows that the file's own element is written.
    EXPECT_NE(text.find("\n\t\t\t<channel offset=\"0\" type=\"Dimmer\"/>\n\t\t\t<channel offset=\"600\" name=\"far\"/>"
                        "\n\t\t\t<note text=\"kept\"/>\n\t\t</device>"),
              std::string::npos)
        << text;

    DMXDevice copy(d);
    EXPECT_TRUE(copy.keepsFileChannels());
    EXPECT_EQ(saved([&](xml::XmlNode* p) { copy.save(p); }), text);
    // Setting the count is the edit that ends the keeping: from here the copy writes its two real
    // channels and "far" is gone. The kept children are shared with d, so the copy may only let go
    // of them, never clear them.
    copy.setChannelCount(2);
    EXPECT_FALSE(copy.keepsFileChannels());
    const std::string edited = saved([&](xml::XmlNode* p) { copy.save(p); });
    EXPECT_NE(edited.find(R"(channels="2")"), std::string::npos);
    EXPECT_EQ(edited.find("far"), std::string::npos);
    EXPECT_TRUE(d.keepsFileChannels()) << "the original keeps what the file said";
}
