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

using namespace testing_discovery;
using util::VXAdvert;
using vexa::VXMsg;
using vexa::VXMsgField;

namespace {

constexpr const char* kAddrA = "169.254.77.1";
constexpr const char* kAddrB = "169.254.77.2";
constexpr const char* kGroup = "239.255.77.98";
constexpr int kLanPort = 9996;

bool sh(const std::string& command) {
    return system(("timeout 10 " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// Namespaces left by a run of this test that was killed before its clean-up.
void removeStaleNamespaces() {
    FILE* list = popen("timeout 10 ip netns list 2>/dev/null", "r");
    if (!list)
        return;
    char line[256];
    while (fgets(line, sizeof line, list)) {
        int pid = 0;
        char rest[64] = {};
        if (sscanf(line, "kestdisc-%d-%63s", &pid, rest) == 2 && pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) {
            std::string name(line, strcspn(line, " \n"));
            sh("ip netns del " + name);
        }
    }
    pclose(list);
}

class NetnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "network namespaces need root; LAN discovery not tested here";
        removeStaleNamespaces();
        static std::atomic<int> counter{0};
        const std::string tag = std::to_string(getpid()) + "-" + std::to_string(counter++);
        m_a = "kestdisc-" + tag + "-a";
        m_b = "kestdisc-" + tag + "-b";
        if (!sh("ip netns add " + m_a))
            GTEST_SKIP() << "cannot create network namespaces (ip netns add failed); LAN discovery not tested here";
        m_made.push_back(m_a);
        if (!sh("ip netns add " + m_b))
            GTEST_SKIP() << "cannot create a second network namespace; LAN discovery not tested here";
        m_made.push_back(m_b);
        const bool linked =
            sh("ip link add kd0 netns " + m_a + " type veth peer name kd1 netns " + m_b) &&
            sh("ip -n " + m_a + " link set lo up") && sh("ip -n " + m_b + " link set lo up") &&
            sh("ip -n " + m_a + " addr add " + kAddrA + "/24 dev kd0") &&
            sh("ip -n " + m_b + " addr add " + kAddrB + "/24 dev kd1") &&
            sh("ip -n " + m_a + " link set kd0 up") && sh("ip -n " + m_b + " link set kd1 up") &&
            sh("ip -n " + m_a + " route add 224.0.0.0/4 dev kd0") &&
            sh("ip -n " + m_b + " route add 224.0.0.0/4 dev kd1");
        if (!linked)
            GTEST_SKIP() << "cannot link the namespaces with veth; LAN discovery not tested here";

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
        for (const std::string& ns : m_made)
            EXPECT_TRUE(sh("ip netns del " + ns)) << ns;
    }

    // Runs `fn` on a thread inside the namespace; sockets and threads made
    // there stay in it.
    void inNamespace(const std::string& ns, const std::function<void()>& fn) {
        bool entered = false;
        std::thread t([&] {
            const int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
            entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
            if (fd >= 0)
                close(fd);
            if (entered)
                fn();
        });
        t.join();
        ASSERT_TRUE(entered) << "setns into " << ns;
    }

    void startServices() {
        auto optionsA = m_options, optionsB = m_options;
        optionsA.lanInterface = "kd0";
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

    std::string m_a, m_b;
    std::vector<std::string> m_made;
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

    ASSERT_TRUE(sh("ip -n " + m_a + " link set kd0 down"));   // no goodbye gets through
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
