// VXDeviceFile: an open character device (serial port, hidraw node) with
// time-outs on every transfer.
//
// Thread safety: reads, writes and line controls may run on several threads
// at once; close() wakes every blocked call, waits until none is inside and
// only then closes the descriptor, so a late write from another thread never
// lands in a file that reuses the descriptor number.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/vexaroot.h"

namespace vexa {

class VXDeviceFile {
public:
    // Exclusive: no other opener, of any user (root included), may hold the
    // device. Shared: others may hold it shared, not exclusively.
    enum Sharing { Exclusive, Shared };

    VXDeviceFile();
    virtual ~VXDeviceFile();
    VXDeviceFile(const VXDeviceFile&) = delete;
    VXDeviceFile& operator=(const VXDeviceFile&) = delete;

    // Opens an existing character device for reading and writing. Anything
    // else (a regular file, a folder, a fifo) is refused and left untouched.
    // VX_OK, VX_E_NOT_OPEN when already open, else VX_E_NOT_FOUND with the
    // errno in lastError() (EBUSY when another opener holds it).
    VXStatus open(const VXString& path, Sharing sharing);
    void close();
    bool isOpen() const;
    // Virtual so a test can play a device that is no terminal on a pty.
    virtual bool isTerminal() const;
    int lastError() const { return m_lastError.load(); }
    VXString path() const;

    // Writes all bytes within timeoutMs (< 0: no limit). VX_OK, VX_E_TIMEOUT,
    // VX_E_INTERRUPTED (woken), VX_E_NOT_OPEN or VX_E_FAILED (errno in
    // lastIoError()). `written` gets the count that went out.
    virtual VXStatus write(const void* data, size_t length, int timeoutMs, size_t* written = nullptr);

    // Reads up to `wanted` bytes: waits up to firstMs for the first byte, then
    // up to gapMs for each further one, and stops after totalMs in all
    // (< 0: no total limit). VX_OK when at least one byte arrived, else
    // VX_E_TIMEOUT, VX_E_INTERRUPTED, VX_E_NOT_OPEN or VX_E_FAILED.
    VXStatus read(void* buffer, size_t wanted, size_t& got, int firstMs, int gapMs, int totalMs = -1);

    // Waits until a byte can be read, without taking it.
    VXStatus waitReadable(int timeoutMs);

    // Makes every blocked and later read, write and wait return
    // VX_E_INTERRUPTED until clearWake(); close() clears it itself.
    void wake();
    void clearWake();

    int lastIoError() const { return m_lastIoError.load(); }

    // Which opening the descriptor belongs to (0 while closed). A caller whose
    // transfer failed gives up that opening with closeOpening(): another
    // thread may have closed the device and opened it again meanwhile.
    uint64_t opening() const;
    // Drops the output still waiting (a terminal's: its close would wait for
    // it) and closes, when `opening` is still the open one; false otherwise.
    bool closeOpening(uint64_t opening);

    // Opens the path as the device probe of the port lookup does and closes it
    // at once: 0 when it opened, else the errno of the failed open.
    static int probe(const VXString& path);
    // Whether an errno of probe() means the device does not exist.
    static bool isAbsentError(int err);

protected:
    // Runs fn(fd) with the descriptor held open; VX_E_NOT_OPEN when closed.
    template <class Fn>
    VXStatus withFd(Fn&& fn) {
        std::shared_lock lock(m_lock);
        if (m_fd < 0 || m_closing.load())
            return VX_E_NOT_OPEN;
        return fn(m_fd);
    }
    // Called under the open lock once the descriptor is set up and before
    // open() returns; a non-OK status closes it again.
    virtual VXStatus onOpened(int fd) { return VX_OK; }
    // Waits for fd (POLLIN or POLLOUT) or the wake event.
    VXStatus waitFor(int fd, short events, int timeoutMs);
    void setIoError(int err) { m_lastIoError.store(err); }

private:
    // Closes when `opening` is the open one (0: whichever is open).
    bool closeIf(uint64_t opening, bool dropOutput);

    mutable std::shared_mutex m_lock;
    int m_fd = -1;
    uint64_t m_opening = 0;       // counts the openings; the current one's number
    int m_wakeFd = -1;
    bool m_terminal = false;
    std::atomic<bool> m_closing{false};
    std::atomic<int> m_lastError{0};
    std::atomic<int> m_lastIoError{0};
    VXString m_path;
};

} // namespace vexa
