// Test helpers: a subscriber thread that collects the notifications of a
// discovery service, and builders of adverts and raw requests.
#pragma once
#include <gtest/gtest.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>
#include "platform/vexacore/VXMsgSocket.h"
#include "platform/vexacore/VXSocket.h"
#include "platform/vexakit/VXAdvert.h"
#include "platform/vexakit/VXDiscoveryProtocol.h"
#include "platform/vexanet/AdvertNotifyClient.h"

namespace testing_discovery {

namespace proto = util::discovery;

constexpr const char* kManagerUuid = "6c062cba-def0-4ad5-8769-3eb21171c4fa";
constexpr const char* kDmxServerUuid = "81fa7e4d-6f9c-46dc-8823-7c1fba81dfd6";
// Generous bound for things that happen "at once"; never reached when it works.
constexpr auto kPatience = std::chrono::seconds(15);

inline util::VXAdvert makeAdvert(const char* uuid, const vexa::VXString& connection,
                                 const vexa::VXString& title = "Kestrom", unsigned status = 0) {
    vexa::VXUUID id;
    id.parse(uuid);
    return util::VXAdvert(id, title, title + " 1.4.1", connection, status);
}

struct Notice {
    uint32_t id;
    util::VXAdvert advert;
};

class NotifyCollector {
public:
    // Connects at once (from the calling thread, so from its network namespace).
    explicit NotifyCollector(int port, const char* host = "127.0.0.1") {
        m_status = m_client.connect(host, port, 2000);
        if (m_status == vexa::VX_OK)
            m_thread = std::thread([this] { run(); });
    }
    ~NotifyCollector() { close(); }

    vexa::VXStatus connectStatus() const { return m_status; }

    void close() {
        m_client.disconnect();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Waits until `pred` holds for the notices so far.
    bool waitFor(const std::function<bool(const std::vector<Notice>&)>& pred) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, kPatience, [&] { return pred(m_notices); });
    }
    bool waitForCount(size_t n) {
        return waitFor([n](const std::vector<Notice>& v) { return v.size() >= n; });
    }
    // Waits for a notice of that id about that connection.
    bool waitForNotice(uint32_t id, const vexa::VXString& connection) {
        return waitFor([&](const std::vector<Notice>& v) {
            for (const Notice& n : v)
                if (n.id == id && n.advert.connection() == connection)
                    return true;
            return false;
        });
    }
    bool ended() {
        return waitFor([this](const std::vector<Notice>&) { return m_ended; });
    }
    // Waits for a first notice or the end of the stream; true for a notice.
    bool waitForFirst() {
        waitFor([this](const std::vector<Notice>& v) { return m_ended || !v.empty(); });
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_notices.empty();
    }
    std::vector<Notice> notices() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_notices;
    }
    vexa::VXStatus endStatus() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_endStatus;
    }

private:
    void run() {
        for (;;) {
            vexa::VXMsg msg;
            const vexa::VXStatus st = m_client.waitNotification(msg, -1);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (st != vexa::VX_OK) {
                m_ended = true;
                m_endStatus = st;
                m_cond.notify_all();
                return;
            }
            Notice n{msg.getId() & proto::kIdMask, {}};
            EXPECT_TRUE(n.advert.load(msg));
            m_notices.push_back(n);
            m_cond.notify_all();
        }
    }

    AdvertNotifyClient m_client;
    vexa::VXStatus m_status;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Notice> m_notices;
    bool m_ended = false;
    vexa::VXStatus m_endStatus = vexa::VX_OK;
};

// A raw connection to the query port, for requests the advertiser would never send.
class RawLink {
public:
    explicit RawLink(int port) {
        m_status = m_socket.connect(vexa::VXSocketAddress("127.0.0.1", port), 2000);
        m_link.setSocket(&m_socket, false);
    }
    vexa::VXStatus connectStatus() const { return m_status; }
    // The status of the service's kMsgResult, or a link failure.
    vexa::VXStatus request(const vexa::VXMsg& msg) {
        vexa::VXStatus st = m_link.send(msg);
        if (st != vexa::VX_OK)
            return st;
        vexa::VXMsg reply;
        st = m_link.receive(reply, 10000);
        if (st != vexa::VX_OK)
            return st;
        EXPECT_EQ(reply.getId(), proto::kMsgResult);
        const vexa::VXMsgField* f = reply.findField(proto::kFieldStatus);
        return f ? f->toUInt32() : vexa::VX_E_BAD_REPLY;
    }
    vexa::VXStatus publish(const util::VXAdvert& a) {
        vexa::VXMsg msg(proto::kMsgPublish);
        a.store(msg);
        return request(msg);
    }
    vexa::VXStatus sendBytes(const std::string& bytes) { return m_socket.send(bytes.data(), bytes.size()); }
    // Waits for the service to close the link.
    vexa::VXStatus waitClosed() {
        char buf[64];
        size_t got = 0;
        vexa::VXStatus st;
        do
            st = m_socket.receive(buf, sizeof buf, got, 10000);
        while (st == vexa::VX_OK);
        return st;
    }
    void close() { m_socket.close(); }

private:
    vexa::VXTcpSocket m_socket;
    vexa::VXMsgSocket m_link;
    vexa::VXStatus m_status;
};

} // namespace testing_discovery
