/*
 * Runs the program's life around one show. init() restores the master level and loads the
 * controllers, startThreads() makes the players and publishes each through an atomic pointer, and
 * shutdown() ends them before it frees the scenes they point to. A request to play or stop checks
 * under the app lock that the scene is still in the show, then hands it to the scene player or,
 * for an effect, to the effects manager. Creating and deleting take the same lock and mark the
 * show changed. The master levels and the file name have mutexes of their own.
 */
#include "manager/Kestlib.h"

#include <chrono>
#include "manager/engine/BeatManager.h"
#include "manager/engine/EffectsManager.h"
#include "manager/engine/SceneManager.h"
#include "manager/followers/FollowerManager.h"
#include "model/DMXConfig.h"
#include "model/DMXDevice.h"
#include "model/DMXDeviceTemplate.h"
#include "model/DMXScene.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXFilename.h"

using vexa::VXString;
using vexa::VXThreadMutexGuard;

Kestlib theMgrBase;

namespace {

KestlibFollowerFactory& factorySlot()
{
    // Local to the function, so that it exists at its first use whatever order the globals of the
    // program are built in. While it is empty, startFollowerServer makes a FollowerManager.
    static KestlibFollowerFactory factory;
    return factory;
}

int64_t nowNs()
{
    // The steady clock, because the stop time-outs are measured with it: setting the system's time
    // must not stretch or cut them.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Copies the values out, so that a record can be read after the lock is released and the scene is
// gone. The caller holds the app lock.
KestlibSceneRecord recordOf(const DMXScene* s)
{
    KestlibSceneRecord r;
    r.id = s->id();
    r.effect = s->effect();
    r.name = s->name();
    r.status = s->status();
    r.fgColor = s->fgColor();
    r.bgColor = s->bgColor();
    r.groupid = s->groupid();
    return r;
}

KestlibGroupRecord recordOf(const DMXSceneGroup* g)
{
    return {g->id(), g->name(), g->fgColor(), g->bgColor()};
}

template <class T, class F>
void forEach(vexa::VXList<T>& list, F f)
{
    for (auto it = list.iterator(false); it.hasNext();) f(it.next());
}

// Removes `item` (by pointer) from the list; false when it is not there.
template <class T>
bool removeFrom(vexa::VXList<T*>& list, const T* item)
{
    for (auto it = list.iterator(false); it.hasNext();) {
        if (it.next() == item) {
            it.remove();
            return true;
        }
    }
    return false;
}

} // namespace

Kestlib::Kestlib()
{
    // The same full level that m_grandMaster starts with; the two must agree before the first
    // setMasterLevel.
    m_masterLevels[0] = vexa::VXValue(255);
}

Kestlib::~Kestlib()
{
    // Threads still running here (a program that never called shutdown) must
    // end before the lists and the lock they use go.
    stopThreads();
}

void Kestlib::followerFactory(KestlibFollowerFactory factory)
{
    // Read when the follower server is started, so it has to be set before that; a server already
    // running is not replaced.
    factorySlot() = std::move(factory);
}

// ---- start and stop ------------------------------------------------------

bool Kestlib::InitInstance()
{
    return true;
}

int Kestlib::ExitInstance()
{
    // init() reads this value back, so the next start begins with the level this run ended with.
    theAppConfig.setRegistryInteger(registrySection() + "/MasterChannel", "0", masterLevel(0));
    return 0;
}

bool Kestlib::init()
{
    // Full level when nothing is stored. setMasterLevel clamps what was read, so a stored 300
    // becomes 255.
    int level = theAppConfig.getRegistryInteger(registrySection() + "/MasterChannel", "0", 255);
    setMasterLevel(0, level);

    theAppLog.info("Kestlib loading images");
    if (m_images) m_images->loadImages();

    // The limit is set before the controllers: their check may create
    // universes, and a console must not get more than one.
    const int limit = kind() == KindManager ? 0 : 1;
    theAppLog.info("Kestlib setting max universes to %d", limit);
    DMXUniverse::m_maxUniverseCount = limit;

    theAppLog.info("Kestlib loading controllers");
    loadControllers();
    return true;
}

void Kestlib::startThreads()
{
    // The scene player's pointer stands for the whole set: while it is there, a second call starts
    // nothing. stopThreads clears it.
    if (m_scenePlayer.load()) return;
    auto* player = new SceneManager(SceneManager::ScenePlayer, *this);
    // Published before the thread starts, so that whatever the new thread calls already finds its
    // player here. The same order holds for the other threads below.
    m_scenePlayer.store(player);
    player->start();
    m_threads.add(player, true);

    auto* effects = new EffectsManager(*this);
    m_effectsManager.store(effects);
    effects->start();
    m_threads.add(effects, true);

    auto* beat = new BeatManager(*this);
    m_beatManager.store(beat);
    beat->start();
    m_threads.add(beat, true);

    // During the start-up this is left to endStartUp.
    if (!startingUp()) startFollowerServer();
}

void Kestlib::beginStartUp()
{
    // The release pairs with the acquire in startingUp(): a thread that sees the flag also sees
    // what was written before it.
    m_startingUp.store(true, std::memory_order_release);
}

void Kestlib::endStartUp()
{
    // Ended while a question was open: the program goes down; nothing is
    // served any more.
    if (!startingUp() || m_ending) return;
    // Without a scene player the threads have not been started yet; startThreads then starts the
    // server itself, since the flag is down by that time.
    if (m_scenePlayer.load()) startFollowerServer();
    m_startingUp.store(false, std::memory_order_release);
}

void Kestlib::startFollowerServer()
{
    // Both startThreads and endStartUp can get here; the first one that makes a server wins. If
    // the factory returns null the pointer stays null, and the notify methods do nothing.
    if (m_followers.load()) return;
    // Every program that runs the engine serves remotes on 10406; a factory
    // set with followerFactory (tests: an ephemeral port, or none) replaces it.
    KestlibFollowerServer* followers =
        factorySlot() ? factorySlot()(*this)
                      : new FollowerManager([this](KestlibShowSnapshot& show) { snapshot(show); });
    if (followers) {
        m_followers.store(followers);
        followers->start();
        m_threads.add(followers, true);
    }
}

bool Kestlib::isPlaying()
{
    // The pointers are loaded and used under one hold of the lock. stopThreads clears them under
    // the same lock before the objects are deleted, so a pointer loaded here stays valid until the
    // guard goes.
    VXThreadMutexGuard guard(m_appLock);
    EffectsManager* em = m_effectsManager.load();
    SceneManager* sp = m_scenePlayer.load();
    return (em && em->playerCount() > 0) || (sp && sp->scene() != nullptr);
}

int Kestlib::elapsedMs(int64_t startNs) const
{
    // Whole milliseconds, rounded down: 1,999,999 ns give 1.
    return int((nowNs() - startNs) / 1000000);
}

// Asks for the stop, then looks every 100 ms whether anything still plays. With the default
// bounds, the first look at 10000 ms or later turns to a quick stop, and the first at 12000 ms or
// later takes the players off the show.
void Kestlib::stopBackgroundTasks()
{
    const int64_t start = nowNs();
    // The remotes go first, or one of them could start a scene again while the loop waits for the
    // playing to end.
    if (KestlibFollowerServer* f = m_followers.load()) f->shutdown();
    bool quick = false;
    for (bool first = true;; first = false) {
        if (!first) vexa::VXThread::sleep(100);
        {
            // Held for the requests and not for the sleep: the players take this lock for their
            // frame actions and could not finish their end sequences otherwise. The stop is asked
            // for again in each round, which also catches what began to play since the last one.
            VXThreadMutexGuard guard(m_appLock);
            EffectsManager* em = m_effectsManager.load();
            SceneManager* sp = m_scenePlayer.load();
            if (em) {
                // A paused player (scene editor) would never reach its end.
                if (quick) em->setEnabled(true);
                em->stopAll(nullptr, quick);
            }
            if (sp) {
                if (quick) sp->setEnabled(true);
                sp->stopScene(quick);
            }
            if (BeatManager* bm = m_beatManager.load()) bm->setActive(false);
        }
        if (!isPlaying()) return;
        // End sequences that loop for ever or wait for a trigger nobody
        // sends never end by themselves: the user's exit must.
        const int elapsed = elapsedMs(start);
        if (!quick && elapsed >= m_stopTimeouts.graceMs) {
            theAppLog.warning("Still playing after %d ms, stopping quickly", elapsed);
            quick = true;
        } else if (quick && elapsed >= m_stopTimeouts.graceMs + m_stopTimeouts.quickMs) {
            theAppLog.warning("Still playing after %d ms, cutting the end sequences off", elapsed);
            VXThreadMutexGuard guard(m_appLock);
            // The lock is recursive, so detachPlayers can take it again.
            detachPlayers();
            return;
        }
    }
}

void Kestlib::detachPlayers()
{
    VXThreadMutexGuard guard(m_appLock);
    if (SceneManager* sp = m_scenePlayer.load()) sp->detach();
    if (EffectsManager* em = m_effectsManager.load()) em->detachAll();
}

void Kestlib::stopThreads()
{
    {
        // Nothing may point into the show once the players are gone, and no
        // caller may reach a player that the collection is deleting.
        VXThreadMutexGuard guard(m_appLock);
        // Play, stop and trigger load these pointers under the app lock, so such a call has either
        // finished before this block or finds null afterwards.
        detachPlayers();
        m_scenePlayer.store(nullptr);
        m_effectsManager.store(nullptr);
        m_beatManager.store(nullptr);
        m_followers.store(nullptr);
    }
    // Joined without the app lock: the players take it for frame actions.
    m_threads.shutdown();
}

void Kestlib::refreshWindows()
{
    if (m_deviceListWnd) m_deviceListWnd->onRefresh();
    if (m_universeListWnd) m_universeListWnd->onRefresh();
    if (m_sceneListWnd) m_sceneListWnd->onRefresh();
    if (m_effectListWnd) m_effectListWnd->onRefresh();
}

void Kestlib::destroyWindows()
{
    for (;;) {
        KestlibPanel* w = nullptr;
        {
            // The panel is taken out and the iterator is gone before the delete, so a panel whose
            // destructor changes this list disturbs no walk. Each round begins with a new iterator
            // for the same reason.
            auto it = m_childWindows.iterator(false);
            if (!it.hasNext()) return;
            w = it.next();
            it.remove();
        }
        delete w;
    }
}

// Each object leaves its list before it is deleted, so the lists never hold a freed pointer.
// Scenes and effects go before the groups, or they would be left pointing to freed groups for a
// while. Nobody is notified and the changed flag stays as it is.
void Kestlib::deleteShow()
{
    VXThreadMutexGuard guard(m_appLock);
    auto drain = [](auto& list) {
        for (;;) {
            auto it = list.iterator(false);
            if (!it.hasNext()) return;
            auto* item = it.next();
            it.remove();
            delete item;
        }
    };
    drain(m_scenes);
    drain(m_effects);
    drain(m_sceneGroups);
    drain(m_effectGroups);
}

void Kestlib::shutdown()
{
    // The exit after Don't Save lets an opened recovery copy go.
    showLeft(m_changed.load());
    // From here on the order runs from the users to what they use: first the threads that play the
    // scenes, then the windows that show them, then the scenes, the devices, the universes and at
    // last the controllers that universes are bound to.
    stopThreads();
    destroyWindows();
    if (m_images) m_images->unloadImages();
    if (m_dialogs) m_dialogs->destroyEditors();
    deleteShow();
    DMXDeviceTemplate::unloadAll();
    DMXDevice::removeAll();
    DMXUniverse::removeAll();
    m_controllers.shutdown();
}

// ---- modes and limits -----------------------------------------------------

int Kestlib::kind() const
{
    return theAppConfig.getClientID();
}

bool Kestlib::isConsoleMode() const
{
    return kind() == KindStdConsole || kind() == KindRGBConsole;
}
bool Kestlib::isStdConsoleMode() const { return kind() == KindStdConsole; }
bool Kestlib::isManagerMode() const { return kind() == KindManager; }
bool Kestlib::isTheatreMode() const { return kind() == KindTheatre; }
bool Kestlib::isDJMode() const { return kind() == KindDJ; }
bool Kestlib::isRGBConsoleMode() const { return kind() == KindRGBConsole; }

int Kestlib::maxUniverses() const
{
    return DMXUniverse::m_maxUniverseCount;
}

int Kestlib::maxDevices() const
{
    return isConsoleMode() ? getConsoleChannelCount() : 0;
}

int Kestlib::maxScenes() const
{
    if (!isConsoleMode()) return 0;
    const int n = getConsoleChannelCount();
    // As many scenes as channels, but just for the five counts listed; any other, such as 50,
    // gives 16.
    return (n == 16 || n == 24 || n == 32 || n == 48 || n == 64) ? n : 16;
}

VXString Kestlib::fileName() const
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    return m_fileName;
}

