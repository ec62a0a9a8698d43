/*
 * Moves bytes to and from a character device with time limits, on a non-blocking descriptor whose
 * waits can be broken off. Transfers hold m_lock shared through withFd(), while open() and
 * closeIf() take it exclusively, so the descriptor cannot change under a transfer. Waiting is done
 * in waitFor(), which polls the device together with an eventfd; closeIf() signals that event to
 * get the lock. Openings are numbered, so a late failure report from one leaves a newer one alone.
 */
#include "platform/os/VXDeviceFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include "platform/vexacore/VXLog.h"

namespace vexa {

namespace {

using Clock = std::chrono::steady_clock;

int elapsedMs(Clock::time_point since) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// O_NONBLOCK keeps the open from waiting for a carrier on a serial line and makes a full device
// answer EAGAIN, which leaves the waiting to waitFor(). O_NOCTTY keeps the terminal from becoming
// the controlling one.
int openDevice(const VXString& path) {
    return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

} // namespace

VXDeviceFile::VXDeviceFile() {
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0)
        VXLog::platform().error("VXDeviceFile: no wake event (errno %d)", errno);
}

VXDeviceFile::~VXDeviceFile() {
    close();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

VXStatus VXDeviceFile::open(const VXString& path, Sharing sharing) {
    std::unique_lock lock(m_lock);
    if (m_fd >= 0)
        return VX_E_NOT_OPEN;
    int fd = openDevice(path);
    if (fd < 0) {
        m_lastError = errno;
        return VX_E_NOT_FOUND;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        // A controllers file may name any path: never write frames into a
        // regular file or anything else that is not a device.
        VXLog::platform().warning("VXDeviceFile: %s is not a character device", path.c_str());
        ::close(fd);
        m_lastError = EINVAL;
        return VX_E_NOT_FOUND;
    }
    // TIOCEXCL alone does not hold against root; the lock does, for every user.
    if (::flock(fd, (sharing == Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        m_lastError = (err == EWOULDBLOCK) ? EBUSY : err;
        return VX_E_NOT_FOUND;
    }
    bool terminal = ::isatty(fd) == 1;
    if (terminal && sharing == Exclusive)
        ::ioctl(fd, TIOCEXCL);
    m_fd = fd;
    // Counts up even when onOpened() then fails, so no number is used twice. The first opening is
    // 1, which leaves 0 to mean closed.
    ++m_opening;
    m_terminal = terminal;
    m_path = path;
    m_lastError = 0;
    // m_lock is still held exclusively here, so an override must work on fd directly; withFd()
    // would lock the same mutex again.
    VXStatus status = onOpened(fd);
    if (status != VX_OK) {
        ::close(fd);
        m_fd = -1;
        m_terminal = false;
        m_lastError = EIO;
        return VX_E_NOT_FOUND;
    }
    return VX_OK;
}

void VXDeviceFile::close() {
    closeIf(0, false);
}

uint64_t VXDeviceFile::opening() const {
    std::shared_lock lock(m_lock);
    return m_fd >= 0 ? m_opening : 0;
}

bool VXDeviceFile::closeOpening(uint64_t opening) {
    // Tested before closeIf() wakes anyone: with 3 given and 4 open, the transfers of opening 4 go
    // on undisturbed. closeIf() compares again under the lock, since the opening may change in
    // between.
    if (opening == 0 || this->opening() != opening)
        return false;
    return closeIf(opening, true);
}

bool VXDeviceFile::closeIf(uint64_t opening, bool dropOutput) {
    // Set before the wake, so a transfer that gets the shared lock from here on returns
    // VX_E_NOT_OPEN instead of starting a new wait.
    m_closing = true;
    wake();
    bool closed = false;
    {
        std::unique_lock lock(m_lock);
        if (m_fd >= 0 && (opening == 0 || opening == m_opening)) {
            if (dropOutput && m_terminal)
                ::tcflush(m_fd, TCOFLUSH);
            ::close(m_fd);
            m_fd = -1;
            m_terminal = false;
            closed = true;
        }
        // Cleared while the lock is still exclusive: by now no transfer is left in poll(), so none
        // can miss the event.
        clearWake();
    }
    m_closing = false;
    return closed;
}

bool VXDeviceFile::isOpen() const {
    std::shared_lock lock(m_lock);
    return m_fd >= 0;
}

bool VXDeviceFile::isTerminal() const {
    std::shared_lock lock(m_lock);
    return m_fd >= 0 && m_terminal;
}

VXString VXDeviceFile::path() const {
    std::shared_lock lock(m_lock);
    return m_path;
}

void VXDeviceFile::wake() {
    if (m_wakeFd >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void VXDeviceFile::clearWake() {
    if (m_wakeFd >= 0) {
        uint64_t value;
        [[maybe_unused]] ssize_t n = ::read(m_wakeFd, &value, sizeof value);
    }
}

// A negative time-out waits without limit. VX_OK also covers an error or hang-up on the device, so
// that the read or write that follows finds the cause. The wake event wins when both are ready.
VXStatus VXDeviceFile::waitFor(int fd, short events, int timeoutMs) {
    Clock::time_point start = Clock::now();
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {m_wakeFd, POLLIN, 0}};
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            // Worked out afresh after a signal: of 100 ms, a signal at 40 leaves 60.
            wait = timeoutMs - elapsedMs(start);
            if (wait < 0)
                wait = 0;
        }
        int n = ::poll(fds, m_wakeFd >= 0 ? 2 : 1, wait);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            setIoError(errno);
            return VX_E_FAILED;
        }
        // The event is left unread, so one wake reaches every thread waiting here.
        if (m_wakeFd >= 0 && (fds[1].revents & POLLIN))
            return VX_E_INTERRUPTED;
        if (fds[0].revents != 0)
            return VX_OK;
        if (n == 0 || (timeoutMs >= 0 && elapsedMs(start) >= timeoutMs))
            return VX_E_TIMEOUT;
    }
}

VXStatus VXDeviceFile::write(const void* data, size_t length, int timeoutMs, size_t* written) {
    size_t sent = 0;
    VXStatus status = withFd([&](int fd) -> VXStatus {
        Clock::time_point start = Clock::now();
        const auto* bytes = static_cast<const uint8_t*>(data);
        while (sent < length) {
            ssize_t n = ::write(fd, bytes + sent, length - sent);
            if (n > 0) {
                sent += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN) {
                setIoError(errno);
                return VX_E_FAILED;
            }
            // The time limit counts only once the device takes no more; a time-out of 0 still
            // sends what it accepts at once.
            int left = -1;
            if (timeoutMs >= 0) {
                left = timeoutMs - elapsedMs(start);
                if (left <= 0)
                    return VX_E_TIMEOUT;
            }
            VXStatus st = waitFor(fd, POLLOUT, left);
            if (st != VX_OK)
                return st;
        }
        return VX_OK;
    });
    if (written)
        *written = sent;
    return status;
}

VXStatus VXDeviceFile::read(void* buffer, size_t wanted, size_t& got, int firstMs, int gapMs, int totalMs) {
    got = 0;
    return withFd([&](int fd) -> VXStatus {
        Clock::time_point start = Clock::now();
        auto* bytes = static_cast<uint8_t*>(buffer);
        while (got < wanted) {
            // The total limit cuts the single waits: with firstMs 50, gapMs 20 and totalMs 60, a
            // first byte at 45 ms leaves 15 ms for the next.
            int wait = got == 0 ? firstMs : gapMs;
            if (totalMs >= 0) {
                int left = totalMs - elapsedMs(start);
                if (left < 0)
                    left = 0;
                if (wait < 0 || wait > left)
                    wait = left;
            }
            VXStatus st = waitFor(fd, POLLIN, wait);
            if (st == VX_E_TIMEOUT)
                break;
            // Bytes already taken from the device are handed over despite a wake; the event stays
            // set until cleared, so a later wait still sees it.
            if (st != VX_OK)
                return got > 0 && st == VX_E_INTERRUPTED ? VX_OK : st;
            ssize_t n = ::read(fd, bytes + got, wanted - got);
            if (n > 0) {
                got += size_t(n);
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // Readable but nothing came: the device hung up.
            setIoError(n < 0 ? errno : EIO);
            return got > 0 ? VX_OK : VX_E_FAILED;
        }
        return got > 0 ? VX_OK : VX_E_TIMEOUT;
    });
}

VXStatus VXDeviceFile::waitReadable(int timeoutMs) {
    return withFd([&](int fd) { return waitFor(fd, POLLIN, timeoutMs); });
}

// The trial lock is exclusive, so even a shared holder makes the device count as busy; closing the
// descriptor gives the lock up again.
int VXDeviceFile::probe(const VXString& path) {
    int fd = openDevice(path);
    if (fd < 0)
        return errno;
    int result = 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        result = EBUSY;
    ::close(fd);
    return result;
}

bool VXDeviceFile::isAbsentError(int err) {
    return err == ENOENT || err == ENODEV || err == ENXIO;
}

} // namespace vexa
