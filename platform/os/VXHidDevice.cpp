#include "platform/os/VXHidDevice.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace vexa {

VXHidDevice::~VXHidDevice() {
    close();
}

VXStatus VXHidDevice::writeReport(const uint8_t* report, size_t length, int timeoutMs) {
    if (!report || length == 0 || length > kMaxReport)
        return VX_E_INVALID;
    return withFd([&](int fd) -> VXStatus {
        // hidraw takes a report whole or not at all; a stream device (a
        // pseudo-terminal in tests) may take part of it, so the rest follows.
        size_t sent = 0;
        while (sent < length) {
            ssize_t n = ::write(fd, report + sent, length - sent);
            if (n > 0) {
                sent += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || errno != EAGAIN) {
                setIoError(n == 0 ? EIO : errno);
                return VX_E_FAILED;
            }
            VXStatus st = waitFor(fd, POLLOUT, timeoutMs);
            if (st != VX_OK)
                return st;
        }
        return VX_OK;
    });
}

} // namespace vexa
