// A rig, a show and a fake application object for the engine tests. The
// players are stepped by hand on a manual clock: one tick() is one pass of
// every player and 25 ms of time.
#pragma once
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>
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

// One channel value for makeFade(), addressed by device id and channel number. It is a plain
// aggregate, so a test can write a whole list as {{1, 0, 255}, {1, 1, 0}}.
struct Snap {
    int device;
    int channel;
    int value;
};

// Builds a fade with one snapshot per entry, added in the order given.
inline DMXFrame makeFade(double duration, std::vector<Snap> snaps, int trigger = 0)
{
    DMXFrame f;
    f.action(DMXFrame::Fade);
    f.duration(duration);
    f.trigger(trigger);
    for (const Snap& s : snaps) f.addSnapshot(DMXChannelSnapshot(s.device, s.channel, vexa::VXValue(s.value)));
    return f;
}

inline DMXFrame makeDelay(double duration, int trigger = 0)
{
    DMXFrame f;
    f.action(DMXFrame::Delay);
    f.duration(duration);
    f.trigger(trigger);
    return f;
}

// A sound frame doubles as a marker: the fake host records its file name.
inline DMXFrame makeMark(const char* name, int trigger = 0)
{
    DMXFrame f;
    f.action(DMXFrame::Sound);
    // The name travels in the frame's value, and playSound() appends the path it receives to
    // sounds, so soundList() shows which markers were reached and in what order.
    f.value(vexa::VXValue(name));
    f.trigger(trigger);
    return f;
}

// The ids name the effects the action applies to. The wait and quick flags are set even when
// false, so the frame never depends on its own defaults.
inline DMXFrame makeAction(int action, std::vector<int> ids, bool wait = false, bool quick = false)
{
    DMXFrame f;
    f.action(action);
    for (int id : ids) f.effectIds().add(id);
    f.waitForEffectCompletion(wait);
    f.quickEffectStop(quick);
    return f;
}

inline DMXFrameSet makeSet(std::vector<DMXFrame> frames, int loops = 1)
{
    DMXFrameSet s;
    s.loopcount(loops);
    for (const DMXFrame& f : frames) s.addFrame(f);
    return s;
}

// Plays both sides of the engine: managers call it as their host, and observer() returns the same
// object, so their reports land in the records below. Two mutexes are in use: lock stands for the
// application lock and covers the scene lookups and commands, while m covers only the records.
class FakeHost : public EngineHost, public EngineObserver {
public:
    ManualEngineClock clock;
    vexa::VXThreadMutex lock{true};
    int master = 255;
    bool effectList = true;
    // Neither manager is owned here. The fixture sets both pointers after construction and clears
    // them before destruction, and the calls that use them accept null, so the host also works
    // with no manager attached.
    SceneManager* player = nullptr;
    EffectsManager* effects = nullptr;
    // Held by unique_ptr so that the raw pointers handed out by addScene() and sceneFind() stay
    // valid when the vector grows.
    std::vector<std::unique_ptr<DMXScene>> scenes;
    std::vector<std::unique_ptr<DMXSceneGroup>> groups;

    // Records, guarded by m.
    mutable std::mutex m;
    std::vector<std::string> sounds;
    std::vector<EngineSceneState> states;
    std::vector<bool> ready;
    std::vector<int> beats;
    std::vector<int> triggers;
    // Runs parallel to triggers: entry i is the clock reading, in nanoseconds, at which
    // triggers[i] arrived.
    std::vector<int64_t> triggerTimes;
    std::map<std::pair<int, int>, std::vector<int>> writes;   // (device id, channel) -> values
    int notifications = 0;
    // Runs once, at the next call of appLock(), before the caller takes it:
    // what another thread did just before the caller got the lock.
    std::function<void()> beforeNextAppLock;
    // The same at the next read of the master level, which every pass makes
    // before it looks at its requests.
    std::function<void()> beforeNextMasterRead;

