#include "interfaces/drivers/OpenDMXController.h"

#include <chrono>
#include <cerrno>

#include "interfaces/drivers/DMXDriverSupport.h"
#include "interfaces/drivers/DMXPortLookup.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXRealtime.h"

using vexa::VXStatus;
using vexa::VXString;
using vexa::VXValue;

namespace {
constexpr int kWriteTimeout = 1000;  // ms; a frame takes about 23 ms on the line
constexpr int kDrainTimeout = 250;   // ms for the frame to leave the port's queue
} // namespace

void OpenDMXControllerThread::holdLine(int64_t ns) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns);
    while (std::chrono::steady_clock::now() < end) {
    }
}

OpenDMXControllerThread::~OpenDMXControllerThread() {
    stop(true);
}

int OpenDMXControllerThread::run() {
    theAppLog.info("OpenDMXControllerThread: started");
    // The frame period is the line's timing, all in software here.
    vexa::VXRealtime::request("OpenDMXControllerThread");
    m_controller->port().setRts(false);
    while (runnable()) {
        // Held: no break, no frame until the finished look is in the frame.
        if (m_controller->waitWhileHeld(*this))
            continue;
        if (!writeChannelData())
            break;
        waitForStop(m_interval);
    }
    theAppLog.info("OpenDMXControllerThread: stopped");
    return 0;
}

bool OpenDMXControllerThread::writeChannelData() {
    vexa::VXSerialPort& port = m_controller->port();
    uint8_t frame[DMXController::kSlots];
    const uint64_t changes = m_controller->frame(frame);
    // DMX512 wants a break of at least 88 us and a mark after it of at least
    // 8 us; the adapter gives whatever lies between the two calls, so we
    // hold both ourselves, on the steady clock (a sleep this short would
    // overshoot by the timer slack).
    port.setBreak(true);
    holdLine(kBreakNs);
    port.setBreak(false);
    holdLine(kMarkNs);
    // Drained before the pause, so the next break cannot cut the frame short;
    // bounded, so a chip that stops taking data cannot hold close for ever.
    if (port.write(frame, sizeof frame, kWriteTimeout) != vexa::VX_OK || port.drain(kDrainTimeout) != vexa::VX_OK) {
        // Said once however often a stalled reader fails the frames of the
        // openings that try it again.
        if (port.isOpen() && m_controller->outputFailed())
            theAppLog.error("OpenDMXController: frame write failed (errno %d), closing the port\n",
                            port.lastIoError());
        // The port closes once, under its own lock, whoever comes first;
        // what still waits is dropped, or the close would wait for it.
        port.flushOutput();
        port.close();
        stop(false);
        return false;
    }
    m_controller->frameSent(changes);
    return true;
}

OpenDMXController::OpenDMXController() : OpenDMXController(std::make_unique<vexa::VXSerialPort>()) {}

OpenDMXController::OpenDMXController(std::unique_ptr<vexa::VXSerialPort> port)
    : DMXFrameController(1, TypeOpenDMX), m_port(std::move(port)) {}

OpenDMXController::~OpenDMXController() {
    close();
    m_outputThread.stop(true);
}

vexa::VXSerialSettings OpenDMXController::lineSettings() {
    vexa::VXSerialSettings s;
    s.baudRate = kBaudRate;
    s.dataBits = 8;
    s.parity = vexa::VXSerialSettings::NoParity;
    s.stopBits = vexa::VXSerialSettings::TwoStopBits;
    s.parityCheck = false;
    s.ctsOutFlow = false;
    s.dsrOutFlow = false;
    s.dtrControl = vexa::VXSerialSettings::DtrLeave;
    s.xonIn = false;
    s.xonOut = false;
    return s;
}

VXStatus OpenDMXController::open() {
    std::lock_guard state(m_stateLock);
    VXString device = getStringValue("device", "");
    if (!m_port->isOpen() && !device.isEmpty()) {
        // A thread that ended on a write error may still be winding down.
        m_outputThread.stop(true);
        VXString path = dmxdriver::devicePath(device);
        if (m_port->open(path, vexa::VXDeviceFile::Exclusive) == vexa::VX_OK) {
            heldElsewhere(false);
            m_port->configure(lineSettings());
            startFrame();
            m_outputThread.start();
        } else if (openFailed(m_port->lastError())) {
            theAppLog.error("OpenDMXController: failed to open %s - err %d%s\n", path.c_str(), m_port->lastError(),
                            heldElsewhere() ? " (held by another program)" : "");
        }
    }
    return m_port->isOpen() ? vexa::VX_OK : vexa::VX_E_NOT_FOUND;
}

VXStatus OpenDMXController::close() {
    std::lock_guard state(m_stateLock);
    m_outputThread.stop(true);
    m_port->close();
    writeFailed(false);   // closed on purpose: not to be tried again
    return vexa::VX_OK;
}

bool OpenDMXController::isOpen() {
    return m_port->isOpen();
}

VXStatus OpenDMXController::flush(int timeoutMs) {
    if (!isOpen() || !m_outputThread.running())
        return vexa::VX_E_NOT_OPEN;
    return waitFrameSent(timeoutMs);
}




bool OpenDMXController::findInstances(vexa::VXStringArray& out) {
    return findInstances(out, DMXPortLookup::current());
}

bool OpenDMXController::findInstances(vexa::VXStringArray& out, const DMXPortLookup::Context& context) {
    return DMXPortLookup::lookup(context, "OpenDMX", DMXPortLookup::PortName, out);
}
