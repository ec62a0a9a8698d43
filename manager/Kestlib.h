// Kestlib: the application object of the manager and console programs
// (theMgrBase). It holds the operating mode, the show in memory (scenes,
// effects and their groups), the controllers, the background threads and the
// master levels; it starts and stops the library, loads and saves the show
// and the controllers file, and plays and stops scenes.
//
// No Qt here: windows reach the core through KestlibWindows.h, and a null
// window pointer means "no such window".
//
// Threads and locks: the app lock (recursive) guards the four lists and every
// play and stop; it is taken before the effects manager's lock, which comes
// before a player's. The lists are changed only under the app lock. Threads
// other than the user interface read the show through snapshot() or
// sceneGetList(), never through the iterators. Only the user-interface
// thread changes the show, so it reads it without the lock: saveConfig walks
// the show unlocked, loadConfig builds the new show unlocked and holds the
// lock only to swap it in (docs/engine.md, "Saving and loading").
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>
#include <vector>
#include "interfaces/DMXControllerManager.h"
#include "manager/KestlibFollowers.h"
#include "manager/KestlibWindows.h"
#include "manager/engine/EngineHost.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXThread.h"
#include "platform/vexacore/VXThreadMutex.h"
#include "platform/vexacore/VXValueArray.h"
#include "platform/vexacore/vexaroot.h"
#include "platform/vexamarkup/XmlNode.h"
#include "vexa/VXArray.h"
#include "vexa/VXIterator.h"
#include "vexa/VXList.h"

namespace xml { class XmlNode; class XmlFile; }
class BeatManager;
class DMXController;
class DMXScene;
class DMXSceneGroup;
class EffectsManager;
class SceneManager;

class Kestlib : public EngineHost {
public:
    // Program kinds (DMXConfig::init).
    enum Kind { KindStdConsole = 20001, KindManager = 20002, KindTheatre = 20003, KindDJ = 20004,
                KindRGBConsole = 20005 };
    // Play and stop given no scene.
    static constexpr unsigned kNoScene = 0x1000D;
    // The DMX server's announcement.
    static constexpr const char* kDMXServerUUID = "81fa7e4d-6f9c-46dc-8823-7c1fba81dfd6";
    static constexpr const char* kConfigFilter = "Kestrom Files (*.hsq)|*.hsq||";
    static constexpr const char* kConfigExtension = ".hsq";
    static constexpr int kMaxConsoleChannels = 64;

    // Bounds of the controller check's network steps (milliseconds).
    struct CheckTimeouts {
        int advertConnectMs = 500;
        int advertQueryMs = 1000;
        int serverConnectMs = 500;
        int serverRequestMs = 1000;
        int totalMs = 4000;   // the whole import; later servers are skipped
        // Another copy's rewrite of the controllers file is waited for that long.
        int controllersLockMs = 5000;
    };
    // Bounds of stopBackgroundTasks: the end sequences get `graceMs`, then a
    // quick stop gets `quickMs`, then whatever still plays is cut off.
    struct StopTimeouts {
        int graceMs = 10000;
        int quickMs = 2000;
    };

    Kestlib();
    ~Kestlib() override;
    Kestlib(const Kestlib&) = delete;
    Kestlib& operator=(const Kestlib&) = delete;

    // ---- start and stop ------------------------------------------------
    bool InitInstance();
    int ExitInstance();
    // Master level, images, controllers file and check, universe limit. True.
    bool init();
    // Scene player, effects manager, beat manager, follower server (the
    // last one not during the start-up, see beginStartUp).
    void startThreads();
    // The manager's start-up, until its questions are answered and the show
    // is loaded: remote commands are refused and the follower server is not
    // started, so nothing a remote sends is carried out on a show about to
    // be replaced. endStartUp starts the follower server (not when the
    // session is ending the program meanwhile).
    void beginStartUp();
    void endStartUp();
    bool startingUp() const { return m_startingUp.load(std::memory_order_acquire); }
    // Ends all playing, bounded by the stop time-outs; always returns.
    void stopBackgroundTasks();
    void stopThreads();
    void refreshWindows();
    void destroyWindows();
    void shutdown();

