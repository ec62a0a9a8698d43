// OpenDMXController (type 6): an Enttec Open DMX USB, a plain USB serial port
// that this computer drives at the DMX line speed. The output thread sends a
// break and the whole 513-byte frame, pauses 30 ms, and repeats.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include "interfaces/drivers/DMXFrameController.h"
#include "platform/os/VXSerialPort.h"
#include "platform/vexacore/VXThread.h"
#include "platform/vexacore/VXValueArray.h"

namespace DMXPortLookup { struct Context; }
class OpenDMXController;

class OpenDMXControllerThread : public vexa::VXThread {
public:
    // Break and mark-after-break as the thread holds them (DMX512: at least
    // 88 us and 8 us).
    static constexpr int64_t kBreakNs = 100'000;
    static constexpr int64_t kMarkNs = 12'000;

    explicit OpenDMXControllerThread(OpenDMXController* controller) : m_controller(controller) {}
    ~OpenDMXControllerThread() override;

    // One break and frame, without the pause; false when the write failed
    // (the port is closed then and the thread asked to stop).
    bool writeChannelData();
    int interval() const { return m_interval; }

protected:
    int run() override;

private:
    // Keeps the line as it is for `ns` (a busy wait: far below a sleep's
    // precision, and about 0.4 % of the frame period).
    static void holdLine(int64_t ns);

    OpenDMXController* m_controller;
    int m_interval = 30;
};

class OpenDMXController : public DMXFrameController {
public:
    static constexpr unsigned kBaudRate = 250000;

    OpenDMXController();
    ~OpenDMXController() override;

    vexa::VXStatus open() override;
    vexa::VXStatus close() override;
    bool isOpen() override;
    // Until a frame holding every change so far has been written whole.
    vexa::VXStatus flush(int timeoutMs) override;

    bool isSending() const { return m_outputThread.running(); }

    static bool findInstances(vexa::VXStringArray& out);
    static bool findInstances(vexa::VXStringArray& out, const DMXPortLookup::Context& context);

    // The line settings of the port: 250000 baud, 8 data bits, no parity,
    // 2 stop bits, raw, no flow control; DTR as the port has it.
    static vexa::VXSerialSettings lineSettings();

protected:
    // The port the thread drives (tests put a recording port in its place).
    explicit OpenDMXController(std::unique_ptr<vexa::VXSerialPort> port);
    vexa::VXSerialPort& port() { return *m_port; }

private:
    friend class OpenDMXControllerThread;

    std::unique_ptr<vexa::VXSerialPort> m_port;
    std::recursive_mutex m_stateLock;   // open and close
    OpenDMXControllerThread m_outputThread{this};
};
