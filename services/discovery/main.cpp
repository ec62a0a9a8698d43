// kestdiscoveryd: the local discovery service, one per machine. Programs
// start it when it is not running (util::vxEnsureDiscoveryService), or a user
// service unit does; a second copy finds the ports taken and ends.
//
//   kestdiscoveryd [--query-port N] [--notify-port N] [--lan-interface IF]
//                  [--lan-group ADDR] [--lan-port N] [--config FILE]
//                  [--pid-file FILE] [--log FILE] [--debug]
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "platform/vexacore/VXIniFile.h"
#include "platform/vexacore/VXLog.h"
#include "services/discovery/DiscoveryService.h"

using vexa::VXString;

namespace {

VXString defaultConfigFile() {
    for (const char* var : {"KEST_SETTINGS_ROOT", "XDG_CONFIG_HOME"})
        if (const char* v = getenv(var); v && *v)
            return VXString(v) + "/kestrom/kestdiscoveryd.ini";
    if (const char* home = getenv("HOME"); home && *home)
        return VXString(home) + "/.config/kestrom/kestdiscoveryd.ini";
    return VXString();
}

bool parsePort(const char* text, int& out) {
    bool ok = false;
    const int v = VXString(text).toInt32(&ok);
    if (!ok || v < 0 || v > 65535)
        return false;
    out = v;
    return true;
}

int usage() {
    fprintf(stderr,
            "usage: kestdiscoveryd [--query-port N] [--notify-port N] [--lan-interface IF]\n"
            "                      [--lan-group ADDR] [--lan-port N] [--config FILE]\n"
            "                      [--pid-file FILE] [--log FILE] [--debug]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    discovery::ServiceOptions options;
    VXString config = defaultConfigFile(), pidFile, logFile;
    VXString lanInterface, lanGroup;
    int lanPort = -1;
    bool debug = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        auto port = [&](int& out) { return v && parsePort(v, out) && ++i; };
        if (!strcmp(a, "--debug"))
            debug = true;
        else if (!strcmp(a, "--query-port")) {
            if (!port(options.queryPort))
                return usage();
        } else if (!strcmp(a, "--notify-port")) {
            if (!port(options.notifyPort))
                return usage();
        } else if (!strcmp(a, "--lan-port")) {
            if (!port(lanPort))
                return usage();
        } else if (v && !strcmp(a, "--lan-interface"))
            lanInterface = argv[++i];
        else if (v && !strcmp(a, "--lan-group"))
            lanGroup = argv[++i];
        else if (v && !strcmp(a, "--config"))
            config = argv[++i];
        else if (v && !strcmp(a, "--pid-file"))
            pidFile = argv[++i];
        else if (v && !strcmp(a, "--log"))
            logFile = argv[++i];
        else
            return usage();
    }

    vexa::VXLog log("kestdiscoveryd");
    log.setHandler(logFile.empty() ? VXString("stderr:") : "file:" + logFile + ";32768;2");
    log.setLevel(debug ? vexa::VXLog::Debug : vexa::VXLog::Info);
    vexa::VXLog::setPlatform(&log);
    options.log = &log;

    if (!config.empty() && access(config.c_str(), R_OK) == 0) {
        vexa::VXIniFile ini(config);
        if (ini.status() == vexa::VX_OK) {
            options.lanInterface = ini.getString("lan", "interface", "");
            options.lanGroup = ini.getString("lan", "group", options.lanGroup);
            options.lanPort = ini.getInteger("lan", "port", options.lanPort);
        } else {
            log.warning("cannot read %s", config.c_str());
        }
    }
    if (!lanInterface.empty())
        options.lanInterface = lanInterface;
    if (!lanGroup.empty())
        options.lanGroup = lanGroup;
    if (lanPort >= 0)
        options.lanPort = lanPort;

    // Signals are taken by sigwait below; the service threads inherit the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    discovery::DiscoveryService service(options);
    const vexa::VXStatus st = service.start();
    if (st == vexa::VX_E_NOT_OPEN) {
        log.info("ports %d/%d in use: a discovery service is already running", options.queryPort,
                 options.notifyPort);
        return 3;
    }
    if (st != vexa::VX_OK)
        return 1;
    if (!pidFile.empty()) {
        if (FILE* f = fopen(pidFile.c_str(), "w")) {
            fprintf(f, "%d\n", int(getpid()));
            fclose(f);
        }
    }
    int sig = 0;
    sigwait(&signals, &sig);
    log.info("signal %d, stopping", sig);
    service.stop();
    if (!pidFile.empty())
        unlink(pidFile.c_str());
    vexa::VXLog::setPlatform(nullptr);
    return 0;
}
