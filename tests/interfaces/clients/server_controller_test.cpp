// DMXServerController: its queue, the commands as they reach a server, the
// stand-in server driven end to end, a dropped link and a restarted server,
// and closing against servers that never accept or never answer.
#include <gtest/gtest.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>
#include "interfaces/clients/DMXServerController.h"
#include "interfaces/clients/DMXServerInfo.h"
#include "interfaces/DMXControllerManager.h"
#include "platform/vexacore/VXRealtime.h"
#include "platform/vexamarkup/XmlFile.h"
#include "link_support.h"
#include "services/dmxserver/DMXServer.h"
#include "tests/support/deadline.h"
#include "tests/support/port_reservation.h"

namespace {

using namespace kestrom;
using linktest::eventually;
using linktest::replyTo;
using linktest::ScriptedPeer;
using vexa::VXMsg;
using vexa::VXValue;

void configure(DMXServerController& c, int port, int remote = 1) {
    c.setValue("hostname", VXValue("127.0.0.1"));
    c.setValue("port", VXValue(port));
    c.setValue("controller", VXValue(remote));
}

std::unique_ptr<dmxserver::DMXServer> startServer(int port = 0) {
    dmxserver::ServerOptions options;
    options.bind = "127.0.0.1";
    options.port = port;
    options.controllers = 2;
    auto s = std::make_unique<dmxserver::DMXServer>(options);
    EXPECT_EQ(s->start(), vexa::VX_OK);
    return s;
}

// What the peer was sent, without the link checks (the highest channel
// asked for while the link is idle or just made).
std::vector<VXMsg> commands(const ScriptedPeer& peer) {
    std::vector<VXMsg> out;
    for (const VXMsg& r : peer.requests())
        if ((r.getId() & MSG_OPERATION_MASK) != MSG_GET_MAX_CHANNEL)
            out.push_back(r);
    return out;
}

TEST(DMXControllerQueueTest, HoldsOneValuePerSlot) {
    DMXControllerQueue q;
    for (int i = 0; i < 3000; ++i)
        EXPECT_TRUE(q.add(new DMXControllerData(0, 1 + i % 3, VXValue(i % 256))));
    EXPECT_TRUE(q.add(new DMXControllerData(1, 0, VXValue(10))));
    EXPECT_TRUE(q.add(new DMXControllerData(1, 0, VXValue(12))));
    EXPECT_FALSE(q.add(new DMXControllerData(0, 513, VXValue(1))));
    EXPECT_FALSE(q.add(new DMXControllerData(7, 1, VXValue(1))));
    EXPECT_EQ(q.size(), 4u);
    EXPECT_EQ(q.replaced(), 2998u);
    // Each keeps its first place and carries the newest value.
    const int expected[][3] = {{0, 1, 2997 % 256}, {0, 2, 2998 % 256}, {0, 3, 2999 % 256}, {1, 0, 12}};
    for (const auto& e : expected) {
        std::unique_ptr<DMXControllerData> d(q.get(0));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->command, e[0]);
        EXPECT_EQ(d->channel, e[1]);
        EXPECT_EQ(d->value.toInt32(), e[2]);
    }
    EXPECT_EQ(q.get(0), nullptr);
    // A taken slot waits again as a new command.
    q.add(new DMXControllerData(0, 1, VXValue(5)));
    q.interrupt();
    EXPECT_EQ(q.get(-1), nullptr);
    std::unique_ptr<DMXControllerData> d(q.get(-1));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->value.toInt32(), 5);
}

TEST(DMXServerControllerTest, SettingsAndClosedState) {
    DMXServerController c;
    EXPECT_EQ(c.type(), 3);
    EXPECT_EQ(c.classid(), 1);
    vexa::VXStringArray found;
    found.add("x");
    EXPECT_FALSE(DMXServerController::findInstances(found));
    EXPECT_TRUE(found.isEmpty());

    c.setValue("hostname", VXValue("127.0.0.1"));
    EXPECT_EQ(c.open(), vexa::VX_E_NOT_FOUND);   // port 0
    c.setValue("port", VXValue(1));
    EXPECT_EQ(c.open(), vexa::VX_E_NOT_FOUND);   // controller 0
    EXPECT_FALSE(c.isOpen());
    EXPECT_FALSE(c.worker().running());
    EXPECT_EQ(c.setChannelValue(1, VXValue(1)), vexa::VX_E_NOT_OPEN);
    EXPECT_EQ(c.setMaxChannel(5), vexa::VX_E_NOT_OPEN);
    EXPECT_EQ(c.getMaxChannel(), 0);
    EXPECT_EQ(c.close(), 0u);
}

