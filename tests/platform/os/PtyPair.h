// A pseudo-terminal for tests of serial code: the code under test opens
// slavePath(); the test plays the device on the master side.
#pragma once
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <vector>

// The kernel's termios2, which <termios.h> (needed for openpty) cannot sit
// beside: the flag bits are the same, the speeds are the real ones.
struct KernelTermios2 {
    tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed, c_ospeed;
};
inline const unsigned long kGetTermios2 = _IOR('T', 0x2A, KernelTermios2);
inline const unsigned long kSetTermios2 = _IOW('T', 0x2B, KernelTermios2);

inline KernelTermios2 lineSettings(int fd) {
    KernelTermios2 tio {};
    ::ioctl(fd, kGetTermios2, &tio);
    return tio;
}

class PtyPair {
public:
    PtyPair() {
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return;
        m_path = name;
        termios tio {};
        ::tcgetattr(m_slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() {
        if (m_master >= 0) ::close(m_master);
        if (m_slave >= 0) ::close(m_slave);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return m_master >= 0; }
    // Hangs the line up, as an unplugged USB device does.
    void closeMaster() {
        if (m_master >= 0) ::close(m_master);
        m_master = -1;
    }
    const std::string& slavePath() const { return m_path; }
    int master() const { return m_master; }
    int slave() const { return m_slave; }

    // Reads what arrives within timeoutMs after the last byte, up to max bytes.
    std::vector<uint8_t> read(size_t max, int firstMs = 1000, int gapMs = 50) const {
        std::vector<uint8_t> out;
        while (out.size() < max) {
            pollfd p {m_master, POLLIN, 0};
            if (::poll(&p, 1, out.empty() ? firstMs : gapMs) <= 0)
                break;
            uint8_t buf[4096];
            ssize_t n = ::read(m_master, buf, std::min(sizeof buf, max - out.size()));
            if (n <= 0) {
                if (n < 0 && errno == EAGAIN) continue;
                break;
            }
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }
    // Exactly n bytes, or fewer when they do not come within timeoutMs in all.
    std::vector<uint8_t> readExact(size_t n, int timeoutMs = 2000) const {
        std::vector<uint8_t> out;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < n) {
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0) break;
            pollfd p {m_master, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0) continue;
            uint8_t buf[4096];
            ssize_t r = ::read(m_master, buf, std::min(sizeof buf, n - out.size()));
            if (r > 0) out.insert(out.end(), buf, buf + r);
            else if (r == 0 || errno != EAGAIN) break;
        }
        return out;
    }
    bool write(const std::vector<uint8_t>& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0) { done += size_t(n); continue; }
            if (n < 0 && errno == EAGAIN) { pollfd p {m_master, POLLOUT, 0}; ::poll(&p, 1, 100); continue; }
            return false;
        }
        return true;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

// A folder under /tmp removed with its contents at the end of the test.
class TempFolder {
public:
    TempFolder() {
        char tmpl[] = "/tmp/kest-os-XXXXXX";
        if (::mkdtemp(tmpl)) m_path = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }
private:
    std::string m_path;
};
