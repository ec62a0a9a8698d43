/*
 * Keeps a list of adverts and passes its changes to local programs and, when a LAN interface is
 * set, to other hosts. Connections on the query port publish, withdraw and list; those on the
 * notify port receive the known adverts, then the changes. Connection, accept and LAN threads
 * share the list under one mutex. Changes pass through notify, which fills queues and leaves the
 * sending to other threads, outside the lock. start opens the sockets before the threads run; stop
 * ends the LAN thread first, then the accept threads, then the connections.
 */
#include "services/discovery/DiscoveryService.h"
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include "platform/vexacore/VXMsgSocket.h"
#include "platform/vexacore/VXQueue.h"
#include "platform/vexacore/VXSocket.h"
#include "platform/vexacore/VXThread.h"
#include "platform/vexacore/VXTime.h"
#include "platform/vexacore/VXUUID.h"
#include "services/common/ServiceCommandLine.h"

using util::VXAdvert;
using vexa::VXMsg;
using vexa::VXMsgField;
using vexa::VXStatus;
using vexa::VXString;
namespace proto = util::discovery;

namespace discovery {

namespace {

constexpr int kSubscriberPollMs = 500;   // how often an idle subscriber is checked for a hang-up

VXMsg advertMessage(uint32_t id, const VXAdvert& advert) {
    VXMsg msg(id);
    advert.store(msg);
    return msg;
}

VXMsg resultMessage(VXStatus status) {
    VXMsg msg(proto::kMsgResult);
    msg.add(VXMsgField(proto::kFieldStatus, unsigned(status)));
    return msg;
}

// False for a missing field, one that is not a string, or one over `limit`. In the last case `out`
// has already been written, so it counts only when the result is true.
bool textField(const VXMsg& msg, uint32_t number, size_t limit, VXString& out) {
    const VXMsgField* f = msg.findField(number);
    if (!f || f->type() != vexa::VXValue::String)
        return false;
    out = f->toString();
    return out.size() <= limit;
}

} // namespace

// ---- LAN datagrams

LanDatagram decodeLanDatagram(const uint8_t* data, size_t size, const VXString& source) {
    // `kind` is set only after the last check has passed, so a return on the way leaves a reason
    // in `why` and no kind.
    LanDatagram d;
    VXMsg msg;
    if (size > kMaxDatagram) {
        d.why = "too long";
        return d;
    }
    if (vexa::VXMsgCodec::decode(data, size, msg) != vexa::VX_OK || msg.getFieldCount() > int(proto::kMaxFields)) {
        d.why = "malformed";
        return d;
    }
    VXString origin;
    vexa::VXUUID originId;
    if (!textField(msg, proto::kFieldOrigin, 64, origin) || !originId.parse(origin)) {
        d.why = "no origin";
        return d;
    }
    // Parsed and printed again, so that comparisons with `instance` and with stored origins do not
    // depend on how the sender spelled it. It is set before the remaining checks, which lets
    // receiveDatagram recognise its own datagram even when one of them fails.
    d.origin = originId.toString();
    const uint32_t id = msg.getId() & proto::kIdMask;
    if (id == proto::kMsgLanAnnounce) {
        // The first failed test in this chain names the reason. load may give one itself; the last
        // branch fills in for a load that failed without one. An announcement that carries an
        // address is refused, because the packet's source supplies it below.
        if (!textField(msg, proto::kFieldHost, proto::kMaxHostName, d.host) || !VXAdvert::isHostName(d.host))
            d.why = "no host name";
        else if (msg.findField(proto::kFieldAddress))
            d.why = "address given";
        else if (!d.advert.load(msg, &d.why) && d.why.empty())
            d.why = "not an advert";
        if (!d.why.empty())
            return d;
        // The source address is what reached us over this link; the
        // carried one may be another interface of the sender.
        d.advert.address(source);
        if (!d.advert.isValid(&d.why))
            return d;
        d.kind = LanDatagram::Announce;
    } else if (id == proto::kMsgLanGoodbye) {
        VXString uuidText, connection;
        vexa::VXUUID uuid;
        if (!textField(msg, proto::kFieldUuid, 64, uuidText) || !uuid.parse(uuidText) ||
            !textField(msg, proto::kFieldConnection, proto::kMaxConnection, connection)) {
            d.why = "bad goodbye";
            return d;
        }
        // A goodbye carries only what identifies an advert. UUID, connection and source address
        // together give the key under which the announcement was stored.
        d.advert = VXAdvert(uuid, "", "", connection);
        d.advert.address(source);
        if (!d.advert.isValid(&d.why))
            return d;
        d.kind = LanDatagram::Goodbye;
    } else {
        d.why = vexa::vxFormat("unknown datagram 0x%X", msg.getId());
    }
    return d;
}

// ---- shared state

struct Publisher {
    // Handed out from `nextOwner`, which starts at 1; the 0 stays free to mark adverts of other
    // hosts.
    uint64_t id = 0;
    std::unique_ptr<vexa::VXTcpSocket> socket;
    std::thread thread;
    std::atomic<bool> done{false};
};

// One connection on the notify port: notify puts messages into the queue under the lock, and
// subscriberMain takes them out and sends them. Deactivating the queue is how others tell that
// thread to end.
struct Subscriber {
    explicit Subscriber(size_t capacity) : queue(capacity) {}
    std::unique_ptr<vexa::VXTcpSocket> socket;
    vexa::VXQueueT<VXMsg> queue;
    std::thread thread;
    std::atomic<bool> done{false};
};

// Local and remote adverts share this record, and `owner` tells them apart. `expires` stays 0 for
// a local one, which expire passes over by its owner.
struct Entry {
    VXAdvert advert;
    uint64_t owner = 0;      // publisher id; 0 for an advert of another host
    VXString origin;         // sending service instance of a remote advert
    double expires = 0;      // monotonic seconds (remote adverts)
    double since = 0;        // monotonic seconds when it became known
    VXString fromHost;       // host name the announcement gave (remote adverts)
};

// Only what can be reached from the LAN goes out to it.
bool reachableFromLan(const VXAdvert& advert) {
    return !service::isLoopbackHost(advert.hostname());
}

struct DiscoveryService::Impl {
    explicit Impl(const ServiceOptions& o) : options(o), log(o.log ? *o.log : vexa::VXLog::platform()) {}

