/*
 * Accepts remote-control connections on one thread and gives each permitted peer a ClientThread.
 * run() opens the port and publishes the outcome through setListening(), then loops: accept, check
 * the peer, add the client, sweep out the ended ones. The client list has no lock, so it is
 * changed on the listener thread, and by the destructor once that thread has ended. On the way out
 * the port is closed first, then the clients are stopped and waited for.
 */
#include "programs/manager/ClientListener.h"

#include <chrono>
#include <vector>
#include "manager/Kestlib.h"
#include "manager/followers/FollowerManager.h"
#include "manager/followers/FollowerPeerCheck.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "programs/manager/ClientThread.h"

ClientListener::ClientListener(Kestlib& app, int port) : m_app(app), m_port(port)
{
    setName("ClientListener");
}

ClientListener::~ClientListener()
{
    // The list belongs to the listener thread, so that thread must have ended before the lines
    // below touch it.
    stop(true);
    // Left only when the thread never ran: run() ends with an empty list.
    std::vector<ClientThread*> left;
    for (auto it = m_clients.iterator(false); it.hasNext();) left.push_back(it.next());
    m_clients.clear();
    for (ClientThread* c : left) delete c;
}

void ClientListener::setAllowedNetworks(const vexa::VXString& setting)
{
    m_allowedSetting = setting;
    // Kept apart from the text because "" is itself a valid setting: given explicitly, it must not
    // fall back to the registry.
    m_allowedSet = true;
}

void ClientListener::stop(bool wait)
{
    // run() leaves its loop on any accept failure but a time-out, so it ends even if it wakes
    // before the next line has taken effect.
    m_listenSocket.shutdown();
    vexa::VXThread::stop(wait);
}

bool ClientListener::waitUntilListening(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    // The flag is set on failure too, so a port that cannot be opened ends the wait early; the
    // port number then tells success from failure.
    m_stateCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_listenDone; });
    return m_listenPort.load(std::memory_order_acquire) != 0;
}

void ClientListener::setListening(int port)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_listenPort.store(port, std::memory_order_release);
    m_listenDone = true;
    m_stateCond.notify_all();
}

bool ClientListener::peerAllowed(const vexa::VXString& host)
{
    // The follower server's rule and setting: read at every connection, as
    // the machine's networks may have changed.
    const vexa::VXString setting =
        m_allowedSet ? m_allowedSetting
                     : theAppConfig.getRegistryString(theAppConfig.programName(),
                                                      FollowerManager::kAllowedNetworksSetting, "");
    return followerPeerAllowed(host, followerPeerRule(setting, followerInterfaceNetworks()));
}

// Takes over the socket: it is closed and deleted here on refusal, otherwise it passes to the new
// ClientThread.
void ClientListener::addClient(vexa::VXTcpSocket* socket)
{
    if (!socket) return;
    // Sweeping before the count frees the slots of clients that have just ended.
    removeStoppedClients();
    // With a limit of 32 the 33rd client is refused. A negative limit counts as 0, since the
    // unsigned cast would otherwise turn it into a huge one.
    if (m_clients.size() >= uint64_t(m_maxClients > 0 ? m_maxClients : 0)) {
        theAppLog.warning("ClientListener refused %s: %d clients already connected",
                          socket->peerAddress().toString().c_str(), m_maxClients);
        socket->close();
        delete socket;
        return;
    }
    auto* c = new ClientThread(socket, m_app);
    c->setFrameTimeout(m_frameTimeoutMs);
    m_clients.add(c, true);
    if (c->start() != vexa::VX_OK) {
        theAppLog.error("ClientListener could not start a client thread for %s", c->peer().c_str());
        // The client stays in the list, so removeStoppedClients() deletes it like any other once
        // it reports stopped.
        c->stop(false);
    }
}

void ClientListener::removeStoppedClients()
{
    std::vector<ClientThread*> ended;
    for (auto it = m_clients.iterator(false); it.hasNext();) {
        ClientThread* c = it.next();
        if (c->stopped()) {
            ended.push_back(c);
            it.remove();
        }
    }
    for (ClientThread* c : ended) delete c;
}

void ClientListener::stopAllClients()
{
    // Asks without waiting, so the clients wind down side by side; run() does the waiting.
    for (auto it = m_clients.iterator(false); it.hasNext();) it.next()->stop(false);
}

int ClientListener::run()
{
    theAppLog.info("ClientListener started");
    if (m_listenSocket.open() != vexa::VX_OK) {
        theAppLog.error("ClientListener failed to open TCP socket");
        setListening(0);
        return 1;
    }
    if (m_listenSocket.listen(vexa::VXSocketAddress("", m_port), vexa::VXTcpSocket::kSystemBacklog) != vexa::VX_OK) {
        theAppLog.error("ClientListener failed to listen on TCP socket");
        m_listenSocket.close();
        setListening(0);
        return 3;
    }
    // The socket's own port, not m_port: for port 0 the system has picked one.
    setListening(m_listenSocket.localPort());

    while (runnable()) {
        if (theAppLog.isEnabled(vexa::VXLog::Trace)) theAppLog.trace("ClientListener waiting for connection");
        vexa::VXTcpSocket* client = nullptr;
        const vexa::VXStatus st = m_listenSocket.accept(client, kAcceptTimeoutMs);
        if (st == vexa::VX_OK) {
            const vexa::VXString peer = client->peerAddress().getHost();
            if (!peerAllowed(peer)) {
                theAppLog.warning("ClientListener refused connection from %s: network not allowed", peer.c_str());
                client->close();
                delete client;
            } else {
                theAppLog.info("ClientListener accepted connection from client");
                client->setOption(vexa::VXSocket::OptionNoDelay, 1);
                addClient(client);
            }
        } else if (st != vexa::VX_E_TIMEOUT) {
            // stop() makes the accept fail as well, so the failure is logged only while nobody has
            // asked for an end.
            if (runnable()) theAppLog.info("ClientListener failed to accept connection");
            break;
        }
        removeStoppedClients();
    }

    m_listenSocket.close();
    m_listenPort.store(0, std::memory_order_release);
    stopAllClients();
    // Polls until each client thread has reported its end, as the clients are deleted by the sweep
    // and not by stopAllClients().
    while (!m_clients.isEmpty()) {
        removeStoppedClients();
        if (!m_clients.isEmpty()) vexa::VXThread::sleep(100);
    }
    theAppLog.info("ClientListener stopped");
    return 0;
}
