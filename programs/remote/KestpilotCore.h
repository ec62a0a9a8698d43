// What the remote program does, without its windows: the managers announced
// so far, the notification link to the first of them, the command link, the
// decoder of the manager's notifications (message 530) into the two button
// lists, and the clicks.
//
// Threads: addManager/removeManager come from the advert thread;
// handleNotification, connectionChanged and click run on the user-interface
// thread, which alone sends commands. The command link is connected when the
// notification link comes up and dropped when it goes down, so it follows
// the manager the remote is linked to, also after a restart. A command not
// answered in time resets it (nothing queued reaches the manager later), is
// reported as not carried out, and the client's own thread links again.
#pragma once
#include <mutex>
#include <vector>
#include "interfaces/clients/KestromClient.h"
#include "platform/vexanet/Connection.h"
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
    virtual void commandFailed(int kind, const vexa::VXString& text) { (void)kind; (void)text; }
};

class KestpilotCore : public AdvertListenerSink {
public:
    static constexpr COLORREF kDefaultButtonBg = 0x505050;

    explicit KestpilotCore(KestpilotView* view = nullptr);
    ~KestpilotCore() override;

    void setView(KestpilotView* view) { m_view = view; }
    // Starts the link thread (messages to `sink`), then the advert thread.
    void start(ManagerListenerSink* sink);
    // Stops both threads and waits for them; drops the command link.
    void shutdown();

    // Advert thread.
    void managerAppeared(const Connection& manager) override { addManager(manager); }
    void managerWithdrawn(const Connection& manager) override { removeManager(manager); }
    void addManager(const Connection& manager);
    void removeManager(const Connection& manager);
    std::vector<Connection> managers() const;

    // User-interface thread.
    void handleNotification(const vexa::VXMsg& msg);
    void connectionChanged(bool linked);
    // A released click on a button of the list of `kind`: start or stop,
    // carried out within the command link's request time-out or reported
    // to the view as not carried out. True when the manager confirmed it.
    bool click(int kind, int id);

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

    KestpilotView* m_view;
    AdvertListener m_advertListener;
    mutable std::mutex m_managersLock;
    std::vector<Connection> m_managers;
    ManagerListener m_managerListener;
    KestromClient m_client;
    EffectListModel m_scenes, m_effects;
    bool m_holdRedraw = false;
    vexa::VXString m_statusText = "Searching";
};
