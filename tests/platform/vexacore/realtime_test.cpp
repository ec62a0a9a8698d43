// Real-time requests: what a refusal does and says, and the user's limit.
// The system's own answer is never relied on: tests must pass without the
// right to real-time scheduling.
#include <gtest/gtest.h>
#include <atomic>
#include <cerrno>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include "platform/vexacore/VXLog.h"
#include "platform/vexacore/VXRealtime.h"

using vexa::VXLog;
using vexa::VXLogCapture;
using vexa::VXRealtime;

namespace {

std::atomic<int> g_asked{0};
std::atomic<int> g_policy{-1};
std::atomic<int> g_priority{-1};

int refuse(int policy, int priority) {
    ++g_asked;
    g_policy = policy;
    g_priority = priority;
    return EPERM;
}

class RealtimeTest : public testing::Test {
protected:
    void SetUp() override {
        g_asked = 0;
        VXRealtime::setSetter(refuse);
    }
    void TearDown() override { VXRealtime::setSetter(nullptr); }
    // Each request on a thread of its own, as the players make it.
    bool requestOnThread(const char* who) {
        bool granted = true, realtime = true;
        std::thread t([&] {
            granted = VXRealtime::request(who);
            realtime = VXRealtime::isRealtime();
        });
        t.join();
        EXPECT_FALSE(realtime) << "a refused thread runs as before";
        return granted;
    }
};

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

} // namespace

TEST_F(RealtimeTest, RefusalRunsAsBeforeAndSaysOnceHowToAllowIt) {
    VXLogCapture capture(VXLog::platform());
    EXPECT_FALSE(requestOnThread("SceneManager"));
    EXPECT_FALSE(requestOnThread("SceneManager"));
    EXPECT_FALSE(requestOnThread("BeatManager"));
    EXPECT_EQ(g_asked.load(), 3);
    EXPECT_EQ(g_policy.load(), SCHED_FIFO | SCHED_RESET_ON_FORK) << "not passed on to threads it starts";
    const std::string text = capture.text().c_str();
    EXPECT_EQ(count(text, "real-time scheduling refused"), 1u) << text;
    EXPECT_NE(text.find("SceneManager: real-time scheduling refused"), std::string::npos);
    EXPECT_NE(text.find("rtprio"), std::string::npos) << "how to allow it";
    EXPECT_NE(text.find("CAP_SYS_NICE"), std::string::npos);
}

TEST_F(RealtimeTest, PriorityStaysWithinTheUsersLimit) {
    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_RTPRIO, &old), 0);
    const struct { rlim_t limit; int wanted, asked; } cases[] = {
        {RLIM_INFINITY, 10, 10}, {0, 10, 10}, {3, 10, 3}, {20, 10, 10}, {RLIM_INFINITY, 500, 99},
    };
    for (const auto& c : cases) {
        rlimit lowered = old;
        lowered.rlim_cur = c.limit;
        if (c.limit != RLIM_INFINITY && old.rlim_max != RLIM_INFINITY && c.limit > old.rlim_max)
            continue;
        if (c.limit == RLIM_INFINITY && old.rlim_max != RLIM_INFINITY)
            continue;   // a soft limit cannot pass the hard one
        ASSERT_EQ(::setrlimit(RLIMIT_RTPRIO, &lowered), 0);
        VXRealtime::request("test", c.wanted);
        EXPECT_EQ(g_priority.load(), c.asked) << "limit " << c.limit << ", wanted " << c.wanted;
    }
    ASSERT_EQ(::setrlimit(RLIMIT_RTPRIO, &old), 0);
}

// Where the system grants it (root here, not everywhere): the thread runs
// real-time, and a thread it starts runs at normal priority.
TEST(Realtime, GrantedToTheCallerOnly) {
    bool granted = false, callerRealtime = false, childRealtime = true;
    std::thread t([&] {
        granted = VXRealtime::request("test", 1);
        callerRealtime = VXRealtime::isRealtime();
        std::thread([&] { childRealtime = VXRealtime::isRealtime(); }).join();
    });
    t.join();
    if (!granted)
        GTEST_SKIP() << "real-time scheduling is not allowed here";
    EXPECT_TRUE(callerRealtime);
    EXPECT_FALSE(childRealtime);
}
