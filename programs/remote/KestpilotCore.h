// What the remote program does, without its windows: the managers announced
// so far, the notification link to the first of them, the command link, the
// decoder of the manager's notifications (message 530) into the two button
// lists, and the clicks.
//
// Threads: addManager/removeManager come from the advert thread;
// handleNotification, connectionChanged and click run on the user-interface
// thread. Commands (and the command link's connects) run on the command
// thread, so the windows go on showing the link's state while the manager
// is slow or gone. The command link is connected when the notification link
// comes up and dropped when it goes down (a command waiting then gives up at
// once), so it follows the manager the remote is linked to, also after a
// restart. A command not answered in time resets it (nothing queued reaches
// the manager later), is reported as not carried out, and the client's own
// thread links again.
//
// The status says "Connected to" only once the manager has said something on
// the link: a manager that is frozen still has its connections taken by the
// system, but never answers.
#pragma once
#include <atomic>
#include <mutex>
#include <vector>
#include "interfaces/clients/KestromClient.h"
#include "platform/vexanet/Connection.h"
#include "programs/remote/CommandThread.h"
#include "programs/remote/EffectListModel.h"
#include "programs/remote/ManagerListener.h"

class KestpilotView {
public:
    virtual ~KestpilotView() = default;
    virtual void setStatusText(const vexa::VXString& text) = 0;
    // The list of `kind` (1 scenes, 2 effects) changed; lay it out and repaint.
    virtual void listChanged(int kind) = 0;
    // A click on a button of the list of `kind` was not carried out; `text`
    // (plain, with the scene's name) says which scene or effect and why.
    // Called on the command thread.
    virtual void commandFailed(int kind, const vexa::VXString& text) { (void)kind; (void)text; }
};

class KestpilotCore : public AdvertListenerSink {
public:
    static constexpr COLORREF kDefaultButtonBg = 0x505050;

    explicit KestpilotCore(KestpilotView* view = nullptr);
    ~KestpilotCore() override;

    void setView(KestpilotView* view) { m_view.store(view); }
    // Starts the link thread (messages to `sink`), then the advert thread.
    void start(ManagerListenerSink* sink);
    // Stops the threads and waits for them; drops the command link.
    void shutdown();

    // Advert thread.
    void managerAppeared(const Connection& manager) override { addManager(manager); }
    void managerWithdrawn(const Connection& manager) override { removeManager(manager); }
    void addManager(const Connection& manager);
    void removeManager(const Connection& manager);
    std::vector<Connection> managers() const;

    // User-interface thread.
    void handleNotification(const vexa::VXMsg& msg);
    // `silent`: the link went down because the manager said nothing.
    void connectionChanged(bool linked, bool silent = false);
    // The target was announced while the link is down (a manager that is
    // starting, or one found again): it is waited for by name.
    void managerAwaited();
    // A released click on a button of the list of `kind`: start or stop,
    // queued for the command thread, carried out within the command link's
    // request time-out or reported to the view as not carried out. False
    // when there is no such button.
    bool click(int kind, int id);
    // No command is queued or running.
    bool commandsIdle() const { return m_commands.idle(); }

    EffectListModel& list(int kind) { return kind == 1 ? m_scenes : m_effects; }
    bool holdRedraw() const { return m_holdRedraw; }
    const vexa::VXString& statusText() const { return m_statusText; }
    ManagerListener& managerListener() { return m_managerListener; }
    AdvertListener& advertListener() { return m_advertListener; }
    KestromClient& client() { return m_client; }

private:
    void changed(int kind);
    void setStatus(const vexa::VXString& text);
    vexa::VXString failureText(int kind, const vexa::VXString& name, bool start, unsigned status) const;
    // Command thread.
    void runCommand(int kind, int id, bool start, const vexa::VXString& name);
    void linkCommandClient(const Connection& target);
    // Wakes a command that waits for the manager's reply.
    void abortCommand();
    // The command thread runs from the first need until shutdown.
    void startCommands();
    vexa::VXString where(const Connection& target) const;

    std::atomic<KestpilotView*> m_view;
    AdvertListener m_advertListener;
    mutable std::mutex m_managersLock;
    std::vector<Connection> m_managers;
    ManagerListener m_managerListener;
    KestromClient m_client;
    CommandThread m_commands;
    std::mutex m_commandLock;
    bool m_commandRunning = false;      // guarded by m_commandLock
    bool m_shutDown = false;
    EffectListModel m_scenes, m_effects;
    bool m_holdRedraw = false;
    bool m_linked = false;              // the notification link is up
    bool m_heard = false;               // the manager said something on it
    bool m_silent = false;              // the last link ended in silence
    vexa::VXString m_statusText = "Searching";
};
