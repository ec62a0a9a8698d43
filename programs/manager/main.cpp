#include <cstdio>
#include <cstdlib>
#include <iostream>
#include "platform/vexakit/VXCommandLine.h"
#include "programs/manager/Kestrom.h"
#include "ui/KestlibProgram.h"

namespace {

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
    util::VXCommandLine line("kestrom", Kestrom::programInfo().versionString().c_str());
    line.addNote("Environment:");
    line.addNote("  KESTROM_PORT            command port; the follower server takes the next (default: 10405)");
    line.addNote("  KESTROM_DISCOVERY_PORT  port of a discovery service started elsewhere (default: 9998, started when absent)");
    line.addNote("  KEST_LOG_LEVEL          error, warning, info, debug or trace (default: info)");
    line.addNote("  KEST_ALLOW_SECOND_COPY  1: start beside another running copy without asking (default: ask)");
    if (!line.parse(argc, argv, std::cout, std::cerr)) return line.exitCode();
    if (!KestlibProgram::hasDisplay()) {
        std::fprintf(stderr, "kestrom: no display (DISPLAY is not set); start it on a desktop, or under xvfb-run\n");
        return 2;
    }
    // Other ports for a second instance or a test: the command port (the
    // follower server takes the next one; 0: both anywhere) and the discovery
    // service's, which is then not started by the program.
    KestromServices::Options options;
    options.port = envPort("KESTROM_PORT", options.port);
    const int discovery = envPort("KESTROM_DISCOVERY_PORT", 0);
    if (discovery > 0) {
        options.discoveryPort = discovery;
        options.autoStart = false;
    }
    Kestrom app(options);
    return app.run(argc, argv);
}