    // ---- modes and limits ------------------------------------------------
    int kind() const;
    bool isConsoleMode() const;
    bool isStdConsoleMode() const;
    bool isManagerMode() const;
    bool isTheatreMode() const;
    bool isDJMode() const;
    bool isRGBConsoleMode() const;
    int getConsoleChannelCount() const { return m_consoleChannelCount.load(); }
    void setConsoleChannelCount(int n) { m_consoleChannelCount.store(n); }
    // The consoles' channel count for the next start: "channels" in the
    // program's section (where an earlier version left it under an empty
    // section name, that value is still read); `def` when none is stored.
    int storedConsoleChannels(int def) const;
    void storeConsoleChannels(int channels);
    int getSelectMode() const { return m_selectMode.load(); }
    // Mode 1 (the scene editor picks devices) also clears the selected-device panel.
    void setSelectMode(int mode);
    int maxUniverses() const;
    int maxDevices() const;
    int maxScenes() const;
    vexa::VXString getWindowTitle() const;
    void configChanged();
    bool isChanged() const { return m_changed.load(); }
    // The show as the program made it by itself (the consoles' default show)
    // is no change of the user's: nothing is lost if it is not saved, since
    // the next start makes it again. Clears the changed flag and the "*".
    void markUnchanged();
    vexa::VXString fileName() const;

    // ---- master levels ---------------------------------------------------
    int masterLevel(int index) const;
    void setMasterLevel(int index, int level);
    vexa::VXValueArray masterLevels() const;

    // ---- lists and lookup --------------------------------------------------
    // Walks of the live lists, for the user-interface thread only (other
    // threads use snapshot or sceneGetList).
    vexa::VXIterator<DMXScene*> scenes() { return m_scenes.iterator(false); }
    vexa::VXIterator<DMXScene*> effects() { return m_effects.iterator(false); }
    vexa::VXIterator<DMXSceneGroup*> sceneGroups() { return m_sceneGroups.iterator(false); }
    vexa::VXIterator<DMXSceneGroup*> effectGroups() { return m_effectGroups.iterator(false); }
    // Copies of the four lists' records, taken under the app lock.
    void snapshot(KestlibShowSnapshot& out);
    DMXScene* sceneFind(int id) override;
    DMXSceneGroup* sceneGroupFind(int id) override;
    // which: 0 scenes then effects, 1 scenes, 2 effects, else nothing. 0.
    unsigned sceneGetList(vexa::VXIntegerArray& ids, int which);
    unsigned sceneGetList(vexa::VXArray<DMXScene*>& list, int which);
    // Files a new scene or effect (the object takes it) with a fresh id. 0.
    unsigned sceneCreate(DMXScene* scene);
    // Takes the scene off its player (no end sequence) and deletes it. 0.
    unsigned sceneDelete(DMXScene* scene);
    // Adds a new group to the list of its kind with a fresh id. 0.
    unsigned sceneGroupCreate(DMXSceneGroup* group, bool effects);
    unsigned sceneGroupDelete(DMXSceneGroup* group);
    // Whether the scene (by pointer) is in the show.
    bool sceneExists(const DMXScene* scene);
    // Rewrites the order of the scene list (kind 1) or the effect list (2)
    // under the app lock: the scenes of `order` that are in it first, then
    // any it holds that `order` misses. 0; VX_E_INVALID for another kind.
    unsigned sceneSetOrder(int kind, const std::vector<DMXScene*>& order);

    // ---- play and stop -----------------------------------------------------
    unsigned sceneLoad(DMXScene* scene);
    unsigned scenePlay(DMXScene* scene, SceneWnd* wnd) override;
    unsigned sceneStop(DMXScene* scene, SceneWnd* wnd, bool quick) override;
    // By id, for remote clients: the lookup and the call under one lock.
    unsigned scenePlay(int id);
    unsigned sceneStop(int id, bool quick);
    void trigger(int kind, int unused);
    void trigger(int kind) override { trigger(kind, 0); }
    // Whether a scene or an effect is still playing.
    bool isPlaying();

