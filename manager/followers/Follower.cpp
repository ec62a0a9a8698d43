/*
 * Feeds one connected remote from a thread of its own and builds the messages it is sent. Other
 * threads hand messages over through add(), which queues a copy; run() sends the dump first and
 * then works through the queue, so whatever was queued meanwhile follows the dump. Sends go
 * through sendNow(), which stamps their start so that another thread can see through
 * sendBlockedMs() how long one has hung. stop() shuts the connection down and wakes the queue,
 * while run() closes the socket and empties the queue on its way out.
 */
#include "manager/followers/Follower.h"

#include <chrono>
#include <memory>
#include "model/DMXScene.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXException.h"

namespace {

// Steady clock, so a change of the wall clock neither stretches nor cuts short the keep-alive and
// send time-outs.
int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Action numbers pass unchanged from the caller into FIELD_ACTION, so a value changed on one side
// only must fail the build.
static_assert(int(Follower::ActionKeepAlive) == kNotifyKeepAlive && int(Follower::ActionState) == kNotifySceneState &&
                  int(Follower::ActionAdded) == kNotifySceneAdded &&
                  int(Follower::ActionDeleted) == kNotifySceneDeleted &&
                  int(Follower::ActionCleared) == kNotifyCleared && int(Follower::ActionLoading) == kNotifyLoadStart &&
                  int(Follower::ActionLoaded) == kNotifyLoadDone && int(Follower::ActionGroup) == kNotifyGroup,
              "the application object and the followers must agree on the actions");

// A text the codec refuses would end every follower at every send of it:
// cut it to the limit, on a character boundary.
vexa::VXString boundedText(const vexa::VXString& text)
{
    if (text.size() <= vexa::VXMsgCodec::kMaxTextLength) return text;
    // text[n] is the first byte cut off. While it is a UTF-8 continuation byte (10xxxxxx) the cut
    // moves back: with a three-byte character starting at limit - 1, n ends at limit - 1 and the
    // whole character is dropped.
    size_t n = vexa::VXMsgCodec::kMaxTextLength;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.left(n);
}

} // namespace

// ---- Follower

Follower::Follower(vexa::VXTcpSocket* socket, bool owns, FollowerSnapshotFn snapshot, size_t queueCapacity)
    : m_socket(socket, owns), m_queue(queueCapacity), m_snapshot(std::move(snapshot))
{
    if (socket) m_peer = socket->peerAddress().toString();
    setName("Follower " + m_peer);
}

Follower::~Follower()
{
    // Joins the thread before the members go, since run() uses the socket and the queue until its
    // end.
    stop(true);
}

bool Follower::add(const vexa::VXMsg& msg)
{
    if (!runnable() || !m_queue.isActive()) return false;
    auto copy = std::make_unique<vexa::VXMsg>(msg);
    // The queue owns the copy only once add() succeeds; on a refusal the unique_ptr still frees
    // it.
    if (m_queue.add(copy.get())) {
        copy.release();
        return true;
    }
    // A refusal by a queue that is still active means it is full. The exchange lets just one of
    // several concurrent callers log and stop, and stop(false) does not wait, as the caller may
    // hold locks.
    if (m_queue.isActive() && !m_overflowed.exchange(true)) {
        theAppLog.warning("Follower %s: %zu messages behind, dropping it", m_peer.c_str(), m_queue.size());
        stop(false);
    }
    return false;
}

void Follower::stop(bool wait)
{
    // shutdown(), not close(): it wakes a send blocked on a full socket and
    // leaves the descriptor to the follower's own thread.
    if (vexa::VXTcpSocket* s = m_socket.socket()) s->shutdown();
    m_queue.interrupt();
    vexa::VXThread::stop(wait);
}

void Follower::shutdown()
{
    // Deactivated before the stop, so that add() refuses new messages while the thread winds down.
    m_queue.deactivate();
    stop(true);
}

void Follower::wakeup()
{
    m_queue.interrupt();
}

int64_t Follower::sendBlockedMs() const
{
    // Read once into a local: a send that ends between the test and the subtraction would
    // otherwise yield the time since zero.
    const int64_t since = m_sendSince.load(std::memory_order_acquire);
    return since == 0 ? 0 : nowMs() - since;
}

KestlibSceneRecord Follower::sceneRecord(const DMXScene& scene)
{
    KestlibSceneRecord r;
    r.id = scene.id();
    r.effect = scene.effect();
    r.name = scene.name();
    r.status = scene.status();
    r.fgColor = scene.fgColor();
    r.bgColor = scene.bgColor();
    r.groupid = scene.groupid();
    return r;
}

