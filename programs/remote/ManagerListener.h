// The remote's two link threads.
//
// ManagerListener holds the notification link to the chosen manager (its
// follower server, the announced port + 1). It hands every message and every
// change of the link to a sink from its own thread; the program's sink
// queues them for the user-interface thread and never waits for it.
//
// Connects run outside the lock with a time-out, and a stop wakes a connect
// or a receive at once. A manager that vanishes without closing the link is
// noticed by its silence: the follower server sends a keep-alive every
// second, so a link quiet for `silenceMs` counts as down.
//
// AdvertListener follows the discovery service's notifications and reports
// managers that appear and go. The program has it start the service when
// none answers, also when the service has gone while the remote runs.
#pragma once
#include <mutex>
#include "platform/vexacore/VXMsg.h"
#include "platform/vexacore/VXMsgSocket.h"
#include "platform/vexacore/VXSocket.h"
#include "platform/vexacore/VXThread.h"
#include "platform/vexanet/AdvertNotifyClient.h"
#include "platform/vexanet/Connection.h"
#include "platform/vexakit/VXDiscoveryLauncher.h"

class ManagerListenerSink {
public:
    virtual ~ManagerListenerSink() = default;
    virtual void managerMessage(const vexa::VXMsg& msg) = 0;
    // `silent`: the link went down because the manager said nothing for
    // the silence bound (a frozen or vanished manager).
    virtual void managerConnection(bool linked, bool silent) = 0;
    // A manager was announced and made the target while the link is down:
    // it runs, but has not taken the link yet (it may still be starting).
    virtual void managerAwaited() {}
};

class ManagerListener : public vexa::VXThread {
public:
    struct Timing {
        int retryMs = 2000;
        int connectTimeoutMs = 3000;
        int silenceMs = 5000;
    };

    explicit ManagerListener(ManagerListenerSink* sink = nullptr);
    ~ManagerListener() override;

    void setSink(ManagerListenerSink* sink);
    void setTiming(const Timing& t) { m_timing = t; }

    // The manager to link to; taken only while the link is down (the sink
    // is then told managerAwaited). True.
    bool setConnection(const Connection& target);
    // One connect attempt to the target (link thread). True when linked.
    bool connect();
    // Forgets the target and drops the link (any thread).
    bool disconnect();
    // Requests the stop and wakes a connect or receive in progress.
    void stop(bool wait) override;

    bool isLinked() const;
    Connection target() const;
    unsigned status() const;

protected:
    int run() override;

private:
    void dropLink(bool tell, bool silent = false);

    mutable std::mutex m_lock;
    vexa::VXMsgSocket m_socket;             // receives on the link thread only
    vexa::VXTcpSocket* m_tcp = nullptr;     // the linked socket (owned)
    vexa::VXTcpSocket* m_connecting = nullptr;
    unsigned m_status = 0;
    Connection m_target;
    bool m_connected = false;
    ManagerListenerSink* m_sink;
    Timing m_timing;
};

class AdvertListenerSink {
public:
    virtual ~AdvertListenerSink() = default;
    virtual void managerAppeared(const Connection& manager) = 0;
    virtual void managerWithdrawn(const Connection& manager) = 0;
};

class AdvertListener : public vexa::VXThread {
public:
    explicit AdvertListener(AdvertListenerSink* sink = nullptr);
    ~AdvertListener() override;

    void setSink(AdvertListenerSink* sink) { m_sink = sink; }
    // Where the discovery service's notifications come from (tests).
    void setService(const vexa::VXString& host, int port);
    // Starts the service with these settings when no link can be had.
    void setAutoStart(const util::VXDiscoveryLaunch& launch) { m_autoStart.enable(launch); }
    // Requests the stop, then wakes the wait by closing the client.
    void stop(bool wait) override;

protected:
    int run() override;

private:
    AdvertNotifyClient m_client;
    AdvertListenerSink* m_sink;
    vexa::VXString m_host = "localhost";
    int m_port;
    int m_retryMs = 1000;
    util::VXDiscoveryAutoStart m_autoStart;
};
