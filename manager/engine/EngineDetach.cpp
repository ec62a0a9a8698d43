// Detaching players from the show: what the application object calls, with
// the app lock held, before it deletes scenes, effects or devices that a
// player may still point at. Nothing here waits for a thread.
#include <algorithm>
#include "manager/engine/EffectsManager.h"
#include "manager/engine/SceneManager.h"
#include "model/DMXDevice.h"
#include "model/DMXScene.h"

using vexa::VXThreadMutexGuard;

void SceneManager::detach()
{
    VXThreadMutexGuard guard(m_lock);
    m_nextScene = nullptr;
    m_nextSceneWnd = nullptr;
    m_requests.clear();
    ++m_epoch;
    m_waitedEffects.clear();
    finishScene();
    dropFrame();
    releaseDevices();
}

void SceneManager::forget(DMXScene* scene)
{
    if (!scene) return;
    VXThreadMutexGuard guard(m_lock);
    m_waitedEffects.erase(std::remove(m_waitedEffects.begin(), m_waitedEffects.end(), scene),
                          m_waitedEffects.end());
    if (m_nextScene == scene) {
        m_nextScene = nullptr;
        m_nextSceneWnd = nullptr;
    }
    if (m_scene != scene) return;
    // Actions its frames queued are void, those being run included.
    ++m_epoch;
    finishScene();
    if (m_nextScene) startScene(m_nextScene, m_nextSceneWnd);
}

bool SceneManager::stopIfPlaying(DMXScene* scene, bool quick)
{
    VXThreadMutexGuard guard(m_lock);
    if (!scene || m_scene != scene) return false;
    stopScene(quick);
    return true;
}

void SceneManager::forgetDevice(DMXDevice* device)
{
    if (!device) return;
    VXThreadMutexGuard guard(m_lock);
    m_targets.erase(std::remove_if(m_targets.begin(), m_targets.end(),
                                   [device](const SceneDeviceTarget& t) { return t.device == device; }),
                    m_targets.end());
    auto drop = [device](vexa::VXList<DMXDevice*>& list) {
        bool found = false;
        for (auto it = list.iterator(false); it.hasNext();) {
            if (it.next() == device) {
                it.remove();
                found = true;
            }
        }
        return found;
    };
    drop(m_waitingDevices);
    if (drop(m_devices)) {
        device->release(this);
        rebuildDeviceIndex();
    }
}

void EffectsManager::forgetDevice(DMXDevice* device)
{
    VXThreadMutexGuard guard(m_lock);
    for (SceneManager* p : m_players) p->forgetDevice(device);
}

void EffectsManager::detachAll()
{
    VXThreadMutexGuard guard(m_lock);
    for (SceneManager* p : m_players) p->detach();
}

void EffectsManager::forget(DMXScene* scene)
{
    VXThreadMutexGuard guard(m_lock);
    for (SceneManager* p : m_players) p->forget(scene);
}

bool EffectsManager::stopEffect(DMXScene* effect, bool quick)
{
    VXThreadMutexGuard guard(m_lock);
    for (SceneManager* p : m_players)
        if (p->stopIfPlaying(effect, quick)) return true;
    return false;
}
