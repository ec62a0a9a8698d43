// The clients against a scripted peer: the reply rules of every request,
// connecting, failures of the link and the run loops.
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <thread>
#include "interfaces/clients/DMXServerClient.h"
#include "interfaces/clients/KestromClient.h"
#include "interfaces/clients/KestromNotifyClient.h"
#include "link_support.h"

namespace {

using namespace kestrom;
using linktest::replyTo;
using linktest::ScriptedPeer;
using vexa::VXMsg;
using vexa::VXMsgField;
using vexa::VXString;

// The status a row expects when the client itself turns a reply down, as opposed to a status the
// peer sent and the client passes on. It is written as a number, so the table does not follow a
// change in the protocol header.
constexpr unsigned kBad = 0xC1001015u;

// One row: what the peer answers, what the client asks, what it must give.
struct ReplyCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters and digits only; gtest rejects other names when the suite is registered.
    const char* name;
    // Gets the request so that a row can build a fitting identifier from it, or ignore it and
    // answer with a foreign one. It runs on the peer's link thread, not on the test's.
    std::function<VXMsg(const VXMsg&)> reply;
    // Gets both clients but must use only one: the test reads the status of whichever is not 0, so
    // a second failing call would blur the result. It may hold checks of its own on the values
    // handed out.
    std::function<bool(DMXServerClient&, KestromClient&)> call;
    bool result;
    // 0 for a row that succeeds. Otherwise either kBad or the very status the peer put into its
    // reply.
    unsigned status;
};

// Takes the identifier as it is, where linktest::replyTo derives it from the request. That is what
// lets a row answer with the wrong operation or class, and lets a test spell out an expected
// request.
VXMsg fields(uint32_t id, std::vector<VXMsgField> f) {
    VXMsg m(id);
    for (auto& x : f)
        m.add(x);
    return m;
}

// Holds no state: every row gets a new peer and new clients in the test body, so no status or link
// carries over from one row to the next.
class ReplyTable : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTable, Reply) {
    const ReplyCase& c = GetParam();
    // One responder serves both links. The peer is declared before the clients, so they are
    // destroyed first and the peer's destructor then joins its threads.
    ScriptedPeer peer([&](const VXMsg& req) { return std::optional<VXMsg>(c.reply(req)); });
    DMXServerClient dmx;
    KestromClient manager;
    ASSERT_TRUE(dmx.connect("127.0.0.1", peer.port()));
    ASSERT_TRUE(manager.connect("127.0.0.1", peer.port()));
    EXPECT_EQ(c.call(dmx, manager), c.result);
    // The client that the row left alone still has the 0 of its connect, so the non-zero one is
    // the answer. For a row that expects 0 both have to be 0.
    const unsigned status = dmx.status() != 0 ? dmx.status() : manager.status();
    EXPECT_EQ(status, c.status);
    // A reply that does not fit is not a broken link.
    EXPECT_TRUE(dmx.isConnected() && manager.isConnected());
}

