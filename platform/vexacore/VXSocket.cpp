/*
 * Carries IPv4 TCP streams over non-blocking descriptors, so that blocking happens only in
 * waitFor(), which polls the descriptor together with an eventfd. A call takes the descriptor with
 * beginUse() and gives it back with endUse(); a close() that comes in between only marks the
 * socket, and the last endUse() does the closing. connect, accept, send and receive try the system
 * call first and wait only when it would block. The base class keeps its state under one mutex,
 * while the connected and listening flags are atomics that count only while the socket is open.
 */
#include "platform/vexacore/VXSocket.h"
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstring>

namespace vexa {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left of a time-out that started at `start`; -1 stays -1.
int remainingMs(int timeoutMs, Clock::time_point start) {
    // A negative result makes poll() wait without limit, so a time-out that has run out must give
    // 0: with 500 ms allowed and 620 spent, the answer is 0 and not -120.
    if (timeoutMs < 0)
        return -1;
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return spent >= timeoutMs ? 0 : int(timeoutMs - spent);
}

// Numeric IPv4 address of `address`; an empty host is `emptyMeans`.
VXStatus toSockaddr(const VXSocketAddress& address, in_addr_t emptyMeans, sockaddr_in& out) {
    if (address.getPort() < 0 || address.getPort() > 65535)
        return VX_E_INVALID;
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(uint16_t(address.getPort()));
    const VXString& host = address.getHost();
    // `emptyMeans` comes in host byte order, like the INADDR constants, hence the htonl.
    if (host.isEmpty()) {
        out.sin_addr.s_addr = htonl(emptyMeans);
        return VX_OK;
    }
    // Numeric text is tried first, so that a plain address never goes to the resolver.
    if (inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1)
        return VX_OK;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list)
        return VX_E_NOT_FOUND;
    // Of several addresses for a name only the first is used; it is copied out before the list is
    // freed.
    out.sin_addr = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr;
    freeaddrinfo(list);
    return VX_OK;
}

// A descriptor of another family, such as a socketpair end given to adopt(), has no IPv4 address
// and yields an empty host with port 0.
VXSocketAddress fromSockaddr(const sockaddr_storage& ss) {
    if (ss.ss_family != AF_INET)
        return VXSocketAddress();
    const auto& in = reinterpret_cast<const sockaddr_in&>(ss);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    return VXSocketAddress(text, ntohs(in.sin_port));
}

// The status of a failed call; `gone` is what a reset/refused peer means to
// the caller (closed for a stream, not found for a connect).
VXStatus statusOfErrno(int err, VXStatus gone) {
    // The same error reads differently by caller: ECONNREFUSED becomes VX_E_NOT_FOUND from
    // connect(), and ECONNRESET becomes VX_E_CLOSED from send() or receive().
    switch (err) {
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
    case ESHUTDOWN:
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
        return gone;
    case ETIMEDOUT:
        return VX_E_TIMEOUT;
    default:
        return VX_E_FAILED;
    }
}

} // namespace

// ---- VXSocketAddress

VXString VXSocketAddress::toString() const { return m_host + ":" + VXString::valueOf(m_port); }

// An empty host resolves to the loopback address, as it does for connect(). On failure
// `numericHost` keeps its old text.
VXStatus VXSocketAddress::resolve(VXString& numericHost) const {
    sockaddr_in in{};
    VXStatus st = toSockaddr(*this, INADDR_LOOPBACK, in);
    if (st != VX_OK)
        return st;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    numericHost = text;
    return VX_OK;
}

// ---- VXSocket

VXSocket::~VXSocket() { close(); }

bool VXSocket::isOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A pending close already counts as closed, though the descriptor lives on until its last user
    // leaves.
    return m_fd >= 0 && !m_closePending;
}

int VXSocket::handle() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closePending ? -1 : m_fd;
}

bool VXSocket::isInterrupted() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_interrupted;
}

// Ownership of `fd` passes only on VX_OK. After a failure the caller still has to close it, as
// open() and accept() do.
VXStatus VXSocket::attach(int fd) {
    if (fd < 0)
        return VX_E_INVALID;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0)
        return VX_E_NOT_OPEN;
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        return VX_E_FAILED;
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        ::close(wake);
        return VX_E_FAILED;
    }
    m_fd = fd;
    m_wakeFd = wake;
    m_users = 0;
    m_closePending = false;   // an interrupt made while closed stays: a stopping thread may be reopening
    return VX_OK;
}

