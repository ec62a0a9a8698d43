// Universes: free space, patching and unpatching, what reaches the
// controller, the device limit across universes and the registry.
#include <atomic>
#include <memory>
#include <thread>
#include "model/DMXFrame.h"
#include "model_support.h"

using modeltest::parse;
using modeltest::RecordingController;
using modeltest::saved;
using vexa::VXValue;

namespace {

// Treats a universe as the table that maps device channels onto the 512 controller channels, and
// checks who gets a place, which values go out and what is kept for saving. makeDevice sets up a
// heap device, DMXDevice::add registers it, and addDevice on the universe patches it, so a device
// can be registered without being patched. A RecordingController stands at the far end and shows
// what was sent. Later tests load whole elements and follow devices that were refused, or kept
// aside past a limit, through save and reload.
DMXDevice* makeDevice(int id, int base, int channels, int classid = 1) {
    auto* d = new DMXDevice();
    d->id(id);
    d->base(base);
    d->classid(classid);
    d->setChannelCount(channels);
    return d;
}

// Drops `v` with every device, then reads `text` into a new universe.
DMXUniverse* reload(DMXUniverse* v, xml::XmlFile& doc, const std::string& text) {
    // The old devices go first, so the ids in the text are free again when the new universe
    // registers its own.
    DMXDevice::removeAll();
    DMXUniverse::remove(v);
    auto* w = new DMXUniverse();
    DMXUniverse::add(w);
    w->load(parse(doc, text));
    return w;
}

// Each test starts with a registered universe attached to a recording controller. A test that
// removes u has to replace the pointer before using it again.
class Universe : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        u = new DMXUniverse();
        u->name("Stage");
        u->controller(&controller);
        DMXUniverse::add(u);
    }
    // Patches and registers; false when the universe refused.
    bool patch(DMXDevice* d) {
        // Registration comes first and does not depend on the patching, so a refused device is
        // still in the device registry afterwards.
        DMXDevice::add(d);
        return u->addDevice(d);
    }
    // The universe is given this object's address, so the controller is a member and lives through
    // the whole test body.
    RecordingController controller;
    DMXUniverse* u = nullptr;
};

TEST_F(Universe, FindSpaceAndMaxChannel) {
    ASSERT_TRUE(patch(makeDevice(1, 1, 4)));
    EXPECT_EQ(u->findSpace(4), 5);
    // getMaxChannel is one past the highest occupied channel: base 1 with 4 channels takes 1 .. 4
    // and gives 5.
    EXPECT_EQ(u->getMaxChannel(), 5);
    EXPECT_EQ(controller.maxChannels.back(), 5);
    ASSERT_TRUE(patch(makeDevice(2, 8, 2)));
    // The second device takes 8 .. 9, which leaves a gap of 5 .. 7. Three channels fit there, four
    // have to go behind it at 10.
    EXPECT_EQ(u->findSpace(3), 5);
    EXPECT_EQ(u->findSpace(4), 10);
}