    // ---- show configuration document -------------------------------------
    void clearConfig();
    void newConfig();
    // 0; VX_E_NOT_FOUND, VX_E_INVALID or VX_E_TOO_LARGE for a file that could
    // not be read as a show (the current show and its name stay).
    unsigned loadConfig(const vexa::VXString& path);
    unsigned loadConfig();
    unsigned loadLastConfig();
    // Offers back each recovery copy an end signal left (loadLastConfig does;
    // a console, which loads its fixed file, calls it after that).
    void offerRecovery();
    // 0; VX_E_FAILED when the file could not be written (the changed flag and
    // the current name stay). Saves of the manager's copies into one folder
    // go one at a time: one that comes while another copy's runs waits up to
    // saveLockWaitMs for it, then checks what it wrote.
    unsigned saveConfig(const vexa::VXString& path);
    unsigned saveConfig();
    unsigned saveConfigAs();
    // Asks to save a changed show (Save, Don't Save, Cancel); false when the
    // user cancelled, or wanted it saved and it was not (the save failed or
    // its file dialog was cancelled): the caller then keeps the show.
    bool askSaveConfig();
    void saveUniverseConfig(xml::XmlNode* node);
    void saveSceneConfig(xml::XmlNode* node, vexa::VXList<DMXScene*>& list);
    void saveSceneGroupConfig(xml::XmlNode* node, vexa::VXList<DMXSceneGroup*>& list);
    unsigned loadAllUniverses(xml::XmlNode* node);
    unsigned loadAllScenes(xml::XmlNode* node, bool effects);
    // The consoles' fixed file: where it is saved, and where it is loaded
    // from (the saved one, else the one directly in the user data folder).
    vexa::VXString consoleConfigName() const;
    vexa::VXString productFolder() const;
    // The program as its questions name it: "Kestrom", "Kestdesk", "Kesthue".
    vexa::VXString programTitle() const;
    vexa::VXString consoleConfigPath() const;
    vexa::VXString consoleConfigLoadPath() const;
    // The session ends the program without a question (SIGTERM, SIGHUP, a
    // logout that allows none): unsaved changes are kept, a console's in its
    // fixed file, the manager's in the recovery copy (never its show file).
    // 0 also when there was nothing to keep. `signal`: the end signal that
    // ended it (SIGTERM, SIGHUP, SIGINT), 0 for the desktop's logout; the
    // recovery copy keeps it, and the offer at the next start names it.
    unsigned keepUnsavedChanges(int signal = 0);
    // The manager's recovery copies, beside its settings: each copy of the
    // program ended with changes keeps them in the first free slot (slot 1 is
    // "Kestrom.recovery.hsq", slot n "Kestrom.recovery-n.hsq"), never over
    // another's; loadLastConfig offers each back. One opened stays until its
    // changes are saved or the show leaves unsaved (New, Open or Exit after
    // Don't Save); an end signal meanwhile rewrites it.
    static constexpr int kRecoverySlots = 100;
    vexa::VXString recoveryPath(int slot = 1) const;

    // What tells one file at a path from another: a save asks before it
    // writes over a show file that is not the one this copy last read or
    // wrote (another copy's save, a file moved over it). Unknown when
    // nothing is there.
    struct FileStamp {
        bool known = false;
        uint64_t device = 0, inode = 0;
        int64_t size = 0, modifiedNs = 0;
        static FileStamp of(const vexa::VXString& path);
        // "device:inode:size:modified", as the recovery copy keeps it; an
        // unknown stamp for any other text.
        vexa::VXString text() const;
        static FileStamp parse(const vexa::VXString& text);
        // Both known and of one file (device and inode), whatever its names.
        bool sameFile(const FileStamp& o) const
        {
            return known && o.known && device == o.device && inode == o.inode;
        }
        bool operator==(const FileStamp& o) const
        {
            return known == o.known && device == o.device && inode == o.inode && size == o.size &&
                   modifiedNs == o.modifiedNs;
        }
    };

    // ---- controllers -------------------------------------------------------
    vexa::VXString controllersFilePath() const;
    void loadControllers();
    // 0; VX_E_FAILED when the file could not be written.
    unsigned saveControllers();
    void saveControllerConfig(xml::XmlNode* node);
    DMXController* controllerCreate();
    void controllerEdit(DMXController* controller);
    void controllerDelete(DMXController* controller);
    // hint 0: the full check (manager: DMX server import, then discovery);
    // 7: discovery; anything else: the universe list is refreshed only.
    // Network waits run without the app lock; the controller list, the
    // universes and their bindings change under it.
    void controllerCheck(int hint);
    DMXControllerManager& controllerManager() { return m_controllers; }
    void setCheckTimeouts(const CheckTimeouts& t) { m_checkTimeouts = t; }
    // Where the discovery service answers (tests use a free port).
    void setAdvertService(const vexa::VXString& host, int port);
    // The service's notification stream on the same host, followed while
    // the manager runs for DMX servers announced later (default 9997).
    void setAdvertNotifyPort(int port) { m_advertNotifyPort = port; }
    const vexa::VXString& advertHost() const { return m_advertHost; }
    int advertNotifyPort() const { return m_advertNotifyPort; }
    void setStopTimeouts(const StopTimeouts& t) { m_stopTimeouts = t; }
    // How long a save waits for another copy's save into the same folder
    // before it gives up and says so (the user-interface thread waits).
    void setSaveLockWaitMs(int ms) { m_saveLockWaitMs = ms; }

