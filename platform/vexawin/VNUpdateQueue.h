// VNUpdateQueue: how worker threads (players, the beat manager, network
// threads) tell the user interface what changed without touching a widget.
//
// Posting never waits for the user-interface thread: it records the news
// under a short lock (channels as bits of their device, VNDirtyChannels;
// scenes and triggers in sets), so a device channel or a scene posted many
// times before the next drain is drawn once, and a user interface that falls
// behind draws the latest values at its next drain. The first post after a drain calls
// the waker (VNUpdatePump posts one Qt event to the UI thread); later posts
// only add to the sets until the UI thread drains them. The UI thread then
// looks the windows up by id; the queue carries ids, never pointers to
// windows, so a window that went away in between is simply not found.
//
// No Qt in this header: the engine side may include it.
#pragma once
#include "platform/vexawin/VNDirtyChannels.h"
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

struct VNUpdateBatch {
    std::vector<std::pair<int, int>> channels;   // (device id, channel), ascending
    std::vector<int> scenes;                     // scene or effect ids, ascending
    std::vector<std::pair<int, bool>> triggers;  // (trigger id, ready): the last state
    unsigned beats = 0;                          // beats since the last drain
    int bpm = 0;                                 // tempo of the last beat
    bool empty() const { return channels.empty() && scenes.empty() && triggers.empty() && beats == 0; }
};

class VNUpdateQueue {
public:
    using Waker = std::function<void()>;

    VNUpdateQueue();
    ~VNUpdateQueue();
    VNUpdateQueue(const VNUpdateQueue&) = delete;
    VNUpdateQueue& operator=(const VNUpdateQueue&) = delete;

    // The waker runs on the posting thread and must not block. Setting an
    // empty waker returns only after no waker call is running any more.
    void setWaker(Waker waker);

    // Any thread.
    void postChannel(int deviceId, int channel);
    void postChannels(const std::pair<int, int>* changes, size_t count);
    void postScene(int sceneId);
    void postTrigger(int triggerId, bool ready);
    void postBeat(int bpm);

    // The user-interface thread: everything posted so far, and empty records.
    VNUpdateBatch drain();
    bool pending() const;
    // How often the waker was called (once per drained batch at most).
    uint64_t wakeCount() const;

private:
    // Called with m_mutex held; true when the waker must run.
    bool markLocked();
    void wake();

    mutable std::mutex m_mutex;
    // Posts go to m_channels; a drain swaps it with m_spare (empty) under
    // m_mutex and reads the pairs out of m_spare after, under m_drainMutex
    // only, so posters never wait for the copying.
    std::unique_ptr<VNDirtyChannels> m_channels;
    std::mutex m_drainMutex;
    std::unique_ptr<VNDirtyChannels> m_spare;
    std::set<int> m_scenes;
    std::map<int, bool> m_triggers;
    unsigned m_beats = 0;
    int m_bpm = 0;
    bool m_wakePending = false;
    uint64_t m_wakes = 0;

    std::mutex m_wakerMutex;   // held while the waker runs
    Waker m_waker;
};
