// Follower: the thread that feeds one connected remote. It sends the whole
// show first (the initial dump), then every notification queued for it, and
// a keep-alive after a second with nothing to send. It never reads from the
// remote except to notice that the connection has ended.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include "manager/KestlibFollowers.h"
#include "platform/vexacore/VXMsg.h"
#include "platform/vexacore/VXMsgSocket.h"
#include "platform/vexacore/VXQueue.h"
#include "platform/vexacore/VXSocket.h"
#include "platform/vexacore/VXThread.h"

class DMXScene;
class DMXSceneGroup;

// Fills a copy of the show's four lists for a new follower's dump. Called on
// the follower's own thread, which holds no lock of the follower server, so
// it may take the app lock (Kestlib::snapshot does) even though notifications
// are raised under that lock.
using FollowerSnapshotFn = std::function<void(KestlibShowSnapshot&)>;

class Follower : public vexa::VXThread {
public:
    // Identifier of the notification message (no class bits).
    static constexpr uint32_t MSG_NOTIFY = 530;

    // Field numbers of the notification.
    enum Field {
        FIELD_ID = 11,
        FIELD_TYPE = 17,
        FIELD_TEXT = 20,
        FIELD_ACTION = 47,
        FIELD_FGCOLOR = 83,
        FIELD_BGCOLOR = 84,
        FIELD_NAME = 87,
        FIELD_STATE = 174,
        FIELD_GROUP_ID = 181,
    };

    // Field 47 (the same values as KestlibNotify).
    enum Action {
        ActionKeepAlive = 1,
        ActionState = 2,     // play status of a scene or effect changed
        ActionAdded = 3,     // scene or effect added, or sent in full
        ActionDeleted = 4,   // scene or effect deleted
        ActionCleared = 6,   // show cleared
        ActionLoading = 7,   // loading begins
        ActionLoaded = 8,    // loading done, text = the file's base name
        ActionGroup = 11,    // group sent in full
    };

    // Field 17: a scene or a scene group (1), an effect or an effect group (2).
    enum Kind { KindScene = 1, KindEffect = 2 };

    // Messages a remote may fall behind by before it is dropped.
    static constexpr size_t kQueueCapacity = 8192;
    static constexpr int kKeepAliveMs = 1000;
    // How often an idle follower looks for the end of the connection.
    static constexpr int kPeerCheckMs = 200;

    // Wraps `socket` (connected), owned when `owns`. `snapshot` gives the
    // show for the dump; empty sends an empty show.
    Follower(vexa::VXTcpSocket* socket, bool owns, FollowerSnapshotFn snapshot = {},
             size_t queueCapacity = kQueueCapacity);
    ~Follower() override;

    // Queues a copy of `msg`. False when the follower is stopping, or when its
    // queue is full: the follower then stops itself (a remote that does not
    // read must not grow a queue for ever). Safe from any thread.
    bool add(const vexa::VXMsg& msg);
    // Shuts the connection down (a blocked send returns at once) and requests
    // the stop; the follower's own thread closes the socket. Any thread.
    void stop(bool wait) override;
    // Deactivates the queue, then stops and waits.
    void shutdown();
    // Interrupts a wait on the queue.
    void wakeup();
    bool isConnected() const { return m_socket.isConnected(); }

    // Last link status (0 while all went well).
    unsigned status() const { return m_status.load(std::memory_order_acquire); }
    // Whether the follower was dropped for falling behind.
    bool overflowed() const { return m_overflowed.load(std::memory_order_acquire); }
    // How long the send in progress has been waiting (ms); 0 when none.
    int64_t sendBlockedMs() const;
    // The remote's address, "host:port".
    const vexa::VXString& peer() const { return m_peer; }
    size_t queued() const { return m_queue.size(); }

    // What a notification carries of a scene or a group.
    static KestlibSceneRecord sceneRecord(const DMXScene& scene);
    static KestlibGroupRecord groupRecord(const DMXSceneGroup& group);

    // Builders: clear `msg`, set identifier 530 and add the fields.
    static void msgNotifyScene(vexa::VXMsg& msg, const DMXScene* scene, int action);
    static void msgNotifyScene(vexa::VXMsg& msg, const KestlibSceneRecord& scene, int action);
    static void msgNotifyGroup(vexa::VXMsg& msg, const DMXSceneGroup* group, int kind, int action);
    static void msgNotifyGroup(vexa::VXMsg& msg, const KestlibGroupRecord& group, int kind, int action);
    static void msgNotifyAction(vexa::VXMsg& msg, int action, const vexa::VXString& text);
    static void msgKeepAlive(vexa::VXMsg& msg);

    // Sends the dump directly on the socket: 6, 7, scene groups, effect
    // groups, scenes, effects, 8. The first failing send status, else 0.
    unsigned doInitialUpdate();

protected:
    int run() override;

private:
    unsigned sendNow(const vexa::VXMsg& msg);
    // Whether the remote has closed its end (reads and drops what it sent).
    bool peerGone();

    vexa::VXMsgSocket m_socket;
    vexa::VXQueueT<vexa::VXMsg> m_queue;
    std::atomic<unsigned> m_status{0};
    FollowerSnapshotFn m_snapshot;
    vexa::VXString m_peer;
    std::atomic<bool> m_overflowed{false};
    std::atomic<int64_t> m_sendSince{0};   // steady clock ms at the start of a send, 0 when none
};
