// The USB DMX driver against a fake interface on a pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>
#include "interfaces/drivers/USBDMXController.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXLog.h"
#include "tests/interfaces/FakeDevices.h"

using vexa::VXValue;

namespace {

using Bytes3 = std::array<uint8_t, 3>;
using Bytes2 = std::array<uint8_t, 2>;

class USBDMXTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.pty().ok());
        controller.setValue("device", VXValue(fake.path()));
    }
    void openController() {
        size_t before = fake.count('D');
        ASSERT_EQ(controller.open(), vexa::VX_OK);
        ASSERT_TRUE(controller.isOpen());
        ASSERT_TRUE(fake.waitFor([&] { return fake.count('D') == before + 1; }));
    }
    FakeUsbDmx fake;
    Answered<USBDMXController> controller{fake};
};

} // namespace

TEST(USBDMXCommands, ChannelAndLastChannelEncoding) {
    EXPECT_EQ(USBDMXController::channelCommand(1, 9), (Bytes3{'H', 0x00, 9}));
    EXPECT_EQ(USBDMXController::channelCommand(256, 1), (Bytes3{'H', 0xFF, 1}));
    EXPECT_EQ(USBDMXController::channelCommand(257, 2), (Bytes3{'I', 0x00, 2}));
    EXPECT_EQ(USBDMXController::channelCommand(512, 3), (Bytes3{'I', 0xFF, 3}));
    // Index n - 2, held within 0 .. 511.
    const std::pair<int, Bytes2> last[] = {
        {9, {'N', 7}}, {300, {'O', 42}}, {1, {'N', 0}}, {600, {'O', 255}},
        {257, {'N', 255}}, {258, {'O', 0}}, {513, {'O', 255}},
    };
    for (const auto& [n, bytes] : last)
        EXPECT_EQ(USBDMXController::lastChannelCommand(n), bytes) << n;
}

TEST_F(USBDMXTest, OpenReadsTheInformationAndLogsTheVersion) {
    vexa::VXLogCapture capture(theAppLog);
    openController();
    EXPECT_EQ(controller.versionMajor(), 1);
    EXPECT_EQ(controller.versionMinor(), 2);
    EXPECT_TRUE(capture.contains(("USBDMX interface on " + fake.path() + " - version 1.2").c_str()));
    EXPECT_TRUE(capture.contains("ABC"));
    std::vector<uint8_t> cmds = fake.commands();
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_EQ(cmds[0], '$');
    EXPECT_EQ(cmds[1], 'D');
    EXPECT_EQ(controller.open(), vexa::VX_OK) << "opening an open controller changes nothing";
    EXPECT_EQ(fake.count('$'), 1u);
}

TEST_F(USBDMXTest, ShortInformationReplyClosesTheController) {
    fake.setInfoReply({0xA4, 0x12});
    EXPECT_EQ(controller.open(), vexa::VX_E_NOT_FOUND);
    EXPECT_FALSE(controller.isOpen());
}

TEST_F(USBDMXTest, OtherInformationReplyOpensWithoutVersion) {
    fake.setInfoReply({0x55, 0x34, 'x', 'y'});
    vexa::VXLogCapture capture(theAppLog);
    openController();
    EXPECT_FALSE(capture.contains("USBDMX interface on"));
    EXPECT_EQ(controller.versionMajor(), 0);
}

TEST(USBDMXOpen, MissingDeviceOrNoSettingFails) {
    USBDMXController c;
    EXPECT_EQ(c.open(), vexa::VX_E_NOT_FOUND) << "no device setting";
    c.setValue("device", VXValue("/dev/kest-no-such-port"));
    vexa::VXLogCapture capture(theAppLog);
    EXPECT_EQ(c.open(), vexa::VX_E_NOT_FOUND);
    EXPECT_EQ(c.lastError(), unsigned(ENOENT));
    EXPECT_TRUE(capture.contains("failed to open device /dev/kest-no-such-port - err 2"));
    EXPECT_EQ(c.setChannelValue(1, VXValue(1)), vexa::VX_E_NOT_OPEN);
    EXPECT_EQ(c.setMaxChannel(5), vexa::VX_E_NOT_OPEN);
    EXPECT_FALSE(c.verify());
}

TEST_F(USBDMXTest, SecondControllerOnThePortFails) {
    openController();
    USBDMXController second;
    second.setValue("device", VXValue(fake.path()));
    EXPECT_EQ(second.open(), vexa::VX_E_NOT_FOUND) << "neither exclusive nor shared while held";
    EXPECT_EQ(second.lastError(), unsigned(EBUSY));
}

