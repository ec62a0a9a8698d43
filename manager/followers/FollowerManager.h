// FollowerManager: the follower server. It listens on TCP 10406 and gives
// every connected remote a Follower thread; the application object and the
// players hand it notifications, which it queues to every follower.
//
// Only peers on this machine or its directly connected networks are taken by
// default (see FollowerPeerCheck.h); the number of followers, each queue and
// each send are bounded, so no remote can stall the show or grow memory.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include "manager/KestlibFollowers.h"
#include "manager/followers/Follower.h"
#include "manager/followers/FollowerPeerCheck.h"
#include "platform/vexacore/VXSocket.h"
#include "platform/vexacore/VXThread.h"
#include "vexa/VXList.h"

class DMXScene;
class DMXSceneGroup;

class FollowerManager : public KestlibFollowerServer {
public:
    static constexpr int kDefaultPort = 10406;
    static constexpr int kAcceptTimeoutMs = 1000;
    // Registry value (string) of the program's section; see FollowerPeerCheck.h.
    static constexpr const char* kAllowedNetworksSetting = "FollowerAllowedNetworks";

    struct Limits {
        int maxFollowers = 32;
        size_t queueCapacity = Follower::kQueueCapacity;
        // A send that waits longer than this (a remote that stopped reading)
        // ends its follower.
        int sendTimeoutMs = 5000;
    };

    // `snapshot` gives the show for each new follower's dump (empty: an
    // empty show). `port` 0 takes a free port (tests); see listenPort().
    explicit FollowerManager(FollowerSnapshotFn snapshot = {}, int port = kDefaultPort);
    ~FollowerManager() override;

    // Makes Kestlib::startThreads create the follower server on `port`
    // (tests: 0 for an ephemeral one) whose dumps come from Kestlib::snapshot;
    // without it startThreads serves on the default port.
    static void install(int port = kDefaultPort);

    // Before start(). Without a call, run() reads the registry setting.
    void setAllowedNetworks(const vexa::VXString& setting);
    void setLimits(const Limits& limits);

    // Build one notification and queue it to every follower.
    // Safe from any thread, with the app lock and a player's lock held.
    void notifyScene(DMXScene* scene, int action) override;
    void notifyAction(int action, const vexa::VXString& text) override;
    void notifyGroup(DMXSceneGroup* group, int kind, int action) override;
    // Follower::add on every follower, in list order.
    void sendToAllFollowers(const vexa::VXMsg& msg);

    // Takes `socket` (accepted): a follower is made, listed and started.
    // False (socket closed and deleted) when the follower limit is reached.
    bool addClient(vexa::VXTcpSocket* socket);
    // Deletes the followers whose thread has ended; ends those whose send has
    // waited past the send time-out.
    void checkClients();
    // Follower::stop (not waiting) on every follower.
    void stopClients();
    // Ends the server: the accept is woken and the server's own thread closes
    // the listening socket, stops the followers and waits for them. Any
    // thread, any number of times.
    void shutdown() override;
    // Also wakes the accept, so a stop does not wait for its time-out.
    void stop(bool wait) override;

    int port() const override { return m_port; }
    // The port listened on; 0 until listening (and after the server ended).
    int listenPort() const { return m_listenPort.load(std::memory_order_acquire); }
    // Waits until the server listens or has ended; true when listening.
    bool waitUntilListening(int timeoutMs) override;
    int listenError() const override { return m_listenSocket.listenError(); }
    size_t followerCount() const { return size_t(m_followers.size()); }

protected:
    int run() override;

private:
    FollowerPeerRule peerRule();
    void setListening(int port);

    vexa::VXTcpSocket m_listenSocket;
    const int m_port;
    vexa::VXList<Follower*> m_followers;   // owned; changed only under its lock
    FollowerSnapshotFn m_snapshot;
    Limits m_limits;
    vexa::VXString m_allowedSetting;
    bool m_allowedSet = false;
    std::atomic<bool> m_shutdown{false};
    std::atomic<int> m_listenPort{0};
    std::mutex m_stateMutex;
    std::condition_variable m_stateCond;
    bool m_listenDone = false;   // listening began or failed (guarded by m_stateMutex)
};
