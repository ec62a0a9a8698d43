// The LAN side between two hosts: two network namespaces made by the test,
// joined by a veth pair, each with its own service. Nothing is sent outside
// them. Skipped (with the reason) where namespaces cannot be made.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>
#include <signal.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <cstdlib>
#include <functional>
#include "platform/vexacore/VXThread.h"
#include "platform/vexakit/VXAdvertiser.h"
#include "platform/vexanet/Connection.h"
#include "services/discovery/DiscoveryService.h"
#include "tests/services/discovery/NotifyCollector.h"
#include "tests/support/netns_pair.h"

using namespace testing_discovery;
using util::VXAdvert;
using vexa::VXMsg;
using vexa::VXMsgField;
using testsupport::NetnsPair;

namespace {

constexpr const char* kAddrA = NetnsPair::kAddrA;
constexpr const char* kAddrB = NetnsPair::kAddrB;
constexpr const char* kGroup = "239.255.77.98";
constexpr int kLanPort = 9996;

class NetnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_net = std::make_unique<NetnsPair>("kestdisc");
        if (!m_net->ready())
            GTEST_SKIP() << m_net->reason() << "; LAN discovery not tested here";
        m_a = m_net->a();
        m_b = m_net->b();

        m_options.queryPort = 0;
        m_options.notifyPort = 0;
        m_options.lanGroup = kGroup;
        m_options.lanPort = kLanPort;
        m_options.announceMs = 300;
        m_options.expireMs = 1500;
        m_options.maxRemoteAdverts = 50;
    }

    void TearDown() override {
        m_watch.reset();
        m_advertiser.reset();
        m_serviceA.reset();
        m_serviceB.reset();
        m_net.reset();
    }

    // Runs `fn` on a thread inside the namespace; sockets and threads made
    // there stay in it.
    void inNamespace(const std::string& ns, const std::function<void()>& fn) {
        ASSERT_TRUE(NetnsPair::inside(ns, fn)) << "setns into " << ns;
    }

    void startServices() {
        auto optionsA = m_options, optionsB = m_options;
        optionsA.lanInterface = NetnsPair::kIfA;
        optionsB.lanInterface = kAddrB;   // by address works too
        inNamespace(m_a, [&] {
            m_serviceA = std::make_unique<discovery::DiscoveryService>(optionsA);
            ASSERT_EQ(m_serviceA->start(), vexa::VX_OK);
        });
        inNamespace(m_b, [&] {
            m_serviceB = std::make_unique<discovery::DiscoveryService>(optionsB);
            ASSERT_EQ(m_serviceB->start(), vexa::VX_OK);
            m_watch = std::make_unique<NotifyCollector>(m_serviceB->notifyPort());
            ASSERT_EQ(m_watch->connectStatus(), vexa::VX_OK);
        });
    }

    void advertiseInA(const std::vector<VXAdvert>& adverts) {
        inNamespace(m_a, [&] {
            m_advertiser = std::make_unique<util::VXAdvertiser>("127.0.0.1", m_serviceA->queryPort());
            for (const VXAdvert& a : adverts)
                m_advertiser->add(a);
            ASSERT_EQ(m_advertiser->start(), vexa::VX_OK);
        });
    }

    // The advert as the remote side saw it appear.
    VXAdvert appeared(const vexa::VXString& connection) {
        for (const Notice& n : m_watch->notices())
            if (n.id == proto::kMsgAppeared && n.advert.connection() == connection)
                return n.advert;
        return VXAdvert();
    }

    std::unique_ptr<NetnsPair> m_net;
    std::string m_a, m_b;
    discovery::ServiceOptions m_options;
    std::unique_ptr<discovery::DiscoveryService> m_serviceA, m_serviceB;
    std::unique_ptr<util::VXAdvertiser> m_advertiser;
    std::unique_ptr<NotifyCollector> m_watch;
};

} // namespace

TEST_F(NetnsTest, AdvertCrossesTheLanAndGoesWithItsPublisher) {
    startServices();
    const VXAdvert manager = makeAdvert(kManagerUuid, "tcp:host-a:10405");
    advertiseInA({manager});
    ASSERT_TRUE(m_watch->waitForNotice(proto::kMsgAppeared, manager.connection()));
    const VXAdvert seen = appeared(manager.connection());
    EXPECT_EQ(seen.address(), kAddrA);
    EXPECT_EQ(seen.hostname(), "host-a");
    EXPECT_EQ(seen.title(), manager.title());
    EXPECT_EQ(Connection(seen).host(), kAddrA);   // a remote reaches it by address
    EXPECT_EQ(Connection(seen).port(), 10405);

    m_advertiser->stop(true);   // goodbye on the LAN
    ASSERT_TRUE(m_watch->waitForNotice(proto::kMsgWithdrawn, manager.connection()));
    EXPECT_TRUE(m_serviceB->adverts().empty());
}

