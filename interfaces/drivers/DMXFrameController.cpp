/*
 * Keeps the DMX frame in atomics, so setters can change slots while an output thread copies them,
 * with no lock between the two. Each change to the slots raises m_changes; the thread gets that
 * count with its copy from frame() and hands it back through frameSent() once the frame is out.
 * waitFrameSent() compares the two counts under m_sentMutex, which guards m_sent and m_failures. A
 * driver's open() is meant to call startFrame() before its thread runs, and openWith() sets
 * m_staged so that this call does not clear the slots just stored.
 */
#include "interfaces/drivers/DMXFrameController.h"

#include <algorithm>
#include <chrono>
#include "model/Kestcore.h"

namespace {
constexpr int kHeldPollMs = 5;   // ms between a held thread's looks at the hold
} // namespace

DMXFrameController::DMXFrameController(int classid, int type) : DMXController(classid, type) {
    clearFrame();
}

void DMXFrameController::clearFrame() {
    for (auto& b : m_frame)
        b.store(0, std::memory_order_relaxed);
    m_changes.fetch_add(1, std::memory_order_release);
}

void DMXFrameController::startFrame() {
    if (!m_staged.load(std::memory_order_acquire))
        clearFrame();
}

vexa::VXStatus DMXFrameController::openWith(const uint8_t* slots, int count) {
    if (isOpen())
        return refreshChannels(slots, count);
    const int n = std::clamp(count, 0, int(kSlots));
    // Begins at 1, so slot 0 keeps the 0 from clearFrame() whatever slots[0] holds. Slots from n
    // up go dark: with count 3, slots 1 and 2 are copied and 3 to 512 become 0.
    for (int c = 1; c < kSlots; ++c)
        m_frame[size_t(c)].store(c < n ? slots[c] : 0, std::memory_order_relaxed);
    m_maxChannel.store(n, std::memory_order_release);
    m_changes.fetch_add(1, std::memory_order_release);
    m_staged.store(true, std::memory_order_release);
    const vexa::VXStatus st = open();
    // The mark covers this one open(), so a later plain open() starts dark again, even if this one
    // failed.
    m_staged.store(false, std::memory_order_release);
    return st;
}

void DMXFrameController::releaseOutputWith(const uint8_t* slots, int count) {
    refreshChannels(slots, count);
    holdOutput(false);
}

bool DMXFrameController::waitWhileHeld(vexa::VXThread& thread) const {
    if (!outputHeld())
        return false;
    thread.waitForStop(kHeldPollMs);
    return true;
}

vexa::VXStatus DMXFrameController::setChannelValue(int channel, const vexa::VXValue& value) {
    uint8_t v = 0;
    if (!isOpen() || channel < 1 || channel > kChannels || !channelValue(value, v))
        return vexa::VX_E_NOT_OPEN;
    m_frame[size_t(channel)].store(v, std::memory_order_relaxed);
    m_changes.fetch_add(1, std::memory_order_release);
    return vexa::VX_OK;
}

vexa::VXStatus DMXFrameController::setMaxChannel(int n) {
    if (!isOpen())
        return vexa::VX_E_NOT_OPEN;
    changeMaxChannel(n);
    return vexa::VX_OK;
}

vexa::VXStatus DMXFrameController::refreshChannels(const uint8_t* slots, int count) {
    if (!isOpen())
        return vexa::VX_E_NOT_OPEN;
    const int n = std::clamp(count, 0, int(kSlots));
    for (int c = 1; c < kSlots; ++c)
        m_frame[size_t(c)].store(c < n ? slots[c] : 0, std::memory_order_relaxed);
    m_maxChannel.store(n, std::memory_order_release);
    m_changes.fetch_add(1, std::memory_order_release);
    return vexa::VX_OK;
}

uint64_t DMXFrameController::frame(uint8_t out[kSlots]) const {
    const uint64_t changes = m_changes.load(std::memory_order_acquire);
    for (int i = 0; i < kSlots; ++i)
        out[i] = m_frame[size_t(i)].load(std::memory_order_relaxed);
    return changes;
}

void DMXFrameController::frameSent(uint64_t changes) {
    writesTaken();
    std::lock_guard<std::mutex> lock(m_sentMutex);
    // m_sent only rises, so a late report of an older frame cannot take back a newer one.
    if (changes > m_sent)
        m_sent = changes;
    m_sentCond.notify_all();
}

bool DMXFrameController::outputFailed() {
    const bool first = !writeFailed();
    writeFailed(true);
    std::lock_guard<std::mutex> lock(m_sentMutex);
    ++m_failures;
    m_sentCond.notify_all();
    return first;
}

vexa::VXStatus DMXFrameController::waitFrameSent(int timeoutMs) {
    if (outputHeld())
        return vexa::VX_E_NOT_OPEN;
    const uint64_t target = m_changes.load(std::memory_order_acquire);
    std::unique_lock<std::mutex> lock(m_sentMutex);
    // Read under the lock that outputFailed() counts under, so a failure from before the wait does
    // not end it.
    const uint64_t failures = m_failures;
    const bool ended = m_sentCond.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                           [&] { return m_sent >= target || m_failures != failures; });
    if (!ended)
        return vexa::VX_E_TIMEOUT;
    // A frame that went out in time wins over a failure counted beside it.
    return m_sent >= target ? vexa::VX_OK : vexa::VX_E_NOT_OPEN;
}
