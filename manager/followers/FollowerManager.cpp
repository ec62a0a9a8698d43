#include "manager/followers/FollowerManager.h"

#include <algorithm>
#include <chrono>
#include <vector>
#include "manager/Kestlib.h"
#include "model/DMXConfig.h"
#include "model/DMXScene.h"
#include "model/Kestcore.h"

namespace {

// Pause after an accept failure that is not a time-out (EMFILE and the
// like), doubled up to the maximum while the failures last.
constexpr int kAcceptBackoffMinMs = 50;
constexpr int kAcceptBackoffMaxMs = 1000;

} // namespace

FollowerManager::FollowerManager(FollowerSnapshotFn snapshot, int port)
    : m_port(port), m_snapshot(std::move(snapshot))
{
    setName("FollowerManager");
}

void FollowerManager::install(int port)
{
    Kestlib::followerFactory([port](Kestlib& app) -> KestlibFollowerServer* {
        return new FollowerManager([&app](KestlibShowSnapshot& show) { app.snapshot(show); }, port);
    });
}

FollowerManager::~FollowerManager()
{
    stop(true);
    // Only left when the thread never ran: run() ends with an empty list.
    std::vector<Follower*> left;
    {
        vexa::VXLockGuard guard(&m_followers);
        for (auto it = m_followers.iterator(false); it.hasNext();) left.push_back(it.next());
        m_followers.clear();
    }
    for (Follower* f : left) delete f;
}

void FollowerManager::setAllowedNetworks(const vexa::VXString& setting)
{
    m_allowedSetting = setting;
    m_allowedSet = true;
}

void FollowerManager::setLimits(const Limits& limits)
{
    m_limits = limits;
}

void FollowerManager::notifyScene(DMXScene* scene, int action)
{
    if (!scene || m_followers.isEmpty()) return;
    vexa::VXMsg msg;
    Follower::msgNotifyScene(msg, scene, action);
    sendToAllFollowers(msg);
}

void FollowerManager::notifyAction(int action, const vexa::VXString& text)
{
    if (m_followers.isEmpty()) return;
    vexa::VXMsg msg;
    Follower::msgNotifyAction(msg, action, text);
    sendToAllFollowers(msg);
}

void FollowerManager::notifyGroup(DMXSceneGroup* group, int kind, int action)
{
    if (!group || m_followers.isEmpty()) return;
    vexa::VXMsg msg;
    Follower::msgNotifyGroup(msg, group, kind, action);
    sendToAllFollowers(msg);
}

void FollowerManager::sendToAllFollowers(const vexa::VXMsg& msg)
{
    // Callers may hold the app lock and a player's lock: nothing here waits
    // for anything but the list and the queues.
    vexa::VXLockGuard guard(&m_followers, vexa::VXLockGuard::Reading);
    for (auto it = m_followers.iterator(false); it.hasNext();) it.next()->add(msg);
}

bool FollowerManager::addClient(vexa::VXTcpSocket* socket)
{
    if (!socket) return false;
    checkClients();
    if (m_followers.size() >= uint64_t(m_limits.maxFollowers > 0 ? m_limits.maxFollowers : 0)) {
        theAppLog.warning("FollowerManager refused %s: %d followers already connected",
                          socket->peerAddress().toString().c_str(), m_limits.maxFollowers);
        socket->close();
        delete socket;
        return false;
    }
    auto* f = new Follower(socket, true, m_snapshot, m_limits.queueCapacity);
    {
        // Listed before its dump begins, so nothing raised meanwhile is lost.
        vexa::VXLockGuard guard(&m_followers);
        m_followers.add(f, true);
    }
    if (f->start() != vexa::VX_OK) {
        theAppLog.error("FollowerManager could not start a follower for %s", f->peer().c_str());
        f->stop(false);   // checkClients deletes it
    }
    return true;
}

void FollowerManager::checkClients()
{
    std::vector<Follower*> ended;
    {
        vexa::VXLockGuard guard(&m_followers);
        for (auto it = m_followers.iterator(false); it.hasNext();) {
            Follower* f = it.next();
            if (f->stopped()) {
                ended.push_back(f);
                it.remove();
            } else if (m_limits.sendTimeoutMs > 0 && f->runnable() && f->sendBlockedMs() > m_limits.sendTimeoutMs) {
                theAppLog.warning("FollowerManager: %s has not read for %d ms, dropping it", f->peer().c_str(),
                                  m_limits.sendTimeoutMs);
                f->stop(false);
            }
        }
    }
    // Deleted outside the list lock: joining a thread must not hold up the
    // threads that notify.
    for (Follower* f : ended) delete f;
}