void Kestlib::setFileName(const VXString& path)
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    m_fileName = path;
}

VXString Kestlib::getWindowTitle() const
{
    // The consoles show a fixed name, the other kinds the show's file too. A changed show without
    // a file reads "Kestrom - New File*".
    VXString title;
    if (kind() == KindRGBConsole) {
        title = "Kesthue";
    } else if (kind() == KindStdConsole) {
        title = "Kestdesk";
    } else {
        const VXString name = fileName();
        title = VXString("Kestrom") + " - " + (name.empty() ? VXString("New File") : vexa::VXFilename::basename(name));
    }
    if (m_changed.load()) title += "*";
    return title;
}

void Kestlib::setTitle()
{
    // Without a window, or before it has a handle, nothing is set; the title is worked out from
    // the current state each time, so nothing is lost.
    if (m_mainWnd && m_mainWnd->hasHandle()) m_mainWnd->setTitle(getWindowTitle());
}

void Kestlib::markUnchanged()
{
    m_changed.store(false);
    setTitle();
}

void Kestlib::configChanged()
{
    m_changed.store(true);
    setTitle();
}

VXString Kestlib::registrySection() const
{
    return theAppConfig.getProductInfo().name();
}

int Kestlib::storedConsoleChannels(int def) const
{
    // The older value serves as the default of the second read. With 32 in the program's section
    // and 24 under the empty name the result is 32; with the 24 alone it is 24; with neither it is
    // `def`.
    const int legacy = theAppConfig.getRegistryInteger("", "channels", def);
    return theAppConfig.getRegistryInteger(registrySection(), "channels", legacy);
}

