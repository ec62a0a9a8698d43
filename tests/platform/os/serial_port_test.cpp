// The serial layer over a pseudo-terminal: raw bytes, line settings, sharing,
// time-outs and waking a blocked reader.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include "platform/os/VXHidDevice.h"
#include "platform/os/VXSerialPort.h"
#include "platform/vexacore/VXLog.h"
#include "tests/platform/os/PtyPair.h"

using namespace vexa;

namespace {

using termios2 = KernelTermios2;

// Line settings belong to the terminal and not to a descriptor, so the pair's own slave descriptor
// shows what the port under test has set. It was opened before the port took the line, so an
// exclusive holder does not get in the way.
termios2 slaveSettings(const PtyPair& pty) {
    return lineSettings(pty.slave());
}

} // namespace

TEST(SerialPort, RefusesWhatIsNotACharacterDevice) {
    TempFolder tmp;
    std::string file = tmp.path() + "/controllers-target";
    { std::ofstream(file) << "keep me"; }
    VXSerialPort port;
    // A path set by mistake to a regular file or a folder must be refused with the same status as
    // a missing one.
    EXPECT_EQ(port.open(file, VXDeviceFile::Exclusive), VX_E_NOT_FOUND);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.open(tmp.path(), VXDeviceFile::Exclusive), VX_E_NOT_FOUND);
    EXPECT_EQ(port.open(tmp.path() + "/missing", VXDeviceFile::Exclusive), VX_E_NOT_FOUND);
    EXPECT_EQ(port.lastError(), ENOENT);
    // Reading the text back shows that the refused open neither truncated nor wrote to the file.
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
    EXPECT_EQ(port.write("x", 1, 100), VX_E_NOT_OPEN);
}

TEST(SerialPort, ExclusiveHolderShutsOutEveryOtherOpener) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    VXSerialPort first, second;
    ASSERT_EQ(first.open(pty.slavePath(), VXDeviceFile::Exclusive), VX_OK);
    EXPECT_TRUE(first.isTerminal());
    // Also for root, which TIOCEXCL does not stop.
    EXPECT_EQ(second.open(pty.slavePath(), VXDeviceFile::Exclusive), VX_E_NOT_FOUND);
    EXPECT_EQ(second.lastError(), EBUSY);
    // A shared open is refused as well: the exclusive holder decides, whatever mode the newcomer
    // asks for.
    EXPECT_EQ(second.open(pty.slavePath(), VXDeviceFile::Shared), VX_E_NOT_FOUND);
    EXPECT_EQ(VXDeviceFile::probe(pty.slavePath()), EBUSY);
    // EBUSY means the port is there but taken, so it must not be treated like an unplugged device.
    EXPECT_FALSE(VXDeviceFile::isAbsentError(EBUSY));
    first.close();
    // Closing the first port must release its hold, or this open would fail. Two shared holders
    // may then coexist.
    EXPECT_EQ(second.open(pty.slavePath(), VXDeviceFile::Shared), VX_OK);
    VXSerialPort third;
    EXPECT_EQ(third.open(pty.slavePath(), VXDeviceFile::Shared), VX_OK);
    // The rule works in the other direction too: while shared holders remain, an exclusive open
    // fails.
    EXPECT_EQ(first.open(pty.slavePath(), VXDeviceFile::Exclusive), VX_E_NOT_FOUND);
    EXPECT_EQ(second.open(pty.slavePath(), VXDeviceFile::Shared), VX_E_NOT_OPEN) << "already open";
}

TEST(SerialPort, ProbeTellsAbsentFromPresent) {
    PtyPair pty;
    // Zero means the port could be opened; otherwise the result is an errno value.
    EXPECT_EQ(VXDeviceFile::probe(pty.slavePath()), 0);
    int err = VXDeviceFile::probe("/dev/kest-no-such-port");
    EXPECT_EQ(err, ENOENT);
    EXPECT_TRUE(VXDeviceFile::isAbsentError(err));
}

