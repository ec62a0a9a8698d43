// device_bench [passes] [panel] [load]: the user-interface thread's cost of
// one playback pass's news, offscreen. The rig is the engine bench's (32
// universes x 32 devices x 16 channels); a pass changes 11,600 channels (the
// engine bench writes about 11,590 a pass), which a player thread posts
// through the engine observer into the update queue. Timed on the UI thread:
// the drain, the lookup of every changed (device, channel) and the repaint of
// the device windows on screen (a 1280 x 800 device list, flags 0x3, and the
// selected-device panel with one device's full window), as CPU time of the
// UI thread (and wall time beside it). Goal: at most 5 ms of a 25 ms pass.
// A second argument 0 leaves the selected-device panel empty. The third
// says what runs beside it: "quiet" (nothing, the default), "busy" (the
// engine bench's 8 busy threads) or "both" (one run each, quiet first).
#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>
#include "bench/BusyThreads.h"
#include "manager/Kestlib.h"
#include "model/DMXChannel.h"
#include "model/DMXConfig.h"
#include "model/DMXDevice.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"
#include "platform/vexawin/VNUpdateQueue.h"
#include "ui/UiUpdateBridge.h"
#include "ui/devices/DeviceListWnd.h"
#include "ui/devices/DeviceWnd.h"

