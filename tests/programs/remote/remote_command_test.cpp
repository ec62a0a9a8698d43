// A click of the remote is carried out within the command link's bound or
// not at all: a request the manager does not answer in time resets the link
// (nothing still queued reaches the manager later), the click is reported as
// not carried out, and the link is made again for the next click.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include "interfaces/clients/KestromClient.h"
#include "interfaces/clients/KestromProtocol.h"
#include "platform/vexacore/VXMsgSocket.h"
#include "programs/remote/KestpilotCore.h"
#include "tests/programs/remote/RemoteTestSupport.h"
#include "tests/support/netns_pair.h"

namespace {

using testsupport::NetnsPair;
using vexa::VXMsg;
using vexa::VXMsgField;
using vexa::VXSocketAddress;

// What the manager's end of a link sees next.
enum class Seen { Bytes, End, Reset, Nothing };

Seen watch(vexa::VXTcpSocket& peer, int ms)
{
    pollfd p{peer.handle(), POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return Seen::Nothing;
    char buf[512];
    const ssize_t n = ::recv(peer.handle(), buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) return Seen::Bytes;
    if (n == 0) return Seen::End;
    return errno == ECONNRESET ? Seen::Reset : Seen::Nothing;
}

// Past what was delivered before the link went: what comes after it.
Seen afterDelivered(vexa::VXTcpSocket& peer, int ms)
{
    Seen s;
    while ((s = watch(peer, ms)) == Seen::Bytes) {}
    return s;
}

// The failures, reported from the command thread.
class FailureLog : public KestpilotView {
public:
    void setStatusText(const vexa::VXString&) override {}
    void listChanged(int) override {}
    void commandFailed(int kind, const vexa::VXString& text) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_failures.emplace_back(kind, text);
    }
    std::vector<std::pair<int, vexa::VXString>> failures() const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_failures;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<int, vexa::VXString>> m_failures;
};

VXMsg sceneAdded(int kind, int id, const char* name, int state)
{
    VXMsg m(kestrom::MSG_NOTIFY);
    for (const VXMsgField& f : {VXMsgField(kestrom::FIELD_ACTION, 3), VXMsgField(17, kind), VXMsgField(11, id),
                                VXMsgField(87, name), VXMsgField(174, state), VXMsgField(181, 0)})
        m.add(f);
    return m;
}

bool waitUntil(const std::function<bool()>& done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(RemoteCommand, AnUnansweredClickIsResetReportedAndTheLinkIsMadeAgain)
{
    // A manager that takes the link and then never reads nor answers.
    vexa::VXTcpSocket manager;
    ASSERT_EQ(manager.listen(VXSocketAddress("127.0.0.1", 0)), vexa::VX_OK);
    const int port = manager.localPort();
    FailureLog view;
    KestpilotCore core(&view);
    remotetest::QueueSink sink;
    core.advertListener().setService("127.0.0.1", 1);   // nothing announced: the test links by hand
    core.client().requestTimeout(300);
    core.start(&sink);
    core.handleNotification(sceneAdded(1, 7, "Intro", 0));
    core.handleNotification(sceneAdded(2, 9, "Chase <b>", 2));
    ASSERT_TRUE(core.client().connect("127.0.0.1", port));
    vexa::VXTcpSocket stalled;
    ASSERT_EQ(manager.accept(stalled, 3000), vexa::VX_OK);

    EXPECT_TRUE(core.click(1, 7));
    ASSERT_TRUE(waitUntil([&] { return core.commandsIdle(); }, 3000));
    auto failures = view.failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, 1);
    EXPECT_EQ(std::string(failures[0].second.c_str()),
              "Scene \"Intro\" was not started: the manager did not answer within 1 s. The link to it was reset, "
              "so the command cannot arrive later. Click it again to retry.");
    // Reset, not closed: a graceful close would still deliver what the
    // kernel held for the manager.
    EXPECT_EQ(afterDelivered(stalled, 3000), Seen::Reset);

    // The client links again by itself; a manager that answers gets the
    // next click and nothing more is reported.
    vexa::VXTcpSocket answering;
    ASSERT_EQ(manager.accept(answering, 5000), vexa::VX_OK);
    ASSERT_TRUE(waitUntil([&] { return core.client().isConnected(); }, 3000));
    std::thread replier([&] {
        vexa::VXMsgSocket link(&answering);
        VXMsg request;
        if (link.receive(request, 3000) != vexa::VX_OK) return;
        VXMsg reply(kestrom::replyId(request.getId()));
        reply.add(VXMsgField(kestrom::FIELD_STATUS, 0));
        link.send(reply);
    });
    EXPECT_TRUE(core.click(2, 9));
    replier.join();
    ASSERT_TRUE(waitUntil([&] { return core.commandsIdle(); }, 3000));
    EXPECT_EQ(view.failures().size(), 1u);

    // Without a link at all the click is reported as well, with its reason.
    core.connectionChanged(false);
    core.handleNotification(sceneAdded(2, 9, "Chase <b>", 2));
    EXPECT_TRUE(core.click(2, 9));
    ASSERT_TRUE(waitUntil([&] { return core.commandsIdle(); }, 3000));
    failures = view.failures();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[1].first, 2);
    EXPECT_EQ(std::string(failures[1].second.c_str()),
              "Effect \"Chase <b>\" was not stopped: there is no link to the manager. Click it again to retry.");
    core.shutdown();
}