TEST_F(USBDMXTest, ChannelsGoOutAtOnce) {
    openController();
    for (int ch : {1, 256, 257, 512})
        EXPECT_EQ(controller.setChannelValue(ch, VXValue(ch & 0x7F)), vexa::VX_OK);
    EXPECT_EQ(controller.setChannelValue(0, VXValue(1)), vexa::VX_E_NOT_OPEN);
    EXPECT_EQ(controller.setChannelValue(513, VXValue(1)), vexa::VX_E_NOT_OPEN);
    // One more behind them: once it is in, nothing else came before it.
    EXPECT_EQ(controller.setChannelValue(2, VXValue(99)), vexa::VX_OK);
    ASSERT_TRUE(fake.waitFor([&] { return fake.channelCommands().size() >= 5; }));
    EXPECT_EQ(fake.channelCommands(),
              (std::vector<Bytes3>{{'H', 0, 1}, {'H', 255, 0}, {'I', 0, 1}, {'I', 255, 0}, {'H', 1, 99}}));
}

TEST_F(USBDMXTest, NewMaximumTellsTheInterfaceAndZeroes) {
    openController();
    EXPECT_EQ(controller.setMaxChannel(10), vexa::VX_OK);
    ASSERT_TRUE(fake.waitFor([&] { return fake.channelCommands().size() >= 10; }));
    EXPECT_EQ(fake.lastChannelCommands(), (std::vector<Bytes2>{{'N', 8}}));
    std::vector<Bytes3> grown = fake.channelCommands();
    ASSERT_EQ(grown.size(), 10u) << "channels 1 to 10 (0 is not a channel)";
    EXPECT_EQ(grown.front(), (Bytes3{'H', 0, 0}));
    EXPECT_EQ(grown.back(), (Bytes3{'H', 9, 0}));
    fake.clear();
    EXPECT_EQ(controller.setMaxChannel(300), vexa::VX_OK);
    ASSERT_TRUE(fake.waitFor([&] { return fake.channelCommands().size() >= 290; }));
    EXPECT_EQ(fake.lastChannelCommands(), (std::vector<Bytes2>{{'O', 42}}));
    EXPECT_EQ(controller.getMaxChannel(), 300);
    // Channel 10 already holds its 0: each value goes out once. A later value
    // that does go out shows that nothing else came before it.
    EXPECT_EQ(controller.setChannelValue(20, vexa::VXValue(0)), vexa::VX_OK);
    EXPECT_EQ(controller.setChannelValue(21, vexa::VXValue(7)), vexa::VX_OK);
    ASSERT_TRUE(fake.waitFor([&] { return fake.channelCommands().size() >= 291; }));
    std::vector<Bytes3> zeroed = fake.channelCommands();
    ASSERT_EQ(zeroed.size(), 291u);
    EXPECT_EQ(zeroed.front(), (Bytes3{'H', 10, 0}));
    EXPECT_EQ(zeroed.back(), (Bytes3{'H', 20, 7}));
}

// Each device leaving a universe tells its controller the universe's last
// channel again: the interface is told once, and again only after an open.
TEST_F(USBDMXTest, ALastChannelTheInterfaceHoldsIsNotSentAgain) {
    openController();
    for (int n : {10, 10, 10, 300, 300})
        EXPECT_EQ(controller.setMaxChannel(n), vexa::VX_OK);
    // A later change that does go out: nothing else came before it.
    EXPECT_EQ(controller.setMaxChannel(2), vexa::VX_OK);
    ASSERT_TRUE(fake.waitFor([&] { return fake.lastChannelCommands().size() >= 3; }));
    EXPECT_EQ(fake.lastChannelCommands(), (std::vector<Bytes2>{{'N', 8}, {'O', 42}, {'N', 0}}));

    controller.close();
    fake.clear();
    openController();
    EXPECT_EQ(controller.setMaxChannel(2), vexa::VX_OK);
    ASSERT_TRUE(fake.waitFor([&] { return !fake.lastChannelCommands().empty(); }));
    EXPECT_EQ(fake.lastChannelCommands(), (std::vector<Bytes2>{{'N', 0}}));
}

