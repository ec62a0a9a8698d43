// EngineHost: what the players need from the application object. Kestlib
// implements it; tests implement it with a small fake, so the engine can be
// exercised without the application object or any window.
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXThreadMutex.h"

class DMXScene;
class DMXSceneGroup;
class EffectsManager;
class EngineObserver;
class SceneWnd;

class EngineHost {
public:
    virtual ~EngineHost() = default;

    // The app lock (recursive). Order: app lock, effects manager, player.
    // Universes, devices and their channels are changed only under it: the
    // players hold it whenever they walk, read or write them.
    virtual vexa::VXThreadMutex& appLock() = 0;
    // Grand master, element 0 of the master levels, 0 to 255.
    virtual int grandMaster() = 0;

    // Lookups over scenes and effects (groups: scene groups then effect
    // groups); null when none. Called with the app lock held.
    virtual DMXScene* sceneFind(int id) = 0;
    virtual DMXSceneGroup* sceneGroupFind(int id) = 0;
    // Whether the program shows an effects list (the consoles do not); frame
    // actions that start, stop or stop a group of effects need one.
    virtual bool hasEffectList() = 0;

    // Play and stop under the app lock (Kestlib::scenePlay / sceneStop); 0 on
    // success. An effect goes to the effects manager, a scene to the player.
    virtual unsigned scenePlay(DMXScene* scene, SceneWnd* wnd) = 0;
    virtual unsigned sceneStop(DMXScene* scene, SceneWnd* wnd, bool quick) = 0;
    // Null until the effects manager exists.
    virtual EffectsManager* effectsManager() = 0;
    // Kestlib::trigger: the scene player, then every effect player.
    virtual void trigger(int kind) = 0;

    // Followers are told of a scene's change (FollowerManager::notifyScene);
    // nothing when there is no follower server.
    virtual void notifyScene(DMXScene* scene, int action) {}
    // Where state, trigger, beat and channel news go; null for none.
    virtual EngineObserver* observer() { return nullptr; }
    // A frame's sound file, played asynchronously; the default plays it on
    // the system's sound device.
    virtual void playSound(const vexa::VXString& path);
};
