// kestdesk and kesthue as built, started with command lines as a user types
// them, with and without a display: --help and --version end at once, a bad
// argument is named on one line with exit 2, and a channel count that is
// not taken as it stands is said on standard error.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "tests/support/child_program.h"
#include "tests/support/scratch_folder.h"

namespace {

struct Binary {
    const char* path;
    const char* name;
};
const Binary kBinaries[] = {{KESTDESK_BINARY, "kestdesk"}, {KESTHUE_BINARY, "kesthue"}};

std::vector<std::string> folders(const ScratchFolder& scratch, bool display)
{
    const std::string d = scratch.path;
    std::vector<std::string> env = {"HOME=" + d, "XDG_CONFIG_HOME=" + d, "XDG_DATA_HOME=" + d,
                                    "KEST_SETTINGS_ROOT=" + d + "/config", "KEST_DATA_ROOT=" + d + "/data",
                                    "KEST_ALLOW_SECOND_COPY=1"};
    if (display) {
        env.push_back("QT_QPA_PLATFORM=offscreen");
    } else {
        for (const char* v : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}) env.push_back(v);
    }
    return env;
}

TEST(ConsoleCommandLine, EndsAtOnceWithItsCodeWithAndWithoutADisplay)
{
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;   // first line of standard output ("%s": the program)
        std::string err;   // first line of standard error
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "Usage: %s [options]", ""},
        {{"-h"}, 0, "Usage: %s [options]", ""},
        {{"--version"}, 0, "%s 1.1.4.100 (package ", ""},
        {{"--bogus"}, 2, "", "%s: unknown option '--bogus' (see --help)"},
        {{"extra"}, 2, "", "%s: unknown option 'extra' (see --help)"},
        {{"--channels"}, 2, "", "%s: missing value for --channels (see --help)"},
        {{"--channels", "20", "--nope"}, 2, "", "%s: unknown option '--nope' (see --help)"},
    };
    auto fill = [](std::string text, const std::string& name) {
        const size_t at = text.find("%s");
        return at == std::string::npos ? text : text.replace(at, 2, name);
    };
    for (const Binary& b : kBinaries)
        for (bool display : {false, true})
            for (const Case& c : cases) {
                ScratchFolder scratch;
                testsupport::Program p(b.path, c.args, folders(scratch, display));
                const std::string what = std::string(b.name) + " " + c.args[0] + (display ? " (display)" : "");
                const std::string out = p.line(0);
                if (c.out.empty()) EXPECT_EQ(out, "") << what;
                else EXPECT_EQ(out.rfind(fill(c.out, b.name), 0), 0u) << what << ": " << out;
                EXPECT_EQ(p.line(1), fill(c.err, b.name)) << what;
                EXPECT_EQ(p.waitExit(), c.code) << what;
            }
}

TEST(ConsoleCommandLine, HelpNamesTheChannelOptionWithItsDefault)
{
    ScratchFolder scratch;
    testsupport::Program p(KESTDESK_BINARY, {"--help"}, folders(scratch, false));
    std::string text, l;
    while (!(l = p.line(0)).empty()) text += l + "\n";
    EXPECT_NE(text.find("--channels N"), std::string::npos) << text;
    EXPECT_NE(text.find("default: the setting \"channels\", else 16"), std::string::npos) << text;
    EXPECT_NE(text.find("--version"), std::string::npos) << text;
    EXPECT_EQ(p.waitExit(), 0);
}

// The console starts with the count it says; the value goes on as the
// console's start-up reads it.
TEST(ConsoleCommandLine, ChannelValuesNotTakenAsTheyStandAreSaid)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;   // first line of standard error
    };
    const std::vector<Case> cases = {
        {{"--channels", "20"}, "kestdesk: --channels 20: 24 channels (a console has 16, 24, 32, 48 or 64)"},
        {{"--channels=100"}, "kestdesk: --channels 100: 64 channels (a console has 16, 24, 32, 48 or 64)"},
        {{"--channels", "abc"}, "kestdesk: --channels 'abc' is no number: 16 channels"},
        {{"--channels", "32", "--channels", "48"}, "kestdesk: --channels 32 is replaced by the later --channels 48"},
        // Qt's option with its value after "=" leaves the next word alone.
        {{"--platform=offscreen", "--channels", "20"},
         "kestdesk: --channels 20: 24 channels (a console has 16, 24, 32, 48 or 64)"},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        testsupport::Program p(KESTDESK_BINARY, c.args, folders(scratch, true));
        // Qt may say things of its own first.
        std::string line = p.line(1);
        while (!line.empty() && line.rfind("kestdesk: ", 0) != 0) line = p.line(1);
        EXPECT_EQ(line, c.err) << c.args[0];
    }
}

} // namespace
