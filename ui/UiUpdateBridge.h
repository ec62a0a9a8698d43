// The engine's observer on the window side: the playback threads call it,
// and it only records the news in the update queue; the user-interface
// thread drains the queue (VNUpdatePump) and redraws the windows it finds by
// device, scene and trigger id.
#pragma once
#include "manager/engine/EngineObserver.h"
#include "platform/vexawin/VNUpdateQueue.h"

class UiEngineObserver : public EngineObserver {
public:
    explicit UiEngineObserver(VNUpdateQueue& queue) : m_queue(queue) {}

    void sceneStateChanged(const EngineSceneState& state) override;
    void triggerReadyChanged(bool ready) override;
    void beat(int bpm) override;
    void channelsChanged(const EngineChannelChange* changes, size_t count) override;

    // The trigger button of the scene player; the only one the engine knows.
    static constexpr int kSceneTrigger = 0;

private:
    VNUpdateQueue& m_queue;
};
