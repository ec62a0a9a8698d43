/*
 * Answers DMX requests over TCP from a table of controllers held in memory. A listener thread
 * accepts clients and gives each a connection thread, which receives a message, lets handle()
 * apply it and build the reply, sends that, and then reports to replied() so that a shutdown is
 * signalled only after its answer. m_mutex guards the controllers, the counter, the shutdown flags
 * and the change handler; m_connMutex guards the list of connections, and the two are not held
 * together. Stopping ends the listener first and then the connections, so none can be added behind
 * its back.
 */
#include "services/dmxserver/DMXServer.h"

#include <algorithm>
#include <chrono>
#include "interfaces/clients/KestromProtocol.h"
#include "platform/vexacore/VXLog.h"
#include "platform/vexacore/VXMsgSocket.h"
#include "platform/vexacore/VXRealtime.h"
#include "services/common/ServiceCommandLine.h"

using namespace kestrom;
using vexa::VXMsg;
using vexa::VXMsgField;
using vexa::VXStatus;
using vexa::VXString;
using vexa::VXValue;

namespace dmxserver {

// Runs acceptLoop in its own thread. The destructor stops and joins here, while this class's
// members and run() still exist; the base destructor would be too late for that.
class DMXServer::Listener : public vexa::VXThread {
public:
    explicit Listener(DMXServer* server) : m_server(server) {}
    ~Listener() override { stop(true); }
    void stop(bool wait) override {
        // The order matters: first the request to stop, then the interrupt that wakes a waiting
        // accept, and last the wait for the thread if the caller wants it.
        VXThread::stop(false);
        m_server->m_listen.interrupt();
        VXThread::stop(wait);
    }

protected:
    int run() override {
        m_server->acceptLoop(*this);
        return 0;
    }

private:
    DMXServer* m_server;
};

// One client's thread. It owns the socket and its link only borrows it; the link is declared later
// and so is destroyed first.
class DMXServer::Connection : public vexa::VXThread {
public:
    Connection(DMXServer* server, vexa::VXTcpSocket* socket)
        : m_server(server), m_socket(socket), m_link(socket, false) {
        // Decided once from the peer's address and passed to handle() with every message, where it
        // determines who may shut the server down.
        m_ownMachine = service::isOwnAddress(socket->peerAddress().getHost());
        // Bounds a stall inside a message only; between messages the receive below waits without
        // limit, so an idle client stays connected.
        m_link.setFrameTimeout(server->m_options.frameTimeoutMs);
    }
    ~Connection() override { stop(true); }
    void stop(bool wait) override {
        VXThread::stop(false);
        // Shutting the socket down wakes a receive blocked in the thread. The object itself must
        // stay until the thread is joined, since run() still uses it.
        m_socket->shutdown();
        VXThread::stop(wait);
    }

protected:
    int run() override {
        // Asked for from inside the new thread, before the first message. The result is not looked
        // at, so the connection is served either way.
        if (m_server->m_options.realtime)
            vexa::VXRealtime::request("dmxserver connection");
        VXMsg msg;
        while (runnable()) {
            if (const VXStatus st = m_link.receive(msg, -1); st != vexa::VX_OK) {
                // A peer that closes normally, or a wake-up that did not break the link, ends the
                // thread without a warning.
                if (m_link.failed() && st != vexa::VX_E_CLOSED)
                    vexa::VXLog::platform().warning("dmxserver: link from %s closed: %s",
                                                    m_socket->peerAddress().toString().c_str(),
                                                    st == vexa::VX_E_TIMEOUT     ? "it stalled inside a message"
                                                    : st == vexa::VX_E_TOO_LARGE ? "a message over the limits"
                                                                                 : "a malformed message");
                break;
            }
            VXMsg reply;
            // A message that is not of the request class gets no answer, and the link stays open.
            if (!m_server->handle(msg, reply, m_ownMachine))
                continue;
            const VXStatus sent = m_link.send(reply);
            // Called even when the send failed, so waitForShutdown does not keep waiting for a
            // reply that can no longer go out.
            m_server->replied(msg);
            if (sent != vexa::VX_OK) {
                vexa::VXLog::platform().warning("dmxserver: failed to send a reply - closing the link");
                break;
            }
        }
        // Lets the peer see the end at once, although this object stays in the list until the next
        // reap().
        m_socket->shutdown();
        return 0;
    }

private:
    DMXServer* m_server;
    std::unique_ptr<vexa::VXTcpSocket> m_socket;
    vexa::VXMsgSocket m_link;
    bool m_ownMachine = false;
};

namespace {

// Accepts three integer types and refuses a missing field or any other type, leaving `out`
// untouched. Ranges are left to the caller.
bool intField(const VXMsg& msg, uint32_t number, int& out) {
    const VXMsgField* f = msg.findField(number);
    if (!f || (f->type() != VXValue::Int32 && f->type() != VXValue::UInt32 && f->type() != VXValue::UInt8))
        return false;
    out = f->toInt32();
    return true;
}

} // namespace

DMXServer::DMXServer(const ServerOptions& options) : m_options(options) {
    // A count outside the limits is clamped, not refused: -3 gives no controllers. Ids start at 1,
    // so index 0 holds controller 1.
    const int n = std::clamp(options.controllers, 0, kMaxControllers);
    m_controllers.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        Controller& c = m_controllers[size_t(i)];
        c.id = i + 1;
        c.type = options.controllerType;
        c.info.set("name", VXString(vexa::vxFormat("Stand-in universe %d", c.id)));
    }
}