// The caller holds m_mutex and has made sure that m_users is 0.
void VXSocket::closeLocked() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_fd = -1;
    m_wakeFd = -1;
    m_closePending = false;
    m_interrupted = false;
}

void VXSocket::close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0) {
        m_interrupted = false;
        return;
    }
    if (m_users > 0) {
        // Another thread is inside a call on the descriptor: wake it and let
        // the last user release the descriptor (no reuse under its feet).
        m_closePending = true;
        ::shutdown(m_fd, SHUT_RDWR);
        // An eventfd takes writes of exactly 8 bytes. Nothing reads the counter back, so it stays
        // readable and wakes each later wait too, until the eventfd is closed.
        uint64_t one = 1;
        (void)!::write(m_wakeFd, &one, sizeof one);
        return;
    }
    closeLocked();
}

void VXSocket::interrupt() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interrupted = true;
    if (m_wakeFd < 0)
        return;
    uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
}

void VXSocket::shutdown() {
    {
        // The lock ends with this block because interrupt() takes the same mutex, which is not
        // recursive.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
    }
    interrupt();
}

// Every descriptor returned here needs one endUse(); a missed one would leave a later close()
// pending for ever. A result of -1 was not counted and must not be ended.
int VXSocket::beginUse() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0 || m_closePending)
        return -1;
    ++m_users;
    return m_fd;
}

void VXSocket::endUse() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (--m_users == 0 && m_closePending)
        closeLocked();
}

// The caller must be between beginUse() and endUse(). That keeps both descriptors open, so the
// copy of m_wakeFd stays valid after the lock is released.
VXStatus VXSocket::waitFor(int fd, short events, int timeoutMs) {
    int wake;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_interrupted || m_closePending)
            return VX_E_INTERRUPTED;
        wake = m_wakeFd;
    }
    const auto start = Clock::now();
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        // The time left is worked out again on each pass, so signals that break off the poll do
        // not lengthen the wait.
        int n = ::poll(fds, 2, remainingMs(timeoutMs, start));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return VX_E_FAILED;
        }
        // The wake-up is looked at first: an interrupt wins even when the socket is ready at the
        // same moment.
        if (fds[1].revents)
            return VX_E_INTERRUPTED;
        if (n == 0)
            return VX_E_TIMEOUT;
        return VX_OK;   // ready, or an error the next call reports
    }
}

VXStatus VXSocket::setOption(int option, int value) {
    if (option != OptionNoDelay)
        return VX_E_NOT_SUPPORTED;
    int fd = beginUse();
    if (fd < 0)
        return VX_E_NOT_OPEN;
    int v = value ? 1 : 0;
    int rc = setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);
    // errno is saved before endUse(), which may close descriptors and overwrite it.
    int err = errno;
    endUse();
    // A local stream (socketpair) has no delay to switch off.
    if (rc != 0 && err != EOPNOTSUPP)
        return VX_E_FAILED;
    return VX_OK;
}

// ---- VXTcpSocket

VXStatus VXTcpSocket::open() {
    if (isOpen())
        return VX_E_NOT_OPEN;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return VX_E_FAILED;
    // While a close is still pending isOpen() is false but the old descriptor is in place, so
    // attach() refuses and the new one is closed again.
    VXStatus st = attach(fd);
    if (st != VX_OK) {
        ::close(fd);
        return st;
    }
    // close() leaves these flags as they were, so a reopened socket would otherwise still pass for
    // connected or listening.
    m_connected = false;
    m_listening = false;
    setAcceptedPeer(VXSocketAddress());
    return VX_OK;
}

VXStatus VXTcpSocket::adopt(int fd) {
    if (fd < 0)
        return VX_E_INVALID;
    VXStatus st = attach(fd);
    if (st != VX_OK)
        return st;
    m_connected = true;
    m_listening = false;
    setAcceptedPeer(VXSocketAddress());
    return VX_OK;
}

void VXTcpSocket::setAcceptedPeer(const VXSocketAddress& peer) {
    std::lock_guard<std::mutex> g(m_peerMutex);
    m_acceptedPeer = peer;
}

bool VXTcpSocket::isConnected() const { return m_connected && isOpen(); }

bool VXTcpSocket::isListening() const { return m_listening && isOpen(); }