// The commands in the order the server receives them.
TEST(DMXServerControllerTest, CommandsReachTheServerInOrder) {
    ScriptedPeer peer([](const VXMsg& r) { return std::optional<VXMsg>(replyTo(r, {{FIELD_STATUS, 0}})); });
    DMXServerController c;
    configure(c, peer.port(), 4);
    ASSERT_EQ(c.open(), 0u);
    ASSERT_TRUE(eventually([&] { return c.isOpen(); }));

    auto seen = [&](size_t from) {
        std::vector<std::tuple<uint32_t, int, int>> out;   // operation, channel, value
        auto reqs = commands(peer);
        for (size_t i = from; i < reqs.size(); ++i) {
            EXPECT_EQ(reqs[i].findField(FIELD_CONTROLLER)->toInt32(), 4);
            const auto* ch = reqs[i].findField(FIELD_CHANNEL);
            out.emplace_back(reqs[i].getId() & MSG_OPERATION_MASK, ch ? ch->toInt32() : -1,
                             reqs[i].findField(FIELD_VALUE)->toInt32());
        }
        return out;
    };
    EXPECT_EQ(c.setChannelValue(0, VXValue(7)), 0u);   // slot 0 goes out as it is
    ASSERT_TRUE(eventually([&] { return commands(peer).size() == 1; }));
    EXPECT_EQ(seen(0), (std::vector<std::tuple<uint32_t, int, int>>{{MSG_SET_CHANNEL, 0, 7}}));

    EXPECT_EQ(c.setMaxChannel(10), 0u);
    ASSERT_TRUE(eventually([&] { return commands(peer).size() == 13; }));
    EXPECT_EQ(c.setMaxChannel(20), 0u);
    ASSERT_TRUE(eventually([&] { return commands(peer).size() == 25; }));
    std::vector<std::tuple<uint32_t, int, int>> grow{{MSG_SET_MAX_CHANNEL, -1, 20}};
    for (int ch = 10; ch <= 20; ++ch)
        grow.emplace_back(MSG_SET_CHANNEL, ch, 0);
    EXPECT_EQ(seen(13), grow);

    EXPECT_EQ(c.setMaxChannel(15), 0u);
    ASSERT_TRUE(eventually([&] { return commands(peer).size() == 32; }));
    std::vector<std::tuple<uint32_t, int, int>> shrink;
    for (int ch = 15; ch <= 20; ++ch)
        shrink.emplace_back(MSG_SET_CHANNEL, ch, 0);
    shrink.emplace_back(MSG_SET_MAX_CHANNEL, -1, 15);
    EXPECT_EQ(seen(25), shrink);
    EXPECT_EQ(c.getMaxChannel(), 15);
    EXPECT_EQ(c.close(), 0u);
    EXPECT_FALSE(c.isOpen());
}

TEST(DMXServerControllerTest, DrivesTheStandInServer) {
    auto server = startServer();
    DMXServerController c;
    configure(c, server->port(), 2);
    ASSERT_EQ(c.open(), 0u);
    ASSERT_TRUE(eventually([&] { return c.isOpen(); }));
    EXPECT_TRUE(c.verify());
    EXPECT_EQ(c.open(), 0u);   // a second open starts no second worker
    c.setMaxChannel(25);
    // A fade that runs far ahead of the round trips.
    for (int step = 0; step <= 255; ++step)
        for (int ch = 1; ch <= 24; ++ch)
            c.setChannelValue(ch, VXValue(step));
    EXPECT_LE(c.worker().queue.size(), DMXControllerQueue::kCapacity);
    ASSERT_TRUE(eventually([&] {
        for (int ch = 1; ch <= 24; ++ch)
            if (server->channelValue(2, ch) != 255)
                return false;
        return server->maxChannel(2) == 25;
    }));
    EXPECT_EQ(server->channelValue(1, 1), 0);
    c.close();
    EXPECT_FALSE(c.worker().running());
}

