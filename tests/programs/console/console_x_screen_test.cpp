// The console programs as built on a 1600 x 900 screen: a run at 16
// channels leaves its place (the centre of the screen, 406,157); the next
// run at more channels is wider and higher, yet all of it is on the screen,
// and its Exit button, clicked where it is drawn, asks "Exit program?".
#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include <vector>
#include "ConsoleUnderX.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/x_session.h"

namespace {

using testsupport::WindowBox;
using testsupport::XSession;

struct Case {
    const char* binary;
    const char* title;   // the main window's title starts with it
    const char* exe;     // the question box is named after the program
    int channels;
};

class ConsoleScreen : public ::testing::TestWithParam<Case> {};

std::vector<std::string> environment(const ScratchFolder& scratch, const XSession& x)
{
    const std::string d = scratch.path;
    std::ofstream(d + "/lsan.supp") << consolex::kChildLeakSuppressions;
    return {"HOME=" + d,
            "XDG_CONFIG_HOME=" + d + "/xdg-config",
            "XDG_DATA_HOME=" + d + "/xdg-data",
            "XDG_RUNTIME_DIR=" + d,
            "KEST_SETTINGS_ROOT=" + d + "/config",
            "KEST_DATA_ROOT=" + d + "/data",
            "KEST_ALLOW_SECOND_COPY=1",
            "QT_QPA_PLATFORM=xcb",
            "LSAN_OPTIONS=suppressions=" + d + "/lsan.supp",
            x.display()};
}

// Clicks the Exit button (the rightmost of the command bar, 32 pixels, 10
// from the top and the right edge) and answers the question; false when no
// question came, the click having missed.
bool exitByItsButton(const XSession& x, const std::string& main, const Case& c)
{
    const WindowBox box = x.geometry(main);
    if (!x.click(box.x + box.width - 10 - 16, box.y + 10 + 16)) return false;
    const std::string question = x.waitWindow(std::string("^") + c.exe + "$", 10000, {main});
    if (question.empty()) return false;
    return x.focus(question) && x.keys({"Return"});
}

TEST_P(ConsoleScreen, AStoredPlaceKeepsTheLargerWindowOnTheScreen)
{
    const Case c = GetParam();
    if (!consolex::haveTool("Xvfb") || !consolex::haveTool("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
    XSession x("1600x900x24");
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ScratchFolder scratch;
    const std::vector<std::string> env = environment(scratch, x);
    {
        testsupport::Program first(c.binary, {"--channels", "16"}, env);
        const std::string main = x.waitWindow(std::string("^") + c.title);
        ASSERT_FALSE(main.empty()) << "no window at 16 channels";
        const WindowBox box = x.geometry(main);
        EXPECT_EQ(box.x, 406);
        EXPECT_EQ(box.y, 157);
        ASSERT_TRUE(exitByItsButton(x, main, c)) << "no question after Exit at 16 channels";
        ASSERT_EQ(first.waitExit(), 0);
    }
    testsupport::Program second(c.binary, {"--channels", std::to_string(c.channels)}, env);
    const std::string main = x.waitWindow(std::string("^") + c.title);
    ASSERT_FALSE(main.empty()) << "no window at " << c.channels << " channels";
    const WindowBox box = x.geometry(main);
    EXPECT_GE(box.x, 0);
    EXPECT_GE(box.y, 0);
    EXPECT_LE(box.x + box.width, 1600) << box.x << "+" << box.width;
    EXPECT_LE(box.y + box.height, 900) << box.y << "+" << box.height;
    EXPECT_TRUE(exitByItsButton(x, main, c)) << "Exit is out of reach at " << box.x << "," << box.y;
    EXPECT_EQ(second.waitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, ConsoleScreen,
                         ::testing::Values(Case{KESTDESK_BINARY, "Kestdesk", "kestdesk", 64},
                                           Case{KESTDESK_BINARY, "Kestdesk", "kestdesk", 32},
                                           Case{KESTHUE_BINARY, "Kesthue", "kesthue", 64}));

} // namespace
