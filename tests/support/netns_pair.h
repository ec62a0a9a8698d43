// Two network namespaces joined by a veth pair, for tests of what crosses a
// LAN: side A is 169.254.78.1 on kp0, side B 169.254.78.2 on kp1, multicast
// routed over the link. Nothing reaches the machine's own networks. Made by
// the constructor and removed by the destructor; where they cannot be made
// (no root, no namespaces in this sandbox) `reason()` says why and the test
// skips. A run removes only the namespaces it made: one whose maker's
// process is not seen here may belong to a run in another container, so
// the names carry a token of their own run rather than the process number
// alone.
#pragma once
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class NetnsPair {
public:
    static constexpr const char* kAddrA = "169.254.78.1";
    static constexpr const char* kAddrB = "169.254.78.2";
    static constexpr const char* kIfA = "kp0";
    static constexpr const char* kIfB = "kp1";

    explicit NetnsPair(const std::string& prefix) : m_prefix(prefix)
    {
        if (geteuid() != 0) {
            m_reason = "network namespaces need root";
            return;
        }
        static int counter = 0;
        const std::string tag = m_prefix + "-" + std::to_string(getpid()) + "-" + runToken() + "-" +
                                std::to_string(counter++);
        m_a = tag + "-a";
        m_b = tag + "-b";
        for (const std::string& ns : {m_a, m_b}) {
            if (!sh("ip netns add " + ns)) {
                m_reason = "cannot create a network namespace (ip netns add failed)";
                return;
            }
            m_made.push_back(ns);
        }
        const std::vector<std::string> steps = {
            "ip link add " + std::string(kIfA) + " netns " + m_a + " type veth peer name " + kIfB + " netns " + m_b,
            "ip -n " + m_a + " link set lo up",
            "ip -n " + m_b + " link set lo up",
            "ip -n " + m_a + " addr add " + kAddrA + "/24 dev " + kIfA,
            "ip -n " + m_b + " addr add " + kAddrB + "/24 dev " + kIfB,
            "ip -n " + m_a + " link set " + kIfA + " up",
            "ip -n " + m_b + " link set " + kIfB + " up",
            "ip -n " + m_a + " route add 224.0.0.0/4 dev " + kIfA,
            "ip -n " + m_b + " route add 224.0.0.0/4 dev " + kIfB,
        };
        for (const std::string& s : steps)
            if (!sh(s)) {
                m_reason = "cannot link the namespaces with veth (" + s + ")";
                return;
            }
    }
    ~NetnsPair()
    {
        for (const std::string& ns : m_made) sh("ip netns del " + ns);
    }
    NetnsPair(const NetnsPair&) = delete;
    NetnsPair& operator=(const NetnsPair&) = delete;

    bool ready() const { return m_reason.empty(); }
    const std::string& reason() const { return m_reason; }
    const std::string& a() const { return m_a; }
    const std::string& b() const { return m_b; }

    // Runs `fn` on a thread of its own inside namespace `ns`, and waits for
    // it. Sockets made there, and threads started from there, stay in it.
    // False when the thread could not enter.
    static bool inside(const std::string& ns, const std::function<void()>& fn)
    {
        bool entered = false;
        std::thread t([&] {
            const int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
            entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
            if (fd >= 0) close(fd);
            if (entered) fn();
        });
        t.join();
        return entered;
    }

    static bool sh(const std::string& command)
    {
        return system(("timeout 10 " + command + " >/dev/null 2>&1").c_str()) == 0;
    }

private:
    // The same for every pair of this run, another for every other run.
    static const std::string& runToken()
    {
        static const std::string token = [] {
            std::random_device random;
            char text[9];
            std::snprintf(text, sizeof text, "%08x", unsigned(random()));
            return std::string(text);
        }();
        return token;
    }

    std::string m_prefix, m_a, m_b, m_reason;
    std::vector<std::string> m_made;
};

}  // namespace testsupport
