// The recovery copies: where the unsaved changes of a program ended without
// a question go, and their offer at the next start.
#include "manager/Kestlib.h"

#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexamarkup/XmlFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using vexa::VXFilename;
using vexa::VXString;

namespace {

// The show file the recovery copy in slot 1 was written for (empty: a new
// show), as earlier versions kept it. Every copy now names its show in the
// attribute below: the settings are one file, which each running copy writes
// whole, so the setting may hold another copy's value.
const char* const kRecoveryOf = "RecoveryOf";
const char* const kRecoveryOfAttr = "recoveryof";
// The show file as it was when the copy's changes began (FileStamp::text),
// and what ended the program ("SIGTERM", "SIGHUP", "SIGINT", "logout").
const char* const kRecoveryStampAttr = "recoveryofstamp";
const char* const kEndedByAttr = "endedby";

// What ended the program, for the recovery copy, and the offer's words for it.
const char* endedByName(int signal)
{
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    default: return "logout";
    }
}

VXString endedByHtml(const VXString& by)
{
    if (by == "SIGTERM") return "A SIGTERM signal ended it (sent by another program, such as kill or a service manager)";
    if (by == "SIGHUP") return "A SIGHUP signal ended it (its terminal or its session was closed)";
    if (by == "SIGINT") return "A SIGINT signal ended it (Ctrl+C in its terminal)";
    if (by == "logout") return "The session ended it (a logout or a shutdown)";
    // Kept by an earlier version, which did not record it.
    return "It was ended without a chance to ask";
}

} // namespace

VXString Kestlib::recoveryPath(int slot) const
{
    // A console's beside its own file, the one it stands in for, and named
    // after it: both consoles share that folder.
    const bool console = isConsoleMode();
    const VXString name = (console ? programTitle() : theAppConfig.programName()) +
                          (slot <= 1 ? VXString(".recovery.hsq") : vexa::vxFormat(".recovery-%d.hsq", slot));
    const VXString folder = console ? VXFilename::dirname(consoleConfigPath())
                                    : VXFilename::dirname(theAppConfig.getSettingsFile());
    return VXFilename::concatPaths(folder, name);
}

