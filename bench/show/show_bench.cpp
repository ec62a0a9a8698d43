// bench_show [scenes frames snapshots]: saving and loading a large show
// (default 1000 scenes x 50 frames x 20 snapshots, about 51.6 MB) through the
// real theMgrBase while a scene and 8 effects play.
// bench_show --write FILE [scenes frames snapshots]: only writes that show
// (the start-up benchmark loads it in the manager).
//
// Two figures per run, each the largest over the run:
//   - output gap: the time between two writes of the playing scene's channel
//     at the controller (a pass every 25 ms, so 25 ms when nothing stalls);
//   - lock wait: how long a probe thread that takes the app lock every
//     millisecond, as a player pass with work does, had to wait for it.
// A load takes the players off the old show when it swaps in the new one, so
// its output gap is the one before the swap (the old show plays while the
// new one is read); what the swap costs shows in the lock wait.
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include "bench/CoreSetup.h"
#include "interfaces/DMXController.h"
#include "interfaces/DMXControllerManager.h"
#include "manager/Kestlib.h"
#include "model/DMXChannel.h"
#include "model/DMXConfig.h"
#include "model/DMXDevice.h"
#include "model/DMXFrame.h"
#include "model/DMXScene.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

constexpr int kDevices = 40;
constexpr int kChannels = 12;
constexpr int kProbeChannel = 1;   // device 1's Dimmer, written by the scene only

// Times every write of the probe channel.
class TimingController : public DMXController {
public:
    TimingController() : DMXController(1, DMXController::TypeUSBDMX) { times.resize(1 << 20); }
    vexa::VXStatus open() override { return 0; }
    vexa::VXStatus close() override { return 0; }
    bool isOpen() override { return true; }
    bool verify() override { return true; }
    vexa::VXStatus setChannelValue(int channel, const vexa::VXValue&) override
    {
        if (channel == kProbeChannel) {
            const size_t i = count.fetch_add(1);
            if (i < times.size()) times[i] = nowNs();
        }
        return 0;
    }
    vexa::VXStatus setMaxChannel(int) override { return 0; }
    // Largest gap between two successive writes whose span overlaps
    // (from, to); with `endsBefore`, only spans that end by `to`.
    double maxGapMs(int64_t from, int64_t to, bool endsBefore) const
    {
        const size_t n = std::min(count.load(), times.size());
        int64_t gap = 0;
        for (size_t i = 1; i < n; ++i) {
            const int64_t a = times[i - 1], b = times[i];
            if (b <= from || a >= to || (endsBefore && b > to)) continue;
            gap = std::max(gap, b - a);
        }
        return gap / 1e6;
    }
    std::vector<int64_t> times;
    std::atomic<size_t> count{0};
};

class BenchFactory : public DMXControllerFactory {
public:
    DMXController* create(int type) override
    {
        return type == DMXController::TypeUSBDMX ? new TimingController() : DMXControllerFactory::create(type);
    }
    bool findInstances(int, vexa::VXStringArray& out) override
    {
        out.clear();
        return false;
    }
};

DMXFrame fade(double seconds, std::vector<std::tuple<int, int, int>> snaps)
{
    DMXFrame f;
    f.action(DMXFrame::Fade);
    f.duration(seconds);
    for (auto [d, c, v] : snaps) f.addSnapshot(DMXChannelSnapshot(d, c, vexa::VXValue(v)));
    return f;
}

DMXScene* looping(const char* name, bool effect, std::vector<DMXFrame> frames)
{
    auto* s = new DMXScene();
    s->name(name);
    s->effect(effect);
    s->loopcount(0);
    DMXFrameSet set;
    set.loopcount(0);
    for (const DMXFrame& f : frames) set.addFrame(f);
    s->addFrameSet(set);
    return s;
}

