// SceneManager: the thread that plays one scene or effect. Mode 1 (the scene
// player) plays the show's scenes one at a time on every device not excluded
// from scenes; mode 2 (an effect player, made by the effects manager) plays
// one effect on the devices it acquires. A pass runs every 25 ms: it starts
// the next frame when the current one is done (delay over, triggers in, fades
// finished) and steps the fades. A start or a stop wakes the thread, so its
// first step is played at once; the passes after it are 25 ms apart from
// there. Only requests that gave the next pass a frame to begin wake it: a
// wake never steps a fade in progress early.
//
// Lock order: app lock, effects manager, player. Frame actions that start or
// stop effects are queued under the player lock and run by the player's own
// thread after it released its lock. The rig (universes, devices, channels)
// is read and written under the app lock only: playScene, stopScene and the
// detach calls expect their caller to hold it, and a pass with work takes it.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>
#include "manager/engine/EngineClock.h"
#include "manager/engine/EngineObserver.h"
#include "platform/vexacore/VXThread.h"
#include "platform/vexacore/VXThreadMutex.h"
#include "vexa/VXList.h"

class DMXDevice;
class DMXFrame;
class DMXFrameSet;
class DMXScene;
class EngineHost;
class SceneWnd;

// One channel change in progress. The value after k of n steps is
// start + (target - start) * k / n, truncated, in integers: the last step
// lands on the target exactly and a fade never moves backwards.
struct SceneDeviceTarget {
    DMXDevice* device;
    int channel;
    double value;    // value reached so far
    double target;   // value to reach
    double step;     // change per tick, signed
    int start;
    int steps;       // ticks the change takes, at least 1
    int done;        // ticks applied
};

class SceneManager : public vexa::VXThread {
public:
    enum Mode { ScenePlayer = 1, EffectPlayer = 2 };
    enum Action {
        Delay = 0, Fade = 1, Switch = 2, Save = 3, Restore = 4, EffectStart = 5, EffectStop = 6,
        EffectStopAll = 7, EffectStopGroup = 8, Sound = 9
    };
    enum Trigger { TriggerAuto = 0, TriggerManual = 1, TriggerBeat = 2, TriggerSound = 3,
                   TriggerDefault = 100, TriggerAny = 101 };
    enum Status { Stopped = 0, Starting = 1, Running = 2, Stopping = 3 };
    // setIndex values besides the main frame set indexes.
    enum { StartSequence = -1, EndSequence = -2 };
    // FollowerManager::notifyScene action for a changed state.
    static constexpr int kNotifyChanged = 2;

    SceneManager(int mode, EngineHost& host, EngineClock& clock = EngineClock::steady());
    ~SceneManager() override;

    // Also ends the thread's sleep.
    void stop(bool wait) override;

    // Starts the scene, or makes it the one pending scene and sends the
    // current one into its end sequence.
    void playScene(DMXScene* scene, SceneWnd* wnd);
    // Sends the current scene into its end sequence; quick makes every
    // remaining frame of it instantaneous.
    void stopScene(bool quick);
    void setEnabled(bool enabled);
    void trigger(int kind);

    int mode() const { return m_mode; }
    bool enabled() const;
    DMXScene* scene() const;
    DMXScene* nextScene() const;
    int setIndex() const;
    bool quickStop() const;
    bool triggerReady() const;
    size_t targetCount() const;
    size_t deviceCount() const;
    size_t waitingDeviceCount() const;
    size_t waitedEffectCount() const;
    // An effect player whose effect has finished (it asked its thread to stop).
    bool finished() const { return !runnable(); }

    // ---- Detach (used by the application object before it deletes scenes
    // or devices; EngineDetach.cpp) ----
    // Ends the current scene at once (no end sequence: devices released,
    // targets dropped, status 0) and drops the pending scene, the queued
    // effect actions and the effects waited for, so that the player refers
    // to nothing of the show afterwards.
    void detach();
    // The same for one scene: ended at once when current (a pending scene
    // then starts), dropped when pending, no longer waited for.
    void forget(DMXScene* scene);
    // stopScene(quick) when `scene` is the current scene; false otherwise.
    bool stopIfPlaying(DMXScene* scene, bool quick);
    // Drops a device that is about to be deleted: released when held, no
    // longer waited for, its fades dropped; the scene plays on without it.
    void forgetDevice(DMXDevice* device);
    // True when `scene` is the current scene and nothing would be left for
    // it to do once the devices of these ids are gone: no channel of a
    // device that stays still changing in the fade in progress; no device
    // that stays held by an effect, nor, for a scene, held for a Fade,
    // Switch or Restore still to come (each sets every held device); no
    // effect to start or stop, no sound to play. The frames still to come
    // are the rest of its sequence, the sequences after it and those its
    // loops bring round again.
    bool endsWithout(const DMXScene* scene, const std::unordered_set<int>& gone);

