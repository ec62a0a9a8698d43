/*
 * Wraps file descriptors and stdio streams, turns errno into VXStatus, and saves whole files so
 * that a reader finds either the old content or the new. VXFile works on the opened path itself,
 * and readAll() uses it to load a regular file up to a size limit. VXAtomicFile is driven as
 * begin(), write(), commit(): data goes to a temporary file beside the target, a failure while
 * filling it is remembered and reported by commit(), and only a successful commit() renames it.
 * Without commit() the destructor drops the temporary file.
 */
#include "platform/vexacore/VXFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXLog.h"
#include "platform/vexacore/VXTempFile.h"

namespace vexa {

namespace {
constexpr unsigned kKnownFlags = VX_FILE_READWRITE | VX_FILE_APPEND | VX_FILE_NONBLOCK | VX_FILE_EXCLUSIVE | VX_FILE_CREATE;
} // namespace

VXFile::~VXFile() { close(); }

VXFile::VXFile(VXFile&& other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path)) {
    // -1 marks a closed file, so the destructor of the emptied object leaves the descriptor alone.
    other.m_fd = -1;
}

VXFile& VXFile::operator=(VXFile&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

VXStatus VXFile::open(const VXString& path, unsigned flags) {
    if (m_fd >= 0) return VX_E_NOT_OPEN;
    if ((flags & ~kKnownFlags) != 0 || (flags & VX_FILE_READWRITE) == 0 || path.empty()) return VX_E_INVALID;
    // Both bits are tested together first, because the write test alone also matches read-write.
    int mode = (flags & VX_FILE_READWRITE) == VX_FILE_READWRITE ? O_RDWR
               : (flags & VX_FILE_WRITE) ? O_WRONLY : O_RDONLY;
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal of the process, and
    // O_CLOEXEC keeps the descriptor out of programs it starts.
    int oflags = mode | O_CLOEXEC | O_NOCTTY;
    if (flags & VX_FILE_APPEND) oflags |= O_APPEND;
    if (flags & VX_FILE_NONBLOCK) oflags |= O_NONBLOCK;
    if (flags & VX_FILE_CREATE) {
        struct stat st{};
        bool exists = ::stat(path.c_str(), &st) == 0;
        // Device nodes are opened as they are: never created, never truncated.
        if (!exists || S_ISREG(st.st_mode)) {
            oflags |= O_CREAT;
            // With O_EXCL an existing file makes the open fail, so there is nothing to truncate. A
            // read-only create keeps the existing content.
            if (flags & VX_FILE_EXCLUSIVE) oflags |= O_EXCL;
            else if (flags & VX_FILE_WRITE) oflags |= O_TRUNC;
        }
    }
    int fd;
    do {
        fd = ::open(path.c_str(), oflags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Every failed open returns the same status, so the cause is kept here for readAll() to
        // pass on.
        m_openError = errno;
        vx_status_setLastError(VX_E_NOT_FOUND);
        return VX_E_NOT_FOUND;
    }
    m_openError = 0;
    m_fd = fd;
    m_path = path;
    return VX_OK;
}

VXStatus VXFile::write(const void* data, size_t size, size_t* written) {
    size_t done = 0;
    VXStatus status = VX_OK;
    if (m_fd < 0) status = VX_E_NOT_OPEN;
    const char* p = static_cast<const char*>(data);
    while (status == VX_OK && done < size) {
        ssize_t n = ::write(m_fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A non-blocking descriptor that is full ends the loop as a time-out; `written` then
            // tells the caller where to resume.
            status = errno == EAGAIN ? VX_E_TIMEOUT : VX_E_FAILED;
            break;
        }
        done += size_t(n);
    }
    if (written) *written = done;
    return status;
}

VXStatus VXFile::read(void* data, size_t size, size_t* got) {
    if (got) *got = 0;
    if (m_fd < 0) return VX_E_NOT_OPEN;
    ssize_t n;
    do {
        n = ::read(m_fd, data, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno == EAGAIN ? VX_E_TIMEOUT : VX_E_FAILED;
    // This is a single read and may return less than asked. VX_OK with 0 bytes for a non-zero size
    // means the end of the file.
    if (got) *got = size_t(n);
    return VX_OK;
}

VXStatus VXFile::sync() {
    if (m_fd < 0) return VX_E_NOT_OPEN;
    return ::fsync(m_fd) == 0 ? VX_OK : VX_E_FAILED;
}

VXStatus VXFile::close() {
    if (m_fd < 0) return VX_OK;
    int rc = ::close(m_fd);
    // The descriptor counts as gone even when close() fails: Linux has released it by then, and a
    // second close could hit a file opened by another thread.
    m_fd = -1;
    m_path.clear();
    return rc == 0 || errno == EINTR ? VX_OK : VX_E_FAILED;
}

VXStatus VXFile::readAll(const VXString& path, std::string& out, size_t maxSize, int* error) {
    out.clear();
    int ignored = 0;
    int& err = error ? *error : ignored;
    err = 0;
    VXFile f;
    // Without the non-blocking flag, opening a FIFO would wait for a writer before the type check
    // below could refuse it.
    if (f.open(path, VX_FILE_READ | VX_FILE_NONBLOCK) != VX_OK) {
        // No stored errno means that open() refused the arguments before any system call, as with
        // an empty path.
        err = f.m_openError ? f.m_openError : EINVAL;
        return VX_E_NOT_FOUND;
    }
    struct stat st{};
    if (::fstat(f.handle(), &st) != 0) {
        err = errno;
        return VX_E_NOT_FOUND;
    }
    if (!S_ISREG(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return VX_E_NOT_FOUND;
    }
    if (uint64_t(st.st_size) > maxSize) return VX_E_TOO_LARGE;
    out.resize(size_t(st.st_size));
    size_t total = 0;
    // The file may grow while it is read: stop at the limit all the same.
    while (true) {
        if (total == out.size()) {
            // Where the file should end: a small read tells the end from a
            // file that grew, without growing the text first (which would
            // copy a large one whole).
            char probe[4096];
            size_t got = 0;
            if (f.read(probe, sizeof probe, &got) != VX_OK) {
                err = errno;
                out.clear();
                return VX_E_FAILED;
            }
            if (got == 0) break;
            // The subtraction cannot wrap, since total never passes the text's size and that never
            // passes maxSize.
            if (got > maxSize - total) {
                out.clear();
                return VX_E_TOO_LARGE;
            }
            // Growing by at least 64 KiB keeps small probes rare. With total 10, got 5 and a large
            // limit the text becomes 65546 bytes, and the next read continues at 15.
            out.resize(std::min(maxSize, total + std::max(got, size_t(65536))));
            std::memcpy(out.data() + total, probe, got);
            total += got;
            continue;
        }
        size_t got = 0;
        if (f.read(out.data() + total, out.size() - total, &got) != VX_OK) {
            err = errno;
            out.clear();
            return VX_E_FAILED;
        }
        if (got == 0) break;
        total += got;
    }
    // Cuts off the unread tail left by the last growth or by a file that shrank meanwhile.
    out.resize(total);
    return VX_OK;
}

VXStatus VXFile::writeAtomic(const VXString& path, const void* data, size_t size) {
    VXAtomicFile f;
    if (f.begin(path) != VX_OK) return VX_E_FAILED;
    // The result needs no check here, because commit() fails if a write did.
    f.write(data, size);
    return f.commit();
}

VXAtomicFile::~VXAtomicFile() { abandon(); }

void VXAtomicFile::abandon() {
    if (m_fd < 0) return;
    ::close(m_fd);
    ::unlink(m_tmpPath.c_str());
    m_fd = -1;
}

bool VXAtomicFile::targetOf(const VXString& path, VXString& target) {
    target = path;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return true;
    char resolved[PATH_MAX];
    // Renaming onto a link would replace the link itself, so the save goes to the file it leads
    // to. A dangling link fails here.
    if (!::realpath(path.c_str(), resolved))
        return false;
    target = resolved;
    return true;
}

VXStatus VXAtomicFile::begin(const VXString& path) {
    // A save still in progress on this object is dropped first, together with its temporary file.
    abandon();
    VXLog& log = VXLog::platform();
    m_path = path;
    m_written = m_synced = 0;
    m_reason.clear();
    if (!targetOf(path, m_target)) {
        m_reason = strerror(errno);
        log.error("Cannot save %s: the link does not resolve (%s)", path.c_str(), m_reason.c_str());
        return VX_E_FAILED;
    }
    struct stat st{};
    const bool exists = ::stat(m_target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        m_reason = "Not a regular file";
        log.error("Cannot save %s: not a regular file", path.c_str());
        return VX_E_FAILED;
    }
    m_folder = VXFilename::dirname(m_target);
    // The temporary file sits in the target's folder because rename() cannot cross file systems.
    int fd = VXTempFile::createTempFile("." + VXFilename::basename(m_target) + ".", ".tmp", m_folder, m_tmpPath);
    if (fd < 0) {
        m_reason = strerror(errno);
        log.error("Cannot save %s: no temporary file in %s (%s)", path.c_str(), m_folder.c_str(), m_reason.c_str());
        return VX_E_FAILED;
    }
    m_fd = fd;
    mode_t mode;
    if (exists) {
        // The new file takes over the permission bits of the one it replaces.
        mode = st.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // a new file mode 0644.
        mode_t mask = ::umask(022);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // A failure here does not fail begin(); it turns later writes into no-ops and comes out in
    // commit().
    m_ok = ::fchmod(fd, mode) == 0;
    m_err = m_ok ? 0 : errno;
    return VX_OK;
}

void VXAtomicFile::write(const void* data, size_t size) {
    if (m_fd < 0 || !m_ok) return;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(m_fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written counts as an I/O error, or the loop might never end.
        if (n <= 0) {
            m_ok = false;
            m_err = n < 0 ? errno : EIO;
            return;
        }
        done += size_t(n);
    }
    m_written += size;
    // Large files: what is written starts to the disk now, not all at commit.
    constexpr size_t kSyncStep = size_t(4) << 20;
    // This only starts the transfer; durability still rests on the fsync in commit(). With writes
    // of 3 MiB, the second brings the backlog to 6 MiB and pushes all of it.
    if (m_written - m_synced >= kSyncStep) {
        ::sync_file_range(m_fd, off64_t(m_synced), off64_t(m_written - m_synced), SYNC_FILE_RANGE_WRITE);
        m_synced = m_written;
    }
}

VXStatus VXAtomicFile::commit() {
    if (m_fd < 0) return VX_E_FAILED;
    bool ok = m_ok;
    int err = m_err;
    // The data must be on disk before the rename, or a crash could leave the target's name on an
    // incomplete file.
    ok = ok && ::fsync(m_fd) == 0;
    // An error remembered from begin() or write() wins over a later one.
    if (!ok && err == 0) err = errno;
    // close() stands first in the condition so that it runs even after a failure.
    if (::close(m_fd) != 0 && ok) { ok = false; err = errno; }
    m_fd = -1;
    if (ok && ::rename(m_tmpPath.c_str(), m_target.c_str()) != 0) { ok = false; err = errno; }
    if (!ok) {
        ::unlink(m_tmpPath.c_str());
        m_reason = strerror(err);
        VXLog::platform().error("Cannot save %s: %s", m_path.c_str(), m_reason.c_str());
        return VX_E_FAILED;
    }
    // Make the rename itself durable.
    int dfd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place, so trouble with the folder does not fail the save.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return VX_OK;
}

VXStdioFile::~VXStdioFile() { close(); }

VXStatus VXStdioFile::open(const VXString& path, const char* mode) {
    if (m_file) return VX_E_NOT_OPEN;
    static const char* const modes[] = {"r", "w", "a", "r+", "w+", "a+", "rb", "wb", "ab", "r+b", "w+b", "a+b", "rb+", "wb+", "ab+"};
    bool known = false;
    for (const char* m : modes) known = known || (mode && strcmp(m, mode) == 0);
    if (!known || path.empty()) return VX_E_INVALID;
    // The "e" makes glibc open the stream close-on-exec.
    std::string m = std::string(mode) + "e";
    m_file = ::fopen(path.c_str(), m.c_str());
    if (!m_file) {
        vx_status_setLastError(VX_E_NOT_FOUND);
        return VX_E_NOT_FOUND;
    }
    return VX_OK;
}

VXStatus VXStdioFile::close() {
    if (!m_file) return VX_OK;
    // The error flag must be read before fclose() frees the stream; it reveals earlier writes that
    // failed unnoticed.
    bool failed = ::ferror(m_file) != 0;
    failed = ::fclose(m_file) != 0 || failed;
    m_file = nullptr;
    return failed ? VX_E_FAILED : VX_OK;
}

namespace {
// Numbers are written the same whatever locale the program set (Qt sets the
// user's): the calling thread formats in the C locale for the call.
int vprintTo(VXStdioFile* file, const char* fmt, va_list args) {
    if (!file || !file->handle() || !fmt) return -1;
    // Created once and kept for the life of the process. If that fails, the text is formatted in
    // the thread's current locale.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    locale_t old = cLocale ? ::uselocale(cLocale) : locale_t(0);
    int n = ::vfprintf(file->handle(), fmt, args);
    // The thread's own locale has to come back, or its later formatting would stay in the C
    // locale.
    if (cLocale) ::uselocale(old);
    return n;
}
} // namespace

int vx_fprintf(VXStdioFile& file, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = vprintTo(&file, fmt, args);
    va_end(args);
    return n;
}

// Unlike the reference form, this one can be given a null file, which yields -1.
int vx_fprintf(VXStdioFile* file, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = vprintTo(file, fmt, args);
    va_end(args);
    return n;
}

} // namespace vexa
