// What the scene editor needs of the application object: the pause switch
// of the players, the device list's enabled marks and select mode, the
// groups and effects of the show, filing a new scene, and the app lock
// under which it rebuilds a scene's sequences. The program's editor uses
// theMgrBase (createSceneEditor in EditSceneDialog.h); tests use a fake.
#pragma once
#include <vector>
#include "platform/vexacore/VXThreadMutex.h"
#include "vexa/VXList.h"

class DMXDevice;
class DMXScene;
class DMXSceneGroup;
class KestlibSceneListPanel;
class SceneWnd;

class SceneEditorCore {
public:
    virtual ~SceneEditorCore() = default;

    virtual bool isManagerMode() = 0;
    // The scene player and the effects manager pause (false) or step again.
    virtual void setPlayersEnabled(bool enabled) = 0;
    // The device list's enabled marks: all at once, or one device set.
    virtual void enableAllDevices(bool enabled) = 0;
    virtual void enableDevice(DMXDevice* device) = 0;
    virtual void setSelectMode(int mode) = 0;
    virtual void getEnabledDevices(vexa::VXList<DMXDevice*>& out) = 0;
    // A channel value changed on the user-interface thread.
    virtual void deviceUpdateWindows(DMXDevice* device, int channel) = 0;
    virtual int grandMaster() = 0;
    // Guards the rig and the show; taken before any player's lock.
    virtual vexa::VXThreadMutex& appLock() = 0;

    // The groups of scenes or of effects, in list order.
    virtual std::vector<DMXSceneGroup*> groups(bool effects) = 0;
    // The show's effects, in list order.
    virtual std::vector<DMXScene*> effects() = 0;
    // Files a new scene or effect with a fresh id (the show takes it).
    virtual void sceneCreate(DMXScene* scene) = 0;
    // Takes the scene off whatever player has it; app lock held.
    virtual void forgetScene(DMXScene* scene) = 0;
    virtual void configChanged() = 0;
    // The list window of scenes or of effects, null when there is none.
    virtual KestlibSceneListPanel* listPanel(bool effects) = 0;
    // The scene's button is drawn again (its colours may have changed).
    virtual void repaintScene(DMXScene* scene, SceneWnd* wnd) = 0;
};
