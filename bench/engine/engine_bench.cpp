// engine_bench [seconds] [busy]: timing figures of the playback engine, printed as
// milliseconds and as ratios to the ideal.
//   1. wall time of a 10 s fade (ideal 10 s)
//   2. beat lateness at 120 bpm over 10 s (ideal 0)
//   3. CPU time of one full pass, scene player + 64 effect players
//   4. the scene player's pass period over `seconds` (default 60), idle and
//      with 8 busy threads, with 0, 8 and 64 effect players, at normal
//      priority and real-time, beside a bare absolute-time sleep loop at the
//      same priority measured at the same time
// The rig is 32 universes x 32 devices x 16 channels (16384 channels), every
// channel fading all the time.
#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "bench/BusyThreads.h"
#include "manager/engine/BeatManager.h"
#include "manager/engine/EffectsManager.h"
#include "manager/engine/EngineClock.h"
#include "manager/engine/EngineHost.h"
#include "manager/engine/EngineObserver.h"
#include "manager/engine/SceneManager.h"
#include "model/DMXChannel.h"
#include "model/DMXDevice.h"
#include "model/DMXFrame.h"
#include "model/DMXScene.h"
#include "model/DMXUniverse.h"
#include "platform/vexacore/VXRealtime.h"

namespace {

constexpr int kUniverses = 32;
constexpr int kDevicesPerUniverse = 32;
constexpr int kChannelsPerDevice = 16;
constexpr int kDevices = kUniverses * kDevicesPerUniverse;
// The ideal period the ratios are measured against. They hold as long as it equals
// EngineClock::kTickNs, the step the passes are really driven by.
constexpr double kTickMs = 25.0;

// Indexed by channel number, so it needs exactly kChannelsPerDevice entries.
const int kTypes[kChannelsPerDevice] = {
    DMXChannel::Dimmer, DMXChannel::Red,  DMXChannel::Green, DMXChannel::Blue,    DMXChannel::White, DMXChannel::Pan,
    DMXChannel::Tilt,   DMXChannel::Gobo, DMXChannel::Mode,  DMXChannel::Shutter, DMXChannel::Dimmer, DMXChannel::Red,
    DMXChannel::Green,  DMXChannel::Blue, DMXChannel::White, DMXChannel::Switch};

// CPU time of the calling thread alone: sleeping or waiting for a core adds nothing. Two readings
// can be subtracted only if the same thread took both.
int64_t threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * EngineClock::kNsPerSecond + ts.tv_nsec;
}

// Stands in for the application around the players: they find scenes and the lock through it, and
// report changes, beats and sounds back to it, since observer() returns the same object. The
// figures are gathered in its counters.
class BenchHost : public EngineHost, public EngineObserver {
public:
    vexa::VXThreadMutex lock{true};
    // Neither pointer owns its object. They refer to locals of the function measuring at the
    // moment, which clears them before it returns.
    SceneManager* player = nullptr;
    EffectsManager* effects = nullptr;
    std::vector<std::unique_ptr<DMXScene>> scenes;
    std::atomic<uint64_t> changed{0};
    // 0 means that the mark has not been reached yet; otherwise the steady clock's time at which
    // playSound was called.
    std::atomic<int64_t> markTime{0};
    std::mutex beatMutex;
    std::vector<int64_t> beatTimes;

