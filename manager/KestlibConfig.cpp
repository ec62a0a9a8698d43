// The show configuration document: clear, new, load, save and their names.
#include "manager/Kestlib.h"

#include "interfaces/DMXController.h"
#include "model/DMXConfig.h"
#include "model/DMXDevice.h"
#include "model/DMXScene.h"
#include "model/DMXUniverse.h"
#include "model/DMXXml.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXFile.h"
#include "platform/vexacore/VXFileLock.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexamarkup/XmlFile.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

using vexa::VXFilename;
using vexa::VXString;
using vexa::VXThreadMutexGuard;

namespace {

const char* const kLastConfig = "LastConfigFilename";
const char* const kAskSave = "There are unsaved changes - do you want to save them?";

// The wait cursor for a scope.
class WaitCursor {
public:
    explicit WaitCursor(KestlibDialogs* d) : m_d(d) { if (m_d) m_d->beginWaitCursor(); }
    ~WaitCursor() { if (m_d) m_d->endWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    KestlibDialogs* m_d;
};

int mapped(const std::map<int, int>& map, int id)
{
    auto it = map.find(id);
    return it == map.end() ? id : it->second;
}

void remapFrames(DMXFrameSet* set, const std::map<int, int>& effects, const std::map<int, int>& groups)
{
    if (!set) return;
    for (int i = 0; i < set->getFrameCount(); ++i) {
        DMXFrame* f = set->getFrame(i);
        const int action = f->action();
        const std::map<int, int>* map = action == DMXFrame::EffectStart || action == DMXFrame::EffectStop ? &effects
                                      : action == DMXFrame::EffectStopGroup                              ? &groups
                                                                                                          : nullptr;
        if (!map || map->empty()) continue;
        for (int& id : f->effectIds()) id = mapped(*map, id);
    }
}

// Every "device" element's id at any depth under `node`: a universe's
// devices, a scene's device list and steps. Iterative: the depth is the
// file's, not the stack's.
void addXmlDeviceIds(xml::XmlNode* node, std::unordered_set<int>& ids)
{
    std::vector<xml::XmlNode*> todo{node};
    while (!todo.empty()) {
        xml::XmlNode* n = todo.back();
        todo.pop_back();
        dmxxml::eachChild(n, [&](xml::XmlNode* child) {
            int id = 0;
            if (dmxxml::isNamed(child, "device") && dmxxml::getIntFast(child, "id", id)) ids.insert(id);
            todo.push_back(child);
        });
    }
}

} // namespace

// A show read beside the live one. Nothing in it is reachable from another
// thread until adopt() moves it into the show under the app lock; what was
// not adopted is deleted with it.
struct Kestlib::StagedShow {
    std::vector<DMXUniverse*> universes;
    DMXUniverse::DeviceStage devices;
    std::vector<DMXSceneGroup*> sceneGroups, effectGroups;
    std::vector<DMXScene*> scenes, effects;
    // Every scene and effect in document order (the followers hear of them so).
    std::vector<DMXScene*> order;
    // Ids taken: scenes and effects share one space, groups another.
    std::unordered_map<int, DMXScene*> sceneById;
    std::unordered_set<int> groupIds;
    std::unordered_map<int, DMXSceneGroup*> sceneGroupById, effectGroupById;
    bool renumbered = false;
    // What the load did not read, kept for the save.
    KeptElements kept;

