// What the drivers that send whole frames from an output thread share (Open
// DMX, K8062): the 513-slot frame, which channel changes only update, and the
// checks on a channel value.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include "interfaces/DMXController.h"
#include "platform/vexacore/VXThread.h"

class DMXFrameController : public DMXController {
public:
    // Not open, channel outside 1 .. 512 or value outside 0 .. 255:
    // VX_E_NOT_OPEN. Nothing is sent; the thread's next pass carries it.
    vexa::VXStatus setChannelValue(int channel, const vexa::VXValue& value) override;
    // The common rule; nothing is sent.
    vexa::VXStatus setMaxChannel(int maxChannel) override;
    // The whole frame in one change: the thread's next pass sends it all,
    // never a mix of the old state and the new.
    vexa::VXStatus refreshChannels(const uint8_t* slots, int count) override;
    bool verify() override { return isOpen(); }
    // The frame is the universe's before the output thread starts.
    vexa::VXStatus openWith(const uint8_t* slots, int count) override;
    // The frame is the universe's before the hold ends: the thread's first
    // frame after it is that look.
    void releaseOutputWith(const uint8_t* slots, int count) override;
    // In the output thread's loop: while the output is held (a console's
    // start) the thread writes nothing and looks again after a short wait;
    // true then.
    bool waitWhileHeld(vexa::VXThread& thread) const;

    // The frame as the next pass sends it (slot 0 is the start code), and
    // how many changes it holds (for frameSent).
    uint64_t frame(uint8_t out[kSlots]) const;
    // The output thread wrote whole a frame that holds `changes` changes.
    void frameSent(uint64_t changes);
    // The output thread gave up on a write and closes the interface; a
    // flush waiting for a frame returns. True for the first failure since
    // a frame last went out whole (the one worth a log line).
    bool outputFailed();

protected:
    DMXFrameController(int classid, int type);
    void clearFrame();
    // What a new opening starts to send: a dark frame, or the universe that
    // openWith put in.
    void startFrame();
    // The drivers' flush while their output thread runs: until a frame that
    // holds every change made so far has been written whole. VX_E_NOT_OPEN
    // while the output is held (nothing goes out) and when the output gives
    // up meanwhile.
    vexa::VXStatus waitFrameSent(int timeoutMs);

private:
    // Written by players and windows, read by the output thread.
    std::array<std::atomic<uint8_t>, kSlots> m_frame{};
    // Counted after each store, read before each copy: a copy holds at
    // least the changes counted when it began.
    std::atomic<uint64_t> m_changes{0};
    std::mutex m_sentMutex;
    std::condition_variable m_sentCond;
    uint64_t m_sent = 0;
    uint64_t m_failures = 0;
    std::atomic<bool> m_staged{false};
};
