// The stand-in DMX server's links under clients that misbehave: stalled or
// oversized frames, one connection too many, and who may shut it down.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <memory>
#include <string>
#include "interfaces/clients/KestromProtocol.h"
#include "platform/vexacore/VXMsgSocket.h"
#include "platform/vexacore/VXSocket.h"
#include "services/common/ServiceCommandLine.h"
#include "services/dmxserver/DMXServer.h"

using namespace kestrom;
using vexa::VXMsg;
using vexa::VXMsgField;
using vexa::VXStatus;

namespace {

// Raw bytes and framed messages share one socket, so a test can send a broken frame with
// sendBytes() and still read the server's answer as a message. A failed connect does not stop the
// constructor; it only shows in connectStatus().
class Client {
public:
    explicit Client(int port) {
        m_status = m_socket.connect(vexa::VXSocketAddress("127.0.0.1", port), 2000);
        m_link.setSocket(&m_socket, false);
    }
    VXStatus connectStatus() const { return m_status; }
    VXStatus sendBytes(const std::string& bytes) { return m_socket.send(bytes.data(), bytes.size()); }
    // The reply to a version request, or the link's failure.
    VXStatus version(VXMsg& reply) {
        VXStatus st = m_link.send(VXMsg(MSG_CLASS_REQUEST | MSG_VERSION));
        return st == vexa::VX_OK ? m_link.receive(reply, 10000) : st;
    }
    VXStatus receive(VXMsg& msg) { return m_link.receive(msg, 10000); }
    // Waits (at most 10 s) for the server to close the link.
    VXStatus waitClosed() {
        // Bytes that still arrive are read and dropped. The first status other than VX_OK ends the
        // loop and is returned, so callers compare it with VX_E_CLOSED to tell a close from a
        // time-out.
        char buf[64];
        size_t got = 0;
        VXStatus st;
        do
            st = m_socket.receive(buf, sizeof buf, got, 10000);
        while (st == vexa::VX_OK);
        return st;
    }

private:
    // Declared before m_link, which holds a pointer to it: members are destroyed in reverse order,
    // so the socket outlives the link.
    vexa::VXTcpSocket m_socket;
    vexa::VXMsgSocket m_link;
    VXStatus m_status;
};

// The server is built from `options` inside start(), so a test has to change them before that
// call.
class DMXServerLinks : public ::testing::Test {
protected:
    void start() {
        options.bind = "127.0.0.1";
        server = std::make_unique<dmxserver::DMXServer>(options);
        ASSERT_EQ(server->start(), vexa::VX_OK);
    }
    // Opens a new connection on each call, so true means the server still accepts a client and
    // answers it, not just that an old link works.
    bool served() {
        Client c(server->port());
        VXMsg reply;
        return c.version(reply) == vexa::VX_OK && reply.getId() == (MSG_CLASS_REPLY | MSG_VERSION);
    }
    dmxserver::ServerOptions options;
    std::unique_ptr<dmxserver::DMXServer> server;
};

// Four bytes, lowest first, zeros included: 4097 is 0x1001 and gives 01 10 00 00.
std::string u32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

} // namespace

TEST_F(DMXServerLinks, StalledHalfFrameIsClosedWhileOthersAreServed) {
    // Far shorter than the 10 s waitClosed() allows, so the close comes well inside that wait.
    options.frameTimeoutMs = 200;
    start();
    VXMsg set(MSG_CLASS_REQUEST | MSG_SET_CHANNEL);
    set.add(VXMsgField(FIELD_CONTROLLER, 1));
    set.add(VXMsgField(FIELD_CHANNEL, 5));
    set.add(VXMsgField(FIELD_VALUE, 200));
    std::string frame;
    ASSERT_EQ(vexa::VXMsgCodec::encode(set, frame), vexa::VX_OK);
    Client stalled(server->port());
    ASSERT_EQ(stalled.sendBytes(frame.substr(0, frame.size() / 2)), vexa::VX_OK);
    EXPECT_TRUE(served());
    EXPECT_EQ(stalled.waitClosed(), vexa::VX_E_CLOSED);
    EXPECT_TRUE(served());
    // The half frame asked for 200 on this channel; 0 shows that none of it was applied.
    EXPECT_EQ(server->channelValue(1, 5), 0);
}