void Kestlib::storeConsoleChannels(int channels)
{
    theAppConfig.setRegistryInteger(registrySection(), "channels", channels);
}

// ---- master levels ----------------------------------------------------------

int Kestlib::masterLevel(int index) const
{
    std::lock_guard<std::mutex> lock(m_masterMutex);
    return m_masterLevels.get(index).toInt32();
}

void Kestlib::setMasterLevel(int index, int level)
{
    // Out-of-range levels are clamped, not refused: -5 becomes 0 and 300 becomes 255.
    level = level < 0 ? 0 : (level > 255 ? 255 : level);
    std::lock_guard<std::mutex> lock(m_masterMutex);
    if (!m_masterLevels.set(index, vexa::VXValue(level))) return;
    // Level 0 is mirrored in an atomic, so that grandMaster() can be read without this mutex. An
    // index that the array refuses has returned above and leaves the mirror alone.
    if (index == 0) m_grandMaster.store(level, std::memory_order_relaxed);
}

vexa::VXValueArray Kestlib::masterLevels() const
{
    // The whole array is copied under one lock, so the caller never gets a mix of levels from
    // before and after a change.
    std::lock_guard<std::mutex> lock(m_masterMutex);
    return m_masterLevels;
}

// ---- lists and lookup -------------------------------------------------------

