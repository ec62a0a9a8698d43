// The Enttec DMX USB Pro driver against a fake widget on a pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include "interfaces/drivers/EnttecUSBProController.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXLog.h"
#include "tests/interfaces/FakeDevices.h"

using vexa::VXValue;

namespace {

class EnttecTest : public testing::Test {
protected:
    void SetUp() override { controller.setValue("device", VXValue(fake.path())); }
    void openController() {
        ASSERT_EQ(controller.open(), vexa::VX_OK);
        ASSERT_TRUE(controller.isOpen());
    }
    // The packets the widget has received, once `n` have come.
    std::vector<std::vector<uint8_t>> packets(size_t n) {
        EXPECT_TRUE(fake.waitFor([&] { return fake.dmxPackets().size() >= n; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return fake.dmxPackets();
    }
    FakeEnttecPro fake;
    Answered<EnttecUSBProController> controller{fake};
};

} // namespace

TEST(EnttecMessages, FramingAndPacketLength) {
    const uint8_t size[2] = {0xFC, 0x01};
    EXPECT_EQ(EnttecUSBProController::message(3, size, 2),
              (std::vector<uint8_t>{0x7E, 0x03, 0x02, 0x00, 0xFC, 0x01, 0xE7}));
    const std::pair<int, int> lengths[] = {{0, 25}, {1, 25}, {24, 25}, {25, 25}, {512, 512}, {513, 513}, {600, 513}};
    for (const auto& [maxChannel, length] : lengths)
        EXPECT_EQ(EnttecUSBProController::packetLength(maxChannel), length) << maxChannel;
}

TEST_F(EnttecTest, OpenQueriesTheWidgetAndLogsItsVersion) {
    vexa::VXLogCapture capture(theAppLog);
    openController();
    EXPECT_EQ(controller.versionMajor(), 1);
    EXPECT_EQ(controller.versionMinor(), 5);
    EXPECT_TRUE(capture.contains(("ENTTEC USB PRO DMX interface on " + fake.path() + " - version 1.5").c_str()));
    EXPECT_TRUE(capture.contains("Packets Per Second = 40"));
    EXPECT_EQ(fake.queries(), 1);
}

TEST_F(EnttecTest, WrongParameterReplyClosesTheController) {
    fake.openReplyLength = 517;
    EXPECT_EQ(controller.open(), vexa::VX_E_NOT_FOUND);
    EXPECT_FALSE(controller.isOpen());
}

TEST_F(EnttecTest, OutputMessageLengthFollowsTheMaximum) {
    openController();
    const std::pair<int, size_t> cases[] = {{1, 25}, {24, 25}, {25, 25}, {512, 512}, {600, 513}, {9, 25}};
    for (const auto& [maxChannel, length] : cases) {
        fake.clear();
        ASSERT_EQ(controller.setMaxChannel(maxChannel), vexa::VX_OK);
        controller.setChannelValue(1, VXValue(maxChannel & 0xFF));
        auto got = fake.waitFor([&] {
            auto p = fake.dmxPackets();
            return !p.empty() && p.back().size() == length && p.back()[1] == (maxChannel & 0xFF);
        });
        EXPECT_TRUE(got) << "max " << maxChannel;
        // Every message since the change has the new length.
        for (const auto& packet : fake.dmxPackets()) EXPECT_EQ(packet.size(), length) << "max " << maxChannel;
    }
    EXPECT_EQ(fake.framingErrors(), 0);
}

TEST_F(EnttecTest, BeforeAnyMaximumAPacketStillHasItsMinimum) {
    openController();
    controller.setChannelValue(3, VXValue(77));
    auto p = packets(1);
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(p[0].size(), 25u);
    EXPECT_EQ(p[0][0], 0) << "start code";
    EXPECT_EQ(p[0][3], 77);
}

TEST_F(EnttecTest, ChannelsOutsideTheUniverseAreIgnored) {
    openController();
    EXPECT_EQ(controller.setChannelValue(0, VXValue(1)), vexa::VX_OK);
    EXPECT_EQ(controller.setChannelValue(513, VXValue(1)), vexa::VX_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fake.dmxPackets().empty());
}

// The widget repeats its last frame by itself: a frame goes out only when it
// differs from the last one sent since the open.
TEST_F(EnttecTest, EachFrameGoesOutOnce) {
    openController();
    ASSERT_EQ(controller.setMaxChannel(513), vexa::VX_OK);
    // 512 channels zeroed: the first zero sends the empty frame, the rest
    // leave it as it is, and so does the new length told after them.
    ASSERT_EQ(controller.setChannelValue(7, VXValue(0)), vexa::VX_OK);
    ASSERT_EQ(controller.setMaxChannel(513), vexa::VX_OK);
    // A change that does go out shows that nothing else came before it.
    ASSERT_EQ(controller.setChannelValue(7, VXValue(9)), vexa::VX_OK);
    ASSERT_TRUE(fake.waitFor([&] {
        auto p = fake.dmxPackets();
        return !p.empty() && p.back().size() > 7 && p.back()[7] == 9;
    }));
    auto p = fake.dmxPackets();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], std::vector<uint8_t>(513, 0));
    EXPECT_EQ(p[1].size(), 513u);

