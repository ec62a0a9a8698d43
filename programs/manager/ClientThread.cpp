#include "programs/manager/ClientThread.h"

#include <poll.h>

#include <exception>
#include "interfaces/clients/KestromProtocol.h"
#include "manager/Kestlib.h"
#include "model/Kestcore.h"

using namespace kestrom;
using vexa::VXMsg;
using vexa::VXMsgField;

namespace {

// Room a list reply keeps under the codec's limits: a show too big for one
// reply is listed as far as it fits, with a log line, rather than failing
// the whole reply and closing the link.
constexpr size_t kFieldBytes = 4 + 1 + 4;   // number, tag, integer
constexpr size_t kReplyBudget = vexa::VXMsgCodec::kMaxFrameLength - 64;

vexa::VXString boundedName(const vexa::VXString& text)
{
    if (text.size() <= vexa::VXMsgCodec::kMaxTextLength) return text;
    size_t n = vexa::VXMsgCodec::kMaxTextLength;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.left(n);
}

class ReplyBudget {
public:
    // Whether an entry of `fields` integers and one text of `textBytes` fits.
    bool take(size_t fields, size_t textBytes)
    {
        const size_t bytes = fields * kFieldBytes + 4 + textBytes + 4;
        if (m_fields + fields + 1 > vexa::VXMsgCodec::kMaxFieldCount || m_bytes + bytes > kReplyBudget) return false;
        m_fields += fields + 1;
        m_bytes += bytes;
        return true;
    }

private:
    size_t m_fields = 1;   // the status
    size_t m_bytes = 16;
};

const KestlibSceneRecord* findScene(const KestlibShowSnapshot& show, int id)
{
    for (const auto& s : show.scenes)
        if (s.id == id) return &s;
    for (const auto& s : show.effects)
        if (s.id == id) return &s;
    return nullptr;
}

const KestlibGroupRecord* findGroup(const KestlibShowSnapshot& show, int id)
{
    for (const auto& g : show.sceneGroups)
        if (g.id == id) return &g;
    for (const auto& g : show.effectGroups)
        if (g.id == id) return &g;
    return nullptr;
}

// How a request field was found. Only the two integer tags stand for each
// other: a text "10" or a bool true is no identifier.
enum class Read { Missing, Taken, WrongType };

Read readInt(const VXMsg& request, uint32_t field, int& value)
{
    const VXMsgField* f = request.findField(field);
    if (!f) return Read::Missing;
    if (f->type() != vexa::VXValue::Int32 && f->type() != vexa::VXValue::UInt32) return Read::WrongType;
    value = f->toInt32();
    return Read::Taken;
}

void addPair(VXMsg& reply, const char* key, const vexa::VXValue& value)
{
    reply.add(VXMsgField(FIELD_KEY, key));
    reply.add(FIELD_VALUE, value);
}

} // namespace

ClientThread::ClientThread(vexa::VXTcpSocket* socket, Kestlib& app)
    : m_tcp(socket), m_socket(socket, true), m_app(app)
{
    setName("ClientThread");
    if (socket) m_peer = socket->peerAddress().toString();
}

ClientThread::~ClientThread()
{
    stop(true);
}

void ClientThread::stop(bool wait)
{
    if (m_tcp) m_tcp->shutdown();
    vexa::VXThread::stop(wait);
}

int ClientThread::run()
{
    theAppLog.info("ClientThread: started");
    try {
        VXMsg request, reply;
        while (runnable()) {
            const vexa::VXStatus st = m_socket.receive(request);
            if (st == vexa::VX_E_TIMEOUT) theAppLog.warning("ClientThread: %s stalled inside a request - closing", m_peer.c_str());
            if (st != vexa::VX_OK) break;
            // A remote that gave up on a request resets its link; what the
            // kernel had already taken in is still readable after the reset,
            // but carrying it out now would come later than the remote's
            // bound (a click toggled twice).
            if (linkReset()) {
                theAppLog.warning("ClientThread: %s reset its link - request 0x%08X dropped", m_peer.c_str(),
                                  unsigned(request.getId()));
                break;
            }
            if (!handle(request, reply)) continue;
            if (m_socket.send(reply) != vexa::VX_OK) {
                theAppLog.error("Failed to send status message - closing socket");
                break;
            }
        }
    } catch (const std::exception& e) {
        theAppLog.error("ClientThread: %s", e.what());
    } catch (...) {
        theAppLog.error("ClientThread: unexpected failure");
    }
    if (m_tcp) m_tcp->close();
    theAppLog.info("ClientThread: stopped");
    return 0;
}