void Kestlib::snapshot(KestlibShowSnapshot& out)
{
    // Emptied first, so a snapshot object used again does not collect old records. All four lists
    // are then copied under one hold of the lock, which keeps the scenes' group ids in step with
    // the groups beside them.
    out = KestlibShowSnapshot();
    VXThreadMutexGuard guard(m_appLock);
    forEach(m_sceneGroups, [&](DMXSceneGroup* g) { out.sceneGroups.push_back(recordOf(g)); });
    forEach(m_effectGroups, [&](DMXSceneGroup* g) { out.effectGroups.push_back(recordOf(g)); });
    forEach(m_scenes, [&](DMXScene* s) { out.scenes.push_back(recordOf(s)); });
    forEach(m_effects, [&](DMXScene* s) { out.effects.push_back(recordOf(s)); });
}

// Scenes are searched before effects. The pointer is good only as long as the scene cannot be
// deleted: a thread other than the user interface must hold the app lock around both the call and
// the use.
DMXScene* Kestlib::sceneFind(int id)
{
    VXThreadMutexGuard guard(m_appLock);
    for (auto* list : {&m_scenes, &m_effects})
        for (auto it = list->iterator(false); it.hasNext();) {
            DMXScene* s = it.next();
            if (s->id() == id) return s;
        }
    return nullptr;
}

