// VXRealtime: real-time scheduling for the few threads whose timing people
// see on stage (the scene and effect players, the beat clock, the Open DMX
// output). Each of them sleeps most of every period, so a modest SCHED_FIFO
// priority cannot starve the rest of the system.
#pragma once

namespace vexa {

class VXRealtime {
public:
    static constexpr int kPriority = 10;

    // Asks SCHED_FIFO at `priority` for the calling thread (threads it
    // starts do not inherit it), lowered to the
    // user's real-time limit (RLIMIT_RTPRIO, from limits.conf) when that is
    // lower but not 0. True when granted. When refused the thread runs as it
    // did; the first refusal in the process logs one line saying how to
    // allow it, later ones only a debug line.
    static bool request(const char* who, int priority = kPriority);
    // Whether the calling thread runs under a real-time policy.
    static bool isRealtime();

    // The call that sets the calling thread's policy and priority, returning
    // 0 or an errno (tests put a refusing one in place). Null restores the
    // system's; either makes the next refusal log its line again.
    using Setter = int (*)(int policy, int priority);
    static void setSetter(Setter setter);
};

} // namespace vexa
