/*
 * Finds the discovery service's program, starts it as a detached process and waits until its query
 * port accepts a connection. vxEnsureDiscoveryService probes the port first, so a running service
 * costs one connect and no fork. Otherwise it resolves a path, hands it to spawnDetached and polls
 * the port until the launch's timeout. VXDiscoveryAutoStart wraps this for reconnecting threads
 * and spaces the attempts out; its own mutex guards its settings, while s_launchMutex serialises
 * the launches of the whole process.
 */
#include "platform/vexakit/VXDiscoveryLauncher.h"
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include "platform/vexacore/VXLog.h"
#include "platform/vexacore/VXSignals.h"
#include "platform/vexacore/VXSocket.h"
#include "platform/vexacore/VXThread.h"
#include "platform/vexacore/VXTime.h"

using vexa::VXStatus;
using vexa::VXString;

namespace util {

namespace {

bool isExecutable(const VXString& path) {
    return !path.empty() && access(path.c_str(), X_OK) == 0;
}

VXString besideThisProgram() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return VXString();
    // readlink writes no terminating zero, so the length must come from n.
    VXString self(buf, size_t(n));
    const size_t slash = self.rfind('/');
    return slash == VXString::npos ? VXString() : self.left(slash + 1) + "kestdiscoveryd";
}

VXString onPath() {
    const char* path = getenv("PATH");
    VXString list(path ? path : "");
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == VXString::npos)
            end = list.size();
        // Empty entries are skipped: "/usr/bin::/opt" gives the ranges 0-8, 9-9 and 10-14, and the
        // middle one is not tried.
        if (end > start) {
            VXString candidate = list.mid(start, end - start) + "/kestdiscoveryd";
            if (isExecutable(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return VXString();
}

// Forks twice so the service is nobody's child and outlives the caller. Only
// async-signal-safe calls happen between fork and exec, since the caller has
// other threads.
bool spawnDetached(const VXString& program, const std::vector<VXString>& args) {
    // Built before the fork because growing a vector allocates, which is not allowed in the child.
    // The pointers borrow from program and args, which outlive the exec.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const VXString& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        setsid();
        const pid_t grandchild = fork();
        if (grandchild != 0)
            _exit(grandchild < 0 ? 1 : 0);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        // Keep none of the caller's descriptors (listening sockets, files),
        // nor its ignored SIGPIPE.
        syscall(SYS_close_range, 3u, ~0u, 0u);
        vexa::vxChildSignalDefaults();
        execv(argv[0], argv.data());
        // Reached only when execv failed. Nobody collects this status, so the caller sees such a
        // failure as a service that never answers.
        _exit(127);
    }
    // The first child exits right after its own fork, so this wait is short, and it leaves no
    // zombie. Status 0 means the second fork worked, not that the program runs.
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::mutex s_launchMutex;

} // namespace

bool vxDiscoveryServiceAnswers(int port, int timeoutMs) {
    vexa::VXTcpSocket probe;
    return probe.connect(vexa::VXSocketAddress(discovery::kServiceHost, port), timeoutMs) == vexa::VX_OK;
}

// A configured path or environment value that is not executable yields empty; the search does not
// fall through to the next place.
VXString vxDiscoveryProgram(const VXString& configured) {
    if (!configured.empty())
        return isExecutable(configured) ? configured : VXString();
    if (const char* env = getenv("KEST_DISCOVERYD"); env && *env)
        return isExecutable(env) ? VXString(env) : VXString();
    VXString beside = besideThisProgram();
    if (isExecutable(beside))
        return beside;
    return onPath();
}

VXStatus vxEnsureDiscoveryService(const VXDiscoveryLaunch& launch) {
    // Held through the wait below, so a second thread blocks here and then finds the service
    // answering instead of starting another.
    std::lock_guard<std::mutex> lock(s_launchMutex);
    if (vxDiscoveryServiceAnswers(launch.queryPort))
        return vexa::VX_OK;
    vexa::VXLog& log = vexa::VXLog::platform();
    const VXString program = vxDiscoveryProgram(launch.program);
    if (program.empty()) {
        log.warning("discovery service: kestdiscoveryd not found");
        return vexa::VX_E_NOT_FOUND;
    }
    std::vector<VXString> args{"--query-port", VXString::valueOf(launch.queryPort), "--notify-port",
                               VXString::valueOf(launch.notifyPort)};
    args.insert(args.end(), launch.extraArgs.begin(), launch.extraArgs.end());
    log.info("starting discovery service %s", program.c_str());
    if (!spawnDetached(program, args)) {
        log.warning("discovery service: could not start %s", program.c_str());
        return vexa::VX_E_NOT_FOUND;
    }
    const double deadline = vexa::VXTime::now() + launch.timeoutMs / 1000.0;
    while (vexa::VXTime::now() < deadline) {
        if (vxDiscoveryServiceAnswers(launch.queryPort, 200))
            return vexa::VX_OK;
        vexa::VXThread::sleep(50);
    }
    log.warning("discovery service: started but not answering on port %d", launch.queryPort);
    return vexa::VX_E_TIMEOUT;
}

void VXDiscoveryAutoStart::enable(const VXDiscoveryLaunch& launch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_on = true;
    m_launch = launch;
}

void VXDiscoveryAutoStart::disable() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_on = false;
}

bool VXDiscoveryAutoStart::serviceGone() {
    VXDiscoveryLaunch launch;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const double now = vexa::VXTime::now();
        if (!m_on || now < m_next)
            return false;
        // Set before the launch, so failures count too: a try at 100 makes calls before 110 return
        // false, also from other threads.
        m_next = now + kEverySeconds;
        launch = m_launch;
    }
    // Runs on a copy with m_mutex released, so enable and disable need not wait out the launch.
    // The result is ignored: true means tried, not running.
    vxEnsureDiscoveryService(launch);
    return true;
}

} // namespace util
