// The discovery service on the loopback, with the real clients: the
// advertiser publishes, AdvertClient queries, AdvertNotifyClient follows.
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <thread>
#include "platform/vexacore/VXLog.h"
#include "platform/vexakit/VXAdvertiser.h"
#include "platform/vexanet/AdvertClient.h"
#include "platform/vexanet/Connection.h"
#include "services/discovery/DiscoveryService.h"
#include "tests/services/discovery/NotifyCollector.h"
#include "tests/support/port_reservation.h"

using namespace testing_discovery;
using util::VXAdvert;
using util::VXAdvertiser;
using vexa::VXMsg;
using vexa::VXMsgField;

namespace {

// Runs a real discovery service inside the test process and drives it over the loopback:
// publishers and queries use its query port, NotifyCollector follows on its notify port. SetUp
// starts it with port 0 for both, so tests ask the running service for the ports it got. A test
// that needs other limits stops the service, changes the shared options and calls startService
// again, because options are handed over at construction. Notices and replies travel on separate
// connections, so tests that publish through VXAdvertiser wait for a notice before they query.
class DiscoveryServiceTest : public ::testing::Test {
protected:
    void SetUp() override { startService(); }

    void startService(int queryPort = 0, int notifyPort = 0) {
        options.queryPort = queryPort;
        options.notifyPort = notifyPort;
        // On a restart the assignment destroys the previous service before start is called on the
        // new one. A start that fails during SetUp keeps the test body from running.
        service = std::make_unique<discovery::DiscoveryService>(options);
        ASSERT_EQ(service->start(), vexa::VX_OK);
    }

    // Opens a new connection for each call and returns what the service knows at that moment. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value. A failed
    // connect cannot pass for "no adverts": the list may be empty, but the test has already
    // failed.
    std::vector<VXAdvert> query() {
        AdvertClient client;
        EXPECT_EQ(client.connect("localhost", service->queryPort(), 2000), vexa::VX_OK);
        std::vector<VXAdvert> adverts;
        EXPECT_EQ(client.getAdverts(adverts), vexa::VX_OK);
        return adverts;
    }

    discovery::ServiceOptions options;
    std::unique_ptr<discovery::DiscoveryService> service;
};

} // namespace

TEST_F(DiscoveryServiceTest, AdvertiserPublishesUntilItStops) {
    NotifyCollector watch(service->notifyPort());
    ASSERT_EQ(watch.connectStatus(), vexa::VX_OK);

    const VXAdvert manager = makeAdvert(kManagerUuid, "tcp:stage-pc:10405");
    VXAdvertiser advertiser("127.0.0.1", service->queryPort());
    ASSERT_TRUE(advertiser.add(manager));
    ASSERT_EQ(advertiser.start(), vexa::VX_OK);

    ASSERT_TRUE(watch.waitForNotice(proto::kMsgAppeared, manager.connection()));
    EXPECT_EQ(watch.notices().front().advert, manager);

    const std::vector<VXAdvert> found = query();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], manager);
    EXPECT_EQ(found[0].hostname(), "stage-pc");
    EXPECT_EQ(found[0].port(), 10405);
    EXPECT_EQ(Connection(found[0]), Connection(manager));

    advertiser.stop(true);
    ASSERT_TRUE(watch.waitForNotice(proto::kMsgWithdrawn, manager.connection()));
    EXPECT_TRUE(query().empty());
}

TEST_F(DiscoveryServiceTest, AddRemoveAndChangeWhileRunning) {
    NotifyCollector watch(service->notifyPort());
    VXAdvertiser advertiser("127.0.0.1", service->queryPort());
    // Started with nothing to publish, so both adds below take the path of a running advertiser.
    ASSERT_EQ(advertiser.start(), vexa::VX_OK);

    const VXAdvert a = makeAdvert(kManagerUuid, "tcp:pc:10405");
    const VXAdvert b = makeAdvert(kDmxServerUuid, "tcp:pc:9000", "DMX server");
    ASSERT_TRUE(advertiser.add(a));
    ASSERT_TRUE(advertiser.add(b));
    // Both first notices must be in before the change, so that the notice of the change is the
    // third one, at index 2.
    ASSERT_TRUE(watch.waitForCount(2));

    VXAdvert changed = a;
    // The uuid and connection stay the same and only the status differs, which makes this a
    // replacement. It is told to subscribers as another kMsgAppeared, with no withdrawal before
    // it.
    changed.status(3);
    ASSERT_TRUE(advertiser.add(changed));   // same service: replaced, announced again
    ASSERT_TRUE(watch.waitForCount(3));
    EXPECT_EQ(watch.notices()[2].id, proto::kMsgAppeared);
    EXPECT_EQ(watch.notices()[2].advert.status(), 3u);

    ASSERT_TRUE(advertiser.remove(b));
    EXPECT_FALSE(advertiser.remove(b));
    ASSERT_TRUE(watch.waitForNotice(proto::kMsgWithdrawn, b.connection()));
    const std::vector<VXAdvert> left = query();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], changed);

    EXPECT_FALSE(advertiser.add(makeAdvert(kManagerUuid, "tcp:pc")));   // invalid: refused locally
}

