/*
 * Keeps one link open and hands its messages to a waiting thread. The atomic m_connected lets that
 * thread tell a wanted disconnect from a failed link, and connect sets it last, when socket and
 * link are ready for use.
 */
#include "platform/vexanet/AdvertNotifyClient.h"
#include "platform/vexacore/VXTime.h"

using vexa::VXMsg;
using vexa::VXStatus;
namespace proto = util::discovery;

AdvertNotifyClient::AdvertNotifyClient() = default;

AdvertNotifyClient::~AdvertNotifyClient() { disconnect(); }

VXStatus AdvertNotifyClient::connect(const vexa::VXString& host, int port, int timeoutMs) {
    if (m_connected.load())
        return vexa::VX_E_NOT_OPEN;
    m_link.setSocket(nullptr);
    m_socket.close();
    const VXStatus st = m_socket.connect(vexa::VXSocketAddress(host, port), timeoutMs);
    if (st != vexa::VX_OK) {
        m_socket.close();
        return st;
    }
    m_link.setSocket(&m_socket, false);
    m_connected.store(true);
    return vexa::VX_OK;
}

void AdvertNotifyClient::disconnect() {
    // Cleared before the shutdown, so that the woken thread already reads false and reports
    // VX_E_INTERRUPTED. m_link stays attached until the next connect, as that thread may still be
    // inside its receive.
    m_connected.store(false);
    // shutdown wakes the waiting thread; close waits for its call to return.
    m_socket.shutdown();
    m_socket.close();
}

bool AdvertNotifyClient::isConnected() const { return m_connected.load() && m_socket.isConnected(); }

VXStatus AdvertNotifyClient::waitNotification(VXMsg& msg, int timeoutMs) {
    if (!m_connected.load())
        return vexa::VX_E_NOT_OPEN;
    const double deadline = timeoutMs < 0 ? 0 : vexa::VXTime::now() + timeoutMs / 1000.0;
    for (;;) {
        int left = -1;
        if (timeoutMs >= 0) {
            left = int((deadline - vexa::VXTime::now()) * 1000);
            // A negative value stands for a wait without deadline, so an expired one is raised to
            // 0.
            if (left < 0)
                left = 0;
        }
        VXMsg in;
        VXStatus st = m_link.receive(in, left);
        if (st != vexa::VX_OK) {
            if (!m_connected.load() && st != vexa::VX_E_TIMEOUT)
                st = vexa::VX_E_INTERRUPTED;
            return st;
        }
        const uint32_t id = in.getId() & proto::kIdMask;
        if (id == proto::kMsgAppeared || id == proto::kMsgWithdrawn) {
            msg = std::move(in);
            return vexa::VX_OK;
        }
        // With timeoutMs 0 one message is looked at; passing it over ends the call.
        if (timeoutMs >= 0 && left == 0)
            return vexa::VX_E_TIMEOUT;
    }
}