TEST_F(DMXServerLinks, HeaderOverTheLimitsIsRefusedBeforeItsBody) {
    start();   // the default 10 s frame time-out: only the early check can close these soon
    const std::string big = u32(1u << 20) + u32(MSG_CLASS_REQUEST | MSG_SET_CHANNEL);
    // The starts are 12 and 21 bytes long and nothing follows them, so the server has to decide
    // from these alone. char(6) adds a single byte, unlike the four of each u32().
    const std::string starts[] = {
        big + u32(4097),                                    // too many fields
        big + u32(1) + u32(87) + char(6) + u32(70000),      // a text over 64 KiB
    };
    for (const std::string& start : starts) {
        Client c(server->port());
        ASSERT_EQ(c.sendBytes(start), vexa::VX_OK);
        EXPECT_EQ(c.waitClosed(), vexa::VX_E_CLOSED);
    }
    EXPECT_TRUE(served());
}

TEST_F(DMXServerLinks, ConnectionPastTheCapIsToldWhy) {
    options.maxConnections = 2;
    start();
    Client a(server->port()), b(server->port());
    VXMsg reply;
    ASSERT_EQ(a.version(reply), vexa::VX_OK);
    ASSERT_EQ(b.version(reply), vexa::VX_OK);   // both are served, so both count
    Client third(server->port());
    // The refusal is not a failed connect: the link opens, then the server sends its reason
    // without being asked and closes.
    ASSERT_EQ(third.connectStatus(), vexa::VX_OK);
    VXMsg refusal;
    ASSERT_EQ(third.receive(refusal), vexa::VX_OK);
    EXPECT_EQ(refusal.getId(), MSG_VERSION);   // the error reply, no class bits
    ASSERT_NE(refusal.findField(FIELD_STATUS), nullptr);
    EXPECT_EQ(refusal.findField(FIELD_STATUS)->toUInt32(), 0xC1001004u);
    ASSERT_NE(refusal.findField(FIELD_STATUS_TEXT), nullptr);
    EXPECT_EQ(refusal.findField(FIELD_STATUS_TEXT)->toString(), "Too many connections (2)");
    EXPECT_EQ(third.waitClosed(), vexa::VX_E_CLOSED);
    // Refusing the third client must leave the links already served untouched.
    EXPECT_EQ(a.version(reply), vexa::VX_OK);
}

// Calls handle() directly on a server that was never started; the last argument tells it whether
// the request is local. The refused request comes first, so that the flag can be seen still unset
// after it.
TEST(DMXServerShutdown, OnlyFromThisMachine) {
    dmxserver::DMXServer server;
    VXMsg reply;
    ASSERT_TRUE(server.handle(VXMsg(MSG_CLASS_REQUEST | MSG_SHUTDOWN), reply, false));
    EXPECT_EQ(reply.findField(FIELD_STATUS)->toUInt32(), STATUS_NOT_SUPPORTED);
    EXPECT_FALSE(server.shutdownRequested());
    ASSERT_TRUE(server.handle(VXMsg(MSG_CLASS_REQUEST | MSG_SHUTDOWN), reply, true));
    EXPECT_EQ(reply.findField(FIELD_STATUS)->toUInt32(), STATUS_OK);
    EXPECT_TRUE(server.shutdownRequested());

    // This machine: the loopback and every address of its interfaces.
    EXPECT_TRUE(service::isOwnAddress("127.0.0.1"));
    EXPECT_TRUE(service::isOwnAddress("127.3.4.5"));
    // From a block reserved for documentation, so no interface should carry it.
    EXPECT_FALSE(service::isOwnAddress("192.0.2.1"));
    EXPECT_FALSE(service::isOwnAddress(""));
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface may have no address at all, and the cast below is valid only for IPv4
        // entries.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        // EXPECT rather than ASSERT: a failure must not return before the list is freed.
        EXPECT_TRUE(service::isOwnAddress(text)) << text;
    }
    freeifaddrs(list);
}
