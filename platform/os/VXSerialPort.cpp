// termios2 lives in the kernel's headers, which clash with <termios.h>; this
// file uses the kernel's forms only.
#include "platform/os/VXSerialPort.h"

#include <asm/termbits.h>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <thread>
#include <sys/ioctl.h>
#include "platform/vexacore/VXLog.h"

namespace vexa {

// Closing here, before the base destructor does, makes calls on other threads leave while the
// members of the serial port still exist; the base then finds nothing open.
VXSerialPort::~VXSerialPort() {
    close();
}

// Runs under the exclusive lock of open(), so the ioctls use fd directly. A baud rate of 0 means
// not configured yet.
VXStatus VXSerialPort::onOpened(int fd) {
    m_modemRefusalLogged = false;
    m_baudRate = 0;
    // Raw at once, so that nothing the device sends before configure() is
    // rewritten or echoed back to it.
    termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return VX_OK; // not a terminal: transfers only
    tio.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXANY | IUCLC | IMAXBEL);
    tio.c_oflag &= ~tcflag_t(OPOST);
    tio.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag |= CLOCAL | CREAD;
    // With both at 0 a read returns at once with what is there; the waiting is left to poll().
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::ioctl(fd, TCSETS2, &tio);
    return VX_OK;
}

// Changes flags only, without touching the port, and leaves unnamed bits as they were. A setting
// with no termios form is logged and then replaced or ignored, so there is no failure to return.
void VXSerialPort::applySettings(VXLineFlags& f, const VXSerialSettings& s) {
    VXLog& log = VXLog::platform();
    // Raw bytes both ways.
    f.iflag &= ~uint32_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXANY | IUCLC | IMAXBEL |
                         IXON | IXOFF | INPCK | IGNPAR);
    f.oflag &= ~uint32_t(OPOST);
    f.lflag &= ~uint32_t(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    f.cflag |= CLOCAL | CREAD;

    // Any speed through BOTHER, both directions.
    f.cflag &= ~uint32_t(CBAUD | (CBAUD << IBSHIFT));
    // BOTHER takes the speed as a plain number from ispeed and ospeed, so 250000, which has no B
    // constant, can be asked for too. The input half sits IBSHIFT bits higher.
    f.cflag |= BOTHER | (BOTHER << IBSHIFT);
    f.ispeed = s.baudRate;
    f.ospeed = s.baudRate;

    uint32_t size = CS8;
    switch (s.dataBits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default:
        log.warning("VXSerialPort: %d data bits not possible, keeping 8", s.dataBits);
    }
    f.cflag = (f.cflag & ~uint32_t(CSIZE)) | size;

    f.cflag &= ~uint32_t(PARENB | PARODD | CMSPAR);
    switch (s.parity) {
    case VXSerialSettings::NoParity: break;
    case VXSerialSettings::OddParity: f.cflag |= PARENB | PARODD; break;
    case VXSerialSettings::EvenParity: f.cflag |= PARENB; break;
    case VXSerialSettings::MarkParity: f.cflag |= PARENB | CMSPAR | PARODD; break;
    case VXSerialSettings::SpaceParity: f.cflag |= PARENB | CMSPAR; break;
    default: log.warning("VXSerialPort: parity code %d unknown, ignored", s.parity);
    }
    // PARMRK and IGNPAR are off, so with INPCK a byte with bad parity is read as 0.
    if (s.parityCheck && (f.cflag & PARENB))
        f.iflag |= INPCK;

    f.cflag &= ~uint32_t(CSTOPB);
    if (s.stopBits == VXSerialSettings::TwoStopBits)
        f.cflag |= CSTOPB;
    else if (s.stopBits == VXSerialSettings::OneAndHalfStopBits)
        log.warning("VXSerialPort: 1.5 stop bits have no termios form, using one");
    else if (s.stopBits != VXSerialSettings::OneStopBit)
        log.warning("VXSerialPort: stop-bit code %d unknown, using one", s.stopBits);

    if (s.ctsOutFlow)
        f.cflag |= CRTSCTS;
    else
        f.cflag &= ~uint32_t(CRTSCTS);
    if (s.dsrOutFlow)
        log.warning("VXSerialPort: DSR output flow control has no termios form, ignored");
    if (s.xonIn)
        f.iflag |= IXOFF;
    // With IXON the driver takes the bytes 0x11 and 0x13 out of the input as flow control, so it
    // does not suit binary data.
    if (s.xonOut)
        f.iflag |= IXON;
}

