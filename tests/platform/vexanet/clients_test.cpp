// The vexanet clients against missing, silent and misbehaving services: every
// wait is bounded, so a caller on the user interface thread never hangs.
#include <gtest/gtest.h>
#include <thread>
#include "platform/vexacore/VXMsgSocket.h"
#include "platform/vexacore/VXSocket.h"
#include "platform/vexacore/VXThread.h"
#include "platform/vexakit/VXDiscoveryProtocol.h"
#include "platform/vexanet/AdvertClient.h"
#include "platform/vexanet/AdvertNotifyClient.h"
#include "platform/vexanet/Connection.h"
#include "tests/support/port_reservation.h"

using util::VXAdvert;
using vexa::VXMsg;
using vexa::VXStatus;
namespace proto = util::discovery;

namespace {

// Adverts made by the helper below share this id, so two of them differ only in what a test passes
// in or changes.
const char* kManagerUuid = "6c062cba-def0-4ad5-8769-3eb21171c4fa";

// An empty address stands for an advert whose host is the one in the connection string; the
// Connection test passes an address to show the other case.
VXAdvert advert(const char* connection, const char* address = "") {
    vexa::VXUUID id;
    id.parse(kManagerUuid);
    VXAdvert a(id, "Kestrom", "info", connection);
    a.address(address);
    return a;
}

// Listens and answers every request with `reply` (or nothing when null).
class FakeService {
public:
    // Port 0 lets the system choose a free one, which port() then reports. Without accept no
    // thread is started: the system still completes the client's connect from the backlog, so
    // connecting works but no answer ever comes.
    explicit FakeService(bool accept, std::vector<VXMsg> replies = {}) : m_replies(std::move(replies)) {
        EXPECT_EQ(m_listener.listen(vexa::VXSocketAddress("127.0.0.1", 0)), vexa::VX_OK);
        if (accept)
            m_thread = std::thread([this] { serve(); });
    }
    // The thread waits without a time limit, either for a client or for a message. Interrupting
    // the listener ends the first wait and shutting down the client socket the second; without
    // both, join() could wait forever. The sockets must outlive the thread, so the join comes
    // before they are destroyed.
    ~FakeService() {
        m_listener.interrupt();
        m_client.shutdown();
        if (m_thread.joinable())
            m_thread.join();
    }
    int port() const { return m_listener.localPort(); }

private:
    // Serves one client and one request, then ends, so a test needs a new service for each query.
    void serve() {
        if (m_listener.accept(m_client, -1) != vexa::VX_OK)
            return;
        vexa::VXMsgSocket link(&m_client, false);
        VXMsg request;
        if (link.receive(request, -1) != vexa::VX_OK)
            return;
        for (const VXMsg& r : m_replies)
            link.send(r);
        link.receive(request, -1);   // hold the link until the client or the test ends it
    }

    vexa::VXTcpSocket m_listener;
    vexa::VXTcpSocket m_client;
    std::vector<VXMsg> m_replies;
    std::thread m_thread;
};

} // namespace

TEST(AdvertClients, NoServiceFailsAtOnce) {
    testsupport::PortReservation nothingListens;   // bound, never listening: refused
    const int port = nothingListens.port();
    ASSERT_GT(port, 0);
    AdvertClient query;
    EXPECT_EQ(query.connect("localhost", port, 1000), vexa::VX_E_NOT_FOUND);
    EXPECT_FALSE(query.isConnected());
    // The list already holds an advert, to show that a query without a connection leaves the
    // caller's list as it was.
    std::vector<VXAdvert> adverts{advert("tcp:keep:1")};
    EXPECT_EQ(query.getAdverts(adverts), vexa::VX_E_NOT_OPEN);
    EXPECT_EQ(adverts.size(), 1u);

    AdvertNotifyClient notify;
    EXPECT_EQ(notify.connect("localhost", port, 1000), vexa::VX_E_NOT_FOUND);
    VXMsg msg;
    EXPECT_EQ(notify.waitNotification(msg, 10), vexa::VX_E_NOT_OPEN);
}

TEST(AdvertClients, SilentServiceTimesOut) {
    FakeService silent(false);   // connections wait in the backlog, nobody answers
    AdvertClient query;
    ASSERT_EQ(query.connect("127.0.0.1", silent.port(), 1000), vexa::VX_OK);
    std::vector<VXAdvert> adverts;
    EXPECT_EQ(query.getAdverts(adverts, 200), vexa::VX_E_TIMEOUT);
    // A query that times out also drops the connection, so an answer that comes late cannot be
    // taken for that of the next query.
    EXPECT_FALSE(query.isConnected());

    AdvertNotifyClient notify;
    ASSERT_EQ(notify.connect("127.0.0.1", silent.port(), 1000), vexa::VX_OK);
    VXMsg msg;
    EXPECT_EQ(notify.waitNotification(msg, 100), vexa::VX_E_TIMEOUT);
    // For notifications silence is normal: a timeout here only means that nothing has happened
    // yet, and the connection stays.
    EXPECT_TRUE(notify.isConnected());
    // A client that is still connected refuses another connect() rather than dropping its link.
    EXPECT_EQ(notify.connect("127.0.0.1", silent.port(), 1000), vexa::VX_E_NOT_OPEN);
}

