// VXFileLock: an advisory lock (flock) that the copies of a program take
// around a check and rewrite of a file, so that one copy's rewrite never
// lands between another's read and its write. The lock is on `path` itself:
// a folder (a save that renames in it: nothing is left behind there), or a
// lock file beside the file it guards, made when missing. The kernel drops
// it with the process, however that ends. Two locks of one process exclude
// each other as two processes do.
#pragma once
#include "platform/vexacore/VXString.h"

namespace vexa {

class VXFileLock {
public:
    VXFileLock() = default;
    VXFileLock(const VXString& path, int waitMs) { take(path, waitMs); }
    ~VXFileLock() { release(); }
    VXFileLock(const VXFileLock&) = delete;
    VXFileLock& operator=(const VXFileLock&) = delete;

    // Waits up to `waitMs` for the lock. 0 once held; EWOULDBLOCK when
    // another holder kept it for the whole wait; another errno when `path`
    // cannot be opened (a lock file in a read-only folder) or takes no lock.
    int take(const VXString& path, int waitMs);
    void release();

    bool held() const { return m_fd >= 0; }
    // Another holder kept it for the whole wait.
    bool busy() const { return m_error == EWOULDBLOCK; }
    // The last take found it held by another and waited.
    bool waited() const { return m_waited; }

private:
    int m_fd = -1;
    int m_error = 0;
    bool m_waited = false;
};

} // namespace vexa
