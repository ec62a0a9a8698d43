// Dialog launchers and device glue: the windows open Kestlib's dialogs
// through the application object, and device selection, removal and redraws
// pass through it. Every window and dialog pointer may be null (no window).
#include <thread>
#include <unordered_set>
#include "manager/Kestlib.h"
#include "manager/engine/EffectsManager.h"
#include "manager/engine/SceneManager.h"
#include "model/DMXDevice.h"
#include "model/DMXFrame.h"
#include "model/DMXScene.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXUUID.h"

using vexa::VXString;
using vexa::VXThreadMutexGuard;

namespace {
// The thread that loaded the library runs the user interface (the programs'
// main thread; the tests' main thread).
const std::thread::id g_uiThread = std::this_thread::get_id();
}

// ---- the scene editor ------------------------------------------------------

KestlibSceneEditor* Kestlib::sceneEditor()
{
    return m_dialogs ? m_dialogs->sceneEditor(true) : nullptr;
}

KestlibSceneEditor* Kestlib::madeSceneEditor() const
{
    return m_dialogs ? m_dialogs->sceneEditor(false) : nullptr;
}

void Kestlib::openSceneEditor(int op, DMXScene* scene, bool effect, SceneWnd* wnd, KestlibSceneListPanel* list)
{
    if (KestlibSceneEditor* e = sceneEditor()) e->open(KestlibSceneEditor::Op(op), scene, effect, wnd, list);
}

void Kestlib::dlgEditScene(DMXScene* scene, SceneWnd* wnd)
{
    openSceneEditor(KestlibSceneEditor::Edit, scene, false, wnd, nullptr);
}

void Kestlib::dlgCreateScene(KestlibSceneListPanel* list, bool effect)
{
    openSceneEditor(KestlibSceneEditor::Create, nullptr, effect, nullptr, list);
}

void Kestlib::dlgCloneScene(DMXScene* scene, KestlibSceneListPanel* list)
{
    if (scene) openSceneEditor(KestlibSceneEditor::Clone, scene, false, nullptr, list);
}

void Kestlib::dlgCreateSceneFromEffect(DMXScene* effect, KestlibSceneListPanel* list)
{
    if (effect) openSceneEditor(KestlibSceneEditor::SceneFromEffect, effect, false, nullptr, list);
}

void Kestlib::dlgCreateEffectFromScene(DMXScene* scene, KestlibSceneListPanel* list)
{
    if (scene) openSceneEditor(KestlibSceneEditor::EffectFromScene, scene, true, nullptr, list);
}

// ---- modal dialogs -----------------------------------------------------------

int64_t Kestlib::dlgAbout()
{
    return m_dialogs ? m_dialogs->about() : kDialogCancelled;
}

int64_t Kestlib::dlgEditGroup(DMXSceneGroup* group, void* parent)
{
    return m_dialogs && group ? m_dialogs->editGroup(group, parent) : kDialogCancelled;
}

void Kestlib::dlgOrderScenes(KestlibSceneListPanel* list)
{
    if (m_dialogs) m_dialogs->orderScenes(1, list);
}

void Kestlib::dlgOrderEffects(KestlibSceneListPanel* list)
{
    if (m_dialogs) m_dialogs->orderScenes(2, list);
}

void Kestlib::dlgOrderDevices(KestlibDeviceListPanel* list)
{
    if (m_dialogs) m_dialogs->orderDevices(list);
}

void Kestlib::dlgInsertDeviceFromTemplate(KestlibDeviceListPanel* list)
{
    ensureUniverse();
    if (m_dialogs) m_dialogs->insertDevices(list);
}

bool Kestlib::deviceEdit(DMXDevice* device)
{
    ensureUniverse();
    if (!device || !m_dialogs) return false;
    return m_dialogs->editDevice(device);
}

void Kestlib::ensureUniverse()
{
    if (DMXUniverse::getUniverseCount() > 0) return;
    auto* u = new DMXUniverse();
    u->name("DMX Universe");
    u->uuid(vexa::VXUUID::create().toString());
    {
        VXThreadMutexGuard guard(m_appLock);
        DMXUniverse::add(u);
    }
    configChanged();
    if (m_universeListWnd) m_universeListWnd->addUniverseWnd(u);
}

// ---- device glue -------------------------------------------------------------

bool Kestlib::onUiThread() { return std::this_thread::get_id() == g_uiThread; }

void Kestlib::deviceUpdateWindows(DMXDevice* device, int channel)
{
    if (!device) return;
    if (!onUiThread()) {
        // Other threads never reach a window: the news goes through the
        // observer's queue and the windows redraw on their own thread.
        if (EngineObserver* o = observer()) {
            EngineChannelChange c{device, device->id(), channel, device->getChannelValue(channel)};
            o->channelsChanged(&c, 1);
        }
        return;
    }
    if (m_deviceListWnd) m_deviceListWnd->updateChannel(device, channel);
    if (m_selectedDeviceWnd) m_selectedDeviceWnd->updateChannel(device, channel);
}

void Kestlib::deviceUpdateImages(DMXDevice* device)
{
    if (!device) return;
    if (m_deviceListWnd) m_deviceListWnd->updateImage(device);
    if (m_selectedDeviceWnd) m_selectedDeviceWnd->updateImage(device);
}

void Kestlib::setSelectMode(int mode)
{
    m_selectMode.store(mode);
    if (mode == 1 && m_selectedDeviceWnd) m_selectedDeviceWnd->selectDevice(nullptr, 1);
}

