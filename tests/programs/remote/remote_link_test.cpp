// The remote's links end to end on loopback: a discovery service, a manager
// core with its follower server and remote-control server announced through
// it, and the remote's threads with the test's thread as its user interface.
#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include "../../manager/app/AppTestSupport.h"
#include "interfaces/clients/KestromProtocol.h"
#include "manager/followers/FollowerManager.h"
#include "platform/vexacore/VXMsgSocket.h"
#include "platform/vexakit/VXAdvertiser.h"
#include "programs/manager/ClientListener.h"
#include "programs/remote/KestpilotCore.h"
#include "services/discovery/DiscoveryService.h"
#include "tests/programs/remote/RemoteTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

class StatusLog : public KestpilotView {
public:
    void setStatusText(const vexa::VXString& t) override { texts.push_back(t); }
    void listChanged(int) override {}
    bool saw(const char* t) const { return std::find(texts.begin(), texts.end(), vexa::VXString(t)) != texts.end(); }
    std::vector<vexa::VXString> texts;
};

class RemoteLinks : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_NE(ports.port, 0);
        discovery::ServiceOptions options;
        options.queryPort = 0;
        options.notifyPort = 0;
        service = std::make_unique<discovery::DiscoveryService>(options);
        ASSERT_EQ(service->start(), vexa::VX_OK);
        buildShow(theMgrBase);
        theMgrBase.setStopTimeouts({300, 300});
        FollowerManager::install(ports.port + 1);

        core.managerListener().setTiming({200, 1000, 3000});
        core.advertListener().setService("127.0.0.1", service->notifyPort());
        core.start(&sink);
    }
    void TearDown() override
    {
        core.shutdown();
        stopManager();
        service.reset();
        Kestlib::followerFactory([](Kestlib&) -> KestlibFollowerServer* { return nullptr; });
        AppFixture::TearDown();
    }

    void startManager()
    {
        theMgrBase.startThreads();
        listener = std::make_unique<ClientListener>(theMgrBase, ports.port);
        listener->setAllowedNetworks("");
        ASSERT_EQ(listener->start(), vexa::VX_OK);
        ASSERT_TRUE(listener->waitUntilListening(3000));
        advertiser = std::make_unique<util::VXAdvertiser>("127.0.0.1", service->queryPort());
        vexa::VXUUID uuid;
        uuid.parse(kestrom::kManagerServiceUUID);
        advertiser->add(util::VXAdvert(uuid, "Kestrom", "manager", "tcp:127.0.0.1:" + vexa::VXString::valueOf(ports.port)));
        ASSERT_EQ(advertiser->start(), vexa::VX_OK);
    }
    void stopManager()
    {
        advertiser.reset();
        listener.reset();
        theMgrBase.stopBackgroundTasks();
        theMgrBase.stopThreads();
    }

    // Pumps the remote's news until `done` holds or the time runs out.
    bool waitFor(const std::function<bool()>& done, int ms)
    {
        return sink.pumpUntil(core, done, ms);
    }
    bool connected() const
    {
        return core.statusText() == "Connected to 127.0.0.1 on port " + vexa::VXString::valueOf(ports.port);
    }

    remotetest::PortPair ports;
    std::unique_ptr<discovery::DiscoveryService> service;
    std::unique_ptr<ClientListener> listener;
    std::unique_ptr<util::VXAdvertiser> advertiser;
    remotetest::QueueSink sink;
    KestpilotCore core;
};

TEST_F(RemoteLinks, FindsTheManagerFollowsItAcrossARestartAndPlaysScenes)
{
    EXPECT_EQ(core.statusText(), "Searching");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sink.pump(core);
    EXPECT_EQ(core.statusText(), "Searching");
    EXPECT_TRUE(core.list(1).groups().empty());

    startManager();
    ASSERT_TRUE(waitFor([&] { return connected() && core.list(1).find(3) && core.list(2).find(5); }, 8000))
        << core.statusText();
    EXPECT_EQ(core.list(1).groups()[0].name, "Songs");

    // A click plays the scene; its new state comes back on the link.
    core.click(1, 2);
    ASSERT_TRUE(waitFor([&] { return core.list(1).find(2) && core.list(1).find(2)->state != 0; }, 3000));
    EXPECT_NE(theMgrBase.sceneFind(2)->manager(), nullptr);

    // The manager goes: the lists empty and the status says so.
    stopManager();
    ASSERT_TRUE(waitFor([&] { return core.statusText() == "Disconnected"; }, 5000)) << core.statusText();
    EXPECT_TRUE(core.list(1).groups().empty());
    EXPECT_TRUE(core.list(2).groups().empty());
    // The command link is dropped by the command thread, after the status.
    EXPECT_TRUE(waitFor([&] { return !core.client().isConnected(); }, 3000));

    // It comes back on the same ports: relinked within about 2.5 s, and the
    // command link works again.
    const auto t0 = Clock::now();
    startManager();
    ASSERT_TRUE(waitFor([&] { return connected() && core.list(1).find(2); }, 5000)) << core.statusText();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 2500);
    core.click(1, 2);
    ASSERT_TRUE(waitFor([&] { return theMgrBase.sceneFind(2)->manager() != nullptr; }, 3000));
}

