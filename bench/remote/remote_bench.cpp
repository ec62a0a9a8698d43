// Remote-control latency on the loopback, from a start request to the first
// changed channel at the stand-in DMX server:
//   command  KestromClient::startScene on the manager's command port;
//   click    KestpilotCore::click on a button, the remote's links up through
//            a discovery service.
// The manager core runs in process (theMgrBase with its threads, the
// remote-control server and the follower server); its one universe goes
// through a DMXServerController to the stand-in server. The scene's first
// frame sets channel 1 to 255, its end sequence sets it back to 0. Between
// starts the scene is stopped and the channel seen back at 0, then a random
// pause of up to one player period lets the next start fall at any phase of
// the scene player's 25 ms pass. Each figure is also split where the value
// is handed to the controller: the manager's part before, the output side's
// (controller, link, server) after. The stand-in server's connection
// threads run real-time, as a server driving lights would, unless the
// command line says --plain-server: then its own wait for a processor on a
// busy machine is timed too.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>
#include "interfaces/clients/DMXServerController.h"
#include "interfaces/clients/KestromClient.h"
#include "manager/Kestlib.h"
#include "manager/followers/FollowerManager.h"
#include "model/DMXChannel.h"
#include "model/DMXConfig.h"
#include "model/DMXDevice.h"
#include "model/DMXFrame.h"
#include "model/DMXScene.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"
#include "programs/manager/KestromServices.h"
#include "programs/remote/KestpilotCore.h"
#include "services/discovery/DiscoveryService.h"
#include "services/dmxserver/DMXServer.h"
#include "tests/programs/remote/RemoteTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStarts = 200;
constexpr int kWaitMs = 3000;

