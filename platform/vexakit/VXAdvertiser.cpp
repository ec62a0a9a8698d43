/*
 * Keeps a list of adverts published at a discovery service from a thread of its own. Callers only
 * change the lists under m_mutex; the loop in run connects and then calls sync again and again,
 * which sends the withdrawals and unsent adverts and marks the accepted ones. A lost link or a
 * missing reply ends the inner loop, and the next connectService marks every entry unsent, so the
 * new link receives the whole list again.
 */
#include "platform/vexakit/VXAdvertiser.h"
#include <algorithm>
#include "platform/vexacore/VXLog.h"
#include "platform/vexacore/VXTime.h"
#include "platform/vexakit/VXDiscoveryLauncher.h"

using vexa::VXMsg;
using vexa::VXMsgField;
using vexa::VXStatus;
using vexa::VXString;
namespace proto = util::discovery;

namespace util {

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kRetryMs = 1000;
constexpr int kReplyTimeoutMs = 2000;
constexpr int kPollMs = 250;           // how soon add/remove reach the service

bool sameService(const VXAdvert& a, const VXAdvert& b) {
    return a.uuid() == b.uuid() && a.connection() == b.connection();
}

} // namespace

VXAdvertiser::VXAdvertiser(const VXString& host, int port) : m_host(host), m_port(port) {
    setName("VXAdvertiser");
}

// run() uses the members, so the thread must have ended before they are destroyed.
VXAdvertiser::~VXAdvertiser() { stop(true); }

bool VXAdvertiser::add(const VXAdvert& advert) {
    VXString why;
    if (!advert.address().empty() || !advert.isValid(&why)) {
        vexa::VXLog::platform().warning("VXAdvertiser: advert not added: %s",
                                        why.empty() ? "address is set by the service" : why.c_str());
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // An advert with the same UUID and connection replaces the old entry, so a changed title or
    // status is published again instead of adding a second entry.
    for (Entry& e : m_entries) {
        if (sameService(e.advert, advert)) {
            e.advert = advert;
            e.sent = false;
            return true;
        }
    }
    m_entries.push_back({advert, false});
    return true;
}

bool VXAdvertiser::remove(const VXAdvert& advert) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const Entry& e) { return sameService(e.advert, advert); });
    if (it == m_entries.end())
        return false;
    // Without a link there is nothing to withdraw: the next one is given only the entries that
    // remain.
    if (m_connected && it->sent)
        m_withdrawals.push_back(it->advert);
    m_entries.erase(it);
    return true;
}

std::vector<VXAdvert> VXAdvertiser::adverts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<VXAdvert> out;
    for (const Entry& e : m_entries)
        out.push_back(e.advert);
    return out;
}

void VXAdvertiser::setAutoStart(bool autoStart) {
    if (autoStart)
        setAutoStart(VXDiscoveryLaunch());
    else
        m_autoStart.disable();
}

void VXAdvertiser::setAutoStart(const VXDiscoveryLaunch& launch) {
    VXDiscoveryLaunch own = launch;
    // The caller's query port is replaced by the port this advertiser connects to.
    own.queryPort = m_port;
    m_autoStart.enable(own);
}

bool VXAdvertiser::isPublished() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_connected || m_rejected || !m_withdrawals.empty())
        return false;
    // An empty list counts as published once the link is up and no withdrawal is waiting.
    return std::all_of(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.sent; });
}

void VXAdvertiser::stop(bool wait) {
    // The stop request goes first: a thread woken before it could find runnable() still true and
    // carry on.
    VXThread::stop(false);
    m_socket.interrupt();   // wakes a connect or receive of the thread
    if (wait)
        VXThread::stop(true);
}

bool VXAdvertiser::connectService() {
    // The link lets go of the socket before it is closed and connected anew.
    m_link.setSocket(nullptr);
    m_socket.close();
    if (m_socket.connect(vexa::VXSocketAddress(m_host, m_port), kConnectTimeoutMs) != vexa::VX_OK) {
        m_socket.close();
        return false;
    }
    m_socket.setOption(vexa::VXSocket::OptionNoDelay, 1);
    m_link.setSocket(&m_socket, false);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Entry& e : m_entries) {
        e.sent = false;
        e.refused = false;
        e.retryAt = 0;
    }
    m_withdrawals.clear();   // a new link knows none of our adverts
    m_connected = true;
    m_rejected = false;
    return true;
}

void VXAdvertiser::disconnectService() {
    m_link.setSocket(nullptr);
    m_socket.close();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connected = false;
}