TEST(AdvertClients, DisconnectWakesAWaitingThread) {
    FakeService silent(true);
    AdvertNotifyClient notify;
    ASSERT_EQ(notify.connect("127.0.0.1", silent.port(), 1000), vexa::VX_OK);
    // Written by the waiting thread and read only after join(), so it needs no lock.
    VXStatus result = vexa::VX_OK;
    std::thread waiter([&] {
        VXMsg msg;
        // With -1 there is no time limit, so nothing but disconnect() is meant to end this wait.
        result = notify.waitNotification(msg, -1);
    });
    // Gives the thread time to get into its wait. It is no guarantee, which is why two results are
    // accepted below.
    vexa::VXThread::sleep(50);
    notify.disconnect();
    waiter.join();
    // Interrupted in the wait (or, had the thread been slow to start, refused).
    EXPECT_TRUE(result == vexa::VX_E_INTERRUPTED || result == vexa::VX_E_NOT_OPEN) << result;
    EXPECT_FALSE(notify.isConnected());
}

TEST(AdvertClients, AnswersThatBreakTheProtocol) {
    VXMsg item(proto::kMsgQueryItem);
    advert("tcp:good:10405").store(item);
    VXMsg badItem(proto::kMsgQueryItem);
    // The id cannot be parsed, so this item must be skipped without spoiling the good one before
    // it.
    badItem.add(vexa::VXMsgField(proto::kFieldUuid, "nonsense"));
    VXMsg end(proto::kMsgQueryEnd);

    struct Case {
        const char* what;
        std::vector<VXMsg> replies;
        VXStatus expected;
        size_t adverts;
    };
    // The last case sends a good advert but no end message, and the list stays empty: adverts
    // reach the caller only once the answer is complete.
    const Case cases[] = {
        {"stray message", {VXMsg(0x999)}, vexa::VX_E_BAD_REPLY, 0},
        {"invalid advert skipped", {item, badItem, end}, vexa::VX_OK, 1},
        {"no end", {item}, vexa::VX_E_TIMEOUT, 0},
    };
    for (const Case& c : cases) {
        FakeService fake(true, c.replies);
        AdvertClient query;
        ASSERT_EQ(query.connect("127.0.0.1", fake.port(), 1000), vexa::VX_OK);
        std::vector<VXAdvert> adverts;
        // The 300 ms bound is what ends the case without an end message; the others finish as soon
        // as their replies are read.
        EXPECT_EQ(query.getAdverts(adverts, 300), c.expected) << c.what;
        EXPECT_EQ(adverts.size(), c.adverts) << c.what;
    }
}

TEST(Connection, EqualWhenUuidHostAndPortAre) {
    const Connection a(advert("tcp:stage-pc:10405"));
    EXPECT_EQ(a.host(), "stage-pc");
    EXPECT_EQ(a.hostname(), "stage-pc");
    EXPECT_EQ(a.port(), 10405);
    EXPECT_FALSE(a.isEmpty());

    VXAdvert retitled = advert("tcp:stage-pc:10405");
    // The title and the status may change while a service runs, so they must not make it a
    // different connection.
    retitled.title("other title");
    retitled.status(4);
    EXPECT_EQ(Connection(retitled), a);
    EXPECT_NE(Connection(advert("tcp:stage-pc:10406")), a);
    EXPECT_NE(Connection(advert("tcp:other-pc:10405")), a);
    VXAdvert otherService = advert("tcp:stage-pc:10405");
    otherService.uuid(vexa::VXString("81fa7e4d-6f9c-46dc-8823-7c1fba81dfd6"));
    EXPECT_NE(Connection(otherService), a);

    // An advert from another host is reached by its address.
    const Connection lan(advert("tcp:stage-pc:10405", "192.0.2.9"));
    EXPECT_EQ(lan.host(), "192.0.2.9");
    EXPECT_EQ(lan.hostname(), "stage-pc");

    // clear() is called on a copy, so a keeps its values.
    Connection c = a;
    c.clear();
    EXPECT_TRUE(c.isEmpty());
    EXPECT_TRUE(Connection().isEmpty());
}
