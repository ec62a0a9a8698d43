/*
 * Keeps a program's product values, finds its folders, and loads and saves its settings. A
 * registry call locks m_mutex, lets ensureLoaded() read the INI file on first use and works on the
 * copy in m_settings; a setter then has store() write that whole copy through writeReplacing().
 * Setters that change a part of the file's path call dropSettings(), so the next registry call
 * loads from the new place. The mutex is recursive because locked methods call others that lock it
 * again, as getSettingsFile() does with getConfigRoot().
 */
#include "platform/vexakit/VXAppConfig.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>
#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexacore/VXLog.h"
#include "platform/vexacore/VXTempFile.h"

using vexa::VXFilename;
using vexa::VXStatus;
using vexa::VXString;
using vexa::VXValue;

#ifndef KEST_DATA_FROM_BIN
// Taken relative to the program folder: a program in /usr/bin gets /usr/share/kestrom.
#define KEST_DATA_FROM_BIN "../share/kestrom"
#endif

namespace util {

namespace {

VXString envFolder(const char* name) {
    const char* v = std::getenv(name);
    // XDG says relative values are to be ignored.
    if (!v || !*v || v[0] != '/') return VXString();
    return VXString(v);
}

VXString homeFolder() {
    VXString home = envFolder("HOME");
    return home.isEmpty() ? VXString("/tmp") : home;
}

// Writes a temporary file beside the target and renames it over the target,
// so a reader sees the old file or the new one, never a part. There is no
// fsync: counters are drawn in bursts (a show load renumbering duplicates)
// and a flush per value would make that take seconds.
VXStatus writeReplacing(const VXString& path, const VXString& text) {
    VXString tmpPath;
    // The temporary file has to lie in the target's own folder, since rename() cannot move a file
    // across file systems.
    int fd = vexa::VXTempFile::createTempFile("." + VXFilename::basename(path) + ".", ".tmp",
                                              VXFilename::dirname(path), tmpPath);
    if (fd < 0) return vexa::VX_E_FAILED;
    bool ok = ::fchmod(fd, 0644) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // write() may take part of the text or be interrupted: the loop goes on from done, repeats
        // after EINTR, and treats 0 as a failure, as it could otherwise spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += size_t(n);
    }
    // close() can report a late write error, so its result is checked before the rename replaces
    // the old file.
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmpPath.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(tmpPath.c_str());
        return vexa::VX_E_FAILED;
    }
    return vexa::VX_OK;
}

} // namespace

VXAppConfig::VXAppConfig(const VXString& name) : m_name(name) {}

VXAppConfig::VXAppConfig(const VXAppConfig& other) { *this = other; }

VXAppConfig& VXAppConfig::operator=(const VXAppConfig& other) {
    if (this == &other) return *this;
    // Locking both at once avoids a deadlock when two threads assign a to b and b to a. The
    // self-assignment test above is needed as well: m_settings is reset before the other's is
    // read, so an object assigned to itself would lose its settings.
    std::scoped_lock lock(m_mutex, other.m_mutex);
    m_name = other.m_name;
    m_productFolder = other.m_productFolder;
    m_programName = other.m_programName;
    m_programFolder = other.m_programFolder;
    m_configRoot = other.m_configRoot;
    m_dataRoot = other.m_dataRoot;
    m_product = other.m_product;
    m_info = other.m_info;
    m_settings.reset();
    // The copy gets its own VXIniFile by way of the text form, so values that never reached the
    // disk come along.
    if (other.m_settings) {
        m_settings = std::make_unique<vexa::VXIniFile>();
        m_settings->parse(other.m_settings->toString());
    }
    m_writeFailed = other.m_writeFailed;
    // Copied so that a copy made after a failed read also refuses to write over that file.
    m_readFailed = other.m_readFailed;
    return *this;
}

VXAppConfig::~VXAppConfig() = default;

