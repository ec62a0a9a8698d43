// kestdmxserver: a stand-in DMX server with a number of controllers, each a
// 513-slot universe held in memory. `kestdmxserver --help` explains the
// options; docs/services.md tells how to run and check it.
//
// The first line on standard output is "listening on port N" (--port 0
// picks a free port); --print then writes a line for every channel that
// changes. Messages about the announcement go to standard error. The server
// ends on SIGINT, SIGTERM or a shutdown request from this machine.
#include <signal.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include "interfaces/clients/KestromProtocol.h"
#include "platform/vexacore/VXLog.h"
#include "platform/vexacore/VXSignals.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXTime.h"
#include "platform/vexacore/VXUUID.h"
#include "platform/vexakit/VXAdvert.h"
#include "platform/vexakit/VXAdvertiser.h"
#include "platform/vexakit/VXDiscoveryLauncher.h"
#include "services/common/ServiceCommandLine.h"
#include "services/dmxserver/DMXServer.h"

using vexa::VXString;

namespace {

// Turns the command line into server options and discovery settings, starts a DMXServer and then
// idles until a signal or a client's request ends the program. The option handlers write straight
// into locals of main, so parsing has to finish before the server and the advertiser are built
// from them. The advert needs the port actually bound, so it is made only after start() has
// succeeded. The main loop polls g_stop, which the signal handler sets, and reports changes in the
// announcement; serving goes on in the server's own threads.
std::atomic<bool> g_stop{false};

// A signal can interrupt a thread at any point, even one holding a lock, so the handler only
// stores a flag and leaves printing and joining threads to main.
void onSignal(int) {
    g_stop.store(true);
}

const service::Program kProgram = {
    "kestdmxserver", "--port N [options]",
    "A stand-in DMX server: it holds a number of controllers, each a universe of\n"
    "512 channels kept in memory, and serves them to managers over TCP.",
    "The first line on standard output is \"listening on port N\". With --advertise\n"
    "the server says on standard error whether it is announced; check what is\n"
    "announced with `kestdiscoveryd --list`. At most 32 clients are served at\n"
    "once (a further one is told so and closed); a client that stops inside a\n"
    "message for 10 s is closed. The server ends on Ctrl-C, SIGTERM or a\n"
    "shutdown request from this machine. See docs/services.md.",
    dmxserver::kVersion};

// What the clients are told to connect to: the bound address when there is
// one, else this machine's name.
VXString advertisedHost(const VXString& bind) {
    if (service::isLoopbackHost(bind))
        return "127.0.0.1";
    if (!bind.empty() && bind != "0.0.0.0")
        return bind;
    const VXString host = vx_net_localhostname();
    return util::VXAdvert::isHostName(host) ? host : VXString("localhost");
}

// Call it only with a failed status: everything except a timeout, VX_OK included, gets the "not
// found or could not be started" text.
VXString launchProblem(vexa::VXStatus st, int port) {
    if (st == vexa::VX_E_TIMEOUT)
        return vexa::vxFormat("kestdiscoveryd was started but does not answer on 127.0.0.1:%d", port);
    return "kestdiscoveryd was not found (beside this program, $KEST_DISCOVERYD or $PATH) or could not be started";
}

} // namespace

