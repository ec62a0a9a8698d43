// The controller check while the players run: its import and discovery add
// controllers and universes and bind them while the scene player walks the
// universes and writes their channels. Meant for the thread sanitizer too.
#include <atomic>
#include <thread>
#include "AppTestSupport.h"
#include "ServerTestSupport.h"

namespace {

class ControllerCheckRace : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        service = startLoopbackDiscovery();
        std::remove(theMgrBase.controllersFilePath().c_str());
    }
    void TearDown() override
    {
        if (advertiser) advertiser->stop(true);
        theMgrBase.stopThreads();
        theMgrBase.controllerManager().shutdown();
        AppFixture::TearDown();
        DMXUniverse::removeAll();
        service->stop();
    }
    static std::vector<DMXController*> serverControllers()
    {
        std::vector<DMXController*> out;
        for (auto it = theMgrBase.controllerManager().controllers(); it.hasNext();)
            if (DMXController* c = it.next(); c->type() == DMXController::TypeDMXServer) out.push_back(c);
        return out;
    }
    std::unique_ptr<discovery::DiscoveryService> service;
    std::unique_ptr<util::VXAdvertiser> advertiser;
};

constexpr int kInterfaces = 8;

} // namespace

TEST_F(ControllerCheckRace, ImportAndDiscoveryWhilePlayersWalkAndWriteTheRig)
{
    buildShow(theMgrBase);
    dmxserver::DMXServer server(loopbackServer(kInterfaces));
    ASSERT_EQ(server.start(), vexa::VX_OK);
    advertiser = announceServer(*service, server.port());
    theMgrBase.setStopTimeouts({300, 300});
    theMgrBase.startThreads();

    // Scenes start again and again (each start walks the universes), and
    // the effects write their channels.
    std::atomic<bool> done{false};
    std::thread players([&] {
        for (int round = 0; !done.load(); ++round) {
            theMgrBase.scenePlay(5);
            theMgrBase.sceneStop(4, true);
            theMgrBase.scenePlay(4);
            if (round % 64 == 0) theMgrBase.scenePlay(1 + round / 64 % 3);
        }
    });
    DMXUniverse* stage = DMXUniverse::iterator().next();
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // The first interface takes the show's universe, the others get
        // universes of their own.
        theMgrBase.controllerCheck(0);
        ASSERT_EQ(serverControllers().size(), size_t(kInterfaces));
        EXPECT_EQ(DMXUniverse::getUniverseCount(), kInterfaces);
        EXPECT_NE(stage->controller(), nullptr);
        // Removed in Settings, with the universes they got: the next check
        // takes the server on again.
        for (DMXController* c : serverControllers()) theMgrBase.controllerDelete(c);
        EXPECT_EQ(stage->controller(), nullptr);
        std::vector<DMXUniverse*> extra;
        for (auto it = DMXUniverse::iterator(); it.hasNext();)
            if (DMXUniverse* u = it.next(); u != stage) extra.push_back(u);
        vexa::VXThreadMutexGuard guard(theMgrBase.appLock());
        for (DMXUniverse* u : extra) DMXUniverse::remove(u);
    }
    done = true;
    players.join();
    theMgrBase.stopBackgroundTasks();
}
