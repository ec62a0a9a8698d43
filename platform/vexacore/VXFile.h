// VXFile: a file descriptor with status results; VXStdioFile: a FILE* for
// formatted text output through vx_fprintf.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/vexaroot.h"

namespace vexa {

// Open flags of VXFile (combine with |).
constexpr unsigned VX_FILE_READ = 0x1;
constexpr unsigned VX_FILE_WRITE = 0x2;
constexpr unsigned VX_FILE_READWRITE = 0x3;
constexpr unsigned VX_FILE_APPEND = 0x8;        // writes go to the end
constexpr unsigned VX_FILE_NONBLOCK = 0x100;    // O_NONBLOCK (devices)
constexpr unsigned VX_FILE_EXCLUSIVE = 0x200;   // with CREATE: fail when it exists
// Create a missing file and truncate an existing regular file. An existing
// path that is not a regular file (a serial port, a hidraw node) is opened as
// it is: never created, never truncated. So 0x40002 is "write, replacing any
// regular file", and it is also safe for device nodes.
constexpr unsigned VX_FILE_CREATE = 0x40000;
constexpr unsigned VX_FILE_CREATE_WRITE = VX_FILE_CREATE | VX_FILE_WRITE; // 0x40002

class VXFile {
public:
    VXFile() = default;
    ~VXFile();
    VXFile(const VXFile&) = delete;
    VXFile& operator=(const VXFile&) = delete;
    VXFile(VXFile&& other) noexcept;
    VXFile& operator=(VXFile&& other) noexcept;

    // VX_OK, VX_E_NOT_FOUND (missing or cannot be opened), VX_E_NOT_OPEN when
    // already open, VX_E_INVALID for bad flags. Created files get mode 0644
    // less the umask. The descriptor is close-on-exec and never becomes a
    // controlling terminal.
    VXStatus open(const VXString& path, unsigned flags);
    // Writes all bytes (retrying short writes and EINTR). `written` gets the
    // count written even on failure.
    VXStatus write(const void* data, size_t size, size_t* written = nullptr);
    VXStatus write(const VXString& text) { return write(text.data(), text.size()); }
    // Reads up to `size` bytes; `got` = 0 at end of file.
    VXStatus read(void* data, size_t size, size_t* got);
    // Flushes to the disk.
    VXStatus sync();
    VXStatus close();

    bool isOpen() const { return m_fd >= 0; }
    // The descriptor, -1 when closed. Still owned by this object.
    int handle() const { return m_fd; }
    const VXString& path() const { return m_path; }

    // Reads a whole regular file of at most `maxSize` bytes into `out`.
    // VX_E_NOT_FOUND when it cannot be opened or is not a regular file,
    // VX_E_TOO_LARGE over the limit (nothing is read), VX_E_FAILED on a read error.
    // `error`, when given, gets the system's errno of a failed open or read
    // (EISDIR for a folder, EINVAL for another kind of file; 0 otherwise).
    static VXStatus readAll(const VXString& path, std::string& out, size_t maxSize, int* error = nullptr);
    // Replaces the file at `path` with `data` so that a failure at any point
    // leaves the old file as it was: a temporary file in the same folder is
    // written, flushed to the disk and renamed over the old one (which keeps
    // its permissions; a new file gets 0666 less the umask). A symbolic link
    // is followed, the link itself stays. VX_E_FAILED on failure (logged).
    static VXStatus writeAtomic(const VXString& path, const void* data, size_t size);
    static VXStatus writeAtomic(const VXString& path, const std::string& data) {
        return writeAtomic(path, data.data(), data.size());
    }

private:
    int m_fd = -1;
    // errno of the last failed open.
    int m_openError = 0;
    VXString m_path;
};

// writeAtomic in pieces, for text made as it is written: begin() makes the
// temporary file, write() adds to it (and starts its way to the disk, so that
// commit() waits less), commit() flushes, closes and renames it over the
// target. Not committed, the temporary file is removed and the target stays
// as it was. The same checks and log lines as writeAtomic.
class VXAtomicFile {
public:
    VXAtomicFile() = default;
    ~VXAtomicFile();
    VXAtomicFile(const VXAtomicFile&) = delete;
    VXAtomicFile& operator=(const VXAtomicFile&) = delete;

    VXStatus begin(const VXString& path);
    // Where a save of `path` writes, and so the folder it renames in: a
    // link's target (the link stays a link), else `path` itself. False, with
    // errno, for a link that does not resolve.
    static bool targetOf(const VXString& path, VXString& target);
    // A failure is kept and reported by commit().
    void write(const void* data, size_t size);
    VXStatus commit();
    // Why begin() or commit() failed, as the system says it ("No space left
    // on device"); empty after success.
    const VXString& reason() const { return m_reason; }

private:
    void abandon();
    int m_fd = -1;
    bool m_ok = false;
    int m_err = 0;
    size_t m_written = 0, m_synced = 0;
    VXString m_path, m_target, m_folder, m_tmpPath, m_reason;
};

class VXStdioFile {
public:
    VXStdioFile() = default;
    ~VXStdioFile();
    VXStdioFile(const VXStdioFile&) = delete;
    VXStdioFile& operator=(const VXStdioFile&) = delete;

    // Mode as fopen: "r", "w", "a", "r+", "w+", "a+", each optionally with
    // "b". Other modes give VX_E_INVALID. Opened close-on-exec.
    VXStatus open(const VXString& path, const char* mode);
    // VX_E_FAILED when buffered output could not be written.
    VXStatus close();
    bool isOpen() const { return m_file != nullptr; }
    FILE* handle() const { return m_file; }

private:
    FILE* m_file = nullptr;
};

// printf into the file; the count of bytes written, -1 on error or when the
// file is not open. Formats in the C locale ("%.1f" of 2.5 is "2.5" always).
int vx_fprintf(VXStdioFile& file, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int vx_fprintf(VXStdioFile* file, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

} // namespace vexa
