// The stand-in DMX server in process, asked through DMXServerClient: every
// request of the link, its statuses, and what it refuses.
#include <gtest/gtest.h>
#include <thread>
#include "interfaces/clients/DMXServerClient.h"
#include "link_support.h"
#include "services/dmxserver/DMXServer.h"

namespace {

using namespace kestrom;
using vexa::VXMsg;
using vexa::VXMsgField;

class DMXServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dmxserver::ServerOptions options;
        options.bind = "127.0.0.1";
        options.controllers = 3;
        options.controllerType = 6;
        server = std::make_unique<dmxserver::DMXServer>(options);
        ASSERT_EQ(server->start(), vexa::VX_OK);
        ASSERT_TRUE(client.connect("127.0.0.1", server->port()));
    }
    std::unique_ptr<dmxserver::DMXServer> server;
    DMXServerClient client;
};

TEST_F(DMXServerTest, ServesEveryRequest) {
    vexa::VXString version;
    EXPECT_TRUE(client.getVersionInfo(version));
    EXPECT_EQ(version, "Kestrom DMX Server 1.0");

    vexa::VXIntegerArray ids;
    EXPECT_TRUE(client.enumerateControllers(ids));
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[2], 3);

    std::vector<std::tuple<int, int, int>> changes;
    server->onChange([&](int c, int ch, int, int v) { changes.emplace_back(c, ch, v); });
    EXPECT_TRUE(client.setChannelValue(2, 0, 0));   // the start-code slot, unchanged
    EXPECT_TRUE(client.setChannelValue(2, 512, 255));
    EXPECT_TRUE(client.setChannelValue(2, 512, 255));
    int value = -1;
    EXPECT_TRUE(client.getChannelValue(2, 512, value));
    EXPECT_EQ(value, 255);
    EXPECT_EQ(server->channelValue(2, 512), 255);
    EXPECT_EQ(server->channelValue(1, 512), 0);
    EXPECT_EQ(changes, (std::vector<std::tuple<int, int, int>>{{2, 512, 255}}));

    EXPECT_TRUE(client.setMaxChannel(3, 513));
    EXPECT_TRUE(client.getMaxChannel(3, value));
    EXPECT_EQ(value, 513);

    int type = 0;
    vexa::VXValueAssocArray info;
    EXPECT_TRUE(client.getControllerInfo(1, type, info));
    EXPECT_EQ(type, 6);
    EXPECT_EQ(info["name"].toString(), "Stand-in universe 1");
    vexa::VXValueAssocArray set;
    set.set("name", vexa::VXValue("Stage left"));
    set.set("fps", vexa::VXValue(40));
    EXPECT_TRUE(client.setControllerInfo(1, 5, set));
    EXPECT_TRUE(client.getControllerInfo(1, type, info));
    EXPECT_EQ(type, 5);
    EXPECT_EQ(info, set);
}

// Requests the server refuses, and with what status.
TEST_F(DMXServerTest, RefusedRequests) {
    struct Case {
        const char* what;
        std::function<bool()> call;
        unsigned status;
    } cases[] = {
        {"unknown controller", [&] { return client.setChannelValue(4, 1, 1); }, STATUS_NOT_FOUND},
        {"controller 0", [&] { int v; return client.getMaxChannel(0, v); }, STATUS_NOT_FOUND},
        {"channel 513", [&] { return client.setChannelValue(1, 513, 1); }, STATUS_INVALID_STATE},
        {"channel -1", [&] { int v; return client.getChannelValue(1, -1, v); }, STATUS_INVALID_STATE},
        {"value 256", [&] { return client.setChannelValue(1, 1, 256); }, STATUS_BAD_PARAMETER},
        {"maximum 514", [&] { return client.setMaxChannel(1, 514); }, STATUS_BAD_PARAMETER},
        {"unknown info controller", [&] { int t; vexa::VXValueAssocArray v; return client.getControllerInfo(9, t, v); },
         STATUS_NOT_FOUND},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(client.status(), c.status) << c.what;
        EXPECT_TRUE(client.isConnected()) << c.what;
    }
}

TEST_F(DMXServerTest, MessagesOutsideTheTable) {
    VXMsg reply;
    // A missing field.
    VXMsg noChannel(requestId(MSG_SET_CHANNEL));
    noChannel.add(VXMsgField(FIELD_CONTROLLER, 1));
    noChannel.add(VXMsgField(FIELD_VALUE, 1));
    ASSERT_TRUE(server->handle(noChannel, reply, true));
    EXPECT_EQ(reply.findField(FIELD_STATUS)->toUInt32(), STATUS_BAD_PARAMETER);
    // A reply class is not answered.
    EXPECT_FALSE(server->handle(VXMsg(replyId(MSG_SET_CHANNEL)), reply, true));
    EXPECT_FALSE(server->handle(VXMsg(MSG_SET_CHANNEL), reply, true));
    // An unknown operation gets the error reply.
    ASSERT_TRUE(server->handle(VXMsg(requestId(768)), reply, true));
    EXPECT_EQ(reply.getId(), MSG_VERSION);
    EXPECT_EQ(reply.findField(FIELD_STATUS)->toUInt32(), STATUS_INVALID_MESSAGE);
    EXPECT_EQ(reply.findField(FIELD_STATUS_TEXT)->toString(), "Invalid message ID");
    // The shutdown only from this machine.
    ASSERT_TRUE(server->handle(VXMsg(requestId(MSG_SHUTDOWN)), reply, false));
    EXPECT_EQ(reply.findField(FIELD_STATUS)->toUInt32(), STATUS_NOT_SUPPORTED);
    EXPECT_FALSE(server->shutdownRequested());

    EXPECT_TRUE(client.shutdownServer());
    EXPECT_TRUE(server->shutdownRequested());
    // The client sees the server's reply to an unknown operation as not its own.
    VXMsg m;
    EXPECT_FALSE(client.sendAndReceive(m, 600));
    EXPECT_EQ(client.status(), STATUS_BAD_PARAMETER);
}

// The program stops the server as soon as waitForShutdown returns: the
// client must still get its reply, every time.
TEST(DMXServerShutdownTest, ReplyGoesOutBeforeTheServerStops) {
    for (int round = 0; round < 100; ++round) {
        dmxserver::ServerOptions options;
        options.bind = "127.0.0.1";
        dmxserver::DMXServer server(options);
        ASSERT_EQ(server.start(), vexa::VX_OK);
        std::thread program([&] {
            // What the program does, the links first (the quickest way to
            // lose a reply that is not out yet).
            if (server.waitForShutdown(20000)) {
                server.dropConnections();
                server.stop();
            }
        });
        DMXServerClient client;
        ASSERT_TRUE(client.connect("127.0.0.1", server.port()));
        EXPECT_TRUE(client.shutdownServer()) << "round " << round << " status 0x" << std::hex << client.status();
        program.join();
    }
}

} // namespace