bool ClientThread::linkReset() const
{
    const int fd = m_tcp ? m_tcp->handle() : -1;
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

bool ClientThread::handle(const VXMsg& request, VXMsg& reply)
{
    if ((request.getId() & MSG_CLASS_MASK) != MSG_CLASS_REQUEST) return false;
    const uint32_t op = request.getId() & MSG_OPERATION_MASK;
    reply.clear();
    reply.setId(replyId(op));
    // Until the start-up's show is up, what a remote looks up or starts
    // would be the show about to be replaced: refused, never kept for later.
    if (m_app.startingUp() && op >= MSG_ENUM_SCENES && op <= MSG_STOP_SCENE) {
        sendStatus(reply, STATUS_INVALID_STATE, nullptr);
        return true;
    }
    switch (op) {
    case MSG_VERSION: getVersionInfo(reply); break;
    case MSG_ENUM_SCENES: enumerateScenes(request, reply); break;
    case MSG_ENUM_GROUPS: enumerateSceneGroups(request, reply); break;
    case MSG_SCENE_INFO: getSceneInfo(request, reply); break;
    case MSG_GROUP_INFO: getSceneGroupInfo(request, reply); break;
    case MSG_START_SCENE: startScene(request, reply, true); break;
    case MSG_STOP_SCENE: startScene(request, reply, false); break;
    case MSG_REJECTED_1:
    case MSG_REJECTED_2: rejectRequest(reply); break;
    default: sendStatus(reply, STATUS_INVALID_MESSAGE, "Invalid message ID"); break;
    }
    return true;
}

void ClientThread::getVersionInfo(VXMsg& reply)
{
    reply.add(VXMsgField(FIELD_PRODUCT, kProduct));
    reply.add(VXMsgField(FIELD_VERSION, kVersion));
}

void ClientThread::enumerateScenes(const VXMsg& request, VXMsg& reply)
{
    int type = 0, group = -1;
    if (readInt(request, FIELD_TYPE, type) == Read::WrongType || readInt(request, FIELD_GROUP_ID, group) == Read::WrongType)
        return sendStatus(reply, STATUS_BAD_PARAMETER, nullptr);
    const bool effects = type == 1;
    KestlibShowSnapshot show;
    m_app.snapshot(show);
    reply.add(VXMsgField(FIELD_STATUS, STATUS_OK));
    ReplyBudget budget;
    for (const KestlibSceneRecord& s : effects ? show.effects : show.scenes) {
        if (group >= 0 && s.groupid != group) continue;
        const vexa::VXString name = boundedName(s.name);
        if (!budget.take(3, name.size())) {
            theAppLog.warning("ClientThread: the scene list does not fit one reply; %s listed in part",
                              effects ? "effects" : "scenes");
            break;
        }
        reply.add(VXMsgField(FIELD_SCENE_ID, s.id));
        reply.add(VXMsgField(FIELD_GROUP_ID, s.groupid));
        reply.add(VXMsgField(FIELD_NAME, name));
        reply.add(VXMsgField(FIELD_STATE, s.status));
    }
}

void ClientThread::enumerateSceneGroups(const VXMsg& request, VXMsg& reply)
{
    int type = 0;
    if (readInt(request, FIELD_TYPE, type) == Read::WrongType) return sendStatus(reply, STATUS_BAD_PARAMETER, nullptr);
    const bool effects = type == 1;
    KestlibShowSnapshot show;
    m_app.snapshot(show);
    reply.add(VXMsgField(FIELD_STATUS, STATUS_OK));
    ReplyBudget budget;
    for (const KestlibGroupRecord& g : effects ? show.effectGroups : show.sceneGroups) {
        const vexa::VXString name = boundedName(g.name);
        if (!budget.take(1, name.size())) {
            theAppLog.warning("ClientThread: the group list does not fit one reply; listed in part");
            break;
        }
        reply.add(VXMsgField(FIELD_GROUP_ID, g.id));
        reply.add(VXMsgField(FIELD_NAME, name));
    }
}

void ClientThread::getSceneInfo(const VXMsg& request, VXMsg& reply)
{
    int id = 0;
    if (readInt(request, FIELD_ID, id) != Read::Taken) return sendStatus(reply, STATUS_BAD_PARAMETER, nullptr);
    KestlibShowSnapshot show;
    m_app.snapshot(show);
    const KestlibSceneRecord* s = findScene(show, id);
    if (!s) return sendStatus(reply, STATUS_NOT_FOUND, nullptr);
    reply.add(VXMsgField(FIELD_STATUS, STATUS_OK));
    addPair(reply, "id", vexa::VXValue(s->id));
    addPair(reply, "group", vexa::VXValue(s->groupid));
    addPair(reply, "name", vexa::VXValue(boundedName(s->name)));
    addPair(reply, "state", vexa::VXValue(s->status));
    addPair(reply, "fgcolor", vexa::VXValue(unsigned(s->fgColor)));
    addPair(reply, "bgcolor", vexa::VXValue(unsigned(s->bgColor)));
    addPair(reply, "effect", vexa::VXValue(s->effect));
}

void ClientThread::getSceneGroupInfo(const VXMsg& request, VXMsg& reply)
{
    int id = 0;
    if (readInt(request, FIELD_ID, id) != Read::Taken) return sendStatus(reply, STATUS_BAD_PARAMETER, nullptr);
    KestlibShowSnapshot show;
    m_app.snapshot(show);
    const KestlibGroupRecord* g = findGroup(show, id);
    if (!g) return sendStatus(reply, STATUS_NOT_FOUND, nullptr);
    reply.add(VXMsgField(FIELD_STATUS, STATUS_OK));
    addPair(reply, "id", vexa::VXValue(g->id));
    addPair(reply, "name", vexa::VXValue(boundedName(g->name)));
    addPair(reply, "fgcolor", vexa::VXValue(unsigned(g->fgColor)));
    addPair(reply, "bgcolor", vexa::VXValue(unsigned(g->bgColor)));
}

void ClientThread::startScene(const VXMsg& request, VXMsg& reply, bool start)
{
    int id = 0;
    if (readInt(request, FIELD_ID, id) != Read::Taken) return sendStatus(reply, STATUS_BAD_PARAMETER, nullptr);
    // The lookup and the play or stop happen under one app lock; a scene
    // that plays already (or does not play, for a stop) is left as it is.
    const unsigned st = start ? m_app.scenePlay(id) : m_app.sceneStop(id, false);
    if (st == vexa::VX_E_NOT_FOUND) return sendStatus(reply, STATUS_NOT_FOUND, nullptr);
    reply.add(VXMsgField(FIELD_STATUS, STATUS_OK));
}

void ClientThread::rejectRequest(VXMsg& reply)
{
    reply.add(VXMsgField(FIELD_STATUS, STATUS_NOT_SUPPORTED));
}

void ClientThread::sendStatus(VXMsg& reply, unsigned status, const char* text)
{
    reply.clear();
    // The error reply for an operation that does not exist has no class bits.
    if (status == STATUS_INVALID_MESSAGE) reply.setId(MSG_VERSION);
    reply.add(VXMsgField(FIELD_STATUS, status));
    if (text) reply.add(VXMsgField(FIELD_STATUS_TEXT, text));
}
