// Closing a controller while player threads set channel values: no crash, no
// race, and no late write into a file that took over the descriptor number.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include "interfaces/drivers/EnttecUSBProController.h"
#include "interfaces/drivers/K8062Controller.h"
#include "interfaces/drivers/K8062DLLController.h"
#include "interfaces/drivers/OpenDMXController.h"
#include "interfaces/drivers/USBDMXController.h"
#include "tests/interfaces/FakeDevices.h"

using vexa::VXValue;

namespace {

// Opens and closes `c` while two players write to it; after each close a
// new file grabs the lowest free descriptors and must stay empty.
void closeUnderPlayers(DMXController& c, FakeDevice& device, int rounds = 8) {
    c.setValue("device", VXValue(device.path()));
    std::atomic<bool> stop{false};
    std::vector<std::thread> players;
    struct Join {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~Join() {
            stop = true;
            for (auto& t : threads) t.join();
        }
    } join{stop, players};
    for (int t = 0; t < 2; ++t)
        players.emplace_back([&, t] {
            for (int i = 0; !stop; ++i) {
                c.setChannelValue(1 + (i + t * 7) % 512, VXValue(i & 0xFF));
                if (i % 64 == 0)
                    c.setMaxChannel(t == 0 ? 40 : 30);
            }
        });
    TempFolder tmp;
    for (int round = 0; round < rounds; ++round) {
        ASSERT_EQ(c.open(), vexa::VX_OK) << "round " << round;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(c.close(), vexa::VX_OK);
        std::string file = tmp.path() + "/victim" + std::to_string(round);
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        struct stat st {};
        ::fstat(fd, &st);
        ::close(fd);
        EXPECT_EQ(st.st_size, 0) << "round " << round;
    }
    EXPECT_FALSE(c.isOpen());
}

// A port on which one write fails because, while it was on its way, another
// thread closed the device and opened it again (the controller check's
// reopen): the driver must leave that fresh opening alone.
class ReopenedDuringWrite : public AnsweringPort {
public:
    using AnsweringPort::AnsweringPort;
    vexa::VXStatus write(const void* data, size_t length, int timeoutMs, size_t* written = nullptr) override {
        if (!armed.exchange(false)) return AnsweringPort::write(data, length, timeoutMs, written);
        const vexa::VXString device = path();
        close();
        const vexa::VXStatus st = AnsweringPort::write(data, length, timeoutMs, written);
        reopened = open(device, vexa::VXDeviceFile::Exclusive) == vexa::VX_OK;
        return st;
    }
    std::atomic<bool> armed{false};
    bool reopened = false;
};

template <class Controller, class Device>
void aWriteFailedOnAnEarlierOpeningLeavesTheNewOneOpen() {
    Device device;
    auto owned = std::make_unique<ReopenedDuringWrite>(device);
    ReopenedDuringWrite& port = *owned;
    struct Driver : Controller {
        explicit Driver(std::unique_ptr<vexa::VXSerialPort> p) : Controller(std::move(p)) {}
    } c(std::move(owned));
    c.setValue("device", VXValue(device.path()));
    ASSERT_EQ(c.open(), vexa::VX_OK);
    port.armed = true;
    c.setChannelValue(1, VXValue(10));
    ASSERT_TRUE(port.reopened);
    EXPECT_TRUE(c.isOpen()) << "the write closed the opening made after it started";
    EXPECT_EQ(c.setChannelValue(2, VXValue(20)), vexa::VX_OK);
    c.close();
}

} // namespace

TEST(CloseRace, AWriteFailedOnAnEarlierOpeningLeavesTheNewOneOpen) {
    aWriteFailedOnAnEarlierOpeningLeavesTheNewOneOpen<USBDMXController, FakeUsbDmx>();
    aWriteFailedOnAnEarlierOpeningLeavesTheNewOneOpen<EnttecUSBProController, FakeEnttecPro>();
}

// The drivers that wait for answers talk through an AnsweringPort, so that
// every open gets its reply in time however busy the machine is.
TEST(CloseRace, USBDMX) {
    FakeUsbDmx device;
    Answered<USBDMXController> c{device};
    closeUnderPlayers(c, device);
}

TEST(CloseRace, USBDMXWithInput) {
    FakeUsbDmx device;
    Answered<USBDMXController> c{device};
    c.setValue("device", VXValue(device.path()));
    for (int round = 0; round < 4; ++round) {
        ASSERT_EQ(c.open(), vexa::VX_OK);
        ASSERT_TRUE(c.startReadingChannelValues());
        device.sendInput({0xFE, uint8_t(round), 1});
        c.close();
        EXPECT_FALSE(c.isReading());
    }
}

TEST(CloseRace, EnttecUSBPro) {
    FakeEnttecPro device;
    Answered<EnttecUSBProController> c{device};
    closeUnderPlayers(c, device);
}

TEST(CloseRace, OpenDMX) {
    FakeRecordSink device{513};
    OpenDMXController c;
    closeUnderPlayers(c, device);
}

TEST(CloseRace, K8062) {
    FakeRecordSink device{9};
    K8062Controller c;
    closeUnderPlayers(c, device);
}

TEST(CloseRace, K8062Library) {
    K8062DLLController::setLibraryPath(K8062_FAKE_LIBRARY_FOR_RACE);
    FakeRecordSink unused{9};
    K8062DLLController c;
    closeUnderPlayers(c, unused, 20);
    K8062DLLController::setLibraryPath("");
}