bool VXAppConfig::init(const VXString& productFolder) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_productFolder = productFolder;
    dropSettings();
    return true;
}

// ---- product values

void VXAppConfig::setProductValue(const VXString& name, const VXValue& value) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_product.set(name, value);
}

VXString VXAppConfig::getProductString(const VXString& name, const VXString& def) const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    VXValue v;
    return m_product.lookup(name, v) ? v.toString() : def;
}

int VXAppConfig::getProductInteger(const VXString& name, int def) const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    VXValue v;
    if (!m_product.lookup(name, v)) return def;
    bool ok = false;
    int i = v.toInt32(&ok);
    return ok ? i : def;
}

bool VXAppConfig::hasProductValue(const VXString& name) const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_product.defined(name);
}

// The file is parsed before the lock is taken, so other callers do not wait for the disk, and a
// failed load leaves the product values as they were. Section names are dropped: when two sections
// hold the same name, the later one wins.
VXStatus VXAppConfig::loadProductInfo(const VXString& path) {
    vexa::VXIniFile file;
    VXStatus st = file.load(path);
    if (st != vexa::VX_OK) {
        vexa::VXLog::platform().warning("Product file %s could not be read\n", path.c_str());
        return st;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (int s = 0; s < file.getSectionCount(); ++s) {
        vexa::VXConfigKey* key = file.getSection(s);
        for (int i = 0; i < key->size(); ++i) m_product.set(key->keyAt(i), VXValue(key->valueAt(i)));
    }
    return vexa::VX_OK;
}

// ---- folders

VXString VXAppConfig::executableFolder() {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return "/";
    return VXFilename::dirname(VXString(buf.data(), size_t(n)));
}

VXString VXAppConfig::executableName() {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return "program";
    return VXFilename::basename(VXString(buf.data(), size_t(n)));
}

// Works on the text alone, so symbolic links are not followed. The result starts with "/" even for
// relative input, so callers join a base first. For "/a/./b//../c" the parts a and b are pushed,
// ".." pops b and c follows, giving "/a/c". A ".." at the root has nothing to pop: "/../x" gives
// "/x".
VXString VXAppConfig::normalizePath(const VXString& path) {
    std::vector<VXString> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        VXString part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.isEmpty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    VXString out;
    for (const VXString& p : parts) out += "/" + p;
    return out.isEmpty() ? VXString("/") : out;
}

VXString VXAppConfig::getProgramFolder() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_programFolder.isEmpty() ? executableFolder() : m_programFolder;
}

VXString VXAppConfig::resolvePath(const VXString& path) const {
    VXString p = VXFilename::fix(path);
    if (VXFilename::isAbsolute(p)) return normalizePath(p);
    return normalizePath(VXFilename::concatPaths(getProgramFolder(), p));
}

// The order is the order of preference. The program folder must stay first, because
// getResourceFolder() falls back on the front entry when no candidate holds resources.
std::vector<VXString> VXAppConfig::resourceCandidates() const {
    const VXString program = getProgramFolder();
    std::vector<VXString> out{program, normalizePath(VXFilename::concatPaths(program, KEST_DATA_FROM_BIN))};
    VXString home = envFolder("XDG_DATA_HOME");
    if (home.isEmpty()) home = homeFolder() + "/.local/share";
    out.push_back(VXFilename::concatPaths(home, "kestrom"));
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    VXString list = dirs && *dirs ? VXString(dirs) : VXString("/usr/local/share:/usr/share");
    // A bounded list: an environment that names thousands of folders is cut.
    size_t start = 0;
    // Skipped entries count towards the 32 too. "/a:b:/c" adds /a/kestrom and /c/kestrom and
    // passes over the relative b.
    for (int n = 0; n < 32 && start <= list.size(); ++n) {
        size_t colon = list.find(':', start);
        if (colon == std::string::npos) colon = list.size();
        VXString dir = list.substr(start, colon - start);
        if (!dir.isEmpty() && dir[0] == '/') out.push_back(normalizePath(VXFilename::concatPaths(dir, "kestrom")));
        start = colon + 1;
    }
    return out;
}

