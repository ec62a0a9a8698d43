// KestromLinkClient: what every client of a message link shares: the
// message socket, the last status, the host and port of the last successful
// connection, connect and disconnect, one request with its reply, the
// version request and the reconnecting run loop with its keep-alive.
//
// Locks: connect, disconnect and each pass of the run loop hold the object
// lock. Requests are serialised by a lock of their own that also guards the
// socket, so a request of one thread and a connect of another never share
// the socket half-made. disconnect() first wakes a request that waits for
// its reply, so it never waits for a silent server.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include "platform/vexacore/VXAssocArray.h"
#include "platform/vexacore/VXMsg.h"
#include "platform/vexacore/VXMsgSocket.h"
#include "platform/vexacore/VXSocket.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXThread.h"
#include "platform/vexacore/VXThreadMutex.h"
#include "platform/vexacore/VXValueArray.h"

class KestromLinkClient : public vexa::VXThread {
public:
    static constexpr int kDefaultConnectTimeoutMs = 3000;
    static constexpr int kDefaultRequestTimeoutMs = 5000;
    static constexpr int kKeepAlivePasses = 50;

    KestromLinkClient();
    ~KestromLinkClient() override;   // disconnects and joins the run loop

    // Asks the run loop to stop, wakes and disconnects the link; with `wait`
    // joins the thread, else waits up to 250 ms for it.
    void stop(bool wait) override;

    // False with status 0xC1001011 when already connected (the link stays).
    virtual bool connect(const vexa::VXString& host, int port);
    // True when the last status is 0.
    virtual bool disconnect();
    // Product and version texts of the peer, one blank between them.
    virtual bool getVersionInfo(vexa::VXString& text);

    bool isConnected() const;
    vexa::VXString host() const;
    int port() const;
    unsigned status() const { return m_status.load(std::memory_order_acquire); }
    // "host:port" while connected, else empty.
    vexa::VXString getServerName() const;
    // Where the run loop connects; the first argument is not used.
    void setConnectionParameters(int, const vexa::VXString& host, int port);

    // Sends `message` as request `operation` and receives the reply into
    // it. False with status 0xC1001011 when not connected, the link status
    // when the link failed (the client is then disconnected), 0xC1001015 when
    // the reply is not the reply to this operation.
    bool sendAndReceive(vexa::VXMsg& message, int operation);

    // Looks at a link that carries no request, without waiting: false, and
    // the link dropped, when the peer closed it or it failed. Only for
    // protocols whose peer sends nothing unasked: a message that arrives is
    // out of step and drops the link as well.
    bool checkIdleLink();

    // Bounds of a connect and of the wait for one reply (a silent server
    // fails the request, and the link, after it).
    void connectTimeout(int ms) { m_connectTimeoutMs.store(ms); }
    int connectTimeout() const { return m_connectTimeoutMs.load(); }
    void requestTimeout(int ms) { m_requestTimeoutMs.store(ms); }
    int requestTimeout() const { return m_requestTimeoutMs.load(); }

    // Wakes a connect or a request of another thread (it fails as
    // interrupted and drops the link). Safe from any thread.
    void interrupt();
    // Forgets an interrupt made while no link was up. Call only while no
    // other thread uses the client.
    void clearInterrupt();

    // Reply helpers shared by the request operations.
    // Field 1 as a status: false (0xC1001015 in `status`) when missing or
    // not an integer.
    static bool readStatus(const vexa::VXMsg& reply, unsigned& status);
    // The first field of that number as an integer; false when missing or
    // not an integer.
    static bool readInt(const vexa::VXMsg& reply, uint32_t field, int& out);
    // Every integer field of that number, in order, appended to `out`.
    static void collectInts(const vexa::VXMsg& reply, uint32_t field, vexa::VXIntegerArray& out);
    // The 13/14 pairs into `table`: a 13 makes its text the pending key, a 14
    // is stored under a pending non-empty key and clears it, a 14 without a
    // pending key is dropped.
    static void readPairs(const vexa::VXMsg& reply, vexa::VXValueAssocArray& table);

protected:
    // The reconnecting run loop with its keep-alive.
    int run() override;
    // One connected pass of the run loop: false when the link failed (the
    // loop then disconnects). `delayMs` is the sleep after the pass.
    virtual bool connectedPass(int& delayMs);
    // Sleeps of the run loop (tests shorten them).
    int m_retryDelayMs = 4000;
    int m_passDelayMs = 1000;

    void setStatus(unsigned s) { m_status.store(s, std::memory_order_release); }
    // Links made from now on are reset when dropped: bytes not yet through
    // (a request given up on) are discarded instead of delivered later.
    void resetOnDrop(bool on) { m_resetOnDrop.store(on); }
    // A request whose reply carries the status (field 1, required).
    bool statusRequest(vexa::VXMsg& msg, int operation);
    // A request whose reply carries the status and a list of ids: `ids` is
    // cleared, then gets every integer field `idField`, whatever the status.
    bool listRequest(vexa::VXMsg& msg, int operation, uint32_t idField, vexa::VXIntegerArray& ids);
    // Sends `message` with its identifier as it is and receives the reply,
    // without checking it. False on a link failure (status set, link dropped).
    bool exchange(vexa::VXMsg& message);
    // Receives one message within `timeoutMs` (-1 for ever), under the
    // request lock. A time-out leaves the link up; any other failure drops it.
    unsigned receiveMessage(vexa::VXMsg& message, int timeoutMs);
    // Takes over a connected descriptor (a socketpair end), for tests.
    bool adoptConnected(int fd, const vexa::VXString& host, int port);

    vexa::VXThreadMutex m_lock{true};   // the object lock

private:
    // With the link locks held: the socket becomes the link, host and port recorded.
    void markConnected(const vexa::VXString& host, int port);
    void dropLinkLocked();

    mutable std::mutex m_io;            // one request at a time; the socket
    vexa::VXTcpSocket m_tcp;            // never replaced, so any thread may wake it
    vexa::VXMsgSocket m_socket;         // over m_tcp while connected
    std::atomic<unsigned> m_status{0};
    std::atomic<bool> m_connected{false};
    mutable std::mutex m_infoMutex;     // host and port, read without waiting for a request
    vexa::VXString m_host;
    int m_port = 0;
    std::atomic<int> m_connectTimeoutMs{kDefaultConnectTimeoutMs};
    std::atomic<int> m_requestTimeoutMs{kDefaultRequestTimeoutMs};
    std::atomic<bool> m_resetOnDrop{false};
    int m_passCount = 0;
};