// The flush waits for what the worker has taken off the queue too: a value
// on its way to a server that has not answered it yet is not out.
TEST(DMXServerControllerTest, FlushWaitsForTheValueTheServerHasNotAnswered) {
    std::promise<void> answer;
    const std::shared_future<void> answered = answer.get_future().share();
    ScriptedPeer peer([answered](const VXMsg& r) {
        const auto* value = r.findField(FIELD_VALUE);
        if (value && value->toInt32() == 77)
            answered.wait_for(std::chrono::seconds(20));
        return std::optional<VXMsg>(replyTo(r, {{FIELD_STATUS, 0}}));
    });
    bool released = false;
    const auto release = [&] { if (!released) { released = true; answer.set_value(); } };
    const std::shared_ptr<void> releaseAtEnd(nullptr, [&](void*) { release(); });
    DMXServerController c;
    configure(c, peer.port());
    ASSERT_EQ(c.open(), 0u);
    ASSERT_TRUE(eventually([&] { return c.isOpen(); }));
    EXPECT_EQ(c.flush(0), vexa::VX_OK) << "nothing was given";
    ASSERT_EQ(c.setChannelValue(1, VXValue(77)), 0u);
    // The server has the request: the worker took it and waits for the answer.
    ASSERT_TRUE(eventually([&] { return commands(peer).size() == 1; }));
    EXPECT_EQ(c.worker().queue.size(), 0u);
    EXPECT_EQ(c.flush(0), vexa::VX_E_TIMEOUT) << "a value still waiting for its answer counted as out";
    release();
    EXPECT_EQ(c.flush(10000), vexa::VX_OK);
    c.close();
}

