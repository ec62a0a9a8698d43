/*
 * Lists a folder in one go and looks each entry up only when it is asked for. open() ends the
 * previous walk, collects the matching names and sorts them; read() then moves m_next along that
 * list. The names are thus a snapshot, while kind, size and time are those at the moment of
 * read().
 */
#include "platform/vexacore/VXFolder.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXLog.h"

namespace vexa {

VXFileInfo::VXFileInfo(const VXString& path) { stat(path); }

VXStatus VXFileInfo::stat(const VXString& path) {
    m_path = path;
    struct stat st{};
    m_exists = !path.empty() && ::stat(path.c_str(), &st) == 0;
    if (!m_exists) {
        m_kind = None;
        m_size = 0;
        m_mtime = 0;
        return VX_E_NOT_FOUND;
    }
    m_kind = S_ISREG(st.st_mode) ? File : S_ISDIR(st.st_mode) ? Folder : Other;
    m_size = uint64_t(st.st_size);
    m_mtime = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) * 1e-9;
    return VX_OK;
}

VXString VXFileInfo::getName() const { return VXFilename::basename(m_path); }

VXFolder::VXFolder(const VXString& path, const VXString& pattern) : m_pattern(pattern) {
    if (!path.empty()) open(path);
}

VXStatus VXFolder::open(const VXString& path) {
    close();
    m_path = path;
    DIR* dir = path.empty() ? nullptr : ::opendir(path.c_str());
    if (!dir) {
        m_status = VX_E_NOT_FOUND;
        return m_status;
    }
    bool truncated = false;
    while (dirent* e = ::readdir(dir)) {
        std::string_view n(e->d_name);
        if (n == "." || n == "..") continue;
        // FNM_PERIOD lets only a literal dot match a leading dot, so "*" passes over ".hidden";
        // with no pattern it is listed.
        if (!m_pattern.empty() && ::fnmatch(m_pattern.c_str(), e->d_name, FNM_PERIOD) != 0) continue;
        // The cut falls in readdir's order, before the sort, so the names kept need not be the
        // first alphabetically.
        if (m_names.size() >= size_t(kMaxEntries)) { truncated = true; break; }
        m_names.emplace_back(n);
    }
    ::closedir(dir);
    if (truncated) VXLog::platform().warning("Folder %s: only the first %d entries are read", path.c_str(), kMaxEntries);
    std::sort(m_names.begin(), m_names.end());
    m_open = true;
    m_status = VX_OK;
    return m_status;
}

VXStatus VXFolder::read(VXFileInfo& info) {
    if (!m_open || m_next >= m_names.size()) return VX_E_NOT_FOUND;
    // The result of the lookup is not passed on: an entry deleted since open() still gives VX_OK,
    // with info.exists() false.
    info.stat(VXFilename::concatPaths(m_path, m_names[m_next++]));
    return VX_OK;
}

void VXFolder::close() {
    m_names.clear();
    m_next = 0;
    m_open = false;
    m_status = VX_E_NOT_OPEN;
}

bool VXFolder::exists(const VXString& path) { return VXFileInfo(path).isFolder(); }

VXStatus VXFolder::create(const VXString& path, bool recursive) {
    if (path.empty()) return VX_E_INVALID;
    if (exists(path)) return VX_OK;
    // EEXIST counts as success when another process made the folder first. errno is tested before
    // exists(), whose own lookup may change it.
    if (!recursive) return ::mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && exists(path)) ? VX_OK : VX_E_FAILED;
    // Walk down from the top, making each missing component.
    size_t pos = path[0] == '/' ? 1 : 0;
    // "/a/b" makes "/a", then "/a/b". A doubled or trailing slash gives an empty component, which
    // is skipped.
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        VXString part = path.substr(0, slash);
        if (slash > pos && !exists(part)) {
            if (::mkdir(part.c_str(), 0755) != 0 && !(errno == EEXIST && exists(part))) return VX_E_FAILED;
        }
        pos = slash + 1;
    }
    return exists(path) ? VX_OK : VX_E_FAILED;
}

} // namespace vexa