    // ---- dialog launchers and device glue -------------------------------
    static constexpr int64_t kDialogCancelled = 2;   // IDCANCEL
    // The scene editor, made by the dialogs at the first call; null without
    // windows. It is told of every delete and clear.
    KestlibSceneEditor* sceneEditor();
    // The scene editor (modeless, one for the program's life).
    void dlgEditScene(DMXScene* scene, SceneWnd* wnd);
    void dlgCreateScene(KestlibSceneListPanel* list, bool effect);
    void dlgCloneScene(DMXScene* scene, KestlibSceneListPanel* list);
    void dlgCreateSceneFromEffect(DMXScene* effect, KestlibSceneListPanel* list);
    void dlgCreateEffectFromScene(DMXScene* scene, KestlibSceneListPanel* list);
    int64_t dlgAbout();
    int64_t dlgEditGroup(DMXSceneGroup* group, void* parent);
    void dlgOrderScenes(KestlibSceneListPanel* list);
    void dlgOrderEffects(KestlibSceneListPanel* list);
    void dlgOrderDevices(KestlibDeviceListPanel* list);
    void dlgInsertDeviceFromTemplate(KestlibDeviceListPanel* list);
    // Ensures a universe, then edits the device; true on OK.
    bool deviceEdit(DMXDevice* device);
    // Creates "DMX Universe" when the rig has none.
    void ensureUniverse();
    // From any thread: players' and controls' channel changes reach the
    // device windows on the user-interface thread.
    void deviceUpdateWindows(DMXDevice* device, int channel);
    void deviceUpdateImages(DMXDevice* device);
    void deviceSelect(DMXDevice* device, int action);
    // Manager mode only: takes the device off every player, out of the
    // windows, the rig and every scene and effect (their steps for it and
    // the effects' device lists), and deletes it; its channels go to 0. A
    // playing scene or effect that has nothing left to do without it is
    // ended (SceneManager::endsWithout); one whose later frame still sets a
    // device that stays (a scene's fade sets all it holds), starts an effect
    // or plays a sound goes on.
    bool deviceRemove(DMXDevice* device);
    // Manager mode only: the universe goes with all its devices (patched or
    // not) the way deviceRemove takes one, then leaves the rig; its
    // controller stays, free. Devices without a universe could be neither
    // shown truthfully nor saved.
    bool universeRemove(DMXUniverse* universe);
    // The scenes, then the effects, that hold the device in a frame of any
    // sequence or (effects) in their device list; `playing` when a player
    // runs them now, `ends` when it is playing and has nothing left to do
    // without the ones asked about (their removal ends it). For the removal
    // questions.
    struct DeviceUse {
        vexa::VXString name;
        bool effect = false;
        bool playing = false;
        bool ends = false;
    };
    std::vector<DeviceUse> scenesUsingDevice(const DMXDevice* device);
    std::vector<DeviceUse> scenesUsingDevices(const std::vector<DMXDevice*>& devices);
    // Every device id the show names: the device lists and steps of its
    // scenes and effects, and what a load kept aside (scenes, effects,
    // universes, devices). A new device takes none of them.
    std::unordered_set<int> namedDeviceIds();
    // A new device's id: DMXDevice::newId against namedDeviceIds, or against
    // `named` when the caller took them once for several new devices.
    int newDeviceId(const std::unordered_set<int>* named = nullptr);
    // Every device of the registry that the universe holds, patched or not,
    // in registry order.
    static std::vector<DMXDevice*> universeDevices(const DMXUniverse* universe);
    void getEnabledDevices(vexa::VXList<DMXDevice*>& out);

