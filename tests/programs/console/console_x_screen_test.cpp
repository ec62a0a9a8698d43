// The console programs as built on a 1600 x 900 screen: a run at 16
// channels leaves its place (the centre of the screen, 406,157); the next
// run at more channels is wider and higher, yet all of it is on the screen,
// and its Exit button, clicked where it is drawn, asks "Exit program?".
// Fitting a run onto the screen is not stored: the next 16-channel run opens
// where the operator put the window. A right click on a scene opens its menu
// at the pointer.
#include <gtest/gtest.h>
#include <filesystem>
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
    return x.focus(question) && x.keys({"alt+y"});   // Yes: No is the default button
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

// The settings file of the program, with the window's place in it.
void chosenPlace(const ScratchFolder& scratch, const Case& c, int x, int y)
{
    const std::string folder = scratch.path + "/config/DMXGlimmerhall";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/" + c.title + ".ini")
        << "[windows/" << c.title << "]\nvisible=1\nxpos=" << x << "\nypos=" << y
        << "\nwidth=788\nheight=600\nstate=1\n";
}

TEST_P(ConsoleScreen, FittingToTheScreenIsNotStored)
{
    const Case c = GetParam();
    if (!consolex::haveTool("Xvfb") || !consolex::haveTool("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
    XSession x("1600x900x24");
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    // The wide run left where it was fitted, and moved there by the operator.
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved by the operator" : "left where it was fitted");
        ScratchFolder scratch;
        const std::vector<std::string> env = environment(scratch, x);
        chosenPlace(scratch, c, 300, 200);
        {
            testsupport::Program wide(c.binary, {"--channels", std::to_string(c.channels)}, env);
            const std::string main = x.waitWindow(std::string("^") + c.title);
            ASSERT_FALSE(main.empty()) << "no window at " << c.channels << " channels";
            const WindowBox box = x.geometry(main);
            ASSERT_NE(box.x, 300) << "the window was not fitted: no case";
            EXPECT_LE(box.x + box.width, 1600);
            if (moved) {
                ASSERT_EQ(x.xdotool({"windowmove", "--sync", main, "16", "60"}), 0);
                const WindowBox now = x.geometry(main);
                ASSERT_EQ(now.x, 16);
                ASSERT_EQ(now.y, 60);
            }
            ASSERT_TRUE(exitByItsButton(x, main, c)) << "no question after Exit at " << c.channels << " channels";
            ASSERT_EQ(wide.waitExit(), 0);
        }
        // The wide run's show holds 64 dimmers, of which the narrow run would
        // first tell those it keeps aside: not what is seen here.
        std::filesystem::remove_all(scratch.path + "/data");
        testsupport::Program narrow(c.binary, {"--channels", "16"}, env);
        const std::string main = x.waitWindow(std::string("^") + c.title);
        ASSERT_FALSE(main.empty()) << "no window at 16 channels";
        const WindowBox box = x.geometry(main);
        EXPECT_EQ(box.x, moved ? 16 : 300);
        EXPECT_EQ(box.y, moved ? 60 : 200);
        const std::string shots = std::string(KEST_SHOT_DIR) + "/place";
        std::filesystem::create_directories(shots);
        x.grab(KEST_SCREENGRAB_PATH, shots + "/" + c.exe + "-after-" + std::to_string(c.channels) +
                                         (moved ? "-moved" : "") + ".png");
        EXPECT_TRUE(exitByItsButton(x, main, c));
        EXPECT_EQ(narrow.waitExit(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ConsoleScreen,
                         ::testing::Values(Case{KESTDESK_BINARY, "Kestdesk", "kestdesk", 64},
                                           Case{KESTDESK_BINARY, "Kestdesk", "kestdesk", 32},
                                           Case{KESTHUE_BINARY, "Kesthue", "kesthue", 64}));

} // namespace

namespace {

class ConsoleSceneMenu : public ::testing::TestWithParam<Case> {};

// The menu of a scene button (right click, real mouse) opens with its
// top-left corner at the pointer, on a 16- and a 64-channel console.
TEST_P(ConsoleSceneMenu, OpensAtThePointer)
{
    const Case c = GetParam();
    if (!consolex::haveTool("Xvfb") || !consolex::haveTool("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
    XSession x("1600x900x24");
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ScratchFolder scratch;
    testsupport::Program console(c.binary, {"--channels", std::to_string(c.channels)}, environment(scratch, x));
    const std::string main = x.waitWindow(std::string("^") + c.title);
    ASSERT_FALSE(main.empty()) << "no window";
    const WindowBox box = x.geometry(main);
    const std::string shots = std::string(KEST_SHOT_DIR) + "/scene-menu";
    std::filesystem::create_directories(shots);
    const std::string name = std::string(c.exe) + "-" + std::to_string(c.channels);
    // Every window of the program that is up before the click: the menu is
    // the one that comes.
    const std::string classPattern = std::string("^") + c.exe + "$";
    std::set<std::string> known;
    for (const std::string& w : x.xdotoolLines({"search", "--onlyvisible", "--class", classPattern})) known.insert(w);
    // The middle of "Scene 3", the fourth button of the first row (96 wide,
    // 98 apart from x 2, under the list's title below the command bar).
    const int px = box.x + 2 + 3 * 98 + 48, py = box.y + 74;
    ASSERT_TRUE(x.click(px, py, 3));
    std::string menu;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (menu.empty() && std::chrono::steady_clock::now() < end)
        for (const std::string& w : x.xdotoolLines({"search", "--onlyvisible", "--class", classPattern}))
            if (!known.count(w)) menu = w;
    ASSERT_FALSE(menu.empty()) << "no menu after a right click at " << px << "," << py;
    x.grab(KEST_SCREENGRAB_PATH, shots + "/" + name + ".png");
    const WindowBox at = x.geometry(menu);
    EXPECT_EQ(at.x, px) << "menu " << at.width << " wide";
    EXPECT_EQ(at.y, py);
    x.keys({"Escape"});
    EXPECT_TRUE(x.waitGone(menu));
    EXPECT_TRUE(exitByItsButton(x, main, c));
    EXPECT_EQ(console.waitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, ConsoleSceneMenu,
                         ::testing::Values(Case{KESTDESK_BINARY, "Kestdesk", "kestdesk", 16},
                                           Case{KESTHUE_BINARY, "Kesthue", "kesthue", 64}));

} // namespace
