// EngineObserver: how the playback threads tell the windows what changed.
// Calls come from the player, beat and user-interface threads, sometimes with
// a player's lock held: an implementation only records or queues the news
// (the window layer hands it to its own thread) and never calls back into the
// engine or waits for the user interface.
#pragma once
#include <cstddef>

class DMXDevice;
class DMXScene;
class SceneWnd;

// One channel a player wrote in a pass. The identifier lets a queued
// receiver look the device up again instead of trusting a stale pointer.
struct EngineChannelChange {
    DMXDevice* device;
    int deviceId;
    int channel;   // index within the device
    int value;     // the value set, before the device's scaling
};

struct EngineSceneState {
    DMXScene* scene;
    int sceneId;
    bool effect;
    int status;      // 0 stopped, 1 starting, 2 running, 3 stopping
    SceneWnd* wnd;   // the button the scene was played from; may be null
};

class EngineObserver {
public:
    virtual ~EngineObserver() = default;

    // A scene or effect changed its play state (and so its button's colour).
    virtual void sceneStateChanged(const EngineSceneState& state) {}
    // The manual trigger button of the scene player turns ready or not.
    virtual void triggerReadyChanged(bool ready) {}
    // A beat was sent (clock or tap): the beat button flashes; bpm for its text.
    virtual void beat(int bpm) {}
    // The channels one player wrote in one pass, in write order. The array
    // is only valid during the call.
    virtual void channelsChanged(const EngineChannelChange* changes, size_t count) {}
};