    // One pass of the run loop; returns when the next pass should start.
    int64_t pass();
    // Carries out the queued effect actions (the pass does so too).
    void runEffectActions();

protected:
    int run() override;

private:
    struct EffectRequest {
        int action;
        std::vector<int> ids;
        bool quick;
        bool wait;
        DMXScene* self;   // the scene whose frame asked; never waited for
        uint64_t epoch;   // m_epoch when queued
    };

    void takeScene(DMXScene* scene, SceneWnd* wnd);
    void startScene(DMXScene* scene, SceneWnd* wnd);
    void collectDevices();
    void acquireWaitingDevices();
    void rebuildDeviceIndex();
    bool nextFrame();
    void startFrame(DMXFrame* frame);
    void buildTargets(const DMXFrame& source, int64_t duration);
    void queueEffectAction(const DMXFrame& frame);
    void stepTargets(int master, bool report);
    void selectFrameSet(int index);
    void enterEndSequence();
    void setSceneState(int state);
    void finishScene();
    void releaseDevices();
    void reportTrigger();
    void resetRunCounters();
    bool advanceDue(int64_t now) const;
    bool frameInProgress() const { return !m_targets.empty() || m_holdPasses > 0; }
    void dropFrame();

    EngineHost& m_host;
    EngineClock& m_clock;
    const int m_mode;
    mutable vexa::VXThreadMutex m_lock{true};
    // Raised with m_lock held by the requests that give the next pass work,
    // lowered with it held by the pass that looks at that work: raised means
    // a request no pass has seen yet.
    EngineWake m_wake;

    // Guarded by m_lock.
    std::vector<SceneDeviceTarget> m_targets;
    // Passes the current frame still lasts, counting the one that applies
    // its first step: a frame whose channels all jump holds as long as a
    // Dimmer fade of the same duration would.
    int m_holdPasses = 0;
    vexa::VXList<DMXDevice*> m_devices;
    vexa::VXList<DMXDevice*> m_waitingDevices;
    std::vector<DMXScene*> m_waitedEffects;
    int64_t m_tick = EngineClock::kTickNs;
    DMXScene* m_scene = nullptr;
    SceneWnd* m_sceneWnd = nullptr;
    DMXScene* m_nextScene = nullptr;
    SceneWnd* m_nextSceneWnd = nullptr;
    int m_setLoop = -1;
    int m_frameIndex = -1;
    int64_t m_wakeTime = 0;
    bool m_enabled = true;
    int m_triggersReceived = 0;
    int m_triggersExpected = 0;
    int m_triggerKind = TriggerAuto;
    bool m_triggerShown = false;
    DMXFrameSet* m_frameSet = nullptr;
    int m_setIndex = -1;
    int m_sceneLoop = -1;
    std::unique_ptr<DMXFrame> m_savedFrame;
    bool m_quickStop = false;
    std::vector<EffectRequest> m_requests;
    // Bumped when detach or forget takes the player off its scene: queued
    // effect actions of that scene are dropped.
    uint64_t m_epoch = 0;

    // Frame start scratch: held devices sorted by id, and one slot per channel
    // of each for the source frame's values (-1 = none).
    struct DeviceSlot { int id; DMXDevice* device; int offset; int channels; };
    std::vector<DeviceSlot> m_held;          // list order of m_devices
    std::vector<DeviceSlot> m_deviceIndex;   // the same, by id
    std::vector<int> m_frameValues;

    // Used by the pass thread only, outside the lock.
    std::vector<EngineChannelChange> m_changes;
    std::vector<EffectRequest> m_requestsRunning;
};