TEST(SerialPort, RawBytesPassUnchangedBothWays) {
    PtyPair pty;
    VXSerialPort port;
    ASSERT_EQ(port.open(pty.slavePath(), VXDeviceFile::Exclusive), VX_OK);
    // Cook the line first, as a previous user of the port may have left it.
    termios2 cooked = slaveSettings(pty);
    // Each flag would spoil the byte sweep below: ICRNL turns 13 into 10, IXON swallows 17 and 19,
    // ONLCR sends 10 as 13 10, ISIG takes 3 as an interrupt, and ICANON holds input back until a
    // line ends. configure() has to clear them all.
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ISIG | ECHO | IEXTEN;
    ASSERT_EQ(::ioctl(pty.slave(), kSetTermios2, &cooked), 0);

    VXSerialSettings s;
    s.baudRate = 250000;
    ASSERT_EQ(port.configure(s), VX_OK);
    // All 256 values are sent, so every control character the terminal layer could act on is among
    // them.
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = uint8_t(i);
    ASSERT_EQ(port.write(all.data(), all.size(), 1000), VX_OK);
    EXPECT_EQ(pty.readExact(256), all);

    ASSERT_TRUE(pty.write(all));
    std::vector<uint8_t> in(256);
    size_t got = 0;
    // The last two arguments are the wait for the first byte and the longest gap between bytes, in
    // milliseconds.
    ASSERT_EQ(port.read(in.data(), in.size(), got, 1000, 200), VX_OK);
    EXPECT_EQ(got, 256u);
    EXPECT_EQ(in, all);
    // Had ECHO survived, the bytes written to the master would come back to it here.
    EXPECT_TRUE(pty.read(16, 50).empty()) << "nothing echoed back";
}

// One row of settings and the flags they must give: size is compared under the CSIZE mask,
// parityFlags with the whole of PARENB, PARODD and CMSPAR.
struct LineCase {
    int dataBits, parity, stopBits;
    tcflag_t size, parityFlags;
    bool twoStop;
};

// A pty forces 8 data bits and no parity, so the flag words are checked here.
TEST(SerialPort, SettingsMapToTermiosFlags) {
    // CMSPAR makes the parity bit constant, and PARODD then picks its value: with PARODD it is
    // mark, without it space.
    const LineCase cases[] = {
        {8, VXSerialSettings::NoParity, VXSerialSettings::OneStopBit, CS8, 0, false},
        {7, VXSerialSettings::OddParity, VXSerialSettings::TwoStopBits, CS7, PARENB | PARODD, true},
        {8, VXSerialSettings::EvenParity, VXSerialSettings::OneStopBit, CS8, PARENB, false},
        {8, VXSerialSettings::MarkParity, VXSerialSettings::TwoStopBits, CS8, PARENB | PARODD | CMSPAR, true},
        {6, VXSerialSettings::SpaceParity, VXSerialSettings::OneStopBit, CS6, PARENB | CMSPAR, false},
        {5, VXSerialSettings::NoParity, VXSerialSettings::OneStopBit, CS5, 0, false},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dataBits << " bits, parity " << c.parity);
        VXSerialSettings s;
        s.dataBits = c.dataBits;
        s.parity = c.parity;
        s.stopBits = c.stopBits;
        // Checking is requested in every row, so INPCK has to follow from the parity and not from
        // this switch alone.
        s.parityCheck = true;
        VXLineFlags f;
        f.cflag = CS7 | PARENB | CSTOPB;  // left over from a previous user
        f.iflag = ICRNL | IXON;
        f.lflag = ICANON | ECHO;
        f.oflag = OPOST;
        VXSerialPort::applySettings(f, s);
        // The size field must be cleared before it is set: CS6 combined with the left-over CS7
        // would read as CS8, and CS5 is zero and would leave CS7 in place.
        EXPECT_EQ(f.cflag & CSIZE, c.size);
        EXPECT_EQ(f.cflag & (PARENB | PARODD | CMSPAR), c.parityFlags);
        EXPECT_EQ((f.cflag & CSTOPB) != 0, c.twoStop);
        EXPECT_EQ((f.iflag & INPCK) != 0, c.parityFlags != 0) << "parity check only with parity";
        EXPECT_EQ(f.iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(f.lflag & (ICANON | ECHO), 0u);
        EXPECT_EQ(f.oflag & OPOST, 0u);
    }
}

TEST(SerialPort, SpeedAndFlowControlReachTheTerminal) {
    PtyPair pty;
    VXSerialPort port;
    ASSERT_EQ(port.open(pty.slavePath(), VXDeviceFile::Exclusive), VX_OK);
    // Neither speed has a B constant in termios, so both must go through termios2, where c_ospeed
    // holds the plain number.
    for (unsigned baud : {250000u, 256000u}) {
        // The same open port is configured with flow on and then off, so the second round also
        // shows that earlier flags are cleared.
        for (bool flow : {true, false}) {
            VXSerialSettings s;
            s.baudRate = baud;
            s.stopBits = flow ? VXSerialSettings::TwoStopBits : VXSerialSettings::OneStopBit;
            s.xonIn = flow;
            // xonOut is the opposite of xonIn, so a mix-up of the two flags below cannot pass
            // unnoticed.
            s.xonOut = !flow;
            s.ctsOutFlow = flow;
            ASSERT_EQ(port.configure(s), VX_OK);
            termios2 t = slaveSettings(pty);
            EXPECT_EQ(t.c_ospeed, baud);
            EXPECT_EQ(t.c_ispeed, baud);
            EXPECT_EQ((t.c_cflag & CSTOPB) != 0, flow);
            // IXOFF governs the input side, where the terminal sends the stop and start
            // characters; IXON governs output, where it obeys them.
            EXPECT_EQ((t.c_iflag & IXOFF) != 0, s.xonIn);
            EXPECT_EQ((t.c_iflag & IXON) != 0, s.xonOut);
            EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, s.ctsOutFlow);
            EXPECT_EQ(t.c_lflag & ICANON, 0u);
            EXPECT_EQ(t.c_oflag & OPOST, 0u);
            EXPECT_EQ(port.baudRate(), baud);
        }
    }
}