bool VXAdvertiser::request(const VXMsg& msg, VXStatus& result) {
    if (m_link.send(msg) != vexa::VX_OK)
        return false;
    // One deadline covers the whole wait, so skipped messages do not extend it: if another message
    // arrives after 500 ms, the next receive gets about 1500 ms.
    const double deadline = vexa::VXTime::now() + kReplyTimeoutMs / 1000.0;
    for (;;) {
        const int left = int((deadline - vexa::VXTime::now()) * 1000);
        if (left <= 0)
            return false;
        VXMsg reply;
        if (m_link.receive(reply, left) != vexa::VX_OK)
            return false;
        if ((reply.getId() & proto::kIdMask) != proto::kMsgResult)
            continue;
        const vexa::VXMsgField* f = reply.findField(proto::kFieldStatus);
        // A result without a status still counts as an answer. For a publish, sync then treats it
        // as a refusal and tries again later, and the link stays up.
        result = f ? f->toUInt32() : vexa::VX_E_BAD_REPLY;
        return true;
    }
}

bool VXAdvertiser::sync() {
    std::vector<VXAdvert> withdrawals;
    std::vector<VXAdvert> publish;
    {
        // The lock is held only to copy the work out. Each request may wait up to two seconds for
        // its reply, and add, remove and isPublished must not block that long.
        std::lock_guard<std::mutex> lock(m_mutex);
        withdrawals.swap(m_withdrawals);
        const double now = vexa::VXTime::now();
        for (const Entry& e : m_entries)
            if (!e.sent && now >= e.retryAt)
                publish.push_back(e.advert);
    }
    vexa::VXLog& log = vexa::VXLog::platform();
    for (const VXAdvert& a : withdrawals) {
        VXMsg msg(proto::kMsgWithdraw);
        msg.add(VXMsgField(proto::kFieldUuid, a.uuid().toString()));
        msg.add(VXMsgField(proto::kFieldConnection, a.connection()));
        VXStatus result = 0;
        if (!request(msg, result))
            return false;
    }
    for (const VXAdvert& a : publish) {
        VXMsg msg(proto::kMsgPublish);
        a.store(msg);
        VXStatus result = 0;
        if (!request(msg, result))
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Entry& e : m_entries) {
            // The full comparison matters, since the lock was free during the request: if add()
            // has changed the title meanwhile, this reply belongs to the old text, and the entry
            // stays unsent for the next round.
            if (!(e.advert == a))
                continue;
            if (result == vexa::VX_OK) {
                e.sent = true;
                e.refused = false;
                continue;
            }
            // The link of a copy that has just ended may still hold it: the
            // service lets it go once it sees that link closed, so it is
            // asked again, never given up for the life of this link.
            if (!e.refused)
                log.warning("VXAdvertiser: service refused advert %s (0x%08X), trying again",
                            a.connection().c_str(), result);
            e.refused = true;
            e.retryAt = vexa::VXTime::now() + kRetryMs / 1000.0;
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Worked out anew from the present entries, as a refused one may have been accepted or removed
    // since the last round.
    m_rejected = std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.refused; });
    return true;
}

int VXAdvertiser::run() {
    vexa::VXLog& log = vexa::VXLog::platform();
    log.info("VXAdvertiser started");
    bool warned = false;
    while (runnable()) {
        if (!connectService()) {
            // When serviceGone() returns true, the connection is tried again at once, without the
            // warning or the pause.
            if (runnable() && m_autoStart.serviceGone())
                continue;
            if (!warned) {
                log.warning("VXAdvertiser: no discovery service on %s:%d, retrying", m_host.c_str(), m_port);
                warned = true;
            }
            waitForStop(kRetryMs);
            continue;
        }
        warned = false;
        log.info("VXAdvertiser: connected to discovery service");
        while (runnable()) {
            if (!sync())
                break;
            VXMsg msg;
            // This receive is also the pause between rounds. A timeout is the normal quiet case,
            // and a message that arrives here is dropped and merely starts the next sync sooner;
            // another status means the link has failed.
            const VXStatus st = m_link.receive(msg, kPollMs);
            if (st != vexa::VX_OK && st != vexa::VX_E_TIMEOUT)
                break;
        }
        disconnectService();
        if (runnable()) {
            log.info("VXAdvertiser: lost the discovery service, reconnecting");
            waitForStop(kRetryMs);
        }
    }
    disconnectService();
    log.info("VXAdvertiser stopped");
    return 0;
}

} // namespace util
