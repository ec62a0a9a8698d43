// kestdiscoveryd and kestdmxserver run as programs, the way a user meets
// them: what each command line answers, and checking what is announced
// with --list and --watch.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
#include "platform/vexacore/VXSocket.h"
#include "platform/vexacore/VXThread.h"
#include "tests/support/child_program.h"
#include "tests/support/port_reservation.h"
#include "tests/support/started_service.h"

// Two tests feed tables of command lines to checkTable, which starts one program per row and
// compares the first line it prints and its exit status. The other two keep a DMX server running
// and read its output line by line, so a line already read tells the test how far the server has
// got before the next step relies on it. Ports come from reservations, from listening sockets or
// from the server's own first line, and files go into a temporary folder. In the advertising test
// the order matters: announce, list, watch, stop the server, then list again.
extern char** environ;

namespace {

using testsupport::Program;

std::string str(int v) { return std::to_string(v); }

// One row of a table: the arguments to start a program with and what it must answer. The rows are
// brace lists without field names, so the order of the fields matters: {{"--port"}, 2, 1, "..."}
// means exit status 2 with the line on standard error.
struct Case {
    std::vector<std::string> args;
    int status;
    int stream;          // where the first line goes: 0 standard output, 1 standard error
    std::string first;   // that line, or its start when it ends in "..."
};

// Rows run one after another, and a mismatch is recorded without stopping the table, so one run
// reports every row that differs. The programs must end by themselves, since nothing here signals
// them before waitExit.
void checkTable(const char* program, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::string shown;
        // The arguments joined with spaces go into the failure message, as nothing else there
        // tells which row failed.
        for (const std::string& a : c.args)
            shown += " " + a;
        Program p(program, c.args);
        std::string line = p.line(c.stream);
        std::string want = c.first;
        // With "usage: ..." the three dots are dropped and the program's line is cut to the
        // remaining 7 characters, so the two compare equal whatever follows. The size check keeps
        // a text of just "..." literal, as its empty prefix would match any line.
        if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0) {
            want.resize(want.size() - 3);
            line = line.substr(0, want.size());
        }
        EXPECT_EQ(line, want) << shown;
        EXPECT_EQ(p.waitExit(), c.status) << shown;
    }
}

// A folder that lives as long as the object. Declare it before the programs that write into it:
// locals are destroyed in reverse order, so the folder is then removed last.
struct TempFolder {
    TempFolder() {
        // mkdtemp writes the chosen name over the X's in place, so this has to be a writable array
        // and not a pointer to a literal. On failure path stays empty.
        char dir[] = "/tmp/kest-programs-XXXXXX";
        path = mkdtemp(dir) ? dir : "";
    }
    // The negation uses the result of system(), because a cast to void alone does not quiet GCC's
    // unused-result warning.
    ~TempFolder() { (void)!system(("rm -rf " + path).c_str()); }
    std::string path;
};

} // namespace