    vexa::VXThreadMutex& appLock() override
    {
        // The hook is emptied before it is called, so a hook that itself reaches appLock() does
        // not run again. The methods below take lock directly and therefore never set it off.
        if (beforeNextAppLock) std::exchange(beforeNextAppLock, nullptr)();
        return lock;
    }
    int grandMaster() override
    {
        // The hook runs before master is read, so a level it changes is already returned by this
        // same call.
        if (beforeNextMasterRead) std::exchange(beforeNextMasterRead, nullptr)();
        return master;
    }
    DMXScene* sceneFind(int id) override
    {
        vexa::VXThreadMutexGuard g(lock);
        for (auto& s : scenes)
            if (s->id() == id) return s.get();
        return nullptr;
    }
    DMXSceneGroup* sceneGroupFind(int id) override
    {
        vexa::VXThreadMutexGuard g(lock);
        for (auto& gr : groups)
            if (gr->id() == id) return gr.get();
        return nullptr;
    }
    bool hasEffectList() override { return effectList; }
    // Effects go to the effects manager and other scenes to the scene player. A null scene gives
    // 0x1000D; without a matching manager nothing starts, yet the result is still 0.
    unsigned scenePlay(DMXScene* s, SceneWnd* wnd) override
    {
        vexa::VXThreadMutexGuard g(lock);
        if (!s) return 0x1000D;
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
        if (!s) return 0x1000D;
        // The scene's own manager is asked to stop it, whichever player that is. The cast is
        // unchecked, so manager() must hold a SceneManager or null; with null there is nothing to
        // stop.
        if (auto* p = static_cast<SceneManager*>(s->manager())) p->stopScene(quick);
        return 0;
    }
    EffectsManager* effectsManager() override { return effects; }
    // The record is made in its own block so that m is released before the managers are called.
    // They may report back through the observer methods, which lock m again, and a std::mutex held
    // by the same thread would deadlock.
    void trigger(int kind) override
    {
        {
            std::lock_guard<std::mutex> g(m);
            triggers.push_back(kind);
            triggerTimes.push_back(clock.now());
        }
        if (player) player->trigger(kind);
        if (effects) effects->trigger(kind);
    }
    void notifyScene(DMXScene*, int) override
    {
        std::lock_guard<std::mutex> g(m);
        ++notifications;
    }
    EngineObserver* observer() override { return this; }
    void playSound(const vexa::VXString& path) override
    {
        std::lock_guard<std::mutex> g(m);
        sounds.push_back(path);
    }

    void sceneStateChanged(const EngineSceneState& s) override
    {
        std::lock_guard<std::mutex> g(m);
        states.push_back(s);
    }
    void triggerReadyChanged(bool r) override
    {
        std::lock_guard<std::mutex> g(m);
        ready.push_back(r);
    }
    void beat(int bpm) override
    {
        std::lock_guard<std::mutex> g(m);
        beats.push_back(bpm);
    }
    // The whole batch is stored under one lock, and repeated values are kept, so each channel's
    // list is its full write history in order.
    void channelsChanged(const EngineChannelChange* c, size_t n) override
    {
        std::lock_guard<std::mutex> g(m);
        for (size_t i = 0; i < n; ++i) writes[{c[i].deviceId, c[i].channel}].push_back(c[i].value);
    }

    std::vector<int> statusesOf(const DMXScene* s) const
    {
        std::lock_guard<std::mutex> g(m);
        std::vector<int> out;
        // Scenes are matched by address, not by id.
        for (const auto& st : states)
            if (st.scene == s) out.push_back(st.status);
        return out;
    }
    std::vector<int> writesOf(int device, int channel) const
    {
        std::lock_guard<std::mutex> g(m);
        // Uses find() because operator[] would insert an entry and cannot be called on a const
        // map. A channel that was never written gives an empty list.
        auto it = writes.find({device, channel});
        return it == writes.end() ? std::vector<int>() : it->second;
    }
    std::vector<std::string> soundList() const
    {
        std::lock_guard<std::mutex> g(m);
        return sounds;
    }

    // Builds a scene from its three parts, hands ownership to scenes and returns a pointer for the
    // test to use.
    DMXScene* addScene(int id, std::vector<DMXFrame> start, std::vector<DMXFrameSet> mains, std::vector<DMXFrame> end,
                       int loops = 1, bool effect = false, std::vector<int> devices = {})
    {
        auto s = std::make_unique<DMXScene>();
        s->id(id);
        s->effect(effect);
        s->loopcount(loops);
        for (const DMXFrame& f : start) s->getStartFrameSet()->addFrame(f);
        for (const DMXFrameSet& fs : mains) s->addFrameSet(fs);
        for (const DMXFrame& f : end) s->getEndFrameSet()->addFrame(f);
        for (int d : devices) s->addDevice(d);
        scenes.push_back(std::move(s));
        // Read back from the vector because s is null after the move.
        return scenes.back().get();
    }
};

