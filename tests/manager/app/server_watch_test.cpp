// The manager's watch of DMX server announcements against the stand-in
// discovery service: each server counts once until withdrawn, other
// services' adverts do not count, and a stop ends the thread at once.
#include <chrono>
#include <functional>
#include <thread>
#include "AppTestSupport.h"
#include "ServerTestSupport.h"
#include "manager/KestlibServerWatch.h"

namespace {

bool within(int ms, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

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

    std::unique_ptr<discovery::DiscoveryService> service;
    std::unique_ptr<KestlibServerWatch> watch;
};

} // namespace

TEST_F(ServerWatch, EachServerCountsOnceUntilItIsWithdrawn)
{
    auto advertiser = announceServer(*service, 4100);
    EXPECT_TRUE(announcedWithin(2000));
    // Its advert kept fresh: nothing new to import.
    EXPECT_FALSE(announcedWithin(300));
    // Another server counts.
    auto other = announceServer(*service, 4101);
    EXPECT_TRUE(announcedWithin(2000));

    // Withdrawn, then back: counts again.
    advertiser->stop(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(watch->takeAnnouncement());
    advertiser = announceServer(*service, 4100);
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
    EXPECT_FALSE(announcedWithin(300));
    advertiser.stop(true);
}

TEST_F(ServerWatch, StopEndsTheWaitAtOnceAndAServiceThatComesLaterIsFollowed)
{
    const auto start = std::chrono::steady_clock::now();
    watch->stop(true);
    EXPECT_FALSE(watch->running());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    // No service yet: the watch keeps trying and follows it once it is there.
    const int port = service->notifyPort();
    service->stop();
    watch = std::make_unique<KestlibServerWatch>("127.0.0.1", port);
    ASSERT_EQ(watch->start(), vexa::VX_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(watch->isConnected());
    discovery::ServiceOptions o;
    o.host = "127.0.0.1";
    o.queryPort = 0;
    o.notifyPort = port;
    service = std::make_unique<discovery::DiscoveryService>(o);
    ASSERT_EQ(service->start(), vexa::VX_OK);
    EXPECT_TRUE(within(3000, [&] { return watch->isConnected(); }));
}
