// kestrom as built, started with command lines as a user types them, with
// and without a display: --help and --version end at once with 0, a bad
// argument is named on one line with exit 2, before any window or log.
#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <vector>
#include "tests/support/child_program.h"
#include "tests/support/scratch_folder.h"

namespace {

TEST(KestromCommandLine, EndsAtOnceWithItsCodeWithAndWithoutADisplay)
{
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;   // start of the first line of standard output
        std::string err;   // first line of standard error
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "Usage: kestrom [options]", ""},
        {{"-h"}, 0, "Usage: kestrom [options]", ""},
        {{"--version"}, 0, "kestrom 1.4.1.100 (package ", ""},
        {{"--bogus"}, 2, "", "kestrom: unknown option '--bogus' (see --help)"},
        {{"show.hsq"}, 2, "", "kestrom: unknown option 'show.hsq' (see --help)"},
        {{"--channels", "16"}, 2, "", "kestrom: unknown option '--channels' (see --help)"},
        {{"-platform"}, 2, "", "kestrom: missing value for -platform (see --help)"},
    };
    for (bool display : {false, true})
        for (const Case& c : cases) {
            ScratchFolder scratch;
            const std::string d = scratch.path;
            std::vector<std::string> env = {"HOME=" + d, "KEST_SETTINGS_ROOT=" + d + "/config",
                                            "KEST_DATA_ROOT=" + d + "/data"};
            if (display) env.push_back("QT_QPA_PLATFORM=offscreen");
            else for (const char* v : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}) env.push_back(v);
            testsupport::Program p(KESTROM_PATH, c.args, env);
            const std::string what = c.args[0] + (display ? " (display)" : "");
            const std::string out = p.line(0);
            if (c.out.empty()) EXPECT_EQ(out, "") << what;
            else EXPECT_EQ(out.rfind(c.out, 0), 0u) << what << ": " << out;
            EXPECT_EQ(p.line(1), c.err) << what;
            EXPECT_EQ(p.waitExit(), c.code) << what;
            // Ended before the log was opened.
            EXPECT_FALSE(std::filesystem::exists(d + "/data")) << what;
        }
}

TEST(KestromCommandLine, HelpNamesTheEnvironmentWithDefaults)
{
    ScratchFolder scratch;
    testsupport::Program p(KESTROM_PATH, {"--help"}, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
    std::string text, l;
    while (!(l = p.line(0)).empty()) text += l + "\n";
    for (const char* item : {"--version", "KESTROM_PORT", "(default: 10405)", "KEST_LOG_LEVEL", "(default: info)",
                             "KEST_ALLOW_SECOND_COPY"})
        EXPECT_NE(text.find(item), std::string::npos) << item << "\n" << text;
    EXPECT_EQ(p.waitExit(), 0);
}

} // namespace
