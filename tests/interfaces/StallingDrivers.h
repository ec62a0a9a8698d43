// The device drivers behind a reader that stops taking data while a test
// says so: each write waits its deadline and gives up, and nothing of it
// reaches the line, as behind a stalled USB link.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include "interfaces/drivers/EnttecUSBProController.h"
#include "interfaces/drivers/K8062Controller.h"
#include "interfaces/drivers/OpenDMXController.h"
#include "interfaces/drivers/USBDMXController.h"
#include "platform/os/VXHidDevice.h"
#include "platform/os/VXSerialPort.h"

// While `on`, every write is refused at its deadline (taken after all when
// the stall ends first); `refused` counts the writes it held, `gaveUp` those
// it refused, `lastWriter` is the thread of the latest one. While `held` a
// write waits without a deadline of its own (at most a minute) and then
// goes out; `waiting` counts the writes that came to it. With `atOnce` a
// stalled write is refused without waiting for its deadline.
struct Stall {
    std::atomic<bool> on{false};
    std::atomic<bool> atOnce{false};
    std::atomic<int> refused{0};
    std::atomic<int> gaveUp{0};
    std::atomic<bool> held{false};
    std::atomic<int> waiting{0};
    std::thread::id lastWriter() {
        std::lock_guard l(m_mutex);
        return m_writer;
    }
    bool refuses(int timeoutMs) {
        if (held) {
            ++waiting;
            const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (held && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!on) return false;
        {
            std::lock_guard l(m_mutex);
            m_writer = std::this_thread::get_id();
        }
        ++refused;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(atOnce ? 0 : timeoutMs);
        while (on && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const bool refusedIt = on;
        gaveUp += refusedIt;
        return refusedIt;
    }

private:
    std::mutex m_mutex;
    std::thread::id m_writer;
};

class StallingPort : public vexa::VXSerialPort {
public:
    explicit StallingPort(Stall& stall) : m_stall(stall) {}
    ~StallingPort() override { close(); }
    vexa::VXStatus write(const void* data, size_t length, int timeoutMs, size_t* written) override {
        if (m_stall.refuses(timeoutMs)) return vexa::VX_E_TIMEOUT;
        return VXSerialPort::write(data, length, timeoutMs, written);
    }

private:
    Stall& m_stall;
};

class StallingHid : public vexa::VXHidDevice {
public:
    explicit StallingHid(Stall& stall) : m_stall(stall) {}
    ~StallingHid() override { close(); }
    vexa::VXStatus writeReport(const uint8_t* report, size_t length, int timeoutMs) override {
        if (m_stall.refuses(timeoutMs)) return vexa::VX_E_TIMEOUT;
        return VXHidDevice::writeReport(report, length, timeoutMs);
    }

private:
    Stall& m_stall;
};

class StallingOpenDMX : public OpenDMXController {
public:
    explicit StallingOpenDMX(Stall& stall) : OpenDMXController(std::make_unique<StallingPort>(stall)) {}
};

class StallingK8062 : public K8062Controller {
public:
    explicit StallingK8062(Stall& stall) : K8062Controller(std::make_unique<StallingHid>(stall)) {}
};

class StallingUsbDmx : public USBDMXController {
public:
    explicit StallingUsbDmx(Stall& stall) : USBDMXController(std::make_unique<StallingPort>(stall)) {}
};

class StallingEnttecPro : public EnttecUSBProController {
public:
    explicit StallingEnttecPro(Stall& stall) : EnttecUSBProController(std::make_unique<StallingPort>(stall)) {}
};