DMXServer::~DMXServer() {
    stop();
}

VXStatus DMXServer::start() {
    // The listener object marks the server as started, even if its thread has ended by itself;
    // stop() has to come before another start().
    if (m_listener)
        return vexa::VX_E_NOT_OPEN;
    VXStatus st = m_listen.listen(vexa::VXSocketAddress(m_options.bind, m_options.port), 8);
    if (st != vexa::VX_OK) {
        m_listen.close();
        return st;
    }
    // Read back from the socket, since with port 0 the system picks the number.
    m_port = m_listen.localPort();
    m_listener = std::make_unique<Listener>(this);
    st = m_listener->start();
    if (st != vexa::VX_OK) {
        // Undone completely, so that start() can be tried again.
        m_listener.reset();
        m_listen.close();
    }
    return st;
}

void DMXServer::stop() {
    if (m_listener) {
        // Joined before the socket is closed, because acceptLoop uses it, and before reap(true),
        // because the loop could otherwise add a connection afterwards. Calling stop() again, or
        // without a start, finds nothing to do.
        m_listener->stop(true);
        m_listener.reset();
    }
    m_listen.close();
    reap(true);
}

bool DMXServer::isRunning() const {
    return m_listener && m_listener->running();
}

void DMXServer::acceptLoop(Listener& listener) {
    while (listener.runnable()) {
        vexa::VXTcpSocket* client = nullptr;
        // The time limit makes the loop come round for reap() even when no client arrives.
        VXStatus st = m_listen.accept(client, 500);
        // Must come before the lock below: reap() takes m_connMutex itself, and a std::mutex
        // cannot be locked twice by one thread.
        reap(false);
        if (st == vexa::VX_E_TIMEOUT)
            continue;
        // Also the way out after the listener's interrupt.
        if (st != vexa::VX_OK)
            break;
        // Requests and replies are small; without this, Nagle's algorithm may hold a reply back.
        client->setOption(vexa::VXSocket::OptionNoDelay, 1);
        std::lock_guard<std::mutex> lock(m_connMutex);
        // Counts list entries, including a thread that ended since the reap() above. With a
        // maximum of 2 and two entries, the third client is told "Too many connections (2)".
        if (int(m_connections.size()) >= m_options.maxConnections) {
            // Told why, so a manager's log says more than "closed". A fresh
            // socket takes a small frame without blocking.
            vexa::VXLog::platform().warning("dmxserver: connection from %s refused, %d open",
                                            client->peerAddress().toString().c_str(), int(m_connections.size()));
            // Passing true hands the client to this link, which disposes of it at the end of the
            // block.
            vexa::VXMsgSocket link(client, true);
            link.send(refusal(int(m_connections.size())));
            // Unread input would turn the close into a reset that may cost the
            // peer the reply: take what already came.
            char drain[512];
            size_t got = 0;
            // A wait of 0 takes only what has already arrived, so a silent client cannot hold up
            // the accept loop.
            while (client->receive(drain, sizeof drain, got, 0) == vexa::VX_OK) {
            }
            client->shutdown();
            continue;
        }
        // The connection owns the client from here on; if its thread does not start, both go when
        // `c` does.
        auto c = std::make_unique<Connection>(this, client);
        if (c->start() == vexa::VX_OK)
            m_connections.push_back(std::move(c));
    }
}