    vexa::VXThreadMutex& appLock() override { return lock; }
    int grandMaster() override { return 255; }
    DMXScene* sceneFind(int id) override
    {
        for (auto& s : scenes)
            if (s->id() == id) return s.get();
        return nullptr;
    }
    DMXSceneGroup* sceneGroupFind(int) override { return nullptr; }
    bool hasEffectList() override { return true; }
    // Effect scenes go to the effects manager, the others to the scene player. If the one needed
    // is not set, nothing is started and the result is still 0.
    unsigned scenePlay(DMXScene* s, SceneWnd* wnd) override
    {
        vexa::VXThreadMutexGuard g(lock);
        if (s->effect()) {
            if (effects) effects->startEffect(s, wnd);
        } else if (player) {
            player->playScene(s, wnd);
        }
        return 0;
    }
    unsigned sceneStop(DMXScene* s, SceneWnd*, bool quick) override
    {
        vexa::VXThreadMutexGuard g(lock);
        if (auto* p = static_cast<SceneManager*>(s->manager())) p->stopScene(quick);
        return 0;
    }
    EffectsManager* effectsManager() override { return effects; }
    void trigger(int kind) override
    {
        if (player) player->trigger(kind);
        if (effects) effects->trigger(kind);
    }
    EngineObserver* observer() override { return this; }
    // Plays nothing: fadeWallTime puts a sound frame behind its fade, and this call stamps the
    // moment the fade was over.
    void playSound(const vexa::VXString&) override { markTime.store(EngineClock::steady().now()); }
    // Relaxed order is enough, as the value is a bare total that no other data depends on.
    void channelsChanged(const EngineChannelChange*, size_t n) override { changed.fetch_add(n, std::memory_order_relaxed); }
    void beat(int) override
    {
        std::lock_guard<std::mutex> g(beatMutex);
        beatTimes.push_back(EngineClock::steady().now());
    }
};

// The steady clock, recording when each sleep ended (= when a pass began).
class RecordingClock : public EngineClock {
public:
    explicit RecordingClock(size_t cap) { wakes.reserve(cap); }
    int64_t now() const override { return EngineClock::steady().now(); }
    // Used by the bare loop; the wake is noted straight after the sleep, before any work can delay
    // the stamp.
    void sleepUntil(int64_t deadline) override
    {
        EngineClock::steady().sleepUntil(deadline);
        record();
    }
    // The players' own sleep. Ended early it is no period of the schedule:
    // here only the thread's stop at the end of a row does that.
    bool waitUntil(int64_t deadline, EngineWake& wake) override
    {
        const bool woken = EngineClock::steady().waitUntil(deadline, wake);
        if (!woken) record();
        return woken;
    }
    // As the steady clock: the player asks for real-time scheduling.
    void prepareThread(const char* who) override
    {
        EngineClock::steady().prepareThread(who);
        // Asked on the player's own thread, so it tells what that thread really got; passPeriods
        // prints it in the row's heading.
        realtime.store(vexa::VXRealtime::isRealtime());
    }
    // Filled without a lock by the one thread that uses the clock, so it may be read only after
    // that thread has ended.
    std::vector<int64_t> wakes;
    std::atomic<bool> realtime{false};

private:
    void record()
    {
        // Samples beyond the reserved capacity are dropped, because a reallocation here would
        // disturb the very timing being recorded.
        if (wakes.size() < wakes.capacity()) wakes.push_back(EngineClock::steady().now());
    }
};

int refuseRealtime(int, int) { return EPERM; }

// Device ids run from 1 to 1024 without gaps, which zeroRig and the frames rely on: universe 1,
// device 0 gets 1 * 32 + 0 + 1 = 33. Within a universe the last device starts at 1 + 31 * 16 = 497
// and so ends at channel 512.
void buildRig()
{
    for (int u = 0; u < kUniverses; ++u) {
        auto* universe = new DMXUniverse();
        universe->uuid(vexa::VXString("bench-universe-") + vexa::VXString(std::to_string(u)));
        DMXUniverse::add(universe);
        for (int i = 0; i < kDevicesPerUniverse; ++i) {
            auto* d = new DMXDevice();
            d->id(u * kDevicesPerUniverse + i + 1);
            d->base(1 + i * kChannelsPerDevice);
            d->setChannelCount(kChannelsPerDevice);
            for (int c = 0; c < kChannelsPerDevice; ++c) d->getChannel(c)->type(kTypes[c]);
            universe->addDevice(d);
            DMXDevice::add(d);
            d->notifyChannelsChanged();
        }
    }
}

// Brings the channels back to 0 so that a figure does not start from the values the previous one
// left. Needs buildRig to have run, as the result of find is used unchecked.
void zeroRig()
{
    for (int id = 1; id <= kDevices; ++id) {
        DMXDevice* d = DMXDevice::find(id);
        for (int c = 0; c < kChannelsPerDevice; ++c) d->setChannelValue(c, vexa::VXValue(0), 255);
    }
}

