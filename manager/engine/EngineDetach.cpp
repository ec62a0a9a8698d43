// Detaching players from the show: what the application object calls, with
// the app lock held, before it deletes scenes, effects or devices that a
// player may still point at. Nothing here waits for a thread.
#include <algorithm>
#include "manager/engine/EffectsManager.h"
#include "manager/engine/SceneManager.h"
#include "model/DMXDevice.h"
#include "model/DMXFrame.h"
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

bool EffectsManager::endsWithout(const DMXScene* effect, const std::unordered_set<int>& gone) const
{
    VXThreadMutexGuard guard(m_lock);
    for (SceneManager* p : m_players)
        if (p->scene() == effect) return p->endsWithout(effect, gone);
    return false;
}

bool SceneManager::endsWithout(const DMXScene* scene, const std::unordered_set<int>& gone)
{
    VXThreadMutexGuard guard(m_lock);
    if (!scene || m_scene != scene) return false;
    // Effect actions its frames queued that no pass has run yet.
    if (!m_requests.empty()) return false;
    // A Fade, Switch or Restore sets every device the player holds, to 0
    // where its frame has no value: which devices a frame names does not
    // matter, only whether a held one stays. An effect also keeps those it
    // holds reserved and takes those it waits for.
    bool keeps = false;
    for (vexa::VXList<DMXDevice*>* list : {&m_devices, &m_waitingDevices})
        for (auto it = list->iterator(false); it.hasNext() && !keeps;)
            if (const DMXDevice* d = it.next(); d && !gone.count(d->id())) keeps = true;
    if (keeps && m_mode == EffectPlayer) return false;
    // The fade in progress, while it still changes a device that stays.
    for (const SceneDeviceTarget& t : m_targets)
        if (t.device && !gone.count(t.device->id())) return false;
    auto works = [keeps](const DMXFrame& f) {
        switch (f.action()) {
        case Delay:
        case Save: return false;
        case EffectStart:
        case EffectStop:
        case EffectStopGroup: return !f.effectIds().isEmpty();
        case EffectStopAll: return true;
        case Sound: return !f.value().toString().empty();
        default: return keeps;   // sets the held devices, as startFrame does
        }
    };
    auto anyFrom = [&works](const DMXFrameSet* set, int from) {
        if (!set) return false;
        for (int i = std::max(from, 0); i < set->getFrameCount(); ++i)
            if (works(*set->getFrame(i))) return true;
        return false;
    };
    // The rest of this pass through the current sequence, then the sequence
    // again while it loops (an end sequence under a quick stop does not).
    if (anyFrom(m_frameSet, m_frameIndex + 1)) return false;
    if (m_frameSet) {
        const int loops = m_frameSet->loopcount();
        const bool forever = loops == 0 && !(m_setIndex == EndSequence && m_quickStop);
        if ((forever || m_setLoop + 1 < loops) && anyFrom(m_frameSet, 0)) return false;
    }
    if (m_setIndex == EndSequence) return true;
    // The main sets still to come, every one when the scene goes round again.
    const int loops = m_scene->loopcount();
    const bool round = m_setIndex == StartSequence || loops == 0 || m_sceneLoop + 1 < loops;
    for (int i = 0; i < m_scene->getFrameSetCount(); ++i)
        if ((round || i > m_setIndex) && anyFrom(m_scene->getFrameSet(i), 0)) return false;
    return !anyFrom(m_scene->getEndFrameSet(), 0);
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
