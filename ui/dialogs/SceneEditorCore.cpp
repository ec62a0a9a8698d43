// The scene editor over the application object theMgrBase.
#include "ui/dialogs/SceneEditorCore.h"
#include "manager/Kestlib.h"
#include "manager/engine/EffectsManager.h"
#include "manager/engine/EngineObserver.h"
#include "manager/engine/SceneManager.h"
#include "model/DMXDevice.h"
#include "model/DMXScene.h"
#include "ui/dialogs/EditSceneDialog.h"

namespace {

// Forwards the editor's requests to theMgrBase. The players, list windows and observer are reached
// through pointers that may be null, and a request to a missing one is dropped.
class MgrSceneEditorCore : public SceneEditorCore {
public:
    bool isManagerMode() override { return theMgrBase.isManagerMode(); }

    void setPlayersEnabled(bool enabled) override
    {
        // The two are tested separately, so that one still pauses or resumes when the other is
        // missing.
        if (SceneManager* p = theMgrBase.scenePlayer()) p->setEnabled(enabled);
        if (EffectsManager* e = theMgrBase.effectsManager()) e->setEnabled(enabled);
    }

    // All off starts an effect's choice, all on ends any choice: from the
    // one to the other (and in select mode) the list marks the chosen devices.
    void enableAllDevices(bool enabled) override
    {
        KestlibDeviceListPanel* list = theMgrBase.m_deviceListWnd;
        if (!list) return;
        // Walks DMXDevice's own iterator and gives each device mark 1 when enabling or 3 when not.
        // An effect's choice is then built by calling enableDevice for the chosen ones, which sets
        // them back to 1.
        for (auto it = DMXDevice::iterator(); it.hasNext();) list->enableDevice(it.next(), enabled ? 1 : 3);
        list->setChoosing(!enabled);
    }

    void enableDevice(DMXDevice* device) override
    {
        if (KestlibDeviceListPanel* list = theMgrBase.m_deviceListWnd) list->enableDevice(device, 1);
    }

    void setSelectMode(int mode) override
    {
        theMgrBase.setSelectMode(mode);
        // Only mode 1 touches the choosing state. Leaving that mode does not end it;
        // enableAllDevices(true) does.
        if (mode == 1)
            if (KestlibDeviceListPanel* list = theMgrBase.m_deviceListWnd) list->setChoosing(true);
    }
    void getEnabledDevices(vexa::VXList<DMXDevice*>& out) override { theMgrBase.getEnabledDevices(out); }
    void deviceUpdateWindows(DMXDevice* device, int channel) override { theMgrBase.deviceUpdateWindows(device, channel); }
    int grandMaster() override { return theMgrBase.grandMaster(); }
    vexa::VXThreadMutex& appLock() override { return theMgrBase.appLock(); }

    // The caller gets its own vector, so groups added later do not appear in it. The pointers
    // still refer to the show's own groups.
    std::vector<DMXSceneGroup*> groups(bool effects) override
    {
        std::vector<DMXSceneGroup*> out;
        for (auto it = effects ? theMgrBase.effectGroups() : theMgrBase.sceneGroups(); it.hasNext();)
            out.push_back(it.next());
        return out;
    }

    std::vector<DMXScene*> effects() override
    {
        vexa::VXArray<DMXScene*> list;
        // Kind 2 stands for effects, as in OrderScenesDialog.
        theMgrBase.sceneGetList(list, 2);
        std::vector<DMXScene*> out;
        for (int i = 0; i < int(list.size()); ++i) out.push_back(list.get(i));
        return out;
    }

    void sceneCreate(DMXScene* scene) override { theMgrBase.sceneCreate(scene); }

    // Both players are told, because the caller need not know which one holds the scene.
    void forgetScene(DMXScene* scene) override
    {
        if (SceneManager* p = theMgrBase.scenePlayer()) p->forget(scene);
        if (EffectsManager* e = theMgrBase.effectsManager()) e->forget(scene);
    }

    void configChanged() override { theMgrBase.configChanged(); }

    KestlibSceneListPanel* listPanel(bool effects) override
    {
        return effects ? theMgrBase.m_effectListWnd : theMgrBase.m_sceneListWnd;
    }

    // Reports the scene's present status as if it had just changed; the status itself is not
    // altered.
    void repaintScene(DMXScene* scene, SceneWnd* wnd) override
    {
        // The button is redrawn the way a change of state redraws it.
        if (EngineObserver* o = theMgrBase.observer())
            o->sceneStateChanged({scene, scene->id(), scene->effect(), scene->status(), wnd});
    }
};

} // namespace

// The window takes ownership of the core object, and the caller receives the window as a raw
// pointer.
KestlibSceneEditor* createSceneEditor(QWidget* owner)
{
    return new SceneEditorWindow(std::make_unique<MgrSceneEditorCore>(), owner);
}
