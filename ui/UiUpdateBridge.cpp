/*
 * Turns each engine callback into a post to the update queue, carrying ids and plain values;
 * channel changes travel as pairs of device id and channel, without their values.
 */
#include "ui/UiUpdateBridge.h"
#include <array>

void UiEngineObserver::sceneStateChanged(const EngineSceneState& state) { m_queue.postScene(state.sceneId); }

void UiEngineObserver::triggerReadyChanged(bool ready) { m_queue.postTrigger(kSceneTrigger, ready); }

void UiEngineObserver::beat(int bpm) { m_queue.postBeat(bpm); }

void UiEngineObserver::channelsChanged(const EngineChannelChange* changes, size_t count)
{
    if (!changes)
        return;
    // In chunks, so one pass takes the queue's lock a few times, not per channel.
    std::array<std::pair<int, int>, 64> chunk;
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        chunk[n++] = {changes[i].deviceId, changes[i].channel};
        if (n == chunk.size()) {
            m_queue.postChannels(chunk.data(), n);
            n = 0;
        }
    }
    // What did not fill a chunk: 150 changes go out as 64, 64 and 22.
    if (n)
        m_queue.postChannels(chunk.data(), n);
}