// Reads the present settings, changes them and writes them back, then sets DTR. The DTR step stays
// outside withFd() because setDtr() takes the same lock; its result is dropped, so a port without
// modem lines still counts as configured.
VXStatus VXSerialPort::configure(const VXSerialSettings& s) {
    VXStatus status = withFd([&](int fd) -> VXStatus {
        termios2 tio {};
        if (::ioctl(fd, TCGETS2, &tio) != 0) {
            setIoError(errno);
            return VX_E_FAILED;
        }
        VXLineFlags f;
        f.iflag = tio.c_iflag;
        f.oflag = tio.c_oflag;
        f.cflag = tio.c_cflag;
        f.lflag = tio.c_lflag;
        applySettings(f, s);
        tio.c_iflag = f.iflag;
        tio.c_oflag = f.oflag;
        tio.c_cflag = f.cflag;
        tio.c_lflag = f.lflag;
        tio.c_ispeed = f.ispeed;
        tio.c_ospeed = f.ospeed;
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        // Takes effect at once: output still queued goes out with the new settings unless it was
        // drained first.
        if (::ioctl(fd, TCSETS2, &tio) != 0) {
            setIoError(errno);
            VXLog::platform().warning("VXSerialPort: line settings refused (errno %d)", errno);
            return VX_E_FAILED;
        }
        m_baudRate = s.baudRate;
        return VX_OK;
    });
    if (status != VX_OK)
        return status;
    switch (s.dtrControl) {
    case VXSerialSettings::DtrLeave: break;
    case VXSerialSettings::DtrDisable: setDtr(false); break;
    case VXSerialSettings::DtrEnable: setDtr(true); break;
    case VXSerialSettings::DtrHandshake:
        VXLog::platform().warning("VXSerialPort: DTR handshake has no termios form, ignored");
        break;
    default:
        VXLog::platform().warning("VXSerialPort: DTR control code %d unknown, ignored", s.dtrControl);
    }
    return VX_OK;
}

VXStatus VXSerialPort::setBreak(bool on) {
    return withFd([&](int fd) -> VXStatus {
        if (::ioctl(fd, on ? TIOCSBRK : TIOCCBRK) != 0) {
            setIoError(errno);
            return VX_E_FAILED;
        }
        return VX_OK;
    });
}

// Sets or clears one bit and leaves the other lines alone. exchange() lets only the first refusal
// of an opening be logged, whichever thread meets it.
VXStatus VXSerialPort::setModemLine(int line, bool on) {
    return withFd([&](int fd) -> VXStatus {
        int bits = line;
        if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0)
            return VX_OK;
        int err = errno;
        setIoError(err);
        if (!m_modemRefusalLogged.exchange(true))
            VXLog::platform().info("VXSerialPort: the port has no modem lines (errno %d), going on without", err);
        return VX_E_NOT_SUPPORTED;
    });
}

VXStatus VXSerialPort::setRts(bool on) {
    return setModemLine(TIOCM_RTS, on);
}

VXStatus VXSerialPort::setDtr(bool on) {
    return setModemLine(TIOCM_DTR, on);
}

VXStatus VXSerialPort::outputPending(size_t& bytes) {
    bytes = 0;
    return withFd([&](int fd) -> VXStatus {
        int n = 0;
        if (::ioctl(fd, TIOCOUTQ, &n) != 0) {
            setIoError(errno);
            return VX_E_FAILED;
        }
        bytes = n > 0 ? size_t(n) : 0;
        return VX_OK;
    });
}

// The draining ioctl has no time limit and does not see the wake event, so with a limit the queue
// is first watched until it is empty. A negative time-out goes straight to the ioctl.
VXStatus VXSerialPort::drain(int timeoutMs) {
    if (timeoutMs >= 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t pending = 0;
            VXStatus st = outputPending(pending);
            if (st != VX_OK)
                return st;
            if (pending == 0)
                break;
            if (std::chrono::steady_clock::now() >= end)
                return VX_E_TIMEOUT;
            // About the time the queue needs at the line speed (10 bits a
            // byte at least), so the end is seen within a tenth of a
            // millisecond: the frame period of a DMX line depends on it.
            const unsigned baud = m_baudRate.load();
            // 512 bytes at 250000 baud need 20480 microseconds, so waitMs is 19; the product is
            // past 32 bits, hence int64_t. If 40 bytes are then left they need 1600: waitMs is 0
            // and the sleep below covers them.
            const int64_t needUs = baud ? int64_t(pending) * 10'000'000 / baud : 1000;
            const int waitMs = needUs >= 2000 ? int(needUs / 1000) - 1 : 0;
            // With no events asked for, a time-out is the normal result. The lock is taken anew in
            // each round, so close() can get in between.
            st = withFd([&](int fd) { return waitFor(fd, 0, waitMs); });
            if (st == VX_OK)
                return VX_E_FAILED;   // no events asked for: the line hung up
            if (st != VX_E_TIMEOUT)
                return st;   // woken, or closed
            // poll() counts in whole milliseconds, too coarse for the rest. The sleep holds no
            // lock and is set to at least 100 microseconds, so the loop does not spin.
            if (waitMs == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(std::max<int64_t>(needUs, 100)));
        }
    }
    return withFd([&](int fd) -> VXStatus {
        // TCSBRK with a non-zero argument is tcdrain(), not a break.
        for (;;) {
            if (::ioctl(fd, TCSBRK, 1) == 0)
                return VX_OK;
            if (errno == EINTR)
                continue;
            setIoError(errno);
            return VX_E_FAILED;
        }
    });
}

// Discards bytes instead of sending or delivering them: TCIFLUSH those received but unread,
// TCOFLUSH those written but unsent.
VXStatus VXSerialPort::flush(int queue) {
    return withFd([&](int fd) -> VXStatus {
        if (::ioctl(fd, TCFLSH, queue) != 0) {
            setIoError(errno);
            return VX_E_FAILED;
        }
        return VX_OK;
    });
}

VXStatus VXSerialPort::flushInput() {
    return flush(TCIFLUSH);
}

VXStatus VXSerialPort::flushOutput() {
    return flush(TCOFLUSH);
}

} // namespace vexa
