// K8062Controller (type 2): the Velleman K8062 on its hidraw node, driven by
// an output thread that writes the report sequence back to back while the
// controller is open.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include "interfaces/drivers/DMXFrameController.h"
#include "interfaces/drivers/K8062Reports.h"
#include "platform/os/VXHidDevice.h"
#include "platform/vexacore/VXThread.h"
#include "platform/vexacore/VXValueArray.h"

namespace DMXPortLookup { struct Context; }
class K8062Controller;

class K8062ControllerThread : public vexa::VXThread {
public:
    explicit K8062ControllerThread(K8062Controller* controller) : m_controller(controller) {}
    ~K8062ControllerThread() override;

    // One pass of the report sequence; false when a write failed (the device
    // is closed then, the rest of the pass is dropped and the thread asked
    // to stop).
    bool writeChannelData();
    // Writes one report; a failure closes the device and stops the thread.
    bool txData(const k8062::Report& report);

protected:
    int run() override;

private:
    K8062Controller* m_controller;
};

class K8062Controller : public DMXFrameController {
public:
    K8062Controller();
    ~K8062Controller() override;

    vexa::VXStatus open() override;
    vexa::VXStatus close() override;
    bool isOpen() override;
    // Until a frame holding every change so far has been written whole.
    vexa::VXStatus flush(int timeoutMs) override;

    bool isSending() const { return m_outputThread.running(); }

    static bool findInstances(vexa::VXStringArray& out);
    static bool findInstances(vexa::VXStringArray& out, const DMXPortLookup::Context& context);

protected:
    // The device the thread writes to (tests put one of their own in).
    explicit K8062Controller(std::unique_ptr<vexa::VXHidDevice> device);
    vexa::VXHidDevice& device() { return m_device; }

private:
    friend class K8062ControllerThread;

    std::unique_ptr<vexa::VXHidDevice> m_deviceOwner;
    vexa::VXHidDevice& m_device;
    std::recursive_mutex m_stateLock;   // open and close
    K8062ControllerThread m_outputThread{this};
};