// A DMX server that answers slowly still gets every last value at the
// shut-down: the controllers have seconds for them together, and one that
// takes most of a second is waited for, as is one whose answers are late
// already (not reached, but on its link) when the exit comes.
TEST(DMXServerControllerTest, ShutdownWaitsForASlowServerToTakeTheLastValues) {
    const struct {
        const char* name;
        int replyMs;
        int channels;
        bool lateAlready;
    } cases[] = {
        {"answers in 150 ms", 150, 5, false},
        {"answers late", 1100, 1, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::atomic<bool> slow{false};
        ScriptedPeer peer([&slow, &k](const VXMsg& r) {
            if (slow)
                std::this_thread::sleep_for(std::chrono::milliseconds(k.replyMs));   // the server's own pace
            return std::optional<VXMsg>(replyTo(r, {{FIELD_STATUS, 0}}));
        });
        DMXControllerManager manager;
        auto* c = dynamic_cast<DMXServerController*>(manager.createController(DMXController::TypeDMXServer, 9));
        ASSERT_NE(c, nullptr);
        configure(*c, peer.port());
        ASSERT_EQ(c->open(), 0u);
        ASSERT_TRUE(eventually([&] { return c->isOpen(); }));
        const size_t n = size_t(k.channels);
        for (int ch = 1; ch <= k.channels; ++ch)
            c->setChannelValue(ch, VXValue(200));
        ASSERT_TRUE(eventually([&] { return commands(peer).size() == n; }));
        slow = true;
        size_t before = n;
        if (k.lateAlready) {
            c->setChannelValue(k.channels + 1, VXValue(1));
            before = n + 1;
            ASSERT_TRUE(eventually([&] { return commands(peer).size() == before && !c->reached(); }));
        }
        // The exit: every channel to 0, one slow answer each.
        for (int ch = 1; ch <= k.channels; ++ch)
            c->setChannelValue(ch, VXValue(0));
        manager.shutdown();
        const auto reqs = commands(peer);
        ASSERT_EQ(reqs.size(), before + n) << "the shut-down closed the link before the last values went out";
        for (int ch = 1; ch <= k.channels; ++ch) {
            const VXMsg& r = reqs[before + size_t(ch) - 1];
            EXPECT_EQ(r.getId() & MSG_OPERATION_MASK, MSG_SET_CHANNEL);
            EXPECT_EQ(r.findField(FIELD_CHANNEL)->toInt32(), ch);
            EXPECT_EQ(r.findField(FIELD_VALUE)->toInt32(), 0) << "channel " << ch;
        }
    }
}

// A server whose answers are late is shown not reached, but it stays open:
// a refresh (a binding, the controller check's passes) still gives it the
// whole look, and its universe is not taken as one without an output.
TEST(DMXServerControllerTest, ALateServerIsNotReachedButTakesTheWholeLook) {
    std::atomic<bool> slow{false};
    ScriptedPeer peer([&slow](const VXMsg& r) {
        if (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        return std::optional<VXMsg>(replyTo(r, {{FIELD_STATUS, 0}}));
    });
    DMXServerController c;
    configure(c, peer.port());
    ASSERT_EQ(c.open(), 0u);
    ASSERT_TRUE(eventually([&] { return c.reached(); }));
    slow = true;
    c.setChannelValue(1, VXValue(1));
    ASSERT_TRUE(eventually([&] { return !c.reached(); }));
    EXPECT_TRUE(c.isOpen()) << "a late server counts as one without an output";
    const uint8_t look[4] = {0, 0, 120, 130};
    EXPECT_EQ(c.refreshChannels(look, 4), 0u) << "the look was refused while the server answers late";
    slow = false;
    EXPECT_TRUE(eventually([&] {
        bool two = false, three = false;
        for (const VXMsg& r : commands(peer))
            if ((r.getId() & MSG_OPERATION_MASK) == MSG_SET_CHANNEL) {
                const int ch = r.findField(FIELD_CHANNEL)->toInt32(), v = r.findField(FIELD_VALUE)->toInt32();
                two = two || (ch == 2 && v == 120);
                three = three || (ch == 3 && v == 130);
            }
        return two && three;
    })) << "the look did not reach the late server";
    EXPECT_TRUE(eventually([&] { return c.reached(); }));
    c.close();
}

std::atomic<int> g_realtimeAsked{0};
int countRealtime(int, int) {
    ++g_realtimeAsked;
    return EPERM;
}

// The output thread asks for real-time scheduling, as the players do; the
// stand-in server's connections only when told to.
TEST(DMXServerControllerTest, OutputThreadAsksForRealTime) {
    for (const bool serverRealtime : {false, true}) {
        SCOPED_TRACE(serverRealtime ? "real-time server" : "plain server");
        vexa::VXRealtime::setSetter(countRealtime);
        g_realtimeAsked = 0;
        dmxserver::ServerOptions options;
        options.bind = "127.0.0.1";
        options.realtime = serverRealtime;
        dmxserver::DMXServer server(options);
        ASSERT_EQ(server.start(), vexa::VX_OK);
        DMXServerController c;
        configure(c, server.port());
        ASSERT_EQ(c.open(), 0u);
        ASSERT_TRUE(eventually([&] { return c.isOpen() && server.connectionCount() == 1; }));
        const int expected = serverRealtime ? 2 : 1;
        EXPECT_TRUE(eventually([&] { return g_realtimeAsked.load() >= expected; }));
        c.close();
        server.stop();
        EXPECT_EQ(g_realtimeAsked.load(), expected);
        vexa::VXRealtime::setSetter(nullptr);
    }
}

// A controller linked to a server that has its output: highest channel 10,
// channel 3 at 99.
class DMXServerRestartTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(port, 0);
        server = startServer(port);
        configure(c, port);
        ASSERT_EQ(c.open(), 0u);
        ASSERT_TRUE(eventually([&] { return c.isOpen(); }));
        c.setMaxChannel(10);
        c.setChannelValue(3, VXValue(99));
        ASSERT_TRUE(eventually([&] { return server->channelValue(1, 3) == 99; }));
    }
    testsupport::PortReservation reserved;   // nobody else takes the port while the server is away
    const int port = reserved.port();
    std::unique_ptr<dmxserver::DMXServer> server;
    DMXServerController c;
};

// The link drops and the server comes back on the same port: the worker
// reconnects by itself and the server gets the current output back.
TEST_F(DMXServerRestartTest, OutputResumesAfterServerRestart) {
    server.reset();   // gone, with its state
    // Values set meanwhile are refused or lost on the wire, but kept.
    for (int i = 0; i < 3; ++i)
        c.setChannelValue(4, VXValue(50 + i));
    ASSERT_TRUE(eventually([&] { return !c.isOpen(); }));
    EXPECT_EQ(c.setChannelValue(5, VXValue(60)), vexa::VX_E_NOT_OPEN);

    server = startServer(port);
    ASSERT_TRUE(server->isRunning());
    ASSERT_TRUE(eventually([&] { return c.isOpen(); }));
    ASSERT_TRUE(eventually([&] {
        return server->channelValue(1, 3) == 99 && server->channelValue(1, 4) == 52 &&
               server->channelValue(1, 5) == 60 && server->maxChannel(1) == 10;
    }));
    c.setChannelValue(6, VXValue(1));
    EXPECT_TRUE(eventually([&] { return server->channelValue(1, 6) == 1; }));
    EXPECT_GE(c.worker().connections(), 2);

    // A link dropped by the server side while the server stays up.
    server->dropConnections();
    c.setChannelValue(7, VXValue(2));
    EXPECT_TRUE(eventually([&] { return server->channelValue(1, 7) == 2; }));
}

