// Sockets: VXSocketAddress (host and port), VXSocket (a descriptor with
// thread-safe wake-up and close) and VXTcpSocket (IPv4 TCP streams).
//
// Threads: at most one thread sends and one receives (or accepts) at a
// time. Any other thread may call interrupt(), shutdown() or close(): they
// wake those waits at once; close() from another thread only releases the
// descriptor once the running calls have returned, so a descriptor number
// is never reused under a running call. Sockets are non-blocking inside; every wait is a
// poll() that also watches the socket's wake-up eventfd.
#pragma once
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <mutex>
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/vexaroot.h"

struct sockaddr;
struct sockaddr_in;

namespace vexa {

class VXSocketAddress {
public:
    VXSocketAddress() = default;
    // Empty host: all interfaces for listen(), the loopback for connect().
    VXSocketAddress(const VXString& host, int port) : m_host(host), m_port(port) {}

    const VXString& getHost() const { return m_host; }
    int getPort() const { return m_port; }
    void setHost(const VXString& host) { m_host = host; }
    void setPort(int port) { m_port = port; }
    // "host:port".
    VXString toString() const;

    // Resolves the host (names through getaddrinfo, IPv4) to a numeric
    // address text. VX_OK, VX_E_NOT_FOUND when the name does not resolve,
    // VX_E_INVALID for a port outside 0..65535.
    VXStatus resolve(VXString& numericHost) const;

private:
    VXString m_host;
    int m_port = 0;
};

class VXSocket {
public:
    // Option numbers of setOption.
    static constexpr int OptionNoDelay = 12;   // TCP_NODELAY: value 1 sends small messages at once

    VXSocket() = default;
    virtual ~VXSocket();   // closes
    VXSocket(const VXSocket&) = delete;
    VXSocket& operator=(const VXSocket&) = delete;

    bool isOpen() const;
    // Closes the descriptor (at once, or when another thread's call on it
    // returns, see above) and clears an interrupt. Safe from any thread.
    // Also clears an interrupt of a closed socket.
    void close();
    // Wakes a wait in receive/accept/connect/send of another thread, which
    // returns VX_E_INTERRUPTED, as does every later wait until close().
    // Made while the socket is closed, it applies to the next opening (a
    // stopping thread may be about to reconnect). Safe from any thread.
    void interrupt();
    // ::shutdown(both directions) plus interrupt(): the peer sees the end of
    // the stream. Safe from any thread.
    void shutdown();
    bool isInterrupted() const;

    // setOption(12, 1) = TCP_NODELAY. VX_OK, VX_E_NOT_SUPPORTED for another
    // option, VX_E_NOT_OPEN when closed, VX_E_FAILED when the system refuses.
    VXStatus setOption(int option, int value);

    // The descriptor (-1 when closed), for diagnostics and tests.
    int handle() const;

protected:
    // Installs a descriptor (made non-blocking) with a fresh wake-up eventfd.
    VXStatus attach(int fd);
    // Marks the start/end of a call that uses the descriptor; -1 when closed.
    int beginUse();
    void endUse();
    // Waits for `events` (POLLIN/POLLOUT) on fd or the wake-up; VX_OK,
    // VX_E_TIMEOUT, VX_E_INTERRUPTED, VX_E_FAILED.
    VXStatus waitFor(int fd, short events, int timeoutMs);

private:
    void closeLocked();

    mutable std::mutex m_mutex;
    int m_fd = -1;
    int m_wakeFd = -1;
    int m_users = 0;
    bool m_closePending = false;
    bool m_interrupted = false;
};

class VXTcpSocket : public VXSocket {
public:
    VXTcpSocket() = default;
    ~VXTcpSocket() override = default;

    // Creates the (IPv4 stream) socket. VX_OK; VX_E_NOT_OPEN when already
    // open; VX_E_FAILED when the system refuses.
    VXStatus open();
    // Takes over a connected stream descriptor (a socketpair end in tests,
    // an accepted one). VX_E_INVALID for fd < 0, VX_E_NOT_OPEN when open.
    VXStatus adopt(int fd);

    // Connects (opening first when needed) within `timeoutMs` (-1 for ever).
    // VX_OK; VX_E_TIMEOUT; VX_E_NOT_FOUND when the host does not resolve or
    // refuses; VX_E_NOT_OPEN when already connected; VX_E_INTERRUPTED;
    // VX_E_FAILED otherwise.
    VXStatus connect(const VXSocketAddress& address, int timeoutMs = -1);
    // The system's usual depth of the accept queue (SOMAXCONN): a burst of
    // connects waits in the queue instead of for a resent SYN.
    static constexpr int kSystemBacklog = 0;
    // Binds with SO_REUSEADDR (opening first when needed) and listens with
    // `backlog` connections queued (not above 0: the system's depth).
    // Port 0 picks a free port: read it with localPort().
    VXStatus listen(const VXSocketAddress& address, int backlog = kSystemBacklog);
    // The system's error number of the last listen that failed (EADDRINUSE
    // when another program holds the port), 0 after one that worked.
    int listenError() const { return m_listenError.load(std::memory_order_acquire); }
    // Waits up to `timeoutMs` (-1 for ever) for a client. VX_OK with `client`
    // connected (it must be closed on entry, else VX_E_NOT_OPEN);
    // VX_E_TIMEOUT when the time passed with no client; VX_E_INTERRUPTED;
    // VX_E_NOT_OPEN when this socket is not listening.
    VXStatus accept(VXTcpSocket& client, int timeoutMs = -1);
    // As above, with a new heap socket (caller owns it; null on failure).
    VXStatus accept(VXTcpSocket*& client, int timeoutMs = -1);

    bool isConnected() const;
    bool isListening() const;

    // Sends all `size` bytes (MSG_NOSIGNAL: a vanished peer gives a status,
    // never SIGPIPE). VX_OK; VX_E_CLOSED when the peer is gone;
    // VX_E_NOT_OPEN; VX_E_INTERRUPTED; VX_E_FAILED.
    VXStatus send(const void* data, size_t size);
    // Receives up to `size` bytes within `timeoutMs` (-1 for ever).
    // VX_OK with received > 0; VX_E_CLOSED at the end of the stream;
    // VX_E_TIMEOUT; VX_E_INTERRUPTED; VX_E_NOT_OPEN; VX_E_FAILED.
    VXStatus receive(void* buffer, size_t size, size_t& received, int timeoutMs = -1);

    // Numeric addresses; empty address when unknown. An accepted socket
    // keeps the address its peer had at the accept, also once the peer has
    // reset the connection (when the system no longer tells it).
    VXSocketAddress peerAddress() const;
    VXSocketAddress localAddress() const;
    int localPort() const;

private:
    // Checks the state, resolves, opens when needed and begins a use of the
    // descriptor (the caller ends it). `passive`: an empty host means any.
    VXStatus beginEndpoint(const VXSocketAddress& address, bool passive, sockaddr_in& in, int& fd);
    VXSocketAddress queryAddress(int (*query)(int, ::sockaddr*, unsigned*)) const;

    void setAcceptedPeer(const VXSocketAddress& peer);

    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_listening{false};
    std::atomic<int> m_listenError{0};
    mutable std::mutex m_peerMutex;
    VXSocketAddress m_acceptedPeer;   // guarded by m_peerMutex
};

} // namespace vexa

// The host name of this machine (empty when unknown).
vexa::VXString vx_net_localhostname();