// A device that counts the reads and writes of its channels made without
// the app lock while it is armed.
class WatchedDevice : public DMXDevice {
public:
    explicit WatchedDevice(const vexa::VXThreadMutex& appLock) : m_appLock(appLock) {}
    // Off at first, so the accesses made while a test sets up its show are not counted.
    std::atomic<bool> armed{false};
    // Checking unlocked for zero proves something only if accesses is above zero. Both are mutable
    // because the const getChannelValue() counts too.
    mutable std::atomic<int> accesses{0};
    mutable std::atomic<int> unlocked{0};

    bool setChannelValue(int channel, const vexa::VXValue& value, int master) override
    {
        note();
        return DMXDevice::setChannelValue(channel, value, master);
    }
    int getChannelValue(int channel) const override
    {
        note();
        return DMXDevice::getChannelValue(channel);
    }

private:
    void note() const
    {
        if (!armed.load()) return;
        ++accesses;
        // Asks whether the calling thread holds the lock; a hold by some other thread still counts
        // as unlocked.
        if (!m_appLock.isHeldByCurrentThread()) ++unlocked;
    }
    // A reference, so the lock must outlive the device.
    const vexa::VXThreadMutex& m_appLock;
};

// One universe; devices are added with their channel types.
class EngineTest : public ::testing::Test {
protected:
    // Declared before the managers, so it is built before them and destroyed after them; both are
    // constructed with the host and its clock.
    FakeHost host;
    std::unique_ptr<SceneManager> player;
    std::unique_ptr<EffectsManager> effects;
    DMXUniverse* universe = nullptr;
    // Base address for the next device. Devices of 3 and then 4 channels get bases 1 and 4 and
    // leave 8 here, so their ranges never overlap.
    int nextBase = 1;

    void SetUp() override
    {
        universe = new DMXUniverse();
        universe->uuid("engine-test-universe");
        DMXUniverse::add(universe);
        player = std::make_unique<SceneManager>(SceneManager::ScenePlayer, host, host.clock);
        effects = std::make_unique<EffectsManager>(host, host.clock, false);
        host.player = player.get();
        host.effects = effects.get();
    }

    void TearDown() override
    {
        // The host forgets the managers first, so a call arriving while they are destroyed finds
        // null. Both are gone before the devices and universes are removed.
        host.effects = nullptr;
        host.player = nullptr;
        effects.reset();
        player.reset();
        DMXDevice::removeAll();
        DMXUniverse::removeAll();
    }

    // Pass d to register a prepared object such as a WatchedDevice; otherwise a plain device is
    // created. The device is fully configured before it joins the universe.
    DMXDevice* addDevice(int id, std::vector<int> types, bool excluded = false, DMXDevice* d = nullptr)
    {
        if (!d) d = new DMXDevice();
        d->id(id);
        d->base(nextBase);
        // Set before the loop, which asks for channels 0 to size - 1.
        d->setChannelCount(int(types.size()));
        for (size_t i = 0; i < types.size(); ++i) d->getChannel(int(i))->type(types[i]);
        d->excludeFromScenes(excluded);
        nextBase += int(types.size());
        EXPECT_TRUE(universe->addDevice(d));
        DMXDevice::add(d);
        d->notifyChannelsChanged();
        return d;
    }

    // One pass of the scene player and every effect player, the effects
    // manager's clean-up, then 25 ms.
    void tick(int n = 1)
    {
        // Time moves only after the three calls, so the first tick runs at the clock's current
        // reading, not 25 ms later.
        for (int i = 0; i < n; ++i) {
            player->pass();
            effects->passPlayers();
            effects->pass();
            host.clock.advance(EngineClock::kTickNs);
        }
    }

    // Ticks until the scene has stopped; the ticks taken, or -1 past the limit.
    int runUntilStopped(const DMXScene* s, int limit = 2000)
    {
        for (int i = 0; i < limit; ++i) {
            // Stopped status alone is not enough: the scene must also have been let go by its
            // manager. The check precedes the tick, so a scene already at rest returns 0 without a
            // pass. The default limit covers 2000 x 25 ms = 50 s of manual time.
            if (s->status() == SceneManager::Stopped && !s->manager()) return i;
            tick();
        }
        return -1;
    }
};