    ServiceOptions options;
    vexa::VXLog& log;
    bool debug() const { return log.isEnabled(vexa::VXLog::Debug); }

    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    vexa::VXTcpSocket queryListener;
    vexa::VXTcpSocket notifyListener;
    std::thread queryThread;
    std::thread notifyThread;

    // Guards everything below.
    mutable std::mutex mutex;
    // No two entries share a key: publish and remoteAnnounce look the key up before they add.
    std::vector<Entry> entries;
    std::list<std::unique_ptr<Publisher>> publishers;
    std::list<std::unique_ptr<Subscriber>> subscribers;
    uint64_t nextOwner = 1;
    std::vector<VXMsg> lanOutbox;   // announcements and goodbyes to send now

    // LAN side.
    int udp = -1;
    // An eventfd that ends the poll in lanMain early. It and `udp` are opened before the threads
    // start and closed after they are joined, which is why lanMain can use them without the lock.
    int wake = -1;
    sockaddr_in group{};
    VXString lanAddress;           // IPv4 of the configured interface
    VXString hostName;
    VXString instance;             // origin of our datagrams
    std::thread lanThread;

    // -- registry (callers hold `mutex`)

    size_t countLocal() const {
        return size_t(std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.owner != 0; }));
    }

    // Tells subscribers about a change and, for a `local` one, the LAN as well. Adverts learned
    // from other hosts come with `local` false and are not sent on, or hosts would echo each
    // other's adverts.
    void notify(uint32_t id, const VXAdvert& advert, bool local) {
        const VXMsg msg = advertMessage(id, advert);
        for (auto& s : subscribers) {
            if (s->done.load())
                continue;
            // Each queue gets a copy of its own, since the thread that takes it out deletes it.
            auto* copy = new VXMsg(msg);
            if (!s->queue.add(copy)) {
                delete copy;
                // Too far behind: drop it; it reconnects and gets the replay.
                log.info("discovery: subscriber too slow, dropped");
                s->queue.deactivate();
                s->socket->shutdown();
            }
        }
        if (local && udp >= 0 && reachableFromLan(advert)) {
            lanOutbox.push_back(lanMessage(id == proto::kMsgAppeared, advert));
            // Wakes lanMain, which could otherwise sit in poll for up to 250 ms before it looks at
            // the outbox.
            const uint64_t one = 1;
            (void)!write(wake, &one, sizeof one);
        }
    }

    std::vector<Entry>::iterator find(const VXString& key) {
        return std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.advert.key() == key; });
    }

    // Publishing the same advert again succeeds without telling anyone, a changed one under the
    // same key replaces the old and is announced, and a key held by another owner is refused.
    // `since` keeps the time of the first publish.
    VXStatus publish(uint64_t owner, const VXAdvert& advert) {
        auto it = find(advert.key());
        if (it != entries.end()) {
            if (it->owner != owner)
                return vexa::VX_E_NOT_OPEN;   // someone else's advert
            if (it->advert != advert) {
                it->advert = advert;
                notify(proto::kMsgAppeared, advert, true);
            }
            return vexa::VX_OK;
        }
        // Both limits are tested before the insert, so with maxPerPublisher at 2 the third new
        // advert finds `mine` equal to 2 and is refused. Updates of known adverts returned above
        // and are not limited.
        const size_t mine = size_t(std::count_if(entries.begin(), entries.end(),
                                                 [&](const Entry& e) { return e.owner == owner; }));
        if (mine >= options.maxPerPublisher || countLocal() >= options.maxLocalAdverts)
            return vexa::VX_E_TOO_LARGE;
        entries.push_back({advert, owner, VXString(), 0, vexa::VXTime::now(), VXString()});
        log.info("discovery: published %s %s", advert.uuid().toString().c_str(), advert.connection().c_str());
        notify(proto::kMsgAppeared, advert, true);
        return vexa::VX_OK;
    }

    VXStatus withdraw(uint64_t owner, const VXString& key) {
        auto it = find(key);
        if (it == entries.end() || it->owner == 0)
            return vexa::VX_E_NOT_FOUND;
        if (it->owner != owner)
            return vexa::VX_E_NOT_OPEN;   // someone else's advert
        // Copied first, because erase destroys the entry and notify still needs the advert.
        const VXAdvert gone = it->advert;
        entries.erase(it);
        log.info("discovery: withdrawn %s %s", gone.uuid().toString().c_str(), gone.connection().c_str());
        notify(proto::kMsgWithdrawn, gone, true);
        return vexa::VX_OK;
    }

    void dropOwner(uint64_t owner) {
        // notify leaves `entries` alone, so the iterator returned by erase stays valid across the
        // call.
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->owner == owner) {
                const VXAdvert gone = it->advert;
                it = entries.erase(it);
                log.info("discovery: withdrawn %s %s (publisher gone)", gone.uuid().toString().c_str(),
                         gone.connection().c_str());
                notify(proto::kMsgWithdrawn, gone, true);
            } else {
                ++it;
            }
        }
    }

    void remoteAnnounce(const VXAdvert& advert, const VXString& origin, const VXString& host, double now) {
        // Without the address the key is the one a local publisher would have used, so this finds
        // the same advert published here.
        VXAdvert asLocal(advert);
        asLocal.address(VXString());
        auto local = find(asLocal.key());
        if (local != entries.end() && local->owner != 0)
            return;   // a received advert never overrides a local one
        auto it = find(advert.key());
        if (it != entries.end()) {
            if (it->owner != 0)
                return;
            // Each repeat pushes the expiry out, but only a changed advert is passed on. The
            // newest origin takes over, so after a restart of the sender a late goodbye from its
            // former instance no longer matches.
            it->expires = now + options.expireMs / 1000.0;
            it->origin = origin;
            it->fromHost = host;
            if (it->advert != advert) {
                it->advert = advert;
                notify(proto::kMsgAppeared, advert, false);
            }
            return;
        }
        if (entries.size() - countLocal() >= options.maxRemoteAdverts) {
            if (debug())
                log.debug("discovery: remote advert dropped, %zu known", options.maxRemoteAdverts);
            return;
        }
        entries.push_back({advert, 0, origin, now + options.expireMs / 1000.0, now, host});
        log.info("discovery: learned %s %s from %s (%s)", advert.uuid().toString().c_str(),
                 advert.connection().c_str(), advert.address().c_str(), host.c_str());
        notify(proto::kMsgAppeared, advert, false);
    }

    void remoteGoodbye(const VXString& key, const VXString& origin) {
        auto it = find(key);
        // Only the instance that last announced an advert can take it back, and an advert
        // published here is left alone.
        if (it == entries.end() || it->owner != 0 || it->origin != origin)
            return;
        const VXAdvert gone = it->advert;
        entries.erase(it);
        log.info("discovery: goodbye for %s %s from %s", gone.uuid().toString().c_str(), gone.connection().c_str(),
                 gone.address().c_str());
        notify(proto::kMsgWithdrawn, gone, false);
    }

    void expire(double now) {
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->owner == 0 && it->expires <= now) {
                const VXAdvert gone = it->advert;
                it = entries.erase(it);
                log.info("discovery: expired %s %s", gone.uuid().toString().c_str(), gone.connection().c_str());
                notify(proto::kMsgWithdrawn, gone, false);
            } else {
                ++it;
            }
        }
    }

    // Joins the threads of connections that ended.
    template <class T>
    void reap(std::list<std::unique_ptr<T>>& list) {
        // Must be called without the lock, as it takes the mutex itself. Finished connections are
        // moved out under the lock and joined after it is released, so a join does not hold up the
        // others. A std::thread that is destroyed while joinable ends the process, hence the join
        // before `finished` goes away.
        std::vector<std::unique_ptr<T>> finished;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (auto it = list.begin(); it != list.end();) {
                if ((*it)->done.load()) {
                    finished.push_back(std::move(*it));
                    it = list.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& f : finished)
            if (f->thread.joinable())
                f->thread.join();
    }

    // -- query port

    void handleRequest(Publisher& p, vexa::VXMsgSocket& link, const VXMsg& msg) {
        const uint32_t id = msg.getId() & proto::kIdMask;
        if (msg.getFieldCount() > int(proto::kMaxFields)) {
            if (debug())
                log.debug("discovery: request 0x%X with %d fields dropped", msg.getId(), msg.getFieldCount());
            link.send(resultMessage(vexa::VX_E_INVALID));
            return;
        }
        switch (id) {
        case proto::kMsgQuery: {
            // Each advert with how long it is known and, when learned on the
            // LAN, the sender's host name (for `kestdiscoveryd --list`).
            std::vector<VXMsg> all;
            {
                // The answer is built under the lock and sent after it, so a client that reads
                // slowly does not hold up the registry.
                std::lock_guard<std::mutex> lock(mutex);
                const double now = vexa::VXTime::now();
                for (const Entry& e : entries) {
                    VXMsg item = advertMessage(proto::kMsgQueryItem, e.advert);
                    // Whole seconds, cut off: an advert known for 90.7 seconds reports 90. The
                    // lower bound keeps a negative difference out of the unsigned conversion.
                    item.add(VXMsgField(proto::kFieldAge, unsigned(std::max(0.0, now - e.since))));
                    if (e.owner == 0)
                        item.add(VXMsgField(proto::kFieldHost, e.fromHost));
                    all.push_back(std::move(item));
                }
            }
            for (const VXMsg& item : all)
                if (link.send(item) != vexa::VX_OK)
                    return;
            VXMsg end(proto::kMsgQueryEnd);
            end.add(VXMsgField(proto::kFieldCount, unsigned(all.size())));
            link.send(end);
            return;
        }
        case proto::kMsgPublish: {
            VXAdvert advert;
            VXString why;
            VXStatus st;
            if (!advert.load(msg, &why) || !advert.address().empty()) {
                if (debug())
                    log.debug("discovery: bad publish dropped: %s", why.empty() ? "address given" : why.c_str());
                st = vexa::VX_E_INVALID;
            } else {
                std::lock_guard<std::mutex> lock(mutex);
                // The owner is taken from the connection, not from the message, so a client can
                // change only its own adverts.
                st = publish(p.id, advert);
            }
            link.send(resultMessage(st));
            return;
        }
        case proto::kMsgWithdraw: {
            VXString uuidText, connection;
            vexa::VXUUID uuid;
            VXStatus st = vexa::VX_E_INVALID;
            if (textField(msg, proto::kFieldUuid, 64, uuidText) && uuid.parse(uuidText) &&
                textField(msg, proto::kFieldConnection, proto::kMaxConnection, connection)) {
                VXAdvert key(uuid, "", "", connection);
                std::lock_guard<std::mutex> lock(mutex);
                st = withdraw(p.id, key.key());
            } else if (debug()) {
                log.debug("discovery: bad withdraw dropped");
            }
            link.send(resultMessage(st));
            return;
        }
        default:
            if (debug())
                log.debug("discovery: unknown request 0x%X", msg.getId());
            link.send(resultMessage(vexa::VX_E_NOT_SUPPORTED));
        }
    }

    // Serves one publisher for as long as its connection lasts. The adverts live no longer than
    // the connection: however the loop ends, dropOwner withdraws what is left. The wait for a
    // request has no time limit, so stop shuts the socket down to end it.
    void publisherMain(Publisher* p) {
        vexa::VXMsgSocket link(p->socket.get(), false);
        link.setFrameTimeout(options.frameTimeoutMs);
        while (!stopping.load()) {
            VXMsg msg;
            const VXStatus st = link.receive(msg, -1);
            if (st != vexa::VX_OK) {
                if (link.failed() && st != vexa::VX_E_CLOSED && debug())
                    log.debug("discovery: bad or stalled frame on the query port (0x%08X), closing", st);
                break;
            }
            handleRequest(*p, link, msg);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            dropOwner(p->id);
        }
        p->socket->close();
        // Set as the last step, so that the join in reap finds a thread that is about to end and
        // does not wait long.
        p->done.store(true);
    }

    // Accepts connections until the stop; each one is handed to `admit`
    // under the lock, after the threads of finished ones were joined.
    template <class T, class Admit>
    void acceptLoop(vexa::VXTcpSocket& listener, std::list<std::unique_ptr<T>>& list, size_t cap,
                    const char* what, Admit admit) {
        while (!stopping.load()) {
            vexa::VXTcpSocket* client = nullptr;
            const VXStatus st = listener.accept(client, -1);
            if (st != vexa::VX_OK) {
                if (st == vexa::VX_E_INTERRUPTED || stopping.load())
                    break;
                vexa::VXThread::sleep(50);   // e.g. out of descriptors
                continue;
            }
            // Comes before the lock because reap takes the same mutex, and it frees the places of
            // ended connections before the count against `cap`.
            reap(list);
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping.load() || list.size() >= cap) {
                if (debug())
                    log.debug("discovery: %s refused, %zu open", what, list.size());
                delete client;
                continue;
            }
            client->setOption(vexa::VXSocket::OptionNoDelay, 1);
            admit(client);
        }
    }

    void queryMain() {
        acceptLoop(queryListener, publishers, options.maxPublishers, "query connection",
                   [this](vexa::VXTcpSocket* client) {
                       auto p = std::make_unique<Publisher>();
                       p->id = nextOwner++;
                       p->socket.reset(client);
                       // The list holds pointers, so `raw` stays valid while the list changes. The
                       // lock held by acceptLoop keeps reap away until `thread` has been assigned.
                       Publisher* raw = p.get();
                       publishers.push_back(std::move(p));
                       raw->thread = std::thread(&Impl::publisherMain, this, raw);
                   });
    }

    // -- notify port

    void subscriberMain(Subscriber* s) {
        vexa::VXMsgSocket link(s->socket.get(), false);
        char scratch[256];
        while (!stopping.load()) {
            VXMsg* msg = nullptr;
            try {
                msg = s->queue.get(kSubscriberPollMs);
            } catch (const vexa::VXQueueTimeoutException&) {
                // Idle: notice a subscriber that hung up. What it sends is ignored.
                size_t got = 0;
                // A zero timeout only looks: VX_E_TIMEOUT means still connected but silent, VX_OK
                // means bytes that are thrown away, and other results end the connection. Without
                // this look, a subscriber that left would go unnoticed until the next change.
                const VXStatus st = s->socket->receive(scratch, sizeof scratch, got, 0);
                if (st != vexa::VX_OK && st != vexa::VX_E_TIMEOUT)
                    break;
                continue;
            } catch (const vexa::VXException&) {
                break;   // deactivated or interrupted: dropped or stopping
            }
            const VXStatus st = link.send(*msg);
            // The queue gave up the message, so it is freed whether or not the send worked.
            delete msg;
            if (st != vexa::VX_OK)
                break;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            s->queue.deactivate();
        }
        s->socket->close();
        s->done.store(true);
    }

    void notifyMain() {
        // The replay is queued before the thread that sends it exists, so the queue must hold
        // every advert the limits allow. With a subscriberQueue of 64 and limits of 100 local and
        // 200 remote adverts, the depth is 300.
        const size_t depth = std::max(options.subscriberQueue, options.maxLocalAdverts + options.maxRemoteAdverts);
        acceptLoop(notifyListener, subscribers, options.maxSubscribers, "subscriber",
                   [this, depth](vexa::VXTcpSocket* client) {
                       auto s = std::make_unique<Subscriber>(depth);
                       s->socket.reset(client);
                       // The replay goes in under the same lock as later changes,
                       // so nothing is missed or seen twice.
                       for (const Entry& e : entries)
                           s->queue.add(new VXMsg(advertMessage(proto::kMsgAppeared, e.advert)));
                       Subscriber* raw = s.get();
                       subscribers.push_back(std::move(s));
                       raw->thread = std::thread(&Impl::subscriberMain, this, raw);
                   });
    }

    // -- LAN side

    VXMsg lanMessage(bool announce, const VXAdvert& advert) const {
        // An announcement carries the whole advert, a goodbye only UUID and connection. Both carry
        // the origin, by which a receiver matches goodbyes and this service knows its own
        // datagrams.
        VXMsg msg(announce ? proto::kMsgLanAnnounce : proto::kMsgLanGoodbye);
        if (announce) {
            advert.store(msg);
            msg.add(VXMsgField(proto::kFieldHost, hostName));
            msg.add(VXMsgField(proto::kFieldHostAddress, lanAddress));
        } else {
            msg.add(VXMsgField(proto::kFieldUuid, advert.uuid().toString()));
            msg.add(VXMsgField(proto::kFieldConnection, advert.connection()));
        }
        msg.add(VXMsgField(proto::kFieldOrigin, instance));
        return msg;
    }

    VXStatus openLan() {
        // The interface by name or by one of its IPv4 addresses.
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0)
            return vexa::VX_E_FAILED;
        VXString ifName;
        in_addr ifAddr{};
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
                continue;
            const in_addr a = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &a, text, sizeof text);
            if (options.lanInterface == i->ifa_name || options.lanInterface == text) {
                ifName = i->ifa_name;
                ifAddr = a;
                lanAddress = text;
                break;
            }
        }
        freeifaddrs(list);
        if (ifName.empty()) {
            log.error("discovery: LAN interface %s has no IPv4 address", options.lanInterface.c_str());
            return vexa::VX_E_NOT_FOUND;
        }
        const unsigned ifIndex = if_nametoindex(ifName.c_str());

        group = {};
        group.sin_family = AF_INET;
        group.sin_port = htons(uint16_t(options.lanPort));
        if (inet_pton(AF_INET, options.lanGroup.c_str(), &group.sin_addr) != 1 ||
            !IN_MULTICAST(ntohl(group.sin_addr.s_addr))) {
            log.error("discovery: %s is not a multicast group", options.lanGroup.c_str());
            return vexa::VX_E_INVALID;
        }

        udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (udp < 0)
            return vexa::VX_E_FAILED;
        const int one = 1, zero = 0;
        // A TTL of 1 keeps the datagrams on the local network, since routers do not pass them on.
        // Loopback off stops this host from receiving what it sends itself.
        const unsigned char ttl = 1, noLoop = 0;
        ip_mreqn join{};
        join.imr_multiaddr = group.sin_addr;
        join.imr_address = ifAddr;
        join.imr_ifindex = int(ifIndex);
        ip_mreqn out{};
        out.imr_address = ifAddr;
        out.imr_ifindex = int(ifIndex);
        // The chain stops at the first call that fails, so errno belongs to that one. Binding to
        // the group address rather than to any address leaves out datagrams sent to the port by
        // unicast. With IP_MULTICAST_ALL off, groups joined by other sockets of the machine do not
        // arrive here either.
        if (setsockopt(udp, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
            bind(udp, reinterpret_cast<sockaddr*>(&group), sizeof group) != 0 ||
            setsockopt(udp, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0 ||
            setsockopt(udp, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero) != 0 ||
            setsockopt(udp, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out) != 0 ||
            setsockopt(udp, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
            setsockopt(udp, IPPROTO_IP, IP_MULTICAST_LOOP, &noLoop, sizeof noLoop) != 0) {
            log.error("discovery: LAN socket on %s: %s", ifName.c_str(), strerror(errno));
            ::close(udp);
            udp = -1;
            return vexa::VX_E_FAILED;
        }
        wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            ::close(udp);
            udp = -1;
            return vexa::VX_E_FAILED;
        }
        hostName = vx_net_localhostname();
        // New on each start, so receivers can tell a restarted service from its former run.
        instance = vexa::VXUUID::create().toString();
        log.info("discovery: LAN on %s (%s), group %s:%d", ifName.c_str(), lanAddress.c_str(),
                 options.lanGroup.c_str(), options.lanPort);
        return vexa::VX_OK;
    }

    void sendDatagram(const VXMsg& msg) {
        std::string frame;
        if (vexa::VXMsgCodec::encode(msg, frame) != vexa::VX_OK || frame.size() > kMaxDatagram)
            return;
        // The result is not looked at: a lost announcement is repeated in the next round, and a
        // lost goodbye is made up for by the receiver's expiry.
        sendto(udp, frame.data(), frame.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&group),
               sizeof group);
    }

    void receiveDatagram(double now) {
        uint8_t buf[kMaxDatagram];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_TRUNC makes recvfrom return the full length of the datagram even when it does not
        // fit in `buf`, so a longer one is noticed instead of being decoded cut off.
        const ssize_t n = recvfrom(udp, buf, sizeof buf, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0)
            return;
        if (size_t(n) > sizeof buf) {
            if (debug())
                log.debug("discovery: datagram of %zd bytes dropped", n);
            return;
        }
        char source[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, source, sizeof source);
        const LanDatagram d = decodeLanDatagram(buf, size_t(n), source);
        if (!d.origin.empty() && d.origin == instance)
            return;   // our own, should the system loop it back
        if (d.kind == LanDatagram::Invalid) {
            if (debug())
                log.debug("discovery: datagram from %s dropped: %s", source, d.why.c_str());
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (d.kind == LanDatagram::Announce)
            remoteAnnounce(d.advert, d.origin, d.host, now);
        else
            remoteGoodbye(d.advert.key(), d.origin);
    }

    void lanMain() {
        double nextAnnounce = 0;
        while (!stopping.load()) {
            const double now = vexa::VXTime::now();
            std::vector<VXMsg> outbox;
            {
                std::lock_guard<std::mutex> lock(mutex);
                outbox.swap(lanOutbox);
                if (now >= nextAnnounce) {
                    for (const Entry& e : entries)
                        if (e.owner != 0 && reachableFromLan(e.advert))
                            outbox.push_back(lanMessage(true, e.advert));
                    nextAnnounce = now + options.announceMs / 1000.0;
                }
                expire(now);
            }
            for (const VXMsg& m : outbox)
                sendDatagram(m);

            pollfd fds[2] = {{udp, POLLIN, 0}, {wake, POLLIN, 0}};
            // The cast cuts off fractions, so 1 is added to avoid waking just before the time.
            // With 1.2 seconds left the result is about 1201, held down to 250; a time already
            // past gives 1.
            int waitMs = int((nextAnnounce - vexa::VXTime::now()) * 1000) + 1;
            waitMs = std::clamp(waitMs, 1, 250);   // also the expiry granularity
            if (poll(fds, 2, waitMs) <= 0)
                continue;
            if (fds[1].revents & POLLIN) {
                // Reading sets the counter back to 0; left unread, it would make each later poll
                // return at once.
                uint64_t count = 0;
                (void)!read(wake, &count, sizeof count);
            }
            // A bounded batch per pass, so a flood cannot starve the announcements.
            for (int i = 0; i < 64 && (fds[0].revents & POLLIN); ++i) {
                pollfd one{udp, POLLIN, 0};
                if (poll(&one, 1, 0) <= 0)
                    break;
                receiveDatagram(vexa::VXTime::now());
            }
        }
        // Goodbyes for what we announced, then nothing more.
        std::vector<VXMsg> outbox;
        {
            // Changes still in the outbox go first, then a goodbye for each local advert the LAN
            // may know. Receivers can thus drop them now instead of waiting for the expiry.
            std::lock_guard<std::mutex> lock(mutex);
            outbox.swap(lanOutbox);
            for (const Entry& e : entries)
                if (e.owner != 0 && reachableFromLan(e.advert))
                    outbox.push_back(lanMessage(false, e.advert));
        }
        for (const VXMsg& m : outbox)
            sendDatagram(m);
    }

    void closeLan() {
        if (udp >= 0)
            ::close(udp);
        if (wake >= 0)
            ::close(wake);
        udp = wake = -1;
    }
};