int main(int argc, char** argv) {
    // By default, writing to a connection the peer has closed raises SIGPIPE and kills the
    // process, so this comes before any socket is opened.
    vexa::vxIgnoreBrokenPipes();
    dmxserver::ServerOptions options;
    bool havePort = false, advertise = false;
    VXString title = "Kestrom stand-in DMX server";
    util::VXDiscoveryLaunch launch;
    // Each handler stores its value through a captured reference and returns the error text, empty
    // when the value is accepted.
    const std::vector<service::Option> table = {
        {"--port", "N", "TCP port to serve on, 0 to 65535; 0 picks a free port (required)",
         [&](const char* v) {
             // Port 0 is a legal choice and also the default in ServerOptions, so only a separate
             // flag can tell "--port 0" from a missing --port.
             havePort = true;
             return service::intValue(v, 0, 65535, options.port);
         }},
        {"--bind", "ADDR",
         "IPv4 address or host name to listen on (default: all addresses; 127.0.0.1 keeps the server on this "
         "machine)",
         [&](const char* v) {
             options.bind = v;
             return VXString();
         }},
        {"--controllers", "N",
         vexa::vxFormat("number of controllers (universes), numbered from 1; 1 to %d (default 1)",
                        dmxserver::DMXServer::kMaxControllers),
         [&](const char* v) {
             return service::intValue(v, 1, dmxserver::DMXServer::kMaxControllers, options.controllers);
         }},
        {"--type", "N",
         "controller type every controller reports to the managers (an integer the manager shows, 0 to 1000; "
         "default 0)",
         [&](const char* v) { return service::intValue(v, 0, 1000, options.controllerType); }},
        {"--print", nullptr, "write a line to standard output for every channel that changes",
         [&](const char*) {
             options.print = stdout;
             return VXString();
         }},
        {"--advertise", nullptr,
         "announce the server through the local discovery service, starting kestdiscoveryd when none answers",
         [&](const char*) {
             advertise = true;
             return VXString();
         }},
        {"--title", "TEXT", "title of the announcement, up to 256 bytes (default \"Kestrom stand-in DMX server\")",
         [&](const char* v) {
             title = v;
             // Checked during parsing, so an overlong title is refused before the server starts
             // listening.
             return title.size() > util::discovery::kMaxTitle ? VXString("longer than 256 bytes") : VXString();
         }},
        {"--discovery-port", "N", "query port of the discovery service, 1 to 65535 (default 9998)",
         [&](const char* v) { return service::intValue(v, 1, 65535, launch.queryPort); }},
        {"--discovery-notify-port", "N",
         "notification port given to a discovery service this server starts, 1 to 65535 (default 9997)",
         [&](const char* v) { return service::intValue(v, 1, 65535, launch.notifyPort); }},
    };
    const int parsed = service::parseCommandLine(kProgram, table, argc, argv);
    // A negative result means carry on; anything else is already the exit status.
    if (parsed >= 0)
        return parsed;
    if (!havePort)
        return service::badArgument(kProgram, "--port", "missing; give a port, or 0 for a free one (see --help)");
    // Defaults count too: "--discovery-port 9997" alone is refused, because the notification port
    // is 9997 unless changed.
    if (launch.queryPort == launch.notifyPort)
        return service::badArgument(kProgram, "--discovery-notify-port", "must differ from --discovery-port");

    // Refused and stalled links, and the advertiser's troubles, on standard error.
    vexa::VXLog log("kestdmxserver");
    log.setHandler("stderr:");
    log.setLevel(vexa::VXLog::Warning);
    vexa::VXLog::setPlatform(&log);
    // The platform log is a pointer to a local, so it must be cleared on every return path. Locals
    // are destroyed in reverse order: the server and advertiser go first and can still log, then
    // this guard clears the pointer, then the log itself goes.
    struct PlatformLogReset {
        ~PlatformLogReset() { vexa::VXLog::setPlatform(nullptr); }
    } resetLog;

    // Installed before the server starts, so a signal during startup is remembered in g_stop and
    // ends the loop at its first test.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    dmxserver::DMXServer server(options);
    if (server.start() != vexa::VX_OK) {
        VXString why = service::listenProblem(options.bind, options.port);
        if (why.empty())
            why = vexa::vxFormat("cannot listen on port %d", options.port);
        return service::fail(kProgram, 1, why);
    }
    printf("listening on port %d\n", server.port());
    // Standard output is fully buffered when it is a pipe, so without the flush a script waiting
    // for the port number would not see it.
    fflush(stdout);

    std::unique_ptr<util::VXAdvertiser> advertiser;
    bool launchFailed = false;
    const VXString host = advertisedHost(options.bind);
    const VXString where = vexa::vxFormat("127.0.0.1:%d", launch.queryPort);
    if (advertise) {
        vexa::VXUUID uuid;
        uuid.parse(kestrom::kDMXServerServiceUUID);
        util::VXAdvert advert(uuid, title, vexa::vxFormat("controllers=%d", server.controllerCount()),
                              util::VXAdvert::makeConnection(host, server.port()));
        VXString why;
        if (!advert.isValid(&why))
            return service::fail(kProgram, 1, "cannot announce the server: " + why);
        advertiser = std::make_unique<util::VXAdvertiser>(util::discovery::kServiceHost, launch.queryPort);
        advertiser->add(advert);
        // Started here first, so that what went wrong can be said.
        const vexa::VXStatus st = util::vxEnsureDiscoveryService(launch);
        // Not fatal: the server keeps serving clients while the advertiser goes on trying.
        if (st != vexa::VX_OK)
            service::say(kProgram, "not announced yet: " + launchProblem(st, launch.queryPort) + "; retrying");
        launchFailed = st != vexa::VX_OK;
        advertiser->setAutoStart(launch);
        advertiser->start();
    }

    // Reports each change of the announcement on standard error.
    bool announced = false;
    // Within these 3 seconds a missing announcement is not reported, unless one had already been
    // made and was lost.
    const double quietUntil = vexa::VXTime::now() + 3;   // the first announcement may take a moment
    // A failed launch was reported above, so the loop does not repeat it.
    bool reportedMissing = launchFailed;
    // waitForShutdown() doubles as the loop's pause, so a signal is noticed after about 200 ms at
    // the latest.
    while (!g_stop.load() && !server.waitForShutdown(200)) {
        if (!advertiser)
            continue;
        // Only transitions are printed. If the states read no, yes, yes, no, no, the second round
        // prints "announced", the fourth "not announced", and the fifth is silent because
        // reportedMissing is set and announced is false again.
        const bool now = advertiser->isPublished();
        if (now && !announced) {
            // Used here for its message only; the returned exit status is dropped.
            service::fail(kProgram, 0,
                          vexa::vxFormat("announced as \"%s\" (tcp:%s:%d) through the discovery service on %s%s",
                                         title.c_str(), host.c_str(), server.port(), where.c_str(),
                                         service::isLoopbackHost(host) ? ", to this machine only" : ""));
            reportedMissing = false;
        } else if (!now && (announced || (!reportedMissing && vexa::VXTime::now() > quietUntil))) {
            service::fail(kProgram, 0,
                          vexa::vxFormat("not announced: no discovery service accepts the advert on %s; retrying",
                                         where.c_str()));
            reportedMissing = true;
        }
        announced = now;
    }
    // The advertiser stops first, so the server is not still being announced once its port has
    // closed.
    if (advertiser)
        advertiser->stop(true);
    server.stop();
    return 0;
}