TEST(ServicePrograms, DMXServerCommandLines) {
    vexa::VXTcpSocket busy;
    // Port 0 lets the system pick a free port, which localPort() then reports. The socket stays
    // open to the end of the test, so the last row finds the port taken.
    ASSERT_EQ(busy.listen(vexa::VXSocketAddress("127.0.0.1", 0)), vexa::VX_OK);
    const std::string busyPort = str(busy.localPort());
    const std::string range = ": must be a whole number from 0 to 65535";
    checkTable(KEST_DMXSERVER_PATH,
               {
                   {{"--help"}, 0, 0, "usage: kestdmxserver --port N [options]"},
                   {{"-h"}, 0, 0, "usage: kestdmxserver --port N [options]"},
                   {{"--version"}, 0, 0, std::string("kestdmxserver 1.0 (package ") + KEST_VERSION + ")"},
                   {{}, 2, 1, "kestdmxserver: --port: missing; give a port, or 0 for a free one (see --help)"},
                   {{"--bogus"}, 2, 1, "kestdmxserver: --bogus: unknown option (see --help)"},
                   {{"--port"}, 2, 1, "kestdmxserver: --port: needs a value (N)"},
                   {{"--port", "70000"}, 2, 1, "kestdmxserver: --port 70000" + range},
                   {{"--port", "abc"}, 2, 1, "kestdmxserver: --port abc" + range},
                   {{"--port", "12x"}, 2, 1, "kestdmxserver: --port 12x" + range},
                   {{"--port", "-1"}, 2, 1, "kestdmxserver: --port -1" + range},
                   {{"--port", "0", "--controllers", "0"}, 2, 1,
                    "kestdmxserver: --controllers 0: must be a whole number from 1 to 64"},
                   {{"--port", "0", "--controllers", "65"}, 2, 1,
                    "kestdmxserver: --controllers 65: must be a whole number from 1 to 64"},
                   {{"--port", "0", "--title", std::string(257, 't')}, 2, 1,
                    "kestdmxserver: --title " + std::string(257, 't') + ": longer than 256 bytes"},
                   {{"--port", "0", "--discovery-port", "7000", "--discovery-notify-port", "7000"}, 2, 1,
                    "kestdmxserver: --discovery-notify-port: must differ from --discovery-port"},
                   {{"--port", "0", "--bind", "999.1.1.1"}, 1, 1,
                    "kestdmxserver: cannot listen on 999.1.1.1: not an IPv4 address or a known host name"},
                   {{"--port", "0", "--bind", "no-such-host.invalid"}, 1, 1,
                    "kestdmxserver: cannot listen on no-such-host.invalid: not an IPv4 address or a known host name"},
                   {{"--port", "0", "--bind", "192.0.2.77"}, 1, 1,
                    "kestdmxserver: 192.0.2.77 is not an address of this machine"},
                   {{"--port", busyPort, "--bind", "127.0.0.1"}, 1, 1,
                    "kestdmxserver: port " + busyPort + " on 127.0.0.1 is in use by another program"},
               });
}