// Status texts in order, and the failures, with the status shown when each
// came.
class OrderLog : public FailureLog {
public:
    void setStatusText(const vexa::VXString& t) override
    {
        std::lock_guard<std::mutex> g(m_statusLock);
        m_status = t;
    }
    void commandFailed(int kind, const vexa::VXString& text) override
    {
        {
            std::lock_guard<std::mutex> g(m_statusLock);
            statusAtFailure = m_status;
        }
        FailureLog::commandFailed(kind, text);
    }
    vexa::VXString statusAtFailure;

private:
    std::mutex m_statusLock;
    vexa::VXString m_status;
};

TEST(RemoteCommand, AClickWaitingForAManagerThatFroseGivesUpWhenTheLinkIsLost)
{
    // A manager that takes the command link and never answers; its reply
    // would be waited for a minute.
    vexa::VXTcpSocket manager;
    ASSERT_EQ(manager.listen(VXSocketAddress("127.0.0.1", 0)), vexa::VX_OK);
    OrderLog view;
    KestpilotCore core(&view);
    remotetest::QueueSink sink;
    core.advertListener().setService("127.0.0.1", 1);
    core.client().requestTimeout(60000);
    core.start(&sink);
    core.handleNotification(sceneAdded(1, 7, "Intro", 0));
    ASSERT_TRUE(core.client().connect("127.0.0.1", manager.localPort()));
    vexa::VXTcpSocket frozen;
    ASSERT_EQ(manager.accept(frozen, 3000), vexa::VX_OK);

    // The click returns at once; the start waits on the command thread.
    EXPECT_TRUE(core.click(1, 7));
    EXPECT_EQ(watch(frozen, 3000), Seen::Bytes);
    EXPECT_FALSE(core.commandsIdle());
    EXPECT_TRUE(view.failures().empty());

    // The notification link is lost (a plain disconnect): the status says
    // so first, then the start is given up, long before its time-out.
    core.connectionChanged(false, false);
    EXPECT_EQ(core.statusText(), "Disconnected");
    ASSERT_TRUE(waitUntil([&] { return !view.failures().empty(); }, 10000));
    EXPECT_EQ(view.statusAtFailure, "Disconnected");
    EXPECT_EQ(std::string(view.failures()[0].second.c_str()),
              "Scene \"Intro\" was not started: the link to the manager was lost. Click it again to retry.");
    ASSERT_TRUE(waitUntil([&] { return core.commandsIdle() && !core.client().isConnected(); }, 3000));
    core.shutdown();
}

TEST(RemoteCommandOverLan, AStartGivenUpOnWhileTheLinkIsDownNeverArrives)
{
    NetnsPair net("kpcmd");
    if (!net.ready()) GTEST_SKIP() << net.reason() << "; a link that goes down is not tested here";
    vexa::VXTcpSocket manager, peer;
    ASSERT_TRUE(NetnsPair::inside(net.b(), [&] {
        ASSERT_EQ(manager.listen(VXSocketAddress(NetnsPair::kAddrB, kestrom::kManagerCommandPort)), vexa::VX_OK);
    }));
    KestromClient client;
    client.requestTimeout(1000);
    ASSERT_TRUE(NetnsPair::inside(net.a(), [&] {
        ASSERT_TRUE(client.connect(NetnsPair::kAddrB, kestrom::kManagerCommandPort));
    }));
    ASSERT_EQ(manager.accept(peer, 3000), vexa::VX_OK);

    // The cable is pulled while the start is on its way ...
    const std::string link = "ip -n " + net.a() + " link set " + NetnsPair::kIfA;
    ASSERT_TRUE(NetnsPair::sh(link + " down"));
    EXPECT_FALSE(client.startScene(3));
    EXPECT_EQ(client.status(), kestrom::STATUS_TIMEOUT);
    EXPECT_FALSE(client.isConnected());

    // ... and put back: the kernel would resend a request still held for a
    // link closed gracefully within a few seconds; this one never comes.
    ASSERT_TRUE(NetnsPair::sh(link + " up"));
    EXPECT_EQ(watch(peer, 4000), Seen::Nothing);
    // The manager's next word finds no link at the remote's end.
    ASSERT_EQ(peer.send("x", 1), vexa::VX_OK);
    EXPECT_EQ(watch(peer, 3000), Seen::Reset);
}

}  // namespace