// The first five rows answer with a wrong identifier. Even where such a reply carries
// STATUS_INVALID_MESSAGE the expected status is kBad, so the identifier decides before the status
// field counts. The next four vary the status field: it must be there and be a number, and a
// signed integer with the same bits is accepted. The rest cover values, lists, key and value pairs
// and the version text, which needs no status field.
const ReplyCase kReplyCases[] = {
    {"OtherOperation", [](const VXMsg&) { return fields(replyId(MSG_SET_MAX_CHANNEL), {{FIELD_STATUS, 0}, {FIELD_VALUE, 3}}); },
     [](DMXServerClient& d, KestromClient&) { int v = -1; return d.getChannelValue(1, 2, v); }, false, kBad},
    {"OtherClass", [](const VXMsg& r) { return fields(requestId(r.getId()), {{FIELD_STATUS, 0}}); },
     [](DMXServerClient& d, KestromClient&) { return d.setChannelValue(1, 2, 3); }, false, kBad},
    {"ErrorReply256", [](const VXMsg&) { return fields(MSG_VERSION, {{FIELD_STATUS, STATUS_INVALID_MESSAGE}, {FIELD_STATUS_TEXT, "Invalid message ID"}}); },
     [](DMXServerClient& d, KestromClient&) { return d.setMaxChannel(1, 20); }, false, kBad},
    {"StartAnsweredAsStop", [](const VXMsg&) { return fields(replyId(MSG_STOP_SCENE), {{FIELD_STATUS, 0}}); },
     [](DMXServerClient&, KestromClient& k) { return k.startScene(4); }, false, kBad},
    {"UnknownOperation600", [](const VXMsg&) { return fields(MSG_VERSION, {{FIELD_STATUS, STATUS_INVALID_MESSAGE}, {FIELD_STATUS_TEXT, "Invalid message ID"}}); },
     [](DMXServerClient&, KestromClient& k) { VXMsg m; return k.sendAndReceive(m, 600); }, false, kBad},
    {"MissingStatus", [](const VXMsg& r) { return replyTo(r); },
     [](DMXServerClient& d, KestromClient&) { return d.setChannelValue(1, 2, 3); }, false, kBad},
    {"StatusAsText", [](const VXMsg& r) { return replyTo(r, {{FIELD_STATUS, "0"}}); },
     [](DMXServerClient&, KestromClient& k) { return k.stopScene(2); }, false, kBad},
    {"StatusPassedOn", [](const VXMsg& r) { return replyTo(r, {{FIELD_STATUS, STATUS_NOT_FOUND}}); },
     [](DMXServerClient& d, KestromClient&) { return d.setChannelValue(9, 2, 3); }, false, STATUS_NOT_FOUND},
    {"StatusAsSignedInt", [](const VXMsg& r) { return replyTo(r, {{FIELD_STATUS, int(STATUS_NOT_FOUND)}}); },
     [](DMXServerClient&, KestromClient& k) { return k.startScene(9); }, false, STATUS_NOT_FOUND},
    {"ValueMissing", [](const VXMsg& r) { return replyTo(r, {{FIELD_STATUS, 0}}); },
     [](DMXServerClient& d, KestromClient&) { int v = -1; bool ok = d.getChannelValue(1, 2, v); EXPECT_EQ(v, -1); return ok; },
     false, kBad},
    {"ValueAsText", [](const VXMsg& r) { return replyTo(r, {{FIELD_STATUS, 0}, {FIELD_VALUE, "12"}}); },
     [](DMXServerClient& d, KestromClient&) { int v = -1; return d.getMaxChannel(1, v); }, false, kBad},
    {"ValueRead", [](const VXMsg& r) { return replyTo(r, {{FIELD_STATUS, 0}, {FIELD_VALUE, 77}}); },
     [](DMXServerClient& d, KestromClient&) { int v = -1; bool ok = d.getChannelValue(1, 2, v); EXPECT_EQ(v, 77); return ok; },
     true, 0},
    {"ListWithErrorStatus", [](const VXMsg& r) { return replyTo(r, {{FIELD_STATUS, STATUS_NOT_FOUND}, {FIELD_CONTROLLER, 4}, {FIELD_CONTROLLER, 9}}); },
     [](DMXServerClient& d, KestromClient&) {
         // The list starts as {1} and must end as {4, 9}: old entries are replaced, not added to,
         // and the ids are handed out although the status makes the call return false.
         vexa::VXIntegerArray ids;
         ids.add(1);
         bool ok = d.enumerateControllers(ids);
         EXPECT_EQ(ids.size(), 2);
         EXPECT_EQ(ids[0], 4);
         EXPECT_EQ(ids[1], 9);
         return ok;
     }, false, STATUS_NOT_FOUND},
    {"ListWithoutStatus", [](const VXMsg& r) { return replyTo(r, {{FIELD_SCENE_ID, 3}, {FIELD_GROUP_ID, 1}, {FIELD_SCENE_ID, 5}}); },
     [](DMXServerClient&, KestromClient& k) {
         // Two entries for the scene ids 3 and 5; the group id between them is not counted. The
         // missing status fails the call, but the list is filled all the same.
         vexa::VXIntegerArray ids;
         bool ok = k.enumerateScenes(0, ids);
         EXPECT_EQ(ids.size(), 2);
         return ok;
     }, false, kBad},
    {"InfoWithSecondValue", [](const VXMsg& r) {
         // A key takes only the first value after it: "device" gets "ttyUSB0", and "extra", with
         // no key of its own, is dropped without failing the call.
         return replyTo(r, {{FIELD_STATUS, 0}, {FIELD_TYPE, 6}, {FIELD_KEY, "device"}, {FIELD_VALUE, "ttyUSB0"}, {FIELD_VALUE, "extra"}});
     },
     [](DMXServerClient& d, KestromClient&) {
         int type = 0;
         vexa::VXValueAssocArray values;
         // Must be gone afterwards: a size of 1 with "device" in it shows that the old content is
         // replaced.
         values.set("old", vexa::VXValue(1));
         bool ok = d.getControllerInfo(2, type, values);
         EXPECT_EQ(type, 6);
         EXPECT_EQ(values.size(), 1);
         EXPECT_EQ(values["device"].toString(), "ttyUSB0");
         return ok;
     }, true, 0},
    {"InfoWithLoneValueFirst", [](const VXMsg& r) {
         // "lost" comes before any key and is dropped. The pairs after it still come out right,
         // name = "Wash" and id = 4, one value as text and one as a number.
         return replyTo(r, {{FIELD_STATUS, 0}, {FIELD_VALUE, "lost"}, {FIELD_KEY, "name"}, {FIELD_VALUE, "Wash"}, {FIELD_KEY, "id"}, {FIELD_VALUE, 4}});
     },
     [](DMXServerClient&, KestromClient& k) {
         vexa::VXValueAssocArray info;
         bool ok = k.getSceneInfo(4, info);
         EXPECT_EQ(info.size(), 2);
         EXPECT_EQ(info["name"].toString(), "Wash");
         EXPECT_EQ(info["id"].toInt32(), 4);
         return ok;
     }, true, 0},
    {"InfoWithoutStatus", [](const VXMsg& r) { return replyTo(r, {{FIELD_KEY, "name"}, {FIELD_VALUE, "x"}}); },
     [](DMXServerClient&, KestromClient& k) {
         // Unlike the lists, the pairs are not handed out when the status is missing: the key
         // "name" was in the reply, yet the array stays empty.
         vexa::VXValueAssocArray info;
         bool ok = k.getSceneGroupInfo(1, info);
         EXPECT_TRUE(info.isEmpty());
         return ok;
     }, false, kBad},
    {"VersionProductOnly", [](const VXMsg&) { return fields(replyId(MSG_VERSION), {{FIELD_PRODUCT, "Harnwell Kestrom"}}); },
     [](DMXServerClient&, KestromClient& k) { VXString t = "old"; bool ok = k.getVersionInfo(t); EXPECT_EQ(t, "Harnwell Kestrom"); return ok; },
     true, 0},
    {"VersionVersionOnly", [](const VXMsg&) { return fields(replyId(MSG_VERSION), {{FIELD_VERSION, "1.4.1"}}); },
     [](DMXServerClient& d, KestromClient&) { VXString t; bool ok = d.getVersionInfo(t); EXPECT_EQ(t, "1.4.1"); return ok; },
     true, 0},
    {"VersionBoth", [](const VXMsg&) { return fields(replyId(MSG_VERSION), {{FIELD_PRODUCT, "Harnwell Kestrom"}, {FIELD_VERSION, "1.4.1"}}); },
     [](DMXServerClient&, KestromClient& k) { VXString t; bool ok = k.getVersionInfo(t); EXPECT_EQ(t, "Harnwell Kestrom 1.4.1"); return ok; },
     true, 0},
    {"VersionOtherIdentifier", [](const VXMsg&) { return fields(replyId(MSG_SHUTDOWN), {{FIELD_PRODUCT, "x"}}); },
     [](DMXServerClient& d, KestromClient&) { VXString t = "kept"; bool ok = d.getVersionInfo(t); EXPECT_EQ(t, "kept"); return ok; },
     false, kBad},
};