bool VXAppConfig::holdsResources(const VXString& folder) {
    return vexa::VXFileInfo(VXFilename::concatPaths(folder, "Images")).isFolder() ||
           vexa::VXFileInfo(VXFilename::concatPaths(folder, "controllers.ini")).isFile();
}

// A configured folder is returned without a look at the disk. Otherwise the joined candidates are
// the key of the last search: while they stay the same the remembered folder is returned, and
// changes on disk go unnoticed. Moving the program folder or changing an XDG variable alters the
// key and starts a new search.
VXString VXAppConfig::getResourceFolder() const {
    VXString configured = getProductString("RESOURCE_FOLDER");
    if (!configured.isEmpty()) return resolvePath(configured);
    const std::vector<VXString> candidates = resourceCandidates();
    VXString key;
    for (const VXString& c : candidates) key += c + "\n";
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (key == m_resourceKey) return m_resourceFolder;
    }
    // The search runs without m_mutex, so other callers do not wait for the disk; two threads may
    // search at the same time.
    VXString found;
    for (const VXString& c : candidates)
        if (holdsResources(c)) {
            found = c;
            break;
        }
    // Said once per outcome for the whole program, not per copy or per call
    // (a bounded memory: tests move the program folder often).
    static std::mutex logMutex;
    static std::vector<VXString> logged;
    {
        std::lock_guard<std::mutex> lock(logMutex);
        // The leading newline keeps the record of a failed search apart from that of a found
        // folder, which starts with "/".
        const VXString outcome = found.isEmpty() ? "\n" + key : found;
        if (std::find(logged.begin(), logged.end(), outcome) == logged.end()) {
            if (logged.size() >= 64) logged.erase(logged.begin());
            logged.push_back(outcome);
            if (found.isEmpty()) {
                VXString looked;
                for (const VXString& c : candidates) looked += (looked.isEmpty() ? "" : ", ") + c;
                vexa::VXLog::platform().error(
                    "Resources not found: no pictures, templates or help in %s; the program runs without them\n",
                    looked.c_str());
            } else {
                vexa::VXLog::platform().info("Resources found in %s\n", found.c_str());
            }
        }
    }
    if (found.isEmpty()) found = candidates.front();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Key and folder change under one lock, so a reader cannot pair a new key with an old folder.
    // The fallback is remembered like a real find.
    m_resourceKey = key;
    m_resourceFolder = found;
    return found;
}

VXString VXAppConfig::getUserDataFolder() const {
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_dataRoot.isEmpty()) return m_dataRoot;
    }
    VXString v = envFolder("KEST_DATA_ROOT");
    if (v.isEmpty()) v = envFolder("XDG_DATA_HOME");
    if (v.isEmpty()) v = homeFolder() + "/.local/share";
    return v;
}

VXString VXAppConfig::getConfigRoot() const {
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_configRoot.isEmpty()) return m_configRoot;
    }
    VXString v = envFolder("KEST_SETTINGS_ROOT");
    if (v.isEmpty()) v = envFolder("XDG_CONFIG_HOME");
    if (v.isEmpty()) v = homeFolder() + "/.config";
    return v;
}

VXString VXAppConfig::getSettingsFile() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    VXString folder = m_productFolder.isEmpty() ? VXString("kestrom") : m_productFolder;
    VXString program = m_programName.isEmpty() ? executableName() : m_programName;
    // Names from outside must not climb out of the root.
    for (VXString* part : {&folder, &program})
        for (char& c : *part)
            if (c == '/' || c == '\\') c = '_';
    // The separators are gone by now, so "." and ".." are the names left that could still lead
    // elsewhere. Product "Show/1" with program "Manager" ends in Show_1/Manager.ini.
    if (folder == "." || folder == "..") folder = "_";
    if (program == "." || program == "..") program = "_";
    return VXFilename::concatPaths(VXFilename::concatPaths(getConfigRoot(), folder), program + ".ini");
}