TEST_F(DiscoveryServiceTest, PublisherThatDiesTakesItsAdvertsAlong) {
    NotifyCollector watch(service->notifyPort());
    // A raw link sends no withdrawal of its own, so the notice awaited below can only come from
    // the service seeing the connection end.
    RawLink publisher(service->queryPort());
    const VXAdvert a = makeAdvert(kManagerUuid, "tcp:crashy:10405");
    ASSERT_EQ(publisher.publish(a), vexa::VX_OK);
    ASSERT_TRUE(watch.waitForNotice(proto::kMsgAppeared, a.connection()));

    publisher.close();   // what the kernel does for a crashed process
    ASSERT_TRUE(watch.waitForNotice(proto::kMsgWithdrawn, a.connection()));
    EXPECT_TRUE(query().empty());
}

TEST_F(DiscoveryServiceTest, LateSubscriberGetsEveryKnownAdvertFirst) {
    VXAdvertiser one("127.0.0.1", service->queryPort());
    VXAdvertiser two("127.0.0.1", service->queryPort());
    // Both adverts have the same uuid; the connection alone makes them two different ones.
    const VXAdvert a = makeAdvert(kManagerUuid, "tcp:pc-a:10405");
    const VXAdvert b = makeAdvert(kManagerUuid, "tcp:pc-b:10405");
    one.add(a);
    two.add(b);
    ASSERT_EQ(one.start(), vexa::VX_OK);
    ASSERT_EQ(two.start(), vexa::VX_OK);
    {
        // Proves that the service knows both adverts before the late subscriber connects. Without
        // this wait, the late one might receive them as fresh announcements and the test would
        // show nothing about the replay.
        NotifyCollector early(service->notifyPort());
        ASSERT_TRUE(early.waitForCount(2));
    }

    NotifyCollector late(service->notifyPort());
    ASSERT_TRUE(late.waitForCount(2));
    std::vector<Notice> seen = late.notices();
    for (const Notice& n : seen)
        EXPECT_EQ(n.id, proto::kMsgAppeared);
    // Looked up in any order, since two advertisers started one after the other may reach the
    // service either way round.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const Notice& n) { return n.advert == a; }));
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const Notice& n) { return n.advert == b; }));

    // Two publishers are independent: one leaving withdraws only its own.
    one.stop(true);
    ASSERT_TRUE(late.waitForNotice(proto::kMsgWithdrawn, a.connection()));
    const std::vector<VXAdvert> left = query();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], b);
}

TEST_F(DiscoveryServiceTest, AnotherPublishersAdvertCannotBeTakenOrWithdrawn) {
    RawLink owner(service->queryPort());
    RawLink other(service->queryPort());
    const VXAdvert a = makeAdvert(kManagerUuid, "tcp:pc:10405");
    ASSERT_EQ(owner.publish(a), vexa::VX_OK);
    // Same uuid and connection as the owner's advert, with only the title changed, so the service
    // sees a claim on an advert it already holds.
    VXAdvert takeover = a;
    takeover.title("impostor");
    EXPECT_EQ(other.publish(takeover), vexa::VX_E_NOT_OPEN);

    // The same message is sent three times, and who sends it and when decides the answer: refused
    // on the other link, accepted on the owner's, and not found once the advert is gone.
    VXMsg withdraw(proto::kMsgWithdraw);
    withdraw.add(VXMsgField(proto::kFieldUuid, a.uuid().toString()));
    withdraw.add(VXMsgField(proto::kFieldConnection, a.connection()));
    EXPECT_EQ(other.request(withdraw), vexa::VX_E_NOT_OPEN);   // it belongs to another connection
    ASSERT_EQ(service->adverts().size(), 1u);
    EXPECT_EQ(service->adverts()[0].title(), "Kestrom");
    EXPECT_EQ(owner.request(withdraw), vexa::VX_OK);
    EXPECT_TRUE(service->adverts().empty());
    EXPECT_EQ(owner.request(withdraw), vexa::VX_E_NOT_FOUND);   // nothing left to withdraw
}

