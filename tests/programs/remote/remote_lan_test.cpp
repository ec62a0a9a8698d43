// The remote and the manager on two hosts of a LAN: two network namespaces
// made by the test, joined by a veth pair, each with its own discovery
// service announcing on the link. The remote learns of the manager only by
// the announcement that crossed the link, reaches it at the address the
// announcement came from, and plays a scene there. Skipped (with the
// reason) where namespaces cannot be made.
#include <tuple>
#include "../../manager/app/AppTestSupport.h"
#include "manager/followers/FollowerManager.h"
#include "programs/manager/KestromServices.h"
#include "programs/remote/KestpilotCore.h"
#include "services/discovery/DiscoveryService.h"
#include "tests/support/netns_pair.h"
#include "tests/programs/remote/RemoteTestSupport.h"

namespace {

using testsupport::NetnsPair;

class RemoteOverLan : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        if (!net.ready()) GTEST_SKIP() << net.reason() << "; the remote across a LAN is not tested here";
        buildShow(theMgrBase);
        theMgrBase.setStopTimeouts({300, 300});
        // Each host has its own ports: the manager and both services run on
        // the standard ones, as installed.
        FollowerManager::install();
        discovery::ServiceOptions lan;
        lan.announceMs = 300;
        lan.expireMs = 1500;
        for (auto [ns, lanIf, service] : {std::tuple(net.a(), NetnsPair::kIfA, &remote),
                                          std::tuple(net.b(), NetnsPair::kIfB, &manager)}) {
            lan.lanInterface = lanIf;
            ASSERT_TRUE(NetnsPair::inside(ns, [&] {
                *service = std::make_unique<discovery::DiscoveryService>(lan);
                ASSERT_EQ((*service)->start(), vexa::VX_OK);
            }));
        }
    }
    // The manager program's start on its host: the core's threads, the
    // server, and its announcement once the server listens.
    void startManager()
    {
        ASSERT_TRUE(NetnsPair::inside(net.b(), [&] {
            KestromServices::Options options;
            options.autoStart = false;
            ASSERT_TRUE(services.startServerThreads(theMgrBase, options));
            started = true;
        }));
    }
    void TearDown() override
    {
        core.shutdown();
        if (started) {
            services.stopRemoteControl();
            theMgrBase.stopBackgroundTasks();
        }
        theMgrBase.stopThreads();
        remote.reset();
        manager.reset();
        Kestlib::followerFactory([](Kestlib&) -> KestlibFollowerServer* { return nullptr; });
        AppFixture::TearDown();
    }

    // On a thread of the remote's host, which plays its user interface.
    void asRemote(const std::function<void()>& fn) { ASSERT_TRUE(NetnsPair::inside(net.a(), fn)); }
    bool waitFor(const std::function<bool()>& done, int ms) { return sink.pumpUntil(core, done, ms); }
    int state(int id)
    {
        const EffectListModel::Button* b = core.list(1).find(id);
        return b ? b->state : -1;
    }

    NetnsPair net{"kestpilot"};   // destroyed last
    std::unique_ptr<discovery::DiscoveryService> manager, remote;
    KestromServices services;
    bool started = false;
    remotetest::QueueSink sink;
    KestpilotCore core;
};

TEST_F(RemoteOverLan, FindsAManagerThatStartsLaterAcrossTheLinkAndPlaysAScene)
{
    DMXUniverse* stage = DMXDevice::find(1)->universe();
    asRemote([&] {
        // The remote as installed: the discovery service on localhost 9997.
        core.start(&sink);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sink.pump(core);
        EXPECT_EQ(core.statusText(), "Searching");
    });
    startManager();
    asRemote([&] {
        // The scenes and the effects arrive one message each: wait for both.
        ASSERT_TRUE(waitFor([&] {
            return core.statusText().startsWith("Connected to ") && core.list(1).find(2) && core.list(2).find(4);
        }, 15000)) << core.statusText();
        // Reached by the address the announcement came from, on the
        // announced command port; its follower port is the next one.
        EXPECT_EQ(core.statusText(), "Connected to " + vexa::VXString(NetnsPair::kAddrB) + " on port 10405");
        ASSERT_EQ(core.managers().size(), 1u);
        EXPECT_EQ(core.managers()[0].host(), NetnsPair::kAddrB);
        EXPECT_EQ(core.list(1).groups()[0].name, "Songs");
        EXPECT_TRUE(core.list(2).find(4));

        // "Verse" holds device 1 at 200 until stopped.
        core.click(1, 2);
        ASSERT_TRUE(waitFor([&] { return state(2) == 2; }, 5000)) << state(2);
        // The state goes out as the frame starts; its value follows.
        EXPECT_TRUE(waitFor([&] { return stage->getChannelValue(1) == 200; }, 3000)) << stage->getChannelValue(1);
    });
    EXPECT_NE(theMgrBase.sceneFind(2)->manager(), nullptr);

    asRemote([&] {
        core.click(1, 2);
        ASSERT_TRUE(waitFor([&] { return state(2) == 0; }, 5000)) << state(2);
    });
    EXPECT_EQ(theMgrBase.sceneFind(2)->manager(), nullptr);

    // The manager stops: its goodbye crosses the link, the remote forgets it.
    services.stopRemoteControl();
    theMgrBase.stopBackgroundTasks();
    started = false;
    asRemote([&] {
        ASSERT_TRUE(waitFor([&] { return core.statusText() == "Disconnected" && core.managers().empty(); }, 8000))
            << core.statusText() << " " << core.managers().size();
        EXPECT_TRUE(core.list(1).groups().empty());
    });
}

}  // namespace