namespace {

constexpr int kUniverses = 32;
constexpr int kDevicesPerUniverse = 32;
constexpr int kChannelsPerDevice = 16;
constexpr int kChangesPerPass = 11600;

const int kTypes[kChannelsPerDevice] = {
    DMXChannel::Dimmer, DMXChannel::Red,  DMXChannel::Green, DMXChannel::Blue,    DMXChannel::White, DMXChannel::Pan,
    DMXChannel::Tilt,   DMXChannel::Gobo, DMXChannel::Mode,  DMXChannel::Shutter, DMXChannel::Dimmer, DMXChannel::Red,
    DMXChannel::Green,  DMXChannel::Blue, DMXChannel::White, DMXChannel::Switch};

struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

int64_t threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

struct Rig {
    const std::vector<DMXDevice*>& devices;
    const std::vector<std::pair<int, int>>& pass;
    DeviceListWnd& list;
    SelectedDeviceWnd& selected;
    PaintCounter& counter;
};

double meanOf(const std::vector<double>& v)
{
    double m = 0;
    for (double x : v)
        m += x;
    return v.empty() ? 0.0 : m / double(v.size());
}

// `passes` passes after 20 of warm-up, with `busy` busy threads running beside them.
void runPasses(Rig& rig, int passes, int busy)
{
    const auto& devices = rig.devices;
    const auto& pass = rig.pass;
    BusyThreads burners(busy);
    VNUpdateQueue queue;
    UiEngineObserver observer(queue);
    std::vector<double> uiMs, drainMs, applyMs, cpuMs, postMs;
    double postNs = 0;
    int painted = 0;
    std::vector<EngineChannelChange> changes(pass.size());
    for (int p = 0; p < passes + 20; ++p) {
        // The player's side, on its own thread: set the values, post the pass.
        std::thread player([&] {
            for (size_t i = 0; i < pass.size(); ++i) {
                DMXDevice* d = devices[size_t(pass[i].first)];
                int v = (p * 7 + int(i)) % 256;
                d->setChannelValue(pass[i].second, vexa::VXValue(v), 255);
                changes[i] = {d, d->id(), pass[i].second, v};
            }
            const int64_t c = threadCpuNs();
            observer.channelsChanged(changes.data(), changes.size());
            postNs = double(threadCpuNs() - c);
        });
        player.join();
        rig.counter.paints = 0;
        const int64_t c0 = threadCpuNs();
        auto t0 = std::chrono::steady_clock::now();
        VNUpdateBatch batch = queue.drain();
        const int64_t cDrain = threadCpuNs();
        applyDeviceUpdates(batch, &rig.list, &rig.selected);
        const int64_t cApply = threadCpuNs();
        QApplication::processEvents();
        auto t1 = std::chrono::steady_clock::now();
        const int64_t c1 = threadCpuNs();
        if (p >= 20) {   // after the warm-up
            postMs.push_back(postNs / 1e6);
            drainMs.push_back(double(cDrain - c0) / 1e6);
            applyMs.push_back(double(cApply - cDrain) / 1e6);
            cpuMs.push_back(double(c1 - c0) / 1e6);
            uiMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            painted = rig.counter.paints;
        }
    }
    burners.stop();
    const double mean = meanOf(uiMs);
    double loadAvg[1] = {0};
    getloadavg(loadAvg, 1);
    std::printf("device_bench, %s (load average %.1f): %zu devices, %zu channel changes a pass, %d device pictures "
                "repainted a pass, %d passes\n",
                busy ? "8 busy threads" : "quiet", loadAvg[0], devices.size(), pass.size(), painted, passes);
    const double cpuMean = meanOf(cpuMs);
    std::printf("UI thread CPU per pass: mean %.3f ms (%.1f %% of 25 ms), p50 %.3f, p99 %.3f, max %.3f ms; goal 5 ms\n",
                cpuMean, cpuMean / 25.0 * 100.0, percentile(cpuMs, 0.5), percentile(cpuMs, 0.99),
                percentile(cpuMs, 1.0));
    std::printf("UI thread wall time per pass: mean %.3f ms, p50 %.3f, p99 %.3f, max %.3f ms\n", mean,
                percentile(uiMs, 0.5), percentile(uiMs, 0.99), percentile(uiMs, 1.0));
    std::printf("  of the CPU: the queue's drain %.3f ms, lookups and invalidations %.3f ms (p99 %.3f), "
                "repaint the rest\n",
                meanOf(drainMs), meanOf(applyMs), percentile(applyMs, 0.99));
    std::printf("player thread CPU to post a pass: mean %.3f ms, p99 %.3f ms\n", meanOf(postMs),
                percentile(postMs, 0.99));
}

}

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
    QApplication app(argc, argv);
    theAppConfig.init(Kestlib::KindManager);

    std::vector<DMXDevice*> devices;
    for (int u = 0; u < kUniverses; ++u) {
        auto* universe = new DMXUniverse();
        universe->name("Universe");
        DMXUniverse::add(universe);
        for (int k = 0; k < kDevicesPerUniverse; ++k) {
            auto* d = new DMXDevice();
            d->id(int(devices.size()) + 1);
            d->name("Fixture");
            d->base(1 + k * kChannelsPerDevice);
            d->color(0x00FFFFFF);
            d->setChannelCount(kChannelsPerDevice);
            for (int c = 0; c < kChannelsPerDevice; ++c)
                d->getChannel(c)->type(kTypes[c]);
            universe->addDevice(d);
            DMXDevice::add(d);
            d->notifyChannelsChanged();
            devices.push_back(d);
        }
    }
    // The changes of one pass: 11 channels of every device, a 12th of the first 336.
    std::vector<std::pair<int, int>> pass;
    for (int c = 0; c < kChannelsPerDevice && int(pass.size()) < kChangesPerPass; ++c)
        for (DMXDevice* d : devices) {
            if (int(pass.size()) == kChangesPerPass)
                break;
            pass.emplace_back(d->id() - 1, c);
        }

    DeviceListWnd list;
    list.setInitialSize(1280, 800);
    list.create(nullptr, 0, 0);
    SelectedDeviceWnd selected;
    selected.setInitialSize(800, 450);
    selected.create(nullptr, 0, 0, {}, false);
    theMgrBase.m_deviceListWnd = &list;
    theMgrBase.m_selectedDeviceWnd = &selected;
    if (!(argc > 2 && std::atoi(argv[2]) == 0))
        theMgrBase.deviceSelect(devices[0], 1);
    PaintCounter counter;
    for (DMXDevice* d : devices)
        if (DeviceWnd* w = list.findDeviceWnd(d); w && w->imageWnd())
            w->imageWnd()->installEventFilter(&counter);
    QApplication::processEvents();

    const std::string load = argc > 3 ? argv[3] : "quiet";
    Rig rig{devices, pass, list, selected, counter};
    if (load != "busy")
        runPasses(rig, passes, 0);
    if (load == "busy" || load == "both")
        runPasses(rig, passes, 8);
    theMgrBase.m_deviceListWnd = nullptr;
    theMgrBase.m_selectedDeviceWnd = nullptr;
    list.clear();
    selected.clear();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DMXDevice::removeAll();
    DMXUniverse::removeAll();
    return 0;
}
