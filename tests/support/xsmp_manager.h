// A session manager of the test's own, speaking XSMP through libSM and
// libICE: a program started with its `sessionManager()` in the environment
// registers with it, and the test logs the session out with the interaction
// style it picks, then tells the program to go, as a desktop does. All ICE
// work runs on one thread of its own; the test waits on what the program
// answered, with deadlines of deadline.h.
#pragma once
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/deadline.h"

namespace testsupport {

class XsmpManager {
public:
    XsmpManager()
    {
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
        char error[256] = "";
        // A program that dies is an I/O error on its link: that link is
        // closed, where ICE's own handler would end the test.
        IceSetIOErrorHandler([](IceConn) {});
        if (!SmsInitialize("kestrom-tests", "1", &XsmpManager::newClient, this, &XsmpManager::anyHost, sizeof error,
                           error))
            return;
        if (!IceListenForConnections(&m_listenCount, &m_listen, sizeof error, error) || m_listenCount <= 0) return;
        for (int i = 0; i < m_listenCount; ++i) IceSetHostBasedAuthProc(m_listen[i], &XsmpManager::anyHost);
        if (char* ids = IceComposeNetworkIdList(m_listenCount, m_listen)) {
            m_address = ids;
            std::free(ids);
        }
        m_thread = std::thread([this] { loop(); });
    }
    ~XsmpManager()
    {
        if (m_thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_stop = true;
            }
            wake();
            m_thread.join();
        }
        if (m_listen) IceFreeListenObjs(m_listenCount, m_listen);
        for (int fd : m_wake)
            if (fd >= 0) ::close(fd);
    }
    XsmpManager(const XsmpManager&) = delete;
    XsmpManager& operator=(const XsmpManager&) = delete;

    // "SESSION_MANAGER=..." for a program's environment; empty when the
    // manager could not listen.
    std::string sessionManager() const { return m_address.empty() ? std::string() : "SESSION_MANAGER=" + m_address; }

    // A program has registered (waited for up to `ms` of an idle machine).
    bool waitClient(int ms = 20000) { return waitUntil(ms, [this] { return m_client != nullptr; }); }
    // The logout: every client is asked to save itself for a shutdown
    // (SmInteractStyleNone, SmInteractStyleErrors or SmInteractStyleAny).
    void logout(int interactStyle)
    {
        post([this, interactStyle] {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_saveDone = false;
            }
            if (m_client) SmsSaveYourself(m_client, SmSaveBoth, True, interactStyle, False);
        });
    }
    // The client's answer to the logout: true when it said it is done, with
    // `success` its word; false at the deadline.
    bool waitSaveDone(bool* success, int ms = 20000)
    {
        const bool done = waitUntil(ms, [this] { return m_saveDone; });
        if (done && success) *success = m_saveSuccess;
        return done;
    }
    // Whether a client asked to interact during the logout.
    bool askedToInteract()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_interactRequests > 0;
    }
    // The session goes: the client is told to end.
    void die()
    {
        post([this] {
            if (m_client) SmsDie(m_client);
        });
    }
    // How the manager exits.
    enum class Leaving {
        // Every link closed: a client reads their end.
        ClosingItsLinks,
        // Reading nothing more from its clients (their links shut for
        // reading on its side, on its way out): a client's next write meets
        // a peer that is gone before any end of the link reaches it.
        DeafToItsClients,
    };
    // The manager exits; with `die` it tells the client to end first, as
    // one that exits once its clients are done. It accepts no client after.
    void leave(Leaving how, bool die)
    {
        post([this, how, die] {
            if (die && m_client) SmsDie(m_client);
            m_leaving = how;
            m_leave = true;
        });
    }
    // It has left (up to `ms` of an idle machine).
    bool waitLeft(int ms = 20000) { return waitUntil(ms, [this] { return m_left; }); }