// Every block findSpace offers is one canAddDevice takes, up to channel 512.
TEST_F(Universe, FindSpaceOffersEveryBlockUpToChannel512) {
    struct Patch {
        int base, channels;
    };
    struct Case {
        const char* what;
        std::vector<Patch> patched;
        int n, expected;
    };
    // A result of 0 means that no block fits, while asking for 0 channels still gives 1. In the
    // gap rows channels 501 .. 508 are free between 1 .. 500 and 509 .. 512, so 8 fit at 501 and 9
    // do not.
    const Case cases[] = {
        {"empty, 4", {}, 4, 1},
        {"empty, 0", {}, 0, 1},
        {"empty, negative", {}, -1, 0},
        {"empty, 511", {}, 511, 1},
        {"empty, a whole universe", {}, 512, 1},
        {"empty, past the universe", {}, 513, 0},
        {"last channel free after 505 .. 511", {{505, 7}}, 1, 1},
        {"only 512 free", {{1, 511}}, 1, 512},
        {"two free at the end", {{1, 510}}, 2, 511},
        {"three wanted, two free at the end", {{1, 510}}, 3, 0},
        {"gap before the last device", {{1, 500}, {509, 4}}, 8, 501},
        {"gap too small", {{1, 500}, {509, 4}}, 9, 0},
        {"full", {{1, 512}}, 1, 0},
        {"one taken, a whole universe wanted", {{512, 1}}, 512, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row starts from an empty universe, and dropping the devices first lets the ids
        // begin at 1 again.
        DMXDevice::removeAll();
        DMXUniverse::remove(u);
        u = new DMXUniverse();
        DMXUniverse::add(u);
        int id = 1;
        for (const Patch& p : c.patched) ASSERT_TRUE(patch(makeDevice(id++, p.base, p.channels)));
        const int s = u->findSpace(c.n);
        EXPECT_EQ(s, c.expected);
        // A device without channels fits anywhere, so probing with it would prove nothing.
        if (s > 0 && c.n > 0) {
            // The probe is neither registered nor patched, so the test owns it and frees it.
            std::unique_ptr<DMXDevice> probe(makeDevice(99, s, c.n));
            EXPECT_TRUE(u->canAddDevice(probe.get()));
        }
    }
}

TEST_F(Universe, RefusedDevicesChangeNothingAndLoseTheirUniverse) {
    ASSERT_TRUE(patch(makeDevice(1, 10, 4)));
    struct Case {
        const char* what;
        int base, channels, classid;
    };
    // The patched neighbour occupies 10 .. 13, and each row breaks one rule: the overlap row asks
    // for 12 .. 15, the "past 512" row for 510 .. 513. Channel 0 carries the start code in DMX and
    // cannot be patched.
    const Case cases[] = {{"other class", 20, 2, 2},   {"overlap", 12, 4, 1},       {"start code", 0, 2, 1},
                          {"negative base", -5, 2, 1}, {"past 512", 510, 4, 1},     {"base past 512", 513, 1, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DMXDevice* d = makeDevice(50, k.base, k.channels, k.classid);
        // The link is set by hand so that the refusal has something to clear. If it stayed, the
        // setChannelValue below could write into channels the device does not own.
        d->universe(u);
        EXPECT_FALSE(u->canAddDevice(d));
        EXPECT_FALSE(u->addDevice(d));
        EXPECT_EQ(d->universe(), nullptr);
        controller.sent.clear();
        EXPECT_FALSE(d->setChannelValue(0, VXValue(99), 255));
        EXPECT_TRUE(controller.sent.empty());
        // This device was not registered, so the loop frees it itself.
        delete d;
    }
    EXPECT_EQ(u->devicecount(), 1);
    // Still 10 + 4 = 14: no refused device has moved the limit.
    EXPECT_EQ(u->getMaxChannel(), 14);
    EXPECT_FALSE(u->isUsed(9));
    EXPECT_TRUE(u->isUsed(13));
    EXPECT_FALSE(u->addDevice(nullptr));
    DMXDevice empty;
    EXPECT_TRUE(u->canAddDevice(&empty)) << "a device without channels fits anywhere";
}

TEST_F(Universe, RemovingLowersMaxChannelOnlyForTheLastDevice) {
    DMXDevice* a = makeDevice(1, 1, 4);
    DMXDevice* b = makeDevice(2, 20, 4);
    ASSERT_TRUE(patch(a));
    ASSERT_TRUE(patch(b));
    EXPECT_EQ(u->getMaxChannel(), 24);
    EXPECT_TRUE(u->removeDevice(b, false));
    // The limit drops to the base of the removed device, 20, and not to 5, the end of the
    // remaining one. It is an upper bound, not the tightest one.
    EXPECT_EQ(u->getMaxChannel(), 20);
    EXPECT_EQ(b->universe(), nullptr);
    // The device is no longer in the universe, so a second removal reports false.
    EXPECT_FALSE(u->removeDevice(b, false));
    ASSERT_TRUE(u->addDevice(b));
    EXPECT_TRUE(u->removeDevice(a, false));
    // The first device lies below the top one, so taking it out leaves the limit at 20 + 4 = 24.
    EXPECT_EQ(u->getMaxChannel(), 24);
    EXPECT_EQ(controller.maxChannels.back(), 24);
}

TEST_F(Universe, ARemovedDeviceGoesDarkAtTheController) {
    DMXDevice* a = makeDevice(1, 1, 3);
    DMXDevice* b = makeDevice(2, 4, 2);
    ASSERT_TRUE(patch(a));
    ASSERT_TRUE(patch(b));
    for (int c = 0; c < 3; ++c) a->setChannelValue(c, VXValue(200 + c), 255);
    b->setChannelValue(0, VXValue(77), 255);
    controller.sent.clear();
    DMXDevice::remove(a);
    // Channel c of the device is universe channel 1 + c. A zero goes out for each of the three, in
    // channel order, and nothing is sent for the neighbour at 4.
    EXPECT_EQ(controller.sent, (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(u->getChannelValue(2), 0);
    EXPECT_EQ(u->getChannelValue(4), 77) << "the neighbour keeps its level";

    // Moved out of the universe (kept alive): its old channels go dark too.
    controller.sent.clear();
    EXPECT_TRUE(u->removeDevice(b, false));
    EXPECT_EQ(controller.last(4), 0);
    // Channel 5 was not given a value, yet it gets a zero as well. The recorder answers -1 for a
    // channel it has not seen, so the 0 means that one was really sent.
    EXPECT_EQ(controller.last(5), 0);
    DMXDevice::remove(b);
}

TEST_F(Universe, OnlyOccupiedChannelsReachTheController) {
    ASSERT_TRUE(patch(makeDevice(1, 1, 4)));
    // The device covers 1 .. 4, so channel 7 belongs to nobody: the call gives -1 and nothing goes
    // out. On success the value itself comes back.
    EXPECT_EQ(u->setChannelValue(7, VXValue(200)), -1);
    EXPECT_TRUE(controller.sent.empty());
    EXPECT_EQ(u->setChannelValue(3, VXValue(200)), 200);
    EXPECT_EQ(controller.last(3), 200);
    EXPECT_EQ(u->getChannelValue(3), 200);
    // 0 and 513 are the first numbers outside 1 .. 512. Writing there gives -1, reading gives 0.
    for (int bad : {-1, 0, 513, 100000}) {
        EXPECT_EQ(u->setChannelValue(bad, VXValue(1)), -1);
        EXPECT_EQ(u->getChannelValue(bad), 0);
    }
}

TEST_F(Universe, DescriptionNamesTheController) {
    controller.name("USB 1");
    EXPECT_EQ(u->description(), "Stage\non USB 1");
    u->controller(nullptr);
    EXPECT_EQ(u->description(), "Stage\nNo controller");
    // Detaching the controller also resets the id that would be saved.
    EXPECT_EQ(u->controllerID(), 0);
}

TEST_F(Universe, DeviceLimitCountsAcrossUniverses) {
    std::string devices;
    // Ten devices of one channel each at bases 1 .. 10, so none is refused for its place and only
    // the limit can stop one.
    for (int i = 0; i < 10; ++i) devices += vexa::vxFormat(R"(<device id="%d" base="%d" channels="1"/>)", i + 1, i + 1);
    int count = 0;
    std::vector<int> loaded;
    for (int n = 0; n < 3; ++n) {
        xml::XmlFile doc;
        auto* v = new DMXUniverse();
        // The counter is passed by pointer and carries on from one universe to the next: 10 load,
        // then 6 reach the limit of 16, then none.
        v->load(parse(doc, "<universe id=\"u" + std::to_string(n) + "\">" + devices + "</universe>"), &count, 16);
        DMXUniverse::add(v);
        loaded.push_back(v->devicecount());
    }
    EXPECT_EQ(loaded, (std::vector<int>{10, 6, 0}));
    EXPECT_EQ(count, 16);
}

TEST_F(Universe, LoadedDeviceThatDoesNotFitStaysRegisteredButDetached) {
    xml::XmlFile doc;
    auto* v = new DMXUniverse();
    DMXUniverse::add(v);
    // The first device takes 1 .. 4, the second wants 3 .. 6 and overlaps, and the third starts at
    // channel 0.
    v->load(parse(doc, R"(<universe id="a"><device id="1" base="1" channels="4"/>)"
                       R"(<device id="2" base="3" channels="4"/><device id="3" base="0" channels="1"/></universe>)"));
    EXPECT_EQ(v->devicecount(), 1);
    ASSERT_NE(DMXDevice::find(2), nullptr);
    EXPECT_EQ(DMXDevice::find(2)->universe(), nullptr);
    EXPECT_EQ(DMXDevice::find(3)->universe(), nullptr);
    // The refused device at base 0 must not leave a mark in the table of used channels.
    EXPECT_FALSE(v->isUsed(0));
}

// A Fixed channel is sent as soon as its device's channels are known; a
// device that turns out not to fit must not have sent it into the channels
// of the device already there.
TEST_F(Universe, RefusedLoadedDeviceSendsNoFixedValueIntoItsNeighbour) {
    ASSERT_TRUE(patch(makeDevice(1, 1, 4)));
    // The value 10 goes onto the channel that the refused device will claim. Clearing the recorder
    // afterwards makes any later write to channel 3 visible.
    u->setChannelValue(3, VXValue(10));
    controller.sent.clear();
    xml::XmlFile doc;
    // The load adds to a universe that already holds a device. Device 2 collides with it on
    // channel 3, device 3 has channel 8 to itself.
    u->load(parse(doc, R"(<universe id="a"><device id="2" base="3" channels="1">)"
                       R"(<channel offset="0" type="Fixed" fixedValue="99"/></device>)"
                       R"(<device id="3" base="8" channels="1">)"
                       R"(<channel offset="0" type="Fixed" fixedValue="77"/></device></universe>)"));
    EXPECT_EQ(DMXDevice::find(2)->universe(), nullptr);
    EXPECT_EQ(u->getChannelValue(3), 10);
    EXPECT_EQ(controller.last(3), -1) << "nothing reached the neighbour's channel";
    // The device that fits still gets its fixed value out.
    EXPECT_EQ(u->getChannelValue(8), 77);
    EXPECT_EQ(controller.last(8), 77);
}

TEST_F(Universe, ElementRoundTrip) {
    xml::XmlFile doc;
    auto* v = new DMXUniverse();
    DMXUniverse::add(v);
    // The class is given in capitals and saved in lower case; the rest of the text has to come
    // back unchanged, white space included.
    v->load(parse(doc, "<universe id=\"abc\" class=\"DMX\">\n\t\t<controller>7</controller>\n\t\t<name>Front</name>"
                       "\n\t\t<device class=\"dmx\" type=\"Generic\" id=\"4\" base=\"2\" name=\"\" channels=\"0\" "
                       "excludeFromScenes=\"false\" image=\"\" imageType=\"0\" color=\"none\"/>\n\t</universe>"));
    EXPECT_EQ(v->uuid(), "abc");
    EXPECT_EQ(v->controllerID(), 7);
    EXPECT_EQ(v->name(), "Front");
    EXPECT_EQ(saved([&](xml::XmlNode* p) { v->save(p); }),
              "<universe id=\"abc\" class=\"dmx\">\n\t\t<controller>7</controller>\n\t\t<name>Front</name>"
              "\n\t\t<device class=\"dmx\" type=\"Generic\" id=\"4\" base=\"2\" name=\"\" channels=\"0\" "
              "excludeFromScenes=\"false\" image=\"\" imageType=\"0\" color=\"none\"/>\n\t</universe>");

    DMXUniverse bad;
    bad.name("kept");
    // Without an id the element is refused as a whole, so the name in it is not taken over either.
    bad.load(parse(doc, "<universe><name>x</name></universe>"));
    EXPECT_EQ(bad.name(), "kept");
    // A controller text that is not a number reads as 0, the same id as with no controller.
    bad.load(parse(doc, "<universe id=\"q\"><controller>seven</controller></universe>"));
    EXPECT_EQ(bad.controllerID(), 0);
}

TEST_F(Universe, RemoveDetachesRegisteredDevices) {
    DMXDevice* d = makeDevice(1, 1, 2);
    ASSERT_TRUE(patch(d));
    // The controller's link back to the universe is set so that the removal can be seen to clear
    // it.
    controller.universe(u);
    DMXUniverse::remove(u);
    EXPECT_EQ(DMXUniverse::getUniverseCount(), 0);
    EXPECT_EQ(DMXDevice::find(1), d);
    EXPECT_EQ(d->universe(), nullptr);
    EXPECT_EQ(controller.universe(), nullptr);
    // This universe lives on the stack, so a remove that freed it without looking in the registry
    // would corrupt memory.
    DMXUniverse stray;
    DMXUniverse::remove(&stray);  // not in the registry: left alone
}

TEST_F(Universe, RegistryLookups) {
    u->uuid("one");
    DMXUniverse* two = DMXUniverse::findOrCreate("two");
    // A second call with the same id has to return the universe made by the first and not add
    // another.
    EXPECT_EQ(DMXUniverse::findOrCreate("two"), two);
    EXPECT_EQ(DMXUniverse::find("one"), u);
    // Universe ids are compared with their case, unlike the template uuids.
    EXPECT_EQ(DMXUniverse::find("ONE"), nullptr);
    vexa::VXStringArray ids;
    DMXUniverse::getIdList(ids);
    ASSERT_EQ(ids.size(), 2);
    // The list follows the order of registration, so the fixture's universe is at 0 and the new
    // one at 1.
    EXPECT_EQ(ids.get(1), "two");
    ASSERT_TRUE(patch(makeDevice(3, 1, 1)));
    DMXDevice* other = makeDevice(4, 2, 1);
    // Type 0 keeps this device out of the list requested with 1, while findDevice goes by id and
    // still returns it.
    other->type(0);
    ASSERT_TRUE(patch(other));
    vexa::VXIntegerArray devs;
    u->getDeviceIdList(devs, 1);
    EXPECT_EQ(devs.size(), 1);
    EXPECT_EQ(u->findDevice(4), other);
}

} // namespace

namespace {

// Players and windows set values without a lock while others read them.
TEST_F(Universe, ValuesFromSeveralThreads) {
    std::vector<DMXDevice*> devices;
    for (int i = 0; i < 4; ++i) {
        // The bases are 1, 4, 7 and 10, so the four devices fill channels 1 .. 12 without gaps.
        DMXDevice* d = makeDevice(i + 1, 1 + 3 * i, 3);
        d->getChannel(0)->type(DMXChannel::Dimmer);
        d->getChannel(1)->type(DMXChannel::Red);
        d->getChannel(2)->type(DMXChannel::Green);
        // The types were set on the channels directly, so the device has to be told before it is
        // patched and used.
        d->notifyChannelsChanged();
        ASSERT_TRUE(patch(d));
        devices.push_back(d);
    }
    // This controller drops what it gets. The recorder appends to a list that several threads
    // would otherwise change at once.
    struct Sink : RecordingController {
        vexa::VXStatus setChannelValue(int, const VXValue&) override { return 0; }
    } sink;
    u->controller(&sink);
    std::atomic<int> owners{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing t; the shared
        // objects are captured by reference and outlive the threads.
        threads.emplace_back([&, t] {
            for (int r = 0; r < 2000; ++r) {
                // Each thread starts on a different device and moves to the next on every round,
                // so over the run all four threads use all four devices.
                DMXDevice* d = devices[(t + r) % devices.size()];
                d->setChannelValue(r % 3, VXValue(r & 255), 255);
                d->updateMasterChannelValue(0, VXValue(128));
                // The address of threads serves only as an owner token. Release follows a
                // successful acquire alone, with the same token.
                if (d->acquire(&threads)) {
                    owners.fetch_add(1);
                    d->release(&threads);
                }
            }
        });
    }
    threads.emplace_back([&] {
        for (int r = 0; r < 2000; ++r) {
            int sum = 0;
            for (int c = 1; c <= 12; ++c) sum += u->getChannelValue(c);
            EXPECT_GE(sum, 0);
            DMXFrame f;
            // Walking the devices and taking a snapshot runs beside the writers, as reading single
            // channels does.
            auto it = u->devices();
            f.takeDeviceSnapshot(it, true);
        }
    });
    for (auto& t : threads) t.join();
    EXPECT_GT(owners.load(), 0);
    for (int c = 1; c <= 12; ++c) EXPECT_LE(u->getChannelValue(c), 255);
    // The sink is a local of this test, so the universe goes back to the fixture's controller
    // before the sink is destroyed.
    u->controller(&controller);
}

} // namespace

namespace {
// One element per way a universe refuses a device, beside one that fits.
const char* const kRefusing =
    R"(<universe id="a" class="dmx"><name>Stage</name>)"
    R"(<device id="1" base="1" name="Par" channels="4"/>)"
    R"(<device id="2" base="3" name="Over" channels="2"><channel offset="0" type="Fixed" fixedValue="99"/></device>)"
    R"(<device id="3" base="0" channels="1"/>)"
    R"(<device id="4" base="-5" channels="2"/>)"
    R"(<device id="5" base="511" channels="3"/>)"
    R"(<device id="6" base="20" channels="513"><channel offset="0" type="Dimmer"/><channel offset="600"/></device>)"
    R"(<device id="7" base="30" channels="1000000000"/>)"
    R"(<device class="relay" id="8" base="40" channels="1"/></universe>)";
} // namespace

TEST_F(Universe, RefusedDevicesStayUnpatchedWithTheirReasonAndAreSavedBack) {
    xml::XmlFile doc;
    auto* v = new DMXUniverse();
    DMXUniverse::add(v);
    v->controller(&controller);
    v->load(parse(doc, kRefusing));
    EXPECT_EQ(v->devicecount(), 1);
    // The unpatched list keeps the order of the file, and each reason carries its numbers: base 3
    // with 2 channels is 3 .. 4, base 511 with 3 channels is 511 .. 513. Devices 6 and 7 are
    // refused for their count, although their bases are in range.
    const std::vector<std::pair<int, const char*>> expected = {
        {2, "its channels 3 .. 4 overlap device ID 1 (Par)"},
        {3, "its base 0 is outside 1 .. 512"},
        {4, "its base -5 is outside 1 .. 512"},
        {5, "its channels 511 .. 513 run past channel 512"},
        {6, "its channel count \"513\" is more than a universe holds (512)"},
        {7, "its channel count \"1000000000\" is more than a universe holds (512)"},
        {8, "its class relay is not the universe's class dmx"},
    };
    ASSERT_EQ(v->unpatchedCount(), int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        DMXDevice* d = v->unpatchedDevice(int(i));
        SCOPED_TRACE(expected[i].second);
        EXPECT_EQ(d->id(), expected[i].first);
        EXPECT_EQ(d, DMXDevice::find(d->id())) << "still registered";
        EXPECT_EQ(d->universe(), nullptr);
        // A refused device has two links that must not be mixed up: universe is null because it
        // owns no channels, while unpatchedIn names the universe that holds it for saving.
        EXPECT_EQ(d->unpatchedIn(), v);
        EXPECT_EQ(v->unpatchedReason(int(i)), expected[i].second);
    }
    EXPECT_EQ(v->unpatchedText(0), "Universe Stage: device ID 2 (Over) not patched: its channels 3 .. 4 overlap "
                                   "device ID 1 (Par)");
    // Device 2 has a Fixed channel with 99 and device 1 ends at channel 4, so a higher number
    // would come from a refused device.
    for (auto [channel, value] : controller.sent) EXPECT_LE(channel, 4) << "only the patched device's channels";
    EXPECT_EQ(v->getMaxChannel(), 5);

    // Saved after the patched device, each as it was read; the oversized
    // one with its count and channel elements, not shrunk.
    const std::string first = saved([&](xml::XmlNode* p) { v->save(p); });
    EXPECT_NE(first.find(R"(id="6" base="20" name="" channels="513")"), std::string::npos) << first;
    EXPECT_NE(first.find(R"(<channel offset="600"/>)"), std::string::npos);
    EXPECT_NE(first.find(R"(channels="1000000000")"), std::string::npos);
    // The patched device is written first, so on the next load it claims its channels again before
    // the overlapping one is tried.
    EXPECT_LT(first.find(R"(id="1")"), first.find(R"(id="2")"));
    xml::XmlFile again;
    // reload removes v and its devices, so the first text has to be taken before this call.
    DMXUniverse* w = reload(v, again, first);
    EXPECT_EQ(w->devicecount(), 1);
    EXPECT_EQ(w->unpatchedCount(), int(expected.size()));
    // The second save is compared with the first and not with the input, because the first fills
    // in attributes that the input leaves out.
    EXPECT_EQ(saved([&](xml::XmlNode* p) { w->save(p); }), first);
}

// A "channels" text that is no count: the reason names what is wrong with it.
TEST_F(Universe, BadChannelCountsAreRefusedWithTheirRealReason) {
    // The sign decides before the size does: -99999999999 is negative although it does not fit 32
    // bits. The row 1e12 shows that exponents are understood, and nan must count as no number
    // although a floating-point parser may accept it.
    const struct {
        const char* count;
        const char* problem;
    } cases[] = {
        {"-3", "is negative"},
        {"-1", "is negative"},
        {"-99999999999", "is negative"},
        {"-2.5", "is negative"},
        {"513", "is more than a universe holds (512)"},
        {"1000000000", "is more than a universe holds (512)"},
        {"99999999999", "is more than a universe holds (512)"},
        {"1e12", "is more than a universe holds (512)"},
        {"many", "is not a number"},
        {"", "is not a number"},
        {"nan", "is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        xml::XmlFile doc;
        auto* v = new DMXUniverse();
        DMXUniverse::add(v);
        v->load(parse(doc, std::string(R"(<universe id="b" class="dmx"><name>Bad</name><device id="7" base="1" channels=")") +
                               c.count + R"("/></universe>)"));
        EXPECT_EQ(v->devicecount(), 0);
        ASSERT_EQ(v->unpatchedCount(), 1);
        // The reason quotes the count as the file has it, not as a converted number, so 1e12 and
        // the empty text appear unchanged.
        EXPECT_EQ(v->unpatchedReason(0), std::string("its channel count \"") + c.count + "\" " + c.problem);
        // Each row loads a device with id 7, so the last one has to go before the next row starts.
        DMXDevice::removeAll();
        DMXUniverse::remove(v);
    }
}

// Devices past the caller's limit or the per-load bound are not read but
// kept as the file had them, and written back after the others.
// The load notes name a universe once: a name that says "universe" itself
// (the controller manager's "Universe #1", the console's "DMX Universe")
// gets no second one before it.
TEST_F(Universe, NotesNameTheUniverseOnce) {
    // The word counts only when it stands alone, in any case: "DMX Universe" and "universe" get no
    // prefix, but "Universes" does. An empty name falls back to the id n1.
    const struct {
        const char* name;
        const char* unpatched;
        const char* kept;
    } cases[] = {
        {"Universe #1", "Universe #1: device ID 2 (B) not patched", "Universe #1: 1 device past the limit"},
        {"DMX Universe", "DMX Universe: device ID 2 (B) not patched", "DMX Universe: 1 device past the limit"},
        {"universe", "universe: device ID 2 (B) not patched", "universe: 1 device past the limit"},
        {"Stage", "Universe Stage: device ID 2 (B) not patched", "Universe Stage: 1 device past the limit"},
        {"Universes", "Universe Universes: device ID 2 (B) not patched", "Universe Universes: 1 device past"},
        {"", "Universe n1: device ID 2 (B) not patched", "Universe n1: 1 device past the limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string(R"(<universe id="n1" class="dmx"><name>)") + c.name +
                                 R"(</name><device id="1" base="1" name="A" channels="2"/>)"
                                 R"(<device id="2" base="2" name="B" channels="1"/>)"
                                 R"(<device id="3" base="5" name="C" channels="1"/></universe>)";
        xml::XmlFile doc;
        auto* v = new DMXUniverse();
        DMXUniverse::add(v);
        int count = 0;
        // With a limit of 2, device 1 is patched, device 2 is refused for overlapping channels 1
        // .. 2, and device 3 is kept aside. The refused one counts towards the limit too, so one
        // load yields both notes.
        v->load(parse(doc, text.c_str()), &count, 2);
        ASSERT_EQ(v->unpatchedCount(), 1);
        // rfind with position 0 can only match at the start, so this checks the beginning of the
        // note and leaves the rest open.
        EXPECT_EQ(std::string(v->unpatchedText(0)).rfind(c.unpatched, 0), 0u) << v->unpatchedText(0).c_str();
        EXPECT_EQ(std::string(v->keptDevicesText()).rfind(c.kept, 0), 0u) << v->keptDevicesText().c_str();
        DMXUniverse::removeAll();
        DMXDevice::removeAll();
    }
}

TEST_F(Universe, DevicesPastALimitAreKeptAsideAndSavedBack) {
    const char* text = R"(<universe id="k" class="dmx"><name>Rig</name>)"
                       R"(<device id="1" base="1" name="A" channels="1"/>)"
                       R"(<device id="2" base="2" name="B" channels="1"/>)"
                       R"(<device id="3" base="3" name="C" channels="2"><channel offset="1" type="Pan"/></device>)"
                       R"(<device id="4" base="9" name="D" channels="1"/></universe>)";
    // The rows are built from the constant, but the expected notes spell out 8192, so changing the
    // bound means changing those texts as well.
    const int bound = DMXUniverse::kMaxDevicesPerLoad;
    // "before" is the count on entry, and a limit of 0 means none. Starting at 8191, one more
    // device reaches the bound and 3 are kept aside; starting at 8189, three load and one is left,
    // although the limit of 8202 is not reached.
    const struct {
        const char* what;
        int before, limit, loaded;
        const char* kept;
    } cases[] = {
        {"no limit", 0, 0, 4, ""},
        {"console limit", 0, 2, 2, "Universe Rig: 2 devices past the limit of 2 devices kept aside"},
        {"limit reached in an earlier universe", 5, 5, 0,
         "Universe Rig: 4 devices past the limit of 5 devices kept aside"},
        {"per-load bound", bound - 1, 0, 1,
         "Universe Rig: 3 devices past the bound of 8192 devices a show may load kept aside"},
        {"bound below the limit", bound - 3, bound + 10, 3,
         "Universe Rig: 1 device past the bound of 8192 devices a show may load kept aside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        xml::XmlFile doc;
        auto* v = new DMXUniverse();
        DMXUniverse::add(v);
        int count = c.before;
        v->load(parse(doc, text), &count, c.limit);
        EXPECT_EQ(v->devicecount(), c.loaded);
        // Only loaded devices raise the counter; those kept aside do not.
        EXPECT_EQ(count, c.before + c.loaded);
        EXPECT_EQ(v->keptDeviceCount(), 4 - c.loaded);
        EXPECT_EQ(v->keptDevicesText(), c.kept);
        std::vector<int> keptIds;
        // Loading stops at a point in the file, so the kept devices are its tail: with 2 loaded
        // they are 3 and 4.
        for (int id = c.loaded + 1; id <= 4; ++id) keptIds.push_back(id);
        EXPECT_EQ(v->keptDeviceIds(), keptIds);
        for (int id : keptIds) EXPECT_EQ(DMXDevice::find(id), nullptr) << "kept, not loaded";

        // Saved and read again without a limit: the same four, in order.
        const std::string first = saved([&](xml::XmlNode* p) { v->save(p); });
        // The Pan channel belongs to device 3, which is kept aside only when fewer than three
        // load. In that case its element has to be written back with its contents.
        if (c.loaded < 3) EXPECT_NE(first.find(R"(<channel offset="1" type="Pan"/>)"), std::string::npos) << "as read";
        xml::XmlFile again;
        // This load passes no counter and no limit, so the devices kept aside before are now
        // patched like the others.
        DMXUniverse* w = reload(v, again, first);
        EXPECT_EQ(w->devicecount(), 4);
        std::vector<int> order;
        for (auto it = w->devices(); it.hasNext();) order.push_back(it.next()->id());
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
        DMXDevice::removeAll();
        DMXUniverse::remove(w);
    }
}

TEST_F(Universe, AnEditThatGivesAPlacePatchesAnUnpatchedDevice) {
    xml::XmlFile doc;
    u->load(parse(doc, kRefusing));
    DMXDevice* over = DMXDevice::find(2);
    DMXDevice* big = DMXDevice::find(6);
    ASSERT_EQ(over->unpatchedIn(), u);

    EXPECT_FALSE(u->patchUnpatched(over)) << "still overlapping";
    // Channels 100 .. 101 are free, but changing the base does not patch the device by itself;
    // patchUnpatched has to be called after the edit.
    over->base(100);
    EXPECT_TRUE(u->patchUnpatched(over));
    EXPECT_EQ(over->universe(), u);
    EXPECT_EQ(over->unpatchedIn(), nullptr);
    EXPECT_EQ(u->devicecount(), 2);
    EXPECT_EQ(u->getChannelValue(100), 99) << "its Fixed channel is out once it is patched";
    EXPECT_FALSE(u->patchUnpatched(over)) << "no longer unpatched";

    // Never patched shrunk: only an edit of its channel count lets it in.
    big->base(200);
    // The new base does not help, since the device still stands for the 513 channels of its file
    // element.
    EXPECT_FALSE(u->patchUnpatched(big));
    // Setting a count replaces what was read from the file, and the device then fits at 200 ..
    // 203.
    big->setChannelCount(4);
    EXPECT_FALSE(big->keepsFileChannels());
    EXPECT_TRUE(u->patchUnpatched(big));
    EXPECT_TRUE(u->isUsed(203));

    // Removing one takes it off the list; removing the universe lets the
    // rest go, registered and free.
    const int left = u->unpatchedCount();
    // Device 3 is gone from the registry and from the unpatched list with one call, so the list
    // holds no pointer to a removed device.
    DMXDevice::remove(DMXDevice::find(3));
    EXPECT_EQ(u->unpatchedCount(), left - 1);
    // The pointer is fetched before the universe goes, to show that the same device is still
    // registered afterwards and only its link is cleared.
    DMXDevice* relay = DMXDevice::find(8);
    DMXUniverse::remove(u);
    // Cleared so that nothing can reach the removed universe through the fixture.
    u = nullptr;
    EXPECT_EQ(relay->unpatchedIn(), nullptr);
    EXPECT_EQ(DMXDevice::find(8), relay);
}