// The full name reads Clients/ReplyTable.Reply/OtherOperation, so a single row can be run with a
// gtest filter.
INSTANTIATE_TEST_SUITE_P(Clients, ReplyTable, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The requests as they go out.
TEST(KestromClientTest, RequestFields) {
    // A bare status 0 is enough for all three calls; an enumeration whose reply holds no ids
    // succeeds with an empty list.
    ScriptedPeer peer([](const VXMsg& r) { return std::optional<VXMsg>(replyTo(r, {{FIELD_STATUS, 0}})); });
    KestromClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", peer.port()));
    vexa::VXIntegerArray ids;
    EXPECT_TRUE(client.enumerateScenes(1, ids));
    EXPECT_TRUE(client.enumerateSceneGroups(1, ids));
    EXPECT_TRUE(client.startScene(12));
    // The peer records a request before it answers it, so once the third call has returned all
    // three are in this copy.
    auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 3u);
    // The caller gives no group, and the request then carries -1 in the group field instead of
    // leaving it out.
    EXPECT_EQ(reqs[0], fields(requestId(MSG_ENUM_SCENES), {{FIELD_TYPE, 1}, {FIELD_GROUP_ID, -1}}));
    EXPECT_EQ(reqs[1], fields(requestId(MSG_ENUM_GROUPS), {{FIELD_TYPE, 1}}));
    // The scene to start goes out as FIELD_ID, not as the FIELD_SCENE_ID that the enumeration's
    // reply uses.
    EXPECT_EQ(reqs[2], fields(requestId(MSG_START_SCENE), {{FIELD_ID, 12}}));
}