DMXSceneGroup* Kestlib::findGroupIn(vexa::VXList<DMXSceneGroup*>& list, int id)
{
    for (auto it = list.iterator(false); it.hasNext();) {
        DMXSceneGroup* g = it.next();
        if (g->id() == id) return g;
    }
    return nullptr;
}

// Looks in both kinds of group, which is what lets sceneGroupCreate keep ids unique across the two
// lists.
DMXSceneGroup* Kestlib::sceneGroupFind(int id)
{
    VXThreadMutexGuard guard(m_appLock);
    if (DMXSceneGroup* g = findGroupIn(m_sceneGroups, id)) return g;
    return findGroupIn(m_effectGroups, id);
}

// Compares addresses and never follows `scene`, so it may be asked about a scene that has been
// deleted. The caller holds the app lock or is the user-interface thread.
bool Kestlib::inList(vexa::VXList<DMXScene*>& list, const DMXScene* scene)
{
    for (auto it = list.iterator(false); it.hasNext();)
        if (it.next() == scene) return true;
    return false;
}

bool Kestlib::sceneExists(const DMXScene* scene)
{
    if (!scene) return false;
    VXThreadMutexGuard guard(m_appLock);
    return inList(m_scenes, scene) || inList(m_effects, scene);
}

unsigned Kestlib::sceneGetList(vexa::VXIntegerArray& ids, int which)
{
    VXThreadMutexGuard guard(m_appLock);
    // Added to what the array already holds; it is not emptied first.
    if (which == 0 || which == 1) forEach(m_scenes, [&](DMXScene* s) { ids.add(s->id()); });
    if (which == 0 || which == 2) forEach(m_effects, [&](DMXScene* s) { ids.add(s->id()); });
    return 0;
}

unsigned Kestlib::sceneGetList(vexa::VXArray<DMXScene*>& list, int which)
{
    // The lock covers the copying only. The pointers stay good until a scene is deleted or the
    // show is replaced.
    VXThreadMutexGuard guard(m_appLock);
    if (which == 0 || which == 1) forEach(m_scenes, [&](DMXScene* s) { list.add(s); });
    if (which == 0 || which == 2) forEach(m_effects, [&](DMXScene* s) { list.add(s); });
    return 0;
}

