/*
 * Runs one query at a time over a TCP socket with a message link on top: connect attaches the link
 * once the socket is up, getAdverts sends the query and reads items until the end marker, and
 * disconnect detaches the link before closing the socket. A failed query drops the connection, so
 * the caller has to connect again before the next one.
 */
#include "platform/vexanet/AdvertClient.h"
#include "platform/vexacore/VXLog.h"
#include "platform/vexacore/VXTime.h"

using vexa::VXMsg;
using vexa::VXStatus;
namespace proto = util::discovery;

namespace {
// Bound of one answer; the service caps its adverts well below this.
constexpr size_t kMaxAdverts = 4096;
}

AdvertClient::AdvertClient() = default;

AdvertClient::~AdvertClient() { disconnect(); }

VXStatus AdvertClient::connect(const vexa::VXString& host, int port, int timeoutMs) {
    if (isConnected())
        return vexa::VX_E_NOT_OPEN;
    m_link.setSocket(nullptr);
    m_socket.close();
    const VXStatus st = m_socket.connect(vexa::VXSocketAddress(host, port), timeoutMs);
    if (st != vexa::VX_OK) {
        m_socket.close();
        return st;
    }
    m_socket.setOption(vexa::VXSocket::OptionNoDelay, 1);
    m_link.setSocket(&m_socket, false);
    return vexa::VX_OK;
}

void AdvertClient::disconnect() {
    m_link.setSocket(nullptr);
    m_socket.close();
}

bool AdvertClient::isConnected() const { return m_socket.isConnected(); }

VXStatus AdvertClient::getAdverts(std::vector<util::VXAdvert>& adverts, int timeoutMs) {
    if (!isConnected())
        return vexa::VX_E_NOT_OPEN;
    vexa::VXLog& log = vexa::VXLog::platform();
    VXStatus st = m_link.send(VXMsg(proto::kMsgQuery));
    // Collected apart from `adverts`, so that a failure halfway leaves the caller's list
    // untouched.
    std::vector<util::VXAdvert> found;
    const double deadline = vexa::VXTime::now() + timeoutMs / 1000.0;
    size_t items = 0;
    while (st == vexa::VX_OK) {
        const int left = int((deadline - vexa::VXTime::now()) * 1000);
        if (left <= 0) {
            st = vexa::VX_E_TIMEOUT;
            break;
        }
        VXMsg msg;
        st = m_link.receive(msg, left);
        if (st != vexa::VX_OK)
            break;
        const uint32_t id = msg.getId() & proto::kIdMask;
        if (id == proto::kMsgQueryEnd) {
            adverts.swap(found);
            return vexa::VX_OK;
        }
        // Adverts that fail to load count too: the 4096th item is still taken, the 4097th ends the
        // query.
        if (id != proto::kMsgQueryItem || ++items > kMaxAdverts) {
            st = vexa::VX_E_BAD_REPLY;
            break;
        }
        util::VXAdvert a;
        vexa::VXString why;
        if (a.load(msg, &why))
            found.push_back(std::move(a));
        else if (log.isEnabled(vexa::VXLog::Debug))
            log.debug("AdvertClient: skipped advert: %s", why.c_str());
    }
    // Items of an abandoned answer may still be on their way; on a kept link the next query would
    // read them as its own.
    disconnect();
    return st;
}