void Kestlib::offerRecovery()
{
    if (!m_dialogs) return;
    struct Kept {
        VXString path, of;
        int slot;
        FileStamp stamp;
        VXString endedBy;
        int fd;
    };
    std::vector<Kept> found;
    // Each copy offered is locked from here to its answer, and on past it once
    // opened: a copy started meanwhile neither offers the same changes nor
    // discards those this one is opening.
    auto letGo = [&found](size_t from) {
        for (size_t r = from; r < found.size(); ++r)
            if (found[r].fd >= 0) ::close(std::exchange(found[r].fd, -1));
    };
    for (int slot = 1; slot <= kRecoverySlots; ++slot) {
        const VXString path = recoveryPath(slot);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            theAppLog.info("Recovery copy %s is open in another running copy; not offered\n", path.c_str());
            continue;
        }
        xml::XmlFile doc(path);
        const xml::XmlNode* config = doc.findNode("config");
        VXString of, stamp, endedBy;
        if (!config || !config->getAttr(kRecoveryOfAttr, of))
            of = slot == 1 ? theAppConfig.getRegistryString(registrySection(), kRecoveryOf, "") : VXString();
        if (config) {
            config->getAttr(kRecoveryStampAttr, stamp);
            config->getAttr(kEndedByAttr, endedBy);
        }
        // Only a cause this program writes is taken; anything else is unrecorded.
        if (endedBy != "SIGTERM" && endedBy != "SIGHUP" && endedBy != "SIGINT" && endedBy != "logout") endedBy.clear();
        found.push_back({path, of, slot, FileStamp::parse(stamp), endedBy, fd});
    }
    auto named = [](const VXString& of) { return of.empty() ? VXString("a new show") : of; };
    auto showHtml = [](const VXString& of) {
        return of.empty() ? VXString("a new show") : "the show " + vexa::vxHtmlEscape(of);
    };
    for (const Kept& k : found)
        theAppLog.warning("Recovery copy %s of %s found (ended by %s)\n", k.path.c_str(), named(k.of).c_str(),
                          k.endedBy.empty() ? "an unrecorded cause" : k.endedBy.c_str());
    for (size_t i = 0; i < found.size(); ++i) {
        const Kept& k = found[i];
        // The show was written since these changes began (by this copy after
        // an earlier set was opened, or by another): opening and saving them
        // would undo that.
        const FileStamp now = FileStamp::of(k.of);
        const bool savedSince = !k.of.empty() && k.stamp.known && now.known && !(now == k.stamp);
        if (savedSince)
            theAppLog.warning("Show %s was saved after recovery copy %s was kept\n", k.of.c_str(), k.path.c_str());
        const bool open = m_dialogs->askYesNo(
            "<b>" + programTitle() + " was ended with unsaved changes</b><p>" + endedByHtml(k.endedBy) + " while " +
            showHtml(k.of) +
            " had changes that were not saved. They were kept in " + vexa::vxHtmlEscape(k.path) + ".</p>" +
            (savedSince ? VXString("<p>The show was saved after these changes were kept; opening them and saving "
                                   "replaces what was saved then.</p>")
                        : VXString()) +
            (found.size() > 1 ? vexa::vxFormat("<p>These changes are set %d of %d, one kept for each copy of "
                                               "%s that was running.</p>",
                                               int(i + 1), int(found.size()), programTitle().c_str())
                              : VXString()) +
            "<p>Open them now? The show file changes only when you save; No discards them.</p>");
        // Ended while the question was open (its box closed with the program):
        // no answer, so the copies stay for the next start.
        if (m_ending) {
            letGo(i);
            return;
        }
        bool opened = false;
        if (!open) {
            std::remove(k.path.c_str());
            theAppLog.info("Recovery copy %s discarded\n", k.path.c_str());
        } else if (loadShowFile(k.path, true) == 0) {
            // Read as any show file: one that is not a show is moved aside
            // and named, one that cannot be read stays for the next start.
            // Kept until the changes are saved or discarded: a crash before
            // then offers them again, an end signal rewrites it.
            holdRecoveryCopy(k.path, std::exchange(found[i].fd, -1));
            setFileName(k.of);
            // A save asks before it writes over a show saved since.
            m_fileStamp = k.stamp;
            setLastConfigFilename(k.of);
            m_changed.store(true);
            setTitle();
            theAppLog.info("Recovery copy %s opened for %s\n", k.path.c_str(), named(k.of).c_str());
            opened = true;
        }
        letGo(i);
        if (k.slot == 1 && !isConsoleMode() && !vexa::VXFileInfo(k.path).exists())
            theAppConfig.setRegistryString(registrySection(), kRecoveryOf, "");
        if (!opened) continue;
        // One show is open: the others wait for the next start.
        letGo(i + 1);
        if (i + 1 == found.size()) return;
        VXString rest;
        for (size_t r = i + 1; r < found.size(); ++r) {
            theAppLog.info("Recovery copy %s of %s kept for the next start\n", found[r].path.c_str(),
                           named(found[r].of).c_str());
            rest += (r > i + 1 ? "<br>" : "") + vexa::vxHtmlEscape(found[r].path) + ", for " + showHtml(found[r].of);
        }
        m_dialogs->showMessage("<b>More unsaved changes are kept</b><p>Only one show can be open at a time. These "
                               "changes stay where they are and are offered at the next start:</p><p>" +
                               rest + "</p>");
        return;
    }
}

