/*
 * Keeps the remote in touch with managers from two threads. In ManagerListener, run() alternates
 * between connect() and a bounded receive, and dropLink() ends a link that failed or fell silent.
 * One mutex guards the target, the sink and the socket pointers; sinks are called once it is
 * released. Other threads may only shut a socket down, so the link thread is the one that closes
 * and deletes it while it runs. AdvertListener waits for discovery notifications, filters them
 * down to manager services and hands each to its sink as a Connection.
 */
#include "programs/remote/ManagerListener.h"

#include "interfaces/clients/KestromProtocol.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/vexakit/VXAdvert.h"
#include "platform/vexakit/VXDiscoveryProtocol.h"

// ---- ManagerListener ----------------------------------------------------------

ManagerListener::ManagerListener(ManagerListenerSink* sink) : m_sink(sink)
{
    setName("ManagerListener");
}

// The thread must have ended before dropLink() deletes the socket it receives on. The sink is not
// told, since nobody should get calls from an object being destroyed.
ManagerListener::~ManagerListener()
{
    stop(true);
    dropLink(false);
}

void ManagerListener::setSink(ManagerListenerSink* sink)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_sink = sink;
}

bool ManagerListener::setConnection(const Connection& target)
{
    ManagerListenerSink* sink = nullptr;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // An existing link keeps its target: the new one is ignored, and the result is still true.
        // Call disconnect() first to change managers.
        if (m_connected) return true;
        m_target = target;
        sink = m_sink;
    }
    // Called without the lock, because the sink may call back into this object and std::mutex
    // cannot be taken twice by one thread.
    if (sink && !target.isEmpty()) sink->managerAwaited();
    return true;
}

bool ManagerListener::isLinked() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_connected;
}

Connection ManagerListener::target() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_target;
}

unsigned ManagerListener::status() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_status;
}

bool ManagerListener::connect()
{
    Connection target;
    vexa::VXTcpSocket* tcp = nullptr;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_connected) {
            m_status = vexa::VX_E_NOT_OPEN;
            return false;
        }
        if (m_target.isEmpty() || !runnable()) return false;
        target = m_target;
        tcp = new vexa::VXTcpSocket();
        m_connecting = tcp;   // a stop wakes it
    }
    // Outside the lock and bounded: a vanished host must not hold the
    // program's exit or another thread's setConnection.
    const vexa::VXStatus st =
        tcp->connect(vexa::VXSocketAddress(target.host(), target.port() + 1), m_timing.connectTimeoutMs);
    ManagerListenerSink* sink = nullptr;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_connecting = nullptr;
        m_status = st;
        // Anything may have changed during the unlocked connect. If the target went from A to B
        // meanwhile, or disconnect() cleared it, the fresh socket is thrown away and run() tries
        // again after retryMs. m_connecting is reset under the same lock, so no other thread can
        // wake a deleted socket.
        if (st != vexa::VX_OK || !runnable() || m_target != target) {
            tcp->close();
            delete tcp;
            return false;
        }
        tcp->setOption(vexa::VXSocket::OptionNoDelay, 1);
        m_tcp = tcp;
        m_socket.setSocket(tcp, false);
        m_connected = true;
        sink = m_sink;
    }
    theAppLog.info("ManagerListener: linked to %s port %d", target.host().c_str(), target.port() + 1);
    if (sink) sink->managerConnection(true, false);
    return true;
}

bool ManagerListener::disconnect()
{
    std::lock_guard<std::mutex> g(m_lock);
    // With an empty target the next connect() fails at once, so the woken link thread does not
    // link again until setConnection() names a manager.
    m_target.clear();
    // Woken, not closed: the link thread owns the socket and closes it.
    if (m_tcp) m_tcp->shutdown();
    if (m_connecting) m_connecting->shutdown();
    return true;
}

void ManagerListener::stop(bool wait)
{
    // The request comes before the wake-up, so the woken thread finds runnable() false and leaves.
    // Waiting right here instead could last for the whole connect or silence bound.
    vexa::VXThread::stop(false);
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_tcp) m_tcp->shutdown();
        if (m_connecting) m_connecting->shutdown();
    }
    if (wait) vexa::VXThread::stop(true);
}