    // ---- pictures and the channel map ------------------------------------
    // The file of a device's picture: the name itself when a file is there,
    // else the device image folder's file of that name, else its "Unknown.jpg".
    vexa::VXString getDeviceImageFilename(const vexa::VXString& name) const;
    // The channel map page of the rig (names HTML-escaped).
    vexa::VXString buildChannelMap();
    // Writes the page to the path, replacing any file: 0, VX_E_NOT_FOUND
    // when it cannot be opened, VX_E_FAILED when the write fails.
    unsigned generateChannelMap(const vexa::VXString& path);
    // Writes the page to a new private temporary file (mkstemps, mode 0600)
    // and returns its path, empty on failure (logged).
    vexa::VXString generateChannelMapFile();

    // ---- windows (written by the programs) ----------------------------------
    KestlibMainWindow* m_mainWnd = nullptr;
    KestlibDeviceListPanel* m_deviceListWnd = nullptr;
    KestlibSceneListPanel* m_sceneListWnd = nullptr;
    KestlibSceneListPanel* m_effectListWnd = nullptr;
    KestlibSelectedDevicePanel* m_selectedDeviceWnd = nullptr;
    KestlibUniverseListPanel* m_universeListWnd = nullptr;
    KestlibPanel* m_masterDeviceWnd = nullptr;
    KestlibDialogs* m_dialogs = nullptr;
    KestlibImages* m_images = nullptr;
    // Windows destroyWindows closes at shut-down (the program's own).
    vexa::VXList<KestlibPanel*> m_childWindows;

    // ---- engine ----------------------------------------------------------------
    SceneManager* scenePlayer() const { return m_scenePlayer.load(); }
    EffectsManager* effectsManager() override { return m_effectsManager.load(); }
    BeatManager* beatManager() const { return m_beatManager.load(); }
    KestlibFollowerServer* followerServer() const { return m_followers.load(); }
    vexa::VXThreadCollection& threads() { return m_threads; }
    void setObserver(EngineObserver* observer) { m_observer.store(observer); }
    // Replaces the follower server startThreads makes (FollowerManager on
    // 10406); a factory returning null runs none.
    static void followerFactory(KestlibFollowerFactory factory);