unsigned Kestlib::keepRecoveryCopy(VXString* kept, VXString* reason, int signal)
{
    xml::XmlFile doc;
    buildConfigDocument(doc);
    if (xml::XmlNode* config = doc.findNode("config")) {
        config->setAttr(kRecoveryOfAttr, fileName());
        if (m_fileStamp.known) config->setAttr(kRecoveryStampAttr, m_fileStamp.text());
        config->setAttr(kEndedByAttr, endedByName(signal));
    }
    // Kept or opened before in this run, and still that file: replaced.
    if (holdsRecoveryCopy()) {
        *kept = m_recoverySlot;
        if (doc.save(*kept, reason) != vexa::VX_OK) return vexa::VX_E_FAILED;
        holdRecoveryCopy(*kept, ::open(kept->c_str(), O_RDONLY | O_CLOEXEC));
        return 0;
    }
    // Written whole under a name of this process, then linked to the first
    // free slot: a link never replaces what another copy kept there, and a
    // slot holds nothing until it holds all of the copy.
    const VXString part = recoveryPath(1) + vexa::vxFormat(".%d.part", int(::getpid()));
    *kept = part;
    if (doc.save(part, reason) != vexa::VX_OK) return vexa::VX_E_FAILED;
    // Opened before it gets its slot's name: the file held is the one linked.
    const int written = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
    int err = 0;
    for (int slot = 1; slot <= kRecoverySlots && !err; ++slot) {
        const VXString path = recoveryPath(slot);
        bool taken = ::link(part.c_str(), path.c_str()) == 0;
        if (taken) {
            std::remove(part.c_str());
        } else if (errno != EEXIST) {
            // No hard links here: the slot is claimed empty, then filled.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 && errno == EEXIST) continue;
            err = fd < 0 ? errno : 0;
            if (fd >= 0) {
                ::close(fd);
                taken = std::rename(part.c_str(), path.c_str()) == 0;
                if (!taken) {
                    err = errno;
                    std::remove(path.c_str());
                }
            }
        }
        if (taken) {
            *kept = path;
            holdRecoveryCopy(path, written);
            return 0;
        }
    }
    if (written >= 0) ::close(written);
    // The changes stay under the name they were written to.
    *reason = err ? vexa::vxFormat("no recovery slot could be taken: %s; the changes are in %s", std::strerror(err),
                                   part.c_str())
                  : vexa::vxFormat("every recovery slot is taken; the changes are in %s", part.c_str());
    return vexa::VX_E_FAILED;
}

unsigned Kestlib::keepUnsavedChanges(int signal)
{
    m_ending = true;
    if (!m_changed.load()) return 0;
    const bool console = isConsoleMode();
    // A console's file is its own; the manager's show file is the user's,
    // written only when the user saves.
    VXString path = console ? consoleConfigPath() : recoveryPath();
    vexa::VXFolder::create(VXFilename::dirname(path), true);
    VXString reason;
    bool recovered = false;
    if (console && writeConfigDocument(path, &reason) != vexa::VX_OK) {
        // Its own file cannot take them (one that could not be read is never
        // written over): a recovery copy beside it does, offered at the next
        // start as the manager's is.
        theAppLog.error("Unsaved changes could not be kept in %s: %s\n", path.c_str(), reason.c_str());
        setFileName(path);
        reason.clear();
        recovered = true;
    }
    if ((!console || recovered) && keepRecoveryCopy(&path, &reason, signal) != vexa::VX_OK) {
        theAppLog.error("Unsaved changes could not be kept in %s: %s\n", path.c_str(), reason.c_str());
        return vexa::VX_E_FAILED;
    }
    if (console && !recovered) {
        m_changed.store(false);
        setFileName(path);
        m_fileStamp = FileStamp::of(path);
        setTitle();
        // Its own file has them now.
        dropRecoveryCopy("saved");
    } else if (!console && path == recoveryPath(1)) {
        // For an earlier version, which reads the setting only.
        theAppConfig.setRegistryString(registrySection(), kRecoveryOf, fileName());
    }
    theAppLog.warning("Unsaved changes kept in %s\n", path.c_str());
    return 0;
}

bool Kestlib::holdsRecoveryCopy() const
{
    struct stat held{}, there{};
    return m_recoveryFd >= 0 && ::fstat(m_recoveryFd, &held) == 0 && ::stat(m_recoverySlot.c_str(), &there) == 0 &&
           held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

void Kestlib::holdRecoveryCopy(const VXString& path, int fd)
{
    if (m_recoveryFd >= 0) ::close(m_recoveryFd);
    m_recoverySlot = fd >= 0 ? path : VXString();
    m_recoveryFd = fd;
    // A Don't Save before concerned other changes.
    m_changesLetGo = false;
    // Its changes are on this copy's screen: another's start leaves it be.
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
}

void Kestlib::showLeft(bool changed)
{
    // Not at an end signal's exit, which kept them; nor when the user did
    // not let them go (an exit or clear no question came before).
    if (!m_ending && (!changed || m_changesLetGo)) dropRecoveryCopy("discarded");
}

void Kestlib::dropRecoveryCopy(const char* why)
{
    if (m_recoveryFd < 0) return;
    if (holdsRecoveryCopy()) {
        std::remove(m_recoverySlot.c_str());
        theAppLog.info("Recovery copy %s removed: its changes were %s\n", m_recoverySlot.c_str(), why);
        if (!isConsoleMode() && m_recoverySlot == recoveryPath(1))
            theAppConfig.setRegistryString(registrySection(), kRecoveryOf, "");
    }
    holdRecoveryCopy(VXString(), -1);
}