void DMXServer::reap(bool all) {
    // Entries are moved out under the lock and destroyed after it. Destruction joins a thread, and
    // that thread may be in a change handler that calls connectionCount(), which needs the same
    // lock: joining while holding it would deadlock.
    std::vector<std::unique_ptr<Connection>> done;
    {
        std::lock_guard<std::mutex> lock(m_connMutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            // Without `all` only ended threads are taken, so the accept loop is not held up by a
            // live one.
            if (all || (*it)->stopped()) {
                done.push_back(std::move(*it));
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    done.clear();   // each joins its thread
}

void DMXServer::dropConnections() {
    std::lock_guard<std::mutex> lock(m_connMutex);
    // Does not wait: the entries stay until the next reap(), and the listener goes on accepting
    // new clients.
    for (auto& c : m_connections)
        c->stop(false);
}

int DMXServer::connectionCount() const {
    std::lock_guard<std::mutex> lock(m_connMutex);
    int n = 0;
    // Ended threads not yet reaped are left out, so this may be lower than the number compared
    // with maxConnections.
    for (const auto& c : m_connections)
        n += c->running() ? 1 : 0;
    return n;
}

bool DMXServer::waitForShutdown(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate covers a reply sent before the call, which returns true at once, and spurious
    // wake-ups. False means the time ran out. start() and stop() leave the flag set.
    return m_shutdownCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_shutdownReplied; });
}

void DMXServer::replied(const VXMsg& request) {
    if ((request.getId() & MSG_OPERATION_MASK) != MSG_SHUTDOWN)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A shutdown request refused for a client on another machine also gets here, but left
    // m_shutdown false and so wakes nobody.
    if (m_shutdown) {
        m_shutdownReplied = true;
        m_shutdownCond.notify_all();
    }
}

bool DMXServer::shutdownRequested() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // True as soon as the request is accepted, which is before its reply is out.
    return m_shutdown;
}

void DMXServer::onChange(ChangeHandler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // handle() calls a copy taken earlier, so the previous handler may still run shortly after
    // this returns; what it uses must live that long.
    m_onChange = std::move(handler);
}

// The caller holds m_mutex while it uses the result. The pointer stays good because the vector
// gets its size in the constructor and is not resized by any method here.
DMXServer::Controller* DMXServer::find(int id) {
    for (Controller& c : m_controllers)
        if (c.id == id)
            return &c;
    return nullptr;
}

const DMXServer::Controller* DMXServer::find(int id) const {
    return const_cast<DMXServer*>(this)->find(id);
}

int DMXServer::channelValue(int controller, int channel) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Controller* c = find(controller);
    // -1 cannot be mistaken for a level, as those are 0 to 255.
    if (!c || channel < 0 || channel >= kSlots)
        return -1;
    return c->values[size_t(channel)];
}

int DMXServer::maxChannel(int controller) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Controller* c = find(controller);
    return c ? c->maxChannel : -1;
}

uint64_t DMXServer::requestCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

VXMsg DMXServer::refusal(int open) {
    VXMsg msg(MSG_VERSION);   // the error reply: no class bits
    msg.add(VXMsgField(FIELD_STATUS, unsigned(vexa::VX_E_TOO_LARGE)));
    msg.add(VXMsgField(FIELD_STATUS_TEXT, vexa::vxFormat("Too many connections (%d)", open)));
    return msg;
}