// A held look: nothing changes while the server restarts, and the restarted
// server still gets the whole output back, because the worker notices the
// closed link by itself instead of at the next change.
TEST_F(DMXServerRestartTest, HeldLookReachesARestartedServer) {
    c.setChannelValue(9, VXValue(42));
    ASSERT_TRUE(eventually([&] { return server->channelValue(1, 9) == 42; }));

    server.reset();
    ASSERT_TRUE(eventually([&] { return !c.isOpen(); })) << "the closed link is seen with nothing to send";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));   // away a little while
    server = startServer(port);
    ASSERT_TRUE(server->isRunning());
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] {
        return server->maxChannel(1) == 10 && server->channelValue(1, 3) == 99 && server->channelValue(1, 9) == 42;
    }));
    std::printf("output back %lld ms after the restart\n",
                (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                 back).count());
    EXPECT_EQ(c.worker().connections(), 2);
}

// A server that answers until it is told to go silent, and then still takes
// connections and reads every request but answers none (a cut cable, a
// frozen host whose kernel still takes connections).
struct SilencingPeer {
    std::atomic<bool> silent{false};
    ScriptedPeer peer{[this](const VXMsg& r) -> std::optional<VXMsg> {
        if (silent)
            return std::nullopt;
        return replyTo(r, {{FIELD_STATUS, 0}, {FIELD_VALUE, 0}});
    }};
};

// A server that stops answering without closing anything, with a held look:
// the link is no longer shown up, connections taken meanwhile do not count,
// and once the server answers again it gets the look back.
TEST(DMXServerControllerTest, AServerThatStopsAnsweringIsNoLongerReachedAndGetsTheLookBack) {
    SilencingPeer server;
    ScriptedPeer& peer = server.peer;
    std::atomic<bool>& silent = server.silent;
    DMXServerController c;
    configure(c, peer.port());
    c.worker().client.requestTimeout(2500);   // given up on sooner than the long wait
    ASSERT_EQ(c.open(), 0u);
    ASSERT_TRUE(eventually([&] { return c.isOpen(); }));
    c.setMaxChannel(5);
    c.setChannelValue(3, VXValue(90));
    ASSERT_TRUE(eventually([&] { return c.flush(0) == vexa::VX_OK; }));

    silent = true;
    ASSERT_TRUE(eventually([&] { return !c.reached(); })) << "a silent server is shown reached with nothing to send";
    const int accepted = peer.accepted();
    ASSERT_TRUE(eventually([&] { return peer.accepted() > accepted; })) << "no new connection was tried";
    EXPECT_FALSE(c.isOpen()) << "a connection the server never answered on counts as reached";

    const size_t before = peer.requests().size();
    silent = false;
    ASSERT_TRUE(eventually([&] { return c.isOpen(); }));
    ASSERT_TRUE(eventually([&] {
        const auto reqs = peer.requests();
        for (size_t i = before; i < reqs.size(); ++i) {
            const auto* ch = reqs[i].findField(FIELD_CHANNEL);
            if ((reqs[i].getId() & MSG_OPERATION_MASK) == MSG_SET_CHANNEL && ch && ch->toInt32() == 3 &&
                reqs[i].findField(FIELD_VALUE)->toInt32() == 90)
                return true;
        }
        return false;
    })) << "the look did not go to the server that answers again";
}

// A server that freezes (it takes the connection and reads every request,
// but answers none) is not reached within a moment, with a held look as with
// a value on its way: an idle link is asked within half a second, and a
// request unanswered for a second shows. Closed then, the controller ends
// at once: the stop wakes the request and makes no new link.
TEST(DMXServerControllerTest, AFrozenServerIsNotReachedWithinAMoment) {
    for (const bool sending : {false, true}) {
        SCOPED_TRACE(sending ? "a value on its way" : "a held look");
        SilencingPeer server;
        DMXServerController c;
        configure(c, server.peer.port());
        ASSERT_EQ(c.open(), 0u);
        ASSERT_TRUE(eventually([&] { return c.isOpen(); }));
        c.setMaxChannel(4);
        ASSERT_TRUE(eventually([&] { return c.flush(0) == vexa::VX_OK; }));
        server.silent = true;
        if (sending)
            c.setChannelValue(2, VXValue(70));
        EXPECT_TRUE(testsupport::within(2500, [&] { return !c.reached(); }));
        auto closing = std::async(std::launch::async, [&] { c.close(); });
        EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(testsupport::patientMs(1000))),
                  std::future_status::ready)
            << "the close waited for the frozen server";
    }
}

