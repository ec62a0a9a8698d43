// A loopback port held by a test for as long as it runs, for tests that stop
// a server and start it again on the same port. Without it the port is free
// between the two, and another test process running in parallel may take it.
//
// The port is bound with SO_REUSEADDR but never listened on: the system
// hands it to no other socket (an automatic bind skips ports in use),
// connecting to it is refused while no server of the test listens, and a
// server of the test (VXTcpSocket::listen sets SO_REUSEADDR as well) can
// listen on it, also again after a restart.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>

namespace testsupport {

class PortReservation {
public:
    // Any free port, or the given one (0 when it is taken).
    explicit PortReservation(int port = 0) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
    }
    ~PortReservation() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PortReservation(const PortReservation&) = delete;
    PortReservation& operator=(const PortReservation&) = delete;

    // 0 when no port could be had.
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Two neighbouring loopback ports held for the whole test: a manager's
// command port and, one above it, its follower port: a test beside may
// otherwise hold the one above, and the manager says its remote control is off.
struct PortPair {
    PortPair() {
        for (int i = 0; i < 50 && !port; ++i) {
            auto a = std::make_unique<PortReservation>();
            auto b = std::make_unique<PortReservation>(a->port() + 1);
            if (a->port() && b->port() == a->port() + 1) {
                port = a->port();
                first = std::move(a);
                second = std::move(b);
            }
        }
    }
    int port = 0;
    std::unique_ptr<PortReservation> first, second;
};

} // namespace testsupport
