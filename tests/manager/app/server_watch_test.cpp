// The manager's watch of DMX server announcements against the stand-in
// discovery service: each server counts once until withdrawn, other
// services' adverts do not count, and a stop ends the thread at once.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include "AppTestSupport.h"
#include "ServerTestSupport.h"
#include "manager/KestlibServerWatch.h"
#include "tests/support/deadline.h"

namespace {

int occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

using testsupport::within;

class ServerWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = startLoopbackDiscovery();
        watch = std::make_unique<KestlibServerWatch>("127.0.0.1", service->notifyPort());
        ASSERT_EQ(watch->start(), vexa::VX_OK);
        ASSERT_TRUE(within(3000, [&] { return watch->isConnected(); }));
    }
    void TearDown() override
    {
        watch.reset();
        service->stop();
    }
    bool announcedWithin(int ms) { return within(ms, [&] { return watch->takeAnnouncement(); }); }
    // How often the watch counted the server at `port` (its log line), once
    // it has counted the one at `later`, which was announced after it: the
    // watch reads the service's notifications in order.
    int countedBefore(int port, int later)
    {
        const std::string laterLine = "DMX server announced at 127.0.0.1:" + std::to_string(later);
        EXPECT_TRUE(within(3000, [&] { return occurrences(log.text().c_str(), laterLine) > 0; })) << laterLine;
        return occurrences(log.text().c_str(), "DMX server announced at 127.0.0.1:" + std::to_string(port) + "\n");
    }

    vexa::VXLogCapture log{theAppLog};

    std::unique_ptr<discovery::DiscoveryService> service;
    std::unique_ptr<KestlibServerWatch> watch;
};

} // namespace

TEST_F(ServerWatch, EachServerCountsOnceUntilItIsWithdrawn)
{
    auto advertiser = announceServer(*service, 4100);
    EXPECT_TRUE(announcedWithin(2000));
    // Announced again while known (its title changed: the service tells it
    // anew): it does not count again.
    util::VXAdvert renamed = dmxServerAdvert(4100);
    renamed.title("DMX Server (renamed)");
    advertiser->add(renamed);
    ASSERT_TRUE(within(3000, [&] { return advertiser->isPublished(); }));
    auto other = announceServer(*service, 4101);
    EXPECT_EQ(countedBefore(4100, 4101), 1) << log.text();
    EXPECT_TRUE(announcedWithin(2000)) << "another server counts";

    // Withdrawn, then back: counts again.
    advertiser->stop(true);
    advertiser = announceServer(*service, 4100);
    auto third = announceServer(*service, 4102);
    EXPECT_EQ(countedBefore(4100, 4102), 2) << log.text();
    EXPECT_TRUE(announcedWithin(2000));
}

TEST_F(ServerWatch, OtherServicesDoNotCount)
{
    vexa::VXUUID other;
    other.parse("0b7e1a52-4c1d-4f0e-9a77-3d2c1b0a9f8e");
    util::VXAdvertiser advertiser("127.0.0.1", service->queryPort());
    advertiser.add(util::VXAdvert(other, "Something else", "", util::VXAdvert::makeConnection("127.0.0.1", 4200)));
    ASSERT_EQ(advertiser.start(), vexa::VX_OK);
    ASSERT_TRUE(within(3000, [&] { return advertiser.isPublished(); }));
    auto server = announceServer(*service, 4100);
    EXPECT_EQ(countedBefore(4200, 4100), 0) << log.text();
    advertiser.stop(true);
}

TEST_F(ServerWatch, StopEndsTheWaitAtOnceAndAServiceThatComesLaterIsFollowed)
{
    const auto start = std::chrono::steady_clock::now();
    watch->stop(true);
    EXPECT_FALSE(watch->running());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(watch->isConnected()) << "the link to the running service is left at the stop";

    // No service yet: the watch keeps trying and follows it once it is there.
    const int port = service->notifyPort();
    service->stop();
    log.clear();
    watch = std::make_unique<KestlibServerWatch>("127.0.0.1", port);
    ASSERT_EQ(watch->start(), vexa::VX_OK);
    EXPECT_TRUE(within(3000, [&] { return log.contains("no discovery service at"); })) << log.text();
    EXPECT_FALSE(watch->isConnected());
    discovery::ServiceOptions o;
    o.host = "127.0.0.1";
    o.queryPort = 0;
    o.notifyPort = port;
    service = std::make_unique<discovery::DiscoveryService>(o);
    ASSERT_EQ(service->start(), vexa::VX_OK);
    EXPECT_TRUE(within(3000, [&] { return watch->isConnected(); }));
}