// Two last channels whose commands share the low byte are two different
// last channels: the second goes out, or the channels above 256 never would.
TEST_F(USBDMXTest, ALastChannelWithTheSameLowByteIsStillNews) {
    const struct {
        int from, to;
        Bytes2 first, second;
    } cases[] = {
        {44, 300, {'N', 42}, {'O', 42}},
        {300, 44, {'O', 42}, {'N', 42}},
        {2, 258, {'N', 0}, {'O', 0}},
    };
    openController();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        // From a last channel of its own, so the first is news too.
        ASSERT_EQ(controller.setMaxChannel(10), vexa::VX_OK);
        ASSERT_TRUE(fake.waitFor([&] { return !fake.lastChannelCommands().empty(); }));
        fake.clear();
        EXPECT_EQ(controller.setMaxChannel(c.from), vexa::VX_OK);
        EXPECT_EQ(controller.setMaxChannel(c.to), vexa::VX_OK);
        // A later change that does go out: nothing else came before it.
        EXPECT_EQ(controller.setMaxChannel(3), vexa::VX_OK);
        ASSERT_TRUE(fake.waitFor([&] {
            const auto last = fake.lastChannelCommands();
            return !last.empty() && last.back() == Bytes2{'N', 1};
        }));
        EXPECT_EQ(fake.lastChannelCommands(), (std::vector<Bytes2>{c.first, c.second, {'N', 1}}));
        fake.clear();
    }
}

// After a new open the interface may hold another's values: each value goes
// out again, the one it was sent last before the close too, on a serial port
// or any other device file.
TEST_F(USBDMXTest, AValueSentBeforeTheCloseGoesOutAgainAfterAnOpen) {
    openController();
    ASSERT_EQ(controller.setChannelValue(5, VXValue(50)), vexa::VX_OK);
    ASSERT_TRUE(fake.waitFor([&] { return !fake.channelCommands().empty(); }));
    afterEachKindOfOpen(controller, [&] { fake.clear(); openController(); }, [&] {
        ASSERT_EQ(controller.setChannelValue(5, VXValue(50)), vexa::VX_OK);
        ASSERT_TRUE(fake.waitFor([&] { return !fake.channelCommands().empty(); }));
        EXPECT_EQ(fake.channelCommands(), (std::vector<Bytes3>{{'H', 4, 50}}));
    });
}

TEST_F(USBDMXTest, FlushWaitsUntilThePortsQueueIsEmpty) {
    EXPECT_EQ(controller.flush(50), vexa::VX_E_NOT_OPEN);
    openController();
    ASSERT_EQ(controller.setChannelValue(1, VXValue(9)), vexa::VX_OK);
    expectFlushDrainsThePort(controller);
}

TEST_F(USBDMXTest, PingKeepsOrClosesTheController) {
    openController();
    EXPECT_TRUE(controller.verify());
    fake.answerPing = false;
    EXPECT_FALSE(controller.verify());
    EXPECT_FALSE(controller.isOpen());
}

TEST_F(USBDMXTest, InputRecordsReachTheInputFrame) {
    openController();
    ASSERT_TRUE(controller.startReadingChannelValues());
    EXPECT_TRUE(controller.isReading());
    EXPECT_FALSE(controller.startReadingChannelValues()) << "already reading";
    // Junk before a header is skipped a byte at a time.
    fake.sendInput({0x01, 0x77, 0xFF, 0x00, 77, 0x10, 0xFE, 0x00, 5, 0xFE, 0xFF, 9, 0xFF, 0xFF, 200});
    unsigned char v[4] = {};
    ASSERT_TRUE(fake.waitFor([&] {
        controller.getChannelValues(512, 1, v);
        return v[0] == 200;
    }));
    unsigned char all[513] = {};
    controller.getChannelValues(0, 513, all);
    EXPECT_EQ(all[257], 77);
    EXPECT_EQ(all[1], 5);
    EXPECT_EQ(all[256], 9);
    EXPECT_EQ(all[0], 0) << "slot 0 is never written";
    EXPECT_TRUE(controller.stopReadingChannelValues());
    EXPECT_FALSE(controller.isReading());
    EXPECT_FALSE(controller.stopReadingChannelValues());
    EXPECT_EQ(fake.count('f'), 1u);
}

TEST_F(USBDMXTest, InputFrameReadsStayWithinTheFrame) {
    openController();
    ASSERT_TRUE(controller.startReadingChannelValues());
    fake.sendInput({0xFF, 0xFF, 99});
    unsigned char v = 0;
    ASSERT_TRUE(fake.waitFor([&] { controller.getChannelValues(512, 1, &v); return v == 99; }));
    unsigned char out[110];
    std::fill(std::begin(out), std::end(out), 0xAB);
    controller.getChannelValues(500, 100, out);
    EXPECT_EQ(out[12], 99) << "slot 512";
    EXPECT_EQ(out[13], 0xAB) << "nothing past slot 512";
    std::fill(std::begin(out), std::end(out), 0xAB);
    controller.getChannelValues(513, 1, out);
    controller.getChannelValues(-1, 5, out);
    controller.getChannelValues(1, 0, out);
    controller.getChannelValues(1, 5, nullptr);
    EXPECT_EQ(out[0], 0xAB);
}