// ---- DiscoveryService

DiscoveryService::DiscoveryService(const ServiceOptions& options) : m_impl(std::make_unique<Impl>(options)) {}

// The threads hold pointers into the Impl, so they must be joined before it is freed.
DiscoveryService::~DiscoveryService() { stop(); }

// Opens both listeners and, if asked for, the LAN side before any thread exists, so an error can
// be undone by closing what was opened. Clearing `stopping` lets the service start again after a
// stop.
VXStatus DiscoveryService::start() {
    Impl& d = *m_impl;
    if (d.running.load())
        return vexa::VX_E_NOT_OPEN;
    d.stopping.store(false);
    const ServiceOptions& o = d.options;
    VXStatus st = d.queryListener.listen(vexa::VXSocketAddress(o.host, o.queryPort), 16);
    if (st == vexa::VX_OK)
        st = d.notifyListener.listen(vexa::VXSocketAddress(o.host, o.notifyPort), 16);
    if (st != vexa::VX_OK) {
        d.log.error("discovery: cannot listen on %s ports %d/%d (0x%08X)", o.host.c_str(), o.queryPort,
                    o.notifyPort, st);
        d.queryListener.close();
        d.notifyListener.close();
        return vexa::VX_E_NOT_OPEN;
    }
    if (!o.lanInterface.empty()) {
        st = d.openLan();
        if (st != vexa::VX_OK) {
            d.closeLan();
            d.queryListener.close();
            d.notifyListener.close();
            return st;
        }
    }
    d.running.store(true);
    d.queryThread = std::thread(&Impl::queryMain, &d);
    d.notifyThread = std::thread(&Impl::notifyMain, &d);
    if (d.udp >= 0)
        d.lanThread = std::thread(&Impl::lanMain, &d);
    d.log.info("discovery: listening on %s ports %d (query) and %d (notify)", o.host.c_str(), queryPort(),
               notifyPort());
    return vexa::VX_OK;
}