TEST(LinkClientTest, ConnectingAndUnconnected) {
    ScriptedPeer peer([](const VXMsg& r) { return std::optional<VXMsg>(replyTo(r, {{FIELD_STATUS, 0}})); });
    DMXServerClient client;
    EXPECT_EQ(client.getServerName(), "");
    int v = 0;
    // Without a link a request fails at once with a status of the client's own. The version
    // request below behaves the same although it has its own rule for replies.
    EXPECT_FALSE(client.getChannelValue(1, 1, v));
    EXPECT_EQ(client.status(), STATUS_INVALID_STATE);
    VXString text;
    EXPECT_FALSE(client.getVersionInfo(text));
    EXPECT_EQ(client.status(), STATUS_INVALID_STATE);

    ASSERT_TRUE(client.connect("127.0.0.1", peer.port()));
    EXPECT_EQ(client.getServerName(), vexa::vxFormat("127.0.0.1:%d", peer.port()));
    // A second connect is refused but leaves the first link working: the next request is answered
    // and the peer still counts one accepted connection.
    EXPECT_FALSE(client.connect("127.0.0.1", peer.port()));
    EXPECT_EQ(client.status(), STATUS_INVALID_STATE);
    EXPECT_TRUE(client.isConnected());
    EXPECT_TRUE(client.setChannelValue(1, 1, 1));
    EXPECT_EQ(peer.accepted(), 1);
    EXPECT_TRUE(peer.requests().size() == 1);

    EXPECT_TRUE(client.disconnect());
    EXPECT_FALSE(client.isConnected());
    // Host and port outlive the link, while the server name is empty again as before the first
    // connect.
    EXPECT_EQ(client.host(), "127.0.0.1");
    EXPECT_EQ(client.port(), peer.port());
    EXPECT_EQ(client.getServerName(), "");
}