TEST(SerialPort, SettingsWithoutTermiosFormAreLoggedAndIgnored) {
    PtyPair pty;
    VXSerialPort port;
    ASSERT_EQ(port.open(pty.slavePath(), VXDeviceFile::Exclusive), VX_OK);
    // The capture starts after open(), so it holds only what configure() and later calls log.
    VXLogCapture capture(VXLog::platform());
    VXSerialSettings s;
    s.stopBits = VXSerialSettings::OneAndHalfStopBits;
    s.dsrOutFlow = true;
    s.dtrControl = VXSerialSettings::DtrHandshake;
    s.dataBits = 9;
    // Four settings that cannot be honoured still give VX_OK; the log is the only sign of them.
    EXPECT_EQ(port.configure(s), VX_OK);
    EXPECT_TRUE(capture.contains("1.5 stop bits"));
    EXPECT_TRUE(capture.contains("DSR"));
    EXPECT_TRUE(capture.contains("DTR handshake"));
    EXPECT_TRUE(capture.contains("9 data bits"));
    // One and a half stop bits end up as one, not two.
    EXPECT_EQ(slaveSettings(pty).c_cflag & CSTOPB, 0u);
}

TEST(SerialPort, LineControlsOnAPseudoTerminal) {
    PtyPair pty;
    VXSerialPort port;
    ASSERT_EQ(port.open(pty.slavePath(), VXDeviceFile::Exclusive), VX_OK);
    EXPECT_EQ(port.setBreak(true), VX_OK);
    EXPECT_EQ(port.setBreak(false), VX_OK);
    EXPECT_EQ(port.drain(), VX_OK);
    EXPECT_EQ(port.drain(100), VX_OK);
    // Starting at 1 proves that the call writes the zero itself.
    size_t pending = 1;
    EXPECT_EQ(port.outputPending(pending), VX_OK);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(port.flushInput(), VX_OK);
    EXPECT_EQ(port.flushOutput(), VX_OK);
    VXLogCapture capture(VXLog::platform());
    // A pty has no modem lines: refused, told once, and the port goes on.
    EXPECT_EQ(port.setRts(false), VX_E_NOT_SUPPORTED);
    EXPECT_EQ(port.setDtr(true), VX_E_NOT_SUPPORTED);
    size_t count = 0;
    // Moving one past each match counts every occurrence. Both refused calls together may log the
    // message once.
    for (size_t at = 0; (at = capture.text().find("no modem lines", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(count, 1u);
    // The refused modem lines must leave the port open and usable.
    EXPECT_EQ(port.write("ok", 2, 1000), VX_OK);
    EXPECT_EQ(pty.readExact(2), (std::vector<uint8_t>{'o', 'k'}));
    port.close();
    EXPECT_EQ(port.setBreak(true), VX_E_NOT_OPEN);
}

TEST(SerialPort, ReadTimeOutsEndTheReply) {
    PtyPair pty;
    VXSerialPort port;
    ASSERT_EQ(port.open(pty.slavePath(), VXDeviceFile::Exclusive), VX_OK);
    uint8_t buf[16];
    // A value no read here can give, so a timed-out read must set it to zero itself.
    size_t got = 99;
    EXPECT_EQ(port.read(buf, sizeof buf, got, 20, 20), VX_E_TIMEOUT);
    EXPECT_EQ(got, 0u);
    ASSERT_TRUE(pty.write({1, 2, 3}));
    EXPECT_EQ(port.read(buf, sizeof buf, got, 1000, 50), VX_OK);
    EXPECT_EQ(got, 3u) << "the gap after the last byte ends the read";
    ASSERT_TRUE(pty.write({4, 5, 6, 7}));
    // A full buffer ends the read at once. Bytes 6 and 7 stay queued, and the next read returns
    // them.
    EXPECT_EQ(port.read(buf, 2, got, 1000, 50), VX_OK);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(port.read(buf, 16, got, 1000, 50), VX_OK);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(buf[0], 6);
}

TEST(SerialPort, BlockedReaderIsWokenForClose) {
    PtyPair pty;
    VXSerialPort port;
    ASSERT_EQ(port.open(pty.slavePath(), VXDeviceFile::Exclusive), VX_OK);
    VXStatus readStatus = VX_OK;
    std::thread reader([&] {
        uint8_t b;
        size_t got;
        // Both limits are -1, so the read waits for ever and only close() can end it. readStatus
        // is looked at after join(), which makes the plain variable fit to share.
        readStatus = port.read(&b, 1, got, -1, -1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port.close();
    reader.join();
    // Normally the reader is already blocked and gets interrupted. If the thread started late it
    // finds the port closed, so both results are right.
    EXPECT_TRUE(readStatus == VX_E_INTERRUPTED || readStatus == VX_E_NOT_OPEN);
    EXPECT_FALSE(port.isOpen());

    ASSERT_EQ(port.open(pty.slavePath(), VXDeviceFile::Exclusive), VX_OK);
    // The wake comes before the wait and must be remembered: it ends the unlimited wait below,
    // which would otherwise hang the test.
    port.wake();
    EXPECT_EQ(port.waitReadable(-1), VX_E_INTERRUPTED);
    // A wake stays in force until it is cleared; only then does the next wait run to its time-out.
    port.clearWake();
    EXPECT_EQ(port.waitReadable(10), VX_E_TIMEOUT);
}

TEST(SerialPort, CloseWhileWritersRunNeverWritesElsewhere) {
    PtyPair pty;
    VXSerialPort port;
    ASSERT_EQ(port.open(pty.slavePath(), VXDeviceFile::Exclusive), VX_OK);
    std::atomic<bool> stop{false};
    // Keeps emptying the master so the writers do not stall on a full queue. The 5 ms limits let
    // the loop notice stop soon.
    std::thread drain([&] { while (!stop) pty.read(4096, 5, 5); });
    std::vector<std::thread> writers;
    for (int i = 0; i < 3; ++i)
        writers.emplace_back([&] {
            uint8_t msg[32] = {};
            // The result is ignored on purpose: after close() the writers go on calling write() on
            // the closed port, which is the situation under test.
            while (!stop)
                port.write(msg, sizeof msg, 50);
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port.close();
    // The descriptor number is free now; a file that gets it must see nothing.
    TempFolder tmp;
    std::string file = tmp.path() + "/victim";
    // open() returns the lowest free number, so this file is likely to receive the one the port
    // has just given up.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
    // The writers still run during this pause; setting stop any earlier would leave no time for a
    // stray write to land.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    for (auto& t : writers)
        t.join();
    drain.join();
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    // Even the all-zero messages would make the file grow, by 32 bytes for a whole one, so the
    // size is enough to detect them.
    EXPECT_EQ(st.st_size, 0);
}

TEST(HidDevice, WritesEachReportWhole) {
    PtyPair pty;
    VXHidDevice hid;
    ASSERT_EQ(hid.open(pty.slavePath(), VXDeviceFile::Exclusive), VX_OK);
    // The 10 is also a newline, which a terminal with output processing would send as 13 10. It
    // arrives alone because PtyPair sets the line raw. The leading 0 must get through too.
    const uint8_t report[9] = {0, 4, 10, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(hid.writeReport(report, sizeof report), VX_OK);
    EXPECT_EQ(pty.readExact(9), std::vector<uint8_t>(report, report + 9));
    // An empty report is refused as invalid while the device is open, and so is told apart from
    // the closed case below.
    EXPECT_EQ(hid.writeReport(report, 0), VX_E_INVALID);
    hid.close();
    EXPECT_EQ(hid.writeReport(report, sizeof report), VX_E_NOT_OPEN);
}

// A USB serial chip that stops taking data while plugged in: its queue never
// empties, and a bounded drain gives up instead of holding its caller.
TEST(SerialPort, BoundedDrainGivesUpOnAQueueThatNeverEmpties) {
    // Replaces the queue query that drain() relies on, so the queue seems to hold 100 bytes for
    // ever although the pty itself is empty.
    class StuckPort : public VXSerialPort {
    public:
        VXStatus outputPending(size_t& bytes) override {
            bytes = 100;
            return VX_OK;
        }
    };
    PtyPair pty;
    StuckPort port;
    ASSERT_EQ(port.open(pty.slavePath(), VXDeviceFile::Exclusive), VX_OK);
    EXPECT_EQ(port.drain(30), VX_E_TIMEOUT);
    // As with waitReadable(), a wake given beforehand counts, so the one-minute drain returns
    // without waiting out its limit.
    port.wake();
    EXPECT_EQ(port.drain(60000), VX_E_INTERRUPTED) << "a wake ends the wait";
    port.clearWake();
}
