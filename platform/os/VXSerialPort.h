// VXSerialPort: a serial port on termios2. The port is always raw: a cooked
// line discipline would rewrite 0x0A and swallow 0x03 or 0x7F, which are
// ordinary channel values here. The line controls are virtual so that tests
// can record their order, which a pseudo-terminal does not show.
#pragma once
#include <atomic>
#include "platform/os/VXDeviceFile.h"

namespace vexa {

struct VXSerialSettings {
    enum Parity { NoParity = 0, OddParity = 1, EvenParity = 2, MarkParity = 3, SpaceParity = 4 };
    enum StopBits { OneStopBit = 0, OneAndHalfStopBits = 1, TwoStopBits = 2 };
    enum DtrControl { DtrLeave = -1, DtrDisable = 0, DtrEnable = 1, DtrHandshake = 2 };  // DtrLeave: as the port has it

    unsigned baudRate = 9600;   // any rate; the kernel picks the nearest divisor
    int dataBits = 8;           // 5 to 8
    int parity = NoParity;
    int stopBits = OneStopBit;
    bool parityCheck = false;   // check the parity of received bytes
    bool ctsOutFlow = false;    // RTS/CTS handshake
    bool dsrOutFlow = false;    // no termios form: logged and ignored
    int dtrControl = DtrDisable;
    bool xonIn = false;         // send XON/XOFF when our input fills
    bool xonOut = false;        // obey XON/XOFF from the device
};

// The termios2 flag words and speeds, without the kernel's header.
struct VXLineFlags {
    uint32_t iflag = 0, oflag = 0, cflag = 0, lflag = 0;
    uint32_t ispeed = 0, ospeed = 0;
};

class VXSerialPort : public VXDeviceFile {
public:
    // Puts the settings (and raw mode) into the flag words; what has no
    // termios form is logged and left out. Used by configure().
    static void applySettings(VXLineFlags& flags, const VXSerialSettings& settings);

    VXSerialPort() = default;
    ~VXSerialPort() override;

    // Reads the current line settings, applies these over them (raw mode
    // always) and writes them back. A setting with no termios form is logged
    // and ignored. Failure of the read leaves the port as it was.
    virtual VXStatus configure(const VXSerialSettings& settings);

    // Break state on or off (never a timed break).
    virtual VXStatus setBreak(bool on);
    // Modem lines. A device that refuses them (a pseudo-terminal) is logged
    // once per open and the call reports VX_E_NOT_SUPPORTED.
    virtual VXStatus setRts(bool on);
    virtual VXStatus setDtr(bool on);
    // Waits until every written byte has left the port. With a time-out
    // (ms) it first waits until the port's queue is empty, looking again
    // after about the time the rest needs at the line speed (wake() ends
    // the wait): VX_E_TIMEOUT when bytes still wait then, so a
    // chip that stops taking data cannot hold the caller for ever; only the
    // chip's own buffer is then left to the kernel's drain. < 0: no limit.
    virtual VXStatus drain(int timeoutMs = -1);
    // The bytes written that have not left the port's queue yet.
    virtual VXStatus outputPending(size_t& bytes);
    // Drops unread input.
    VXStatus flushInput();
    // Drops output that has not left yet.
    VXStatus flushOutput();

    // The speed the port was last configured to (0 before any configure).
    unsigned baudRate() const { return m_baudRate.load(); }

protected:
    VXStatus onOpened(int fd) override;

private:
    VXStatus setModemLine(int line, bool on);
    VXStatus flush(int queue);

    std::atomic<bool> m_modemRefusalLogged{false};
    std::atomic<unsigned> m_baudRate{0};
};

} // namespace vexa
