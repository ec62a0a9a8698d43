// DMXServerController (type 3, "DMX Server"): forwards one universe to one
// controller of a DMX server. Callers only queue commands; the worker thread
// holds the link, forwards each command and waits for its reply.
//
// The worker keeps the link up by itself: it notices within a quarter of a
// second that the server closed the link, also while nothing changes; a
// server that stops answering (a cut cable, a frozen host) shows as not
// reached within about 1.5 s, since an idle link is asked for the highest
// channel (request 515) every half second and a reply that takes over 1 s
// is late. A late reply keeps the link: a slow server still gets every
// value, and only a reply that has not come after the client's long wait
// (5 s) gives the link up. A link given up is reset, so nothing it still
// held reaches the server later. While the link is down the worker retries
// about once a second, and after every (re)connection it sends the highest
// channel and every channel value below it, so a restarted server gets the
// current output back; every value sent after that is the slot's newest.
// open() reports 0 once the worker runs with usable settings, whether or
// not the server answers yet; isOpen() tells whether the link is up and
// the server has answered on it (it takes values, and its universe stays
// bound, also while it answers late); reached() whether, besides, its last
// answer was in time and no request has waited longer than that.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include "interfaces/DMXController.h"
#include "interfaces/clients/DMXServerClient.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXThread.h"
#include "platform/vexacore/VXValue.h"
#include "platform/vexacore/VXValueArray.h"

// One queued command.
class DMXControllerData {
public:
    enum Command { SetChannelValue = 0, SetMaxChannel = 1 };
    DMXControllerData(int command, int channel, const vexa::VXValue& value)
        : command(command), channel(channel), value(value) {}

    int command;
    int channel;
    vexa::VXValue value;
};

// The worker's queue, bounded: a value for a channel that still waits
// replaces the waiting value in its place, and a new highest channel
// replaces a waiting one. So at most one command per slot plus one waits,
// however fast a fade runs ahead of the server's round trips.
class DMXControllerQueue {
public:
    static constexpr size_t kCapacity = DMXController::kSlots + 1;

    DMXControllerQueue() = default;
    ~DMXControllerQueue();
    DMXControllerQueue(const DMXControllerQueue&) = delete;
    DMXControllerQueue& operator=(const DMXControllerQueue&) = delete;

    // Takes `data` in every case (a command it cannot hold, such as a
    // channel outside 0..512, is deleted). False when it was refused.
    bool add(DMXControllerData* data);
    // The oldest command, owned by the caller; null when the time passed or
    // interrupt() was called. -1 waits for ever.
    DMXControllerData* get(int timeoutMs);
    // Ends the current or next wait of get().
    void interrupt();
    void clear();
    // The worker forwarded (or dropped) what get() gave it.
    void done();
    // Waits, at most timeoutMs, until nothing waits and nothing taken is
    // still being forwarded. False on time-out.
    bool waitDrained(int timeoutMs);
    size_t size() const;
    // Values replaced before they were sent.
    size_t replaced() const;

private:
    void forget(DMXControllerData* data);

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::condition_variable m_drainedCond;   // apart: add() wakes one waiter of m_cond
    std::deque<DMXControllerData*> m_items;
    int m_taken = 0;                         // given by get(), not yet done()
    std::array<DMXControllerData*, DMXController::kSlots> m_channel{};  // waiting value per slot
    DMXControllerData* m_max = nullptr;                                // waiting highest channel
    bool m_interrupted = false;
    size_t m_replaced = 0;
};

class DMXServerController;

class DMXServerControllerThread : public vexa::VXThread {
public:
    static constexpr int kWaitMs = 1000;       // retry interval while the link is down
    static constexpr int kIdleCheckMs = 250;   // queue wait; an idle link is looked at this often
    static constexpr int kOpenWaitMs = 1500;   // most open() waits for the first connection attempt
    static constexpr int kProbeMs = 500;       // an idle link is asked whether the server answers this often
    static constexpr int kLateMs = 1000;       // a reply that takes longer shows the server as not reached

    explicit DMXServerControllerThread(DMXServerController* owner);
    ~DMXServerControllerThread() override;

    // Also wakes the queue wait and the link.
    void stop(bool wait) override;
    // Before start(): the next run's first connection attempt is awaited.
    void resetFirstAttempt();
    // Waits until the first connection attempt after start() has ended.
    bool waitFirstAttempt(int timeoutMs);
    // Number of connections made since start (tests watch reconnections).
    int connections() const { return m_connections.load(); }
    // The server answered on the present link (a link the kernel holds open
    // to a server that is gone does not count).
    bool answered() const { return m_answered.load(); }
    // Answered, the last answer in time, and no request waiting longer than
    // kLateMs. Any thread.
    bool inTime() const;

    int remoteController = 0;
    DMXServerClient client;
    DMXControllerQueue queue;
    vexa::VXString host;
    int port = 0;
    int retryMs = kWaitMs;

protected:
    int run() override;

private:
    void attempt();
    void resendState();
    void forward(const DMXControllerData& data);
    // One request to the server, timed: `send` makes it.
    template <class Send>
    void ask(Send&& send);
    void probe();

    DMXServerController* m_owner;
    std::mutex m_attemptMutex;
    std::condition_variable m_attemptCond;
    bool m_attempted = false;
    bool m_linkLogged = false;
    double m_lastAttempt = 0;
    double m_lastAnswer = 0;
    std::atomic<bool> m_answered{false};
    std::atomic<bool> m_late{false};            // the last answer took longer than kLateMs
    std::atomic<int64_t> m_waitingSince{0};     // steady ms the request on its way was sent; 0: none
    std::atomic<int> m_connections{0};
};

class DMXServerController : public DMXController {
public:
    DMXServerController();
    ~DMXServerController() override;

    // 0 once the worker runs (the link may still be coming up); 0xC1001007
    // for settings without host, port or server controller.
    vexa::VXStatus open() override;
    // Stops and joins the worker, which disconnects; 0.
    vexa::VXStatus close() override;
    // The worker runs, its link is up and the server answered on it: it
    // takes values (also while it answers late).
    bool isOpen() override;
    // Open, its last answer in time and no request waiting longer than that.
    bool reached() override;
    bool verify() override { return isOpen(); }
    // Channels 0 .. 512 (slot 0 is forwarded as it is), values 0 .. 255
    // (others are refused). 0xC1001011 while the link is down: the value is
    // then only kept for the resend after the next connection.
    vexa::VXStatus setChannelValue(int channel, const vexa::VXValue& value) override;
    vexa::VXStatus setMaxChannel(int maxChannel) override;
    // Until the worker forwarded every queued command (each one answered by
    // the server), also for a server that answers late; VX_E_NOT_OPEN while,
    // or as soon as, the link is down or not answered on.
    vexa::VXStatus flush(int timeoutMs) override;

    // DMX servers are found through their announcements: nothing here.
    static bool findInstances(vexa::VXStringArray& out);

    // The worker, for tuning time-outs and watching the link in tests.
    DMXServerControllerThread& worker() { return m_worker; }
    // The last value given for a slot.
    int lastValue(int channel) const;

private:
    friend class DMXServerControllerThread;

    std::mutex m_stateLock;   // open and close
    std::array<std::atomic<uint8_t>, kSlots> m_values{};
    DMXServerControllerThread m_worker{this};
};
