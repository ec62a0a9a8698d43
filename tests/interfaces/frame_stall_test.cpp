// The device drivers behind a reader that stops taking data and comes
// back: the output that gave up on its writes says so once, counts as
// failed until a frame goes out whole again, and an opening with the
// universe's look sends that look first, never a dark frame before it.
// The drivers whose opening asks the interface (USB DMX, Enttec Pro) do
// the retry's asking on a thread of their own.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include <functional>
#include <memory>
#include "interfaces/DMXControllerManager.h"
#include "interfaces/drivers/K8062Controller.h"
#include "interfaces/drivers/OpenDMXController.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXLog.h"
#include "tests/interfaces/FakeDevices.h"
#include "tests/interfaces/StallingDrivers.h"
#include "tests/support/deadline.h"

using vexa::VXValue;

namespace {

constexpr int kLit = 200;   // channel 1 of the look

const struct FrameDriver {
    const char* name;
    size_t record;   // bytes of one write on the line
    std::function<std::unique_ptr<DMXFrameController>(Stall&)> make;
    // A record that starts a frame dark at channel 1 (the others say nothing).
    std::function<bool(const std::vector<uint8_t>&)> dark;
    const char* failure;   // the driver's line when it gives up
    int type;
    std::vector<uint8_t> blackout;   // the last record of a dark frame, 9 channels in use
    // Channel 1 as a record tells it, -1 when it does not.
    std::function<int(const std::vector<uint8_t>&)> channel1;
} kDrivers[] = {
    {"Open DMX", 513, [](Stall& s) { return std::make_unique<StallingOpenDMX>(s); },
     [](const std::vector<uint8_t>& r) { return r[1] != kLit; }, "frame write failed", DMXController::TypeOpenDMX,
     std::vector<uint8_t>(513, 0), [](const std::vector<uint8_t>& r) { return int(r[1]); }},
    // A pass starts with report 4: one that skips channel 1 left it dark.
    {"K8062", 9, [](Stall& s) { return std::make_unique<StallingK8062>(s); },
     [](const std::vector<uint8_t>& r) { return r[1] == 4 && !(r[2] == 1 && r[3] == kLit); },
     "report write failed", DMXController::TypeK8062, {0, 4, 10, 0, 0, 0, 0, 0, 0},
     [](const std::vector<uint8_t>& r) { return r[1] != 4 ? -1 : r[2] == 1 ? int(r[3]) : 0; }},
};

using MakeStalling = std::function<std::unique_ptr<DMXController>(Stall&)>;

// Makes a stalling driver of one type for the controller manager.
class StallingFactory : public DMXControllerFactory {
public:
    StallingFactory(int type, MakeStalling make, Stall& stall) : m_type(type), m_make(std::move(make)), m_stall(stall) {}
    DMXController* create(int type) override { return type == m_type ? m_make(m_stall).release() : nullptr; }

private:
    int m_type;
    MakeStalling m_make;
    Stall& m_stall;
};

size_t occurrences(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// Opens `c` on the sink with 9 channels in use, channel 1 lit, and waits
// until the sink has a lit frame.
void lightUp(const FrameDriver& d, DMXController& c, FakeRecordSink& sink, int wait) {
    c.setValue("device", VXValue(sink.path()));
    ASSERT_EQ(c.open(), vexa::VX_OK);
    ASSERT_EQ(c.setMaxChannel(9), vexa::VX_OK);
    ASSERT_EQ(c.setChannelValue(1, VXValue(kLit)), vexa::VX_OK);
    ASSERT_TRUE(sink.waitFor([&] {
        const std::vector<uint8_t> r = sink.last();
        return r.size() == d.record && r[1] != 0 && !d.dark(r);
    }, wait));
}

} // namespace

TEST(FrameDriverStall, AFailedOutputIsToldApartAndReopensWithTheLookFirst) {
    const int wait = testsupport::patientMs(30000);
    for (const FrameDriver& d : kDrivers) {
        SCOPED_TRACE(d.name);
        FakeRecordSink sink{d.record};
        Stall stall;
        std::unique_ptr<DMXFrameController> c = d.make(stall);
        ASSERT_NO_FATAL_FAILURE(lightUp(d, *c, sink, wait));
        EXPECT_FALSE(c->writeFailed());

        vexa::VXLogCapture capture(theAppLog);
        stall.on = true;
        ASSERT_TRUE(sink.waitFor([&] { return !c->isOpen(); }, wait)) << "the stalled writes never gave up";
        EXPECT_TRUE(c->writeFailed());
        // Opened again while the reader still stalls (its new thread may
        // give up before the open returns): not taking frames, and the next
        // failure is not said again.
        const int refused = stall.refused;
        c->open();
        ASSERT_TRUE(sink.waitFor([&] { return stall.refused > refused && !c->isOpen(); }, wait));
        EXPECT_TRUE(c->writeFailed());
        EXPECT_EQ(occurrences(capture.text(), d.failure), 1u) << capture.text().c_str();

        // The reader comes back; from here on no frame may come dark.
        ASSERT_TRUE(sink.drain());
        std::atomic<int> darkFrames{0};
        sink.watch([&](const std::vector<uint8_t>& r) { darkFrames += d.dark(r); });
        stall.on = false;
        const uint8_t look[10] = {0, kLit};
        ASSERT_EQ(c->openWith(look, 10), vexa::VX_OK);
        uint8_t frame[DMXController::kSlots];
        c->frame(frame);
        EXPECT_EQ(frame[1], kLit) << "the opening did not start with the look";
        ASSERT_TRUE(sink.waitFor([&] { return !c->writeFailed(); }, wait)) << "no frame went out whole";
        EXPECT_TRUE(capture.contains("takes frames again"));
        const uint64_t seen = sink.total();
        ASSERT_TRUE(sink.waitFor([&] { return sink.total() > seen + 2; }, wait));
        EXPECT_EQ(darkFrames, 0) << "a dark frame before the look";
        sink.watch(nullptr);
        EXPECT_EQ(c->getMaxChannel(), 10);
        EXPECT_EQ(c->close(), vexa::VX_OK);
        EXPECT_FALSE(c->writeFailed()) << "closed on purpose, it is not tried again";
    }
}

// The exit's dark frame reaches an interface whose output gave up while it
// stalled, once it takes data again, though nothing opened it since.
TEST(FrameDriverStall, TheExitsDarkFrameReachesAnOutputThatGaveUp) {
    const int wait = testsupport::patientMs(30000);
    for (const FrameDriver& d : kDrivers) {
        SCOPED_TRACE(d.name);
        FakeRecordSink sink{d.record};
        Stall stall;
        DMXControllerManager manager(std::make_shared<StallingFactory>(d.type, d.make, stall));
        DMXController* c = manager.createController(d.type, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_NO_FATAL_FAILURE(lightUp(d, *c, sink, wait));
        stall.on = true;
        ASSERT_TRUE(sink.waitFor([&] { return !c->isOpen(); }, wait));
        ASSERT_TRUE(sink.drain());
        stall.on = false;
        manager.shutdown();
        ASSERT_TRUE(sink.drain());
        EXPECT_EQ(sink.last(), d.blackout);
    }
}

// Held over a console's start, a frame driver's output thread writes
// nothing, not the dark frame of its opening either; the look the hold ends
// with is its first frame.
TEST(FrameDriverHold, WritesNothingUntilTheReleaseThenItsLookFirst) {
    const int wait = testsupport::patientMs(30000);
    for (const FrameDriver& d : kDrivers) {
        SCOPED_TRACE(d.name);
        FakeRecordSink sink{d.record}, twinSink{d.record};
        Stall stall;
        std::unique_ptr<DMXFrameController> c = d.make(stall), twin = d.make(stall);
        c->holdOutput(true);
        c->setValue("device", VXValue(sink.path()));
        twin->setValue("device", VXValue(twinSink.path()));
        ASSERT_EQ(c->open(), vexa::VX_OK);
        ASSERT_EQ(twin->open(), vexa::VX_OK);
        ASSERT_EQ(c->setMaxChannel(9), vexa::VX_OK);
        EXPECT_EQ(c->flush(wait), vexa::VX_E_NOT_OPEN) << "a held output counted as sending";
        // Opened with it and not held, its twin has sent frames by now.
        ASSERT_TRUE(twinSink.waitFor([&] { return twinSink.total() >= 3; }, wait));
        ASSERT_TRUE(sink.drain());
        EXPECT_EQ(sink.total(), 0u) << "a held output wrote";
        const uint8_t look[10] = {0, kLit};
        c->releaseOutputWith(look, 10);
        EXPECT_FALSE(c->outputHeld());
        ASSERT_EQ(c->flush(wait), vexa::VX_OK);
        ASSERT_TRUE(sink.drain());
        const auto records = sink.records();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(d.channel1(records.front()), kLit) << "the first frame is not the look";
        EXPECT_EQ(c->close(), vexa::VX_OK);
        EXPECT_EQ(twin->close(), vexa::VX_OK);
    }
}

namespace {

// The drivers whose opening asks the interface and waits for its answer.
const struct AskingDriver {
    const char* name;
    std::function<std::unique_ptr<FakeDevice>()> fake;
    MakeStalling make;
    // The values channel `ch` took at the device so far, oldest first.
    std::function<std::vector<int>(FakeDevice&, int ch)> values;
    const char* failure;   // the driver's line when a write gives up
    int type;
} kAskingDrivers[] = {
    {"USB DMX", [] { return std::make_unique<FakeUsbDmx>(); },
     [](Stall& s) { return std::make_unique<StallingUsbDmx>(s); },
     [](FakeDevice& f, int ch) {
         std::vector<int> v;
         for (const auto& cmd : static_cast<FakeUsbDmx&>(f).channelCommands())
             if (cmd[0] == USBDMXController::kSetLow && cmd[1] == ch - 1) v.push_back(cmd[2]);
         return v;
     },
     "USBDMXController: 0 of", DMXController::TypeUSBDMX},
    {"ENTTEC DMX USB PRO", [] { return std::make_unique<FakeEnttecPro>(); },
     [](Stall& s) { return std::make_unique<StallingEnttecPro>(s); },
     [](FakeDevice& f, int ch) {
         std::vector<int> v;
         for (const auto& p : static_cast<FakeEnttecPro&>(f).dmxPackets())
             if (p.size() > size_t(ch)) v.push_back(p[size_t(ch)]);
         return v;
     },
     "EnttecUSBProController: 0 of", DMXController::TypeEnttecUSBPro},
};

int lastValue(const AskingDriver& d, FakeDevice& f, int ch) {
    const std::vector<int> v = d.values(f, ch);
    return v.empty() ? -1 : v.back();
}

// Opens `c` on the fake with 9 channels in use and channel 1 lit; waits
// until the device has it.
void lightUp(const AskingDriver& d, DMXController& c, FakeDevice& fake, int wait) {
    c.setValue("device", VXValue(fake.path()));
    ASSERT_EQ(c.open(), vexa::VX_OK);
    ASSERT_EQ(c.setMaxChannel(9), vexa::VX_OK);
    ASSERT_EQ(c.setChannelValue(1, VXValue(kLit)), vexa::VX_OK);
    ASSERT_TRUE(fake.waitFor([&] { return lastValue(d, fake, 1) == kLit; }, wait));
}

// Until a write stalls and the output gives up on it.
void stallUntilClosed(DMXController& c, Stall& stall, FakeDevice& fake, int wait) {
    stall.on = true;
    c.setChannelValue(2, VXValue(5));
    ASSERT_TRUE(fake.waitFor([&] { return !c.isOpen(); }, wait)) << "the stalled write never gave up";
}

} // namespace

TEST(AskingDriverStall, AFailedOutputIsAskedAgainOffTheCallersThreadWithTheLookFirst) {
    const int wait = testsupport::patientMs(30000);
    for (const AskingDriver& d : kAskingDrivers) {
        SCOPED_TRACE(d.name);
        std::unique_ptr<FakeDevice> fake = d.fake();
        Stall stall;
        std::unique_ptr<DMXController> c = d.make(stall);
        ASSERT_NO_FATAL_FAILURE(lightUp(d, *c, *fake, wait));
        EXPECT_FALSE(c->writeFailed());

        vexa::VXLogCapture capture(theAppLog);
        ASSERT_NO_FATAL_FAILURE(stallUntilClosed(*c, stall, *fake, wait));
        EXPECT_TRUE(c->writeFailed());
        // Retried while the reader still stalls: the asking runs on a thread
        // of the driver's own, fails, and the failure is not said again.
        const int refused = stall.refused;
        const uint8_t look[10] = {0, kLit};
        EXPECT_NE(c->retakeWith(look, 10), vexa::VX_OK);
        ASSERT_TRUE(fake->waitFor([&] { return stall.refused > refused; }, wait));
        EXPECT_NE(stall.lastWriter(), std::this_thread::get_id()) << "the retry asked the interface on the caller's thread";
        EXPECT_EQ(c->flush(wait), vexa::VX_E_NOT_OPEN) << "the retry did not end closed";
        EXPECT_TRUE(c->writeFailed());
        EXPECT_EQ(occurrences(capture.text(), d.failure), 1u) << capture.text().c_str();

        // The reader comes back: the look goes out first, and a change made
        // while the retry runs reaches the device after it.
        ASSERT_TRUE(fake->drain());
        const size_t before = d.values(*fake, 1).size();
        stall.on = false;
        EXPECT_NE(c->retakeWith(look, 10), vexa::VX_OK);
        EXPECT_EQ(c->setChannelValue(3, VXValue(77)), vexa::VX_OK);
        ASSERT_TRUE(fake->waitFor([&] { return c->isOpen() && !c->writeFailed(); }, wait)) << "never took writes again";
        EXPECT_TRUE(capture.contains("takes frames again"));
        ASSERT_TRUE(fake->waitFor([&] { return lastValue(d, *fake, 3) == 77; }, wait)) << "the change made meanwhile was lost";
        const std::vector<int> lit = d.values(*fake, 1);
        ASSERT_GT(lit.size(), before);
        for (size_t i = before; i < lit.size(); ++i)
            EXPECT_EQ(lit[i], kLit) << "channel 1 went dark after the retry";
        EXPECT_EQ(c->getMaxChannel(), d.type == DMXController::TypeEnttecUSBPro ? EnttecUSBProController::kMinPacket : 10);
        EXPECT_EQ(c->close(), vexa::VX_OK);
        EXPECT_FALSE(c->writeFailed()) << "closed on purpose, it is not tried again";
    }
}

// The exit's dark look reaches an interface whose output gave up while it
// stalled, once it takes data again, though nothing opened it since.
TEST(AskingDriverStall, TheExitsDarkLookReachesAnOutputThatGaveUp) {
    const int wait = testsupport::patientMs(30000);
    for (const AskingDriver& d : kAskingDrivers) {
        SCOPED_TRACE(d.name);
        std::unique_ptr<FakeDevice> fake = d.fake();
        Stall stall;
        DMXControllerManager manager(std::make_shared<StallingFactory>(d.type, d.make, stall));
        DMXController* c = manager.createController(d.type, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_NO_FATAL_FAILURE(lightUp(d, *c, *fake, wait));
        ASSERT_NO_FATAL_FAILURE(stallUntilClosed(*c, stall, *fake, wait));
        stall.on = false;
        manager.shutdown();
        ASSERT_TRUE(fake->drain());
        EXPECT_EQ(lastValue(d, *fake, 1), 0) << "the rig kept the look at the exit";
    }
}

namespace {

// Every device driver behind a stalling reader, with channel 1 as its
// device took it last (-1: not yet).
struct AnyDriver {
    std::string name;
    int type;
    bool frame;   // writes from an output thread of its own
    std::function<std::unique_ptr<FakeDevice>()> fake;
    MakeStalling make;
    std::function<int(FakeDevice&)> channel1;
};

std::vector<AnyDriver> allDrivers() {
    std::vector<AnyDriver> out;
    for (const FrameDriver& d : kDrivers)
        out.push_back({d.name, d.type, true, [&d] { return std::make_unique<FakeRecordSink>(d.record); },
                       [&d](Stall& s) { return std::unique_ptr<DMXController>(d.make(s)); },
                       [&d](FakeDevice& f) {
                           const auto recent = static_cast<FakeRecordSink&>(f).recent();
                           for (auto r = recent.rbegin(); r != recent.rend(); ++r)
                               if (d.channel1(*r) >= 0) return d.channel1(*r);
                           return -1;
                       }});
    for (const AskingDriver& d : kAskingDrivers)
        out.push_back({d.name, d.type, false, d.fake, d.make, [&d](FakeDevice& f) { return lastValue(d, f, 1); }});
    return out;
}

const AnyDriver& driver(const std::vector<AnyDriver>& all, int type) {
    return *std::find_if(all.begin(), all.end(), [&](const AnyDriver& d) { return d.type == type; });
}

// Opens `c` on the fake with 9 channels in use and channel 1 lit, named as
// the windows name it; waits until the device has it.
void lightUp(const AnyDriver& d, DMXController& c, FakeDevice& fake, int wait) {
    c.name("Desk");
    c.setValue("device", VXValue(fake.path()));
    ASSERT_EQ(c.open(), vexa::VX_OK);
    ASSERT_EQ(c.setMaxChannel(9), vexa::VX_OK);
    ASSERT_EQ(c.setChannelValue(1, VXValue(kLit)), vexa::VX_OK);
    ASSERT_TRUE(fake.waitFor([&] { return d.channel1(fake) == kLit; }, wait));
}

} // namespace

// An output that gives up on a stalled reader ends a flush waiting on it at
// once (the exit opens it again instead of waiting out its time), and a
// close on purpose forgets that it gave up: it is not tried again.
TEST(StalledOutput, EndsTheFlushAndIsForgottenByAClose) {
    const int wait = testsupport::patientMs(30000);
    for (const AnyDriver& d : allDrivers()) {
        SCOPED_TRACE(d.name);
        std::unique_ptr<FakeDevice> fake = d.fake();
        Stall stall;
        // An output thread gives up while the flush waits on it; a driver
        // that writes on the caller's thread gives up in the call below.
        stall.atOnce = !d.frame;
        std::unique_ptr<DMXController> c = d.make(stall);
        ASSERT_NO_FATAL_FAILURE(lightUp(d, *c, *fake, wait));
        stall.on = true;
        c->setChannelValue(2, VXValue(5));
        EXPECT_EQ(c->flush(wait), vexa::VX_E_NOT_OPEN) << "the flush outwaited an output that gave up";
        EXPECT_TRUE(c->writeFailed());
        EXPECT_EQ(c->close(), vexa::VX_OK);
        EXPECT_FALSE(c->writeFailed()) << "closed on purpose, it is still to be tried again";
    }
}

// What players and windows give a USB DMX or Enttec Pro while its opening
// asks the interface reaches the interface once it answers: the staged
// look holds every channel, channel 1 too, and a refresh of the universe.
TEST(AskingDriverStall, AChangeWhileTheInterfaceIsTakenBackReachesIt) {
    const int wait = testsupport::patientMs(30000);
    const struct Change {
        const char* name;
        std::function<void(DMXController&)> make;
        int channel1, channel2;   // at the interface afterwards
    } kChanges[] = {
        {"channel 1 set", [](DMXController& c) { EXPECT_EQ(c.setChannelValue(1, VXValue(33)), vexa::VX_OK); }, 33, 0},
        {"the universe refreshed", [](DMXController& c) {
             const uint8_t look[10] = {0, 44, 55};
             EXPECT_EQ(c.refreshChannels(look, 10), vexa::VX_OK);
         }, 44, 55},
    };
    for (const AskingDriver& d : kAskingDrivers)
        for (const Change& change : kChanges) {
            SCOPED_TRACE(std::string(d.name) + ", " + change.name);
            std::unique_ptr<FakeDevice> fake = d.fake();
            Stall stall;
            stall.atOnce = true;
            std::unique_ptr<DMXController> c = d.make(stall);
            ASSERT_NO_FATAL_FAILURE(lightUp(d, *c, *fake, wait));
            ASSERT_NO_FATAL_FAILURE(stallUntilClosed(*c, stall, *fake, wait));
            stall.on = false;
            // The opening waits at its first write while the change is made.
            stall.held = true;
            const uint8_t look[10] = {0, kLit};
            EXPECT_NE(c->retakeWith(look, 10), vexa::VX_OK);
            ASSERT_TRUE(fake->waitFor([&] { return stall.waiting > 0; }, wait));
            change.make(*c);
            stall.held = false;
            ASSERT_TRUE(fake->waitFor([&] { return c->isOpen() && !c->writeFailed(); }, wait)) << "never taken back";
            ASSERT_TRUE(fake->drain());
            EXPECT_EQ(lastValue(d, *fake, 1), change.channel1);
            EXPECT_EQ(lastValue(d, *fake, 2), change.channel2);
            EXPECT_EQ(c->close(), vexa::VX_OK);
        }
}

// The exit waits, within its bound, for an output that gave up on a
// stalled reader: opened again with the dark look each time it gives up,
// it goes dark when the reader takes data again in that time; when it does
// not, the log and standard error name the interface (there once, copied
// log or not), and the exit still ends.
TEST(StalledOutput, TheExitWaitsForItToTakeTheDarkLook) {
    const int wait = testsupport::patientMs(30000);
    const std::vector<AnyDriver> all = allDrivers();
    const struct Case {
        int type;
        bool takesAgain;   // within the exit's bound
    } kCases[] = {
        {DMXController::TypeOpenDMX, true}, {DMXController::TypeK8062, true},
        {DMXController::TypeUSBDMX, true},  {DMXController::TypeEnttecUSBPro, true},
        {DMXController::TypeK8062, false},  {DMXController::TypeEnttecUSBPro, false},
    };
    for (const Case& k : kCases) {
        const AnyDriver& d = driver(all, k.type);
        SCOPED_TRACE(d.name + (k.takesAgain ? ", takes data again" : ", stays stalled"));
        std::unique_ptr<FakeDevice> fake = d.fake();
        Stall stall;
        stall.atOnce = true;
        DMXControllerManager manager(std::make_shared<StallingFactory>(d.type, d.make, stall));
        DMXController* c = manager.createController(d.type, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_NO_FATAL_FAILURE(lightUp(d, *c, *fake, wait));
        ASSERT_NO_FATAL_FAILURE(stallUntilClosed(*c, stall, *fake, wait));
        vexa::VXLogCapture capture(theAppLog);
        ::testing::internal::CaptureStderr();
        const int gaveUp = stall.gaveUp;
        std::atomic<bool> ended{false};
        std::thread exit([&] {
            manager.shutdown();
            ended = true;
        });
        if (k.takesAgain) {
            // Once the exit's first try gave up.
            EXPECT_TRUE(fake->waitFor([&] { return stall.gaveUp > gaveUp || ended; }, wait));
            stall.on = false;
        }
        const bool bounded = testsupport::within(DMXControllerManager::kFlushMs + 6000, [&] { return ended.load(); });
        exit.join();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(bounded) << "the exit outlasted its bound";
        const std::string named = "Desk (" + std::string(DMXController::typeAsString(d.type).c_str()) +
                                  ") did not take the dark look within 3 s of the exit";
        EXPECT_EQ(capture.contains(named.c_str()), !k.takesAgain) << capture.text().c_str();
        // On standard error once, whether the log is copied there or not.
        size_t times = 0;
        for (size_t at = err.find(named); at != std::string::npos; at = err.find(named, at + 1)) ++times;
        EXPECT_EQ(times, k.takesAgain ? 0u : 1u) << err;
        stall.on = false;
        ASSERT_TRUE(fake->drain());
        EXPECT_EQ(d.channel1(*fake), k.takesAgain ? 0 : kLit);
    }
}
