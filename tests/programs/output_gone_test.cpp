// The consoles, the remote and the discovery service as built, each logging
// to its standard error, whose reader (with standard output's) goes away
// while the program runs, as a terminal or a journal may: what the program
// writes there fails, and the program goes on. Ended by SIGTERM, whose end
// logs first, each ends as ever with 0.
#include <gtest/gtest.h>
#include <csignal>
#include <string>
#include <vector>
#include "tests/support/child_program.h"
#include "tests/support/port_reservation.h"
#include "tests/support/scratch_folder.h"

namespace {

struct Row {
    const char* name;
    const char* binary;
    std::vector<std::string> args;
    const char* up;   // a line of its log on standard error once it runs
};

TEST(OutputGone, EveryProgramGoesOnAndEndsAsEver)
{
    testsupport::PortReservation query, notify;
    ASSERT_TRUE(query.port() > 0 && notify.port() > 0);
    const std::string q = std::to_string(query.port()), n = std::to_string(notify.port());
    const std::vector<Row> rows = {
        {"kestdesk", KESTDESK_BINARY, {}, "Kestdesk started"},
        {"kesthue", KESTHUE_BINARY, {}, "Kesthue started"},
        {"kestpilot", KESTPILOT_BINARY, {}, "CommandThread started"},
        {"kestdiscoveryd", KESTDISCOVERYD_BINARY, {"--query-port", q, "--notify-port", n}, "listening on 127.0.0.1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder scratch;
        const std::string d = scratch.path;
        testsupport::Program program(
            row.binary, row.args,
            {"QT_QPA_PLATFORM=offscreen", "HOME=" + d, "XDG_CONFIG_HOME=" + d + "/config",
             "XDG_DATA_HOME=" + d + "/data", "KEST_SETTINGS_ROOT=" + d + "/config", "KEST_DATA_ROOT=" + d + "/data",
             "KEST_LOG_STDERR=1", "KEST_DISCOVERYD=" + d + "/no-such-program", "KESTPILOT_DISCOVERY_PORT=" + q,
             "KESTPILOT_DISCOVERY_NOTIFY_PORT=" + n});
        bool up = false;
        for (std::string line; !up && !(line = program.line(1)).empty();)
            up = line.find(row.up) != std::string::npos;
        ASSERT_TRUE(up) << "it did not start";
        program.closeOutput();
        program.signal(SIGTERM);
        EXPECT_EQ(program.waitExit(), 0);
    }
}

} // namespace