TEST(ServicePrograms, DiscoveryServiceCommandLines) {
    TempFolder dir;
    testsupport::PortReservation query, notify;
    ASSERT_GT(query.port(), 0);
    const std::string q = str(query.port()), n = str(notify.port());
    vexa::VXTcpSocket busy;   // takes a port but answers no query
    // The kernel completes connections to a listening socket even if nobody accepts them. One
    // socket therefore serves two rows: a query port already in use, and a --list that connects
    // but hears nothing from a discovery service.
    ASSERT_EQ(busy.listen(vexa::VXSocketAddress("127.0.0.1", 0)), vexa::VX_OK);
    const std::string busyPort = str(busy.localPort());
    const std::string log = dir.path + "/d.log";
    const std::string badGroup = dir.path + "/bad-group.ini";
    std::ofstream(badGroup) << "[lan]\ninterface=lo\ngroup=10.0.0.1\n";
    // The lower bound is 1 here: unlike the DMX server's --port, these ports cannot be 0 for a
    // free one.
    const std::string range = ": must be a whole number from 1 to 65535";
    // The same mistake has two statuses: a group that is not multicast gives 2 on the command line
    // and 1 when it comes from the settings file. Rows that name a log put it in the test's
    // folder.
    checkTable(KEST_DISCOVERYD_PATH,
               {
                   {{"--help"}, 0, 0, "usage: kestdiscoveryd [options] | --list | --watch"},
                   {{"--version"}, 0, 0, std::string("kestdiscoveryd ") + KEST_VERSION},
                   {{"--bogus"}, 2, 1, "kestdiscoveryd: --bogus: unknown option (see --help)"},
                   {{"stray"}, 2, 1, "kestdiscoveryd: stray: unexpected argument (see --help)"},
                   {{"--query-port"}, 2, 1, "kestdiscoveryd: --query-port: needs a value (N)"},
                   {{"--query-port", "0"}, 2, 1, "kestdiscoveryd: --query-port 0" + range},
                   {{"--lan-port", "0"}, 2, 1, "kestdiscoveryd: --lan-port 0" + range},
                   {{"--lan-group", "xyz"}, 2, 1, "kestdiscoveryd: --lan-group xyz: not an IPv4 address"},
                   {{"--lan-group", "10.1.2.3"}, 2, 1,
                    "kestdiscoveryd: --lan-group 10.1.2.3: not a multicast group (224.0.0.0 to 239.255.255.255)"},
                   {{"--query-port", q, "--notify-port", n, "--log", log, "--lan-group", "239.1.2.3"}, 2, 1,
                    "kestdiscoveryd: --lan-group: has no effect without --lan-interface (or interface= in [lan] of "
                    "the settings)"},
                   {{"--query-port", q, "--notify-port", q}, 2, 1,
                    "kestdiscoveryd: --notify-port " + q + ": must differ from the query port"},
                   {{"--log", "/nonexistent-kest/d.log"}, 2, 1,
                    "kestdiscoveryd: --log /nonexistent-kest/d.log: folder /nonexistent-kest does not exist"},
                   {{"--pid-file", dir.path}, 2, 1,
                    "kestdiscoveryd: --pid-file " + dir.path + ": " + dir.path + " is a folder, not a file"},
                   {{"--config", dir.path + "/none.ini"}, 2, 1,
                    "kestdiscoveryd: --config " + dir.path + "/none.ini: " + dir.path + "/none.ini does not exist"},
                   {{"--query-port", q, "--notify-port", n, "--log", log, "--config", badGroup}, 1, 1,
                    "kestdiscoveryd: " + badGroup + ": [lan] group=10.0.0.1: not a multicast group (224.0.0.0 to "
                    "239.255.255.255)"},
                   {{"--query-port", q, "--notify-port", n, "--log", log, "--lan-interface", "kest-no-such0"}, 1, 1,
                    "kestdiscoveryd: LAN interface kest-no-such0 does not exist or has no IPv4 address"},
                   {{"--query-port", busyPort, "--notify-port", n, "--log", log}, 1, 1,
                    "kestdiscoveryd: port " + busyPort + " on 127.0.0.1 is in use by another program"},
                   {{"--list", "--query-port", q}, 1, 1, "kestdiscoveryd: no discovery service answers on 127.0.0.1:" + q},
                   {{"--list", "--query-port", busyPort}, 1, 1,
                    "kestdiscoveryd: what answers on 127.0.0.1:" + busyPort + " is not a discovery service"},
                   {{"--watch", "--notify-port", n}, 1, 1, "kestdiscoveryd: no discovery service answers on 127.0.0.1:" + n},
               });
}

