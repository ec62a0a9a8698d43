// The Open DMX driver: frames on a pseudo-terminal, and the order of the
// line controls through a recording port (a pty shows neither break nor RTS).
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include "interfaces/drivers/OpenDMXController.h"
#include "tests/interfaces/FakeDevices.h"

using vexa::VXStatus;
using vexa::VXValue;

namespace {

// Records every line control and write with the time it was asked for,
// then passes it on to the pty.
class RecordingPort : public vexa::VXSerialPort {
public:
    using Clock = std::chrono::steady_clock;
    ~RecordingPort() override { close(); }
    VXStatus setBreak(bool on) override { note(on ? "break on" : "break off"); return VXSerialPort::setBreak(on); }
    VXStatus setRts(bool on) override { note(on ? "rts on" : "rts off"); return VXSerialPort::setRts(on); }
    VXStatus drain(int timeoutMs) override { note("drain"); return VXSerialPort::drain(timeoutMs); }
    VXStatus outputPending(size_t& bytes) override {
        if (!stuck)
            return VXSerialPort::outputPending(bytes);
        bytes = 513;
        return vexa::VX_OK;
    }
    VXStatus write(const void* data, size_t length, int timeoutMs, size_t* written) override {
        gate.pass();
        note("write " + std::to_string(length));
        if (--writesLeft == 0)
            return vexa::VX_E_FAILED;
        return VXSerialPort::write(data, length, timeoutMs, written);
    }
    std::vector<std::string> log() { std::lock_guard l(m_mutex); return m_log; }
    std::vector<Clock::time_point> times() { std::lock_guard l(m_mutex); return m_times; }
    std::atomic<int> writesLeft{-1};  // the write that fails (-1: none)
    std::atomic<bool> stuck{false};   // the chip stops taking data: the queue never empties
    WriteGate gate;                   // holds the thread at its next frame's write

private:
    void note(const std::string& what) {
        std::lock_guard l(m_mutex);
        m_log.push_back(what);
        m_times.push_back(Clock::now());
    }
    std::mutex m_mutex;
    std::vector<std::string> m_log;
    std::vector<Clock::time_point> m_times;
};

class RecordedOpenDMX : public OpenDMXController {
public:
    RecordedOpenDMX() : OpenDMXController(std::make_unique<RecordingPort>()) {}
    RecordingPort& recorder() { return static_cast<RecordingPort&>(port()); }
};

class OpenDMXTest : public testing::Test {
protected:
    void SetUp() override { controller.setValue("device", VXValue(sink.path())); }
    // The latest frame once it carries what `pred` looks for: frames written
    // before a change may still be on the way, however many of them.
    std::vector<uint8_t> frameWith(const std::function<bool(const std::vector<uint8_t>&)>& pred) {
        std::vector<uint8_t> f;
        EXPECT_TRUE(sink.waitFor([&] {
            f = sink.last();
            return f.size() == 513 && pred(f);
        }));
        return f;
    }
    FakeRecordSink sink{513};
    OpenDMXController controller;
};

} // namespace

TEST_F(OpenDMXTest, FramesOfTheWholeUniverseAtTheLineSpeed) {
    ASSERT_EQ(controller.open(), vexa::VX_OK);
    EXPECT_TRUE(controller.isSending());
    ASSERT_TRUE(sink.waitFor([&] { return !sink.records().empty(); }));
    EXPECT_EQ(sink.records().front(), std::vector<uint8_t>(513, 0)) << "the first frame is dark";
    KernelTermios2 line = lineSettings(sink.pty().slave());
    EXPECT_EQ(line.c_ospeed, 250000u);
    EXPECT_NE(line.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF), 0u);

    EXPECT_EQ(controller.setChannelValue(1, VXValue(10)), vexa::VX_OK);
    EXPECT_EQ(controller.setChannelValue(512, VXValue(255)), vexa::VX_OK);
    EXPECT_EQ(controller.setChannelValue(1, VXValue(256)), vexa::VX_E_NOT_OPEN);
    EXPECT_EQ(controller.setChannelValue(2, VXValue(-1)), vexa::VX_E_NOT_OPEN);
    EXPECT_EQ(controller.setChannelValue(0, VXValue(1)), vexa::VX_E_NOT_OPEN);
    EXPECT_EQ(controller.setChannelValue(513, VXValue(1)), vexa::VX_E_NOT_OPEN);
    std::vector<uint8_t> f = frameWith([](const std::vector<uint8_t>& f) { return f[1] == 10 && f[512] == 255; });
    ASSERT_EQ(f.size(), 513u);
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(f[1], 10) << "256 left the frame unchanged";
    EXPECT_EQ(f[2], 0);
    EXPECT_EQ(f[512], 255);
    EXPECT_TRUE(controller.verify());
}