TEST_F(NetnsTest, LoopbackAdvertStaysOnItsMachine) {
    startServices();
    // What a DMX server bound to 127.0.0.1 publishes, then one the LAN can reach.
    const VXAdvert loopback = makeAdvert(kDmxServerUuid, "tcp:127.0.0.1:9010", "DMX server");
    const VXAdvert named = makeAdvert(kManagerUuid, "tcp:localhost:10405");
    const VXAdvert marker = makeAdvert(kDmxServerUuid, "tcp:host-a:9011", "DMX server");
    advertiseInA({loopback, named, marker});   // announced in this order, every round
    ASSERT_TRUE(m_watch->waitForNotice(proto::kMsgAppeared, marker.connection()));
    m_serviceA->stop();   // goodbyes, and no more rounds
    ASSERT_TRUE(m_watch->waitForNotice(proto::kMsgWithdrawn, marker.connection()));
    for (const Notice& n : m_watch->notices())
        EXPECT_EQ(n.advert.connection(), marker.connection()) << "sent to the LAN";
}

TEST_F(NetnsTest, AdvertExpiresWhenItsHostVanishes) {
    startServices();
    const VXAdvert manager = makeAdvert(kManagerUuid, "tcp:host-a:10405");
    advertiseInA({manager});
    ASSERT_TRUE(m_watch->waitForNotice(proto::kMsgAppeared, manager.connection()));

    ASSERT_TRUE(NetnsPair::sh("ip -n " + m_a + " link set " + NetnsPair::kIfA + " down"));   // no goodbye gets through
    ASSERT_TRUE(m_watch->waitForNotice(proto::kMsgWithdrawn, manager.connection()));
    EXPECT_TRUE(m_serviceB->adverts().empty());
    EXPECT_EQ(m_serviceA->adverts().size(), 1u);   // still published at home
}

TEST_F(NetnsTest, ReceivedAdvertNeverOverridesALocalOne) {
    startServices();
    const VXAdvert same = makeAdvert(kManagerUuid, "tcp:shared-name:10405");
    const VXAdvert marker = makeAdvert(kDmxServerUuid, "tcp:host-a:9010", "DMX server");
    std::unique_ptr<util::VXAdvertiser> local;
    inNamespace(m_b, [&] {
        local = std::make_unique<util::VXAdvertiser>("127.0.0.1", m_serviceB->queryPort());
        local->add(same);
        ASSERT_EQ(local->start(), vexa::VX_OK);
    });
    ASSERT_TRUE(m_watch->waitForNotice(proto::kMsgAppeared, same.connection()));
    advertiseInA({same, marker});   // announced in this order, every round
    ASSERT_TRUE(m_watch->waitForNotice(proto::kMsgAppeared, marker.connection()));

    const std::vector<VXAdvert> known = m_serviceB->adverts();
    ASSERT_EQ(known.size(), 2u);
    EXPECT_EQ(known[0], same);   // the local one, without an address
    EXPECT_EQ(known[1].connection(), marker.connection());
    local->stop(true);
}