TEST(LinkClientTest, LinkFailuresDisconnect) {
    // The peer closes the link instead of answering.
    std::atomic<bool> close{true};
    // Declared before it is filled because the responder needs the peer itself. The responder
    // first runs when a client sends something, and by then the pointer is set.
    std::unique_ptr<ScriptedPeer> peer;
    peer = std::make_unique<ScriptedPeer>([&](const VXMsg& r) -> std::optional<VXMsg> {
        if (close.load()) {
            // Takes the peer's mutex, which works here because the peer calls its responder
            // without holding it.
            peer->dropClient();
            return std::nullopt;
        }
        return replyTo(r, {{FIELD_STATUS, 0}});
    });
    DMXServerClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", peer->port()));
    EXPECT_FALSE(client.setChannelValue(1, 1, 1));
    // A failure of the link gives the socket layer's status, not kBad, and unlike a reply that
    // does not fit it ends the connection.
    EXPECT_EQ(client.status(), vexa::VX_E_CLOSED);
    EXPECT_FALSE(client.isConnected());
    close.store(false);
    // The same client can connect again without a disconnect() in between, as the failure has
    // already cleared the old link.
    ASSERT_TRUE(client.connect("127.0.0.1", peer->port()));
    EXPECT_TRUE(client.setChannelValue(1, 1, 1));
}

TEST(LinkClientTest, SilentPeerTimesOut) {
    ScriptedPeer peer([](const VXMsg&) { return std::nullopt; });
    DMXServerClient client;
    // Keeps the test short: the peer never answers, so the request lasts the whole timeout.
    client.requestTimeout(200);
    ASSERT_TRUE(client.connect("127.0.0.1", peer.port()));
    EXPECT_FALSE(client.setChannelValue(1, 1, 1));
    EXPECT_EQ(client.status(), vexa::VX_E_TIMEOUT);
    // A late reply would answer the next request: the link is dropped.
    EXPECT_FALSE(client.isConnected());
}

TEST(LinkClientTest, DisconnectWakesAWaitingRequest) {
    ScriptedPeer peer([](const VXMsg&) { return std::nullopt; });
    DMXServerClient client;
    // Rules out a timeout as the reason the request ends, which leaves only the disconnect.
    client.requestTimeout(-1);
    ASSERT_TRUE(client.connect("127.0.0.1", peer.port()));
    // The result starts as true so that the false checked below can only come from the call.
    std::atomic<bool> done{false}, result{true};
    std::thread caller([&] {
        result.store(client.setChannelValue(1, 1, 1));
        done.store(true);
    });
    // Once the peer has the request the caller is past sending it, so the disconnect meets a
    // request that is under way and not one that has yet to start.
    ASSERT_TRUE(linktest::eventually([&] { return peer.requests().size() == 1; }));
    client.disconnect();
    caller.join();
    EXPECT_TRUE(done.load());
    EXPECT_FALSE(result.load());
    EXPECT_FALSE(client.isConnected());
}

TEST(LinkClientTest, ConnectToADeafPortEnds) {
    linktest::DeafPort deaf;
    DMXServerClient client;
    client.connectTimeout(200);
    EXPECT_FALSE(client.connect("127.0.0.1", deaf.port()));
    // Any failure will do; what counts is that the connect gives up and leaves no half-made link.
    EXPECT_NE(client.status(), 0u);
    EXPECT_FALSE(client.isConnected());
}

// Requests of one thread while another connects and disconnects: the socket
// is never used half-made (run under the thread sanitizer).
TEST(LinkClientTest, SocketHandOverBetweenThreads) {
    ScriptedPeer peer([](const VXMsg& r) { return std::optional<VXMsg>(replyTo(r, {{FIELD_STATUS, 0}})); });
    KestromClient client;
    std::atomic<bool> stop{false};
    std::thread linker([&] {
        for (int i = 0; i < 30; ++i) {
            // The result is left unchecked, since this thread only has to keep making and dropping
            // the link under the requests of the other.
            client.connect("127.0.0.1", peer.port());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            client.disconnect();
        }
        stop.store(true);
    });
    int ok = 0;
    // A request fails when it falls between two links and succeeds otherwise. How many succeed
    // depends on timing, so the number is only reported and never checked.
    while (!stop.load())
        ok += client.startScene(1) ? 1 : 0;
    linker.join();
    SUCCEED() << ok << " requests answered";
}

