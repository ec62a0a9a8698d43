/*
 * Keeps one message link to a peer and carries one request at a time over it. Requests pass
 * through exchange, which holds m_io from the send to the reply and drops the link once the two
 * sides may be out of step; the callers above it check the reply's identifier and read its fields.
 * Beside them the thread's run loop connects when the link is down and sends a version request as
 * keep-alive. Where locks nest, the order is m_lock, then m_io, then m_infoMutex.
 */
#include "interfaces/clients/KestromLinkClient.h"

#include <sys/socket.h>

#include "interfaces/clients/KestromProtocol.h"
#include "model/Kestcore.h"

using namespace kestrom;
using vexa::VXMsg;
using vexa::VXMsgField;
using vexa::VXStatus;
using vexa::VXString;
using vexa::VXThreadMutexGuard;
using vexa::VXValue;

namespace {

// The reply readers treat any other type, a number sent as text included, as if the field were
// missing.
bool isInteger(const VXValue& v) {
    return v.type() == VXValue::Int32 || v.type() == VXValue::UInt32 || v.type() == VXValue::UInt8;
}

} // namespace

KestromLinkClient::KestromLinkClient() : VXThread(0) {}

KestromLinkClient::~KestromLinkClient() {
    stop(true);
}

void KestromLinkClient::stop(bool wait) {
    // The order matters. The stop request comes first so the loop does not reconnect after the
    // disconnect. The interrupt then wakes a connect or request in progress, because disconnect
    // needs m_lock, which the loop holds for a whole pass.
    VXThread::stop(false);
    interrupt();
    disconnect();
    if (wait)
        VXThread::stop(true);
    else
        waitUntilStopped(250);
}

bool KestromLinkClient::connect(const VXString& host, int port) {
    VXThreadMutexGuard guard(m_lock);
    std::lock_guard<std::mutex> io(m_io);
    if (m_connected.load()) {
        setStatus(STATUS_INVALID_STATE);
        return false;
    }
    VXStatus st = m_tcp.connect(vexa::VXSocketAddress(host, port), m_connectTimeoutMs.load());
    // Without this option TCP may hold a small message back to join it with later data, which
    // would delay short requests.
    if (st == vexa::VX_OK)
        st = m_tcp.setOption(vexa::VXSocket::OptionNoDelay, 1);
    if (st != vexa::VX_OK) {
        m_tcp.close();
        setStatus(st);
        return false;
    }
    markConnected(host, port);
    setStatus(STATUS_OK);
    return true;
}

