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

// Every variable the manager reads (each getenv it can reach), each named
// on a line of its own by --help and by the manual page made from it.
const char* const kEnvironment[] = {
    "KESTROM_PORT", "KESTROM_DISCOVERY_PORT", "KESTROM_DISCOVERY_NOTIFY_PORT", "KEST_DISCOVERYD",
    "KEST_LOG_LEVEL", "KEST_LOG_STDERR", "KEST_ALLOW_SECOND_COPY", "KEST_SETTINGS_ROOT", "KEST_DATA_ROOT",
    "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "HOME", "PATH", "TMPDIR", "DISPLAY",
    "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
};

// Whether a line of `text` starts (after blanks) with the name, a whole word.
bool namesOnALine(const std::string& text, const std::string& name)
{
    for (size_t p = 0; p < text.size();) {
        size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        const std::string line = text.substr(p, e - p);
        const size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos) {
            // "DISPLAY, WAYLAND_DISPLAY" names two on one line.
            for (size_t at = line.find(name, start); at != std::string::npos; at = line.find(name, at + 1)) {
                const bool begins = at == start || (at >= 2 && line.compare(at - 2, 2, ", ") == 0);
                const size_t after = at + name.size();
                const bool ends = after == line.size() || line[after] == ' ' || line[after] == ',';
                if (begins && ends) return true;
            }
        }
        p = e + 1;
    }
    return false;
}

TEST(KestromCommandLine, HelpNamesTheEnvironmentWithDefaults)
{
    ScratchFolder scratch;
    testsupport::Program p(KESTROM_PATH, {"--help"}, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
    std::string text, l;
    while (!(l = p.line(0)).empty()) text += l + "\n";
    for (const char* item : {"--version", "(default: 10405", "(default: info)"})
        EXPECT_NE(text.find(item), std::string::npos) << item << "\n" << text;
    for (const char* name : kEnvironment) EXPECT_TRUE(namesOnALine(text, name)) << name << "\n" << text;
    EXPECT_EQ(p.waitExit(), 0);

#ifdef KESTROM_MAN_PAGE
    testsupport::Program page("/usr/bin/env", {"gzip", "-dc", KESTROM_MAN_PAGE}, {});
    std::string roff;
    while (!(l = page.line(0)).empty()) roff += l + "\n";
    EXPECT_EQ(page.waitExit(), 0) << KESTROM_MAN_PAGE;
    for (const char* name : kEnvironment) EXPECT_TRUE(namesOnALine(roff, name)) << name << "\n" << roff;
#endif
}

} // namespace
