// Starting the local discovery service (kestdiscoveryd) when it is not
// running. One service runs per machine; the first program that needs it
// starts it, detached, and it keeps running for the others. A second copy
// started by a race finds its port taken and ends by itself.
#pragma once
#include <mutex>
#include <vector>
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/vexaroot.h"
#include "platform/vexakit/VXDiscoveryProtocol.h"

namespace util {

struct VXDiscoveryLaunch {
    // Empty: $KEST_DISCOVERYD, else "kestdiscoveryd" beside the running
    // program, else the first one on $PATH.
    vexa::VXString program;
    int queryPort = discovery::kQueryPort;
    int notifyPort = discovery::kNotifyPort;
    // Added to the service's command line (tests pass --pid-file).
    std::vector<vexa::VXString> extraArgs;
    // How long to wait for the started service to answer.
    int timeoutMs = 3000;
};

// True when something accepts connections on 127.0.0.1:port.
bool vxDiscoveryServiceAnswers(int port = discovery::kQueryPort, int timeoutMs = 300);

// VX_OK when the service answers, already or after starting it;
// VX_E_NOT_FOUND when no program was found or it could not be started;
// VX_E_TIMEOUT when it was started but did not answer in time.
vexa::VXStatus vxEnsureDiscoveryService(const VXDiscoveryLaunch& launch = VXDiscoveryLaunch());

// The program vxEnsureDiscoveryService would start (empty when none).
vexa::VXString vxDiscoveryProgram(const vexa::VXString& configured = vexa::VXString());

// For a program's thread that holds a link to the service: when the link
// cannot be had, the service is started (again, after it was killed), at
// most once every kEverySeconds, so that a machine without the program is
// not asked on every reconnect. Off until enabled; any thread may change it.
class VXDiscoveryAutoStart {
public:
    static constexpr double kEverySeconds = 10;

    void enable(const VXDiscoveryLaunch& launch);
    void disable();
    // After a failed connect: true when a start was tried (connect again
    // at once), false when off or tried too recently.
    bool serviceGone();

private:
    std::mutex m_mutex;
    bool m_on = false;
    VXDiscoveryLaunch m_launch;
    double m_next = 0;
};

} // namespace util