    // EngineHost.
    vexa::VXThreadMutex& appLock() override { return m_appLock; }
    int grandMaster() override { return m_grandMaster.load(std::memory_order_relaxed); }
    bool hasEffectList() override { return m_effectListWnd != nullptr; }
    void notifyScene(DMXScene* scene, int action) override;
    EngineObserver* observer() override { return m_observer.load(); }

private:
    // Made by the factory (or FollowerManager on 10406), started, owned by
    // the thread collection; once.
    void startFollowerServer();
    void openSceneEditor(int op, DMXScene* scene, bool effect, SceneWnd* wnd, KestlibSceneListPanel* list);
    // The one removal path of deviceRemove and universeRemove.
    void removeFromRig(const std::vector<DMXDevice*>& devices, DMXUniverse* universe);
    // Whether a player runs the scene and it has nothing left to do once
    // the devices of these ids are gone. App lock held.
    bool endsWithout(const DMXScene* scene, const std::unordered_set<int>& gone);
    static bool onUiThread();
    KestlibSceneEditor* madeSceneEditor() const;
    void notifyAction(int action, const vexa::VXString& text);
    void setTitle();
    void setLastConfigFilename(const vexa::VXString& path);
    vexa::VXString registrySection() const;
    void setFileName(const vexa::VXString& path);
    // Takes every player off the show (no end sequence), app lock held.
    void detachPlayers();
    // Takes one scene off whatever player has it, app lock held.
    void detachScene(DMXScene* scene);
    bool inList(vexa::VXList<DMXScene*>& list, const DMXScene* scene);
    DMXSceneGroup* findGroupIn(vexa::VXList<DMXSceneGroup*>& list, int id);
    void deleteShow();
    // A show read beside the live one, and what a load or clear took out.
    struct StagedShow;
    struct RetiredShow;
    // Points frames' effect and group ids at the objects that were
    // renumbered during a load.
    void remapLoadedIds(StagedShow& st);
    // Null: into the live show, app lock held.
    void loadUniverses(xml::XmlNode* node, StagedShow* st);
    void loadScenes(xml::XmlNode* node, bool effects, StagedShow& st);
    // Moves a staged show into the registries and lists (app lock).
    void adopt(StagedShow& st);
    // Takes the players off the show, the scenes and groups off the lists
    // (freed with `out`), and removes the devices and universes (app lock).
    void retireShow(RetiredShow& out);
    void collectFileIds(xml::XmlNode* config);
    void clearLoadIds();
    // `own`: the file the program opens by itself (the manager's last show,
    // a console's fixed file, a recovery copy); one that is not a show is
    // moved aside and one that cannot be read is left in place, and no later
    // save writes over either.
    unsigned loadShowFile(const vexa::VXString& path, bool own);
    unsigned readConfig(const vexa::VXString& path, bool own);
    void buildConfigDocument(xml::XmlFile& doc);
    // Writes the show; `reason` says why not, as the system does.
    unsigned writeConfigDocument(const vexa::VXString& path, vexa::VXString* reason);
    // Writes the manager's changes into its recovery slot: `kept` is where.
    unsigned keepRecoveryCopy(vexa::VXString* kept, vexa::VXString* reason, int signal);
    // Whether `path` names the show's own file: its path, or any name of the
    // file there now (a link to its folder, "..", a hard link).
    bool isShowFile(const vexa::VXString& path) const;
    // Whether a file is at `path` that is not the one the show was read from
    // or last written to; `there` gets its stamp.
    bool showFileReplaced(const vexa::VXString& path, FileStamp* there) const;
    // The recovery copy this run holds: whether the slot still holds the
    // file held; holding one (locked, so that another running copy's start
    // does not offer it; -1 lets go); removing it once its changes are
    // saved or discarded (`why`).
    bool holdsRecoveryCopy() const;
    void holdRecoveryCopy(const vexa::VXString& path, int fd);
    void dropRecoveryCopy(const char* why);
    // The show was cleared, replaced or ended with the program: an opened
    // recovery copy goes with it when its changes were saved (`changed`
    // false) or the user answered Don't Save.
    void showLeft(bool changed);
    // Renames a file that could not be read to "<path>.unreadable-<time>",
    // never over another file: the new path, empty when it could not be moved.
    static vexa::VXString moveAside(const vexa::VXString& path);
    // A controllers file that gave no "controllers" element: logged, moved
    // aside or guarded, and named in a notice.
    // What is wrong with a file read as `doc` that gave no `root` element,
    // after "The file ": the system's reason for one that was not read.
    static vexa::VXString fileProblem(const xml::XmlFile& doc, const char* root);
    void keepUnusableControllersFile(const vexa::VXString& path, const xml::XmlFile& doc);
    // The controllers file as it is now with this copy's changes since it
    // last read or wrote it; `reason` says why not, as the system does.
    unsigned writeControllersFile(const vexa::VXString& path, vexa::VXString* reason);
    // Under `out`: the elements of `file` (the file as another copy may
    // have left it), with what this copy added, changed and deleted.
    void mergeControllerConfig(const xml::XmlNode* file, xml::XmlNode* out);
    // The controllers' element order and the kept elements of a file.
    void takeControllerOrder(const xml::XmlNode* root);
    // Each controller's values now (the working ones, then those kept for
    // the file), by (type, id); their elements under `elements` when given.
    using ControllerValues = std::map<vexa::VXString, vexa::VXString>;
    std::map<std::pair<int, int>, ControllerValues> controllerValues(xml::XmlNode* elements = nullptr);
    bool importDMXServers();
    int elapsedMs(int64_t startNs) const;

    std::atomic<int> m_consoleChannelCount{16};
    std::atomic<int> m_selectMode{0};
    std::atomic<bool> m_changed{false};
    mutable std::mutex m_docMutex;   // m_fileName
    vexa::VXString m_fileName;
    // The show file as this copy last read or wrote it (user-interface
    // thread); for a recovery copy opened, as it was when its changes began.
    FileStamp m_fileStamp;
    DMXControllerManager m_controllers;
    vexa::VXThreadCollection m_threads;
    vexa::VXThreadMutex m_appLock{true};
    vexa::VXList<DMXScene*> m_scenes;
    vexa::VXList<DMXSceneGroup*> m_sceneGroups;
    vexa::VXList<DMXScene*> m_effects;
    vexa::VXList<DMXSceneGroup*> m_effectGroups;
    std::atomic<SceneManager*> m_scenePlayer{nullptr};
    std::atomic<EffectsManager*> m_effectsManager{nullptr};
    std::atomic<BeatManager*> m_beatManager{nullptr};
    std::atomic<KestlibFollowerServer*> m_followers{nullptr};
    std::atomic<EngineObserver*> m_observer{nullptr};
    mutable std::mutex m_masterMutex;
    vexa::VXValueArray m_masterLevels;
    std::atomic<int> m_grandMaster{255};