// A program started again at once announces what its ended copy announced,
// while the service may still hold that copy's link: refused at first, the
// advert is published once the old link is gone, not never.
TEST_F(DiscoveryServiceTest, AnAdvertRefusedWhileAnotherLinkHoldsItIsPublishedOnceThatLinkGoes) {
    // Subscribed before the first publish, so that the count further down starts from the
    // announcement of the ended copy.
    NotifyCollector watch(service->notifyPort());
    ASSERT_EQ(watch.connectStatus(), vexa::VX_OK);
    const VXAdvert server = makeAdvert(kManagerUuid, "tcp:pc:4100");
    // Kept by pointer so that the link can be dropped in the middle of the test.
    auto ended = std::make_unique<RawLink>(service->queryPort());
    ASSERT_EQ(ended->publish(server), vexa::VX_OK);

    VXAdvertiser restarted("127.0.0.1", service->queryPort());
    ASSERT_TRUE(restarted.add(server));
    // Has to exist before start, or the refusal could be logged before anyone captures it.
    vexa::VXLogCapture capture(vexa::VXLog::platform());
    ASSERT_EQ(restarted.start(), vexa::VX_OK);
    // Polls every 10 ms and asks once more after the deadline, so a condition that came true
    // during the last sleep still counts.
    auto within = [](int ms, const std::function<bool()>& pred) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!pred() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return pred();
    };
    ASSERT_TRUE(within(5000, [&] { return capture.contains("refused advert tcp:pc:4100"); }));
    EXPECT_FALSE(restarted.isPublished());

    ended.reset();
    ASSERT_TRUE(watch.waitForNotice(proto::kMsgWithdrawn, server.connection()));
    // Waiting for a kMsgAppeared notice alone would succeed at once on the one from the ended
    // link. The count must reach two: one from that link and one from the restarted advertiser.
    EXPECT_TRUE(watch.waitFor([&](const std::vector<Notice>& v) {
        return std::count_if(v.begin(), v.end(), [&](const Notice& n) {
                   return n.id == proto::kMsgAppeared && n.advert.connection() == server.connection();
               }) == 2;
    })) << "never announced again";
    // The advertiser learns of its success on its own link, possibly a little after the subscriber
    // got the notice, so this is polled too.
    EXPECT_TRUE(within(10000, [&] { return restarted.isPublished(); }));
    restarted.stop(true);
}

TEST_F(DiscoveryServiceTest, BadRequestsAreAnsweredWithAStatus) {
    RawLink link(service->queryPort());
    VXAdvert withAddress = makeAdvert(kManagerUuid, "tcp:pc:10405");
    withAddress.address("192.0.2.1");   // only the service sets addresses

    VXMsg badConnection(proto::kMsgPublish);
    makeAdvert(kManagerUuid, "tcp:pc:10405").store(badConnection);
    badConnection.clear();
    badConnection.add(VXMsgField(proto::kFieldUuid, kManagerUuid));
    badConnection.add(VXMsgField(proto::kFieldConnection, "http://pc"));
    VXMsg noUuid(proto::kMsgPublish);
    noUuid.add(VXMsgField(proto::kFieldConnection, "tcp:pc:1"));
    VXMsg tooMany(proto::kMsgPublish);
    // A valid advert with 40 more fields, ids 200 to 239, so that the number of fields is what
    // gets it refused.
    makeAdvert(kManagerUuid, "tcp:pc:1").store(tooMany);
    for (int i = 0; i < 40; ++i)
        tooMany.add(VXMsgField(200 + i, i));
    VXMsg badWithdraw(proto::kMsgWithdraw);
    badWithdraw.add(VXMsgField(proto::kFieldUuid, 12));

    struct Case {
        const char* what;
        VXMsg msg;
        vexa::VXStatus expected;
    };
    VXMsg addressed(proto::kMsgPublish);
    withAddress.store(addressed);
    const Case cases[] = {
        {"address given", addressed, vexa::VX_E_INVALID},
        {"bad connection", badConnection, vexa::VX_E_INVALID},
        {"no uuid", noUuid, vexa::VX_E_INVALID},
        {"too many fields", tooMany, vexa::VX_E_INVALID},
        {"bad withdraw", badWithdraw, vexa::VX_E_INVALID},
        {"unknown request", VXMsg(0x399), vexa::VX_E_NOT_SUPPORTED},
    };
    // All cases go over one link in turn. Each must be answered, since a service that hung up on
    // one would make the following requests fail as well.
    for (const Case& c : cases)
        EXPECT_EQ(link.request(c.msg), c.expected) << c.what;
    EXPECT_TRUE(service->adverts().empty());
    // The link is still usable after all that.
    EXPECT_EQ(link.publish(makeAdvert(kManagerUuid, "tcp:pc:10405")), vexa::VX_OK);
}

