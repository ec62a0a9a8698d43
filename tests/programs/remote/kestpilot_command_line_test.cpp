// kestpilot as built, started with command lines as a user types them, with
// and without a display: --help and --version end at once with 0, a bad
// argument is named on one line with exit 2, and without a display the
// program says so on one line with exit 2 instead of aborting.
#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <vector>
#include "tests/support/child_program.h"
#include "tests/support/scratch_folder.h"

namespace {

// Runs the built program as a child process and compares its standard output, first error line and
// exit code with the expected ones. Every run goes through one helper, which gives the child a
// scratch folder of its own for home, settings and data, chooses whether it has a display, and
// returns what it saw in this struct. No state is kept between runs, so the tests may run in any
// order.
struct Outcome {
    std::string out, err;
    int code;
};

Outcome runKestpilot(const std::vector<std::string>& args, bool display, bool* wroteData = nullptr)
{
    ScratchFolder scratch;
    const std::string d = scratch.path;
    std::vector<std::string> env = {"HOME=" + d, "KEST_SETTINGS_ROOT=" + d + "/config", "KEST_DATA_ROOT=" + d + "/data",
                                    "XDG_CONFIG_HOME=" + d + "/config", "XDG_DATA_HOME=" + d + "/data"};
    // The offscreen platform stands in for a display; the other branch blanks all three variables,
    // so that neither a display nor a platform is named to the child.
    if (display) env.push_back("QT_QPA_PLATFORM=offscreen");
    else for (const char* v : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}) env.push_back(v);
    testsupport::Program p(KESTPILOT_PATH, args, env);
    Outcome r;
    std::string l;
    while (!(l = p.line(0)).empty()) r.out += l + "\n";
    // Only one line is kept, so further error output would go unnoticed by the tests.
    r.err = p.line(1);
    r.code = p.waitExit();
    // Looked at after the exit, when the child can no longer create either folder.
    if (wroteData) *wroteData = std::filesystem::exists(d + "/data") || std::filesystem::exists(d + "/config");
    return r;
}

TEST(KestpilotCommandLine, EndsAtOnceWithItsCodeWithAndWithoutADisplay)
{
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;   // start of standard output
        std::string err;   // first line of standard error
    };
    const std::string version = std::string("kestpilot 1.1.5.100 (package ") + KEST_VERSION + ")\n";
    // Arguments are judged from left to right: a bad option before --help still gives 2, and
    // "offscreen" is taken as the value of -platform, so the error names -x.
    const std::vector<Case> cases = {
        {{"--help"}, 0, "Usage: kestpilot [options]\n", ""},
        {{"-h"}, 0, "Usage: kestpilot [options]\n", ""},
        {{"--bogus", "--help"}, 2, "", "kestpilot: unknown option '--bogus' (see --help)"},
        {{"--version"}, 0, version, ""},
        {{"--version=2"}, 2, "", "kestpilot: bad value '2' for --version (see --help)"},
        {{"--bogus"}, 2, "", "kestpilot: unknown option '--bogus' (see --help)"},
        {{"manager.local"}, 2, "", "kestpilot: unknown option 'manager.local' (see --help)"},
        {{"-platform", "offscreen", "-x"}, 2, "", "kestpilot: unknown option '-x' (see --help)"},
        {{"-platform"}, 2, "", "kestpilot: missing value for -platform (see --help)"},
    };
    for (bool display : {false, true})
        for (const Case& c : cases) {
            const std::string what = c.args[0] + (display ? " (display)" : " (no display)");
            // Starts as true, so the check below passes only if the helper has really cleared it.
            bool wrote = true;
            const Outcome r = runKestpilot(c.args, display, &wrote);
            // Compares a prefix only. With an empty expectation substr(0, 0) equals it whatever
            // was printed, hence the separate check that nothing was.
            EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << what;
            if (c.out.empty()) EXPECT_EQ(r.out, "") << what;
            EXPECT_EQ(r.err, c.err) << what;
            EXPECT_EQ(r.code, c.code) << what;
            // Ended before any setting, log or window.
            EXPECT_FALSE(wrote) << what;
        }
}

TEST(KestpilotCommandLine, WithoutADisplayOneLineAndExit2)
{
    const Outcome r = runKestpilot({}, false);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kestpilot: no display (DISPLAY is not set); start it on a desktop, or under xvfb-run");
    EXPECT_EQ(r.code, 2);
}

TEST(KestpilotCommandLine, HelpNamesEveryOptionAndTheEnvironmentWithDefaults)
{
    const Outcome r = runKestpilot({"--help"}, false);
    for (const char* item : {"-h, --help", "--version", "Qt's own options", "KESTPILOT_DISCOVERY_PORT",
                             "(default: 9998)", "KESTPILOT_DISCOVERY_NOTIFY_PORT", "(default: 9997)",
                             "KEST_LOG_STDERR"})
        EXPECT_NE(r.out.find(item), std::string::npos) << item << "\n" << r.out;
    EXPECT_EQ(r.code, 0);
}

} // namespace
