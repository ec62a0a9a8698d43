// The frame drivers (Open DMX, K8062) behind a reader that stops taking
// data and comes back: the output that gave up on its writes says so once, counts as
// failed until a frame goes out whole again, and an opening with the
// universe's look sends that look first, never a dark frame before it.
#include <gtest/gtest.h>
#include <atomic>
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
} kDrivers[] = {
    {"Open DMX", 513, [](Stall& s) { return std::make_unique<StallingOpenDMX>(s); },
     [](const std::vector<uint8_t>& r) { return r[1] != kLit; }, "frame write failed", DMXController::TypeOpenDMX,
     std::vector<uint8_t>(513, 0)},
    // A pass starts with report 4: one that skips channel 1 left it dark.
    {"K8062", 9, [](Stall& s) { return std::make_unique<StallingK8062>(s); },
     [](const std::vector<uint8_t>& r) { return r[1] == 4 && !(r[2] == 1 && r[3] == kLit); },
     "report write failed", DMXController::TypeK8062, {0, 4, 10, 0, 0, 0, 0, 0, 0}},
};

// Makes the stalling drivers for the controller manager.
class StallingFactory : public DMXControllerFactory {
public:
    StallingFactory(const FrameDriver& driver, Stall& stall) : m_driver(driver), m_stall(stall) {}
    DMXController* create(int type) override {
        return type == m_driver.type ? m_driver.make(m_stall).release() : nullptr;
    }

private:
    const FrameDriver& m_driver;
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
        DMXControllerManager manager(std::make_shared<StallingFactory>(d, stall));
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