void DiscoveryService::stop() {
    Impl& d = *m_impl;
    if (!d.running.load())
        return;
    d.stopping.store(true);
    if (d.wake >= 0) {
        const uint64_t one = 1;
        (void)!write(d.wake, &one, sizeof one);
    }
    if (d.lanThread.joinable())
        d.lanThread.join();   // says goodbye while the adverts are still known
    // Once both accept threads are joined, no connection can be added, so the lists seen below are
    // complete.
    d.queryListener.interrupt();
    d.notifyListener.interrupt();
    if (d.queryThread.joinable())
        d.queryThread.join();
    if (d.notifyThread.joinable())
        d.notifyThread.join();
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        // Ends the unlimited wait in receive; deactivating the queues does the same for
        // subscribers in get.
        for (auto& p : d.publishers)
            p->socket->shutdown();
        for (auto& s : d.subscribers) {
            s->queue.deactivate();
            s->socket->shutdown();
        }
    }
    // Their threads end and mark themselves done; join them all.
    for (;;) {
        // reap takes the mutex itself, so it is called outside the lock. The loop repeats because
        // a publisher's thread still has to withdraw its adverts, under the same lock, before it
        // says done.
        d.reap(d.publishers);
        d.reap(d.subscribers);
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            if (d.publishers.empty() && d.subscribers.empty())
                break;
        }
        vexa::VXThread::sleep(5);
    }
    d.queryListener.close();
    d.notifyListener.close();
    d.closeLan();
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        // Clears what is left, such as adverts learned from other hosts and outbox messages queued
        // by the withdrawals after the LAN thread had ended.
        d.entries.clear();
        d.lanOutbox.clear();
    }
    d.running.store(false);
    d.log.info("discovery: stopped");
}

bool DiscoveryService::isRunning() const { return m_impl->running.load(); }

int DiscoveryService::queryPort() const { return m_impl->queryListener.localPort(); }

int DiscoveryService::notifyPort() const { return m_impl->notifyListener.localPort(); }

// A copy taken under the lock, with local and remote adverts together; later changes do not show
// in it.
std::vector<VXAdvert> DiscoveryService::adverts() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    std::vector<VXAdvert> out;
    for (const Entry& e : m_impl->entries)
        out.push_back(e.advert);
    return out;
}

// A connection that has ended stays in the list until the next reap, so only those not yet done
// are counted.
size_t DiscoveryService::subscriberCount() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return size_t(std::count_if(m_impl->subscribers.begin(), m_impl->subscribers.end(),
                                [](const auto& s) { return !s->done.load(); }));
}

} // namespace discovery