unsigned Kestlib::sceneCreate(DMXScene* scene)
{
    if (!scene) return kNoScene;
    {
        VXThreadMutexGuard guard(m_appLock);
        // A scene filed already keeps its id and its place, and the show is not marked changed.
        if (inList(m_scenes, scene) || inList(m_effects, scene)) return 0;
        // The counter may give an id that a loaded show already uses, so it is advanced until
        // neither list has it: with 3 and 4 taken, a counter that gives 3 goes on to 5. The lock
        // is held until the scene is in its list, so no two scenes get the same id.
        int id = theAppConfig.getNextSceneID(true);
        while (sceneFind(id)) id = theAppConfig.getNextSceneID(true);
        scene->id(id);
        (scene->effect() ? m_effects : m_scenes).add(scene, true);
        // Sent after the id is set and the scene is filed, so that a follower can look it up by
        // that id.
        notifyScene(scene, kNotifySceneAdded);
    }
    // Outside the lock, since it may set the main window's title.
    configChanged();
    return 0;
}

void Kestlib::detachScene(DMXScene* scene)
{
    VXThreadMutexGuard guard(m_appLock);
    // Both are told, because it is not looked up which of them has the scene.
    if (SceneManager* sp = m_scenePlayer.load()) sp->forget(scene);
    if (EffectsManager* em = m_effectsManager.load()) em->forget(scene);
}

unsigned Kestlib::sceneDelete(DMXScene* scene)
{
    if (scene) {
        VXThreadMutexGuard guard(m_appLock);
        // Found by pointer first: a pointer the show no longer holds is
        // never followed.
        if (removeFrom(m_scenes, scene) || removeFrom(m_effects, scene)) {
            // The editor lets go of it first (an edit of it is cancelled).
            if (KestlibSceneEditor* e = madeSceneEditor()) e->sceneDeleted(scene);
            // The scene is still whole here, so followers can be given its data. After that it
            // leaves its player and its group, and only then is it deleted; otherwise either could
            // follow a freed pointer.
            notifyScene(scene, kNotifySceneDeleted);
            detachScene(scene);
            if (DMXSceneGroup* g = scene->group()) g->remove(scene);
            delete scene;
        }
    }
    configChanged();
    return 0;
}

unsigned Kestlib::sceneGroupCreate(DMXSceneGroup* group, bool effects)
{
    if (!group) return kNoScene;
    {
        VXThreadMutexGuard guard(m_appLock);
        int id = theAppConfig.getNextSceneGroupID(true);
        while (sceneGroupFind(id)) id = theAppConfig.getNextSceneGroupID(true);
        // Given before the group is added, and checked against scene groups and effect groups
        // alike, under one hold of the lock.
        group->id(id);
        (effects ? m_effectGroups : m_sceneGroups).add(group, true);
    }
    configChanged();
    return 0;
}

unsigned Kestlib::sceneGroupDelete(DMXSceneGroup* group)
{
    if (!group) return 0;
    {
        VXThreadMutexGuard guard(m_appLock);
        // Compared by address only: a group that is in neither list is not followed, and the show
        // is not marked changed.
        if (!removeFrom(m_sceneGroups, group) && !removeFrom(m_effectGroups, group)) return 0;
        if (KestlibSceneEditor* e = madeSceneEditor()) e->groupDeleted(group);
        while (group->count() >= 1) group->remove(group->scene(0));
        // Its scenes were taken out above and stay in the show without a group; deleting the group
        // first would leave them pointing to it.
        delete group;
    }
    configChanged();
    return 0;
}

// ---- play and stop ----------------------------------------------------------

