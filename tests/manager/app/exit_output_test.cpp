// What the rig shows after the core shuts down (every program's exit, the
// question's and SIGTERM's alike): every channel the show lit is at 0 at the
// interfaces, on every universe, never only the first device's.
#include <chrono>
#include <thread>
#include "AppTestSupport.h"
#include "ServerTestSupport.h"

namespace {

class ExitOutput : public AppFixture {
protected:
    void TearDown() override
    {
        theMgrBase.controllerManager().shutdown();
        DMXUniverse::removeAll();
        AppFixture::TearDown();
    }
    // A universe on the server's interface `remote`.
    DMXUniverse* universeOn(dmxserver::DMXServer& server, int remote, const char* name)
    {
        DMXController* c =
            theMgrBase.controllerManager().createController(DMXController::TypeDMXServer, 40 + remote);
        c->setValue("hostname", vexa::VXValue("127.0.0.1"));
        c->setValue("port", vexa::VXValue(server.port()));
        c->setValue("controller", vexa::VXValue(remote));
        EXPECT_EQ(c->open(), 0u);
        EXPECT_TRUE(c->isOpen());
        auto* u = new DMXUniverse();
        u->uuid(vexa::VXString(name) + "-uuid");
        u->name(name);
        DMXUniverse::add(u);
        u->controller(c);
        c->universe(u);
        return u;
    }
    static bool waitFor(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    }
};

TEST_F(ExitOutput, EveryChannelTheShowLitIsDarkAfterTheShutdown)
{
    // Each case: the program's exit (players stopped first, as the question
    // and SIGTERM do) or a shut-down while the scene still plays.
    for (bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "stopped first" : "while playing");
        dmxserver::DMXServer server(loopbackServer(2));
        ASSERT_EQ(server.start(), vexa::VX_OK);
        DMXUniverse* front = universeOn(server, 1, "Front");
        DMXUniverse* back = universeOn(server, 2, "Back");
        // Five dimmers on one line; an RGB par and a dimmer on the other.
        std::vector<std::tuple<int, int, int>> look;
        for (int id = 1; id <= 5; ++id) {
            addDevice(front, id, "Dimmer", id, {DMXChannel::Dimmer});
            look.push_back({id, 0, 200});
        }
        addDevice(back, 6, "Par", 10, {DMXChannel::Dimmer, DMXChannel::Red, DMXChannel::Green, DMXChannel::Blue});
        addDevice(back, 7, "Wash", 20, {DMXChannel::Dimmer});
        for (int ch = 0; ch < 4; ++ch) look.push_back({6, ch, 200});
        look.push_back({7, 0, 200});
        const std::vector<std::pair<int, int>> lit = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5},
                                                      {2, 10}, {2, 11}, {2, 12}, {2, 13}, {2, 20}};
        DMXScene* hold = newScene("Hold", false, {fadeFrame(0.0, look), fadeFrame(60.0, look)}, 0);
        theMgrBase.sceneCreate(hold);
        theMgrBase.setStopTimeouts({300, 300});
        theMgrBase.startThreads();
        ASSERT_EQ(theMgrBase.scenePlay(hold, nullptr), 0u);
        ASSERT_TRUE(waitFor([&] {
            for (auto [remote, ch] : lit)
                if (server.channelValue(remote, ch) != 200) return false;
            return true;
        }));

        if (stopFirst) {
            theMgrBase.stopBackgroundTasks();
            theMgrBase.stopThreads();
        }
        theMgrBase.shutdown();
        for (auto [remote, ch] : lit)
            EXPECT_EQ(server.channelValue(remote, ch), 0) << "interface " << remote << " channel " << ch;
        server.stop();
        useKind(Kestlib::KindManager);
    }
}

}  // namespace
