// The show configuration document: clear, new, load, save and their names.
#include "manager/Kestlib.h"

#include "interfaces/DMXController.h"
#include "model/DMXConfig.h"
#include "model/DMXDevice.h"
#include "model/DMXScene.h"
#include "model/DMXUniverse.h"
#include "model/DMXXml.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexamarkup/XmlFile.h"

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

VXString statusText(vexa::VXStatus s)
{
    switch (s) {
    case vexa::VX_E_NOT_FOUND: return "it cannot be read";
    case vexa::VX_E_TOO_LARGE: return "it is too large or nested too deeply";
    case vexa::VX_E_INVALID: return "it is not an XML document";
    default: return "it has no \"config\" element";
    }
}

} // namespace

// ---- names and places -------------------------------------------------------

VXString Kestlib::consoleConfigName() const
{
    return isRGBConsoleMode() ? "Kesthue.xml" : "Kestdesk.xml";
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
    VXString saved = consoleConfigPath();
    if (vexa::VXFileInfo(saved).isFile()) return saved;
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
    VXThreadMutexGuard guard(m_appLock);
    // The players let go of every scene and device first; nothing is waited
    // for, so a player that waits for the app lock cannot hold us up.
    detachPlayers();
    if (m_selectedDeviceWnd) m_selectedDeviceWnd->selectDevice(nullptr, 1);
    deleteShow();
    DMXDevice::removeAll();
    DMXUniverse::removeAll();
    m_changed.store(false);
    setFileName("");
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
    if (!m_dialogs->askYesNo(kAskSave)) return true;
    // A save-as dialog cancelled after "Yes" saved nothing: still changed.
    return saveConfig() == 0 && !m_changed.load();
}

// ---- load -------------------------------------------------------------------

unsigned Kestlib::loadConfig()
{
    if (isConsoleMode()) return loadConfig(consoleConfigLoadPath());
    if (!m_dialogs) return 0;
    VXString path = m_dialogs->chooseFile(false, kConfigFilter, "");
    if (path.empty()) return 0;
    return loadConfig(path);
}

unsigned Kestlib::loadLastConfig()
{
    VXString path;
    if (!isConsoleMode()) path = theAppConfig.getRegistryString(registrySection(), kLastConfig, "");
    if (!path.empty() && vexa::VXFileInfo(path).isFile()) return loadConfig(path);
    newConfig();
    return 0;
}

unsigned Kestlib::loadConfig(const VXString& path)
{
    if (!vexa::VXFileInfo(path).isFile()) {
        clearConfig();
        controllerCheck(0);
        return 0;
    }
    unsigned status = readConfig(path);
    if (status == 0) controllerCheck(0);
    return status;
}

unsigned Kestlib::readConfig(const VXString& path)
{
    WaitCursor wait(m_dialogs);
    // Read before anything is cleared: a file that is not a show leaves the
    // current show, its name and "LastConfigFilename" as they are.
    xml::XmlFile doc(path);
    xml::XmlNode* config = doc.status() == vexa::VX_OK ? doc.findNode("config") : nullptr;
    if (!config) {
        const vexa::VXStatus s = doc.status() == vexa::VX_OK ? vexa::VX_E_INVALID : doc.status();
        theAppLog.error("Cannot load config from %s: %s\n", path.c_str(), statusText(doc.status()).c_str());
        if (m_dialogs)
            m_dialogs->showMessage("<b>The show could not be loaded</b><p>" + vexa::vxHtmlEscape(path) + "</p><p>The file " +
                                   statusText(doc.status()) + ".</p>");
        return s;
    }

    // The whole load under the app lock: players and remote clients see the
    // old show or the new one, never the lists half filled.
    VXThreadMutexGuard guard(m_appLock);
    clearConfig();
    m_changed.store(false);
    theAppLog.info("Loading config from %s\n", path.c_str());
    notifyAction(kNotifyLoadStart, "");
    clearLoadIds();
    collectFileIds(config);

    if (xml::XmlNode* n = config->findNode("universes")) loadAllUniverses(n);
    if (xml::XmlNode* n = config->findNode("scenes")) loadAllScenes(n, false);
    if (xml::XmlNode* n = config->findNode("effects")) loadAllScenes(n, true);
    if (xml::XmlNode* n = config->findNode("devicelist"))
        if (m_deviceListWnd) m_deviceListWnd->loadConfig(n);
    remapLoadedIds();
    clearLoadIds();

    for (auto it = DMXUniverse::iterator(); it.hasNext();) {
        DMXUniverse* u = it.next();
        if (DMXController* c = m_controllers.getController(u->controllerID())) {
            u->controller(c);
            c->universe(u);
            c->setMaxChannel(u->getMaxChannel());
        }
    }

    setFileName(path);
    setLastConfigFilename(path);
    setTitle();
    notifyAction(kNotifyLoadDone, VXFilename::basename(path));
    refreshWindows();
    return 0;
}

unsigned Kestlib::loadAllUniverses(xml::XmlNode* node)
{
    if (!node) return 0;
    int count = 0;
    const int limit = isConsoleMode() ? getConsoleChannelCount() : 0;
    int created = 0;
    for (xml::XmlNode* child : node->elements()) {
        auto* u = new DMXUniverse();
        DMXUniverse::add(u);
        u->load(child, &count, limit);
        ++created;
        if (DMXUniverse::m_maxUniverseCount != 0 && created >= DMXUniverse::m_maxUniverseCount) break;
    }
    return 0;
}

