#include "manager/engine/SceneManager.h"
#include <algorithm>
#include "manager/engine/EffectsManager.h"
#include "manager/engine/EngineHost.h"
#include "model/DMXChannel.h"
#include "model/DMXDevice.h"
#include "model/DMXFrame.h"
#include "model/DMXScene.h"
#include "model/DMXUniverse.h"
#include "platform/vexacore/VXLog.h"

using vexa::VXThreadMutexGuard;

namespace {

// Channel types that fade; every other type jumps at the first tick.
bool fades(int type)
{
    return type == DMXChannel::Dimmer || (type >= DMXChannel::Red && type <= DMXChannel::White);
}

int clampValue(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

template <class T, class F>
void forEach(vexa::VXIterator<T> it, F f)
{
    while (it.hasNext()) f(it.next());
}

} // namespace

SceneManager::SceneManager(int mode, EngineHost& host, EngineClock& clock)
    : m_host(host), m_clock(clock), m_mode(mode == EffectPlayer ? EffectPlayer : ScenePlayer),
      m_wakeTime(clock.now()), m_savedFrame(std::make_unique<DMXFrame>())
{
    setName(m_mode == ScenePlayer ? "SceneManager" : "EffectPlayer");
}

SceneManager::~SceneManager()
{
    VXThread::stop(true);
    // A player stopped where it stood (shut-down) leaves its scene playing;
    // the scene must not keep pointing at a deleted player, nor its devices
    // stay held.
    VXThreadMutexGuard guard(m_lock);
    releaseDevices();
    for (DMXScene* s : {m_scene, m_nextScene})
        if (s && s->manager() == this) s->manager(nullptr);
}

void SceneManager::stop(bool wait)
{
    VXThread::stop(false);
    m_wake.raise();
    if (wait) VXThread::stop(true);
}

// ---- queries -----------------------------------------------------------

bool SceneManager::enabled() const
{
    VXThreadMutexGuard guard(m_lock);
    return m_enabled;
}

DMXScene* SceneManager::scene() const
{
    VXThreadMutexGuard guard(m_lock);
    return m_scene;
}

DMXScene* SceneManager::nextScene() const
{
    VXThreadMutexGuard guard(m_lock);
    return m_nextScene;
}

int SceneManager::setIndex() const
{
    VXThreadMutexGuard guard(m_lock);
    return m_setIndex;
}

bool SceneManager::quickStop() const
{
    VXThreadMutexGuard guard(m_lock);
    return m_quickStop;
}

bool SceneManager::triggerReady() const
{
    VXThreadMutexGuard guard(m_lock);
    return (m_triggerKind == TriggerManual || m_triggerKind == TriggerAny) && m_triggersReceived < m_triggersExpected;
}

size_t SceneManager::targetCount() const
{
    VXThreadMutexGuard guard(m_lock);
    return m_targets.size();
}

size_t SceneManager::deviceCount() const
{
    VXThreadMutexGuard guard(m_lock);
    return size_t(m_devices.size());
}

size_t SceneManager::waitingDeviceCount() const
{
    VXThreadMutexGuard guard(m_lock);
    return size_t(m_waitingDevices.size());
}

size_t SceneManager::waitedEffectCount() const
{
    VXThreadMutexGuard guard(m_lock);
    return m_waitedEffects.size();
}

// ---- requests from other threads ----------------------------------------

void SceneManager::playScene(DMXScene* scene, SceneWnd* wnd)
{
    if (!scene) return;
    VXThreadMutexGuard guard(m_lock);
    if (m_scene) {
        // The one pending place; an earlier pending scene is dropped.
        m_nextScene = scene;
        m_nextSceneWnd = wnd;
        stopScene(false);
        return;
    }
    startScene(scene, wnd);
}

void SceneManager::stopScene(bool quick)
{
    VXThreadMutexGuard guard(m_lock);
    if (!m_scene) return;
    if (quick) {
        // Sticks until the scene has finished: a later plain stop does not undo it.
        m_quickStop = true;
        m_wakeTime = m_clock.now();
        if (m_setIndex == EndSequence) {
            // The fade in progress ends at the next tick too.
            for (SceneDeviceTarget& t : m_targets) {
                t.start = int(t.value);
                t.steps = 1;
                t.done = 0;
                t.step = t.target - t.value;
            }
            m_holdPasses = m_targets.empty() ? 0 : 1;
        }
    }
    const int status = m_scene->status();
    if (status == Stopping || status == Stopped) {
        // A stop while stopping no longer lets a pending trigger hold the
        // end sequence (shut-down repeats its stop until nothing plays).
        const bool held = m_triggersReceived < m_triggersExpected;
        m_triggersReceived = std::max(m_triggersReceived, m_triggersExpected);
        reportTrigger();
        // Otherwise the end sequence goes on as it was: a wake would step
        // its fade in progress early.
        if (held || quick) m_wake.raise();
        return;
    }
    enterEndSequence();
    resetRunCounters();
    nextFrame();
    m_wake.raise();
}

void SceneManager::setEnabled(bool enabled)
{
    VXThreadMutexGuard guard(m_lock);
    m_enabled = enabled;
}

void SceneManager::trigger(int kind)
{
    VXThreadMutexGuard guard(m_lock);
    if (kind != m_triggerKind && m_triggerKind != TriggerAny) return;
    if (kind == TriggerManual)
        ++m_triggersReceived;
    else
        m_triggersReceived = m_triggersExpected;
    reportTrigger();
}

// ---- internal steps, player lock held -----------------------------------

void SceneManager::resetRunCounters()
{
    m_setLoop = 0;
    m_triggersReceived = 0;
    m_triggersExpected = 0;
    m_frameIndex = -1;
    m_wakeTime = m_clock.now();
}

// Makes the scene current at the start of its start sequence.
void SceneManager::takeScene(DMXScene* scene, SceneWnd* wnd)
{
    m_nextScene = nullptr;
    m_nextSceneWnd = nullptr;
    m_scene = scene;
    m_sceneWnd = wnd;
    scene->manager(this);
    m_sceneLoop = 0;
    resetRunCounters();
    collectDevices();
    m_setIndex = StartSequence;
    m_frameSet = scene->getStartFrameSet();
    setSceneState(Starting);
}

// A request of another thread (never the pass: it would wake itself).
void SceneManager::startScene(DMXScene* scene, SceneWnd* wnd)
{
    takeScene(scene, wnd);
    resetRunCounters();
    nextFrame();
    m_wake.raise();
}

void SceneManager::collectDevices()
{
    dropFrame();
    releaseDevices();
    forEach(DMXUniverse::iterator(), [this](DMXUniverse* u) {
        if (!u) return;
        forEach(u->devices(), [this](DMXDevice* d) {
            if (!d) return;
            if (m_mode == ScenePlayer) {
                if (!d->excludeFromScenes()) m_devices.add(d, true);
                return;
            }
            bool wanted = false;
            for (int i = 0; i < m_scene->getDeviceCount() && !wanted; ++i)
                wanted = m_scene->getDevice(i) == d->id();
            if (!wanted) return;
            if (d->acquire(this))
                m_devices.add(d, true);
            else
                m_waitingDevices.add(d, true);
        });
    });
    rebuildDeviceIndex();
}

void SceneManager::acquireWaitingDevices()
{
    if (m_waitingDevices.size() == 0) return;
    bool moved = false;
    auto it = m_waitingDevices.iterator(false);
    while (it.hasNext()) {
        DMXDevice* d = it.next();
        if (d && d->acquire(this)) {
            it.remove();
            m_devices.add(d, true);
            moved = true;
        }
    }
    if (moved) rebuildDeviceIndex();
}

void SceneManager::rebuildDeviceIndex()
{
    m_held.clear();
    int offset = 0;
    forEach(m_devices.iterator(false), [&](DMXDevice* d) {
        const int channels = std::max(0, d->getChannelCount(false));
        m_held.push_back({d->id(), d, offset, channels});
        offset += channels;
    });
    m_deviceIndex = m_held;
    std::stable_sort(m_deviceIndex.begin(), m_deviceIndex.end(),
                     [](const DeviceSlot& a, const DeviceSlot& b) { return a.id < b.id; });
    m_frameValues.assign(size_t(offset), -1);
}

void SceneManager::selectFrameSet(int index)
{
    m_setIndex = index;
    m_frameSet = m_scene->getFrameSet(index);
    setSceneState(Running);
}

void SceneManager::enterEndSequence()
{
    m_setIndex = EndSequence;
    m_frameSet = m_scene->getEndFrameSet();
    setSceneState(Stopping);
}

bool SceneManager::nextFrame()
{
    if (!m_scene) return false;
    for (;;) {
        const int count = m_frameSet ? m_frameSet->getFrameCount() : 0;
        if (count > 0) {
            ++m_frameIndex;
            if (m_frameIndex < count) {
                startFrame(m_frameSet->getFrame(m_frameIndex));
                return true;
            }
            m_frameIndex = 0;
            ++m_setLoop;
            const int loops = m_frameSet->loopcount();
            // A quick stop does not loop an end sequence again: one that
            // loops for ever would otherwise never end.
            const bool forever = loops == 0 && !(m_setIndex == EndSequence && m_quickStop);
            if (forever || m_setLoop < loops) {
                startFrame(m_frameSet->getFrame(m_frameIndex));
                return true;
            }
        }
        m_setLoop = 0;
        m_frameIndex = -1;
        if (m_setIndex == StartSequence) {
            if (m_scene->getFrameSetCount() > 0)
                selectFrameSet(0);
            else
                enterEndSequence();
            continue;
        }
        if (m_setIndex >= 0) {
            DMXFrameSet* finished = m_frameSet;
            if (m_setIndex + 1 < m_scene->getFrameSetCount()) {
                selectFrameSet(m_setIndex + 1);
                continue;
            }
            ++m_sceneLoop;
            const int loops = m_scene->loopcount();
            if (finished && finished->getFrameCount() > 0 && (loops == 0 || m_sceneLoop < loops))
                selectFrameSet(0);
            else
                enterEndSequence();
            continue;
        }
        // End sequence over.
        finishScene();
        if (!m_nextScene) return false;
        takeScene(m_nextScene, m_nextSceneWnd);
    }
}

void SceneManager::startFrame(DMXFrame* frame)
{
    if (!frame) return;
    const bool instant = m_setIndex == EndSequence && m_quickStop;
    const int64_t duration = instant ? 0 : EngineClock::secondsToNs(frame->duration());
    acquireWaitingDevices();
    dropFrame();
    switch (frame->action()) {
    case Delay:
        m_wakeTime = m_clock.now() + duration;
        break;
    case Save: {
        auto it = m_devices.iterator(false);
        m_savedFrame->takeDeviceSnapshot(it, true);
        break;
    }
    case EffectStart:
    case EffectStop:
    case EffectStopAll:
    case EffectStopGroup:
        queueEffectAction(*frame);
        break;
    case Sound: {
        const vexa::VXString path = frame->value().toString();
        if (!path.empty()) m_host.playSound(path);
        break;
    }
    case Restore:
        buildTargets(*m_savedFrame, duration);
        break;
    default:
        buildTargets(*frame, duration);
        break;
    }
    // Under a quick stop the end sequence waits for no trigger either.
    if (frame->trigger() != TriggerAuto && !instant) {
        m_triggerKind = frame->trigger();
        ++m_triggersExpected;
    }
    reportTrigger();
}

void SceneManager::buildTargets(const DMXFrame& source, int64_t duration)
{
    // The source's values, looked up once per frame instead of once per
    // channel: the first snapshot of a channel wins.
    std::fill(m_frameValues.begin(), m_frameValues.end(), -1);
    const int snapshots = source.getSnapshotCount();
    for (int i = 0; i < snapshots; ++i) {
        const DMXChannelSnapshot& s = *source.getSnapshot(i);
        auto it = std::lower_bound(m_deviceIndex.begin(), m_deviceIndex.end(), s.deviceId(),
                                   [](const DeviceSlot& d, int id) { return d.id < id; });
        for (; it != m_deviceIndex.end() && it->id == s.deviceId(); ++it) {
            if (s.channel() < 0 || s.channel() >= it->channels) continue;
            int& slot = m_frameValues[size_t(it->offset + s.channel())];
            if (slot < 0) slot = clampValue(s.value().toInt32());
        }
    }
    const int64_t steps64 = duration >= m_tick ? (duration + m_tick - 1) / m_tick : 1;
    const int fadeSteps = int(std::min<int64_t>(steps64, 1 << 30));
    for (const DeviceSlot& h : m_held) {
        DMXDevice* d = h.device;
        // The scene player leaves a device alone while an effect holds it.
        if (m_mode == ScenePlayer && d->reserved()) continue;
        // Channels added since the device was taken are left to the next scene.
        const int channels = std::min(h.channels, d->getChannelCount(false));
        for (int c = 0; c < channels; ++c) {
            const DMXChannel* ch = d->getChannel(c);
            const int type = ch ? ch->type() : DMXChannel::Unknown;
            // A Fixed channel always carries its fixed value.
            if (type == DMXChannel::Fixed) continue;
            const int cur = d->getChannelValue(c);
            if (cur < 0) continue;   // device in no universe: nothing to write
            const int slot = m_frameValues[size_t(h.offset + c)];
            const int tgt = slot < 0 ? 0 : slot;
            if (cur == tgt) continue;
            const int steps = fades(type) ? fadeSteps : 1;
            m_targets.push_back({d, c, double(cur), double(tgt), double(tgt - cur) / steps, cur, steps, 0});
        }
    }
    // Channels that jump are set at the first pass; the frame still lasts
    // its duration, or a loop of such frames would strobe at the tick rate.
    if (!m_targets.empty()) m_holdPasses = fadeSteps;
}

void SceneManager::dropFrame()
{
    m_targets.clear();
    m_holdPasses = 0;
}

void SceneManager::queueEffectAction(const DMXFrame& frame)
{
    EffectRequest r;
    r.action = frame.action();
    const auto& ids = frame.effectIds();
    r.ids.assign(ids.begin(), ids.end());
    r.quick = frame.quickEffectStop();
    r.wait = frame.waitForEffectCompletion();
    r.self = m_scene;
    r.epoch = m_epoch;
    m_requests.push_back(std::move(r));
}

void SceneManager::stepTargets(int master, bool report)
{
    vexa::VXLog& log = vexa::VXLog::platform();
    const bool debug = log.isEnabled(vexa::VXLog::Debug);
    size_t keep = 0;
    for (size_t i = 0; i < m_targets.size(); ++i) {
        SceneDeviceTarget& t = m_targets[i];
        ++t.done;
        const int target = int(t.target);
        // Non-negative numerator, so the division truncates toward zero.
        const int64_t num = int64_t(t.start) * t.steps + int64_t(target - t.start) * t.done;
        const int v = t.done >= t.steps ? target : int(num / t.steps);
        t.value = v;
        if (debug) log.debug("SceneManager: set channel %d = %d", t.device->base() + t.channel, v);
        t.device->setChannelValue(t.channel, vexa::VXValue(v), master);
        if (report) m_changes.push_back({t.device, t.device->id(), t.channel, v});
        if (t.done < t.steps) m_targets[keep++] = t;
    }
    m_targets.resize(keep);
}

void SceneManager::setSceneState(int state)
{
    if (!m_scene || m_scene->status() == state) return;
    m_scene->status(state);
    if (EngineObserver* obs = m_host.observer())
        obs->sceneStateChanged({m_scene, m_scene->id(), m_scene->effect(), state, m_sceneWnd});
    m_host.notifyScene(m_scene, kNotifyChanged);
}

void SceneManager::finishScene()
{
    if (!m_scene) return;
    releaseDevices();
    // Nothing of the scene may keep writing once it has stopped.
    dropFrame();
    m_scene->manager(nullptr);
    setSceneState(Stopped);
    m_quickStop = false;
    m_triggersReceived = 0;
    m_triggersExpected = 0;
    reportTrigger();
    if (m_mode == EffectPlayer && m_scene->effect()) VXThread::stop(false);
    m_sceneWnd = nullptr;
    m_scene = nullptr;
}

void SceneManager::releaseDevices()
{
    forEach(m_devices.iterator(false), [this](DMXDevice* d) {
        if (d) d->release(this);
    });
    m_devices.clear();
    m_waitingDevices.clear();
    m_held.clear();
    m_deviceIndex.clear();
}

void SceneManager::reportTrigger()
{
    if (m_mode != ScenePlayer) return;
    const bool ready = (m_triggerKind == TriggerManual || m_triggerKind == TriggerAny) &&
                       m_triggersReceived < m_triggersExpected;
    if (ready == m_triggerShown) return;
    m_triggerShown = ready;
    if (EngineObserver* obs = m_host.observer()) obs->triggerReadyChanged(ready);
}

// ---- the pass ----------------------------------------------------------

void SceneManager::runEffectActions()
{
    {
        VXThreadMutexGuard guard(m_lock);
        if (m_requests.empty()) return;
        m_requestsRunning.swap(m_requests);
    }
    // (effect waited for, scene whose frame asked)
    std::vector<std::pair<DMXScene*, DMXScene*>> waited;
    {
        // The app lock first, our own lock not held: play and stop take the
        // effects manager's and other players' locks (ours too, for stop all).
        VXThreadMutexGuard app(m_host.appLock());
        {
            // Requests of a scene the application object took us off (show
            // cleared or loaded, scene deleted) while we waited for its lock
            // are void: their ids may name another show's effects by now.
            VXThreadMutexGuard guard(m_lock);
            m_requestsRunning.erase(std::remove_if(m_requestsRunning.begin(), m_requestsRunning.end(),
                                                   [this](const EffectRequest& r) { return r.epoch != m_epoch; }),
                                    m_requestsRunning.end());
        }
        const bool effectList = m_host.hasEffectList();
        std::vector<DMXScene*> stopped;
        for (const EffectRequest& r : m_requestsRunning) {
            switch (r.action) {
            case EffectStart:
                if (!effectList) break;
                for (int id : r.ids) {
                    DMXScene* s = m_host.sceneFind(id);
                    // Checked under the app lock; the effects manager checks again.
                    if (s && s->effect() && s->status() == Stopped && !s->manager()) m_host.scenePlay(s, nullptr);
                }
                break;
            case EffectStop:
                if (!effectList) break;
                for (int id : r.ids) {
                    DMXScene* s = m_host.sceneFind(id);
                    if (!s || !s->effect()) continue;
                    m_host.sceneStop(s, nullptr, r.quick);
                    if (r.wait) waited.emplace_back(s, r.self);
                }
                break;
            case EffectStopGroup:
                if (!effectList) break;
                for (int id : r.ids) {
                    DMXSceneGroup* g = m_host.sceneGroupFind(id);
                    if (!g) continue;
                    for (int i = 0; i < g->count(); ++i) {
                        DMXScene* s = g->scene(i);
                        if (!s || s == r.self) continue;
                        m_host.sceneStop(s, nullptr, r.quick);
                        if (r.wait) waited.emplace_back(s, r.self);
                    }
                }
                break;
            case EffectStopAll:
                if (EffectsManager* em = m_host.effectsManager()) {
                    stopped.clear();
                    em->stopAll(r.wait ? &stopped : nullptr, r.quick);
                    for (DMXScene* s : stopped) waited.emplace_back(s, r.self);
                }
                break;
            default:
                break;
            }
        }
        // Still under the app lock: once it is released the show may be
        // cleared, and these scenes with it.
        if (!waited.empty()) {
            VXThreadMutexGuard guard(m_lock);
            for (const auto& [s, self] : waited) {
                // Never wait for ourselves: we would wait for ever. Nor on
                // behalf of a scene that is no longer ours.
                if (s == self || self != m_scene) continue;
                if (std::find(m_waitedEffects.begin(), m_waitedEffects.end(), s) == m_waitedEffects.end())
                    m_waitedEffects.push_back(s);
            }
        }
    }
    m_requestsRunning.clear();
}

bool SceneManager::advanceDue(int64_t now) const
{
    return m_scene && m_enabled && now >= m_wakeTime && m_triggersReceived >= m_triggersExpected &&
           m_waitedEffects.empty();
}

int64_t SceneManager::pass()
{
    runEffectActions();
    const int64_t start = m_clock.now();
    // Read before our lock: the host may guard the master levels with its own.
    const int master = m_host.grandMaster();
    EngineObserver* obs = m_host.observer();
    bool due;
    {
        VXThreadMutexGuard guard(m_lock);
        // Each look at the requests lowers the wake and reads the time under
        // the lock: a request made after `start` was read (its frame begins
        // later than that) is seen now, or raises the wake again.
        m_wake.lower();
        m_waitedEffects.erase(std::remove_if(m_waitedEffects.begin(), m_waitedEffects.end(),
                                             [](DMXScene* s) { return s->status() == Stopped; }),
                              m_waitedEffects.end());
        due = advanceDue(m_clock.now());
    }
    if (due) {
        // Starting a frame walks the universes' device lists and reads the
        // devices' channels, stepping writes them; the application object
        // edits all of these under the app lock, so a pass with work holds
        // it too (taken before ours). Fail-fast list walks would otherwise
        // throw on this thread when an edit lands in the middle.
        VXThreadMutexGuard app(m_host.appLock());
        VXThreadMutexGuard guard(m_lock);
        m_wake.lower();
        if (advanceDue(m_clock.now())) {
            bool go = true;
            if (!frameInProgress()) go = nextFrame();
            if (go && frameInProgress() && m_triggersReceived >= m_triggersExpected) {
                if (obs && m_changes.capacity() < m_targets.size()) m_changes.reserve(m_targets.size());
                stepTargets(master, obs != nullptr);
                if (m_holdPasses > 0) --m_holdPasses;
            }
        }
    }
    if (obs && !m_changes.empty()) obs->channelsChanged(m_changes.data(), m_changes.size());
    m_changes.clear();
    runEffectActions();
    return start + m_tick;
}

int SceneManager::run()
{
    vexa::VXLog& log = vexa::VXLog::platform();
    log.info("SceneManager: started");
    m_clock.prepareThread("SceneManager");
    int64_t due = m_clock.now();
    while (runnable()) {
        pass();
        if (!runnable()) break;
        due = EngineClock::nextDue(due, m_tick, m_clock.now());
        // Woken: the pass that takes the request is the new origin of the
        // schedule, so the step after it is a whole period later.
        if (m_clock.waitUntil(due, m_wake)) due = m_clock.now();
    }
    log.info("SceneManager: stopped");
    return 0;
}
