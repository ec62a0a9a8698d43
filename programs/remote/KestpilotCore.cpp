#include "programs/remote/KestpilotCore.h"

#include <algorithm>
#include "interfaces/clients/KestromProtocol.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"

using namespace kestrom;

namespace {

enum Action { KeepAlive = 1, State = 2, Added = 3, Deleted = 4, Cleared = 6, Loading = 7, Loaded = 8, Group = 11 };

int intField(const vexa::VXMsg& m, uint32_t number, int fallback)
{
    const vexa::VXMsgField* f = m.findField(number);
    return f ? f->toInt32() : fallback;
}

COLORREF colourField(const vexa::VXMsg& m, uint32_t number, COLORREF fallback)
{
    const vexa::VXMsgField* f = m.findField(number);
    return f ? COLORREF(f->toUInt32()) : fallback;
}

vexa::VXString textField(const vexa::VXMsg& m, uint32_t number)
{
    const vexa::VXMsgField* f = m.findField(number);
    return f ? f->toString() : vexa::VXString();
}

} // namespace

KestpilotCore::KestpilotCore(KestpilotView* view) : m_view(view), m_advertListener(this) {}

KestpilotCore::~KestpilotCore()
{
    shutdown();
}

void KestpilotCore::start(ManagerListenerSink* sink)
{
    m_managerListener.setSink(sink);
    m_managerListener.start();
    m_advertListener.start();
    // The command client's own thread links again after a reset link.
    m_client.start();
    startCommands();
}

void KestpilotCore::startCommands()
{
    if (!m_shutDown && !m_commands.running()) m_commands.start();
}

void KestpilotCore::shutdown()
{
    // Each thread is asked to stop, woken and joined: none is destroyed
    // while it runs.
    m_shutDown = true;
    m_advertListener.stop(true);
    m_managerListener.stop(true);
    // The job in progress (a request or a connect) is woken, not waited for.
    m_commands.stop(false);
    m_client.interrupt();
    m_commands.stop(true);
    m_client.stop(true);
    m_client.disconnect();
}

void KestpilotCore::addManager(const Connection& manager)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> g(m_managersLock);
        if (std::find(m_managers.begin(), m_managers.end(), manager) != m_managers.end()) return;
        m_managers.push_back(manager);
        first = m_managers.size() == 1;
    }
    theAppLog.info("Kestpilot: manager %s port %d announced", manager.host().c_str(), manager.port());
    if (first) m_managerListener.setConnection(manager);
}

void KestpilotCore::removeManager(const Connection& manager)
{
    Connection next;
    {
        std::lock_guard<std::mutex> g(m_managersLock);
        auto it = std::find(m_managers.begin(), m_managers.end(), manager);
        if (it != m_managers.end()) m_managers.erase(it);
        if (m_managers.empty()) return;
        next = m_managers.front();
    }
    // Takes effect only while the link is down.
    m_managerListener.setConnection(next);
}

std::vector<Connection> KestpilotCore::managers() const
{
    std::lock_guard<std::mutex> g(m_managersLock);
    return m_managers;
}

void KestpilotCore::changed(int kind)
{
    KestpilotView* view = m_view.load();
    if (!m_holdRedraw && view) view->listChanged(kind);
}

void KestpilotCore::setStatus(const vexa::VXString& text)
{
    m_statusText = text;
    if (KestpilotView* view = m_view.load()) view->setStatusText(text);
}

vexa::VXString KestpilotCore::where(const Connection& target) const
{
    return target.host() + " on port " + vexa::VXString::valueOf(target.port());
}

void KestpilotCore::handleNotification(const vexa::VXMsg& msg)
{
    if (m_linked && !m_heard) {
        // Any word of the manager's (its dump, a keep-alive) shows that it
        // runs, not only that the system took the connection.
        m_heard = true;
        m_silent = false;
        setStatus("Connected to " + where(m_managerListener.target()));
    }
    if (msg.getId() != MSG_NOTIFY) return;
    const vexa::VXMsgField* action = msg.findField(FIELD_ACTION);
    if (!action) return;
    const vexa::VXString name = textField(msg, FIELD_NAME);
    const int kind = intField(msg, FIELD_TYPE, 0) == 1 ? 1 : 2;
    const int id = intField(msg, FIELD_ID, 0);
    const int group = intField(msg, FIELD_GROUP_ID, 0);
    const int status = intField(msg, FIELD_STATE, 0);
    const COLORREF text = colourField(msg, FIELD_FGCOLOR, 0);
    const COLORREF bg = colourField(msg, FIELD_BGCOLOR, kDefaultButtonBg);
    EffectListModel& target = list(kind);
    switch (action->toInt32()) {
    case KeepAlive: break;
    case State:
    case Added:
        target.setButton(group, id, name, status, text, bg);
        changed(kind);
        break;
    case Deleted:
        target.removeButton(id);
        changed(kind);
        break;
    case Cleared:
    case Loading:
        m_scenes.clear();
        m_effects.clear();
        m_holdRedraw = false;
        changed(1);
        changed(2);
        if (action->toInt32() == Loading) m_holdRedraw = true;
        break;
    case Loaded:
        m_holdRedraw = false;
        changed(1);
        changed(2);
        break;
    case Group:
        target.setGroup(id, name, text, bg, true);
        changed(kind);
        break;
    default: break;
    }
}