unsigned Kestlib::loadAllScenes(xml::XmlNode* node, bool effects)
{
    if (!node) return 0;
    VXThreadMutexGuard guard(m_appLock);
    const bool manager = isManagerMode();
    const int limit = isConsoleMode() ? maxScenes() : 0;
    int loaded = 0;
    for (xml::XmlNode* child : node->elements()) {
        if (child->name == "group") {
            if (!manager) continue;
            auto* g = new DMXSceneGroup();
            g->load(child);
            vexa::VXList<DMXSceneGroup*>& list = effects ? m_effectGroups : m_sceneGroups;
            const int old = g->id();
            if (sceneGroupFind(old)) {
                int id = theAppConfig.getNextSceneGroupID(true);
                while (sceneGroupFind(id) || m_loadFileGroupIds.count(id)) id = theAppConfig.getNextSceneGroupID(true);
                g->id(id);
                m_changed.store(true);
                // References to the old id now mean this group, unless a
                // group of its own kind kept that id.
                if (!findGroupIn(list, old)) (effects ? m_loadEffectGroupIds : m_loadSceneGroupIds).emplace(old, g->id());
            }
            list.add(g, true);
            // Remotes learn the group before its scenes, as in their dump.
            if (KestlibFollowerServer* f = m_followers.load()) f->notifyGroup(g, effects ? 2 : 1, kNotifyGroup);
            continue;
        }
        auto* s = new DMXScene();
        s->load(child);
        const int old = s->id();
        if (sceneFind(old)) {
            DMXScene* kept = sceneFind(old);
            const bool keptSameKind = kept->effect() == s->effect();
            int id = theAppConfig.getNextSceneID(true);
            while (sceneFind(id) || m_loadFileSceneIds.count(id)) id = theAppConfig.getNextSceneID(true);
            s->id(id);
            m_changed.store(true);
            if (s->effect() && !keptSameKind) m_loadEffectIds.emplace(old, s->id());
        }
        (s->effect() ? m_effects : m_scenes).add(s, true);
        if (manager && s->groupid() != 0) {
            const int gid = mapped(s->effect() ? m_loadEffectGroupIds : m_loadSceneGroupIds, s->groupid());
            if (DMXSceneGroup* g = findGroupIn(s->effect() ? m_effectGroups : m_sceneGroups, gid)) g->add(s);
        }
        notifyScene(s, kNotifySceneAdded);
        if (limit != 0 && ++loaded >= limit) break;
    }
    return 0;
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

void Kestlib::remapLoadedIds()
{
    if (m_loadEffectIds.empty() && m_loadEffectGroupIds.empty()) return;
    for (auto* list : {&m_scenes, &m_effects})
        for (auto it = list->iterator(false); it.hasNext();) {
            DMXScene* s = it.next();
            remapFrames(s->getStartFrameSet(), m_loadEffectIds, m_loadEffectGroupIds);
            for (int i = 0; i < s->getFrameSetCount(); ++i)
                remapFrames(s->getFrameSet(i), m_loadEffectIds, m_loadEffectGroupIds);
            remapFrames(s->getEndFrameSet(), m_loadEffectIds, m_loadEffectGroupIds);
        }
}

// ---- save -------------------------------------------------------------------

void Kestlib::saveUniverseConfig(xml::XmlNode* node)
{
    if (!node) return;
    bool any = false;
    for (auto it = DMXUniverse::iterator(); it.hasNext();) {
        node->addString("\n\t");
        it.next()->save(node);
        any = true;
    }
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

unsigned Kestlib::saveConfig(const VXString& path)
{
    WaitCursor wait(m_dialogs);
    xml::XmlFile doc;
    {
        VXThreadMutexGuard guard(m_appLock);
        const bool manager = isManagerMode();
        xml::XmlNode* config = doc.addNode("config");
        config->addString("\n");
        saveUniverseConfig(config->addNode("universes"));
        config->addString("\n");
        xml::XmlNode* scenes = config->addNode("scenes");
        if (manager) saveSceneGroupConfig(scenes, m_sceneGroups);
        saveSceneConfig(scenes, m_scenes);
        config->addString("\n");
        xml::XmlNode* effects = config->addNode("effects");
        if (manager) saveSceneGroupConfig(effects, m_effectGroups);
        saveSceneConfig(effects, m_effects);
        config->addString("\n");
        if (!isConsoleMode() && m_deviceListWnd) {
            config->addString("\n");
            m_deviceListWnd->saveConfig(config->addNode("devicelist"));
            config->addString("\n");
        }
    }
    // The write is atomic: on failure the old file is still there, and the
    // show stays marked changed under its old name.
    if (doc.save(path) != vexa::VX_OK) {
        theAppLog.error("Cannot save config to %s\n", path.c_str());
        if (m_dialogs) m_dialogs->showMessage("<b>The show could not be saved</b><p>" + vexa::vxHtmlEscape(path) + "</p>");
        return vexa::VX_E_FAILED;
    }
    m_changed.store(false);
    setFileName(path);
    setLastConfigFilename(path);
    setTitle();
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
