// The discovery service that a program under test starts by itself, through
// a wrapper that has it write its pid and notes the signals each start found
// ignored: give `program` as KEST_DISCOVERYD; the service is ended with the
// test, whatever the test saw.
#pragma once
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include "platform/vexacore/VXThread.h"
#include "tests/support/program_files.h"

namespace testsupport {

class StartedService {
public:
    StartedService(const std::string& folder, const std::string& daemon)
        : m_pidFile(folder + "/kestdiscoveryd.pid"), m_signalsFile(folder + "/kestdiscoveryd.sigign")
    {
        program = folder + "/kestdiscoveryd";
        writeFile(program, "#!/bin/sh\n" + noteIgnoredSignals(m_signalsFile) + "exec '" + daemon + "' --pid-file '" +
                               m_pidFile + "' \"$@\"\n");
        ::chmod(program.c_str(), 0755);
    }
    ~StartedService()
    {
        const long p = pid();
        if (p <= 0) return;
        ::kill(pid_t(p), SIGTERM);
        // It removes its pid file as it ends.
        for (int i = 0; i < 500 && ::access(m_pidFile.c_str(), F_OK) == 0; ++i) vexa::VXThread::sleep(10);
    }
    StartedService(const StartedService&) = delete;
    StartedService& operator=(const StartedService&) = delete;

    // The pid the running service wrote, 0 for none.
    long pid() const { return std::atol(readFile(m_pidFile).c_str()); }
    // Up to 20 s for a service other than `before` to have written its pid.
    long waitStarted(long before) const
    {
        for (int i = 0; i < 200; ++i) {
            if (const long p = pid(); p > 0 && p != before) return p;
            vexa::VXThread::sleep(100);
        }
        return 0;
    }

    // Its starts so far, and how many found `sig` ignored.
    IgnoredAtStart ignoredAtStart(int sig) const { return testsupport::ignoredAtStart(m_signalsFile, sig); }

    std::string program;

private:
    std::string m_pidFile;
    std::string m_signalsFile;
};

} // namespace testsupport