TEST_F(RemoteLinks, ALoadShowsNamedGroups)
{
    startManager();
    ASSERT_TRUE(waitFor([&] { return connected() && core.list(1).find(1); }, 8000));
    const vexa::VXString path = theAppConfig.getUserDataFolder() + "/remote-load.hsq";
    ASSERT_EQ(theMgrBase.saveConfig(path), 0u);
    ASSERT_EQ(theMgrBase.loadConfig(path), 0u);
    ASSERT_TRUE(waitFor([&] { return !core.holdRedraw() && core.list(1).find(1) && core.list(2).find(4); }, 3000));
    ASSERT_FALSE(core.list(1).groups().empty());
    for (const auto& g : core.list(1).groups())
        if (!g.buttons.empty() && g.id != 0) EXPECT_FALSE(g.name.empty()) << g.id;
    EXPECT_EQ(core.list(2).groups()[0].name, "Chases");
}

TEST_F(RemoteLinks, AWithdrawWhileTheLinkIsDownMovesTheTarget)
{
    const Connection first(vexa::VXUUID(), "127.0.0.1", 1);
    const Connection second(vexa::VXUUID(), "127.0.0.1", ports.port);
    core.addManager(first);
    core.addManager(second);
    core.addManager(first);
    EXPECT_EQ(core.managers().size(), 2u);
    EXPECT_EQ(core.managerListener().target(), first);
    core.removeManager(first);
    EXPECT_EQ(core.managerListener().target(), second);
    startManager();
    ASSERT_TRUE(waitFor([&] { return connected(); }, 8000)) << core.statusText();
}

TEST_F(RemoteLinks, ASilentManagerIsNeverShownAsConnected)
{
    // Something that takes the follower link and never says a word, as the
    // system does for a frozen manager.
    vexa::VXTcpSocket silent;
    ASSERT_EQ(silent.listen(vexa::VXSocketAddress("127.0.0.1", ports.port + 1)), vexa::VX_OK);
    StatusLog log;
    core.setView(&log);
    core.addManager(Connection(vexa::VXUUID(), "127.0.0.1", ports.port));
    vexa::VXTcpSocket accepted;
    ASSERT_EQ(silent.accept(accepted, 3000), vexa::VX_OK);
    const vexa::VXString at = "127.0.0.1 on port " + vexa::VXString::valueOf(ports.port);
    ASSERT_TRUE(waitFor([&] { return core.statusText() == "Waiting for the manager at " + at; }, 3000))
        << core.statusText();
    // Quiet for longer than the silence bound (3 s here): down, and said
    // so. It links again at once (the socket's backlog takes the next
    // connection), and still nothing answers: the second silence.
    const vexa::VXString noAnswer = "No answer from the manager at " + at;
    ASSERT_TRUE(waitFor([&] {
        return std::count(log.texts.begin(), log.texts.end(), noAnswer) >= 3;   // down, relinked, down
    }, 10000)) << core.statusText();
    for (const vexa::VXString& t : log.texts) EXPECT_FALSE(t.startsWith("Connected to ")) << t;

    // A word from it: now it is connected. (Every link it took hears it;
    // the remote listens on the last one.)
    vexa::VXMsg keepAlive(kestrom::MSG_NOTIFY);
    keepAlive.add(vexa::VXMsgField(kestrom::FIELD_ACTION, 1));
    std::vector<std::unique_ptr<vexa::VXTcpSocket>> taken;
    EXPECT_TRUE(waitFor([&] {
        auto next = std::make_unique<vexa::VXTcpSocket>();
        if (silent.accept(*next, 0) == vexa::VX_OK) taken.push_back(std::move(next));
        for (auto& t : taken) vexa::VXMsgSocket(t.get()).send(keepAlive);
        return core.statusText() == "Connected to " + at;
    }, 5000)) << core.statusText();
    core.setView(nullptr);
}

}  // namespace
