// One rule for channel values in every driver: 0 .. 255 goes out as it is,
// anything else is refused and sends nothing (never its low byte).
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include "interfaces/clients/DMXServerController.h"
#include "interfaces/clients/KestromLinkClient.h"
#include "interfaces/drivers/EnttecUSBProController.h"
#include "interfaces/drivers/K8062Controller.h"
#include "interfaces/drivers/K8062DLLController.h"
#include "interfaces/drivers/OpenDMXController.h"
#include "interfaces/drivers/USBDMXController.h"
#include "platform/vexacore/VXLoadableModule.h"
#include "tests/interfaces/FakeDevices.h"
#include "tests/interfaces/clients/link_support.h"

using vexa::VXValue;

namespace {

// An open driver and what its interface has received for a channel (-1:
// nothing yet). Writes of the pty drivers have arrived when they return;
// the DMX server's only after its worker forwarded them.
struct Rig {
    // Rigs are destroyed through a `unique_ptr<Rig>`, so the destructor must be virtual for the
    // driver, the fake device and LibraryRig's cleanup to be torn down.
    virtual ~Rig() = default;
    virtual DMXController& controller() = 0;
    virtual int received(int channel) = 0;
};

// Each fake keeps its own kind of record, so the lookup of a channel's latest value is passed in
// as `read`.
template <class Fake, class Controller>
struct PtyRig : Rig {
    explicit PtyRig(std::function<int(Fake&, int)> read) : read(std::move(read)) {
        driver.setValue("device", VXValue(fake.path()));
        EXPECT_EQ(driver.open(), vexa::VX_OK);
    }
    DMXController& controller() override { return driver; }
    int received(int channel) override { return read(fake, channel); }
    // Declared before the driver, whose port keeps a reference to it: members are destroyed in
    // reverse order, so the driver goes first.
    Fake fake;
    Answered<Controller> driver{fake};
    std::function<int(Fake&, int)> read;
};

// The frame drivers send their frame in memory at every pass.
template <class Controller>
struct FrameRig : Rig {
    explicit FrameRig(size_t record) : sink(record) {
        driver.setValue("device", VXValue(sink.path()));
        EXPECT_EQ(driver.open(), vexa::VX_OK);
    }
    DMXController& controller() override { return driver; }
    // Reads the driver's own frame rather than the sink's records, so it needs no wait for the
    // next pass. The channel is the index itself (channel 5 is frame[5]), and the result is a
    // byte, so it is never -1.
    int received(int channel) override {
        uint8_t frame[DMXController::kSlots];
        driver.frame(frame);
        return frame[channel];
    }
    FakeRecordSink sink;
    Controller driver;
};

struct LibraryRig : Rig {
    LibraryRig() {
        // The path belongs to the class, not to this driver, so it must be set before open() and
        // is set again in the destructor.
        K8062DLLController::setLibraryPath(K8062_FAKE_LIBRARY);
        EXPECT_EQ(driver.open(), vexa::VX_OK);
        EXPECT_EQ(probe.open(K8062_FAKE_LIBRARY), vexa::VX_OK);
    }
    ~LibraryRig() override {
        driver.close();
        K8062DLLController::setLibraryPath("");
    }
    DMXController& controller() override { return driver; }
    int received(int channel) override { return probe.function<int (*)(int)>("FakeK8062Value")(channel); }
    K8062DLLController driver;
    // A second handle on the library the driver uses, through which the test reads back what the
    // driver stored there.
    vexa::VXLoadableModule probe;
};

struct ServerRig : Rig {
    ServerRig() {
        driver.setValue("hostname", VXValue("127.0.0.1"));
        driver.setValue("port", VXValue(peer.port()));
        driver.setValue("controller", VXValue(1));
        EXPECT_EQ(driver.open(), vexa::VX_OK);
        // A successful open() is not taken as connected here: the test asserts isOpen() right
        // after building the rig, so the rig waits for it.
        EXPECT_TRUE(linktest::eventually([&] { return driver.isOpen(); }));
    }
    DMXController& controller() override { return driver; }
    // Goes through every request so far and lets later matches overwrite earlier ones, which
    // leaves the latest value. Requests for other operations or channels, or without a readable
    // value, are passed over.
    int received(int channel) override {
        int value = -1;
        for (const vexa::VXMsg& m : peer.requests()) {
            int ch = -1, v = -1;
            if ((m.getId() & kestrom::MSG_OPERATION_MASK) == kestrom::MSG_SET_CHANNEL &&
                KestromLinkClient::readInt(m, kestrom::FIELD_CHANNEL, ch) && ch == channel &&
                KestromLinkClient::readInt(m, kestrom::FIELD_VALUE, v))
                value = v;
        }
        return value;
    }
    linktest::ScriptedPeer peer{[](const vexa::VXMsg& request) {
        return linktest::replyTo(request, {vexa::VXMsgField(kestrom::FIELD_STATUS, 0)});
    }};
    DMXServerController driver;
};

// The command carries the channel counted from 0, so channel 5 is looked up as 4. Only 'H'
// commands count, and the last match wins.
int lastUsbDmxValue(FakeUsbDmx& fake, int channel) {
    int value = -1;
    for (const auto& cmd : fake.channelCommands())
        if (cmd[1] == channel - 1 && cmd[0] == 'H')
            value = cmd[2];
    return value;
}

// The channel indexes the packet directly, so the latest packet must be longer than `channel`
// bytes.
int lastEnttecValue(FakeEnttecPro& fake, int channel) {
    auto packets = fake.dmxPackets();
    return packets.empty() ? -1 : packets.back()[size_t(channel)];
}

// Factories rather than finished rigs, so that each driver is opened only when its turn comes and
// is gone before the next.
const struct Driver {
    const char* name;
    std::function<std::unique_ptr<Rig>()> make;
} kDrivers[] = {
    {"USB DMX", [] { return std::make_unique<PtyRig<FakeUsbDmx, USBDMXController>>(lastUsbDmxValue); }},
    {"Enttec DMX USB Pro", [] { return std::make_unique<PtyRig<FakeEnttecPro, EnttecUSBProController>>(lastEnttecValue); }},
    {"Open DMX", [] { return std::make_unique<FrameRig<OpenDMXController>>(513); }},
    {"K8062", [] { return std::make_unique<FrameRig<K8062Controller>>(9); }},
    {"K8062 library", [] { return std::make_unique<LibraryRig>(); }},
    {"DMX server", [] { return std::make_unique<ServerRig>(); }},
};

// The refused values would show up if cut to a low byte: 256 as 0, 300 as 44, -1 as 255, 1000 as
// 232, 70000 as 112. None of these is kBefore (7), so a truncated write cannot pass for a refused
// one.
const struct Value {
    VXValue value;
    bool taken;
} kValues[] = {
    {VXValue(0), true},        {VXValue(255), true},     {VXValue(128.9), true},
    {VXValue(256), false},     {VXValue(300), false},    {VXValue(-1), false},
    {VXValue(1000), false},    {VXValue(70000), false},  {VXValue(unsigned(0xFFFFFFFF)), false},
};

} // namespace

