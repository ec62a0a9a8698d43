/*
 * Sends the frame as HID reports, over and over, from an output thread. The setters inherited from
 * DMXFrameController only change the frame; each pass of run() copies it, builds the reports and
 * writes them in order. open() starts the thread once the device is open, and close() stops it
 * before closing the device, both under m_stateLock. A failed write closes the device from the
 * thread itself and ends the loop, after which isOpen() is false until the next open().
 */
#include "interfaces/drivers/K8062Controller.h"

#include <vector>
#include "interfaces/drivers/DMXDriverSupport.h"
#include "interfaces/drivers/DMXPortLookup.h"
#include "model/Kestcore.h"

using vexa::VXStatus;
using vexa::VXString;
using vexa::VXValue;

namespace {
constexpr int kReportTimeout = 1000;  // ms for the device to take a report
} // namespace

K8062ControllerThread::~K8062ControllerThread() {
    stop(true);
}

int K8062ControllerThread::run() {
    theAppLog.info("K8062ControllerThread: started");
    while (runnable()) {
        // Held: no report until the finished look is in the frame.
        if (m_controller->waitWhileHeld(*this))
            continue;
        // The hold is not looked at again within a frame: one set meanwhile lets the remaining
        // reports of this frame go out.
        if (!writeChannelData())
            break;
    }
    theAppLog.info("K8062ControllerThread: stopped");
    return 0;
}

bool K8062ControllerThread::txData(const k8062::Report& report) {
    vexa::VXHidDevice& device = m_controller->m_device;
    if (device.writeReport(report.data(), report.size(), kReportTimeout) == vexa::VX_OK)
        return true;
    // A write that fails on a device already closed is not counted as an output failure.
    if (device.isOpen() && m_controller->outputFailed())
        theAppLog.error("K8062Controller: report write failed (errno %d), closing the device\n",
                        device.lastIoError());
    device.close();
    stop(false);
    return false;
}

bool K8062ControllerThread::writeChannelData() {
    uint8_t frame[DMXController::kSlots];
    const uint64_t changes = m_controller->frame(frame);
    std::vector<k8062::Report> reports;
    reports.reserve(80);
    k8062::buildReports(frame, m_controller->getMaxChannel(), reports);
    for (const k8062::Report& r : reports)
        if (!txData(r))
            return false; // the device is closed: nothing more to write to
    // Reached only when every report was taken, so a frame cut short does not satisfy a flush. The
    // count belongs to the copy: a change made during the writes waits for the next pass.
    m_controller->frameSent(changes);
    return true;
}

K8062Controller::K8062Controller() : K8062Controller(std::make_unique<vexa::VXHidDevice>()) {}

K8062Controller::K8062Controller(std::unique_ptr<vexa::VXHidDevice> device)
    : DMXFrameController(1, TypeK8062), m_deviceOwner(std::move(device)), m_device(*m_deviceOwner) {}

K8062Controller::~K8062Controller() {
    close();
    m_outputThread.stop(true);
}

VXStatus K8062Controller::open() {
    std::lock_guard state(m_stateLock);
    VXString device = getStringValue("device", "");
    if (!m_device.isOpen() && !device.isEmpty()) {
        // After a failed write the device is closed while the old thread may still be finishing,
        // so it is stopped before start() is called again.
        m_outputThread.stop(true);
        VXString path = dmxdriver::devicePath(device);
        // Exclusive: a device another program holds locked fails with EBUSY,
        // held rather than missing.
        if (m_device.open(path, vexa::VXDeviceFile::Exclusive) == vexa::VX_OK) {
            heldElsewhere(false);
            // Comes before the thread starts, so its first pass already finds the dark or staged
            // frame.
            startFrame();
            m_outputThread.start();
        } else if (openFailed(m_device.lastError())) {
            theAppLog.error("K8062Controller: failed to open %s - err %d%s\n", path.c_str(), m_device.lastError(),
                            heldElsewhere() ? " (held by another program)" : "");
        }
    }
    return m_device.isOpen() ? vexa::VX_OK : vexa::VX_E_NOT_FOUND;
}

VXStatus K8062Controller::close() {
    std::lock_guard state(m_stateLock);
    m_outputThread.stop(true);
    m_device.close();
    writeFailed(false);   // closed on purpose: not to be tried again
    return vexa::VX_OK;
}

bool K8062Controller::isOpen() {
    return m_device.isOpen();
}

VXStatus K8062Controller::flush(int timeoutMs) {
    // Without the thread nothing would report a frame as sent, and the wait could only run out its
    // time.
    if (!isOpen() || !m_outputThread.running())
        return vexa::VX_E_NOT_OPEN;
    return waitFrameSent(timeoutMs);
}




bool K8062Controller::findInstances(vexa::VXStringArray& out) {
    return findInstances(out, DMXPortLookup::current());
}

bool K8062Controller::findInstances(vexa::VXStringArray& out, const DMXPortLookup::Context& context) {
    return DMXPortLookup::lookupK8062(context, out);
}
