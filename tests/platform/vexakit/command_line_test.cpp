// The programs' shared command line: what each word gives, what ends the
// program with which code, and what is said where.
#include <gtest/gtest.h>
#include <sstream>
#include "platform/vexakit/VXCommandLine.h"

using util::VXCommandLine;

namespace {

// Builds the command line that most tests here share. The name "kestdesk" heads its error
// messages; --channels has an empty check.
VXCommandLine consoleLine()
{
    VXCommandLine line("kestdesk");
    line.add({"--channels", "N", "16", "channel count", {}});
    // The check asks for digits and sets no range. The empty text is refused separately, because
    // find_first_not_of finds nothing wrong in it.
    line.add({"--port", "P", "10405", "command port",
              [](const std::string& v) { return !v.empty() && v.find_first_not_of("0123456789") == std::string::npos; }});
    return line;
}

struct Parsed {
    bool run;
    int code;
    std::string out, err;
    std::vector<std::string> channels;
};

// Parses the words with a new VXCommandLine and copies out everything it produced, so no state
// passes from one case to the next.
Parsed parse(std::vector<const char*> words)
{
    VXCommandLine line = consoleLine();
    // The first word is the program's own name, as in main, and parse does not treat it as an
    // option.
    words.insert(words.begin(), "kestdesk");
    std::ostringstream out, err;
    Parsed p;
    p.run = line.parse(int(words.size()), words.data(), out, err);
    p.code = line.exitCode();
    p.out = out.str();
    p.err = err.str();
    p.channels = line.values("--channels");
    return p;
}

TEST(CommandLine, WordsRunOrEndTheProgram)
{
    struct Case {
        std::vector<const char*> words;
        bool run;
        int code;
        const char* err;
    };
    // Code 0 does not by itself mean that the program should start: --help and --version also give
    // 0, but with run false. Bad input gives 2. "--port=" has a value, an empty one, so it is
    // called bad, whereas "--channels" as the last word has none and is called missing. In the
    // last row the unknown word comes first and decides the outcome, so the help after it is not
    // reached.
    const Case cases[] = {
        {{}, true, 0, ""},
        {{"--channels", "20"}, true, 0, ""},
        {{"--channels=20"}, true, 0, ""},
        {{"-platform", "offscreen", "--channels", "20"}, true, 0, ""},
        {{"--platform=offscreen", "-reverse", "-display", ":3"}, true, 0, ""},
        // After "=" a Qt option has its value: the next word is the next option.
        {{"--platform=offscreen", "show.hsq"}, false, 2, "kestdesk: unknown option 'show.hsq' (see --help)\n"},
        {{"-style=fusion", "--port", "abc"}, false, 2, "kestdesk: bad value 'abc' for --port (see --help)\n"},
        {{"--bogus"}, false, 2, "kestdesk: unknown option '--bogus' (see --help)\n"},
        {{"show.hsq"}, false, 2, "kestdesk: unknown option 'show.hsq' (see --help)\n"},
        {{"-x"}, false, 2, "kestdesk: unknown option '-x' (see --help)\n"},
        {{"--channels"}, false, 2, "kestdesk: missing value for --channels (see --help)\n"},
        {{"-display"}, false, 2, "kestdesk: missing value for -display (see --help)\n"},
        {{"--port", "abc"}, false, 2, "kestdesk: bad value 'abc' for --port (see --help)\n"},
        {{"--port="}, false, 2, "kestdesk: bad value '' for --port (see --help)\n"},
        {{"--version=2"}, false, 2, "kestdesk: bad value '2' for --version (see --help)\n"},
        {{"--help"}, false, 0, ""},
        {{"-h", "--channels", "20"}, false, 0, ""},
        {{"--version"}, false, 0, ""},
        {{"--bogus", "--help"}, false, 2, "kestdesk: unknown option '--bogus' (see --help)\n"},
    };
    for (const Case& c : cases) {
        std::string text;
        for (const char* w : c.words) text += std::string(w) + " ";
        const Parsed p = parse(c.words);
        EXPECT_EQ(p.run, c.run) << text;
        EXPECT_EQ(p.code, c.code) << text;
        EXPECT_EQ(p.err, c.err) << text;
        // After an error the output stream must stay empty, so that the message goes to the error
        // stream alone. What help and version print is checked in their own tests.
        if (c.code == 2) {
            EXPECT_EQ(p.out, "") << text;
        }
    }
}

TEST(CommandLine, ValuesComeInOrderFromBothForms)
{
    // A Qt option stands between the two forms: its value "fusion" must be passed over and not end
    // up among the channels.
    const Parsed p = parse({"--channels", "20", "-style", "fusion", "--channels=48"});
    ASSERT_TRUE(p.run);
    EXPECT_EQ(p.channels, (std::vector<std::string>{"20", "48"}));
}

TEST(CommandLine, AQtOptionWithItsValueAfterTheEqualsSignTakesNoFurtherWord)
{
    struct Case {
        std::vector<const char*> words;
        std::vector<std::string> channels;
    };
    // In the last row -platform takes the first --channels as its value, so the second is the
    // option and gets 24. If -platform left that word alone, the first --channels would be read as
    // the option instead.
    const Case cases[] = {
        {{"--platform=offscreen", "--channels", "24"}, {"24"}},
        {{"-platform=offscreen", "--channels", "24"}, {"24"}},
        {{"--display=:3", "--channels=32", "--style=fusion", "--channels", "48"}, {"32", "48"}},
        // Without "=" the value is the next word, whatever it looks like.
        {{"-platform", "--channels", "--channels", "24"}, {"24"}},
    };
    for (const Case& c : cases) {
        std::string text;
        for (const char* w : c.words) text += std::string(w) + " ";
        const Parsed p = parse(c.words);
        EXPECT_TRUE(p.run) << text << p.err;
        EXPECT_EQ(p.channels, c.channels) << text;
    }
}

TEST(CommandLine, HelpListsEveryOptionWithItsDefault)
{
    const Parsed p = parse({"--help"});
    // A search limited to position 0, so the usage line must come first in the output.
    EXPECT_EQ(p.out.rfind("Usage: kestdesk [options]\n", 0), 0u) << p.out;
    // The option and its description are looked for as separate pieces, so the spacing between the
    // columns may change freely.
    for (const char* line : {"-h, --help", "--version", "--channels N", "channel count (default: 16)",
                             "--port P", "command port (default: 10405)"})
        EXPECT_NE(p.out.find(line), std::string::npos) << line << "\n" << p.out;
    EXPECT_EQ(p.err, "");
}

TEST(CommandLine, VersionIsTheBuildsOnOneLine)
{
    const Parsed p = parse({"--version"});
    // The whole output is compared, so any extra line or word makes this fail.
    EXPECT_EQ(p.out, std::string("kestdesk ") + VXCommandLine::buildVersion() + "\n");
    EXPECT_STRNE(VXCommandLine::buildVersion(), "0.0.0");
}

TEST(CommandLine, ProgramVersionShowsThePackagesBesideIt)
{
    const std::string package = VXCommandLine::buildVersion();
    const struct {
        std::string program;
        std::string shown;
    } cases[] = {
        {"", package},
        {package, package},
        {"1.1.4.100", "1.1.4.100 (package " + package + ")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VXCommandLine::versionText(c.program), c.shown) << c.program;
        VXCommandLine line("kestdesk", c.program);
        std::ostringstream out, err;
        // The array has no null pointer at its end, so parse must go by the count of 2.
        const char* argv[] = {"kestdesk", "--version"};
        EXPECT_FALSE(line.parse(2, argv, out, err));
        // The --version output must carry the same text that versionText gives for this program
        // version.
        EXPECT_EQ(out.str(), "kestdesk " + c.shown + "\n") << c.program;
    }
}

} // namespace