void Kestlib::deviceSelect(DMXDevice* device, int action)
{
    const int mode = m_selectMode.load();
    bool follow = true;
    if (m_deviceListWnd) {
        if (mode == 1) {
            m_deviceListWnd->enableDevice(device, 4);
            return;
        }
        follow = m_deviceListWnd->selectDevice(device, action);
    }
    if (mode == 1 || !follow || !m_selectedDeviceWnd) return;
    m_selectedDeviceWnd->selectDevice(device, action);
    // Shown only when a device was added: a deselection must not reopen a
    // panel the user closed.
    if (device && action == 1 && !m_selectedDeviceWnd->isShown()) m_selectedDeviceWnd->show();
}

bool Kestlib::deviceRemove(DMXDevice* device)
{
    if (isConsoleMode() || !device) return false;
    removeFromRig({device}, nullptr);
    return true;
}

bool Kestlib::universeRemove(DMXUniverse* universe)
{
    if (isConsoleMode() || !universe) return false;
    removeFromRig(universeDevices(universe), universe);
    return true;
}

std::vector<DMXDevice*> Kestlib::universeDevices(const DMXUniverse* universe)
{
    std::vector<DMXDevice*> out;
    if (!universe) return out;
    for (auto it = DMXDevice::iterator(); it.hasNext();) {
        DMXDevice* d = it.next();
        if (d && (d->universe() == universe || d->unpatchedIn() == universe)) out.push_back(d);
    }
    return out;
}

namespace {

std::unordered_set<int> idsOf(const std::vector<DMXDevice*>& devices)
{
    std::unordered_set<int> ids;
    for (const DMXDevice* d : devices)
        if (d) ids.insert(d->id());
    return ids;
}

bool namesAny(const DMXFrameSet* set, const std::unordered_set<int>& ids)
{
    for (int i = 0; i < set->getFrameCount(); ++i) {
        const DMXFrame* f = set->getFrame(i);
        for (int k = 0; k < f->getSnapshotCount(); ++k)
            if (ids.count(f->getSnapshot(k)->deviceId())) return true;
    }
    return false;
}

bool namesAny(const DMXScene* s, const std::unordered_set<int>& ids)
{
    for (int id : s->deviceIds())
        if (ids.count(id)) return true;
    for (int i = 0; i < s->getFrameSetCount(); ++i)
        if (namesAny(s->getFrameSet(i), ids)) return true;
    return namesAny(s->getStartFrameSet(), ids) || namesAny(s->getEndFrameSet(), ids);
}

} // namespace

bool Kestlib::endsWithout(const DMXScene* scene, const std::unordered_set<int>& gone)
{
    SceneManager* sp = m_scenePlayer.load();
    EffectsManager* em = m_effectsManager.load();
    return (sp && sp->endsWithout(scene, gone)) || (em && em->endsWithout(scene, gone));
}

void Kestlib::removeFromRig(const std::vector<DMXDevice*>& devices, DMXUniverse* universe)
{
    if (m_selectedDeviceWnd) m_selectedDeviceWnd->selectDevice(nullptr, 1);
    KestlibSceneEditor* editor = madeSceneEditor();
    for (DMXDevice* d : devices) {
        if (m_deviceListWnd) m_deviceListWnd->removeDevice(d);
        if (editor) editor->deviceDeleted(d);
    }
    const std::unordered_set<int> ids = idsOf(devices);
    {
        // The players hold devices and read the frames from their threads:
        // off every player first, then out of the show and the rig, in one
        // locked step.
        VXThreadMutexGuard guard(m_appLock);
        // What has nothing left to do without these devices would stay lit
        // on the buttons (here and on the remotes) while it plays nothing:
        // it ends with them.
        std::vector<DMXScene*> ending;
        for (vexa::VXList<DMXScene*>* list : {&m_scenes, &m_effects})
            for (auto it = list->iterator(false); it.hasNext();) {
                DMXScene* s = it.next();
                // Their steps go with them: a later device of the same id
                // must never be driven by them. endsWithout does not go by
                // the devices a frame names, so it judges the same after the
                // steps went as the question did before.
                if (s && s->removeDevices(ids) && s->manager() && endsWithout(s, ids)) ending.push_back(s);
            }
        SceneManager* sp = m_scenePlayer.load();
        EffectsManager* em = m_effectsManager.load();
        for (DMXDevice* d : devices) {
            if (sp) sp->forgetDevice(d);
            if (em) em->forgetDevice(d);
            DMXDevice::remove(d);
        }
        if (universe) DMXUniverse::remove(universe);
        for (DMXScene* s : ending) detachScene(s);
    }
    if (m_deviceListWnd) m_deviceListWnd->onRefresh();
    configChanged();
}

std::vector<Kestlib::DeviceUse> Kestlib::scenesUsingDevice(const DMXDevice* device)
{
    if (!device) return {};
    return scenesUsingDevices({const_cast<DMXDevice*>(device)});
}

std::vector<Kestlib::DeviceUse> Kestlib::scenesUsingDevices(const std::vector<DMXDevice*>& devices)
{
    std::vector<DeviceUse> out;
    const std::unordered_set<int> ids = idsOf(devices);
    if (ids.empty()) return out;
    // The players change the lists' run-time state only: the walk is short.
    VXThreadMutexGuard guard(m_appLock);
    for (vexa::VXList<DMXScene*>* list : {&m_scenes, &m_effects})
        for (auto it = list->iterator(false); it.hasNext();) {
            const DMXScene* s = it.next();
            if (!s || !namesAny(s, ids)) continue;
            const bool playing = s->manager() != nullptr;
            out.push_back({s->name(), s->effect(), playing, playing && endsWithout(s, ids)});
        }
    return out;
}

void Kestlib::getEnabledDevices(vexa::VXList<DMXDevice*>& out)
{
    if (m_deviceListWnd) m_deviceListWnd->getEnabledDevices(out);
}
