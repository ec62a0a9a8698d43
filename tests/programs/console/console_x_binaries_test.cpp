// The two console programs as built, each started under Xvfb with fresh
// XDG folders: Enter on "Exit program?" keeps it running; the Exit button
// and Yes on the keyboard (the fresh show is no change to save) end it
// within its bound, and the fixed show file its first start wrote holds the
// default show.
#include <sys/stat.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include "ConsoleUnderX.h"
#include "tests/support/child_program.h"
#include "tests/support/deadline.h"
#include "tests/support/program_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/x_session.h"

namespace {

struct Case {
    const char* binary;
    const char* program;   // the settings' and the show's folder name part
};

class ConsoleBinary : public ::testing::TestWithParam<Case> {};

constexpr char kScreen[] = "1600x1200x24";

// Starts the console on the session's display with XDG folders under `root`
// (made here) and the child leak suppressions; the child's pid.
pid_t startConsole(const Case& c, const std::string& root, const testsupport::XSession& x)
{
    std::filesystem::create_directories(root + "/config");
    std::filesystem::create_directories(root + "/data");
    const std::string suppressions = root + "/lsan.supp";
    std::ofstream(suppressions) << consolex::kChildLeakSuppressions;
    const std::string display = x.display().substr(std::string("DISPLAY=").size());
    const pid_t pid = fork();
    if (pid == 0) {
        unsetenv("KEST_SETTINGS_ROOT");
        unsetenv("KEST_DATA_ROOT");
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("LSAN_OPTIONS", ("suppressions=" + suppressions).c_str(), 1);
        execl(c.binary, c.binary, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

TEST_P(ConsoleBinary, ExitEndsItAndLeavesTheFixedShow)
{
    const Case c = GetParam();
    if (!consolex::haveTool("Xvfb") || !consolex::haveTool("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
    testsupport::XSession x(kScreen);
    ASSERT_FALSE(x.display().empty());
    char tmpl[] = "/tmp/kest-console-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    const pid_t pid = startConsole(c, root, x);
    ASSERT_GT(pid, 0);
    // The search ignores case: the main window is "Kestdesk ...".
    const std::string main = x.waitWindowOf(pid, c.program);
    ASSERT_FALSE(main.empty()) << "no window of " << c.program;
    const testsupport::WindowBox w = x.geometry(main);
    // "Exit program?": the exit darkens the outputs, so a stray Enter
    // answers No and the console asks again at the next click. Then Yes, by
    // its mnemonic. The fresh console has no change of the user's: no save
    // question follows, its first start wrote the fixed show already.
    const std::string exe = std::filesystem::path(c.binary).filename().string();
    x.click(w.x + 762, w.y + 26);
    // The box is named after the program, as the main window ("Kestdesk") is.
    const std::string first = x.waitWindowOf(pid, "^" + exe + "$", 10000, {main});
    ASSERT_FALSE(first.empty()) << "the question did not appear";
    const auto title = x.xdotoolLines({"getwindowname", first});
    EXPECT_EQ(title.empty() ? "" : title[0], c.program) << "the question's title";
    ASSERT_TRUE(x.keysTo(first, {"Return"}));
    ASSERT_TRUE(x.waitGone(first)) << "the question stayed after Enter";
    x.click(w.x + 762, w.y + 26);
    const std::string box = x.waitWindowOf(pid, "^" + exe + "$", 10000, {main});
    ASSERT_FALSE(box.empty()) << "Enter answered Yes: no question at the next Exit";
    ASSERT_TRUE(x.keysTo(box, {"alt+y"}));
    int status = -1;
    const bool ended = consolex::waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 15000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended) << "the console did not end within 15 s";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // The fixed show: one universe with 16 dimmers and 16 scenes.
    std::string file;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root + "/data"))
        if (e.is_regular_file()) file = e.path().string();
    ASSERT_FALSE(file.empty()) << "no show file was written";
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("<universe "), 1u) << file;
    EXPECT_EQ(count("<device "), 16u);
    EXPECT_EQ(count("<scene "), 16u);
    std::filesystem::remove_all(root);
}

// A scene quick-saved from its button's menu (real mouse and keys), then
// the session ends the console (SIGTERM at a logout, SIGHUP from a lost
// terminal): the scene is in the fixed show file, as the help page says.
TEST_P(ConsoleBinary, AQuickSavedSceneSurvivesTheSessionsEnd)
{
    const Case c = GetParam();
    if (!consolex::haveTool("Xvfb") || !consolex::haveTool("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
    testsupport::XSession x(kScreen);
    ASSERT_FALSE(x.display().empty());
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
        char tmpl[] = "/tmp/kest-console-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string root = tmpl;
        const pid_t pid = startConsole(c, root, x);
        ASSERT_GT(pid, 0);
        const std::string main = x.waitWindowOf(pid, c.program);
        ASSERT_FALSE(main.empty()) << "no window of " << c.program;
        // "Scene 0", the first button under the command bar; then its menu's
        // "Quick Save (no fade)", after "Edit scene", once the menu is up (it
        // takes the keyboard).
        const std::vector<std::string> before = x.windows("", pid);
        const testsupport::WindowBox w = x.geometry(main);
        x.click(w.x + 50, w.y + 74, 3);
        ASSERT_FALSE(x.waitWindowOf(pid, "", 10000, {before.begin(), before.end()}).empty()) << "no menu opened";
        x.keys({"Down", "Down", "Return"});
        auto title = [&] {
            const auto name = x.xdotoolLines({"getwindowname", main});
            return name.empty() ? std::string() : name[0];
        };
        const bool changed = consolex::waitFor([&] { return title().find('*') != std::string::npos; },
                                               testsupport::patientMs(10000));
        EXPECT_TRUE(changed) << title();
        kill(pid, sig);
        int status = -1;
        const bool ended = consolex::waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 15000);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(ended);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::string file;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root + "/data"))
            if (e.is_regular_file() && e.path().extension() == ".xml") file = e.path().string();
        ASSERT_FALSE(file.empty());
        std::ifstream in(file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The default show has no frames: the one there is the quick save's.
        EXPECT_NE(text.find("<frame "), std::string::npos) << file;
        std::filesystem::remove_all(root);
    }
}

// Under the session's display, with every folder in `d`.
std::vector<std::string> folderEnv(const testsupport::XSession& x, const std::string& d)
{
    return {x.display(), "QT_QPA_PLATFORM=xcb", "HOME=" + d, "XDG_CONFIG_HOME=" + d + "/config",
            "XDG_DATA_HOME=" + d + "/data", "KEST_DATA_ROOT=" + d + "/data", "KEST_SETTINGS_ROOT=" + d + "/config",
            testsupport::displayLeakSuppressions(d)};
}

// The console's first window is a box (titled with the executable's name),
// answered with Enter; then its main window, never a second box. Empty
// when either did not come.
std::string answerTheBoxBeforeTheMainWindow(const testsupport::XSession& x, pid_t pid, const Case& c)
{
    const std::string exe = std::filesystem::path(c.binary).filename().string();
    const std::string box = x.waitWindowOf(pid, "^" + exe + "$", testsupport::patientMs(20000));
    if (box.empty() || !x.keysTo(box, {"Return"})) return {};
    const std::string main = x.waitWindowOf(pid, c.program, testsupport::patientMs(20000), {box});
    const auto name = main.empty() ? std::vector<std::string>() : x.xdotoolLines({"getwindowname", main});
    return name.empty() || name[0] == exe ? std::string() : main;
}

// Quick-saves "Scene 0" from its button's menu (real mouse and keys) and
// waits for the title to show the change.
bool quickSaveFirstScene(const testsupport::XSession& x, pid_t pid, const std::string& main)
{
    const std::vector<std::string> before = x.windows("", pid);
    const testsupport::WindowBox w = x.geometry(main);
    x.click(w.x + 50, w.y + 74, 3);
    if (x.waitWindowOf(pid, "", 10000, {before.begin(), before.end()}).empty()) return false;
    x.keys({"Down", "Down", "Return"});
    return consolex::waitFor([&] {
        const auto name = x.xdotoolLines({"getwindowname", main});
        return !name.empty() && name[0].find('*') != std::string::npos;
    }, testsupport::patientMs(10000));
}

// A folder in the place of the console's own file: the start says once that
// it could not be loaded (no save notice follows: the main window comes
// next), the changes the session's end finds go to a recovery copy beside
// it, and the next start offers them back (Enter: Yes); with the file put
// right, the following end writes them there.
TEST_P(ConsoleBinary, ChangesItsFileCannotTakeAreKeptBesideItAndOfferedBack)
{
    namespace fs = std::filesystem;
    const Case c = GetParam();
    if (!consolex::haveTool("Xvfb") || !consolex::haveTool("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
    testsupport::XSession x(kScreen);
    ASSERT_FALSE(x.display().empty());
    ScratchFolder scratch;
    const std::string d = scratch.path;
    const std::string product = d + "/data/DMX Glimmerhall";   // the product's data folder
    const std::string file = product + "/" + c.program + ".xml";
    const std::string recovery = product + "/" + c.program + ".recovery.hsq";
    fs::create_directories(file);
    const std::vector<std::string> env = folderEnv(x, d);
    auto title = [&](const std::string& id) {
        const auto name = x.xdotoolLines({"getwindowname", id});
        return name.empty() ? std::string() : name[0];
    };
    {
        testsupport::Program console(c.binary, {}, env);
        // The notice that the file could not be loaded, alone.
        const std::string main = answerTheBoxBeforeTheMainWindow(x, console.pid(), c);
        ASSERT_FALSE(main.empty()) << "no notice at the start, or a second one after it";
        ASSERT_TRUE(quickSaveFirstScene(x, console.pid(), main)) << title(main);
        console.signal(SIGTERM);
        EXPECT_EQ(console.waitExit(testsupport::patientMs(20000)), 0);
    }
    EXPECT_TRUE(fs::is_directory(file));
    ASSERT_TRUE(fs::is_regular_file(recovery)) << "the changes were not kept";
    EXPECT_NE(testsupport::readFile(recovery).find("<frame "), std::string::npos);

    fs::remove(file);
    {
        testsupport::Program console(c.binary, {}, env);
        // The offer of the kept changes; Enter opens them.
        const std::string main = answerTheBoxBeforeTheMainWindow(x, console.pid(), c);
        ASSERT_FALSE(main.empty()) << "the kept changes were not offered";
        EXPECT_TRUE(consolex::waitFor([&] { return title(main).find('*') != std::string::npos; },
                                      testsupport::patientMs(10000)))
            << title(main);
        console.signal(SIGTERM);
        EXPECT_EQ(console.waitExit(testsupport::patientMs(20000)), 0);
    }
    EXPECT_NE(testsupport::readFile(file).find("<frame "), std::string::npos);
    EXPECT_FALSE(fs::exists(recovery));
}

// The controllers file that cannot be read (a folder in its place) is named
// on screen at the start, before the main window, and is still there after
// the session's end: nothing was written over it.
TEST_P(ConsoleBinary, AControllersFileThatCannotBeReadIsNamedAndLeft)
{
    namespace fs = std::filesystem;
    const Case c = GetParam();
    if (!consolex::haveTool("Xvfb") || !consolex::haveTool("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
    testsupport::XSession x(kScreen);
    ASSERT_FALSE(x.display().empty());
    ScratchFolder scratch;
    const std::string d = scratch.path;
    const std::string controllers = d + "/data/controllers.xml";
    fs::create_directories(controllers + "/kept");
    testsupport::Program console(c.binary, {}, folderEnv(x, d));
    EXPECT_FALSE(answerTheBoxBeforeTheMainWindow(x, console.pid(), c).empty())
        << "no notice at the start, or a second one after it";
    console.signal(SIGTERM);
    EXPECT_EQ(console.waitExit(testsupport::patientMs(20000)), 0);
    EXPECT_TRUE(fs::is_directory(controllers + "/kept"));
}

TEST_P(ConsoleBinary, WithoutADisplaySaysSoInOneLineAndFails)
{
    const std::string exe = std::filesystem::path(GetParam().binary).filename().string();
    testsupport::Program p(GetParam().binary, {}, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
    const std::string line = p.line(1);
    EXPECT_EQ(line.rfind(exe + ": no display", 0), 0u) << line;
    EXPECT_EQ(p.line(1), "");
    EXPECT_EQ(p.waitExit(), 2);
}

// The session ends the console (SIGTERM, as at logout or from a service
// manager): it closes without the exit question and ends with 0.
TEST_P(ConsoleBinary, SigtermEndsItWithoutAQuestion)
{
    const Case c = GetParam();
    char tmpl[] = "/tmp/kest-console-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    const std::string suppressions = root + "/lsan.supp";
    std::ofstream(suppressions) << consolex::kChildLeakSuppressions;
    testsupport::Program p(c.binary, {},
                           {"KEST_SETTINGS_ROOT=" + root + "/config", "KEST_DATA_ROOT=" + root + "/data",
                            "QT_QPA_PLATFORM=offscreen", "KEST_LOG_STDERR=1", "KEST_ALLOW_SECOND_COPY=1",
                            "LSAN_OPTIONS=suppressions=" + suppressions});
    std::string log;
    bool started = false;
    for (std::string line; !started && !(line = p.line(1)).empty();) {
        log += line + "\n";
        // Said once the window is up and the signals are watched.
        started = line.find(std::string(c.program) + " started") != std::string::npos;
    }
    ASSERT_TRUE(started) << log;
    p.signal(SIGTERM);
    bool asked = false;
    for (std::string line; !(line = p.line(1)).empty();) {
        log += line + "\n";
        asked = asked || line.find(std::string(c.program) + " asked to end") != std::string::npos;
    }
    EXPECT_TRUE(asked) << log;
    EXPECT_EQ(p.waitExit(), 0) << log;
    std::filesystem::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Programs, ConsoleBinary,
                         ::testing::Values(Case{KESTDESK_BINARY, "Kestdesk"}, Case{KESTHUE_BINARY, "Kesthue"}));

} // namespace
