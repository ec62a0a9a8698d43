/*
 * Starts the remote: reads the command line, checks that windows can be opened, then hands over to
 * Kestpilot::run(), whose result becomes the exit code. The command line comes first, so whatever
 * parse() settles by itself needs no desktop.
 */
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include "platform/vexacore/VXSignals.h"
#include "platform/vexakit/VXCommandLine.h"
#include "platform/vexakit/VXDiscoveryLauncher.h"
#include "programs/remote/Kestpilot.h"

namespace {

// As the other programs check it: a display server to open windows on,
// looked for before Qt would abort without one.
bool hasDisplay()
{
    // One variable that is set and not empty is enough. QT_QPA_PLATFORM counts too, so a run on a
    // platform without a display server, such as offscreen, is let through.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    vexa::vxIgnoreBrokenPipes();
    const util::VXDiscoveryLaunch ports;
    util::VXCommandLine line("kestpilot", Kestpilot::programInfo().versionString().c_str());
    line.addNote("Environment:");
    line.addNote("  KESTPILOT_DISCOVERY_PORT         query port of the local discovery service (default: " +
                 std::to_string(ports.queryPort) + ")");
    line.addNote("  KESTPILOT_DISCOVERY_NOTIFY_PORT  its notification port (default: " +
                 std::to_string(ports.notifyPort) + ")");
    line.addNote("  KEST_LOG_STDERR                  1: copy the log to standard error (default: off)");
    if (!line.parse(argc, argv, std::cout, std::cerr)) return line.exitCode();
    if (!hasDisplay()) {
        std::fprintf(stderr, "kestpilot: no display (DISPLAY is not set); start it on a desktop, or under xvfb-run\n");
        // Ends before the application object is built, since Qt would abort there.
        return 2;
    }
    Kestpilot app;
    return app.run(argc, argv);
}