// What a user does before a show: start a DMX server with --advertise and
// nothing else running, then look at what the discovery service it started
// (with SIGPIPE at its default) announces.
TEST(ServicePrograms, AdvertisedServerIsSeenThroughListAndWatch) {
    TempFolder dir;
    testsupport::PortReservation query, notify;
    ASSERT_TRUE(query.port() > 0 && notify.port() > 0);
    const std::string q = str(query.port()), n = str(notify.port());
    // The service the server starts, ended with the test.
    testsupport::StartedService service(dir.path, KEST_DISCOVERYD_PATH);
    // Nothing answers on the query port yet, so --advertise has to start a service itself, and
    // KEST_DISCOVERYD points it at the test's own program.
    Program server(KEST_DMXSERVER_PATH,
                   {"--port", "0", "--bind", "127.0.0.1", "--advertise", "--title", "Stage left", "--discovery-port", q,
                    "--discovery-notify-port", n},
                   {"KEST_DISCOVERYD=" + service.program});
    const std::string listening = server.line(0);
    ASSERT_EQ(listening.rfind("listening on port ", 0), 0u) << listening;
    // The prefix is 18 characters long: "listening on port 40123" gives "40123". The ASSERT before
    // it matters, as substr throws on a shorter line.
    const std::string port = listening.substr(18);
    const std::string connection = "tcp:127.0.0.1:" + port;
    // Waiting for this line also orders the test: the advert is with the service before --list and
    // --watch ask for it.
    EXPECT_EQ(server.line(1), "kestdmxserver: announced as \"Stage left\" (" + connection +
                                  ") through the discovery service on 127.0.0.1:" + q + ", to this machine only");
    // The server ignores SIGPIPE; the service it started does not inherit that.
    const testsupport::IgnoredAtStart started = service.ignoredAtStart(SIGPIPE);
    // Without at least one recorded start, the count of 0 below would prove nothing.
    EXPECT_GE(started.starts, 1);
    EXPECT_EQ(started.ignoring, 0) << "the service was started with SIGPIPE ignored";

    Program list(KEST_DISCOVERYD_PATH, {"--list", "--query-port", q});
    const std::string item = list.line(0);
    // The age changes from run to run, so the line is compared up to its last "  age ".
    EXPECT_EQ(item.substr(0, item.rfind("  age ")), "\"Stage left\"  " + connection + "  from this machine");
    EXPECT_EQ(list.line(0), "1 advert known to the discovery service on 127.0.0.1:" + q);
    EXPECT_EQ(list.waitExit(), 0);

    Program watch(KEST_DISCOVERYD_PATH, {"--watch", "--notify-port", n});
    EXPECT_EQ(watch.line(0), "watching the discovery service on 127.0.0.1:" + n + " (Ctrl-C ends)");
    // A watch whose reader went (a pipe into a program that ended) ends by
    // itself at its next line, with 0.
    Program unread(KEST_DISCOVERYD_PATH, {"--watch", "--notify-port", n});
    EXPECT_EQ(unread.line(0), "watching the discovery service on 127.0.0.1:" + n + " (Ctrl-C ends)");
    // The first line was read before closing, so this watch is known to have started and must fail
    // on a later write.
    unread.closeOutput();
    const std::string appeared = watch.line(0);
    // What stands before the first double space is skipped. An advert that was there before the
    // watch began is still reported as appeared.
    EXPECT_EQ(appeared.substr(appeared.find("  ") + 2), "appeared  \"Stage left\"  " + connection + "  from this machine");
    server.signal(SIGTERM);
    EXPECT_EQ(server.waitExit(), 0);
    const std::string withdrawn = watch.line(0);
    // "withdrawn" is followed by one space and "appeared" by two, which makes both 10 characters
    // wide and lines up the titles.
    EXPECT_EQ(withdrawn.substr(withdrawn.find("  ") + 2),
              "withdrawn \"Stage left\"  " + connection + "  from this machine");
    // Waited for after the withdrawal, which gives this watch a line to write even if "appeared"
    // went out before its output was closed.
    EXPECT_EQ(unread.waitExit(), 0);
    watch.signal(SIGINT);
    EXPECT_EQ(watch.waitExit(), 0);

    // The service outlives the server that started it: it still answers, now with no adverts.
    Program after(KEST_DISCOVERYD_PATH, {"--list", "--query-port", q});
    EXPECT_EQ(after.line(0), "0 adverts known to the discovery service on 127.0.0.1:" + q);
    EXPECT_EQ(after.waitExit(), 0);
}

TEST(ServicePrograms, AdvertiseSaysWhenNoServiceCanBeStarted) {
    TempFolder dir;
    testsupport::PortReservation query, notify;
    ASSERT_TRUE(query.port() > 0 && notify.port() > 0);
    Program server(KEST_DMXSERVER_PATH,
                   {"--port", "0", "--bind", "127.0.0.1", "--advertise", "--discovery-port", str(query.port()),
                    "--discovery-notify-port", str(notify.port())},
                   {"KEST_DISCOVERYD=" + dir.path + "/no-such-program"});
    // The server listens even though it cannot be announced.
    ASSERT_EQ(server.line(0).rfind("listening on port ", 0), 0u);
    // The log's own warnings may come first; the server's line says it in full.
    std::string line;
    // The empty line at the start forces a first read. After five lines without the prefix, the
    // last one read fails the comparison and shows in the message.
    for (int i = 0; i < 5 && line.rfind("kestdmxserver: ", 0) != 0; ++i)
        line = server.line(1);
    EXPECT_EQ(line, "kestdmxserver: not announced yet: kestdiscoveryd was not found (beside this program, "
                    "$KEST_DISCOVERYD or $PATH) or could not be started; retrying");
    // The server is still retrying at this point, and that must not keep it from ending with 0.
    server.signal(SIGTERM);
    EXPECT_EQ(server.waitExit(), 0);
}
