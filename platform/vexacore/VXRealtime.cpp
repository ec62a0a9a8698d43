#include "platform/vexacore/VXRealtime.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include "platform/vexacore/VXLog.h"

namespace vexa {

namespace {

// The system calls on thread 0, the caller: pthread_setschedparam would also
// write the policy into the library's thread record, which new threads copy,
// and so pass it on in spite of the reset flag.
int systemSetter(int policy, int priority) {
    sched_param param {};
    param.sched_priority = priority;
    return ::sched_setscheduler(0, policy, &param) == 0 ? 0 : errno;
}

std::atomic<VXRealtime::Setter> g_setter{systemSetter};
std::atomic<bool> g_refusalLogged{false};

} // namespace

bool VXRealtime::request(const char* who, int priority) {
    rlimit limit {};
    if (::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
        priority = std::min(priority, int(limit.rlim_cur));
    priority = std::clamp(priority, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
    VXLog& log = VXLog::platform();
    // Reset on fork: threads this one starts (a sound worker, say) run at
    // normal priority unless they ask themselves.
    const int err = g_setter.load()(SCHED_FIFO | SCHED_RESET_ON_FORK, priority);
    if (err == 0) {
        if (log.isEnabled(VXLog::Debug))
            log.debug("%s: real-time priority %d (SCHED_FIFO)", who, priority);
        return true;
    }
    if (!g_refusalLogged.exchange(true))
        log.warning("%s: real-time scheduling refused (%s), running at normal priority; to allow it, give the "
                    "user an rtprio limit in /etc/security/limits.conf (for example \"@audio - rtprio 20\" with "
                    "the user in group audio, then log in again) or the program CAP_SYS_NICE",
                    who, std::strerror(err));
    else if (log.isEnabled(VXLog::Debug))
        log.debug("%s: normal priority, real-time refused again (%s)", who, std::strerror(err));
    return false;
}

bool VXRealtime::isRealtime() {
    int policy = ::sched_getscheduler(0);
    if (policy < 0)
        return false;
    policy &= ~SCHED_RESET_ON_FORK;
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

void VXRealtime::setSetter(Setter setter) {
    g_setter.store(setter ? setter : systemSetter);
    g_refusalLogged.store(false);
}

} // namespace vexa