TEST_F(DiscoveryServiceTest, MalformedFramesCloseOnlyThatConnection) {
    RawLink good(service->queryPort());
    ASSERT_EQ(good.publish(makeAdvert(kManagerUuid, "tcp:pc:10405")), vexa::VX_OK);

    // Each string states its length because a literal with zero bytes in it would otherwise be cut
    // at the first one.
    const std::string garbage[] = {
        std::string("\xff\xff\xff\x7f", 4),                       // length over the codec's limit
        std::string("\x0c\x00\x00\x00\x13\x03\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00", 16),  // field past the end
        std::string("\x0d\x00\x00\x00\x13\x03\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x63", 17),  // unknown tag
    };
    // Every frame needs a link of its own, as the service closes the one it came on. The good link
    // stays open throughout and publishes again at the end to show that it was left alone.
    for (const std::string& g : garbage) {
        RawLink bad(service->queryPort());
        ASSERT_EQ(bad.sendBytes(g), vexa::VX_OK);
        EXPECT_EQ(bad.waitClosed(), vexa::VX_E_CLOSED);
    }
    ASSERT_EQ(service->adverts().size(), 1u);
    EXPECT_EQ(good.publish(makeAdvert(kManagerUuid, "tcp:pc2:10405")), vexa::VX_OK);
}

// A link that stalls inside a frame, or announces one over the limits, is
// closed on its own bound while a publisher next to it goes on being served.
TEST_F(DiscoveryServiceTest, StalledOrOversizedFramesAreClosedEarly) {
    // The running service was built with the old options, so a new frame timeout needs a new
    // service. At 200 ms it runs out long before the 10 seconds that waitClosed allows for one
    // receive.
    service->stop();
    options.frameTimeoutMs = 200;
    startService();
    RawLink good(service->queryPort());
    ASSERT_EQ(good.publish(makeAdvert(kManagerUuid, "tcp:pc:10405")), vexa::VX_OK);

    std::string half;
    VXMsg publish(proto::kMsgPublish);
    makeAdvert(kManagerUuid, "tcp:stall:1").store(publish);
    ASSERT_EQ(vexa::VXMsgCodec::encode(publish, half), vexa::VX_OK);
    // The first half of a valid frame has nothing wrong in it, so the service can only wait for
    // the rest, which does not come.
    half.resize(half.size() / 2);
    RawLink stalled(service->queryPort());
    ASSERT_EQ(stalled.sendBytes(half), vexa::VX_OK);
    // 1 MiB announced, 4097 fields: refused on its first 12 bytes.
    RawLink oversized(service->queryPort());
    ASSERT_EQ(oversized.sendBytes(std::string("\x00\x00\x10\x00\x13\x03\x00\x00\x01\x10\x00\x00", 12)), vexa::VX_OK);
    EXPECT_EQ(oversized.waitClosed(), vexa::VX_E_CLOSED);

    EXPECT_EQ(good.publish(makeAdvert(kManagerUuid, "tcp:pc2:10405")), vexa::VX_OK);
    EXPECT_EQ(stalled.waitClosed(), vexa::VX_E_CLOSED);
    EXPECT_EQ(good.publish(makeAdvert(kManagerUuid, "tcp:pc3:10405")), vexa::VX_OK);
    // The adverts on pc, pc2 and pc3; the half-sent tcp:stall:1 must not be among them.
    EXPECT_EQ(service->adverts().size(), 3u);
}

TEST_F(DiscoveryServiceTest, FloodsAreCapped) {
    service->stop();
    options.maxPerPublisher = 3;
    options.maxLocalAdverts = 5;
    options.maxPublishers = 3;
    startService();

    // Link a fills its own limit of 3, so its fourth advert is refused although the total is only
    // 3 of 5. Link b then adds two, which makes 5, and its third is refused by the total while b
    // itself is still below 3.
    RawLink a(service->queryPort()), b(service->queryPort());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a.publish(makeAdvert(kManagerUuid, "tcp:a:" + vexa::VXString::valueOf(1000 + i))), vexa::VX_OK);
    EXPECT_EQ(a.publish(makeAdvert(kManagerUuid, "tcp:a:2000")), vexa::VX_E_TOO_LARGE);
    EXPECT_EQ(b.publish(makeAdvert(kManagerUuid, "tcp:b:1000")), vexa::VX_OK);
    EXPECT_EQ(b.publish(makeAdvert(kManagerUuid, "tcp:b:1001")), vexa::VX_OK);
    EXPECT_EQ(b.publish(makeAdvert(kManagerUuid, "tcp:b:1002")), vexa::VX_E_TOO_LARGE);   // total cap
    EXPECT_EQ(service->adverts().size(), 5u);

    // The third connection is within maxPublishers, but the total is already full, so its advert
    // is refused. The refusal does not close the link: c still takes a place without any advert
    // stored, which makes d the fourth.
    RawLink c(service->queryPort());
    ASSERT_EQ(c.connectStatus(), vexa::VX_OK);
    EXPECT_EQ(c.publish(makeAdvert(kManagerUuid, "tcp:c:1")), vexa::VX_E_TOO_LARGE);
    RawLink d(service->queryPort());   // one connection too many: closed at once
    EXPECT_EQ(d.waitClosed(), vexa::VX_E_CLOSED);
}

