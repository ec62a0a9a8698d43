#include "platform/vexacore/VXFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <thread>

namespace vexa {

VXFileLock::VXFileLock(const VXString& file, int waitMs)
{
    const VXString path = file + ".lock";
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_held = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= end) {
            m_busy = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(m_fd);
    m_fd = -1;
}

VXFileLock::~VXFileLock()
{
    // Closing the last descriptor of the open file releases the lock.
    if (m_fd >= 0) ::close(m_fd);
}

} // namespace vexa
