// kestdmxserver: a stand-in DMX server with a number of controllers, each a
// 513-slot universe held in memory.
//
//   kestdmxserver --port N [--controllers N] [--type N] [--bind ADDR]
//                 [--print] [--advertise] [--title TEXT] [--discovery-port N]
//
// --port 0 picks a free port; the first line written is "listening on port N".
// --print writes a line for every channel that changes. --advertise announces
// the server through the local discovery service. The server ends on SIGINT,
// SIGTERM or a shutdown request from this machine.
#include <signal.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include "interfaces/clients/KestromProtocol.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXUUID.h"
#include "platform/vexakit/VXAdvert.h"
#include "platform/vexakit/VXAdvertiser.h"
#include "services/dmxserver/DMXServer.h"

using vexa::VXString;

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int) {
    g_stop.store(true);
}

bool parseInt(const char* text, int lo, int hi, int& out) {
    bool ok = false;
    const int v = VXString(text).toInt32(&ok);
    if (!ok || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

int usage() {
    fprintf(stderr,
            "usage: kestdmxserver --port N [--controllers N] [--type N] [--bind ADDR]\n"
            "                     [--print] [--advertise] [--title TEXT] [--discovery-port N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    dmxserver::ServerOptions options;
    bool havePort = false, advertise = false;
    VXString title = "Kestrom stand-in DMX server";
    int discoveryPort = util::discovery::kQueryPort;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!strcmp(a, "--print")) {
            options.print = stdout;
        } else if (!strcmp(a, "--advertise")) {
            advertise = true;
        } else if (v && !strcmp(a, "--port")) {
            if (!parseInt(argv[++i], 0, 65535, options.port))
                return usage();
            havePort = true;
        } else if (v && !strcmp(a, "--controllers")) {
            if (!parseInt(argv[++i], 1, dmxserver::DMXServer::kMaxControllers, options.controllers))
                return usage();
        } else if (v && !strcmp(a, "--type")) {
            if (!parseInt(argv[++i], 0, 1000, options.controllerType))
                return usage();
        } else if (v && !strcmp(a, "--discovery-port")) {
            if (!parseInt(argv[++i], 1, 65535, discoveryPort))
                return usage();
        } else if (v && !strcmp(a, "--bind")) {
            options.bind = argv[++i];
        } else if (v && !strcmp(a, "--title")) {
            title = argv[++i];
        } else {
            return usage();
        }
    }
    if (!havePort)
        return usage();

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    dmxserver::DMXServer server(options);
    if (vexa::VXStatus st = server.start(); st != vexa::VX_OK) {
        fprintf(stderr, "kestdmxserver: cannot listen on port %d (0x%X)\n", options.port, st);
        return 1;
    }
    printf("listening on port %d\n", server.port());
    fflush(stdout);

    std::unique_ptr<util::VXAdvertiser> advertiser;
    if (advertise) {
        VXString host = vx_net_localhostname();
        if (!util::VXAdvert::isHostName(host))
            host = "localhost";
        vexa::VXUUID uuid;
        uuid.parse(kestrom::kDMXServerServiceUUID);
        util::VXAdvert advert(uuid, title, vexa::vxFormat("controllers=%d", server.controllerCount()),
                              util::VXAdvert::makeConnection(host, server.port()));
        advertiser = std::make_unique<util::VXAdvertiser>(util::discovery::kServiceHost, discoveryPort);
        if (!advertiser->add(advert)) {
            fprintf(stderr, "kestdmxserver: the advert is not valid\n");
            return 1;
        }
        advertiser->start();
    }

    while (!g_stop.load() && !server.waitForShutdown(200)) {
    }
    if (advertiser)
        advertiser->stop(true);
    server.stop();
    return 0;
}
