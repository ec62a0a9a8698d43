/*
 * Sets the process-wide SIGPIPE handling for a program, and gives a forked child default SIGPIPE
 * handling and an empty signal mask before it runs exec.
 */
#include "platform/vexacore/VXSignals.h"
#include <signal.h>

namespace vexa {

void vxIgnoreBrokenPipes()
{
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

void vxChildSignalDefaults()
{
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace vexa