unsigned Kestlib::sceneLoad(DMXScene* scene)
{
    VXThreadMutexGuard guard(m_appLock);
    if (!scene || !sceneExists(scene)) return kNoScene;
    SceneManager* sp = m_scenePlayer.load();
    if (!sp) return vexa::VX_E_NOT_OPEN;
    // Goes to the scene player whatever the kind: unlike scenePlay, this does not send an effect
    // to the effects manager.
    sp->playScene(scene, nullptr);
    return 0;
}

unsigned Kestlib::scenePlay(DMXScene* scene, SceneWnd* wnd)
{
    VXThreadMutexGuard guard(m_appLock);
    if (!scene || !sceneExists(scene)) return kNoScene;
    // Effects can play side by side under the effects manager, each at most once; one that already
    // has a player, or is not stopped yet, is left alone and the call still returns 0. A scene
    // goes to the one scene player.
    if (scene->effect()) {
        EffectsManager* em = m_effectsManager.load();
        if (!em) return vexa::VX_E_NOT_OPEN;
        // Decided under the lock: an effect never gets two players.
        if (scene->manager() == nullptr && scene->status() == DMXScene::Stopped) em->startEffect(scene, wnd);
        return 0;
    }
    SceneManager* sp = m_scenePlayer.load();
    if (!sp) return vexa::VX_E_NOT_OPEN;
    sp->playScene(scene, wnd);
    return 0;
}

unsigned Kestlib::sceneStop(DMXScene* scene, SceneWnd* wnd, bool quick)
{
    VXThreadMutexGuard guard(m_appLock);
    if (!scene) return kNoScene;
    // A scene that has left the show, or that no player has, counts as stopped already.
    // sceneExists comes first because manager() follows the pointer.
    if (!sceneExists(scene) || scene->manager() == nullptr) return 0;
    // Asked of the player that has the scene now, under its owner's lock,
    // never of a pointer read earlier.
    SceneManager* sp = m_scenePlayer.load();
    // Returns true if the scene player had the scene; otherwise the effects manager is asked.
    if (sp && sp->stopIfPlaying(scene, quick)) return 0;
    if (EffectsManager* em = m_effectsManager.load()) em->stopEffect(scene, quick);
    return 0;
}

unsigned Kestlib::scenePlay(int id)
{
    VXThreadMutexGuard guard(m_appLock);
    DMXScene* s = sceneFind(id);
    if (!s) return vexa::VX_E_NOT_FOUND;
    // A repeated command from a remote does not start a scene again. The overload taking a pointer
    // makes no such test for scenes and passes each call on to the player.
    if (s->manager()) return 0;
    // No button from here: remote clients call this from their threads, and
    // the windows find the button by the scene's id when its state arrives.
    return scenePlay(s, nullptr);
}

unsigned Kestlib::sceneStop(int id, bool quick)
{
    VXThreadMutexGuard guard(m_appLock);
    // The lock, taken again inside the call below, is held from the lookup on, so the scene cannot
    // be deleted in between.
    DMXScene* s = sceneFind(id);
    if (!s) return vexa::VX_E_NOT_FOUND;
    return sceneStop(s, nullptr, quick);
}

void Kestlib::trigger(int kind, int)
{
    // Under the app lock so that shut-down cannot delete a player meanwhile.
    VXThreadMutexGuard guard(m_appLock);
    // Both get every trigger; each decides for itself whether something it plays was waiting for
    // it.
    if (SceneManager* sp = m_scenePlayer.load()) sp->trigger(kind);
    if (EffectsManager* em = m_effectsManager.load()) em->trigger(kind);
}

void Kestlib::notifyScene(DMXScene* scene, int action)
{
    // Takes no lock itself. sceneCreate and sceneDelete call it with the app lock held, which
    // keeps stopThreads from deleting the server during the call.
    if (KestlibFollowerServer* f = m_followers.load()) f->notifyScene(scene, action);
}

void Kestlib::notifyAction(int action, const VXString& text)
{
    if (KestlibFollowerServer* f = m_followers.load()) f->notifyAction(action, text);
}
