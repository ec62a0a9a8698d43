// The follower server on a loopback port: the dump, the notifications, and
// remotes that leave, stall or should not be let in.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include "tests/manager/followers/FollowerTestSupport.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXLog.h"
#include "tests/manager/engine/EngineTestRig.h"

namespace {

// A plain socket that connects and never reads, with a small receive buffer
// so the server's sends block soon.
class StalledRemote {
public:
    // -1 means there is no open socket. closeNow relies on it, so the destructor does nothing
    // after an explicit close.
    int fd = -1;
    explicit StalledRemote(int port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        // Set before connect, because the receive window offered to the server is settled during
        // the handshake.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A constructor cannot return a status, so the outcome is kept in a member for the test to
        // assert.
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~StalledRemote() { closeNow(); }
    // Closes with a reset, so the server's next send meets a dead peer.
    void closeNow(bool reset = false)
    {
        if (fd < 0) return;
        if (reset) {
            // Lingering switched on with a time of zero makes close discard unsent data and send a
            // reset in place of the normal end of stream.
            linger l{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(fd);
        fd = -1;
    }
    // This initialiser runs before the constructor body, so it does not overwrite the result
    // stored there.
    bool connected = false;
};

// Queues `count` messages of about 60000 bytes for every follower: 200 of them are some 12 MB, 400
// some 24 MB. The action matters only because it can carry a long text.
void floodBig(FollowerManager& server, int count)
{
    vexa::VXMsg big;
    Follower::msgNotifyAction(big, Follower::ActionLoaded, vexa::VXString(std::string(60000, 'x')));
    for (int i = 0; i < count; ++i) server.sendToAllFollowers(big);
}

TEST_F(FollowerServerTest, EmptyShowGivesClearLoadingDoneThenKeepAlives)
{
    startServer();
    Remote r;
    ASSERT_TRUE(r.connect(server->listenPort()));
    vexa::VXMsg m;
    for (int action : {6, 7, 8}) {
        ASSERT_TRUE(r.next(m));
        EXPECT_EQ(m.getId(), 530u);
        EXPECT_EQ(actionOf(m), action);
        EXPECT_EQ(fieldText(m, Follower::FIELD_TEXT), "");
        EXPECT_EQ(m.getFieldCount(), 2);
    }
    // Each read waits at most five seconds, so keep-alives have to follow each other more closely
    // than that.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(r.next(m));
        EXPECT_EQ(actionOf(m), Follower::ActionKeepAlive);
        EXPECT_EQ(m.getFieldCount(), 1);
    }
}

TEST_F(FollowerServerTest, DumpSendsGroupsThenScenesThenEffectsInListOrder)
{
    // Added with kinds mixed and group 2 ahead of group 1, so the expected order can come only
    // from the walk over the lists, not from the order of creation.
    show.addScene(30, false, "s30", 1);
    show.addGroup(2, true, "fx group");
    show.addScene(40, true, "e40");
    show.addGroup(1, false, "g1");
    show.addScene(31, false, "s31");
    show.addGroup(3, false, "g3");
    show.addScene(41, true, "e41");
    show.addScene(32, false, "s32");
    // Index 1 of the scene list is id 31, which is message 6 of the dump.
    show.scenes[1]->status(DMXScene::Running);
    startServer();
    Remote r;
    ASSERT_TRUE(r.connect(server->listenPort()));
    std::vector<vexa::VXMsg> dump;
    r.readDump(&dump);

    struct Expect {
        int action, kind, id;
    };
    // -999 is what fieldInt returns for a missing field: the actions 6, 7 and 8 carry neither a
    // kind nor an id.
    const std::vector<Expect> expected = {{6, -999, -999}, {7, -999, -999}, {11, 1, 1}, {11, 1, 3}, {11, 2, 2},
                                          {3, 1, 30},      {3, 1, 31},      {3, 1, 32}, {3, 2, 40}, {3, 2, 41},
                                          {8, -999, -999}};
    ASSERT_EQ(dump.size(), expected.size());
    for (size_t i = 0; i < dump.size(); ++i) {
        EXPECT_EQ(actionOf(dump[i]), expected[i].action) << i;
        EXPECT_EQ(fieldInt(dump[i], Follower::FIELD_TYPE), expected[i].kind) << i;
        EXPECT_EQ(fieldInt(dump[i], Follower::FIELD_ID), expected[i].id) << i;
    }
    EXPECT_EQ(fieldText(dump[2], Follower::FIELD_NAME), "g1");
    EXPECT_EQ(fieldInt(dump[5], Follower::FIELD_GROUP_ID), 1);
    EXPECT_EQ(fieldInt(dump[6], Follower::FIELD_STATE), DMXScene::Running);
    // A dump ends with an empty text, while the end of a load names the show file.
    EXPECT_EQ(fieldText(dump[10], Follower::FIELD_TEXT), "");
}

TEST_F(FollowerServerTest, LoadDeleteAndGroupNewsArriveInOrderWithTheirFields)
{
    startServer();
    Remote r;
    ASSERT_TRUE(r.connect(server->listenPort()));
    // The dump is read to its end before the show changes. Otherwise the new scenes could turn up
    // in the dump as well as in the notifications.
    ASSERT_EQ(r.readDump().size(), 3u);

    // What the application object sends for a load of two scenes, then a delete.
    DMXScene* a = show.addScene(1, false, "A");
    DMXScene* b = show.addScene(2, true, "B");
    // Filling the fake show's lists tells no one; the remote hears only what these calls send.
    server->notifyAction(Follower::ActionCleared, "");
    server->notifyAction(Follower::ActionLoading, "");
    server->notifyScene(a, Follower::ActionAdded);
    server->notifyScene(b, Follower::ActionAdded);
    server->notifyAction(Follower::ActionLoaded, "club.hsq");
    server->notifyScene(a, Follower::ActionDeleted);
    show.scenes.clear();   // the message was built before the scene went
    server->notifyGroup(show.addGroup(9, true, "G9"), Follower::KindEffect, Follower::ActionGroup);

    vexa::VXMsg m;
    std::vector<int> actions;
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(r.nextNews(m));
        actions.push_back(actionOf(m));
        // Index 3 is the second added scene, B, which is an effect.
        if (i == 3) {
            EXPECT_EQ(fieldInt(m, Follower::FIELD_TYPE), Follower::KindEffect);
        }
        if (i == 4) {
            EXPECT_EQ(fieldText(m, Follower::FIELD_TEXT), "club.hsq");
        }
        // Id and name still arrive although the scene object is destroyed by the time the remote
        // reads them.
        if (i == 5) {
            EXPECT_EQ(fieldInt(m, Follower::FIELD_ID), 1);
            EXPECT_EQ(fieldText(m, Follower::FIELD_NAME), "A");
        }
        if (i == 6) {
            EXPECT_EQ(fieldText(m, Follower::FIELD_NAME), "G9");
        }
    }
    EXPECT_EQ(actions, (std::vector<int>{6, 7, 3, 3, 8, 4, 11}));
}

// The scene player's state changes reach the remote as action 2.
class FollowingHost : public FakeHost {
public:
    // Not owned. While it is null, notifications stop at the fake host.
    FollowerManager* followers = nullptr;
    void notifyScene(DMXScene* s, int action) override
    {
        // The base is called as well, so the fake host's own handling of the notification is kept.
        FakeHost::notifyScene(s, action);
        if (followers) followers->notifyScene(s, action);
    }
};

TEST_F(FollowerServerTest, PlayedSceneReportsStartingRunningStoppingStopped)
{
    startServer();
    Remote r;
    ASSERT_TRUE(r.connect(server->listenPort()));
    ASSERT_EQ(r.readDump().size(), 3u);

    FollowingHost host;
    host.followers = server.get();
    // The player has no thread here. The loop below calls pass and moves the fake clock on by one
    // tick each time, so the scene's timing does not depend on real time.
    SceneManager player(SceneManager::ScenePlayer, host, host.clock);
    host.player = &player;
    // One short delay for each of start, main and end, so the scene goes through every state: 1,
    // 2, 3 and back to 0.
    DMXScene* s = host.addScene(12, {makeDelay(0.05)}, {makeSet({makeDelay(0.05)})}, {makeDelay(0.05)});
    host.scenePlay(s, nullptr);
    // A status of Stopped is not enough to finish: the loop also waits until the scene has no
    // manager. The 200 ticks only keep a scene that never ends from hanging the test.
    for (int i = 0; i < 200 && (s->status() != DMXScene::Stopped || s->manager()); ++i) {
        player.pass();
        host.clock.advance(EngineClock::kTickNs);
    }
    ASSERT_EQ(s->status(), DMXScene::Stopped);

    std::vector<int> statuses;
    vexa::VXMsg m;
    // Read after the scene has ended; the four changes have been waiting in order. The count ends
    // the loop, since a further read would wait for its time-out.
    while (statuses.size() < 4 && r.nextNews(m)) {
        EXPECT_EQ(actionOf(m), Follower::ActionState);
        EXPECT_EQ(fieldInt(m, Follower::FIELD_ID), 12);
        statuses.push_back(fieldInt(m, Follower::FIELD_STATE));
    }
    EXPECT_EQ(statuses, (std::vector<int>{1, 2, 3, 0}));
    // The player is declared after the host and so is destroyed first; the host must not be left
    // pointing at it.
    host.player = nullptr;
}

TEST_F(FollowerServerTest, RemoteThatClosesIsRemovedAndOthersKeepReceiving)
{
    startServer();
    auto a = std::make_unique<Remote>();
    Remote b;
    ASSERT_TRUE(a->connect(server->listenPort()));
    ASSERT_TRUE(b.connect(server->listenPort()));
    ASSERT_EQ(a->readDump().size(), 3u);
    ASSERT_EQ(b.readDump().size(), 3u);
    // Both followers have to be listed first, or a count of 1 below might only mean that the
    // second had not been added yet.
    ASSERT_TRUE(waitForFollowers(2));

    a.reset();
    // Noticed by watching the socket, without any send to it.
    EXPECT_TRUE(waitForFollowers(1));
    server->notifyAction(Follower::ActionCleared, "");
    vexa::VXMsg m;
    ASSERT_TRUE(b.nextNews(m));
    EXPECT_EQ(actionOf(m), Follower::ActionCleared);
}

TEST_F(FollowerServerTest, RemoteThatEndsItsSideIsDroppedThoughSendsStillSucceed)
{
    startServer();
    Remote r;
    ASSERT_TRUE(r.connect(server->listenPort()));
    ASSERT_EQ(r.readDump().size(), 3u);
    ASSERT_TRUE(waitForFollowers(1));
    // The remote still reads, so every keep-alive gets through: only the
    // end of file on the follower's socket tells it the remote is done.
    ASSERT_EQ(::shutdown(r.socket.handle(), SHUT_WR), 0);
    EXPECT_TRUE(waitForFollowers(0));
}

// The test thread makes the follower's sends (its thread is not started):
// a follower stopped from another thread (overflow, send time-out), or one
// whose remote is gone, gets a status from every later send, never SIGPIPE.
TEST(FollowerSend, SendsAfterAStopOrAVanishedRemoteGiveAStatus)
{
    vexa::VXTcpSocket listener;
    ASSERT_EQ(listener.open(), vexa::VX_OK);
    ASSERT_EQ(listener.listen(vexa::VXSocketAddress("127.0.0.1", 0), 2), vexa::VX_OK);
    // Connects a remote and returns the server's end of that connection. It uses EXPECT because
    // ASSERT can only be used in functions returning void; after a failed accept the pointer may
    // still be null.
    auto accepted = [&](Remote& r) {
        vexa::VXTcpSocket* s = nullptr;
        EXPECT_TRUE(r.connect(listener.localPort()));
        EXPECT_EQ(listener.accept(s, 5000), vexa::VX_OK);
        return s;
    };

    Remote stoppedRemote;
    Follower stopped(accepted(stoppedRemote), true);
    stopped.stop(false);   // shuts the socket down for sending
    // Asked twice, because a stopped follower must go on reporting failure and not only the first
    // time.
    EXPECT_NE(stopped.doInitialUpdate(), 0u);
    EXPECT_NE(stopped.doInitialUpdate(), 0u);

    auto goneRemote = std::make_unique<Remote>();
    Follower gone(accepted(*goneRemote), true);
    goneRemote.reset();
    // The first failing send reports the reset, every later one EPIPE.
    int failures = 0;
    // The first sends to a closed peer can succeed, as the kernel takes the data before the reset
    // comes back. The loop therefore allows many tries and stops at the third failure.
    for (int i = 0; i < 1000 && failures < 3; ++i)
        if (gone.doInitialUpdate() != 0) ++failures;
    EXPECT_EQ(failures, 3);
}

TEST_F(FollowerServerTest, SendingToAResetPeerEndsOnlyThatFollower)
{
    startServer();
    StalledRemote dead(server->listenPort());
    ASSERT_TRUE(dead.connected);
    ASSERT_TRUE(waitForFollowers(1));
    dead.closeNow(true);
    // Without MSG_NOSIGNAL one of these would raise SIGPIPE and end the test.
    for (int i = 0; i < 200; ++i) server->notifyAction(Follower::ActionCleared, "");
    EXPECT_TRUE(waitForFollowers(0));

    // A new remote getting its whole dump shows that the server outlived the dead one.
    Remote r;
    ASSERT_TRUE(r.connect(server->listenPort()));
    EXPECT_EQ(r.readDump().size(), 3u);
}

TEST_F(FollowerServerTest, ShutdownCompletesWhileARemoteNeverReads)
{
    startServer();
    StalledRemote stalled(server->listenPort());
    ASSERT_TRUE(stalled.connected);
    ASSERT_TRUE(waitForFollowers(1));
    floodBig(*server, 200);   // far more than the socket buffers hold
    // Gives the follower's thread time to fill the socket buffers and block in a send, which is
    // the state shutdown has to break.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // TearDown makes the same two calls again afterwards, so both must be harmless on a server
    // that has already ended.
    server->shutdown();
    server->stop(true);   // returns: the blocked send was woken
    EXPECT_EQ(server->followerCount(), 0u);
    EXPECT_EQ(server->result(), 0);
}

TEST_F(FollowerServerTest, StalledRemoteIsDroppedWhenItsQueueOverflows)
{
    vexa::VXLogCapture log(theAppLog);
    FollowerManager::Limits limits;
    limits.queueCapacity = 8;
    limits.sendTimeoutMs = 0;   // only the queue bound acts here
    startServer(limits);
    StalledRemote stalled(server->listenPort());
    ASSERT_TRUE(waitForFollowers(1));
    // With room for 8 queued messages and a small receive buffer at the remote, 400 messages of
    // 60000 bytes overrun the queue.
    floodBig(*server, 400);
    EXPECT_TRUE(waitForFollowers(0));
    // The count reaching zero does not say why the follower went; the log line shows that the
    // queue bound did it.
    EXPECT_TRUE(log.contains("messages behind, dropping it"));
}

TEST_F(FollowerServerTest, StalledRemoteIsDroppedAfterTheSendTimeOut)
{
    vexa::VXLogCapture log(theAppLog);
    FollowerManager::Limits limits;
    limits.sendTimeoutMs = 300;
    startServer(limits);
    StalledRemote stalled(server->listenPort());
    ASSERT_TRUE(waitForFollowers(1));
    floodBig(*server, 200);
    EXPECT_TRUE(waitForFollowers(0));
    // The message quotes the configured limit, which shows that the 300 set above is the one in
    // force.
    EXPECT_TRUE(log.contains("has not read for 300 ms"));
}

TEST_F(FollowerServerTest, PeerFromANetworkNotAllowedGetsNothing)
{
    vexa::VXLogCapture log(theAppLog);
    // A list is taken literally, so loopback, which is not in this network, is refused.
    startServer({}, "192.0.2.0/24");
    Remote r;
    ASSERT_TRUE(r.connect(server->listenPort()));   // the handshake is the kernel's
    vexa::VXMsg m;
    // The closed status, as opposed to a time-out or a message, shows that the server hung up
    // before sending any of the dump.
    EXPECT_EQ(r.link.receive(m, 10000), vexa::VX_E_CLOSED);
    EXPECT_TRUE(log.contains("FollowerManager refused connection from 127.0.0.1: network not allowed")) << log.text().c_str();
    EXPECT_EQ(server->followerCount(), 0u);
}

TEST_F(FollowerServerTest, RegistrySettingIsReadAtEveryConnection)
{
    const vexa::VXString section = theAppConfig.programName();
    ASSERT_TRUE(theAppConfig.setRegistryString(section, FollowerManager::kAllowedNetworksSetting, "192.0.2.0/24"));
    // Built here and not with startServer, which would call setAllowedNetworks and so set the
    // networks directly instead of leaving them to the registry.
    server = std::make_unique<FollowerManager>(show.snapshotFn(), 0);
    ASSERT_EQ(server->start(), vexa::VX_OK);
    ASSERT_TRUE(server->waitUntilListening(10000));
    Remote refused;
    ASSERT_TRUE(refused.connect(server->listenPort()));
    vexa::VXMsg m;
    EXPECT_EQ(refused.link.receive(m, 10000), vexa::VX_E_CLOSED);

    // Changed while the server is running; the next remote is judged by the new value without a
    // restart.
    ASSERT_TRUE(theAppConfig.setRegistryString(section, FollowerManager::kAllowedNetworksSetting, "any"));
    Remote served;
    ASSERT_TRUE(served.connect(server->listenPort()));
    EXPECT_EQ(served.readDump().size(), 3u);
    // The configuration object is shared by the whole process, so the value must not stay behind
    // for later tests.
    theAppConfig.setRegistryString(section, FollowerManager::kAllowedNetworksSetting, "");
}

TEST_F(FollowerServerTest, FollowersBeyondTheLimitAreTurnedAway)
{
    FollowerManager::Limits limits;
    limits.maxFollowers = 2;
    startServer(limits);
    Remote a, b, c;
    ASSERT_TRUE(a.connect(server->listenPort()));
    // Reading the whole dump proves that this remote is being served before the next one connects,
    // so it is c that exceeds the limit of 2.
    ASSERT_EQ(a.readDump().size(), 3u);
    ASSERT_TRUE(b.connect(server->listenPort()));
    ASSERT_EQ(b.readDump().size(), 3u);
    ASSERT_TRUE(c.connect(server->listenPort()));
    vexa::VXMsg m;
    // The connect itself succeeds; being turned away shows as a close without any message.
    EXPECT_EQ(c.link.receive(m, 10000), vexa::VX_E_CLOSED);
    EXPECT_EQ(server->followerCount(), 2u);
}

TEST_F(FollowerServerTest, ServerOutOfDescriptorsKeepsAcceptingAfterwards)
{
    vexa::VXLogCapture log(theAppLog);
    startServer();
    Remote r;
    // Opened ahead of the limit, since the remote lives in the same process and could not get a
    // descriptor afterwards.
    ASSERT_EQ(r.socket.open(), vexa::VX_OK);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The lowest free descriptor number as the limit: no new one can be made.
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit low = saved;
    // The limit is one above the highest number allowed. If the lowest free number is 9, then 0 to
    // 8 are taken and a limit of 9 leaves none. Only the soft limit changes, so it can be raised
    // again.
    low.rlim_cur = rlim_t(lowest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    // The result is kept and asserted only after the limit is back, because a failed ASSERT here
    // would leave the test with the process still short of descriptors.
    const bool connected = r.connect(server->listenPort());
    // Polls for up to about ten seconds until the server has met the failure; restoring the limit
    // earlier could let its accept succeed.
    for (int i = 0; i < 1000 && !log.contains("failed to accept connection"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(connected);
    EXPECT_TRUE(log.contains("failed to accept connection"));
    // The connection made while the process had no descriptor may be lost
    // (a descriptor freed elsewhere in between lets accept take it but not the
    // socket's wake-up descriptor); the server must serve the next one.
    Remote after;
    ASSERT_TRUE(after.connect(server->listenPort()));
    EXPECT_EQ(after.readDump().size(), 3u);
}

TEST_F(FollowerServerTest, PortInUseEndsTheServerWithResultThree)
{
    startServer();
    vexa::VXLogCapture log(theAppLog);
    // The first server still holds this port, so the second cannot listen on it.
    FollowerManager second(show.snapshotFn(), server->listenPort());
    second.setAllowedNetworks("");
    // start reports success even so: the listen fails later, and waitUntilListening is what
    // returns false.
    ASSERT_EQ(second.start(), vexa::VX_OK);
    EXPECT_FALSE(second.waitUntilListening(10000));
    // Waits for the server to end before its result is read.
    second.stop(true);
    EXPECT_EQ(second.result(), 3);
    EXPECT_TRUE(log.contains("FollowerManager failed to listen on TCP socket"));
}

} // namespace
