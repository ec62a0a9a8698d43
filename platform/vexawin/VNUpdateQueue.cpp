/*
 * Collects news from posting threads and hands it over in one batch. Each post records its item
 * and claims the wake flag under m_mutex, then calls the waker after releasing it. drain() swaps
 * the records out and clears the flag in a single locked step, so a post lands either in that
 * batch or behind a new wake.
 */
#include "platform/vexawin/VNUpdateQueue.h"

VNUpdateQueue::VNUpdateQueue()
    : m_channels(std::make_unique<VNDirtyChannels>()), m_spare(std::make_unique<VNDirtyChannels>())
{
}

VNUpdateQueue::~VNUpdateQueue() = default;

void VNUpdateQueue::setWaker(Waker waker)
{
    std::lock_guard<std::mutex> lock(m_wakerMutex);
    m_waker = std::move(waker);
}

bool VNUpdateQueue::markLocked()
{
    // A wake is already on its way, and its drain will pick up this item too.
    if (m_wakePending)
        return false;
    m_wakePending = true;
    ++m_wakes;
    return true;
}

void VNUpdateQueue::wake()
{
    // Holding this mutex during the call is what makes setWaker wait for a running waker; a waker
    // that called setWaker itself would deadlock.
    std::lock_guard<std::mutex> lock(m_wakerMutex);
    if (m_waker)
        m_waker();
}

void VNUpdateQueue::postChannel(int deviceId, int channel)
{
    bool w;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_channels->add(deviceId, channel);
        w = markLocked();
    }
    if (w)
        wake();
}

void VNUpdateQueue::postChannels(const std::pair<int, int>* changes, size_t count)
{
    if (!changes || count == 0)
        return;
    bool w;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_channels->add(changes, count);
        w = markLocked();
    }
    if (w)
        wake();
}

void VNUpdateQueue::postScene(int sceneId)
{
    bool w;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_scenes.insert(sceneId);
        w = markLocked();
    }
    if (w)
        wake();
}

void VNUpdateQueue::postTrigger(int triggerId, bool ready)
{
    bool w;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A later state replaces an undrained earlier one.
        m_triggers[triggerId] = ready;
        w = markLocked();
    }
    if (w)
        wake();
}

void VNUpdateQueue::postBeat(int bpm)
{
    bool w;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_beats;
        m_bpm = bpm;
        w = markLocked();
    }
    if (w)
        wake();
}

VNUpdateBatch VNUpdateQueue::drain()
{
    // Keeps a second drain from swapping m_spare back to the posters while this one still reads
    // it.
    std::lock_guard<std::mutex> drainLock(m_drainMutex);
    std::set<int> scenes;
    std::map<int, bool> triggers;
    VNUpdateBatch batch;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_channels.swap(m_spare);
        scenes.swap(m_scenes);
        triggers.swap(m_triggers);
        batch.beats = m_beats;
        batch.bpm = m_bpm;
        // Only the beat count restarts; m_bpm stays, so a batch without beats still carries the
        // last tempo.
        m_beats = 0;
        m_wakePending = false;
    }
    // Copying out happens outside the lock so posters never wait for it.
    m_spare->takeInto(batch.channels);
    batch.scenes.assign(scenes.begin(), scenes.end());
    batch.triggers.assign(triggers.begin(), triggers.end());
    return batch;
}

bool VNUpdateQueue::pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wakePending;
}

uint64_t VNUpdateQueue::wakeCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wakes;
}