void VXAppConfig::setConfigRoot(const VXString& root) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_configRoot = root;
    dropSettings();
}

void VXAppConfig::setUserDataFolder(const VXString& folder) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The loaded settings stay, as their path does not depend on this folder.
    m_dataRoot = folder;
}

void VXAppConfig::setProgramFolder(const VXString& folder) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Empty stays empty instead of becoming "/", since getProgramFolder() takes it to mean the
    // executable's own folder.
    m_programFolder = folder.isEmpty() ? folder : normalizePath(folder);
    dropSettings();
}

void VXAppConfig::setProgramName(const VXString& name) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_programName = name;
    dropSettings();
}

// ---- settings

void VXAppConfig::dropSettings() {
    // The caller holds m_mutex. Values that could not be written exist only in m_settings and are
    // lost here. Both flags describe the old file, so they are cleared with it.
    m_settings.reset();
    m_writeFailed = false;
    m_readFailed = false;
}

void VXAppConfig::ensureLoaded() {
    // The caller holds m_mutex. Once loaded, the file is not read again until dropSettings(), so
    // outside edits are not seen. A missing file is no failure: m_settings stays empty and store()
    // may create the file.
    if (m_settings) return;
    m_settings = std::make_unique<vexa::VXIniFile>();
    VXString path = getSettingsFile();
    if (vexa::VXFileInfo(path).isFile() && m_settings->load(path) != vexa::VX_OK) {
        // The file may still hold everything the user set; writing the
        // defaults over it would lose that for good.
        vexa::VXLog::platform().warning(
            "Settings file %s could not be read; defaults are used and the file is left as it is\n", path.c_str());
        m_settings->clear();
        m_readFailed = true;
    }
}

bool VXAppConfig::store() {
    // Needs m_mutex held and ensureLoaded() done, since m_settings is used without a test. After a
    // failed read every store ends here, while the value stays in memory.
    if (m_readFailed) return false;
    VXString path = getSettingsFile();
    VXStatus st = vexa::VXFolder::create(VXFilename::dirname(path), true);
    if (st == vexa::VX_OK) st = writeReplacing(path, m_settings->toString());
    if (st != vexa::VX_OK) {
        // Mutes repeated messages while writes keep failing; a successful write clears the flag,
        // so a later failure is logged again.
        if (!m_writeFailed)
            vexa::VXLog::platform().error("Settings file %s could not be written; settings are kept for this run only\n",
                                          path.c_str());
        m_writeFailed = true;
        return false;
    }
    m_writeFailed = false;
    return true;
}

int VXAppConfig::getRegistryInteger(const VXString& section, const VXString& name, int def, int) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ensureLoaded();
    return m_settings->getInteger(section, name, def);
}

VXString VXAppConfig::getRegistryString(const VXString& section, const VXString& name, const VXString& def, int) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ensureLoaded();
    return m_settings->getString(section, name, def);
}

bool VXAppConfig::setRegistryInteger(const VXString& section, const VXString& name, int value, int) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ensureLoaded();
    // Memory changes before the file does, so getRegistryInteger() returns the new value even when
    // store() fails. Each accepted call rewrites the whole file, also when the value is unchanged.
    if (!m_settings->setInteger(section, name, value)) {
        vexa::VXLog::platform().warning("Setting [%s] %s cannot be stored\n", section.c_str(), name.c_str());
        return false;
    }
    return store();
}

bool VXAppConfig::setRegistryString(const VXString& section, const VXString& name, const VXString& value, int) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ensureLoaded();
    if (!m_settings->setString(section, name, value)) {
        vexa::VXLog::platform().warning("Setting [%s] %s cannot be stored\n", section.c_str(), name.c_str());
        return false;
    }
    return store();
}

} // namespace util