void ManagerListener::dropLink(bool tell, bool silent)
{
    ManagerListenerSink* sink = nullptr;
    bool was = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        was = m_connected;
        m_connected = false;
        // Detached before the delete, so that m_socket never refers to a freed socket.
        m_socket.setSocket(nullptr, false);
        if (m_tcp) {
            m_tcp->close();
            delete m_tcp;
            m_tcp = nullptr;
        }
        sink = m_sink;
    }
    // The old state decides: a second call for the same link finds it down already and tells
    // nothing.
    if (was && tell && sink) sink->managerConnection(false, silent);
}

int ManagerListener::run()
{
    theAppLog.info("ManagerListener started");
    while (runnable()) {
        if (!isLinked() && !connect()) {
            waitForStop(m_timing.retryMs);
            continue;
        }
        vexa::VXMsg msg;
        // Received outside the lock; otherwise stop() and disconnect() could not get in to wake
        // it.
        const vexa::VXStatus st = m_socket.receive(msg, m_timing.silenceMs);
        if (st == vexa::VX_OK) {
            ManagerListenerSink* sink;
            {
                std::lock_guard<std::mutex> g(m_lock);
                sink = m_sink;
            }
            if (sink) sink->managerMessage(msg);
            continue;
        }
        if (st == vexa::VX_E_TIMEOUT)
            theAppLog.warning("ManagerListener: no word from the manager for %d ms, link down", m_timing.silenceMs);
        dropLink(true, st == vexa::VX_E_TIMEOUT);
    }
    dropLink(true);
    {
        std::lock_guard<std::mutex> g(m_lock);
        // A thread started again waits for a new setConnection() instead of returning to the old
        // manager.
        m_target.clear();
    }
    theAppLog.info("ManagerListener stopped");
    return 0;
}

// ---- AdvertListener ------------------------------------------------------------

AdvertListener::AdvertListener(AdvertListenerSink* sink) : m_sink(sink), m_port(util::discovery::kNotifyPort)
{
    setName("AdvertListener");
}

AdvertListener::~AdvertListener()
{
    stop(true);
}

// Takes no lock, and run() reads both values on its own thread, so set them before the thread
// starts.
void AdvertListener::setService(const vexa::VXString& host, int port)
{
    m_host = host;
    m_port = port;
}

void AdvertListener::stop(bool wait)
{
    // The stop is asked first, so the thread does not reconnect after the
    // wake-up.
    vexa::VXThread::stop(false);
    m_client.disconnect();
    if (wait) vexa::VXThread::stop(true);
}

int AdvertListener::run()
{
    theAppLog.info("AdvertListener started");
    while (runnable()) {
        if (!m_client.isConnected() && m_client.connect(m_host, m_port, 1000) != vexa::VX_OK) {
            // When serviceGone() answers true the connect is repeated at once; otherwise the loop
            // rests for m_retryMs.
            if (runnable() && m_autoStart.serviceGone()) continue;
            waitForStop(m_retryMs);
            continue;
        }
        while (runnable()) {
            vexa::VXMsg msg;
            if (m_client.waitNotification(msg, -1) != vexa::VX_OK) break;
            util::VXAdvert advert;
            if (!advert.load(msg)) continue;
            if (advert.uuid().toString() != kestrom::kManagerServiceUUID) continue;
            const uint32_t op = msg.getId() & util::discovery::kIdMask;
            const Connection manager(advert);
            if (!m_sink || manager.isEmpty()) continue;
            if (op == util::discovery::kMsgAppeared) m_sink->managerAppeared(manager);
            else if (op == util::discovery::kMsgWithdrawn) m_sink->managerWithdrawn(manager);
        }
        // A failed wait ends the inner loop; closing here makes the outer loop connect afresh.
        m_client.disconnect();
    }
    theAppLog.info("AdvertListener stopped");
    return 0;
}