// On VX_OK the caller owes one endUse(). A socket that is open but neither connected nor listening
// is accepted, so options can be set between open() and connect() or listen().
VXStatus VXTcpSocket::beginEndpoint(const VXSocketAddress& address, bool passive, sockaddr_in& in, int& fd) {
    if (isConnected() || isListening())
        return VX_E_NOT_OPEN;
    // The address is resolved before the socket is opened, so a bad name or port leaves a closed
    // socket closed.
    VXStatus st = toSockaddr(address, passive ? INADDR_ANY : INADDR_LOOPBACK, in);
    if (st != VX_OK)
        return st;
    if (!isOpen() && (st = open()) != VX_OK)
        return st;
    fd = beginUse();
    return fd < 0 ? VX_E_NOT_OPEN : VX_OK;
}

VXStatus VXTcpSocket::connect(const VXSocketAddress& address, int timeoutMs) {
    sockaddr_in in{};
    int fd = -1;
    VXStatus st = beginEndpoint(address, false, in, fd);
    if (st != VX_OK)
        return st;
    // A connect that succeeds at once never reaches waitFor(), so an interrupt made earlier has to
    // be noticed here.
    if (isInterrupted()) {
        st = VX_E_INTERRUPTED;
    } else if (::connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0) {
        st = VX_OK;
    } else if (errno == EINPROGRESS || errno == EINTR) {
        // After EINPROGRESS or EINTR the system goes on connecting by itself; calling connect
        // again is not needed. POLLOUT reports the end of the attempt, good or bad, and SO_ERROR
        // tells which.
        st = waitFor(fd, POLLOUT, timeoutMs);
        if (st == VX_OK) {
            int err = 0;
            socklen_t len = sizeof err;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                err = errno;
            st = err == 0 ? VX_OK : statusOfErrno(err, VX_E_NOT_FOUND);
        }
    } else {
        st = statusOfErrno(errno, VX_E_NOT_FOUND);
    }
    // The use ends before the close() below, which would otherwise count this very call as a user
    // and only mark the close as pending.
    endUse();
    if (st != VX_OK) {
        // A failed connect leaves the socket unusable; the next try reopens.
        close();
        return st;
    }
    m_connected = true;
    return VX_OK;
}

VXStatus VXTcpSocket::listen(const VXSocketAddress& address, int backlog) {
    sockaddr_in in{};
    int fd = -1;
    VXStatus st = beginEndpoint(address, true, in, fd);
    if (st != VX_OK) {
        // 0 is reserved for a listen that worked, so a failure with errno at zero is stored as
        // EINVAL.
        m_listenError.store(errno ? errno : EINVAL, std::memory_order_release);
        return st;
    }
    int one = 1;
    // SO_REUSEADDR only helps when set before bind. The chain stops at the first failing call, so
    // errno belongs to that call.
    bool ok = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
              ::bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0 &&
              ::listen(fd, backlog > 0 ? backlog : SOMAXCONN) == 0;
    // Stored before endUse() and close(), whose own system calls could change errno.
    m_listenError.store(ok ? 0 : errno, std::memory_order_release);
    endUse();
    if (!ok) {
        close();
        return VX_E_FAILED;
    }
    m_listening = true;
    return VX_OK;
}

VXStatus VXTcpSocket::accept(VXTcpSocket& client, int timeoutMs) {
    if (!isListening() || client.isOpen())
        return VX_E_NOT_OPEN;
    int fd = beginUse();
    if (fd < 0)
        return VX_E_NOT_OPEN;
    const auto start = Clock::now();
    VXStatus st;
    // A client already queued is taken without a wait. One that vanishes between the poll and
    // accept4 gives EAGAIN, and the loop waits again for what is left: 700 ms when 300 of 1000
    // have passed.
    for (;;) {
        // The address comes with the accept: a peer that has already reset
        // the connection is no longer told by getpeername().
        sockaddr_storage peer{};
        socklen_t peerLen = sizeof peer;
        int cfd = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (cfd >= 0) {
            // adopt() clears the remembered peer, so the address must be set after it.
            st = client.adopt(cfd);
            if (st != VX_OK)
                ::close(cfd);
            else
                client.setAcceptedPeer(fromSockaddr(peer));
            break;
        }
        int err = errno;
        // These errors concern this attempt or one connection that died in the queue, not the
        // listening socket, so the next client is tried.
        if (err == EINTR || err == ECONNABORTED || err == EPROTO)
            continue;
        if (err != EAGAIN && err != EWOULDBLOCK) {
            st = err == EINVAL ? VX_E_INTERRUPTED : VX_E_FAILED;   // EINVAL: shut down
            break;
        }
        st = waitFor(fd, POLLIN, remainingMs(timeoutMs, start));
        if (st != VX_OK)
            break;
    }
    endUse();
    return st;
}