KestlibGroupRecord Follower::groupRecord(const DMXSceneGroup& group)
{
    return {group.id(), group.name(), group.fgColor(), group.bgColor()};
}

void Follower::msgNotifyScene(vexa::VXMsg& msg, const DMXScene* scene, int action)
{
    // Live scenes are turned into records first, so notifications and the dump share one builder
    // and carry the same fields.
    msgNotifyScene(msg, sceneRecord(*scene), action);
}

void Follower::msgNotifyScene(vexa::VXMsg& msg, const KestlibSceneRecord& scene, int action)
{
    msg.clear();
    msg.setId(MSG_NOTIFY);
    msg.add(vexa::VXMsgField(FIELD_ACTION, action));
    msg.add(vexa::VXMsgField(FIELD_TYPE, scene.effect ? int(KindEffect) : int(KindScene)));
    msg.add(vexa::VXMsgField(FIELD_ID, scene.id));
    msg.add(vexa::VXMsgField(FIELD_NAME, boundedText(scene.name)));
    msg.add(vexa::VXMsgField(FIELD_STATE, scene.status));
    msg.add(vexa::VXMsgField(FIELD_FGCOLOR, unsigned(scene.fgColor)));
    msg.add(vexa::VXMsgField(FIELD_BGCOLOR, unsigned(scene.bgColor)));
    msg.add(vexa::VXMsgField(FIELD_GROUP_ID, scene.groupid));
}

void Follower::msgNotifyGroup(vexa::VXMsg& msg, const DMXSceneGroup* group, int kind, int action)
{
    msgNotifyGroup(msg, groupRecord(*group), kind, action);
}

void Follower::msgNotifyGroup(vexa::VXMsg& msg, const KestlibGroupRecord& group, int kind, int action)
{
    msg.clear();
    msg.setId(MSG_NOTIFY);
    msg.add(vexa::VXMsgField(FIELD_ACTION, action));
    msg.add(vexa::VXMsgField(FIELD_TYPE, kind));
    msg.add(vexa::VXMsgField(FIELD_ID, group.id));
    msg.add(vexa::VXMsgField(FIELD_NAME, boundedText(group.name)));
    msg.add(vexa::VXMsgField(FIELD_FGCOLOR, unsigned(group.fgColor)));
    msg.add(vexa::VXMsgField(FIELD_BGCOLOR, unsigned(group.bgColor)));
}

void Follower::msgNotifyAction(vexa::VXMsg& msg, int action, const vexa::VXString& text)
{
    msg.clear();
    msg.setId(MSG_NOTIFY);
    msg.add(vexa::VXMsgField(FIELD_ACTION, action));
    msg.add(vexa::VXMsgField(FIELD_TEXT, boundedText(text)));
}

void Follower::msgKeepAlive(vexa::VXMsg& msg)
{
    msg.clear();
    msg.setId(MSG_NOTIFY);
    msg.add(vexa::VXMsgField(FIELD_ACTION, int(ActionKeepAlive)));
}

unsigned Follower::sendNow(const vexa::VXMsg& msg)
{
    // Setting the low bit moves an even stamp 1 ms ahead at most, for example 5000 to 5001.
    m_sendSince.store(nowMs() | 1, std::memory_order_release);   // never 0 while sending
    unsigned st = m_socket.send(msg);
    m_sendSince.store(0, std::memory_order_release);
    if (st == vexa::VX_E_TOO_LARGE) {
        // Nothing was sent, the stream is still in step: skip the message.
        theAppLog.warning("Follower %s: a notification over the size limit was not sent", m_peer.c_str());
        st = vexa::VX_OK;
    }
    return st;
}

unsigned Follower::doInitialUpdate()
{
    // A copy taken under the app lock; nothing is sent while it is held, and
    // the live lists are never walked from here.
    KestlibShowSnapshot show;
    if (m_snapshot) {
        try {
            m_snapshot(show);
        } catch (const std::exception& e) {
            // A failed copy ends the follower like a failed send: the non-zero status keeps run()
            // out of its loop.
            theAppLog.error("Follower %s: could not copy the show: %s", m_peer.c_str(), e.what());
            return vexa::VX_E_FAILED;
        }
    }
    vexa::VXMsg msg;
    unsigned st;
    msgNotifyAction(msg, ActionCleared, "");
    if ((st = sendNow(msg)) != 0) return st;
    msgNotifyAction(msg, ActionLoading, "");
    if ((st = sendNow(msg)) != 0) return st;
    // Groups go before the scenes and effects, whose records refer to them by group id. A change
    // raised after the follower was listed but before the copy was taken can reach the remote
    // twice, in the dump and again from the queue.
    for (const KestlibGroupRecord& g : show.sceneGroups) {
        msgNotifyGroup(msg, g, KindScene, ActionGroup);
        if ((st = sendNow(msg)) != 0) return st;
    }
    for (const KestlibGroupRecord& g : show.effectGroups) {
        msgNotifyGroup(msg, g, KindEffect, ActionGroup);
        if ((st = sendNow(msg)) != 0) return st;
    }
    for (const auto* list : {&show.scenes, &show.effects})
        for (const KestlibSceneRecord& s : *list) {
            msgNotifyScene(msg, s, ActionAdded);
            if ((st = sendNow(msg)) != 0) return st;
        }
    msgNotifyAction(msg, ActionLoaded, "");
    return sendNow(msg);
}