TEST_F(OpenDMXTest, FlushReturnsOnceAFrameWithTheLastValuesWentOutWhole) {
    RecordedOpenDMX gated;
    gated.setValue("device", VXValue(sink.path()));
    WriteGate& gate = gated.recorder().gate;
    const std::shared_ptr<void> reopen(nullptr, [&](void*) { gate.open(); });   // a failed check leaves it open
    ASSERT_EQ(gated.open(), vexa::VX_OK);
    for (int c = 1; c <= 5; ++c)
        gated.setChannelValue(c, VXValue(200));
    frameWith([](const std::vector<uint8_t>& f) { return f[1] == 200 && f[5] == 200; });
    // A universe's whole state, as a binding or the controller check sends it.
    const uint8_t look[6] = {0, 100, 100, 100, 100, 100};
    expectFlushWaitsForTheFrameAfter(gated, gate, [&] { gated.refreshChannels(look, 6); });
    frameWith([](const std::vector<uint8_t>& f) { return f[1] == 100 && f[5] == 100; });
    // The exit: every channel to 0, then the close right after the flush.
    for (int c = 1; c <= 4; ++c)
        gated.setChannelValue(c, VXValue(0));
    frameWith([](const std::vector<uint8_t>& f) { return f[4] == 0 && f[5] == 100; });
    expectFlushWaitsForTheFrameAfter(gated, gate, [&] { gated.setChannelValue(5, VXValue(0)); });
    gated.close();
    frameWith([](const std::vector<uint8_t>& f) { return std::all_of(f.begin(), f.end(), [](uint8_t b) { return b == 0; }); });
    EXPECT_EQ(gated.flush(100), vexa::VX_E_NOT_OPEN);
}

TEST_F(OpenDMXTest, MaximumZeroesButFramesStayWhole) {
    ASSERT_EQ(controller.open(), vexa::VX_OK);
    ASSERT_EQ(controller.setMaxChannel(20), vexa::VX_OK);
    for (int c = 1; c <= 30; ++c)
        controller.setChannelValue(c, VXValue(c));
    ASSERT_EQ(controller.setMaxChannel(5), vexa::VX_OK);
    uint8_t frame[513];
    controller.frame(frame);
    EXPECT_EQ(frame[4], 4);
    EXPECT_EQ(frame[5], 0);
    EXPECT_EQ(frame[20], 0);
    EXPECT_EQ(frame[21], 21) << "beyond the old maximum nothing changes";
    // Whole frames still: the line comes to carry the frame in memory.
    const std::vector<uint8_t> memory(frame, frame + 513);
    EXPECT_EQ(frameWith([&](const std::vector<uint8_t>& f) { return f == memory; }), memory);
    controller.close();
    EXPECT_EQ(controller.setMaxChannel(3), vexa::VX_E_NOT_OPEN);
}

TEST_F(OpenDMXTest, DisappearingPortClosesTheController) {
    ASSERT_EQ(controller.open(), vexa::VX_OK);
    ASSERT_TRUE(sink.waitFor([&] { return !sink.records().empty(); }));
    sink.stop();
    sink.pty().closeMaster();  // the USB device is gone: writes fail
    ASSERT_TRUE(sink.waitFor([&] { return !controller.isOpen(); }));
    ASSERT_TRUE(sink.waitFor([&] { return !controller.isSending(); }));
    EXPECT_EQ(controller.setChannelValue(1, VXValue(1)), vexa::VX_E_NOT_OPEN);
    EXPECT_EQ(controller.close(), vexa::VX_OK);
}

