// AdvertNotifyClient: follows the notification stream of the local
// discovery service (port 9997). On connecting, the service first sends an
// "appeared" notification (0x301) for every advert it already knows, then
// one for each change: 0x301 appeared or changed, 0x302 withdrawn or expired.
// Each notification carries the advert's fields (util::VXAdvert::load).
//
// One thread waits; disconnect() may be called from any other thread and
// wakes that wait at once.
#pragma once
#include <atomic>
#include "platform/vexacore/VXMsgSocket.h"
#include "platform/vexacore/VXSocket.h"
#include "platform/vexakit/VXDiscoveryProtocol.h"

class AdvertNotifyClient {
public:
    AdvertNotifyClient();
    ~AdvertNotifyClient();
    AdvertNotifyClient(const AdvertNotifyClient&) = delete;
    AdvertNotifyClient& operator=(const AdvertNotifyClient&) = delete;

    // VX_OK; VX_E_NOT_FOUND when nothing listens; VX_E_TIMEOUT;
    // VX_E_NOT_OPEN when already connected.
    vexa::VXStatus connect(const vexa::VXString& host = "localhost",
                           int port = util::discovery::kNotifyPort, int timeoutMs = 1000);
    // Closes the link; wakes a waitNotification of another thread, which
    // returns VX_E_INTERRUPTED. Safe from any thread.
    void disconnect();
    bool isConnected() const;

    // The next notification (0x301 or 0x302; other messages are passed
    // over). VX_OK; VX_E_TIMEOUT (still connected); VX_E_INTERRUPTED after
    // disconnect(); VX_E_NOT_OPEN when not connected; VX_E_CLOSED and the
    // codec's statuses when the link failed (the caller disconnects).
    vexa::VXStatus waitNotification(vexa::VXMsg& msg, int timeoutMs = -1);

private:
    vexa::VXTcpSocket m_socket;
    vexa::VXMsgSocket m_link;
    std::atomic<bool> m_connected{false};
};