    CheckTimeouts m_checkTimeouts;
    StopTimeouts m_stopTimeouts;
    int m_saveLockWaitMs = 10000;
    vexa::VXString m_advertHost = "localhost";
    int m_advertPort = 9998;
    int m_advertNotifyPort = 9997;
    // The controllers file there could not be read, or was damaged and
    // could not be moved aside: no write of this run goes over it.
    bool m_controllersGuarded = false;
    // Every controller's values as this copy last read or wrote the
    // controllers file: what differs now is this copy's change, the rest of
    // the file is as other copies of the program left it.
    std::map<std::pair<int, int>, ControllerValues> m_controllersBase;
    // Why the controllers file could not be written, as the notice said:
    // the same again is only logged.
    vexa::VXString m_controllersWriteProblem;
    // Show files the program opened by itself and must not write over (by
    // any name of the file there):
    // true for one that could not be read (left where it is for good),
    // false for one that was not a show and could not be moved aside (moved
    // aside before a save there).
    std::map<vexa::VXString, bool> m_guardedShows;
    // The recovery slot this run wrote or opened, and the file there, held
    // open so that no other file can take its inode (a later keep replaces,
    // and a save removes, only that file).
    vexa::VXString m_recoverySlot;
    int m_recoveryFd = -1;
    // "Don't Save" was answered: the exit that follows lets the changes of an
    // opened recovery copy go (an exit without that answer keeps the copy).
    bool m_changesLetGo = false;
    // The session is ending the program (keepUnsavedChanges ran since the
    // start's loadLastConfig, or a console's loadConfig).
    bool m_ending = false;
    std::atomic<bool> m_startingUp{false};

    // Old id -> new id of what a load renumbered, for the whole load.
    std::map<int, int> m_loadEffectIds;
    std::map<int, int> m_loadSceneGroupIds;
    std::map<int, int> m_loadEffectGroupIds;
    // Ids the file being loaded holds: a renumbered element never takes one
    // of them, or references to a later element would move onto it.
    std::set<int> m_loadFileSceneIds;
    std::set<int> m_loadFileGroupIds;

    // Elements of the show file that this program does not load (universes
    // past the universe limit; in a console, scenes and effects past the
    // scene limit and the groups), as they were read: the save writes them
    // back in their place, so that a console started with fewer channels, or
    // a program with a lower limit, never deletes part of a show. Devices
    // past a limit are kept by their universe. User-interface thread; taken
    // over and dropped with the show under the app lock.
    struct KeptElements {
        xml::XmlNode universes{"kept"};
        xml::XmlNode sceneGroups{"kept"}, scenes{"kept"};
        xml::XmlNode effectGroups{"kept"}, effects{"kept"};
        void clear();
        // Appends copies of what `other` holds, then empties it.
        void takeFrom(KeptElements& other);
    };
    KeptElements m_kept;
    // Writes copies of the kept elements under `node`, each between `lead`
    // and `trail`; true when there was one.
    static bool saveKept(xml::XmlNode* node, const xml::XmlNode& kept, const char* lead, const char* trail);
    // The ids of kept scenes and devices are never given to new ones.
    void reserveKeptIds();

    // What the last load could not set up (devices the rig refused, scenes
    // whose group is of the other kind, what was kept aside), told to the
    // user once it is done.
    std::vector<vexa::VXString> m_loadDeviceNotes;
    std::vector<vexa::VXString> m_loadGroupNotes;
    std::vector<vexa::VXString> m_loadKeptNotes;
    void noteKept(const vexa::VXString& note);
    void collectUnpatched(const StagedShow& st);
    void noteUngrouped(const StagedShow& st);
    void showLoadNotes(const vexa::VXString& path);
    // (type, id) of the controllers file's elements in their order: a
    // rewrite keeps each where it was and puts new ones after.
    std::vector<std::pair<int, int>> m_controllerOrder;
    // Elements of the controllers file without a numeric type and id, which
    // no controller is made from: kept as read and written back where they
    // were, each after the first m_keptControllerPlaces[i] typed elements.
    xml::XmlNode m_keptControllers{"kept"};
    std::vector<size_t> m_keptControllerPlaces;
};

extern Kestlib theMgrBase;