    // After a new open the very frame sent before the close goes out again,
    // on a serial port or any other device file: the widget may hold
    // another's.
    const std::vector<uint8_t> beforeTheClose = p[1];
    afterEachKindOfOpen(controller, [&] { fake.clear(); openController(); }, [&] {
        ASSERT_EQ(controller.setChannelValue(7, VXValue(9)), vexa::VX_OK);
        ASSERT_TRUE(fake.waitFor([&] { return fake.dmxPackets().size() == 1; }));
        EXPECT_EQ(fake.dmxPackets()[0], beforeTheClose);
    });
}

TEST_F(EnttecTest, FlushWaitsUntilThePortsQueueIsEmpty) {
    EXPECT_EQ(controller.flush(50), vexa::VX_E_NOT_OPEN);
    openController();
    ASSERT_EQ(controller.setChannelValue(1, VXValue(9)), vexa::VX_OK);
    expectFlushDrainsThePort(controller);
}

TEST_F(EnttecTest, ProbeReplyLengthDecides) {
    openController();
    EXPECT_TRUE(controller.verify());
    fake.probeReplyLength = 9;
    EXPECT_FALSE(controller.verify());
    EXPECT_FALSE(controller.isOpen());
}

TEST_F(EnttecTest, ConcurrentCallersNeverInterleaveMessages) {
    openController();
    controller.setMaxChannel(512);
    packets(1);
    fake.clear();
    controller.answering().split = true;
    std::vector<std::thread> players;
    for (int t = 0; t < 4; ++t)
        players.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i)
                controller.setChannelValue(1 + t * 100 + i, VXValue(i + 1));
        });
    for (auto& t : players)
        t.join();
    auto p = packets(160);
    EXPECT_EQ(fake.framingErrors(), 0);
    ASSERT_EQ(p.size(), 160u);
    ASSERT_EQ(p.back().size(), 512u);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(p.back()[size_t(t * 100 + 40)], 40) << "every value is in the last frame";
}

TEST(EnttecOpen, DeviceThatIsNoSerialPortOpensWithoutQuery) {
    // A character device of its own (the null device's numbers) that no other
    // test holds; making one needs root.
    char dir[] = "/tmp/kest-enttec-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string node = std::string(dir) + "/widget";
    if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
        ::rmdir(dir);
        GTEST_SKIP() << "mknod needs root";
    }
    EnttecUSBProController c;
    c.setValue("device", VXValue(node));
    EXPECT_EQ(c.open(), vexa::VX_OK);
    EXPECT_TRUE(c.isOpen());
    EXPECT_FALSE(c.verify()) << "the probe is still sent, and nothing answers";
    EXPECT_FALSE(c.isOpen());
    ::unlink(node.c_str());
    ::rmdir(dir);
}

TEST_F(EnttecTest, AStopByteFromTheWidgetDoesNotFreezeOutput) {
    // The widget talks binary: a 0x13 in what it sends (a serial number, received
    // DMX data) must not act as XOFF and stall the output for good.
    openController();
    fake.sendInput({0x13});
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    controller.setChannelValue(3, VXValue(77));
    auto p = packets(1);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.back()[3], 77);
}

namespace {

// A plain port (no waiting for the widget after each write), so that a
// stalled widget blocks the driver's writes as a stalled USB link does.
class EnttecStallTest : public testing::Test {
protected:
    void SetUp() override {
        controller.setValue("device", VXValue(fake.path()));
        ASSERT_EQ(controller.open(), vexa::VX_OK);
        ASSERT_EQ(controller.setMaxChannel(512), vexa::VX_OK);
        ASSERT_TRUE(fake.waitFor([&] { return fake.dmxPackets().size() >= 1; }));
        fake.clear();
    }
    // Far more than the line buffers hold: some writes block in the stall.
    // Bounded, so a driver that never gives up on the link fails here
    // instead of running into the test's time limit.
    void burst() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        for (int i = 0; i < kBurst && std::chrono::steady_clock::now() < end; ++i)
            if (controller.setChannelValue(1 + i % 512, VXValue(1 + i % 200)) != vexa::VX_OK)
                break;
    }
    static constexpr int kBurst = 400;
    FakeEnttecPro fake;
    EnttecUSBProController controller;
};

} // namespace

TEST_F(EnttecStallTest, MessagesStayWholeAcrossAShortStall) {
    fake.stall(1500);
    std::thread player([&] { burst(); });
    player.join();
    ASSERT_TRUE(controller.isOpen()) << "a stall under the write time-out is not a broken link";
    ASSERT_TRUE(fake.waitFor([&] { return fake.dmxPackets().size() >= size_t(kBurst); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(fake.framingErrors(), 0) << "no message started inside another";
    auto p = fake.dmxPackets();
    EXPECT_EQ(p.size(), size_t(kBurst));
    for (const auto& packet : p)
        ASSERT_EQ(packet.size(), 512u);
    EXPECT_EQ(p.back()[size_t(1 + (kBurst - 1) % 512)], 1 + (kBurst - 1) % 200) << "the last value arrived";
}

TEST_F(EnttecStallTest, ALongerStallClosesTheLinkBetweenMessages) {
    fake.stall(600000);   // until the player has given up
    std::thread player([&] { burst(); });
    player.join();
    fake.stall(0);
    EXPECT_FALSE(controller.isOpen()) << "a message that cannot go out whole breaks the link";
    EXPECT_EQ(controller.setChannelValue(1, VXValue(1)), vexa::VX_E_NOT_OPEN);
    // Once the widget reads again it finds whole messages only: no header
    // inside a message cut short.
    ASSERT_TRUE(fake.waitFor([&] { return !fake.dmxPackets().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(fake.framingErrors(), 0);
    for (const auto& packet : fake.dmxPackets())
        ASSERT_EQ(packet.size(), 512u);
}
