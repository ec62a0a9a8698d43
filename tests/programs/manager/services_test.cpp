// The manager's services: the announcement goes out only once the server
// listens, it carries the command port, and the server stops first.
#include <chrono>
#include "../../manager/app/AppTestSupport.h"
#include "platform/vexakit/VXAdvertiser.h"
#include "platform/vexanet/AdvertClient.h"
#include "manager/followers/FollowerManager.h"
#include "programs/manager/ClientListener.h"
#include "programs/manager/KestromServices.h"
#include "services/discovery/DiscoveryService.h"
#include "tests/support/port_reservation.h"

namespace {

// Runs the manager's server start and stop against a discovery service inside the test process,
// and checks what a discovery client, the log and the user's notice then show. SetUp starts that
// service first and points the options at its query port, so announcements from a test's
// KestromServices land where adverts() looks. Taken ports are produced by a plain socket that
// keeps listening for the whole test. The last test uses only the fixture's shared log and
// configuration and starts no servers.
class ManagerServices : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        discovery::ServiceOptions o;
        o.queryPort = 0;
        o.notifyPort = 0;
        service = std::make_unique<discovery::DiscoveryService>(o);
        ASSERT_EQ(service->start(), vexa::VX_OK);
        options.port = 0;
        // Read only after start(): the service was asked for port 0, so the real number is known
        // once it is bound.
        options.discoveryPort = service->queryPort();
        options.autoStart = false;
        options.allowedNetworks = "";
        options.allowedNetworksSet = true;
    }
    void TearDown() override
    {
        // A test's local KestromServices is already destroyed here; the manager's threads stop
        // next, and the discovery service they may still use goes after them.
        theMgrBase.stopThreads();
        service.reset();
        AppFixture::TearDown();
    }
    // Each call connects a new client, so the list is the service's present state. A failed
    // connect also yields an empty list.
    std::vector<util::VXAdvert> adverts()
    {
        AdvertClient client;
        std::vector<util::VXAdvert> out;
        if (client.connect("127.0.0.1", service->queryPort(), 2000) == vexa::VX_OK) client.getAdverts(out);
        return out;
    }
    bool waitForAdverts(size_t n)
    {
        // Waits for exactly n adverts, not at least n, with up to 300 queries 10 ms apart; n = 0
        // waits for a withdrawal.
        for (int i = 0; i < 300; ++i) {
            if (adverts().size() == n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::unique_ptr<discovery::DiscoveryService> service;
    KestromServices::Options options;
};

TEST_F(ManagerServices, AnnouncesTheCommandPortOnceListeningAndWithdrawsAtStop)
{
    KestromServices services;
    ASSERT_TRUE(services.startServerThreads(theMgrBase, options));
    ASSERT_TRUE(waitForAdverts(1));
    const util::VXAdvert a = adverts()[0];
    EXPECT_EQ(a.uuid().toString(), "6c062cba-def0-4ad5-8769-3eb21171c4fa");
    EXPECT_EQ(a.port(), services.listener()->listenPort());
    EXPECT_TRUE(a.connection().startsWith("tcp:"));

    services.stopRemoteControl();
    EXPECT_EQ(services.listener()->listenPort(), 0);
    EXPECT_TRUE(waitForAdverts(0));
}

TEST_F(ManagerServices, ATakenPortIsLoggedAndNotAnnounced)
{
    // Something else listens on the port.
    vexa::VXTcpSocket other;
    // Port 0 takes a free port, and the socket holds it until the test ends, so the manager's own
    // listen on that number must fail.
    ASSERT_EQ(other.listen(vexa::VXSocketAddress("", 0)), vexa::VX_OK);
    options.port = other.localPort();
    // The count may already be above zero from earlier work, so only its growth is checked.
    const uint64_t problems = theAppLog.problemCount();
    KestromServices services;
    EXPECT_FALSE(services.startServerThreads(theMgrBase, options));
    EXPECT_GT(theAppLog.problemCount(), problems);
    EXPECT_EQ(services.advertiser(), nullptr);
    // An absence can't be polled for: waitForAdverts(0) would succeed at once, before a late
    // announcement arrived.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(adverts().empty());
    // The rest runs on: the players are up.
    EXPECT_NE(theMgrBase.scenePlayer(), nullptr);
    // What the user is told on screen names the port and why.
    const vexa::VXString notice = services.serverNotice(theMgrBase, 3000);
    EXPECT_NE(notice.find("remote-control server could not start: port " + vexa::VXString::valueOf(options.port) +
                          " is already in use"),
              vexa::VXString::npos)
        << notice.c_str();
    EXPECT_EQ(notice.find("follower"), vexa::VXString::npos) << notice.c_str();
}

TEST_F(ManagerServices, ATakenFollowerPortIsToldWhileRemoteControlListens)
{
    vexa::VXTcpSocket other;
    ASSERT_EQ(other.listen(vexa::VXSocketAddress("", 0)), vexa::VX_OK);
    // Installed before the servers start, so the follower server meets the taken port. The command
    // port stays 0, which is why the start still returns true.
    FollowerManager::install(other.localPort());
    KestromServices services;
    ASSERT_TRUE(services.startServerThreads(theMgrBase, options));
    const vexa::VXString notice = services.serverNotice(theMgrBase, 3000);
    EXPECT_NE(notice.find("follower server could not start: port " + vexa::VXString::valueOf(other.localPort()) +
                          " is already in use"),
              vexa::VXString::npos)
        << notice.c_str();
    EXPECT_EQ(notice.find("remote-control server"), vexa::VXString::npos) << notice.c_str();
}

TEST_F(ManagerServices, NothingIsToldWhenBothServersListen)
{
    FollowerManager::install(0);
    KestromServices services;
    ASSERT_TRUE(services.startServerThreads(theMgrBase, options));
    EXPECT_TRUE(services.serverNotice(theMgrBase, 3000).empty());
}

}  // namespace

namespace {

// The log's threshold: the setting when KEST_LOG_LEVEL is not set, info
// when neither is.
TEST_F(ManagerServices, TheLogLevelSettingRaisesTheThreshold)
{
    if (std::getenv("KEST_LOG_LEVEL")) GTEST_SKIP() << "KEST_LOG_LEVEL is set for this run";
    struct Case {
        const char* setting;
        vexa::VXLog::Level level;
    };
    // "Trace" shows that case is ignored, and "loud" that an unknown word gives Info.
    const Case cases[] = {{"", vexa::VXLog::Info}, {"debug", vexa::VXLog::Debug}, {"Trace", vexa::VXLog::Trace},
                          {"error", vexa::VXLog::Error}, {"loud", vexa::VXLog::Info}};
    for (const Case& c : cases) {
        // Without this, "loud" would begin at the Error level left by the case before it.
        theAppLog.setLevel(vexa::VXLog::Info);
        theAppConfig.setRegistryString(theAppConfig.programName(), kLogLevelSetting, c.setting);
        ASSERT_TRUE(kestromOpenLog()) << c.setting;
        EXPECT_EQ(theAppLog.level(), c.level) << c.setting;
    }
    // The log is shared by the whole process, so later tests would otherwise inherit this one's
    // handler and level.
    theAppLog.setHandler("");
    theAppLog.setLevel(vexa::VXLog::Info);
}

} // namespace
