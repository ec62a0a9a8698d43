// VXFileLock: an advisory lock beside a file ("<file>.lock", flock) that the
// copies of a program take around a read, change and rewrite of that file,
// so that one copy's rewrite never lands between another's read and its
// write. The kernel drops it with the process, however that ends. Two locks
// of one process exclude each other as two processes do.
#pragma once
#include "platform/vexacore/VXString.h"

namespace vexa {

class VXFileLock {
public:
    // Waits up to `waitMs` for the lock. The lock file is made when missing;
    // where it cannot be (a read-only folder) nothing is held.
    VXFileLock(const VXString& file, int waitMs);
    ~VXFileLock();
    VXFileLock(const VXFileLock&) = delete;
    VXFileLock& operator=(const VXFileLock&) = delete;

    bool held() const { return m_held; }
    // Another holder kept it for the whole wait.
    bool busy() const { return m_busy; }

private:
    int m_fd = -1;
    bool m_held = false;
    bool m_busy = false;
};

} // namespace vexa