// Break and mark after break as DMX512 wants them (at least 88 and 8 us):
// the thread holds them itself, so the times are floors, not luck.
TEST(OpenDMXLine, BreakMarkAndFrameComeInOrderAndLastLongEnough) {
    static_assert(OpenDMXControllerThread::kBreakNs >= 88'000 && OpenDMXControllerThread::kMarkNs >= 8'000);
    FakeRecordSink sink{513};
    RecordedOpenDMX c;
    c.setValue("device", VXValue(sink.path()));
    ASSERT_EQ(c.open(), vexa::VX_OK);
    ASSERT_TRUE(sink.waitFor([&] { return sink.records().size() >= 3; }));
    c.close();
    std::vector<std::string> log = c.recorder().log();
    const auto times = c.recorder().times();
    const auto us = [&](size_t a, size_t b) {
        return std::chrono::duration_cast<std::chrono::microseconds>(times[b] - times[a]).count();
    };
    ASSERT_GE(log.size(), 13u);
    EXPECT_EQ(log[0], "rts off");
    for (size_t i = 1; i + 4 <= log.size(); i += 4) {
        EXPECT_EQ(log[i], "break on") << i;
        EXPECT_EQ(log[i + 1], "break off") << i;
        EXPECT_EQ(log[i + 2], "write 513") << i;
        EXPECT_EQ(log[i + 3], "drain") << i << ": the frame has left before the next break";
        EXPECT_GE(us(i, i + 1), OpenDMXControllerThread::kBreakNs / 1000) << "break at " << i;
        EXPECT_GE(us(i + 1, i + 2), OpenDMXControllerThread::kMarkNs / 1000) << "mark after break at " << i;
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), "rts off"), 1);
}

TEST(OpenDMXLine, FailedWriteClosesThePortOnceAndEndsTheThread) {
    FakeRecordSink sink{513};
    RecordedOpenDMX c;
    c.setValue("device", VXValue(sink.path()));
    c.recorder().writesLeft = 3;
    ASSERT_EQ(c.open(), vexa::VX_OK);
    ASSERT_TRUE(sink.waitFor([&] { return !c.isSending(); }));
    EXPECT_FALSE(c.isOpen());
    std::vector<std::string> log = c.recorder().log();
    EXPECT_EQ(log.back(), "write 513") << "no drain, no break after the failure";
    EXPECT_EQ(c.close(), vexa::VX_OK);
    // The discovery opens it again later.
    c.recorder().writesLeft = -1;
    ASSERT_EQ(c.open(), vexa::VX_OK);
    EXPECT_TRUE(c.isSending());
    size_t seen = sink.total();
    EXPECT_TRUE(sink.waitFor([&] { return sink.total() > seen; }));
}

TEST(OpenDMXLine, AHeldPortIsReportedHeldAndOpensOnceFreed) {
    expectHeldThenFreed<OpenDMXController>(513, "OpenDMXController: failed to open");
}

TEST_F(OpenDMXTest, CloseWhileSendingWaitsForTheThread) {
    ASSERT_EQ(controller.open(), vexa::VX_OK);
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(sink.waitFor([&] { return sink.total() > 0; }));
        EXPECT_EQ(controller.close(), vexa::VX_OK);
        EXPECT_FALSE(controller.isSending());
        EXPECT_FALSE(controller.isOpen());
        ASSERT_EQ(controller.open(), vexa::VX_OK);
    }
}

TEST(OpenDMXLine, ChipThatStopsTakingDataCannotHoldClose) {
    FakeRecordSink sink{513};
    RecordedOpenDMX c;
    c.setValue("device", VXValue(sink.path()));
    c.recorder().stuck = true;
    ASSERT_EQ(c.open(), vexa::VX_OK);
    // The first frame never leaves: the bounded drain gives up, the port is
    // closed and the thread ends, so close (and the program's exit) return.
    ASSERT_TRUE(sink.waitFor([&] { return !c.isSending(); }, 20000));
    EXPECT_FALSE(c.isOpen());
    EXPECT_EQ(c.close(), vexa::VX_OK);
    const std::vector<std::string> log = c.recorder().log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "drain"), 1);
}