// The first change of channel 1 away from 0 after arm(), as the stand-in
// server saw it, and when the controller was given it.
class ChannelWatch {
public:
    struct Times {
        Clock::time_point handed, changed;
    };
    void handed(int channel, int value)
    {
        if (channel != 1 || value == 0) return;
        std::lock_guard<std::mutex> g(m_lock);
        if (m_armed && !m_handed) {
            m_handed = true;
            m_handedAt = Clock::now();
        }
    }
    void changed(int controller, int channel, int value)
    {
        if (controller != 1 || channel != 1) return;
        std::lock_guard<std::mutex> g(m_lock);
        m_value = value;
        if (value != 0 && m_armed && !m_seen) {
            m_seen = true;
            m_at = Clock::now();
        }
        m_cond.notify_all();
    }
    void arm()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_armed = true;
        m_seen = false;
        m_handed = false;
    }
    // When the change came, or nothing after kWaitMs.
    std::optional<Times> waitChange()
    {
        std::unique_lock<std::mutex> g(m_lock);
        const bool ok = m_cond.wait_for(g, std::chrono::milliseconds(kWaitMs), [&] { return m_seen; });
        m_armed = false;
        if (!ok || !m_handed) return std::nullopt;
        return Times{m_handedAt, m_at};
    }
    bool waitValue(int value)
    {
        std::unique_lock<std::mutex> g(m_lock);
        return m_cond.wait_for(g, std::chrono::milliseconds(kWaitMs), [&] { return m_value == value; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    int m_value = 0;
    bool m_armed = false, m_seen = false, m_handed = false;
    Clock::time_point m_at, m_handedAt;
};

// The controller of the bench's universe, telling the watch what it is given.
class WatchedController : public DMXServerController {
public:
    explicit WatchedController(ChannelWatch& watch) : m_watch(watch) {}
    vexa::VXStatus setChannelValue(int channel, const vexa::VXValue& value) override
    {
        m_watch.handed(channel, value.toInt32());
        return DMXServerController::setChannelValue(channel, value);
    }

private:
    ChannelWatch& m_watch;
};

struct Figures {
    std::vector<double> ms;
    int missed = 0;
    // A goal of 0: no goal.
    void print(const char* what, double goal) const
    {
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        if (s.empty()) {
            std::printf("%-16s no samples, %d missed\n", what, missed);
            return;
        }
        auto at = [&](double q) { return s[std::min(s.size() - 1, size_t(q * double(s.size())))]; };
        double sum = 0;
        for (double v : s) sum += v;
        std::printf("%-16s n=%4zu  min %6.2f  mean %6.2f  p50 %6.2f  p99 %6.2f  max %6.2f ms  missed %d", what,
                    s.size(), s.front(), sum / double(s.size()), at(0.50), at(0.99), s.back(), missed);
        if (goal > 0) std::printf("  (goal p99 <= %.0f ms: %s)", goal, at(0.99) <= goal && missed == 0 ? "met" : "NOT met");
        std::printf("\n");
    }
};

double msSince(Clock::time_point t0, Clock::time_point t1)
{
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

constexpr double kGoalMs = 5;

// One way of starting: to the changed channel, how long the request took,
// and the channel's time split where the controller was given the value.
struct Way {
    Figures channel, reply, manager, output;
    void missedAll()
    {
        channel.missed = kStarts;
    }
    void print(const char* what) const
    {
        channel.print(what, kGoalMs);
        reply.print("  its reply", 0);
        manager.print("  to controller", 0);
        output.print("  output side", 0);
    }
};

class Bench {
public:
    bool setUp(bool realtimeServer)
    {
        theAppConfig.init(Kestlib::KindManager);
        DMXUniverse::m_maxUniverseCount = 0;
        // Nothing answers on port 1: the core asks no discovery service of
        // this machine.
        theMgrBase.setAdvertService("127.0.0.1", 1);
        theMgrBase.clearConfig();

        dmxserver::ServerOptions so;
        so.bind = "127.0.0.1";
        so.realtime = realtimeServer;
        m_dmx = std::make_unique<dmxserver::DMXServer>(so);
        m_dmx->onChange([this](int controller, int channel, int, int value) { m_watch.changed(controller, channel, value); });
        if (m_dmx->start() != vexa::VX_OK) return fail("the stand-in DMX server did not start");

        auto* u = new DMXUniverse();
        u->uuid("5d0c8a1e-2b3f-4c6d-9e8f-7a6b5c4d3e2f");
        u->name("Bench");
        DMXUniverse::add(u);
        auto* d = new DMXDevice();
        d->id(1);
        d->name("Dimmer");
        d->base(1);
        d->setChannelCount(1);
        d->getChannel(0)->type(DMXChannel::Dimmer);
        u->addDevice(d);
        DMXDevice::add(d);
        d->notifyChannelsChanged();
        m_controller.setValue("hostname", vexa::VXValue("127.0.0.1"));
        m_controller.setValue("port", vexa::VXValue(m_dmx->port()));
        m_controller.setValue("controller", vexa::VXValue(1));
        if (m_controller.open() != 0) return fail("the DMX server controller did not open");
        m_controller.universe(u);
        u->controller(&m_controller);
        m_universe = u;
        for (int i = 0; i < 300 && !m_controller.isOpen(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!m_controller.isOpen()) return fail("the DMX server controller did not link");

        // On, hold, and off again in the end sequence.
        m_scene = new DMXScene();
        m_scene->name("Bench");
        DMXFrame on, hold, off;
        on.action(DMXFrame::Fade);
        on.duration(0.0);
        on.addSnapshot(DMXChannelSnapshot(1, 0, vexa::VXValue(255)));
        hold.action(DMXFrame::Delay);
        hold.duration(3600.0);
        off.action(DMXFrame::Fade);
        off.duration(0.0);
        off.addSnapshot(DMXChannelSnapshot(1, 0, vexa::VXValue(0)));
        DMXFrameSet set;
        set.addFrame(on);
        set.addFrame(hold);
        m_scene->addFrameSet(set);
        m_scene->getEndFrameSet()->addFrame(off);
        theMgrBase.sceneCreate(m_scene);
        m_sceneId = m_scene->id();

        discovery::ServiceOptions o;
        o.queryPort = 0;
        o.notifyPort = 0;
        m_discovery = std::make_unique<discovery::DiscoveryService>(o);
        if (m_discovery->start() != vexa::VX_OK) return fail("the discovery service did not start");
        if (!m_ports.port) return fail("no two neighbouring free ports");
        FollowerManager::install(m_ports.port + 1);
        KestromServices::Options options;
        options.port = m_ports.port;
        options.discoveryPort = m_discovery->queryPort();
        options.autoStart = false;
        options.allowedNetworks = "";
        options.allowedNetworksSet = true;
        if (!m_services.startServerThreads(theMgrBase, options)) return fail("the manager's server did not start");
        m_started = true;
        return true;
    }

    void tearDown()
    {
        m_core.shutdown();
        m_client.disconnect();
        if (m_started) {
            m_services.stopRemoteControl();
            theMgrBase.stopBackgroundTasks();
        }
        theMgrBase.stopThreads();
        if (m_universe) m_universe->controller(nullptr);
        m_controller.universe(nullptr);
        m_controller.close();
        theMgrBase.clearConfig();
        m_discovery.reset();
        if (m_dmx) m_dmx->stop();
    }

    Way fromCommand()
    {
        Way f;
        if (!m_client.connect("127.0.0.1", m_ports.port)) {
            std::fprintf(stderr, "no command link\n");
            f.missedAll();
            return f;
        }
        for (int i = 0; i < kStarts; ++i) {
            m_watch.arm();
            const Clock::time_point t0 = Clock::now();
            m_client.startScene(m_sceneId);
            record(f, t0);
            m_client.stopScene(m_sceneId);
            if (!settle()) {
                std::fprintf(stderr, "the scene did not stop\n");
                break;
            }
        }
        m_client.disconnect();
        return f;
    }

    Way fromClick()
    {
        Way f;
        m_core.managerListener().setTiming({200, 1000, 3000});
        m_core.advertListener().setService("127.0.0.1", m_discovery->notifyPort());
        m_core.start(&m_sink);
        auto button = [&] { return m_core.list(1).find(m_sceneId); };
        if (!m_sink.pumpUntil(m_core, [&] { return m_core.client().isConnected() && button(); }, 10000)) {
            std::fprintf(stderr, "the remote did not link: %s\n", m_core.statusText().c_str());
            f.missedAll();
            return f;
        }
        for (int i = 0; i < kStarts; ++i) {
            m_watch.arm();
            const Clock::time_point t0 = Clock::now();
            m_core.click(1, m_sceneId);
            record(f, t0);
            // The button must show it plays before a click stops it.
            const bool shown = m_sink.pumpUntil(m_core, [&] { return button() && button()->state != 0; }, kWaitMs, 1000);
            if (shown) m_core.click(1, m_sceneId);
            else theMgrBase.sceneStop(m_sceneId, false);
            if (!settle() || !m_sink.pumpUntil(m_core, [&] { return button() && button()->state == 0; }, kWaitMs, 1000)) {
                std::fprintf(stderr, "the scene did not stop\n");
                break;
            }
        }
        m_core.shutdown();
        return f;
    }

private:
    // The request sent at t0 has returned.
    void record(Way& f, Clock::time_point t0)
    {
        f.reply.ms.push_back(msSince(t0, Clock::now()));
        if (const auto t = m_watch.waitChange()) {
            f.channel.ms.push_back(msSince(t0, t->changed));
            f.manager.ms.push_back(msSince(t0, t->handed));
            f.output.ms.push_back(msSince(t->handed, t->changed));
        } else {
            ++f.channel.missed;
        }
    }

    bool fail(const char* what)
    {
        std::fprintf(stderr, "%s\n", what);
        return false;
    }
    // Stopped, the channel back at 0, then a pause at a random phase.
    bool settle()
    {
        if (!m_watch.waitValue(0)) return false;
        for (int i = 0; i < kWaitMs && m_scene->manager(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (m_scene->manager()) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(m_phase(m_random)));
        return true;
    }

    std::unique_ptr<dmxserver::DMXServer> m_dmx;
    ChannelWatch m_watch;
    WatchedController m_controller{m_watch};
    DMXUniverse* m_universe = nullptr;
    DMXScene* m_scene = nullptr;
    int m_sceneId = 0;
    std::unique_ptr<discovery::DiscoveryService> m_discovery;
    remotetest::PortPair m_ports;
    KestromServices m_services;
    bool m_started = false;
    KestromClient m_client;
    remotetest::QueueSink m_sink;
    KestpilotCore m_core;
    std::mt19937 m_random{20};
    std::uniform_int_distribution<int> m_phase{0, 25000};
};

// Settings and data of this run only, removed at the end.
class ScratchRoot {
public:
    ScratchRoot()
    {
        char tmpl[] = "/tmp/kest-bench-XXXXXX";
        if (char* dir = mkdtemp(tmpl)) {
            m_root = dir;
            setenv("KEST_SETTINGS_ROOT", (m_root + "/config").c_str(), 1);
            setenv("KEST_DATA_ROOT", (m_root + "/data").c_str(), 1);
        }
    }
    ~ScratchRoot()
    {
        std::error_code ec;
        if (!m_root.empty()) std::filesystem::remove_all(m_root, ec);
    }

private:
    std::string m_root;
};

} // namespace

int main(int argc, char** argv)
{
    const bool plainServer = argc > 1 && std::string(argv[1]) == "--plain-server";
    if (argc > 2 || (argc == 2 && !plainServer)) {
        std::fprintf(stderr, "usage: remote_bench [--plain-server]\n");
        return 2;
    }
    ScratchRoot root;
    theAppLog.setHandler("stderr:");
    theAppLog.setLevel(vexa::VXLog::Warning);
    std::printf("start request to the first changed channel at the DMX server (loopback, %d starts each, %u cores, "
                "stand-in server %s)\n",
                kStarts, std::thread::hardware_concurrency(), plainServer ? "at normal priority" : "real-time");
    Bench bench;
    int rc = 1;
    if (bench.setUp(!plainServer)) {
        const Way command = bench.fromCommand();
        const Way click = bench.fromClick();
        command.print("command");
        click.print("click");
        rc = 0;
    }
    bench.tearDown();
    return rc;
}