VXStatus VXTcpSocket::accept(VXTcpSocket*& client, int timeoutMs) {
    client = nullptr;
    auto* s = new VXTcpSocket;
    VXStatus st = accept(*s, timeoutMs);
    if (st != VX_OK) {
        delete s;
        return st;
    }
    client = s;
    return VX_OK;
}

// After a failure part of the data may already have gone out and the amount is not reported, so
// the caller cannot resume by sending the rest.
VXStatus VXTcpSocket::send(const void* data, size_t size) {
    int fd = beginUse();
    if (fd < 0)
        return VX_E_NOT_OPEN;
    const char* p = static_cast<const char*>(data);
    VXStatus st = VX_OK;
    while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            size -= size_t(n);
            continue;
        }
        int err = errno;
        if (n < 0 && err == EINTR)
            continue;
        if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
            // There is no time-out here: a peer that stops reading holds the call until
            // interrupt(), shutdown() or close().
            st = waitFor(fd, POLLOUT, -1);
            if (st != VX_OK)
                break;
            continue;
        }
        st = n == 0 ? VX_E_CLOSED : statusOfErrno(err, VX_E_CLOSED);
        break;
    }
    endUse();
    // Only the flag changes; the descriptor stays open until close().
    if (st == VX_E_CLOSED)
        m_connected = false;
    return st;
}

VXStatus VXTcpSocket::receive(void* buffer, size_t size, size_t& received, int timeoutMs) {
    received = 0;
    // With a zero size recv() would return 0, which is read below as the end of the stream.
    if (size == 0)
        return VX_E_INVALID;
    int fd = beginUse();
    if (fd < 0)
        return VX_E_NOT_OPEN;
    const auto start = Clock::now();
    VXStatus st;
    for (;;) {
        // Returns whatever is there, not a full buffer: with 10 bytes waiting and a size of 4096,
        // `received` is 10. Callers that need a fixed length must loop.
        ssize_t n = ::recv(fd, buffer, size, 0);
        if (n > 0) {
            received = size_t(n);
            st = VX_OK;
            break;
        }
        if (n == 0) {
            st = VX_E_CLOSED;
            break;
        }
        int err = errno;
        if (err == EINTR)
            continue;
        if (err != EAGAIN && err != EWOULDBLOCK) {
            st = statusOfErrno(err, VX_E_CLOSED);
            break;
        }
        st = waitFor(fd, POLLIN, remainingMs(timeoutMs, start));
        if (st != VX_OK)
            break;
    }
    endUse();
    if (st == VX_E_CLOSED)
        m_connected = false;
    return st;
}

// getpeername or getsockname on the socket, held in use for the call.
VXSocketAddress VXTcpSocket::queryAddress(int (*query)(int, ::sockaddr*, unsigned*)) const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // The query leaves the socket's visible state alone, but counting the use changes m_users,
    // hence the cast.
    auto* self = const_cast<VXTcpSocket*>(this);
    int fd = self->beginUse();
    if (fd < 0)
        return VXSocketAddress();
    int rc = query(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    self->endUse();
    return rc == 0 ? fromSockaddr(ss) : VXSocketAddress();
}

VXSocketAddress VXTcpSocket::peerAddress() const {
    // The live answer comes first; the address kept from the accept serves only when the system
    // gives none.
    VXSocketAddress now = queryAddress(::getpeername);
    if (!now.getHost().empty())
        return now;
    std::lock_guard<std::mutex> g(m_peerMutex);
    return m_acceptedPeer;
}

VXSocketAddress VXTcpSocket::localAddress() const { return queryAddress(::getsockname); }

int VXTcpSocket::localPort() const { return localAddress().getPort(); }

} // namespace vexa

vexa::VXString vx_net_localhostname() {
    char name[256] = {};
    // The last byte is kept out of the call and stays zero, since a name that is cut short may
    // come back without a terminator.
    if (gethostname(name, sizeof name - 1) != 0)
        return vexa::VXString();
    return vexa::VXString(name);
}