void FollowerManager::stopClients()
{
    vexa::VXLockGuard guard(&m_followers, vexa::VXLockGuard::Reading);
    for (auto it = m_followers.iterator(false); it.hasNext();) it.next()->stop(false);
}

void FollowerManager::shutdown()
{
    m_shutdown.store(true, std::memory_order_release);
    // Wakes the accept; the server's thread closes the socket itself, so no
    // descriptor is released under a running accept.
    m_listenSocket.shutdown();
}

void FollowerManager::stop(bool wait)
{
    m_listenSocket.shutdown();
    vexa::VXThread::stop(wait);
}

bool FollowerManager::waitUntilListening(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    auto done = [this] { return m_listenDone; };
    if (timeoutMs < 0)
        m_stateCond.wait(lock, done);
    else
        m_stateCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    return m_listenPort.load(std::memory_order_acquire) != 0;
}

void FollowerManager::setListening(int port)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_listenPort.store(port, std::memory_order_release);
    m_listenDone = true;
    m_stateCond.notify_all();
}

FollowerPeerRule FollowerManager::peerRule()
{
    const vexa::VXString setting =
        m_allowedSet ? m_allowedSetting
                     : theAppConfig.getRegistryString(theAppConfig.programName(), kAllowedNetworksSetting, "");
    vexa::VXString rejected;
    FollowerPeerRule rule = followerPeerRule(setting, followerInterfaceNetworks(), &rejected);
    if (!rejected.empty())
        theAppLog.warning("FollowerManager: ignored %s entries: %s", kAllowedNetworksSetting, rejected.c_str());
    return rule;
}

int FollowerManager::run()
{
    theAppLog.info("FollowerManager started");
    int result = 0;
    if (m_listenSocket.open() != vexa::VX_OK) {
        theAppLog.error("FollowerManager failed to open TCP socket");
        result = 1;
    } else if (m_listenSocket.listen(vexa::VXSocketAddress("", m_port), vexa::VXTcpSocket::kSystemBacklog) !=
               vexa::VX_OK) {
        theAppLog.error("FollowerManager failed to listen on TCP socket");
        result = 3;
    }
    // The backlog holds as many remotes as may follow: with only 5, a burst
    // of reconnecting remotes (a manager restart) overflows it and some wait
    // for SYN-ACK retransmissions, seconds each.
    if (result != 0) {
        m_listenSocket.close();
        setListening(0);
        return result;
    }
    setListening(m_listenSocket.localPort());

    int backoff = 0;
    while (runnable() && !m_shutdown.load(std::memory_order_acquire)) {
        if (theAppLog.isEnabled(vexa::VXLog::Trace)) theAppLog.trace("FollowerManager waiting for connection");
        vexa::VXTcpSocket* client = nullptr;
        const vexa::VXStatus st = m_listenSocket.accept(client, kAcceptTimeoutMs);
        if (st == vexa::VX_OK) {
            backoff = 0;
            const vexa::VXString peer = client->peerAddress().getHost();
            // Read at every connection: the interfaces (and so the local
            // networks) may have changed since the last one.
            if (!followerPeerAllowed(peer, peerRule())) {
                theAppLog.warning("FollowerManager refused connection from %s: network not allowed", peer.c_str());
                client->close();
                delete client;
            } else {
                theAppLog.info("FollowerManager accepted connection from client");
                client->setOption(vexa::VXSocket::OptionNoDelay, 1);
                addClient(client);
            }
        } else if (st == vexa::VX_E_TIMEOUT) {
            backoff = 0;
        } else if (st == vexa::VX_E_INTERRUPTED || st == vexa::VX_E_NOT_OPEN) {
            // Woken by shutdown() or stop().
            break;
        } else {
            // Out of descriptors, memory or buffers: passing; the server
            // stays up and tries again after a pause.
            backoff = backoff == 0 ? kAcceptBackoffMinMs : std::min(backoff * 2, kAcceptBackoffMaxMs);
            theAppLog.info("FollowerManager failed to accept connection");
            theAppLog.debug("FollowerManager: accept status 0x%08X, retrying in %d ms", st, backoff);
            waitForStop(backoff);
        }
        checkClients();
    }

    m_listenSocket.close();
    m_listenPort.store(0, std::memory_order_release);
    stopClients();
    while (!m_followers.isEmpty()) {
        checkClients();
        if (!m_followers.isEmpty()) vexa::VXThread::sleep(100);
    }
    theAppLog.info("FollowerManager stopped");
    return 0;
}
