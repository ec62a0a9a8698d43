/*
 * Entry point of the manager: it describes the environment in the command-line help, turns port
 * variables into service options and runs the application object. The help notes are registered
 * before the arguments are parsed, and parsing comes before the display check, so a command line
 * that ends the program does so without a desktop. Only after both steps have passed are the ports
 * read and the application built with them.
 */
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include "platform/vexacore/VXSignals.h"
#include "platform/vexakit/VXCommandLine.h"
#include "programs/manager/Kestrom.h"
#include "ui/KestlibProgram.h"

namespace {

// An unset or empty variable gives the fallback, and so does anything that is not wholly a number
// from 0 to 65535. "10500" leaves `end` on the terminator and is taken; "80x" stops at the x and
// "70000" is out of range, so both fall back without a message. 0 counts as a real value.
int envPort(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return (*end == 0 && n >= 0 && n < 65536) ? int(n) : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    vexa::vxIgnoreBrokenPipes();
    util::VXCommandLine line("kestrom", Kestrom::programInfo().versionString().c_str());
    // Every variable the program reads, its own and the standard ones.
    line.addNote("Environment:");
    line.addNote("  KESTROM_PORT                   command port; the follower server takes the next (default: 10405, 0: any free one)");
    line.addNote("  KESTROM_DISCOVERY_PORT         port of a discovery service started elsewhere (default: 9998, started when absent)");
    line.addNote("  KESTROM_DISCOVERY_NOTIFY_PORT  port the discovery service tells of DMX servers on, also one kestrom "
                 "starts (default: 9997)");
    line.addNote("  KEST_DISCOVERYD                the discovery service program to start (default: beside kestrom, else on PATH)");
    line.addNote("  KEST_LOG_LEVEL                 error, warning, info, debug or trace (default: info)");
    line.addNote("  KEST_LOG_STDERR                1: copy the log to standard error (default: log file only)");
    line.addNote("  KEST_ALLOW_SECOND_COPY         1: start beside another running copy without asking (default: ask)");
    line.addNote("  KEST_SETTINGS_ROOT             folder of the settings (default: XDG_CONFIG_HOME)");
    line.addNote("  KEST_DATA_ROOT                 folder of the shows and the log (default: XDG_DATA_HOME)");
    line.addNote("  XDG_CONFIG_HOME                folder of the settings without KEST_SETTINGS_ROOT (default: ~/.config)");
    line.addNote("  XDG_DATA_HOME                  folder of the shows without KEST_DATA_ROOT (default: ~/.local/share)");
    line.addNote("  XDG_DATA_DIRS                  folders searched for the pictures and help (default: /usr/local/share:/usr/share)");
    line.addNote("  HOME                           home folder, under which the defaults above lie (default: /tmp)");
    line.addNote("  PATH                           searched for kestdiscoveryd when it is not beside kestrom");
    line.addNote("  TMPDIR                         folder of temporary files (default: /tmp)");
    line.addNote("  DISPLAY, WAYLAND_DISPLAY       the desktop to open the windows on (one of these or QT_QPA_PLATFORM is needed)");
    line.addNote("  QT_QPA_PLATFORM                the window system Qt uses (xcb, wayland, offscreen)");
    // False means the program ends here, with the exit code the parser chose.
    if (!line.parse(argc, argv, std::cout, std::cerr)) return line.exitCode();
    if (!KestlibProgram::hasDisplay()) {
        std::fprintf(stderr, "kestrom: no display (DISPLAY is not set); start it on a desktop, or under xvfb-run\n");
        return 2;
    }
    // Other ports for a second instance or a test: the command port (the
    // follower server takes the next one; 0: both anywhere) and the discovery
    // service's, which is then not started by the program.
    KestromServices::Options options;
    // The option's own default is the fallback, so a missing or malformed variable leaves it as it
    // was.
    options.port = envPort("KESTROM_PORT", options.port);
    options.discoveryNotifyPort = envPort("KESTROM_DISCOVERY_NOTIFY_PORT", options.discoveryNotifyPort);
    // Here 0 stands for "not given": unset, malformed and "0" all keep the default port and the
    // automatic start. With 9100, that port is used and the automatic start is switched off.
    const int discovery = envPort("KESTROM_DISCOVERY_PORT", 0);
    if (discovery > 0) {
        options.discoveryPort = discovery;
        options.autoStart = false;
    }
    Kestrom app(options);
    return app.run(argc, argv);
}
