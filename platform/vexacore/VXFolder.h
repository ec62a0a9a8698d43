// VXFileInfo: what a path names. VXFolder: walks the entries of one folder.
#pragma once
#include <cstdint>
#include <vector>
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/vexaroot.h"

namespace vexa {

class VXFileInfo {
public:
    VXFileInfo() = default;
    // Looks the path up at once (symbolic links followed).
    explicit VXFileInfo(const VXString& path);
    // VX_OK when the path exists, VX_E_NOT_FOUND otherwise.
    VXStatus stat(const VXString& path);

    // Last component of the path.
    VXString getName() const;
    const VXString& getFullPathname() const { return m_path; }
    bool exists() const { return m_exists; }
    bool isFile() const { return m_exists && m_kind == File; }
    bool isFolder() const { return m_exists && m_kind == Folder; }
    uint64_t getSize() const { return m_size; }
    // Modification time, seconds since 1970 (UTC).
    double getModifiedTime() const { return m_mtime; }

private:
    enum Kind { None, File, Folder, Other };
    VXString m_path;
    bool m_exists = false;
    Kind m_kind = None;
    uint64_t m_size = 0;
    double m_mtime = 0;
};

class VXFolder {
public:
    // Entries are read when the folder is opened, sorted by name so that walks
    // are repeatable; "." and ".." are skipped. At most kMaxEntries are taken.
    static constexpr int kMaxEntries = 100000;

    // `pattern`: a shell pattern ("*.xml") the entry names must match, empty = all.
    // When `path` is not empty the folder is opened at once (see status()).
    explicit VXFolder(const VXString& path = "", const VXString& pattern = "");

    // VX_OK, or VX_E_NOT_FOUND when the folder cannot be opened.
    VXStatus open(const VXString& path);
    // VX_OK and `info` filled while entries remain, VX_E_NOT_FOUND after the
    // last (or when not open).
    VXStatus read(VXFileInfo& info);
    void close();
    bool isOpen() const { return m_open; }
    VXStatus status() const { return m_status; }
    const VXString& path() const { return m_path; }

    // Creates the folder (mode 0755 less the umask); with `recursive`, its
    // missing parents too. VX_OK also when it already exists as a folder.
    static VXStatus create(const VXString& path, bool recursive);
    static bool exists(const VXString& path);

private:
    VXString m_path;
    VXString m_pattern;
    std::vector<VXString> m_names;
    size_t m_next = 0;
    bool m_open = false;
    VXStatus m_status = VX_E_NOT_OPEN;
};

} // namespace vexa