void KestpilotCore::connectionChanged(bool linked, bool silent)
{
    const Connection target = m_managerListener.target();
    if (linked) {
        m_linked = true;
        m_heard = false;
        // The command link follows the notification link: (re)connected to
        // the manager just linked, on the command thread. The client's own
        // thread links again to these, never to the manager before.
        if (!target.isEmpty()) {
            m_client.setConnectionParameters(0, target.host(), target.port());
            startCommands();
            m_commands.post([this, target] { linkCommandClient(target); });
        }
        // A manager that did not answer before and has not yet now.
        setStatus((m_silent ? "No answer from the manager at " : "Waiting for the manager at ") + where(target));
        return;
    }
    m_linked = false;
    m_heard = false;
    m_client.setConnectionParameters(0, vexa::VXString(), 0);
    m_scenes.clear();
    m_effects.clear();
    m_holdRedraw = false;
    changed(1);
    changed(2);
    m_silent = silent && !target.isEmpty();
    if (m_silent)
        setStatus("No answer from the manager at " + where(target));
    else
        setStatus("Disconnected");
    // Then a command waiting for the manager gives up, not at its time-out:
    // its notice comes after the status that says why.
    abortCommand();
    m_commands.post([this] { m_client.disconnect(); });
}

void KestpilotCore::managerAwaited()
{
    // News that came after the link did change nothing.
    if (m_linked) return;
    const Connection target = m_managerListener.target();
    if (target.isEmpty()) return;
    // Announced anew: how an earlier link ended no longer says anything.
    m_silent = false;
    setStatus("Waiting for the manager at " + where(target));
}

void KestpilotCore::linkCommandClient(const Connection& target)
{
    if (m_client.isConnected() && (m_client.host() != target.host() || m_client.port() != target.port()))
        m_client.disconnect();
    if (!m_client.isConnected()) m_client.connect(target.host(), target.port());
}

void KestpilotCore::abortCommand()
{
    std::lock_guard<std::mutex> g(m_commandLock);
    // Only a command on an open link: an interrupt of a closed socket would
    // hold for its next connect.
    if (m_commandRunning && m_client.isConnected()) m_client.interrupt();
}

bool KestpilotCore::click(int kind, int id)
{
    const EffectListModel::Button* b = list(kind).find(id);
    if (!b) return false;
    const bool start = b->state == 0;
    const vexa::VXString name = b->name;
    startCommands();
    m_commands.post([this, kind, id, start, name] { runCommand(kind, id, start, name); });
    return true;
}

void KestpilotCore::runCommand(int kind, int id, bool start, const vexa::VXString& name)
{
    {
        std::lock_guard<std::mutex> g(m_commandLock);
        m_commandRunning = true;
    }
    // A link that dropped since (a manager restart) is tried once more.
    if (!m_client.isConnected()) {
        const Connection target = m_managerListener.target();
        if (m_managerListener.isLinked() && !target.isEmpty()) m_client.connect(target.host(), target.port());
    }
    unsigned status = 0;
    const bool done = start ? m_client.startScene(id, status) : m_client.stopScene(id, status);
    {
        std::lock_guard<std::mutex> g(m_commandLock);
        m_commandRunning = false;
    }
    if (done) return;
    theAppLog.warning("Kestpilot: %s of %s %d not carried out (0x%X)", start ? "start" : "stop",
                      kind == 1 ? "scene" : "effect", id, status);
    if (KestpilotView* view = m_view.load()) view->commandFailed(kind, failureText(kind, name, start, status));
}

vexa::VXString KestpilotCore::failureText(int kind, const vexa::VXString& name, bool start, unsigned status) const
{
    vexa::VXString why;
    switch (status) {
    case STATUS_TIMEOUT:
        why.format("the manager did not answer within %d s. The link to it was reset, so the command "
                   "cannot arrive later.",
                   (m_client.requestTimeout() + 999) / 1000);
        break;
    case STATUS_INVALID_STATE: why = "there is no link to the manager."; break;
    case vexa::VX_E_INTERRUPTED: why = "the link to the manager was lost."; break;
    case STATUS_NOT_FOUND: why = "the manager no longer has it."; break;
    default: why.format("the link to the manager failed (0x%X).", status); break;
    }
    vexa::VXString text;
    text.format("%s \"%s\" was not %s: ", kind == 1 ? "Scene" : "Effect", name.c_str(),
                start ? "started" : "stopped");
    return text + why + " Click it again to retry.";
}