// A client whose run loop passes quickly.
template <class Base>
class QuickLoop : public Base {
public:
    // Set before start(), so the loop runs with the short delays from its first pass. The members
    // belong to a base that depends on the template parameter, hence the this->.
    QuickLoop() {
        this->m_passDelayMs = 1;
        this->m_retryDelayMs = 20;
    }
    // Ends the loop while the Base part still exists, also when an ASSERT leaves the test before
    // its own stop.
    ~QuickLoop() override { this->stop(true); }
};

TEST(LinkClientTest, RunLoopReconnectsAndKeepsAlive) {
    std::atomic<int> versions{0};
    ScriptedPeer peer([&](const VXMsg& r) -> std::optional<VXMsg> {
        // The mask drops the class bits and leaves the operation. fetch_add gives the count before
        // this request: 0 gets a good reply, 1 the misfit, 2 and above a good one again.
        if ((r.getId() & MSG_OPERATION_MASK) == MSG_VERSION) {
            // The second keep-alive gets a reply that does not fit.
            if (versions.fetch_add(1) == 1)
                return fields(replyId(MSG_SHUTDOWN), {});
            return fields(replyId(MSG_VERSION), {{FIELD_PRODUCT, "p"}});
        }
        return replyTo(r, {{FIELD_STATUS, 0}});
    });
    QuickLoop<DMXServerClient> client;
    // The test never calls connect(): the run loop makes the link from these parameters, and makes
    // it again after a failure.
    client.setConnectionParameters(0, "127.0.0.1", peer.port());
    ASSERT_EQ(client.start(), vexa::VX_OK);
    // The third version request has to arrive over a new link. A misfit leaves the link up after a
    // plain request, as the reply table checks, but in the run loop it costs the connection.
    ASSERT_TRUE(linktest::eventually([&] { return versions.load() >= 3; }));
    EXPECT_GE(peer.accepted(), 2);   // the failed keep-alive disconnected it
    client.stop(true);
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(client.stopped());
}

// Messages come in on the client's own thread while the test polls count(), so both go through the
// mutex.
class CollectingNotifyClient : public QuickLoop<KestromNotifyClient> {
public:
    bool onMessage(const VXMsg& m) override {
        std::lock_guard<std::mutex> lock(mutex);
        got.push_back(m);
        return true;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return got.size();
    }
    std::mutex mutex;
    std::vector<VXMsg> got;
};

TEST(LinkClientTest, NotifyClientReceivesPushedMessages) {
    // A plain listener instead of ScriptedPeer, which speaks only when asked; here the peer has to
    // send first.
    vexa::VXTcpSocket listen;
    ASSERT_EQ(listen.listen(vexa::VXSocketAddress("127.0.0.1", 0)), vexa::VX_OK);
    CollectingNotifyClient client;
    client.setConnectionParameters(0, "127.0.0.1", listen.localPort());
    ASSERT_EQ(client.start(), vexa::VX_OK);
    vexa::VXTcpSocket peer;
    ASSERT_EQ(listen.accept(peer, 20000), vexa::VX_OK);
    vexa::VXMsgSocket link(&peer);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(link.send(fields(MSG_NOTIFY, {{FIELD_ACTION, i}})), vexa::VX_OK);
    ASSERT_TRUE(linktest::eventually([&] { return client.count() == 5; }));
    // Read without the lock because the five messages sent are all in and no more follow. Action 4
    // in the last place fits the order of sending.
    EXPECT_EQ(client.got[4].findField(FIELD_ACTION)->toInt32(), 4);
    // The peer goes away: the client drops the link and reconnects.
    peer.close();
    // A second connection on the same listener can only come from the run loop, after it noticed
    // the close and waited out its retry delay.
    vexa::VXTcpSocket again;
    EXPECT_EQ(listen.accept(again, 20000), vexa::VX_OK);
    client.stop(true);
}

} // namespace