TEST(ChannelValueRule, EveryDriverTakesOnly0To255) {
    constexpr int kChannel = 5, kMarker = 6, kBefore = 7;
    for (const Driver& d : kDrivers) {
        SCOPED_TRACE(d.name);
        std::unique_ptr<Rig> rig = d.make();
        DMXController& c = rig->controller();
        ASSERT_TRUE(c.isOpen());
        ASSERT_EQ(c.setMaxChannel(8), vexa::VX_OK);
        // Runs through 1 .. 200 and differs from one value to the next, so neither a frame still
        // at zero nor the previous round's marker can end the wait early.
        int marker = 0;
        for (const Value& v : kValues) {
            SCOPED_TRACE(v.value.toString().c_str());
            ASSERT_EQ(c.setChannelValue(kChannel, VXValue(kBefore)), vexa::VX_OK);
            // A refused value is reported as VX_E_NOT_OPEN although the driver is open, which is
            // why isOpen() is asserted beforehand.
            EXPECT_EQ(c.setChannelValue(kChannel, v.value), v.taken ? vexa::VX_OK : vexa::VX_E_NOT_OPEN);
            // Everything sent before the marker has arrived once it has.
            marker = marker % 200 + 1;
            ASSERT_EQ(c.setChannelValue(kMarker, VXValue(marker)), vexa::VX_OK);
            ASSERT_TRUE(linktest::eventually([&] { return rig->received(kMarker) == marker; }));
            EXPECT_EQ(rig->received(kChannel), v.taken ? v.value.toInt32() : kBefore);
        }
    }
}