TEST_F(NetnsTest, BadDatagramsAreDroppedAndFloodsCapped) {
    // Nobody announces these again: they must not expire while counted,
    // however slow a loaded machine is.
    m_options.expireMs = 120000;
    startServices();
    const vexa::VXString origin = vexa::VXUUID::create().toString();
    auto announce = [&](const VXAdvert& a) {
        VXMsg msg(proto::kMsgLanAnnounce);
        a.store(msg);
        msg.add(VXMsgField(proto::kFieldHost, "host-a"));
        msg.add(VXMsgField(proto::kFieldHostAddress, kAddrA));
        msg.add(VXMsgField(proto::kFieldOrigin, origin));
        return msg;
    };
    auto frame = [](const VXMsg& m) {
        std::string out;
        EXPECT_EQ(vexa::VXMsgCodec::encode(m, out), vexa::VX_OK);
        return out;
    };
    std::vector<std::string> datagrams;
    datagrams.push_back("garbage that is no frame");
    datagrams.push_back(frame(announce(makeAdvert(kManagerUuid, "tcp:cut:1"))).substr(0, 30));
    datagrams.push_back(std::string(5000, 'x'));   // over the datagram bound
    VXMsg noOrigin(proto::kMsgLanAnnounce);
    makeAdvert(kManagerUuid, "tcp:no-origin:1").store(noOrigin);
    datagrams.push_back(frame(noOrigin));
    VXMsg badConnection = announce(makeAdvert(kManagerUuid, "tcp:ok:1"));
    badConnection.clear();
    badConnection.add(VXMsgField(proto::kFieldUuid, kManagerUuid));
    badConnection.add(VXMsgField(proto::kFieldConnection, "tcp:bad host:1"));
    badConnection.add(VXMsgField(proto::kFieldHost, "host-a"));
    badConnection.add(VXMsgField(proto::kFieldOrigin, origin));
    datagrams.push_back(frame(badConnection));
    VXAdvert claimsAddress = makeAdvert(kManagerUuid, "tcp:spoof:1");
    claimsAddress.address("192.0.2.1");   // addresses come from the link, not the sender
    datagrams.push_back(frame(announce(claimsAddress)));
    VXMsg noHost = announce(makeAdvert(kManagerUuid, "tcp:no-host:1"));
    noHost.clear();
    makeAdvert(kManagerUuid, "tcp:no-host:1").store(noHost);
    noHost.add(VXMsgField(proto::kFieldOrigin, origin));
    datagrams.push_back(frame(noHost));
    const VXAdvert marker = makeAdvert(kDmxServerUuid, "tcp:marker:9010");
    datagrams.push_back(frame(announce(marker)));
    for (int i = 0; i < 300; ++i)
        datagrams.push_back(frame(announce(makeAdvert(kManagerUuid, "tcp:flood:" + vexa::VXString::valueOf(1000 + i)))));

    inNamespace(m_a, [&] {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        in_addr ifAddr{};
        inet_pton(AF_INET, kAddrA, &ifAddr);
        const unsigned char ttl = 1;
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &ifAddr, sizeof ifAddr);
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kLanPort);
        inet_pton(AF_INET, kGroup, &to.sin_addr);
        for (size_t i = 0; i < datagrams.size(); ++i) {
            sendto(fd, datagrams[i].data(), datagrams[i].size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            if (i % 32 == 31)
                vexa::VXThread::sleep(5);   // stay within the receive buffer
        }
        close(fd);
    });

    ASSERT_TRUE(m_watch->waitForNotice(proto::kMsgAppeared, marker.connection()));
    ASSERT_TRUE(m_watch->waitFor([&](const std::vector<Notice>& v) { return v.size() >= 50; }));
    const std::vector<VXAdvert> known = m_serviceB->adverts();
    EXPECT_EQ(known.size(), 50u);
    for (const VXAdvert& a : known) {
        EXPECT_EQ(a.address(), kAddrA) << a.connection();
        EXPECT_TRUE(a.connection() == marker.connection() || a.connection().startsWith("tcp:flood:"))
            << a.connection();
    }
}

namespace {

// What the namespaces of a test leave behind: only what they made is
// removed, so that namespaces of a run this one cannot see (a run in another
// container, whose process numbers look ended from here), of another prefix
// or of no test stay as they are.
TEST(NetnsPairTest, ARunRemovesOnlyTheNamespacesItMade) {
    if (geteuid() != 0)
        GTEST_SKIP() << "network namespaces need root";
    const std::string others[] = {
        "kestdisc-2147483000-0-a",               // another run's, its process not seen here
        "kestdisc-2147483001-1a2b3c4d-0-b",      // the same, as this run names them
        "kestpilot-2147483002-0-a",              // another prefix
    };
    for (const std::string& ns : others)
        if (!NetnsPair::sh("ip netns add " + ns))
            GTEST_SKIP() << "cannot create a network namespace (ip netns add failed)";
    auto exists = [](const std::string& ns) { return access(("/var/run/netns/" + ns).c_str(), F_OK) == 0; };
    std::string mine[2];
    {
        NetnsPair net("kestdisc");
        ASSERT_TRUE(net.ready()) << net.reason();
        mine[0] = net.a();
        mine[1] = net.b();
        EXPECT_TRUE(exists(mine[0]) && exists(mine[1]));
    }
    for (const std::string& ns : mine)
        EXPECT_FALSE(exists(ns)) << ns << " was made by this run and left behind";
    for (const std::string& ns : others) {
        EXPECT_TRUE(exists(ns)) << ns << " was not this run's and is gone";
        NetnsPair::sh("ip netns del " + ns);
    }
}

} // namespace
