// ClientListener: the remote-control server of the manager (TCP 10405). It
// accepts remote programs and gives each a ClientThread.
//
// Peers are checked as the follower server checks them (this machine and its
// directly connected networks by default, setting "FollowerAllowedNetworks"),
// and the number of clients is capped before a thread is made: anyone who
// reaches the port could otherwise start strobes and moving heads.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include "platform/vexacore/VXSocket.h"
#include "platform/vexacore/VXThread.h"
#include "vexa/VXList.h"

class ClientThread;
class Kestlib;

class ClientListener : public vexa::VXThread {
public:
    static constexpr int kDefaultPort = 10405;
    static constexpr int kAcceptTimeoutMs = 1000;
    static constexpr int kMaxClients = 32;
    // A request not complete this long after its first byte closes the link,
    // so stalled links cannot take every client slot.
    static constexpr int kFrameTimeoutMs = 10000;

    // `port` 0 takes a free port (tests); see listenPort().
    explicit ClientListener(Kestlib& app, int port = kDefaultPort);
    ~ClientListener() override;

    // Before start(): the peer rule's setting ("" = this machine and its
    // networks, "any", or a list); without a call run() reads the registry.
    void setAllowedNetworks(const vexa::VXString& setting);
    void setMaxClients(int n) { m_maxClients = n; }
    // Before start() (tests: a shorter one).
    void setFrameTimeout(int ms) { m_frameTimeoutMs = ms; }

    // Wakes the accept so a stop does not wait for its time-out; the
    // listener's own thread closes the socket and stops every client.
    void stop(bool wait) override;

    int port() const { return m_port; }
    // The port listened on; 0 until listening and after the end.
    int listenPort() const { return m_listenPort.load(std::memory_order_acquire); }
    // Waits until the listener listens or has failed; true when listening.
    bool waitUntilListening(int timeoutMs);
    // The system's error number when the port could not be listened on.
    int listenError() const { return m_listenSocket.listenError(); }
    size_t clientCount() const { return size_t(m_clients.size()); }

    void addClient(vexa::VXTcpSocket* socket);
    void removeStoppedClients();
    void stopAllClients();

protected:
    int run() override;

private:
    void setListening(int port);
    bool peerAllowed(const vexa::VXString& host);

    Kestlib& m_app;
    vexa::VXTcpSocket m_listenSocket;
    const int m_port;
    vexa::VXList<ClientThread*> m_clients;   // owned; listener thread only
    int m_maxClients = kMaxClients;
    int m_frameTimeoutMs = kFrameTimeoutMs;
    vexa::VXString m_allowedSetting;
    bool m_allowedSet = false;
    std::atomic<int> m_listenPort{0};
    std::mutex m_stateMutex;
    std::condition_variable m_stateCond;
    bool m_listenDone = false;
};