    StagedShow() = default;
    StagedShow(const StagedShow&) = delete;
    StagedShow& operator=(const StagedShow&) = delete;
    ~StagedShow()
    {
        for (DMXScene* s : order) delete s;
        for (DMXSceneGroup* g : sceneGroups) delete g;
        for (DMXSceneGroup* g : effectGroups) delete g;
        for (DMXUniverse* u : universes) delete u;   // with its devices
    }
    DMXSceneGroup* group(bool effects, int id) const
    {
        const auto& index = effects ? effectGroupById : sceneGroupById;
        auto it = index.find(id);
        return it == index.end() ? nullptr : it->second;
    }
    void addGroup(bool effects, DMXSceneGroup* g)
    {
        groupIds.insert(g->id());
        (effects ? effectGroups : sceneGroups).push_back(g);
        (effects ? effectGroupById : sceneGroupById).emplace(g->id(), g);
    }
    void released()
    {
        universes.clear();
        sceneGroups.clear();
        effectGroups.clear();
        scenes.clear();
        effects.clear();
        order.clear();
    }
};

// What a load or a clear took out of the show: deleted after the app lock
// is released, since no other thread can reach it any more.
struct Kestlib::RetiredShow {
    std::vector<DMXScene*> scenes;
    std::vector<DMXSceneGroup*> groups;
    ~RetiredShow()
    {
        for (DMXScene* s : scenes) delete s;
        for (DMXSceneGroup* g : groups) delete g;
    }
};

void Kestlib::retireShow(RetiredShow& out)
{
    VXThreadMutexGuard guard(m_appLock);
    // The players let go of every scene and device first; nothing is waited
    // for, so a player that waits for the app lock cannot hold us up.
    detachPlayers();
    if (m_selectedDeviceWnd) m_selectedDeviceWnd->selectDevice(nullptr, 1);
    auto drain = [](auto& list, auto& into) {
        for (auto it = list.iterator(false); it.hasNext();) {
            into.push_back(it.next());
            it.remove();
        }
    };
    drain(m_scenes, out.scenes);
    drain(m_effects, out.scenes);
    drain(m_sceneGroups, out.groups);
    drain(m_effectGroups, out.groups);
    m_kept.clear();
    DMXDevice::removeAll();
    DMXUniverse::removeAll();
}

void Kestlib::KeptElements::clear()
{
    for (xml::XmlNode* n : {&universes, &sceneGroups, &scenes, &effectGroups, &effects}) n->clearChildren();
}

void Kestlib::KeptElements::takeFrom(KeptElements& other)
{
    xml::XmlNode* to[] = {&universes, &sceneGroups, &scenes, &effectGroups, &effects};
    xml::XmlNode* from[] = {&other.universes, &other.sceneGroups, &other.scenes, &other.effectGroups, &other.effects};
    for (size_t i = 0; i < std::size(to); ++i)
        for (const xml::XmlNode* e : from[i]->elements()) dmxxml::appendCopy(to[i], e);
    other.clear();
}

void Kestlib::noteKept(const VXString& note)
{
    theAppLog.warning("%s\n", note.c_str());
    m_loadKeptNotes.push_back(note);
}

void Kestlib::reserveKeptIds()
{
    auto reserve = [](const char* counter, int id) {
        if (id != INT_MAX && id >= theAppConfig.getNextID(counter, false)) theAppConfig.setNextID(counter, id + 1);
    };
    auto reserveElement = [&](const char* counter, const xml::XmlNode* e) {
        int id = 0;
        if (e->getAttr("id", id)) reserve(counter, id);
    };
    for (const xml::XmlNode* n : {&m_kept.sceneGroups, &m_kept.effectGroups})
        for (const xml::XmlNode* e : n->elements()) reserveElement("scenegroup", e);
    for (const xml::XmlNode* n : {&m_kept.scenes, &m_kept.effects})
        for (const xml::XmlNode* e : n->elements()) reserveElement("scene", e);
    for (const xml::XmlNode* u : m_kept.universes.elements())
        for (const xml::XmlNode* d : u->elements())
            if (d->name == "device") reserveElement("device", d);
    for (auto it = DMXUniverse::iterator(); it.hasNext();)
        for (int id : it.next()->keptDeviceIds()) reserve("device", id);
}

std::unordered_set<int> Kestlib::namedDeviceIds()
{
    std::unordered_set<int> ids;
    VXThreadMutexGuard guard(m_appLock);
    for (vexa::VXList<DMXScene*>* list : {&m_scenes, &m_effects})
        for (auto it = list->iterator(false); it.hasNext();)
            if (const DMXScene* s = it.next()) s->addDeviceIds(ids);
    for (xml::XmlNode* n : {&m_kept.scenes, &m_kept.effects, &m_kept.universes}) addXmlDeviceIds(n, ids);
    for (auto it = DMXUniverse::iterator(); it.hasNext();)
        for (int id : it.next()->keptDeviceIds()) ids.insert(id);
    return ids;
}

int Kestlib::newDeviceId(const std::unordered_set<int>* named)
{
    if (named) return DMXDevice::newId(named);
    const std::unordered_set<int> ids = namedDeviceIds();
    return DMXDevice::newId(&ids);
}

// ---- the show file's stamp -------------------------------------------------

Kestlib::FileStamp Kestlib::FileStamp::of(const VXString& path)
{
    FileStamp st;
    struct stat sb{};
    if (path.empty() || ::stat(path.c_str(), &sb) != 0) return st;
    st.known = true;
    st.device = uint64_t(sb.st_dev);
    st.inode = uint64_t(sb.st_ino);
    st.size = int64_t(sb.st_size);
    st.modifiedNs = int64_t(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec;
    return st;
}

VXString Kestlib::FileStamp::text() const
{
    if (!known) return VXString();
    return vexa::vxFormat("%" PRIu64 ":%" PRIu64 ":%" PRId64 ":%" PRId64, device, inode, size, modifiedNs);
}

Kestlib::FileStamp Kestlib::FileStamp::parse(const VXString& text)
{
    FileStamp st;
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modified = 0;
    int used = 0;
    // The whole text, four numbers, nothing more: anything else is unknown.
    if (text.size() > 100 ||
        std::sscanf(text.c_str(), "%" SCNu64 ":%" SCNu64 ":%" SCNd64 ":%" SCNd64 "%n", &device, &inode, &size,
                    &modified, &used) != 4 ||
        size_t(used) != text.size() || size < 0)
        return st;
    st = {true, device, inode, size, modified};
    return st;
}

bool Kestlib::isShowFile(const VXString& path) const
{
    const VXString own = fileName();
    if (path == own) return true;
    // Told by what it is, not by how it is spelt.
    return FileStamp::of(path).sameFile(FileStamp::of(own));
}

bool Kestlib::showFileReplaced(const VXString& path, FileStamp* there) const
{
    *there = FileStamp::of(path);
    // Nothing there: nothing of anyone's is written over.
    if (!there->known) return false;
    return !(m_fileStamp.known && *there == m_fileStamp);
}

// ---- names and places -------------------------------------------------------

VXString Kestlib::consoleConfigName() const
{
    return isRGBConsoleMode() ? "Kesthue.xml" : "Kestdesk.xml";
}

VXString Kestlib::programTitle() const
{
    if (!isConsoleMode()) return "Kestrom";
    const VXString file = consoleConfigName();
    return file.substr(0, file.size() - 4);   // without ".xml"
}

VXString Kestlib::productFolder() const
{
    return VXFilename::concatPaths(theAppConfig.getUserDataFolder(), theAppConfig.getProductString("PRODUCT_NAME"));
}

VXString Kestlib::consoleConfigPath() const
{
    return VXFilename::concatPaths(productFolder(), consoleConfigName());
}

VXString Kestlib::consoleConfigLoadPath() const
{
    // Whatever is there: one that cannot be read is named, not passed over.
    VXString saved = consoleConfigPath();
    if (vexa::VXFileInfo(saved).exists()) return saved;
    return VXFilename::concatPaths(theAppConfig.getUserDataFolder(), consoleConfigName());
}

void Kestlib::setLastConfigFilename(const VXString& path)
{
    if (!isConsoleMode()) theAppConfig.setRegistryString(registrySection(), kLastConfig, path);
}

// ---- clear and new ----------------------------------------------------------

void Kestlib::clearConfig()
{
    // Whatever the scene editor edits is about to go.
    if (KestlibSceneEditor* e = madeSceneEditor()) e->showCleared();
    // Scenes and groups are freed after the app lock (a large show takes a
    // while), declared first so they outlive the guard.
    // An opened recovery copy goes with it when its changes were let go.
    showLeft(m_changed.load());
    RetiredShow old;
    VXThreadMutexGuard guard(m_appLock);
    retireShow(old);
    m_changed.store(false);
    setFileName("");
    m_fileStamp = {};
    setLastConfigFilename("");
    setTitle();
    notifyAction(kNotifyCleared, "");
    refreshWindows();
}

void Kestlib::newConfig()
{
    if (!askSaveConfig()) return;
    clearConfig();
    controllerCheck(0);
    refreshWindows();
}

bool Kestlib::askSaveConfig()
{
    if (!m_changed.load() || !m_dialogs) return true;
    const KestlibDialogs::SaveAnswer answer = m_dialogs->askSave(kAskSave);
    m_changesLetGo = answer == KestlibDialogs::SaveAnswer::DontSave;
    switch (answer) {
    case KestlibDialogs::SaveAnswer::DontSave: return true;
    case KestlibDialogs::SaveAnswer::Cancel: return false;
    case KestlibDialogs::SaveAnswer::Save: break;
    }
    // A save-as dialog cancelled after "Save" saved nothing: still changed.
    return saveConfig() == 0 && !m_changed.load();
}

// ---- load -------------------------------------------------------------------

unsigned Kestlib::loadConfig()
{
    if (isConsoleMode()) {
        // A console's start-up load, as loadLastConfig is the manager's.
        m_ending = false;
        holdRecoveryCopy(VXString(), -1);
        return loadShowFile(consoleConfigLoadPath(), true);
    }
    if (!m_dialogs) return 0;
    VXString path = m_dialogs->chooseFile(false, kConfigFilter, "");
    if (path.empty()) return 0;
    return loadConfig(path);
}

unsigned Kestlib::loadLastConfig()
{
    VXString path;
    if (!isConsoleMode()) path = theAppConfig.getRegistryString(registrySection(), kLastConfig, "");
    // A start: nothing of an earlier run is held.
    m_ending = false;
    holdRecoveryCopy(VXString(), -1);
    unsigned status = 0;
    // Anything there is read: one that cannot be read is named, not taken
    // for a show that is gone.
    if (!path.empty() && vexa::VXFileInfo(path).exists())
        status = loadShowFile(path, true);
    else
        newConfig();
    offerRecovery();
    return status;
}

unsigned Kestlib::loadConfig(const VXString& path) { return loadShowFile(path, false); }

unsigned Kestlib::loadShowFile(const VXString& path, bool own)
{
    if (!vexa::VXFileInfo(path).exists()) {
        clearConfig();
        controllerCheck(0);
        return 0;
    }
    m_loadDeviceNotes.clear();
    m_loadGroupNotes.clear();
    m_loadKeptNotes.clear();
    unsigned status = readConfig(path, own);
    if (status == 0) {
        controllerCheck(0);
        showLoadNotes(path);
    }
    return status;
}

void Kestlib::noteUngrouped(const StagedShow& st)
{
    for (DMXScene* s : st.order) {
        if (s->groupid() == 0 || s->group()) continue;
        const bool effect = s->effect();
        const int other = mapped(effect ? m_loadSceneGroupIds : m_loadEffectGroupIds, s->groupid());
        const bool named = st.group(!effect, other) != nullptr;
        const VXString note =
            vexa::vxFormat("%s %d (%s) names group %d, %s: it is shown in no group", effect ? "Effect" : "Scene",
                           s->id(), s->name().left(64).c_str(), s->groupid(),
                           named ? (effect ? "a scene group" : "an effect group") : "which the show does not have");
        theAppLog.warning("%s\n", note.c_str());
        m_loadGroupNotes.push_back(note);
    }
}

void Kestlib::collectUnpatched(const StagedShow& st)
{
    for (DMXUniverse* u : st.universes)
        for (int i = 0; i < u->unpatchedCount(); ++i) m_loadDeviceNotes.push_back(u->unpatchedText(i));
}

void Kestlib::showLoadNotes(const VXString& path)
{
    if (m_loadDeviceNotes.empty() && m_loadGroupNotes.empty() && m_loadKeptNotes.empty()) return;
    // A hostile file may hold thousands: the log has every line.
    constexpr size_t kShown = 40;
    auto section = [&](const std::vector<VXString>& notes, const char* intro) {
        if (notes.empty()) return VXString();
        VXString html = VXString("<p>") + intro + "</p><p>";
        for (size_t i = 0; i < notes.size() && i < kShown; ++i) html += (i ? "<br>" : "") + vexa::vxHtmlEscape(notes[i]);
        if (notes.size() > kShown) html += vexa::vxFormat("<br>... and %d more (see the log)", int(notes.size() - kShown));
        return html + "</p>";
    };
    const VXString html =
        "<b>Not all of the show could be set up</b><p>" + vexa::vxHtmlEscape(path) + "</p>" +
        section(m_loadDeviceNotes, "These devices are not patched: they drive no channel, and saving writes them "
                                   "back as they were. Giving one a free place patches it.") +
        section(m_loadGroupNotes, "These scenes name a group of the other kind or no group of the show: they "
                                  "are shown in no group, and saving keeps the group they name.") +
        section(m_loadKeptNotes, "These parts of the show are beyond what this program takes and are not "
                                 "loaded. They are kept aside as they were read, and saving writes them back "
                                 "in their place, so that nothing of the show is lost.");
    m_loadDeviceNotes.clear();
    m_loadGroupNotes.clear();
    m_loadKeptNotes.clear();
    if (m_dialogs) m_dialogs->showMessage(html);
}

VXString Kestlib::fileProblem(const xml::XmlFile& doc, const char* root)
{
    switch (doc.status()) {
    case vexa::VX_E_NOT_FOUND:
        return doc.readError() ? VXString("cannot be read: ") + std::strerror(doc.readError()) : VXString("cannot be read");
    case vexa::VX_E_TOO_LARGE: return "is too large or nested too deeply";
    case vexa::VX_E_INVALID: return "is not an XML document";
    default: return vexa::vxFormat("has no \"%s\" element", root);
    }
}

unsigned Kestlib::readConfig(const VXString& path, bool own)
{
    WaitCursor wait(m_dialogs);
    // Taken before the read: a file replaced meanwhile makes the next save
    // ask, which is the safe side.
    const FileStamp stamp = FileStamp::of(path);
    // Read before anything is cleared: a file that is not a show leaves the
    // current show, its name and "LastConfigFilename" as they are.
    xml::XmlFile doc(path);
    xml::XmlNode* config = doc.status() == vexa::VX_OK ? doc.findNode("config") : nullptr;
    if (!config) {
        const vexa::VXStatus s = doc.status() == vexa::VX_OK ? vexa::VX_E_INVALID : doc.status();
        // Not read at all (no permission, an I/O error, a folder): nothing
        // is known of it, so it is not taken for a damaged show.
        const bool unread = doc.status() == vexa::VX_E_NOT_FOUND;
        const VXString what = fileProblem(doc, "config");
        theAppLog.error("Cannot load config from %s: the file %s\n", path.c_str(), what.c_str());
        // The program's own file would be written over by the next save: one
        // that is not a show is kept under another name first (a cut-short
        // file, a typo); one that cannot be read stays, and is not saved over.
        VXString kept;
        if (own && unread) {
            m_guardedShows[path] = true;
            theAppLog.warning("Unreadable show %s left where it is; nothing is saved over it\n", path.c_str());
        } else if (own) {
            kept = moveAside(path);
            if (kept.empty())
                m_guardedShows[path] = false;
            else
                m_guardedShows.erase(path);
            if (!kept.empty()) theAppLog.warning("Unreadable show %s kept as %s\n", path.c_str(), kept.c_str());
        }
        if (m_dialogs)
            m_dialogs->showMessage(
                "<b>The show could not be loaded</b><p>" + vexa::vxHtmlEscape(path) + "</p><p>The file " +
                what + ".</p>" +
                (!own     ? VXString()
                 : unread ? VXString("<p>It is left where it is, and nothing is saved over it.</p>")
                 : kept.empty()
                     ? VXString("<p>It could not be moved aside, so it is not written over: the show is "
                                "not saved there.</p>")
                     : "<p>It was moved aside and kept as " + vexa::vxHtmlEscape(kept) + ".</p>"));
        return s;
    }
    // A show after all (put right since): saved over like any other.
    m_guardedShows.erase(path);

    // The new show is built beside the old one, which goes on playing; the
    // app lock is held only to swap them (docs/engine.md), so players and
    // remote clients see the old show or the new one, never half of either.
    theAppLog.info("Loading config from %s\n", path.c_str());
    StagedShow next;
    clearLoadIds();
    collectFileIds(config);
    next.devices.gatherNamed = [config](std::unordered_set<int>& ids) {
        for (const char* part : {"universes", "scenes", "effects"})
            if (xml::XmlNode* n = config->findNode(part)) addXmlDeviceIds(n, ids);
    };
    if (xml::XmlNode* n = config->findNode("universes")) loadUniverses(n, &next);
    if (xml::XmlNode* n = config->findNode("scenes")) loadScenes(n, false, next);
    if (xml::XmlNode* n = config->findNode("effects")) loadScenes(n, true, next);
    remapLoadedIds(next);
    if (isManagerMode()) noteUngrouped(next);
    clearLoadIds();
    collectUnpatched(next);

    // Whatever the scene editor edits is about to go.
    if (KestlibSceneEditor* e = madeSceneEditor()) e->showCleared();
    // Kept for the notifications: adopt() hands the groups to the show.
    const std::vector<DMXSceneGroup*> sceneGroups = next.sceneGroups, effectGroups = next.effectGroups;
    RetiredShow old;
    const bool changed = m_changed.load();
    {
        VXThreadMutexGuard guard(m_appLock);
        retireShow(old);
        adopt(next);
        for (auto it = DMXUniverse::iterator(); it.hasNext();) {
            DMXUniverse* u = it.next();
            if (DMXController* c = m_controllers.getController(u->controllerID())) {
                u->controller(c);
                c->universe(u);
                c->setMaxChannel(u->getMaxChannel());
            }
        }
        m_changed.store(next.renumbered);
        setFileName(path);
    }
    m_fileStamp = stamp;
    showLeft(changed);
    // The registry value is a file write: not under the lock.
    setLastConfigFilename(path);
    reserveKeptIds();
    setTitle();
    notifyAction(kNotifyCleared, "");
    notifyAction(kNotifyLoadStart, "");
    // Each list's groups before its scenes, as in a remote's first dump, so
    // remotes show the loaded scenes in named groups.
    KestlibFollowerServer* followers = m_followers.load();
    for (bool effects : {false, true}) {
        if (followers)
            for (DMXSceneGroup* g : effects ? effectGroups : sceneGroups) followers->notifyGroup(g, effects ? 2 : 1, kNotifyGroup);
        for (DMXScene* s : next.order)
            if (s->effect() == effects) notifyScene(s, kNotifySceneAdded);
    }
    next.released();
    if (xml::XmlNode* n = config->findNode("devicelist"))
        if (m_deviceListWnd) m_deviceListWnd->loadConfig(n);
    notifyAction(kNotifyLoadDone, VXFilename::basename(path));
    refreshWindows();
    return 0;
}

void Kestlib::adopt(StagedShow& st)
{
    VXThreadMutexGuard guard(m_appLock);
    for (DMXUniverse* u : st.universes) DMXUniverse::add(u);
    for (DMXDevice* d : st.devices.devices) DMXDevice::add(d);
    for (DMXSceneGroup* g : st.sceneGroups) m_sceneGroups.add(g, true);
    for (DMXSceneGroup* g : st.effectGroups) m_effectGroups.add(g, true);
    for (DMXScene* s : st.order) (s->effect() ? m_effects : m_scenes).add(s, true);
    m_kept.takeFrom(st.kept);
    // The show owns them now; `order` stays for the notifications.
    st.universes.clear();
    st.devices.devices.clear();
    st.sceneGroups.clear();
    st.effectGroups.clear();
    st.scenes.clear();
    st.effects.clear();
}

unsigned Kestlib::loadAllUniverses(xml::XmlNode* node)
{
    VXThreadMutexGuard guard(m_appLock);
    loadUniverses(node, nullptr);
    return 0;
}

void Kestlib::loadUniverses(xml::XmlNode* node, StagedShow* st)
{
    if (!node) return;
    int count = 0;
    const int limit = isConsoleMode() ? getConsoleChannelCount() : 0;
    int created = 0, kept = 0;
    const int maxUniverses = DMXUniverse::m_maxUniverseCount;
    for (xml::XmlNode* child : node->elements()) {
        if (maxUniverses != 0 && created >= maxUniverses) {
            dmxxml::appendCopy(st ? &st->kept.universes : &m_kept.universes, child);
            ++kept;
            continue;
        }
        auto* u = new DMXUniverse();
        if (st)
            st->universes.push_back(u);
        else
            DMXUniverse::add(u);
        u->load(child, &count, limit, st ? &st->devices : nullptr);
        // The universe logged it.
        if (u->keptDeviceCount() > 0) m_loadKeptNotes.push_back(u->keptDevicesText());
        ++created;
    }
    if (kept > 0)
        noteKept(vexa::vxFormat("%d %s past the limit of %d %s kept aside", kept, kept == 1 ? "universe" : "universes",
                                maxUniverses, maxUniverses == 1 ? "universe" : "universes"));
}

unsigned Kestlib::loadAllScenes(xml::XmlNode* node, bool effects)
{
    if (!node) return 0;
    // Into the live show: ids are taken against what it holds.
    VXThreadMutexGuard guard(m_appLock);
    StagedShow st;
    for (auto* list : {&m_scenes, &m_effects})
        for (auto it = list->iterator(false); it.hasNext();) {
            DMXScene* s = it.next();
            st.sceneById.emplace(s->id(), s);
        }
    for (bool fx : {false, true})
        for (auto it = (fx ? m_effectGroups : m_sceneGroups).iterator(false); it.hasNext();) {
            DMXSceneGroup* g = it.next();
            st.groupIds.insert(g->id());
            (fx ? st.effectGroupById : st.sceneGroupById).emplace(g->id(), g);
        }
    loadScenes(node, effects, st);
    if (st.renumbered) m_changed.store(true);
    adopt(st);
    for (DMXScene* s : st.order) notifyScene(s, kNotifySceneAdded);
    st.released();
    return 0;
}

void Kestlib::loadScenes(xml::XmlNode* node, bool effects, StagedShow& st)
{
    if (!node) return;
    const bool manager = isManagerMode();
    const int limit = isConsoleMode() ? maxScenes() : 0;
    int loaded = 0, keptGroups = 0, keptScenes = 0;
    for (xml::XmlNode* child : node->elements()) {
        if (child->name == "group") {
            if (!manager) {
                // A console shows no groups; the file keeps them.
                dmxxml::appendCopy(effects ? &st.kept.effectGroups : &st.kept.sceneGroups, child);
                ++keptGroups;
                continue;
            }
            auto* g = new DMXSceneGroup();
            g->load(child);
            const int old = g->id();
            if (st.groupIds.count(old)) {
                int id = theAppConfig.getNextSceneGroupID(true);
                while (st.groupIds.count(id) || m_loadFileGroupIds.count(id)) id = theAppConfig.getNextSceneGroupID(true);
                g->id(id);
                st.renumbered = true;
                // References to the old id now mean this group, unless a
                // group of its own kind kept that id.
                if (!st.group(effects, old)) (effects ? m_loadEffectGroupIds : m_loadSceneGroupIds).emplace(old, id);
            }
            st.addGroup(effects, g);
            continue;
        }
        if (limit != 0 && loaded >= limit) {
            dmxxml::appendCopy(effects ? &st.kept.effects : &st.kept.scenes, child);
            ++keptScenes;
            continue;
        }
        ++loaded;
        auto* s = new DMXScene();
        s->load(child);
        const int old = s->id();
        if (auto kept = st.sceneById.find(old); kept != st.sceneById.end()) {
            const bool keptSameKind = kept->second->effect() == s->effect();
            int id = theAppConfig.getNextSceneID(true);
            while (st.sceneById.count(id) || m_loadFileSceneIds.count(id)) id = theAppConfig.getNextSceneID(true);
            s->id(id);
            st.renumbered = true;
            if (s->effect() && !keptSameKind) m_loadEffectIds.emplace(old, id);
        }
        st.sceneById.emplace(s->id(), s);
        (s->effect() ? st.effects : st.scenes).push_back(s);
        st.order.push_back(s);
        if (manager && s->groupid() != 0) {
            // Only a group of the scene's own kind takes it (see
            // docs/show-document.md); the id stays for the file otherwise.
            const int gid = mapped(s->effect() ? m_loadEffectGroupIds : m_loadSceneGroupIds, s->groupid());
            if (DMXSceneGroup* g = st.group(s->effect(), gid)) g->add(s);
        }
    }
    const char* kind = effects ? "effect" : "scene";
    if (keptGroups > 0)
        noteKept(vexa::vxFormat("%d %s %s kept aside: this program shows no groups", keptGroups, kind,
                                keptGroups == 1 ? "group" : "groups"));
    if (keptScenes > 0)
        noteKept(vexa::vxFormat("%d %s%s past the limit of %d %ss kept aside", keptScenes, kind,
                                keptScenes == 1 ? "" : "s", limit, kind));
}

void Kestlib::collectFileIds(xml::XmlNode* config)
{
    for (const char* part : {"scenes", "effects"}) {
        xml::XmlNode* n = config->findNode(part);
        if (!n) continue;
        for (xml::XmlNode* child : n->elements()) {
            int id = 0;
            if (child->getAttr("id", id)) (child->name == "group" ? m_loadFileGroupIds : m_loadFileSceneIds).insert(id);
        }
    }
}

void Kestlib::clearLoadIds()
{
    m_loadEffectIds.clear();
    m_loadSceneGroupIds.clear();
    m_loadEffectGroupIds.clear();
    m_loadFileSceneIds.clear();
    m_loadFileGroupIds.clear();
}

void Kestlib::remapLoadedIds(StagedShow& st)
{
    if (m_loadEffectIds.empty() && m_loadEffectGroupIds.empty()) return;
    for (DMXScene* s : st.order) {
        remapFrames(s->getStartFrameSet(), m_loadEffectIds, m_loadEffectGroupIds);
        for (int i = 0; i < s->getFrameSetCount(); ++i) remapFrames(s->getFrameSet(i), m_loadEffectIds, m_loadEffectGroupIds);
        remapFrames(s->getEndFrameSet(), m_loadEffectIds, m_loadEffectGroupIds);
    }
}

// ---- save -------------------------------------------------------------------

bool Kestlib::saveKept(xml::XmlNode* node, const xml::XmlNode& kept, const char* lead, const char* trail)
{
    bool any = false;
    for (const xml::XmlNode* e : kept.elements()) {
        if (*lead) node->addString(lead);
        dmxxml::appendCopy(node, e);
        if (*trail) node->addString(trail);
        any = true;
    }
    return any;
}

void Kestlib::saveUniverseConfig(xml::XmlNode* node)
{
    if (!node) return;
    bool any = false;
    for (auto it = DMXUniverse::iterator(); it.hasNext();) {
        node->addString("\n\t");
        it.next()->save(node);
        any = true;
    }
    // After the loaded ones, as in the file.
    if (saveKept(node, m_kept.universes, "\n\t", "")) any = true;
    if (any) node->addString("\n");
}

void Kestlib::saveSceneGroupConfig(xml::XmlNode* node, vexa::VXList<DMXSceneGroup*>& list)
{
    if (!node) return;
    bool any = false;
    for (auto it = list.iterator(false); it.hasNext();) {
        node->addString("\n\t");
        it.next()->save(node);
        any = true;
    }
    if (any) node->addString("\n");
}

void Kestlib::saveSceneConfig(xml::XmlNode* node, vexa::VXList<DMXScene*>& list)
{
    if (!node) return;
    for (auto it = list.iterator(false); it.hasNext();) {
        node->addString("\t\t");
        it.next()->save(node);
        node->addString("\n");
    }
}

void Kestlib::buildConfigDocument(xml::XmlFile& doc)
{
    {
        // The one change a save makes to the show: new devices get their
        // ids, which players look devices up by.
        VXThreadMutexGuard guard(m_appLock);
        std::unordered_set<int> named;
        bool walked = false;
        for (auto it = DMXDevice::iterator(); it.hasNext();) {
            DMXDevice* d = it.next();
            if (d->id() != 0) continue;
            if (!walked) named = namedDeviceIds();
            walked = true;
            d->ensureId(&named);
        }
    }
    // The walk takes no app lock: only this thread (the user interface)
    // changes the show, and what the players write while it runs (values,
    // states, reservations) is not in the document (docs/engine.md).
    {
        const bool manager = isManagerMode();
        xml::XmlNode* config = doc.addNode("config");
        config->addString("\n");
        saveUniverseConfig(config->addNode("universes"));
        config->addString("\n");
        // Kept groups before the scenes (a load attaches a scene to a group
        // read before it), kept scenes after the loaded ones.
        xml::XmlNode* scenes = config->addNode("scenes");
        if (manager) saveSceneGroupConfig(scenes, m_sceneGroups);
        if (saveKept(scenes, m_kept.sceneGroups, "\n\t", "")) scenes->addString("\n");
        saveSceneConfig(scenes, m_scenes);
        saveKept(scenes, m_kept.scenes, "\t\t", "\n");
        config->addString("\n");
        xml::XmlNode* effects = config->addNode("effects");
        if (manager) saveSceneGroupConfig(effects, m_effectGroups);
        if (saveKept(effects, m_kept.effectGroups, "\n\t", "")) effects->addString("\n");
        saveSceneConfig(effects, m_effects);
        saveKept(effects, m_kept.effects, "\t\t", "\n");
        config->addString("\n");
        if (!isConsoleMode() && m_deviceListWnd) {
            config->addString("\n");
            m_deviceListWnd->saveConfig(config->addNode("devicelist"));
            config->addString("\n");
        }
    }
}

unsigned Kestlib::writeConfigDocument(const VXString& path, VXString* reason)
{
    xml::XmlFile doc;
    buildConfigDocument(doc);
    // Known by what it is, as the show's own file: another name of it (a
    // link, "..") is guarded too.
    auto guarded = m_guardedShows.find(path);
    if (const FileStamp there = FileStamp::of(path); guarded == m_guardedShows.end() && there.known)
        guarded = std::find_if(m_guardedShows.begin(), m_guardedShows.end(),
                               [&](const auto& g) { return there.sameFile(FileStamp::of(g.first)); });
    if (guarded != m_guardedShows.end() && vexa::VXFileInfo(path).exists()) {
        // Still there since the load: one that could not be read is never
        // written over; one that was not a show is moved aside now, or not
        // written over either.
        if (guarded->second) {
            *reason = "The file there could not be read, so it is not written over";
            return vexa::VX_E_FAILED;
        }
        const VXString kept = moveAside(guarded->first);
        if (kept.empty()) {
            *reason = "The file there is not a show and could not be moved aside, so it is not written over";
            return vexa::VX_E_FAILED;
        }
        theAppLog.warning("Unreadable show %s kept as %s\n", guarded->first.c_str(), kept.c_str());
    }
    if (guarded != m_guardedShows.end()) m_guardedShows.erase(guarded);
    if (doc.save(path, reason) == vexa::VX_OK) return 0;
    if (reason->empty()) *reason = "The file could not be written";
    return vexa::VX_E_FAILED;
}

unsigned Kestlib::saveConfig(const VXString& path)
{
    const bool console = isConsoleMode();
    // One save at a time into a folder, among all running copies: held from
    // the check of the file there to the rename over it, so that a save of
    // another copy that runs meanwhile is waited for and its file checked;
    // given up while the user is asked. The folder the save renames in is
    // locked: a lock on the show file goes with the rename, a lock file
    // would stay in the user's folder, and the lock goes with the process
    // (a crash leaves nothing behind). A console's file is its own.
    vexa::VXFileLock lock;
    auto takeLock = [&] {
        if (console) return true;
        WaitCursor wait(m_dialogs);
        VXString target;
        // A link that does not resolve: the save says so itself.
        if (!vexa::VXAtomicFile::targetOf(path, target)) target = path;
        const int err = lock.take(VXFilename::dirname(target), m_saveLockWaitMs);
        if (err == 0 && lock.waited()) theAppLog.info("Show %s: another copy's save in its folder ended first\n", path.c_str());
        if (err == 0) return true;
        if (err != EWOULDBLOCK) {
            // A folder that takes no lock (one of a network) is saved to as before.
            theAppLog.warning("Show %s: its folder takes no lock (%s); the save goes on without it\n", path.c_str(),
                              std::strerror(err));
            return true;
        }
        const int seconds = (m_saveLockWaitMs + 999) / 1000;
        const VXString within = vexa::vxFormat("%d %s", seconds, seconds == 1 ? "second" : "seconds");
        theAppLog.error("Show %s not saved: another copy's save in its folder did not end within %s\n", path.c_str(),
                        within.c_str());
        if (m_dialogs)
            m_dialogs->showMessage(vexa::vxFormat("<b>The show could not be saved</b><p>%s</p><p>Another copy of %s is "
                                                  "saving a show in its folder and did not finish within %s. Nothing "
                                                  "was written; save again once it has.</p>",
                                                  vexa::vxHtmlEscape(path).c_str(), programTitle().c_str(),
                                                  within.c_str()));
        return false;
    };
    // The show's own file by whatever name, replaced since this copy read or
    // wrote it (another copy's save, a file moved over it): written over only
    // when the user says so; otherwise the show can go under another name.
    FileStamp agreed;
    for (;;) {
        if (!takeLock()) return vexa::VX_E_FAILED;
        FileStamp there;
        if (console || !isShowFile(path) || !showFileReplaced(path, &there) || (agreed.known && there == agreed)) break;
        lock.release();
        theAppLog.warning("Show %s was changed by another program since it was opened\n", path.c_str());
        const VXString alias = path == fileName() ? VXString()
                                                  : "<p>It is this show's file " + vexa::vxHtmlEscape(fileName()) +
                                                        " under another name.</p>";
        const bool replace =
            m_dialogs && m_dialogs->askYesNoDefaultNo(
                             "<b>" + vexa::vxHtmlEscape(path) +
                             " was changed by another program since it was opened. Replace it?</b>" + alias +
                             "<p>Yes writes this show over it, and what is in it now is lost. No keeps it and offers "
                             "Save As.</p>");
        if (!replace) {
            const VXString other = m_dialogs ? m_dialogs->chooseFile(true, kConfigFilter, kConfigExtension) : VXString();
            if (other.empty()) {
                theAppLog.info("Show %s not saved: it is kept as the other program left it\n", path.c_str());
                return vexa::VX_E_FAILED;
            }
            return saveConfig(other);
        }
        theAppLog.info("Show %s replaced as asked\n", path.c_str());
        // What was asked about; another save before the lock is taken again
        // is asked about too.
        agreed = there;
    }
    WaitCursor wait(m_dialogs);
    // The write is atomic: on failure the old file is still there, and the
    // show stays marked changed under its old name.
    VXString reason;
    if (writeConfigDocument(path, &reason) != 0) {
        lock.release();
        theAppLog.error("Cannot save config to %s: %s\n", path.c_str(), reason.c_str());
        if (m_dialogs)
            m_dialogs->showMessage("<b>The show could not be saved</b><p>" + vexa::vxHtmlEscape(path) + "</p><p>" +
                                   vexa::vxHtmlEscape(reason) + ".</p>");
        return vexa::VX_E_FAILED;
    }
    // Still under the lock: the stamp is of the file this save wrote.
    m_fileStamp = FileStamp::of(path);
    lock.release();
    m_changed.store(false);
    setFileName(path);
    setLastConfigFilename(path);
    setTitle();
    // The changes of an opened recovery copy are in the show file now (what
    // an end signal kept stays: the session is ending the program).
    if (!m_ending) dropRecoveryCopy("saved");
    return 0;
}

unsigned Kestlib::saveConfig()
{
    if (isConsoleMode()) {
        vexa::VXFolder::create(productFolder(), true);
        return saveConfig(consoleConfigPath());
    }
    const VXString name = fileName();
    if (name.empty()) return saveConfigAs();
    return saveConfig(name);
}

unsigned Kestlib::saveConfigAs()
{
    if (!m_dialogs) return 0;
    VXString path = m_dialogs->chooseFile(true, kConfigFilter, kConfigExtension);
    if (path.empty()) return 0;
    return saveConfig(path);
}
