/*
 * Polls a non-blocking flock until it is taken or the deadline passes. The open descriptor stands
 * for the lock, so take() first gives up any earlier one. A failed take holds nothing but keeps
 * the errno for busy().
 */
#include "platform/vexacore/VXFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <thread>

namespace vexa {

int VXFileLock::take(const VXString& path, int waitMs)
{
    release();
    m_waited = false;
    struct stat st{};
    const bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    m_fd = folder ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                  : ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) return m_error = errno;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        // An interrupted call is retried at once and does not count as waiting.
        if (err == EINTR) continue;
        // With waitMs 0 the deadline has already passed, so one refusal ends the take and m_waited
        // stays false.
        if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= end) {
            release();
            return m_error = err;
        }
        m_waited = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_error = 0;
}

void VXFileLock::release()
{
    // Closing the last descriptor of the open file releases the lock.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

} // namespace vexa