// A full-rig frame holds 1024 * 16 = 16384 snapshots. With value 0 none are added and the device
// range has no effect; buildShow uses such a frame as the downward half of its cycle.
DMXFrame fadeFrame(double seconds, int firstDevice, int count, int value)
{
    DMXFrame f;
    f.action(DMXFrame::Fade);
    f.duration(seconds);
    if (value > 0)
        for (int id = firstDevice; id < firstDevice + count; ++id)
            for (int c = 0; c < kChannelsPerDevice; ++c) f.addSnapshot(DMXChannelSnapshot(id, c, vexa::VXValue(value)));
    return f;
}

// Scene 1: every device fades up and down for ever. Effects 100 + k: their
// share of the devices, faster.
void buildShow(BenchHost& host, int effects)
{
    // Destroys the previous scenes, so no player may still be running them.
    host.scenes.clear();
    auto scene = std::make_unique<DMXScene>();
    scene->id(1);
    scene->loopcount(0);
    DMXFrameSet set;
    set.loopcount(0);
    set.addFrame(fadeFrame(1.0, 1, kDevices, 255));
    set.addFrame(fadeFrame(1.0, 1, kDevices, 0));
    scene->addFrameSet(set);
    host.scenes.push_back(std::move(scene));
    // The share is 1024 / 64 = 16 devices however many effects there are, so one effect costs the
    // same in every row. With 8 effects devices 1 to 128 are covered (k = 7 takes 113 to 128),
    // with 64 the whole rig; more than 64 would run past the last id.
    const int share = effects > 0 ? kDevices / 64 : 0;
    for (int k = 0; k < effects; ++k) {
        auto e = std::make_unique<DMXScene>();
        e->id(100 + k);
        e->effect(true);
        e->loopcount(0);
        for (int id = 1 + k * share; id < 1 + (k + 1) * share; ++id) e->addDevice(id);
        DMXFrameSet es;
        es.loopcount(0);
        es.addFrame(fadeFrame(0.5, 1 + k * share, share, 200));
        es.addFrame(fadeFrame(0.5, 1 + k * share, share, 0));
        e->addFrameSet(es);
        host.scenes.push_back(std::move(e));
    }
}

struct Stats {
    double mean = 0, p50 = 0, p99 = 0, max = 0;
    // A period above 30 ms is counted in both.
    int over26 = 0, over30 = 0;
    size_t count = 0;
};

Stats periodStats(const std::vector<int64_t>& wakes)
{
    std::vector<double> p;
    // Wake times in nanoseconds become periods in milliseconds; n wakes give n - 1 periods, so
    // fewer than two leave the result at zero.
    for (size_t i = 1; i < wakes.size(); ++i) p.push_back(double(wakes[i] - wakes[i - 1]) / 1e6);
    Stats s;
    if (p.empty()) return s;
    s.count = p.size();
    double sum = 0;
    for (double v : p) {
        sum += v;
        if (v > 26.0) ++s.over26;
        if (v > 30.0) ++s.over30;
    }
    s.mean = sum / double(p.size());
    // The percentiles are picked by index and need the sorted order: of 2400 periods, about a
    // minute's worth, p99 is the one at index 2376.
    std::sort(p.begin(), p.end());
    s.p50 = p[p.size() / 2];
    s.p99 = p[std::min(p.size() - 1, size_t(double(p.size()) * 0.99))];
    s.max = p.back();
    return s;
}

// Figures in brackets are ratios to the 25 ms tick, and p99 also shows its excess: 26.5 ms prints
// as 1.0600, +1.500.
void printStats(const char* what, const Stats& s)
{
    std::printf("  %-28s n=%6zu  mean %7.3f ms (%.4f)  p50 %7.3f (%.4f)  p99 %7.3f (%.4f, +%.3f)  max %7.3f (%.3f)  "
                ">26ms %d  >30ms %d\n",
                what, s.count, s.mean, s.mean / kTickMs, s.p50, s.p50 / kTickMs, s.p99, s.p99 / kTickMs, s.p99 - kTickMs,
                s.max, s.max / kTickMs, s.over26, s.over30);
}

