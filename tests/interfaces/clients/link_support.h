// Shared by the link tests: a scripted peer on 127.0.0.1 that answers each
// request with whatever the test's responder makes of it, and waits with
// a generous bound for conditions that other threads bring about.
#pragma once
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include "interfaces/clients/KestromProtocol.h"
#include "platform/vexacore/VXMsg.h"
#include "platform/vexacore/VXMsgSocket.h"
#include "platform/vexacore/VXSocket.h"
#include "platform/vexacore/VXThread.h"

namespace linktest {

// Polls `cond` until it holds or about 20 s passed (a hang, not a timing).
template <class Cond>
bool eventually(Cond&& cond) {
    for (int i = 0; i < 2000; ++i) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

// The reply of a request: nullopt sends nothing back.
using Responder = std::function<std::optional<vexa::VXMsg>(const vexa::VXMsg& request)>;

// The usual reply: the request's reply identifier with the given fields.
inline vexa::VXMsg replyTo(const vexa::VXMsg& request, std::vector<vexa::VXMsgField> fields = {}) {
    vexa::VXMsg reply(kestrom::replyId(request.getId()));
    for (auto& f : fields)
        reply.add(f);
    return reply;
}

class ScriptedPeer {
public:
    explicit ScriptedPeer(Responder responder) : m_responder(std::move(responder)) {
        EXPECT_EQ(m_listen.listen(vexa::VXSocketAddress("127.0.0.1", 0)), vexa::VX_OK);
        m_port = m_listen.localPort();
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedPeer() { stop(); }

    void stop() {
        m_stop = true;
        m_listen.interrupt();
        if (m_thread.joinable())
            m_thread.join();
        dropClient();
        for (auto& t : m_links)
            t.join();
        m_links.clear();
        m_listen.close();
    }
    // Closes every client link from this side.
    void dropClient() {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& c : m_clients)
            c->shutdown();
    }
    int port() const { return m_port; }
    std::vector<vexa::VXMsg> requests() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    int accepted() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_accepted;
    }

private:
    void serve() {
        while (!m_stop) {
            auto client = std::make_shared<vexa::VXTcpSocket>();
            vexa::VXStatus st = m_listen.accept(*client, 200);
            if (st == vexa::VX_E_TIMEOUT)
                continue;
            if (st != vexa::VX_OK)
                return;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_clients.push_back(client);
            ++m_accepted;
            m_links.emplace_back([this, client] { answer(client); });
        }
    }
    void answer(std::shared_ptr<vexa::VXTcpSocket> client) {
        vexa::VXMsgSocket link(client.get());
        vexa::VXMsg msg;
        while (!m_stop && link.receive(msg, -1) == vexa::VX_OK) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(msg);
            }
            if (auto reply = m_responder(msg))
                if (link.send(*reply) != vexa::VX_OK)
                    break;
        }
        client->shutdown();
    }

    Responder m_responder;
    vexa::VXTcpSocket m_listen;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<vexa::VXTcpSocket>> m_clients;
    std::vector<std::thread> m_links;   // joined by stop() after the accept thread
    std::vector<vexa::VXMsg> m_requests;
    int m_accepted = 0;
    std::thread m_thread;
};

// A port whose listener never accepts and whose backlog is full, so a
// connect to it neither completes nor is refused.
class DeafPort {
public:
    DeafPort() {
        EXPECT_EQ(m_listen.listen(vexa::VXSocketAddress("127.0.0.1", 0), 1), vexa::VX_OK);
        m_port = m_listen.localPort();
        // Fill the accept queue; later handshakes stay unanswered.
        for (auto& s : m_fillers)
            if (s.connect(vexa::VXSocketAddress("127.0.0.1", m_port), 200) != vexa::VX_OK)
                break;
    }
    int port() const { return m_port; }

private:
    vexa::VXTcpSocket m_listen;
    vexa::VXTcpSocket m_fillers[3];
    int m_port = 0;
};

} // namespace linktest