void buildShow(int scenes, int frames, int snapshots)
{
    auto* u = new DMXUniverse();
    u->uuid("7d1c2b3a-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    u->name("Bench");
    u->controllerID(1);
    DMXUniverse::add(u);
    for (int d = 1; d <= kDevices; ++d) {
        auto* dev = new DMXDevice();
        dev->id(d);
        dev->name(vexa::vxFormat("Device %d", d));
        dev->base(1 + (d - 1) * kChannels);
        dev->setChannelCount(kChannels);
        for (int c = 0; c < kChannels; ++c) dev->getChannel(c)->type(c == 0 ? DMXChannel::Dimmer : DMXChannel::Pan);
        u->addDevice(dev);
        DMXDevice::add(dev);
    }
    theMgrBase.sceneCreate(looping("Loop", false, {fade(1.0, {{1, 0, 255}}), fade(1.0, {{1, 0, 0}})}));
    for (int e = 0; e < 8; ++e) {
        DMXScene* s = looping("Chase", true, {fade(0.5, {{2 + e, 0, 255}}), fade(0.5, {{2 + e, 0, 0}})});
        s->addDevice(2 + e);
        theMgrBase.sceneCreate(s);
    }
    for (int i = 0; i < scenes; ++i) {
        auto* s = new DMXScene();
        s->name(vexa::vxFormat("Scene %d", i + 1));
        s->effect(i % 10 == 9);
        DMXFrameSet set;
        set.loopcount(i % 3);
        for (int f = 0; f < frames; ++f) {
            DMXFrame frame = fade(0.25 * (f % 8), {});
            for (int k = 0; k < snapshots; ++k)
                frame.addSnapshot(DMXChannelSnapshot(1 + k % kDevices, k % kChannels, vexa::VXValue((i + f + k) % 256)));
            set.addFrame(frame);
        }
        s->addFrameSet(set);
        theMgrBase.sceneCreate(s);
    }
}

void playAll()
{
    KestlibShowSnapshot snap;
    theMgrBase.snapshot(snap);
    for (const auto& r : snap.scenes)
        if (r.name == "Loop") theMgrBase.scenePlay(r.id);
    for (const auto& r : snap.effects)
        if (r.name == "Chase") theMgrBase.scenePlay(r.id);
}

// Marks the end of a load's swap: the "cleared" notification follows it.
class SwapMark : public KestlibFollowerServer {
public:
    ~SwapMark() override { stop(true); }
    void notifyScene(DMXScene*, int) override {}
    void notifyAction(int action, const vexa::VXString&) override
    {
        if (action == kNotifyCleared) swapped.store(nowNs());
    }
    void notifyGroup(DMXSceneGroup*, int, int) override {}
    void shutdown() override {}
    static std::atomic<int64_t> swapped;

protected:
    int run() override
    {
        while (!waitForStop(-1)) {}
        return 0;
    }
};
std::atomic<int64_t> SwapMark::swapped{0};

// Takes the app lock every millisecond, keeping the largest wait.
class LockProbe {
public:
    LockProbe() : m_thread([this] { run(); }) {}
    ~LockProbe()
    {
        m_stop.store(true);
        m_thread.join();
    }
    void reset() { m_maxNs.store(0); }
    double maxMs() const { return m_maxNs.load() / 1e6; }

private:
    void run()
    {
        while (!m_stop.load()) {
            const int64_t t0 = nowNs();
            { vexa::VXThreadMutexGuard g(theMgrBase.appLock()); }
            const int64_t waited = nowNs() - t0;
            int64_t old = m_maxNs.load();
            while (waited > old && !m_maxNs.compare_exchange_weak(old, waited)) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_maxNs{0};
    std::thread m_thread;
};

struct Figures {
    double seconds, gapMs, lockMs;
};

// `untilSwap`: the output gap is taken up to the load's swap, after which the
// players have no scene until they are given one again.
template <class Fn>
Figures measure(TimingController& out, LockProbe& probe, bool untilSwap, Fn&& action)
{
    probe.reset();
    SwapMark::swapped.store(0);
    const int64_t t0 = nowNs();
    action();
    const int64_t t1 = nowNs();
    if (untilSwap) return {(t1 - t0) / 1e9, out.maxGapMs(t0, SwapMark::swapped.load(), true), probe.maxMs()};
    // The write that ends the last gap comes within a pass or two.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return {(t1 - t0) / 1e9, out.maxGapMs(t0, t1, false), probe.maxMs()};
}

void print(const char* what, const std::vector<Figures>& runs)
{
    double s0 = 1e9, s1 = 0, g0 = 1e9, g1 = 0, l0 = 1e9, l1 = 0;
    for (const Figures& f : runs) {
        s0 = std::min(s0, f.seconds), s1 = std::max(s1, f.seconds);
        g0 = std::min(g0, f.gapMs), g1 = std::max(g1, f.gapMs);
        l0 = std::min(l0, f.lockMs), l1 = std::max(l1, f.lockMs);
    }
    std::printf("%-28s %zu runs  duration %.3f-%.3f s  output gap %.1f-%.1f ms  lock wait %.2f-%.2f ms\n", what,
                runs.size(), s0, s1, g0, g1, l0, l1);
}

} // namespace

int main(int argc, char** argv)
{
    std::string writeOnly;
    if (argc > 2 && std::string(argv[1]) == "--write") {
        writeOnly = argv[2];
        argc -= 2;
        argv += 2;
    }
    const int scenes = argc > 3 ? atoi(argv[1]) : 1000;
    const int frames = argc > 3 ? atoi(argv[2]) : 50;
    const int snapshots = argc > 3 ? atoi(argv[3]) : 20;
    const std::string dir = benchCoreSetup("show");
    Kestlib::followerFactory([](Kestlib&) -> KestlibFollowerServer* { return new SwapMark(); });
    theMgrBase.setAdvertService("127.0.0.1", 1);
    theMgrBase.controllerManager().factory(std::make_shared<BenchFactory>());
    auto* out = static_cast<TimingController*>(theMgrBase.controllerManager().createController(1, 1));

    buildShow(scenes, frames, snapshots);
    if (!writeOnly.empty()) {
        const unsigned status = theMgrBase.saveConfig(writeOnly);
        theMgrBase.shutdown();
        std::system(("rm -rf '" + dir + "'").c_str());
        return status == 0 ? 0 : 1;
    }
    const std::string show = dir + "/show.hsq", copy = dir + "/copy.hsq";
    theMgrBase.saveConfig(show);
    struct stat st {};
    stat(show.c_str(), &st);
    // Loaded from the file, so the controller is bound as in a real show.
    theMgrBase.loadConfig(show);
    std::printf("show: %d scenes x %d frames x %d snapshots, %.1f MB; a scene and 8 effects playing\n", scenes, frames,
                snapshots, st.st_size / 1e6);

    theMgrBase.startThreads();
    playAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    {
        LockProbe probe;
        std::vector<Figures> quiet, saves, loads;
        for (int i = 0; i < 5; ++i)
            quiet.push_back(measure(*out, probe, false, [] { std::this_thread::sleep_for(std::chrono::milliseconds(2500)); }));
        for (int i = 0; i < 5; ++i) {
            saves.push_back(measure(*out, probe, false, [&] { theMgrBase.saveConfig(copy); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        for (int i = 0; i < 5; ++i) {
            loads.push_back(measure(*out, probe, true, [&] { theMgrBase.loadConfig(show); }));
            playAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        print("playing, no save (2.5 s)", quiet);
        print("save while playing", saves);
        print("load while playing", loads);
    }
    theMgrBase.stopBackgroundTasks();
    theMgrBase.shutdown();
    std::string rm = "rm -rf '" + dir + "'";
    return std::system(rm.c_str()) == 0 ? 0 : 1;
}