// Plays a scene of two frames, a 10 s fade of one device and a sound frame. The time from the play
// request to the sound call is the fade's length as the engine kept it.
void fadeWallTime(BenchHost& host)
{
    zeroRig();
    host.scenes.clear();
    auto scene = std::make_unique<DMXScene>();
    scene->id(1);
    DMXFrameSet set;
    set.addFrame(fadeFrame(10.0, 1, 1, 255));
    DMXFrame mark;
    mark.action(DMXFrame::Sound);
    mark.value(vexa::VXValue("end"));
    set.addFrame(mark);
    scene->addFrameSet(set);
    host.scenes.push_back(std::move(scene));
    SceneManager player(SceneManager::ScenePlayer, host);
    host.player = &player;
    player.start();
    // Cleared before the play request, or the wait below could end at once on an old stamp.
    host.markTime.store(0);
    const int64_t t0 = EngineClock::steady().now();
    host.scenePlay(host.scenes[0].get(), nullptr);
    while (host.markTime.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Uses the stamp taken in playSound, so the 5 ms polling step does not enter the result.
    const double wall = double(host.markTime.load() - t0) / 1e9;
    // Stopped before the pointer is cleared, since the host's callbacks read it.
    player.stop(true);
    host.player = nullptr;
    std::printf("fade of 10 s, play to next frame: %.4f s (ratio %.5f, deviation %+.3f %%)\n", wall, wall / 10.0,
                (wall / 10.0 - 1.0) * 100.0);
}

void beatLateness(BenchHost& host)
{
    BeatManager beat(host);
    beat.start();
    beat.tap();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    beat.tap();   // 120 bpm, beats due every 500 ms from here
    // Taps half a second apart by sleep give 119 or 120 bpm (the tempo is
    // truncated); the lateness is measured against the clock's own schedule.
    const int bpm = beat.bpm();
    const int64_t minute = 60 * EngineClock::kNsPerSecond;
    // One beat before the next due one, giving a point on the beat's phase: at 120 bpm that is 60
    // s / 120 = 500 ms earlier.
    const int64_t anchor = beat.nextBeat() - minute / bpm;
    {
        std::lock_guard<std::mutex> g(host.beatMutex);
        // Forgets the beats heard while tapping. The beat thread is already running, hence the
        // mutex.
        host.beatTimes.clear();
    }
    // The extra 200 ms let the beat due at about 10 s still arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(10200));
    beat.stop(true);
    std::lock_guard<std::mutex> g(host.beatMutex);
    double sum = 0, worst = 0;
    int n = 0;
    for (int64_t t : host.beatTimes) {
        // Lateness against the nearest due time on the tap's phase.
        const int64_t k = ((t - anchor) * bpm + minute / 2) / minute;
        // With a beat 1003 ms after the anchor at 120 bpm, k rounds to 2, due at 1000 ms, so it is
        // 3 ms late. Multiplying by k before dividing by bpm keeps the rounding at 119 bpm from
        // adding up. An early beat gives a negative value, which lowers the mean but not the
        // maximum.
        const double late = double(t - (anchor + k * minute / bpm)) / 1e6;
        sum += late;
        worst = std::max(worst, late);
        ++n;
    }
    std::printf("beat lateness at %d bpm over 10 s: %d beats, mean %.3f ms, max %.3f ms (max / 25 ms = %.4f)\n", bpm, n,
                n ? sum / n : 0.0, worst, worst / kTickMs);
}

// Starts no player threads: the passes are called directly on this thread, with a clock moved by
// hand, so threadCpuNs sees the whole cost and 10 s of show take only as long as the computing
// does.
void passCpuCost(BenchHost& host)
{
    zeroRig();
    buildShow(host, 64);
    ManualEngineClock clock;
    SceneManager player(SceneManager::ScenePlayer, host, clock);
    EffectsManager effects(host, clock, false);
    host.player = &player;
    host.effects = &effects;
    // The host's pointers must be set by now, as scenePlay uses them to send scene 1 to the player
    // and the 64 effects to their manager.
    for (auto& s : host.scenes) host.scenePlay(s.get(), nullptr);
    const int passes = 400;   // 10 s of show
    int64_t total = 0, worst = 0;
    const uint64_t before = host.changed.load();
    for (int i = 0; i < passes; ++i) {
        const int64_t c0 = threadCpuNs();
        player.pass();
        effects.passPlayers();
        const int64_t c = threadCpuNs() - c0;
        total += c;
        worst = std::max(worst, c);
        // Moves the show on by one tick, outside the measured span; without it the fades would
        // stand still.
        clock.advance(EngineClock::kTickNs);
    }
    const double writes = double(host.changed.load() - before) / passes;
    const double mean = double(total) / passes / 1e6;
    std::printf("CPU of one full pass, scene player + 64 effect players, %.0f channel writes per pass: mean %.3f ms "
                "(%.2f %% of 25 ms), max %.3f ms (%.2f %%)\n",
                writes, mean, mean / kTickMs * 100.0, double(worst) / 1e6, double(worst) / 1e6 / kTickMs * 100.0);
    effects.stop(true);
    host.player = nullptr;
    host.effects = nullptr;
}

void passPeriods(BenchHost& host, int seconds, bool busy, int effectCount, bool realtime)
{
    // Normal priority: the request is refused, as for a user not allowed it.
    vexa::VXRealtime::setSetter(realtime ? nullptr : refuseRealtime);
    zeroRig();
    buildShow(host, effectCount);
    // At 25 ms there are 40 passes a second; 200 more leave 5 s to spare. A run of 60 s gets room
    // for 2600 wakes.
    const size_t cap = size_t(seconds) * 40 + 200;
    RecordingClock playerClock(cap);
    SceneManager player(SceneManager::ScenePlayer, host, playerClock);
    // Runs on the default clock, so its passes load the machine but are not recorded.
    EffectsManager effects(host);
    host.player = &player;
    host.effects = &effects;
    std::atomic<bool> stop{false};
    BusyThreads burners(busy ? 8 : 0);
    // Handed over before the threads start, so the load is there from the first pass.
    for (auto& s : host.scenes) host.scenePlay(s.get(), nullptr);
    player.start();
    effects.start();
    // The platform's own floor: the same absolute sleep with nothing to do.
    RecordingClock bareClock(cap);
    std::thread bare([&] {
        if (realtime) vexa::VXRealtime::request("bare loop");
        int64_t due = bareClock.now();
        while (!stop.load()) {
            // Built on the last due time rather than on the wake alone, so that the loop follows a
            // schedule as the player does.
            due = EngineClock::nextDue(due, EngineClock::kTickNs, bareClock.now());
            bareClock.sleepUntil(due);
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop.store(true);
    // The threads have to end before their wakes are read below. The burners stop last, which
    // keeps the load on for the whole measurement.
    bare.join();
    player.stop(true);
    effects.stop(true);
    burners.stop();
    host.player = nullptr;
    host.effects = nullptr;
    // Puts the default back, so that a refusal does not outlast this row.
    vexa::VXRealtime::setSetter(nullptr);
    std::printf("%s, %d effect players, %s:\n", busy ? "8 busy threads" : "idle", effectCount,
                !realtime ? "normal priority" : playerClock.realtime.load() ? "real-time" : "real-time refused");
    printStats("scene player pass period", periodStats(playerClock.wakes));
    printStats("bare absolute sleep loop", periodStats(bareClock.wakes));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is no number reads as 0 and is raised to 1 s.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    std::printf("engine_bench: %d universes x %d channels in %d devices, %u cores\n", kUniverses,
                kDevicesPerUniverse * kChannelsPerDevice, kDevices, std::thread::hardware_concurrency());
    // The rig is built once and shared by the figures, which run one after the other on the same
    // host.
    buildRig();
    BenchHost host;
    fadeWallTime(host);
    beatLateness(host);
    passCpuCost(host);
    std::fflush(stdout);
    // "busy" as the second argument: only the rows with 8 busy threads.
    const bool busyOnly = argc > 2 && std::string(argv[2]) == "busy";
    // Two loads, three effect counts and two priorities make 12 rows, about 12 minutes at 60 s
    // each; "busy" halves that.
    for (bool busy : {false, true})
        for (int effects : {0, 8, 64})
            if (busy || !busyOnly)
                for (bool realtime : {false, true}) passPeriods(host, seconds, busy, effects, realtime);
    host.scenes.clear();
    DMXDevice::removeAll();
    DMXUniverse::removeAll();
    return 0;
}
