// kestdiscoveryd: the local discovery service, one per machine. Programs
// start it when it is not running (util::vxEnsureDiscoveryService), or a user
// service unit does; a second copy finds the ports taken and ends.
// `kestdiscoveryd --help` explains the options; `--list` and `--watch` show
// what a running service knows. docs/services.md tells how to run and check it.
//
// Settings file (default: kestrom/kestdiscoveryd.ini under $KEST_SETTINGS_ROOT,
// else $XDG_CONFIG_HOME, else ~/.config, beside the programs' settings); the
// command line wins:
//   [lan]
//   interface=eth0        ; the LAN side is off unless this is set
//   group=239.255.77.98
//   port=9996
#include <signal.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>
#include "platform/vexacore/VXIniFile.h"
#include "platform/vexacore/VXLog.h"
#include "platform/vexacore/VXMsgSocket.h"
#include "platform/vexacore/VXSignals.h"
#include "platform/vexacore/VXSocket.h"
#include "platform/vexacore/VXTime.h"
#include "services/common/ServiceCommandLine.h"
#include "services/discovery/DiscoveryService.h"

using util::VXAdvert;
using vexa::VXMsg;
using vexa::VXString;
namespace proto = util::discovery;

namespace {

const service::Program kProgram = {
    "kestdiscoveryd", "[options] | --list | --watch",
    "The local discovery service: programs publish what they offer (managers, DMX\n"
    "servers) on 127.0.0.1 and find each other through it; with a LAN interface it\n"
    "also tells other machines over UDP multicast and learns what they announce.\n"
    "One runs per machine; programs start it when none answers.",
    "Settings file (the command line wins): section [lan] with interface=, group=\n"
    "and port=. A firewall must let UDP to the group and port through on the LAN\n"
    "interface. See docs/services.md."};

// The first variable that is set and not empty decides the path, and nobody looks whether a file
// is there. With KEST_SETTINGS_ROOT=/srv/k the result is /srv/k/kestrom/kestdiscoveryd.ini even if
// only the one under HOME exists. An empty result, when none of the three is usable, makes main
// skip the settings file.
VXString defaultConfigFile() {
    for (const char* var : {"KEST_SETTINGS_ROOT", "XDG_CONFIG_HOME"})
        if (const char* v = getenv(var); v && *v)
            return VXString(v) + "/kestrom/kestdiscoveryd.ini";
    if (const char* home = getenv("HOME"); home && *home)
        return VXString(home) + "/.config/kestrom/kestdiscoveryd.ini";
    return VXString();
}

// Where an advert comes from, as a user reads it.
VXString origin(const VXAdvert& a, const VXString& host) {
    // An empty address is what marks an advert published on this machine; the host name is then
    // ignored.
    if (a.address().empty())
        return "this machine";
    return host.empty() ? "LAN " + a.address() : "LAN " + a.address() + " (" + host + ")";
}

VXString describe(const VXAdvert& a, const VXString& host) {
    return vexa::vxFormat("\"%s\"  %s  from %s", a.title().c_str(), a.connection().c_str(), origin(a, host).c_str());
}

// Any status but VX_OK counts as nobody answering, so callers cannot tell a refused connection
// from a timeout.
bool connectTo(vexa::VXTcpSocket& socket, int port) {
    return socket.connect(vexa::VXSocketAddress(proto::kServiceHost, port), 1000) == vexa::VX_OK;
}

int noService(int port) {
    return service::fail(kProgram, 1, vexa::vxFormat("no discovery service answers on %s:%d", proto::kServiceHost, port));
}

// Asks the service on `port` for its adverts: VX_OK with `each` called per
// advert item; VX_E_NOT_FOUND when nothing answers; VX_E_BAD_REPLY when
// something answers but not as a discovery service does.
vexa::VXStatus queryService(int port, const std::function<void(const VXMsg&)>& each) {
    vexa::VXTcpSocket socket;
    if (!connectTo(socket, port))
        return vexa::VX_E_NOT_FOUND;
    // The socket stays owned by this function, hence false; it is declared before the link so that
    // it outlives it.
    vexa::VXMsgSocket link(&socket, false);
    if (link.send(VXMsg(proto::kMsgQuery)) != vexa::VX_OK)
        return vexa::VX_E_BAD_REPLY;
    // One deadline covers the whole answer, not each message. Otherwise a peer that keeps sending
    // something could hold the caller here without end.
    const double deadline = vexa::VXTime::now() + 2;
    for (;;) {
        VXMsg msg;
        // About 600 ms are left when 1.4 s have passed. The check below also keeps a negative
        // value away from receive(), where watchAdverts uses -1 to wait without limit.
        const int left = int((deadline - vexa::VXTime::now()) * 1000);
        if (left <= 0 || link.receive(msg, left) != vexa::VX_OK)
            return vexa::VX_E_BAD_REPLY;
        const uint32_t id = msg.getId() & proto::kIdMask;
        // Only the end message makes the query a success. Items before it were already handed to
        // the callback, so a caller may have seen some adverts and still get VX_E_BAD_REPLY.
        // Messages with other ids are passed over.
        if (id == proto::kMsgQueryEnd)
            return vexa::VX_OK;
        if (id == proto::kMsgQueryItem)
            each(msg);
    }
}

// --list: one line per advert the service knows, then the count.
int listAdverts(int port) {
    int count = 0;
    const vexa::VXStatus st = queryService(port, [&](const VXMsg& msg) {
        // An item that does not load as an advert is neither printed nor counted.
        VXAdvert a;
        if (!a.load(msg))
            return;
        // Host and age are optional in an item: without them the line shows no host name and an
        // age of 0.
        const vexa::VXMsgField* host = msg.findField(proto::kFieldHost);
        const vexa::VXMsgField* age = msg.findField(proto::kFieldAge);
        printf("%s  age %us\n", describe(a, host ? host->toString() : VXString()).c_str(),
               age ? age->toUInt32() : 0u);
        ++count;
    });
    if (st == vexa::VX_E_NOT_FOUND)
        return noService(port);
    if (st != vexa::VX_OK)
        return service::fail(kProgram, 1,
                             vexa::vxFormat("what answers on %s:%d is not a discovery service", proto::kServiceHost, port));
    printf("%d advert%s known to the discovery service on %s:%d\n", count, count == 1 ? "" : "s",
           proto::kServiceHost, port);
    return 0;
}

// --watch: what is known now, then every change, until a signal or the
// service goes away.
int watchAdverts(int port, sigset_t& signals) {
    vexa::VXTcpSocket socket;
    if (!connectTo(socket, port))
        return noService(port);
    // Blocked before the stopper thread exists, so that it inherits the mask. The signals then
    // stay pending until sigwait takes them, instead of ending the process by their default
    // action.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        // Set before the interrupt, so the loop below finds it true whichever status its receive()
        // wakes up with.
        stopped.store(true);
        socket.interrupt();
    });
    vexa::VXMsgSocket link(&socket, false);
    printf("watching the discovery service on %s:%d (Ctrl-C ends)\n", proto::kServiceHost, port);
    fflush(stdout);
    int status = 0;
    for (;;) {
        VXMsg msg;
        // An idle stream is normal, so there is no time limit; the stopper's interrupt or the end
        // of the link gets the loop out.
        const vexa::VXStatus st = link.receive(msg, -1);
        // The flag is tested as well as the status: a message that arrives together with the
        // signal is dropped and the watch still ends with status 0.
        if (st == vexa::VX_E_INTERRUPTED || stopped.load())
            break;
        if (st != vexa::VX_OK) {
            status = service::fail(kProgram, 1, "the discovery service closed the link");
            break;
        }
        const uint32_t id = msg.getId() & proto::kIdMask;
        VXAdvert a;
        // Other message ids and adverts that do not load are skipped without ending the watch.
        if ((id != proto::kMsgAppeared && id != proto::kMsgWithdrawn) || !a.load(msg))
            continue;
        const time_t now = time(nullptr);
        tm local{};
        char clock[16] = {};
        strftime(clock, sizeof clock, "%H:%M:%S", localtime_r(&now, &local));
        // The host name is left empty, so a LAN advert shows its address alone. The width 9 is
        // that of "withdrawn" and keeps the columns aligned.
        printf("%s  %-9s %s\n", clock,
               id == proto::kMsgAppeared ? "appeared" : "withdrawn", describe(a, VXString()).c_str());
        // Nobody reads the lines any more (a pipe's reader ended): the watch is over.
        if (fflush(stdout) != 0)
            break;
    }
    // The stopper waits for a signal; send it one if the service went first.
    if (!stopped.load())
        kill(getpid(), SIGTERM);
    // The stopper refers to socket, stopped and signals by reference, so it has to be finished
    // before this function gives up its locals.
    stopper.join();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // With the default SIGPIPE action, a write to a pipe whose reader ended would kill the process
    // before the fflush check in watchAdverts could notice it.
    vexa::vxIgnoreBrokenPipes();
    discovery::ServiceOptions options;
    VXString config = defaultConfigFile(), pidFile, logFile;
    bool configGiven = false, debug = false, list = false, watch = false;
    // Kept apart from options until the settings file is read, because the command line has to win
    // over it. Empty strings and -1 mean "not given"; -1 cannot collide with a real port, as the
    // option accepts 1 to 65535.
    VXString lanInterface, lanGroup;
    int lanPort = -1;
    // Makes a handler that stores the option's text in `out` and returns an empty string, which
    // means accepted; a non-empty one would be the complaint. `out` is held by reference, so it
    // must outlive the table.
    auto text = [](VXString& out) {
        return [&out](const char* v) {
            out = v;
            return VXString();
        };
    };
    auto flag = [](bool& out) {
        return [&out](const char*) {
            out = true;
            return VXString();
        };
    };
    // The two loopback ports go straight into options since the settings file has no keys for
    // them, while the LAN values wait in their own variables.
    const std::vector<service::Option> table = {
        {"--query-port", "N", "loopback port for publishing and queries, 1 to 65535 (default 9998)",
         [&](const char* v) { return service::intValue(v, 1, 65535, options.queryPort); }},
        {"--notify-port", "N", "loopback port of the notification stream, 1 to 65535 (default 9997)",
         [&](const char* v) { return service::intValue(v, 1, 65535, options.notifyPort); }},
        {"--lan-interface", "IF",
         "network interface (name or IPv4 address) for announcements to other machines (default: none, the LAN "
         "side is off)",
         text(lanInterface)},
        {"--lan-group", "ADDR", "multicast group of the LAN announcements (default 239.255.77.98)",
         [&](const char* v) {
             lanGroup = v;
             return service::multicastValue(v);
         }},
        {"--lan-port", "N", "UDP port of the LAN announcements, 1 to 65535 (default 9996)",
         [&](const char* v) { return service::intValue(v, 1, 65535, lanPort); }},
        {"--config", "FILE", "settings file to read (default: kestrom/kestdiscoveryd.ini in the settings folder)",
         [&](const char* v) {
             config = v;
             configGiven = true;
             // The second argument is false for a file that is only read, and true for the pid and
             // log files, which get written.
             return service::fileProblem(config, false);
         }},
        {"--pid-file", "FILE", "write the process id to FILE while running",
         [&](const char* v) {
             pidFile = v;
             return service::fileProblem(pidFile, true);
         }},
        {"--log", "FILE", "write the log to FILE (rotated at 32 KiB, two old copies) instead of standard error",
         [&](const char* v) {
             logFile = v;
             return service::fileProblem(logFile, true);
         }},
        {"--debug", nullptr, "log debug lines too (dropped messages and datagrams)", flag(debug)},
        {"--list", nullptr,
         "print what the running service knows (title, connection, where it was learned, age) and exit",
         flag(list)},
        {"--watch", nullptr, "print what the running service knows, then each advert that appears or is withdrawn",
         flag(watch)},
    };
    // A result of 0 or more is the exit status and ends the program here; a negative one means
    // carry on.
    const int parsed = service::parseCommandLine(kProgram, table, argc, argv);
    if (parsed >= 0)
        return parsed;
    // Checked after parsing because either port may still be its default: `--query-port 9997`
    // alone already meets the default notify port.
    if (options.queryPort == options.notifyPort)
        return service::badArgument(kProgram, vexa::vxFormat("--notify-port %d", options.notifyPort),
                                    "must differ from the query port");
    if (list && watch)
        return service::badArgument(kProgram, "--watch", "cannot be given with --list");

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    // Both client modes leave before the log is set up and the settings are read, so they depend
    // on the port options only. --list keeps the default signal actions, and Ctrl-C simply ends
    // it.
    if (list)
        return listAdverts(options.queryPort);
    if (watch)
        return watchAdverts(options.notifyPort, signals);

    // Declared before the service so that it is destroyed after it: the service and the platform
    // log both hold its address.
    vexa::VXLog log("kestdiscoveryd");
    log.setHandler(logFile.empty() ? VXString("stderr:") : "file:" + logFile + ";32768;2");
    log.setLevel(debug ? vexa::VXLog::Debug : vexa::VXLog::Info);
    vexa::VXLog::setPlatform(&log);
    options.log = &log;

    // A missing default file is fine and is skipped. A file named with --config is opened
    // regardless, so that its absence is an error and not silently ignored.
    if (!config.empty() && (configGiven || access(config.c_str(), F_OK) == 0)) {
        vexa::VXIniFile ini(config);
        if (ini.status() != vexa::VX_OK)
            return service::fail(kProgram, 1, "cannot read the settings file " + config);
        options.lanInterface = ini.getString("lan", "interface", "");
        // The current value is passed as the fallback, so a key missing from the file keeps the
        // default.
        options.lanGroup = ini.getString("lan", "group", options.lanGroup);
        options.lanPort = ini.getInteger("lan", "port", options.lanPort);
        // The file's values are checked before the command line is applied, so a bad group or port
        // in it ends the start even when an option would replace it.
        if (const VXString why = service::multicastValue(options.lanGroup.c_str()); !why.empty())
            return service::fail(kProgram, 1, config + ": [lan] group=" + options.lanGroup + ": " + why);
        if (options.lanPort < 1 || options.lanPort > 65535)
            return service::fail(kProgram, 1,
                                 vexa::vxFormat("%s: [lan] port=%d: must be 1 to 65535", config.c_str(), options.lanPort));
    }
    if (!lanInterface.empty())
        options.lanInterface = lanInterface;
    if (!lanGroup.empty())
        options.lanGroup = lanGroup;
    if (lanPort >= 0)
        options.lanPort = lanPort;
    // Only options typed on the command line are complained about; a group or port in the settings
    // without an interface is accepted and the LAN side stays off.
    if (options.lanInterface.empty() && (!lanGroup.empty() || lanPort >= 0))
        return service::badArgument(kProgram, lanGroup.empty() ? "--lan-port" : "--lan-group",
                                    "has no effect without --lan-interface (or interface= in [lan] of the settings)");

    // Signals are taken by sigwait below; the service threads inherit the mask.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    discovery::DiscoveryService service(options);
    const vexa::VXStatus st = service.start();
    // A taken port may belong to some other program. Only a complete answer to a query proves that
    // a discovery service is there; the adverts in it do not matter, hence the empty callback.
    // Anything else falls through to the failure texts below.
    if (st == vexa::VX_E_NOT_OPEN && queryService(options.queryPort, [](const VXMsg&) {}) == vexa::VX_OK) {
        const VXString why = vexa::vxFormat("ports %d/%d in use: a discovery service is already running",
                                            options.queryPort, options.notifyPort);
        log.info("%s", why.c_str());
        if (!logFile.empty())
            service::say(kProgram, why);   // else the log line is on standard error already
        // Its own exit status lets whoever started this copy tell "already running" from a real
        // failure, which gives 1.
        return 3;
    }
    if (st != vexa::VX_OK) {
        VXString why;
        if (st == vexa::VX_E_NOT_OPEN) {
            // The status does not say which port was taken, so each is tried in turn, the notify
            // port only when the query port shows no problem.
            why = service::listenProblem(options.host, options.queryPort);
            if (why.empty())
                why = service::listenProblem(options.host, options.notifyPort);
        } else if (st == vexa::VX_E_NOT_FOUND) {
            why = "LAN interface " + options.lanInterface + " does not exist or has no IPv4 address";
        } else if (st == vexa::VX_E_INVALID) {
            why = options.lanGroup + " is not a multicast group";
        } else if (!options.lanInterface.empty()) {
            why = vexa::vxFormat("cannot open the LAN socket on %s for group %s port %d (the log says why)",
                                 options.lanInterface.c_str(), options.lanGroup.c_str(), options.lanPort);
        }
        // Reached with no text when the status has no case above, or when neither port shows a
        // problem any more.
        if (why.empty())
            why = vexa::vxFormat("cannot start (0x%08X; the log says more)", st);
        return service::fail(kProgram, 1, why);
    }
    // Written only after a successful start, so a second copy that finds the ports taken leaves
    // the running service's pid file alone.
    if (!pidFile.empty()) {
        FILE* f = fopen(pidFile.c_str(), "w");
        const bool written = f && fprintf(f, "%d\n", int(getpid())) > 0;
        // fclose is checked because buffered output may fail only when it is flushed. It comes
        // before the test of `written`, so the file is closed even after a failed fprintf.
        if (!f || fclose(f) != 0 || !written) {
            service.stop();
            return service::fail(kProgram, 1, "cannot write the pid file " + pidFile);
        }
    }
    int sig = 0;
    sigwait(&signals, &sig);
    log.info("signal %d, stopping", sig);
    // Stopped before the pid file is removed, so the file stays for as long as the service is up.
    service.stop();
    if (!pidFile.empty())
        unlink(pidFile.c_str());
    // The platform log points at the local `log`, which is about to go out of scope.
    vexa::VXLog::setPlatform(nullptr);
    return 0;
}
