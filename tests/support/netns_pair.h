// Network namespaces of the test's own, for tests of what crosses a LAN.
// NetnsPair: two namespaces joined by a veth pair, side A 169.254.78.1 on
// kp0, side B 169.254.78.2 on kp1, multicast routed over the link.
// NetnsSwitch: the same two hosts, each linked by a veth pair to a bridge in
// a third namespace, as two PCs on a switch: a host's port can be taken off
// the switch while the other host keeps its link up. Nothing reaches the
// machine's own networks. Made by the constructor and removed by the
// destructor; where they cannot be made (no root, no namespaces in this
// sandbox) `reason()` says why and the test skips. A run removes only the
// namespaces it made: one whose maker's process is not seen here may belong
// to a run in another container, so the names carry a token of their own
// run rather than the process number alone.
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
#include <tuple>
#include <vector>

namespace testsupport {

// The namespaces of one set, named after `prefix`, and the commands that
// link them.
class NetnsSet {
public:
    static constexpr const char* kAddrA = "169.254.78.1";
    static constexpr const char* kAddrB = "169.254.78.2";
    static constexpr const char* kIfA = "kp0";
    static constexpr const char* kIfB = "kp1";

    ~NetnsSet()
    {
        for (const std::string& ns : m_made) sh("ip netns del " + ns);
    }
    NetnsSet(const NetnsSet&) = delete;
    NetnsSet& operator=(const NetnsSet&) = delete;

    bool ready() const { return m_reason.empty(); }
    const std::string& reason() const { return m_reason; }
    const std::string& a() const { return m_made.size() > 0 ? m_made[0] : m_none; }
    const std::string& b() const { return m_made.size() > 1 ? m_made[1] : m_none; }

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

protected:
    // Namespaces `<tag>-<suffix>` for each suffix, host A's first and B's
    // second, each with its loopback up.
    NetnsSet(const std::string& prefix, const std::vector<std::string>& suffixes)
    {
        if (geteuid() != 0) {
            m_reason = "network namespaces need root";
            return;
        }
        static int counter = 0;
        const std::string tag = prefix + "-" + std::to_string(getpid()) + "-" + runToken() + "-" +
                                std::to_string(counter++);
        for (const std::string& suffix : suffixes) {
            const std::string ns = tag + "-" + suffix;
            if (!sh("ip netns add " + ns)) {
                m_reason = "cannot create a network namespace (ip netns add failed)";
                return;
            }
            m_made.push_back(ns);
        }
        for (const std::string& ns : m_made) link({"ip -n " + ns + " link set lo up"}, "set up a loopback");
    }
    // Runs each step while the set is ready; the first that fails says why.
    void link(const std::vector<std::string>& steps, const std::string& what)
    {
        for (const std::string& s : steps) {
            if (!ready()) return;
            if (!sh(s)) m_reason = "cannot " + what + " (" + s + ")";
        }
    }
    // Host `ns` at `addr` on `dev`, multicast routed there.
    static std::vector<std::string> host(const std::string& ns, const std::string& dev, const std::string& addr)
    {
        return {"ip -n " + ns + " addr add " + addr + "/24 dev " + dev, "ip -n " + ns + " link set " + dev + " up",
                "ip -n " + ns + " route add 224.0.0.0/4 dev " + dev};
    }

    std::string m_reason;
    std::vector<std::string> m_made;

private:
    // The same for every set of this run, another for every other run.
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

    const std::string m_none;
};

class NetnsPair : public NetnsSet {
public:
    explicit NetnsPair(const std::string& prefix) : NetnsSet(prefix, {"a", "b"})
    {
        std::vector<std::string> steps = {"ip link add " + std::string(kIfA) + " netns " + a() +
                                          " type veth peer name " + kIfB + " netns " + b()};
        for (const auto& s : host(a(), kIfA, kAddrA)) steps.push_back(s);
        for (const auto& s : host(b(), kIfB, kAddrB)) steps.push_back(s);
        link(steps, "link the namespaces with veth");
    }
};

class NetnsSwitch : public NetnsSet {
public:
    explicit NetnsSwitch(const std::string& prefix) : NetnsSet(prefix, {"a", "b", "sw"})
    {
        const std::string sw = m_made.size() > 2 ? m_made[2] : std::string();
        std::vector<std::string> steps = {"ip -n " + sw + " link add br0 type bridge",
                                          "ip -n " + sw + " link set br0 up"};
        for (auto [ns, dev, port, addr] : {std::tuple(a(), kIfA, kPortA, kAddrA), std::tuple(b(), kIfB, kPortB, kAddrB)}) {
            steps.push_back("ip link add " + std::string(dev) + " netns " + ns + " type veth peer name " + port +
                            " netns " + sw);
            steps.push_back("ip -n " + sw + " link set " + port + " master br0");
            steps.push_back("ip -n " + sw + " link set " + port + " up");
            for (const auto& s : host(ns, dev, addr)) steps.push_back(s);
        }
        link(steps, "join the namespaces on a bridge");
        m_switch = sw;
    }

    // Takes host B's port off the switch (its side loses its carrier, host
    // A's stays up, and what either sends the other is lost) or puts it back.
    bool unplugB(bool off) const { return sh("ip -n " + m_switch + " link set " + kPortB + (off ? " down" : " up")); }

private:
    static constexpr const char* kPortA = "swa";
    static constexpr const char* kPortB = "swb";
    std::string m_switch;
};

}  // namespace testsupport