// A server that is away when the controller opens: open still succeeds and
// the link comes up once the server is there.
TEST(DMXServerControllerTest, OpensBeforeTheServerIsThere) {
    testsupport::PortReservation reserved;   // refused until the server listens
    const int port = reserved.port();
    ASSERT_GT(port, 0);
    DMXServerController c;
    configure(c, port);
    EXPECT_EQ(c.open(), 0u);
    EXPECT_FALSE(c.isOpen());
    c.setMaxChannel(4);   // recorded for the first link
    c.setChannelValue(2, VXValue(30));
    auto server = startServer(port);
    ASSERT_TRUE(server->isRunning());
    EXPECT_TRUE(eventually([&] { return server->channelValue(1, 2) == 30 && server->maxChannel(1) == 4; }));
}

TEST(DMXServerControllerTest, CloseEndsAgainstAServerThatNeverAccepts) {
    linktest::DeafPort deaf;
    DMXServerController c;
    configure(c, deaf.port());
    c.worker().client.connectTimeout(60000);
    EXPECT_EQ(c.open(), 0u);
    EXPECT_FALSE(c.isOpen());
    EXPECT_TRUE(c.worker().running());   // still in its first connect
    EXPECT_EQ(c.close(), 0u);
    EXPECT_FALSE(c.worker().running());
}

TEST(DMXServerControllerTest, CloseEndsAgainstAServerThatNeverAnswers) {
    ScriptedPeer peer([](const VXMsg&) { return std::nullopt; });
    auto c = std::make_unique<DMXServerController>();
    configure(*c, peer.port());
    c->worker().client.requestTimeout(60000);
    ASSERT_EQ(c->open(), 0u);
    // The worker waits for the answer to its first request on the link.
    ASSERT_TRUE(eventually([&] { return peer.requests().size() == 1; }));
    EXPECT_FALSE(c->isOpen()) << "a server that never answered is shown reached";
    c.reset();   // the destructor closes: the worker is woken and joined
    SUCCEED();
}

// Loading the controllers file while a DMX server is away keeps its
// controller, and the controller drives the server once it is there.
TEST(DMXServerControllerTest, LoadedWhileTheServerIsAway) {
    testsupport::PortReservation reserved;
    ASSERT_GT(reserved.port(), 0);
    xml::XmlFile doc;
    ASSERT_EQ(doc.parse(vexa::vxFormat("<controllers><controller id=\"6\" type=\"3\"><hostname>127.0.0.1</hostname>"
                                       "<port>%d</port><controller>2</controller></controller></controllers>",
                                       reserved.port())),
              0u);
    DMXControllerManager manager;
    manager.loadAllControllers(doc.findNode("controllers"), true);
    ASSERT_EQ(manager.controllerCount(), 1);
    EXPECT_EQ(manager.retainedCount(), 0);
    DMXController* c = manager.getController(6);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->isOpen());
    c->setMaxChannel(3);
    c->setChannelValue(1, VXValue(44));

    auto server = startServer(reserved.port());
    ASSERT_TRUE(server->isRunning());
    EXPECT_TRUE(eventually([&] { return c->isOpen() && server->channelValue(2, 1) == 44; }));
    manager.shutdown();
}

TEST(DMXServerInfoTest, EqualByAddressAndPort) {
    const DMXServerInfo a("192.168.1.20", 9010, "Stage rack", "1.0");
    EXPECT_EQ(a.toString(), "Stage rack on 192.168.1.20:9010");
    EXPECT_EQ(a, DMXServerInfo("192.168.1.20", 9010, "Other title", "2.0"));
    EXPECT_NE(a, DMXServerInfo("192.168.1.20", 9011, "Stage rack", "1.0"));
    EXPECT_NE(a, DMXServerInfo("192.168.1.21", 9010, "Stage rack", "1.0"));
}

} // namespace