private:
    static Bool anyHost(char*) { return True; }

    static Status newClient(SmsConn conn, SmPointer data, unsigned long* mask, SmsCallbacks* cb, char**)
    {
        auto* self = static_cast<XsmpManager*>(data);
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
                SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
                SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
                SmsGetPropertiesProcMask;
        cb->register_client.callback = [](SmsConn c, SmPointer d, char* previous) -> Status {
            auto* s = static_cast<XsmpManager*>(d);
            if (previous) std::free(previous);
            char* id = SmsGenerateClientID(c);
            if (!id) return 0;
            SmsRegisterClientReply(c, id);
            std::free(id);
            std::lock_guard<std::mutex> lock(s->m_mutex);
            s->m_client = c;
            s->m_changed.notify_all();
            return 1;
        };
        cb->register_client.manager_data = self;
        cb->interact_request.callback = [](SmsConn c, SmPointer d, int) {
            auto* s = static_cast<XsmpManager*>(d);
            {
                std::lock_guard<std::mutex> lock(s->m_mutex);
                ++s->m_interactRequests;
            }
            SmsInteract(c);
        };
        cb->interact_request.manager_data = self;
        cb->interact_done.callback = [](SmsConn, SmPointer, Bool) {};
        cb->interact_done.manager_data = self;
        cb->save_yourself_request.callback = [](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {};
        cb->save_yourself_request.manager_data = self;
        cb->save_yourself_phase2_request.callback = [](SmsConn c, SmPointer) { SmsSaveYourselfPhase2(c); };
        cb->save_yourself_phase2_request.manager_data = self;
        cb->save_yourself_done.callback = [](SmsConn, SmPointer d, Bool success) {
            auto* s = static_cast<XsmpManager*>(d);
            std::lock_guard<std::mutex> lock(s->m_mutex);
            s->m_saveDone = true;
            s->m_saveSuccess = success;
            s->m_changed.notify_all();
        };
        cb->save_yourself_done.manager_data = self;
        cb->close_connection.callback = [](SmsConn c, SmPointer d, int count, char** reasons) {
            auto* s = static_cast<XsmpManager*>(d);
            SmFreeReasons(count, reasons);
            {
                std::lock_guard<std::mutex> lock(s->m_mutex);
                if (s->m_client == c) s->m_client = nullptr;
                s->m_changed.notify_all();
            }
            SmsCleanUp(c);
        };
        cb->close_connection.manager_data = self;
        cb->set_properties.callback = [](SmsConn, SmPointer, int count, SmProp** props) {
            for (int i = 0; i < count; ++i) SmFreeProperty(props[i]);
            std::free(props);
        };
        cb->set_properties.manager_data = self;
        cb->delete_properties.callback = [](SmsConn, SmPointer, int count, char** names) { SmFreeReasons(count, names); };
        cb->delete_properties.manager_data = self;
        cb->get_properties.callback = [](SmsConn c, SmPointer) { SmsReturnProperties(c, 0, nullptr); };
        cb->get_properties.manager_data = self;
        return 1;
    }

    void wake()
    {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake[1], &c, 1);
    }
    void post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        wake();
    }
    bool waitUntil(int ms, const std::function<bool()>& done)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(patientMs(ms)), done);
    }

    void loop()
    {
        std::vector<IceConn> conns;
        for (;;) {
            std::vector<std::function<void()>> jobs;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop) break;
                jobs.swap(m_jobs);
            }
            for (auto& job : jobs) job();
            if (m_leave) {
                m_leave = false;
                if (m_leaving == Leaving::ClosingItsLinks) {
                    for (IceConn c : conns) drop(c);
                    conns.clear();
                } else {
                    for (IceConn c : conns) ::shutdown(IceConnectionNumber(c), SHUT_RD);
                }
                std::lock_guard<std::mutex> lock(m_mutex);
                m_left = true;
                m_changed.notify_all();
            }
            if (m_left) {
                // Gone: only the test's own word to stop is heard.
                pollfd wake{m_wake[0], POLLIN, 0};
                if (::poll(&wake, 1, -1) > 0) {
                    char buf[64];
                    while (::read(m_wake[0], buf, sizeof buf) > 0) {}
                }
                continue;
            }
            std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}};
            for (int i = 0; i < m_listenCount; ++i) fds.push_back({IceGetListenConnectionNumber(m_listen[i]), POLLIN, 0});
            for (IceConn c : conns) fds.push_back({IceConnectionNumber(c), POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) {
                char buf[64];
                while (::read(m_wake[0], buf, sizeof buf) > 0) {}
            }
            for (int i = 0; i < m_listenCount; ++i) {
                if (!fds[size_t(1 + i)].revents) continue;
                IceAcceptStatus status;
                if (IceConn c = IceAcceptConnection(m_listen[i], &status)) conns.push_back(c);
            }
            std::vector<IceConn> alive;
            for (size_t i = 0; i < conns.size(); ++i) {
                IceConn c = conns[i];
                if (!fds[size_t(1 + m_listenCount) + i].revents) {
                    alive.push_back(c);
                    continue;
                }
                const IceProcessMessagesStatus st = IceProcessMessages(c, nullptr, nullptr);
                if (st == IceProcessMessagesIOError) {
                    drop(c);
                } else if (st == IceProcessMessagesSuccess &&
                           IceConnectionStatus(c) != IceConnectRejected && IceConnectionStatus(c) != IceConnectIOError) {
                    alive.push_back(c);
                }
            }
            conns.swap(alive);
        }
        for (IceConn c : conns) drop(c);
    }
    // A link that went or is let go: its client first, then the link.
    void drop(IceConn c)
    {
        SmsConn client = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_client && SmsGetIceConnection(m_client) == c) std::swap(client, m_client);
            m_changed.notify_all();
        }
        if (client) SmsCleanUp(client);
        IceSetShutdownNegotiation(c, False);
        IceCloseConnection(c);
    }

    int m_wake[2] = {-1, -1};
    int m_listenCount = 0;
    IceListenObj* m_listen = nullptr;
    std::string m_address;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::function<void()>> m_jobs;
    bool m_stop = false;
    // The loop's own: a leave() to carry out, and how.
    bool m_leave = false;
    Leaving m_leaving = Leaving::ClosingItsLinks;
    bool m_left = false;
    SmsConn m_client = nullptr;
    bool m_saveDone = false;
    bool m_saveSuccess = false;
    int m_interactRequests = 0;
};

} // namespace testsupport
