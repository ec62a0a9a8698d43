#include <cstdio>
#include <cstdlib>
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