bool Follower::peerGone()
{
    vexa::VXTcpSocket* s = m_socket.socket();
    if (!s) return true;
    char buf[512];
    // A remote has nothing to say on this link; what it sends is dropped,
    // a bounded amount per look.
    for (int i = 0; i < 8; ++i) {
        // Time-out 0 makes this a poll. Eight reads of 512 bytes take at most 4096 bytes per look,
        // so a talkative remote cannot hold up the sending; the rest waits for the next look.
        size_t n = 0;
        const vexa::VXStatus st = s->receive(buf, sizeof buf, n, 0);
        if (st == vexa::VX_OK) continue;
        // A time-out or an interruption just means nothing to read now; any other failure counts
        // as the end of the connection.
        return st != vexa::VX_E_TIMEOUT && st != vexa::VX_E_INTERRUPTED;
    }
    return false;
}

int Follower::run()
{
    theAppLog.info("Follower %s started", m_peer.c_str());
    unsigned st = doInitialUpdate();
    m_status.store(st, std::memory_order_release);
    int64_t lastSend = nowMs();
    int64_t lastCheck = lastSend;
    vexa::VXMsg keepAlive;
    msgKeepAlive(keepAlive);
    while (st == 0 && runnable()) {
        const int64_t now = nowMs();
        // Sleeps until the keep-alive is due, but no longer than one peer check: 950 ms after the
        // last send it waits 50 ms, 100 ms after it 900 is cut to 200, and an overdue keep-alive
        // gives 0.
        int wait = int(kKeepAliveMs - (now - lastSend));
        if (wait > kPeerCheckMs) wait = kPeerCheckMs;
        if (wait < 0) wait = 0;
        std::unique_ptr<vexa::VXMsg> msg;
        try {
            msg.reset(m_queue.get(wait));
        } catch (const vexa::VXQueueTimeoutException&) {
        } catch (const vexa::VXQueueInterruptedException&) {
            // Back to the loop condition, which sees whether the interruption came with a stop. A
            // time-out instead falls through to the checks below with no message.
            continue;
        } catch (const vexa::VXQueueInactiveException&) {
            break;
        }
        if (msg) {
            if (m_socket.isConnected()) {
                st = sendNow(*msg);
                lastSend = nowMs();
            }
        }
        // Timed by the clock rather than by idle turns, so a steady flow of messages does not put
        // off the check.
        if (st == 0 && nowMs() - lastCheck >= kPeerCheckMs) {
            lastCheck = nowMs();
            if (peerGone()) {
                if (runnable()) theAppLog.info("Follower %s: the remote closed the connection", m_peer.c_str());
                break;
            }
        }
        if (st == 0 && !msg && nowMs() - lastSend >= kKeepAliveMs) {
            if (!m_socket.isConnected()) break;
            st = sendNow(keepAlive);
            lastSend = nowMs();
        }
        m_status.store(st, std::memory_order_release);
    }
    // After a requested stop a failing send is expected, because stop() shut the socket down under
    // it, so it is not logged.
    if (st != 0 && runnable())
        theAppLog.info("Follower %s: send failed (0x%08X)", m_peer.c_str(), st);
    m_status.store(st, std::memory_order_release);
    // Ours to close: no other thread releases this descriptor.
    if (vexa::VXTcpSocket* s = m_socket.socket()) s->close();
    // Deactivated before it is emptied, so that add() refuses further messages once the clear has
    // run.
    m_queue.deactivate();
    m_queue.clear();
    // The base version, as the socket is already closed. It matters when the loop ended by itself:
    // runnable() must turn false although nobody called stop(). No wait, since a thread cannot
    // join itself.
    vexa::VXThread::stop(false);
    theAppLog.info("Follower %s stopped", m_peer.c_str());
    return st == 0 ? 0 : 1;
}