// Returns false only for a message outside the request class; otherwise `reply` is filled, errors
// included. The table is read and changed under one lock, so a reply shows a consistent state.
bool DMXServer::handle(const VXMsg& request, VXMsg& reply, bool ownMachine) {
    if ((request.getId() & MSG_CLASS_MASK) != MSG_CLASS_REQUEST)
        return false;
    const uint32_t op = request.getId() & MSG_OPERATION_MASK;
    reply = VXMsg(replyId(op));
    // These carry a change past the end of the lock to the handler call at the bottom; changed
    // stays -1 when nothing changed.
    int changed = -1, oldValue = 0, newValue = 0, changedController = 0;
    ChangeHandler handler;
    unsigned status = STATUS_OK;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_requests;
        int id = 0, channel = 0, value = 0;
        Controller* c = nullptr;
        // The controller of every request from 512 on.
        if (op >= MSG_SET_CHANNEL && op != MSG_ENUM_CONTROLLERS && op <= MSG_GET_CONTROLLER_INFO) {
            // A non-zero status from here means `c` is null or was not looked up, which is why the
            // cases below test status before they touch it.
            if (!intField(request, FIELD_CONTROLLER, id))
                status = STATUS_BAD_PARAMETER;
            else if (!(c = find(id)))
                status = STATUS_NOT_FOUND;
        }
        switch (op) {
        case MSG_VERSION:
            // The version reply carries no status field, so it returns before the common tail.
            reply.add(VXMsgField(FIELD_PRODUCT, kProduct));
            reply.add(VXMsgField(FIELD_VERSION, kVersion));
            return true;
        case MSG_SHUTDOWN:
            if (ownMachine) {
                m_shutdown = true;   // waitForShutdown wakes once the reply is out
            } else {
                status = STATUS_NOT_SUPPORTED;
            }
            break;
        case MSG_SET_CHANNEL:
            if (status)
                break;
            // A missing field or a value such as 300 is a bad parameter, while a channel outside 0
            // to kSlots - 1 is an invalid state. Setting the value a channel already has succeeds
            // without a print or a handler call.
            if (!intField(request, FIELD_CHANNEL, channel) || !intField(request, FIELD_VALUE, value) || value < 0 ||
                value > 255)
                status = STATUS_BAD_PARAMETER;
            else if (channel < 0 || channel >= kSlots)
                status = STATUS_INVALID_STATE;
            else if (c->values[size_t(channel)] != value) {
                changed = channel;
                changedController = c->id;
                oldValue = c->values[size_t(channel)];
                newValue = value;
                c->values[size_t(channel)] = uint8_t(value);
                // Copied under the lock, since onChange() may replace it from another thread.
                handler = m_onChange;
                if (m_options.print) {
                    // Printed while the lock is held, so the lines appear in the order of the
                    // changes.
                    fprintf(m_options.print, "controller %d channel %d = %d\n", c->id, channel, value);
                    fflush(m_options.print);
                }
            }
            break;
        case MSG_GET_CHANNEL:
            if (status)
                break;
            if (!intField(request, FIELD_CHANNEL, channel))
                status = STATUS_BAD_PARAMETER;
            else if (channel < 0 || channel >= kSlots)
                status = STATUS_INVALID_STATE;
            else
                value = c->values[size_t(channel)];
            break;
        case MSG_SET_MAX_CHANNEL:
            if (status)
                break;
            // kSlots itself is allowed here, unlike for a channel index. The number is only stored
            // and reported: setting or reading a channel does not consult it.
            if (!intField(request, FIELD_VALUE, value) || value < 0 || value > kSlots)
                status = STATUS_BAD_PARAMETER;
            else
                c->maxChannel = value;
            break;
        case MSG_GET_MAX_CHANNEL:
            if (!status)
                value = c->maxChannel;
            break;
        case MSG_ENUM_CONTROLLERS:
            break;
        case MSG_SET_CONTROLLER_INFO:
            if (status)
                break;
            if (!intField(request, FIELD_TYPE, value)) {
                status = STATUS_BAD_PARAMETER;
                break;
            }
            c->type = value;
            // The new information replaces the old as a whole; keys not sent again are gone.
            c->info.clear();
            {
                // Fields are read in order and a value belongs to the key just before it. The
                // sequence key a, key b, value 1, value 2 stores only b=1: a is overwritten before
                // it gets a value, and 2 has no key left.
                VXString key;
                for (const VXMsgField& f : request.fields()) {
                    if (f.number() == FIELD_KEY) {
                        key = f.toString();
                    } else if (f.number() == FIELD_VALUE) {
                        if (!key.empty())
                            c->info.set(key, f.value());
                        key.clear();
                    }
                }
            }
            break;
        case MSG_GET_CONTROLLER_INFO:
            break;
        default:
            // Replaces the reply prepared above with one that has the same bare id as the refusal.
            reply = VXMsg(MSG_VERSION);
            reply.add(VXMsgField(FIELD_STATUS, STATUS_INVALID_MESSAGE));
            reply.add(VXMsgField(FIELD_STATUS_TEXT, "Invalid message ID"));
            return true;
        }
        reply.add(VXMsgField(FIELD_STATUS, status));
        // Data follows only a good status, which for the controller requests also guarantees that
        // `c` is set.
        if (status == STATUS_OK) {
            if (op == MSG_GET_CHANNEL || op == MSG_GET_MAX_CHANNEL)
                reply.add(VXMsgField(FIELD_VALUE, value));
            else if (op == MSG_ENUM_CONTROLLERS)
                for (const Controller& e : m_controllers)
                    reply.add(VXMsgField(FIELD_CONTROLLER, e.id));
            else if (op == MSG_GET_CONTROLLER_INFO) {
                reply.add(VXMsgField(FIELD_TYPE, c->type));
                for (int i = 0; i < c->info.size(); ++i) {
                    // Key before value, the same order in which MSG_SET_CONTROLLER_INFO reads the
                    // pairs.
                    reply.add(VXMsgField(FIELD_KEY, c->info.keyAt(i)));
                    reply.add(VXMsgField(FIELD_VALUE, c->info.valueAt(i)));
                }
            }
        }
    }
    // Called with the lock released, so the handler may use channelValue() and the like, which
    // lock m_mutex. In return, calls from two connections may overlap or arrive in another order
    // than the changes, and a slow handler delays its client's reply.
    if (changed >= 0 && handler)
        handler(changedController, changed, oldValue, newValue);
    return true;
}

} // namespace dmxserver
