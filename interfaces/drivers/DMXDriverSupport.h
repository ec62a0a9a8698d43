// What the interface drivers share: the device path of a device string and
// the serial settings of a controller.
#pragma once
#include "interfaces/DMXController.h"
#include "model/DMXObject.h"
#include "platform/os/VXSerialPort.h"
#include "platform/vexacore/VXString.h"

namespace dmxdriver {

// The path opened for a device string: absolute paths (such as
// /dev/serial/by-id/...) as they are, a bare name below /dev.
vexa::VXString devicePath(const vexa::VXString& device);

// The serial settings of a controller: "BaudRate" (256000), "Parity",
// "DataBits" (8), "StopBits", "bParity" (1), "bDSR", "bDTR", "bCTS", and
// "bXIN"/"bXOUT" with the driver's default.
vexa::VXSerialSettings serialSettings(const DMXObject& settings, bool xonDefault);

} // namespace dmxdriver

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace dmxdriver {

// An opening that asks the interface and waits for its answer (USB DMX,
// Enttec Pro), run on a thread of its own so the caller never waits on the
// interface. Meanwhile what the driver is given goes into the staged look,
// which goes out, whole, once the opening succeeds.
class Retake {
public:
    static constexpr int kSlots = DMXController::kSlots;
    using Open = std::function<vexa::VXStatus()>;
    using Send = std::function<void(const uint8_t* slots, int count)>;
    using OpenAt = std::function<vexa::VXStatus(const vexa::VXString& device, const vexa::VXSerialSettings&)>;

    ~Retake() { join(); }
    // True from start until the look went out (or the opening failed).
    bool running() const { return m_running.load(std::memory_order_acquire); }
    // Runs `open`, then `send` with the staged look (first `slots`, `count`
    // of them); false when one runs already.
    bool start(const uint8_t* slots, int count, Open open, Send send);
    // A driver's retakeWith: an open `c` is refreshed; else its settings are
    // read here and `open` then `send` run on the thread. VX_E_NOT_OPEN
    // while it runs.
    vexa::VXStatus retake(DMXController& c, const uint8_t* slots, int count, OpenAt open, Send send);
    // While one runs: the change goes into the staged look and true; false
    // otherwise (the caller sends it itself).
    bool stage(int channel, uint8_t value);
    bool stageMax(int count);
    bool stageAll(const uint8_t* slots, int count);
    // Until the running one has ended; false at the time-out.
    bool wait(int timeoutMs);
    void join();

private:
    void put(const uint8_t* slots, int count);

    std::mutex m_lock;   // the staged look; held while it goes out
    std::condition_variable m_ended;
    std::array<uint8_t, kSlots> m_slots{};
    int m_count = 0;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

} // namespace dmxdriver