TEST_F(USBDMXTest, InputRefusedStartsNoThread) {
    fake.inputReply = 0xE3;
    openController();
    EXPECT_FALSE(controller.startReadingChannelValues());
    EXPECT_FALSE(controller.isReading());
}

TEST_F(USBDMXTest, InputThreadNeverTakesThePingReply) {
    openController();
    ASSERT_TRUE(controller.startReadingChannelValues());
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(controller.verify()) << "ping " << i;
    EXPECT_TRUE(controller.isOpen());
}

TEST_F(USBDMXTest, CloseStopsTheInputThreadFirst) {
    openController();
    ASSERT_TRUE(controller.startReadingChannelValues());
    EXPECT_EQ(controller.close(), vexa::VX_OK);
    EXPECT_FALSE(controller.isReading());
    EXPECT_FALSE(controller.isOpen());
    EXPECT_EQ(fake.count('f'), 1u);
    EXPECT_EQ(controller.close(), vexa::VX_OK);
    openController();
    EXPECT_TRUE(controller.verify());
}

TEST_F(USBDMXTest, PingsOfAnotherThreadSurviveInputStartingAndStopping) {
    // Stopping input must not cut short a command of another thread: its reply
    // lost, a ping would close a healthy interface.
    openController();
    std::atomic<bool> done{false};
    std::atomic<int> failed{0};
    std::thread discovery([&] {
        while (!done)
            if (!controller.verify()) ++failed;
    });
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(controller.startReadingChannelValues()) << i;
        EXPECT_TRUE(controller.stopReadingChannelValues()) << i;
    }
    done = true;
    discovery.join();
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(controller.isOpen());
}

TEST_F(USBDMXTest, UnpluggedInterfaceEndsTheInputThread) {
    openController();
    ASSERT_TRUE(controller.startReadingChannelValues());
    fake.stop();
    fake.pty().closeMaster();  // the line hangs up: readable, but nothing comes
    EXPECT_TRUE(fake.waitFor([&] { return !controller.isReading(); })) << "no endless loop on the dead line";
    EXPECT_FALSE(controller.verify());
    EXPECT_FALSE(controller.isOpen());
}

namespace {

// A plain port, so that an interface that stops reading blocks the driver's
// writes as a stalled USB link does. Index and value bytes are chosen to be
// no command byte: a command started after a half-sent one shows up as an
// unknown command or a channel command out of the pattern.
class USBDMXStallTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.pty().ok());
        controller.setValue("device", VXValue(fake.path()));
        ASSERT_EQ(controller.open(), vexa::VX_OK);
        ASSERT_TRUE(fake.waitFor([&] { return fake.count('D') == 1; }));
        fake.clear();
    }
    // Far more than the line holds; bounded, so a driver that never gives
    // up fails here instead of running into the test's time limit.
    void burst() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int i = 0; i < kBurst && controller.isOpen() && std::chrono::steady_clock::now() < end; ++i)
            controller.setChannelValue(1 + i % 30, VXValue(200 + i % 50));
    }
    static constexpr int kBurst = 20000;
    FakeUsbDmx fake;
    USBDMXController controller;
};

} // namespace

TEST_F(USBDMXStallTest, AStalledLinkClosesAndNoCommandStartsInsideAnother) {
    fake.stall(600000);
    burst();
    EXPECT_FALSE(controller.isOpen()) << "a command that cannot go out whole breaks the link";
    EXPECT_EQ(controller.setMaxChannel(10), vexa::VX_E_NOT_OPEN);
    // A last command of our own behind what is left on the line (no value
    // of the burst is 255): once the interface has read it, it has read all.
    const uint8_t marker[] = {'H', 0, 255};
    ASSERT_EQ(::write(fake.pty().slave(), marker, sizeof marker), ssize_t(sizeof marker));
    fake.stall(0);
    ASSERT_TRUE(fake.waitFor([&] {
        const auto cmds = fake.channelCommands();
        return !cmds.empty() && cmds.back() == Bytes3{'H', 0, 255};
    })) << "the line was not read to its end";
    for (uint8_t c : fake.commands())
        ASSERT_TRUE(c == 'H') << "byte " << int(c) << " read as a command";
    for (const auto& cmd : fake.channelCommands()) {
        ASSERT_LT(cmd[1], 30);
        ASSERT_GE(cmd[2], 200);
    }
}

TEST_F(USBDMXStallTest, UnpluggedInterfaceShowsClosedAtTheNextWrite) {
    fake.stop();
    fake.pty().closeMaster();
    controller.setChannelValue(1, VXValue(200));
    EXPECT_FALSE(controller.isOpen());
}
