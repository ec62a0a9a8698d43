// The K8062 library: StartDevice, StopDevice, SetChannelCount and SetData.
// It finds the first K8062 (USB 10CF:8062) among the hidraw nodes, and its
// thread writes the report sequence to it back to back; a device that is
// missing or goes away is looked for again every second.
#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>
#include "interfaces/drivers/K8062Reports.h"
#include "platform/os/VXDeviceTree.h"
#include "platform/os/VXHidDevice.h"
#include "platform/vexacore/VXLog.h"

#define K8062D_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One second between looks for a device that is missing or could not be opened.
constexpr int kRetryMs = 1000;
constexpr int kReportTimeout = 1000;

// Returns the path of the first instance whose SymbolicName can be read and is not empty; an
// instance without one is passed over. An empty result means that no device was found. The tree is
// made anew on every call, so a device plugged in since the last look can turn up.
vexa::VXString findDevice() {
    auto tree = vexa::VXDeviceTree::fromSysfs("/");
    const vexa::VXString base = vexa::VXString(vexa::VXDeviceTree::kEnumPath) + "/HID/VID_10CF&PID_8062";
    vexa::VXStringArray instances;
    if (!tree->subkeys(vexa::VX_HIVE_LOCAL_MACHINE, base, instances))
        return vexa::VXString();
    for (const vexa::VXString& instance : instances) {
        vexa::VXString path;
        if (tree->getString(vexa::VX_HIVE_LOCAL_MACHINE, base + "/" + instance + "/Device Parameters", "SymbolicName",
                            path) &&
            !path.isEmpty())
            return path;
    }
    return vexa::VXString();
}

// The mutex covers start and stop. The values cross to the loop through atomics, so set() and
// count() never wait for a report being written.
class Sender {
public:
    // A std::thread destroyed while still joinable terminates the program, hence the stop here.
    ~Sender() { stop(); }

    void start() {
        std::lock_guard lock(m_mutex);
        // A second start while the thread exists changes nothing; after a stop the join has made
        // m_thread not joinable, and a new start works.
        if (m_thread.joinable())
            return;
        m_run = true;
        m_thread = std::thread([this] { loop(); });
    }
    void stop() {
        std::lock_guard lock(m_mutex);
        // Cleared before wake(), so that a write failing from here on is not logged as a lost
        // device. The join comes before the close because the loop uses the device until it ends;
        // it can be waited for under the lock because the loop never takes m_mutex.
        m_run = false;
        m_device.wake();
        if (m_thread.joinable())
            m_thread.join();
        m_device.close();
    }
    void count(int n) { m_count = n; }
    // Channels count from 1, so set(1, 255) fills m_frame[1] and entry 0 stays 0. A channel or
    // value out of range is dropped, not clamped.
    void set(int channel, int value) {
        if (channel >= 1 && channel <= k8062::kChannels && value >= 0 && value <= 255)
            m_frame[size_t(channel)].store(uint8_t(value), std::memory_order_relaxed);
    }

private:
    void loop() {
        std::vector<k8062::Report> reports;
        while (m_run) {
            if (!m_device.isOpen() && !openDevice()) {
                // Waited in twenty slices of 50 ms, so that a stop is noticed after one slice and
                // not after the whole second.
                for (int waited = 0; m_run && waited < kRetryMs; waited += 50)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            // One copy per pass: all reports of a pass are built from the same values, even while
            // set() goes on changing m_frame.
            uint8_t frame[k8062::kChannels + 1];
            for (size_t i = 0; i < sizeof frame; ++i)
                frame[i] = m_frame[i].load(std::memory_order_relaxed);
            reports.clear();
            k8062::buildReports(frame, m_count.load(), reports);
            for (const k8062::Report& r : reports) {
                if (m_device.writeReport(r.data(), r.size(), kReportTimeout) != vexa::VX_OK) {
                    if (m_run)
                        vexa::VXLog::platform().warning("K8062D: report write failed, looking for the device again");
                    // The rest of this pass is dropped. The closed device makes the next pass look
                    // for it at once, and sending starts over with the first report of a new
                    // frame.
                    m_device.close();
                    break;
                }
            }
        }
    }
    bool openDevice() {
        vexa::VXString path = findDevice();
        if (path.isEmpty())
            return false;
        if (m_device.open(path, vexa::VXDeviceFile::Exclusive) != vexa::VX_OK)
            return false;
        vexa::VXLog::platform().info("K8062D: sending to %s", path.c_str());
        return true;
    }

    std::mutex m_mutex;
    std::thread m_thread;
    std::atomic<bool> m_run{false};
    std::atomic<int> m_count{512};
    std::array<std::atomic<uint8_t>, k8062::kChannels + 1> m_frame{};
    vexa::VXHidDevice m_device;
};

Sender& sender() {
    // Built at the first exported call; its destructor ends the thread when the process exits.
    static Sender s;
    return s;
}

} // namespace

K8062D_EXPORT void StartDevice() {
    sender().start();
}

K8062D_EXPORT void StopDevice() {
    sender().stop();
}

K8062D_EXPORT void SetChannelCount(int count) {
    sender().count(count);
}

K8062D_EXPORT void SetData(int channel, int value) {
    sender().set(channel, value);
}