TEST_F(DiscoveryServiceTest, SubscribersAreCappedAndHangUpsNoticed) {
    service->stop();
    options.maxSubscribers = 2;
    startService();

    // Held by pointer so that it can hang up halfway through the test while the second one stays
    // subscribed.
    auto first = std::make_unique<NotifyCollector>(service->notifyPort());
    NotifyCollector second(service->notifyPort());
    ASSERT_TRUE(first->connectStatus() == vexa::VX_OK && second.connectStatus() == vexa::VX_OK);
    {
        // The surplus subscriber is recognised by the end of its stream, not by its connect
        // status, since a TCP connect can succeed before the service turns the link away.
        NotifyCollector third(service->notifyPort());
        ASSERT_TRUE(third.ended());
        EXPECT_EQ(third.endStatus(), vexa::VX_E_CLOSED);
    }
    // An idle subscriber that hangs up frees its place.
    first.reset();
    bool accepted = false;
    // The service may take a moment to notice the hang-up, so subscribing is tried up to 100 times
    // with a pause after each refusal. The advert published in each round gives an accepted
    // subscriber something to receive; without it, waitForFirst would sit out its whole patience.
    // The port changes with i, so each round announces a different connection.
    for (int i = 0; i < 100 && !accepted; ++i) {
        NotifyCollector again(service->notifyPort());
        RawLink pub(service->queryPort());
        pub.publish(makeAdvert(kManagerUuid, "tcp:pc:" + vexa::VXString::valueOf(1000 + i)));
        accepted = again.waitForFirst();
        if (!accepted)
            vexa::VXThread::sleep(100);
    }
    EXPECT_TRUE(accepted);
}

TEST_F(DiscoveryServiceTest, AdvertiserPublishesAgainAfterTheServiceRestarts) {
    // Ports held by the test, so no other process takes them while the
    // service is away.
    testsupport::PortReservation queryReserved, notifyReserved;
    const int qport = queryReserved.port(), nport = notifyReserved.port();
    ASSERT_TRUE(qport > 0 && nport > 0);
    service->stop();
    startService(qport, nport);
    const VXAdvert a = makeAdvert(kDmxServerUuid, "tcp:dmx-box:9010", "DMX server");
    VXAdvertiser advertiser("127.0.0.1", qport);
    advertiser.add(a);
    ASSERT_EQ(advertiser.start(), vexa::VX_OK);
    {
        // The first announcement must be seen before the service stops, otherwise the later one
        // could be the advertiser's first success and not a repeat. The end of the stream confirms
        // that the service let go of its subscribers.
        NotifyCollector watch(nport);
        ASSERT_TRUE(watch.waitForNotice(proto::kMsgAppeared, a.connection()));
        service->stop();
        ASSERT_TRUE(watch.ended());
    }
    // The advertiser knows only qport and is not touched again, so the service has to return on
    // the same port and the advertiser has to find it by itself. The old collector's stream has
    // ended, hence the new one.
    startService(qport, nport);
    NotifyCollector watch(nport);
    ASSERT_TRUE(watch.waitForNotice(proto::kMsgAppeared, a.connection()));
    EXPECT_EQ(watch.notices().back().advert.uuid().toString(), kDmxServerUuid);
}

TEST_F(DiscoveryServiceTest, SecondServiceOnTheSamePortsRefusesToStart) {
    // The copied options still hold port 0, which would give the second service free ports of its
    // own, so the ports actually in use are filled in.
    discovery::ServiceOptions same = options;
    same.queryPort = service->queryPort();
    same.notifyPort = service->notifyPort();
    discovery::DiscoveryService second(same);
    EXPECT_EQ(second.start(), vexa::VX_E_NOT_OPEN);
    EXPECT_FALSE(second.isRunning());
    EXPECT_TRUE(query().empty());   // the first one still answers
}