void KestromLinkClient::markConnected(const VXString& host, int port) {
    if (m_resetOnDrop.load()) {
        // A zero linger makes every close of this link a reset: the kernel
        // drops what it still holds for the peer. Only this thread holds
        // the descriptor here (both link locks are taken).
        const linger abortive{1, 0};
        (void)::setsockopt(m_tcp.handle(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    m_socket.setSocket(&m_tcp, false);
    {
        std::lock_guard<std::mutex> info(m_infoMutex);
        m_host = host;
        m_port = port;
    }
    // Set last: isConnected and getServerName read the flag without m_io, so it turns true only
    // when the message socket, host and port are in place.
    m_connected.store(true);
}

bool KestromLinkClient::adoptConnected(int fd, const VXString& host, int port) {
    VXThreadMutexGuard guard(m_lock);
    std::lock_guard<std::mutex> io(m_io);
    if (m_connected.load() || m_tcp.adopt(fd) != vexa::VX_OK)
        return false;
    markConnected(host, port);
    return true;
}

bool KestromLinkClient::disconnect() {
    VXThreadMutexGuard guard(m_lock);
    // Wake a request waiting for its reply before taking the request lock.
    if (m_connected.load())
        m_tcp.shutdown();
    std::lock_guard<std::mutex> io(m_io);
    dropLinkLocked();
    return status() == STATUS_OK;
}

void KestromLinkClient::dropLinkLocked() {
    // The reverse of markConnected: the flag falls first, and the message socket lets go of m_tcp
    // before that is closed.
    m_connected.store(false);
    m_socket.setSocket(nullptr);
    m_tcp.close();
}

void KestromLinkClient::interrupt() {
    // Takes no lock, because the thread to be woken is holding m_io while it waits.
    m_tcp.interrupt();
}

void KestromLinkClient::clearInterrupt() {
    std::lock_guard<std::mutex> io(m_io);
    // A live link is left alone; only an unconnected socket is closed, which discards the pending
    // interrupt.
    if (!m_connected.load())
        m_tcp.close();
}

bool KestromLinkClient::isConnected() const {
    return m_connected.load() && m_tcp.isConnected();
}

VXString KestromLinkClient::host() const {
    std::lock_guard<std::mutex> info(m_infoMutex);
    return m_host;
}

int KestromLinkClient::port() const {
    std::lock_guard<std::mutex> info(m_infoMutex);
    return m_port;
}

VXString KestromLinkClient::getServerName() const {
    std::lock_guard<std::mutex> info(m_infoMutex);
    if (!m_connected.load())
        return VXString();
    VXString s;
    s.format("%s:%d", m_host.c_str(), m_port);
    return s;
}

// Does not touch a link that is up: the run loop uses the new values at its next reconnect. A
// successful connect overwrites them with its own host and port.
void KestromLinkClient::setConnectionParameters(int, const VXString& host, int port) {
    std::lock_guard<std::mutex> info(m_infoMutex);
    m_host = host;
    m_port = port;
}

bool KestromLinkClient::exchange(VXMsg& message) {
    std::lock_guard<std::mutex> io(m_io);
    if (!m_connected.load()) {
        setStatus(STATUS_INVALID_STATE);
        return false;
    }
    VXStatus st = m_socket.send(message);
    if (st == vexa::VX_E_TOO_LARGE) {
        // Nothing went out: the link is still in step.
        setStatus(st);
        return false;
    }
    VXMsg reply;
    if (st == vexa::VX_OK)
        st = m_socket.receive(reply, m_requestTimeoutMs.load());
    if (st != vexa::VX_OK) {
        // A late reply would answer the next request: the link is out of
        // step after any failure, time-outs included.
        if (theAppLog.isEnabled(vexa::VXLog::Debug))
            theAppLog.debug("Link to %s failed (0x%X) - disconnecting\n", getServerName().c_str(), st);
        setStatus(st);
        dropLinkLocked();
        return false;
    }
    // Replaced only on success, so after a failure the caller still has its request in `message`.
    message = std::move(reply);
    setStatus(STATUS_OK);
    return true;
}

bool KestromLinkClient::checkIdleLink() {
    std::lock_guard<std::mutex> io(m_io);
    if (!m_connected.load())
        return false;
    VXMsg unasked;
    VXStatus st = m_socket.receive(unasked, 0);
    // With a wait of 0, a time-out means that nothing was pending and the peer has not closed: the
    // good case, which leaves the last status as it was.
    if (st == vexa::VX_E_TIMEOUT)
        return true;
    setStatus(st == vexa::VX_OK ? STATUS_BAD_PARAMETER : st);
    dropLinkLocked();
    return false;
}

unsigned KestromLinkClient::receiveMessage(VXMsg& message, int timeoutMs) {
    // Held for the whole wait, so requests of other threads queue behind it; with -1 that lasts
    // until a message, a failure or a wake-up.
    std::lock_guard<std::mutex> io(m_io);
    if (!m_connected.load()) {
        setStatus(STATUS_INVALID_STATE);
        return STATUS_INVALID_STATE;
    }
    VXStatus st = m_socket.receive(message, timeoutMs);
    setStatus(st);
    if (st != vexa::VX_OK && st != vexa::VX_E_TIMEOUT)
        dropLinkLocked();
    return st;
}

bool KestromLinkClient::sendAndReceive(VXMsg& message, int operation) {
    // Masked so that it compares equal with the reply's low 28 bits. Operation 525 (0x20D) goes
    // out as 0x2000020D and must come back as 0x1000020D; an error reply with the bare identifier
    // 256 has no class bits and is refused.
    const uint32_t op = uint32_t(operation) & MSG_OPERATION_MASK;
    message.setId(requestId(op));
    if (!exchange(message))
        return false;
    const uint32_t id = message.getId();
    if ((id & MSG_CLASS_MASK) != MSG_CLASS_REPLY || (id & MSG_OPERATION_MASK) != op) {
        setStatus(STATUS_BAD_PARAMETER);
        return false;
    }
    return true;
}

bool KestromLinkClient::statusRequest(VXMsg& msg, int operation) {
    if (!sendAndReceive(msg, operation))
        return false;
    unsigned st = 0;
    // The result can be ignored: a missing or non-integer status puts STATUS_BAD_PARAMETER in
    // `st`, which then fails the request.
    readStatus(msg, st);
    setStatus(st);
    return st == STATUS_OK;
}

bool KestromLinkClient::listRequest(VXMsg& msg, int operation, uint32_t idField, vexa::VXIntegerArray& ids) {
    ids.clear();
    if (!sendAndReceive(msg, operation))
        return false;
    unsigned st = 0;
    readStatus(msg, st);
    collectInts(msg, idField, ids);
    setStatus(st);
    return st == STATUS_OK;
}

bool KestromLinkClient::getVersionInfo(VXString& text) {
    VXMsg msg(requestId(MSG_VERSION));
    if (!exchange(msg))
        return false;
    if (msg.getId() != replyId(MSG_VERSION)) {
        setStatus(STATUS_BAD_PARAMETER);
        return false;
    }
    // Reached only with a matching reply, so a failure leaves `text` unchanged. Product "P" and
    // version "2" give "P 2"; a version alone gives "2" without the blank.
    text.clear();
    if (const VXMsgField* f = msg.findField(FIELD_PRODUCT))
        text += f->toString();
    if (const VXMsgField* f = msg.findField(FIELD_VERSION)) {
        if (msg.findField(FIELD_PRODUCT))
            text += " ";
        text += f->toString();
    }
    return true;
}

bool KestromLinkClient::readStatus(const VXMsg& reply, unsigned& status) {
    const VXMsgField* f = reply.findField(FIELD_STATUS);
    if (!f || !isInteger(*f)) {
        status = STATUS_BAD_PARAMETER;
        return false;
    }
    status = f->toUInt32();
    return true;
}

bool KestromLinkClient::readInt(const VXMsg& reply, uint32_t field, int& out) {
    const VXMsgField* f = reply.findField(field);
    if (!f || !isInteger(*f))
        return false;
    out = f->toInt32();
    return true;
}

void KestromLinkClient::collectInts(const VXMsg& reply, uint32_t field, vexa::VXIntegerArray& out) {
    for (const VXMsgField& f : reply.fields())
        if (f.number() == field && isInteger(f))
            out.add(f.toInt32());
}

void KestromLinkClient::readPairs(const VXMsg& reply, vexa::VXValueAssocArray& table) {
    VXString key;
    for (const VXMsgField& f : reply.fields()) {
        if (f.number() == FIELD_KEY) {
            key = f.toString();
        } else if (f.number() == FIELD_VALUE) {
            if (!key.empty())
                table.set(key, f.value());
            // Each key serves one value: 13 "a", 14 "x", 14 "y" stores only a = x, and 13 "a", 13
            // "b", 14 "x" stores only b = x.
            key.clear();
        }
    }
}

bool KestromLinkClient::connectedPass(int& delayMs) {
    // Counts connected passes only. With 50 passes and a sleep of 1000 ms, a version request goes
    // out about every 50 seconds.
    if (++m_passCount % kKeepAlivePasses != 0)
        return true;
    m_passCount = 0;
    VXString version;
    return getVersionInfo(version);
}

int KestromLinkClient::run() {
    if (!runnable())
        return 0;
    clearInterrupt();
    while (runnable()) {
        int delay = m_passDelayMs;
        {
            // Released before the sleep below, so other threads can connect or disconnect between
            // passes. The lock is recursive: connect and disconnect take it again.
            VXThreadMutexGuard guard(m_lock);
            if (!isConnected()) {
                const VXString h = host();
                const int p = port();
                // Asked again because a stop may have come while this pass waited for the lock,
                // and a connect could then delay it by the connect time-out.
                if (!h.empty() && p != 0 && runnable())
                    connect(h, p);
                if (!isConnected())
                    delay = m_retryDelayMs;
            } else if (!connectedPass(delay)) {
                // A failed link has already been dropped by exchange; this also ends one that is
                // still up but gave a wrong version reply.
                disconnect();
            }
        }
        if (waitForStop(delay))
            break;
    }
    return 0;
}
