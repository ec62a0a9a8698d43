// kestrom end to end on a display server of its own (Xvfb): a small show
// whose universe is driven by the stand-in DMX server; a real mouse click on
// a scene button makes the fade reach the server's channels, and Exit from
// the command bar ends the program within its bound with the show intact.
// A universe removed through its tile's menu leaves no step of its devices
// in the saved show, and a scene whose fade still sets another universe's
// device plays on through the removal. Enter on a question whose Yes removes
// or darkens answers No. A show file replaced under the running manager is
// not written over by Save without a question.
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include "tests/support/child_program.h"
#include "tests/support/deadline.h"
#include "tests/support/program_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/x_session.h"

namespace {

using testsupport::onPath;
using testsupport::readFile;
using testsupport::writeFile;

// The main window, the scene list and the master fader where the test
// expects them (no window manager moves them).
std::string settings(const std::string& show)
{
    return "[Kestrom]\nLastConfigFilename=" + show +
           "\n\n[windows/Kestrom]\nvisible=1\nxpos=20\nypos=20\nwidth=800\nheight=560\nstate=1\n"
           "\n[windows/Kestrom/Scenes]\nvisible=1\nxpos=840\nypos=20\nwidth=300\nheight=200\nstate=1\n";
}

// The display, folders of the test's own and no discovery service.
std::vector<std::string> kestromEnvironment(const std::string& display, const std::string& d)
{
    return {display, "QT_QPA_PLATFORM=xcb", "HOME=" + d, "XDG_DATA_HOME=" + d + "/data",
            "XDG_CONFIG_HOME=" + d + "/config", "KEST_DATA_ROOT=" + d + "/data",
            "KEST_SETTINGS_ROOT=" + d + "/config", "KESTROM_PORT=0", "KESTROM_DISCOVERY_PORT=1",
            "KESTROM_DISCOVERY_NOTIFY_PORT=1", testsupport::displayLeakSuppressions(d)};
}

// The port the stand-in DMX server prints first; empty when it printed
// something else.
std::string serverPort(testsupport::Program& dmx)
{
    const std::string listening = dmx.line(0);
    const std::string lead = "listening on port ";
    EXPECT_EQ(listening.rfind(lead, 0), 0u) << listening;
    return listening.rfind(lead, 0) == 0 ? listening.substr(lead.size()) : std::string();
}

// Controller 6 of the show: the DMX server's first universe.
void writeServerController(const std::string& d, const std::string& port)
{
    writeFile(d + "/data/controllers.xml",
              "<controllers><controller id=\"6\" type=\"3\"><hostname>127.0.0.1</hostname><port>" + port +
                  "</port><controller>1</controller></controller></controllers>");
}

TEST(KestromOnADisplay, SceneClickReachesTheDMXServerAndExitEndsInTime)
{
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    ScratchFolder dir;
    const std::string d = dir.path;

    testsupport::XSession x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const std::string& display = x.display();

    testsupport::Program dmx(KESTDMXSERVER_PATH, {"--port", "0", "--bind", "127.0.0.1", "--print"});
    const std::string port = serverPort(dmx);
    ASSERT_FALSE(port.empty());

    // The show of the application tests, its universe on controller 6: the
    // DMX server's first universe.
    std::string show = readFile(KEST_SHOW_PATH);
    const std::string unbound = "<controller>0</controller>";
    ASSERT_NE(show.find(unbound), std::string::npos);
    show.replace(show.find(unbound), unbound.size(), "<controller>6</controller>");
    const std::string showPath = d + "/show.hsq";
    writeFile(showPath, show);
    writeServerController(d, port);
    writeFile(d + "/config/DMXGlimmerhall/Kestrom.ini", settings(showPath));

    testsupport::Program kestrom(KESTROM_PATH, {}, kestromEnvironment(display, d));
    // The scene list mapped (up to 20 s): its buttons exist before it is.
    const std::string scenes = x.waitWindow("^Scenes$", 20000);
    ASSERT_FALSE(scenes.empty()) << "the scene list did not show";
    const std::string main = x.waitWindow("^Kestrom", 5000);

    // "Intro" is the first button under the "Songs" heading; it fades the
    // spot's pan (channel 5) to 64 in its second frame.
    ASSERT_TRUE(x.click(892, 73));
    // However many strobe steps come first: the fade's end is the outcome.
    if (!dmx.waitLine(0, "controller 1 channel 5 = 64")) {
        std::string said;
        for (std::string l; !(l = dmx.line(1, 500)).empty();) said += l + "\n";
        ADD_FAILURE() << "the fade did not reach the DMX server; its exit status " << dmx.waitExit(0)
                      << ", it said:\n" << said;
    }

    // Exit in the command bar (right edge of the 800 pixel window, less 10),
    // then "Yes" (its mnemonic; No is the default button) to "Exit program?"
    // once the question shows: a question that never comes fails here in
    // seconds.
    ASSERT_TRUE(x.click(794, 46));
    const std::string question = x.waitWindow(".", 10000, {scenes, main});
    ASSERT_FALSE(question.empty()) << "Exit asked nothing";
    ASSERT_TRUE(x.focus(question));
    ASSERT_TRUE(x.keys({"alt+y"}));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kestrom.waitExit(), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(readFile(showPath), show);
}

// The test show in a 1200 x 720 main window at the screen's top left, the
// place and size the points of the tiles and buttons are taken for.
class WideManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
        ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
        writeFile(showPath, show);
        start(showPath);
        std::filesystem::create_directories(KEST_SHOT_DIR);
    }
    // The manager with the show at `path` as its last one.
    void start(const std::string& path)
    {
        writeFile(dir.path + "/config/DMXGlimmerhall/Kestrom.ini",
                  "[Kestrom]\nLastConfigFilename=" + path +
                      "\n\n[windows/Kestrom]\nvisible=1\nxpos=0\nypos=0\nwidth=1200\nheight=720\nstate=1\n");
        kestrom = std::make_unique<testsupport::Program>(KESTROM_PATH, std::vector<std::string>{},
                                                         kestromEnvironment(x.display(), dir.path));
        // Titled with the show once it is loaded: the window shows "New File"
        // before that, and a file changed then is what the load reads.
        main = x.waitWindowOf(kestrom->pid(), "^Kestrom - show\\.hsq", 20000);
        ASSERT_FALSE(main.empty()) << "no main window with the show";
        box = x.geometry(main);
        ASSERT_EQ(box.width, 1200);
    }
    // A context menu's `entry`-th entry (from 1) by keys, once the menu is
    // mapped.
    bool menu(int px, int py, int entry) const
    {
        const std::vector<std::string> before = x.windows("");
        if (!x.click(px, py, 3) || x.waitWindow("", 5000, {before.begin(), before.end()}).empty()) return false;
        std::vector<std::string> keys(size_t(entry), "Down");
        keys.push_back("Return");
        return x.keys(keys);
    }
    // "Remove" in the first universe tile's menu.
    bool removeFirstUniverse() const { return menu(box.x + 620 + 4 + 48, box.y + 82, 2); }
    // A question of the manager's, titled with its name.
    std::string question() const { return x.waitWindowOf(kestrom->pid(), "^Kestrom$", 5000, {main}); }
    // Save (the third button from the command bar's left); what it wrote,
    // empty when it wrote nothing. A save writes a new file in the show's
    // place, so its inode tells that it came.
    std::string save() const
    {
        const auto inode = [this] {
            struct stat st {};
            return ::stat(showPath.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        const ino_t before = inode();
        if (!x.click(box.x + 10 + 16 + 36 * 2, box.y + 10 + 16)) return {};
        if (!testsupport::within(10000, [&] { return inode() != before; })) return {};
        return readFile(showPath);
    }

    testsupport::XSession x;
    ScratchFolder dir;
    const std::string show = readFile(KEST_SHOW_PATH);
    const std::string showPath = dir.path + "/show.hsq";
    std::unique_ptr<testsupport::Program> kestrom;
    std::string main;
    testsupport::WindowBox box;
};

// Removal through the universe tile's menu, then Save in the command bar:
// the file has neither the universe nor its devices, and no scene or effect
// keeps a step or a device list entry for them (a later device of the same
// id would be driven by it). The scenes themselves stay.
TEST_F(WideManager, ARemovedUniverseLeavesNoStepsInTheSavedShow)
{
    ASSERT_NE(show.find("<device id=\"1\" channel=\"0\""), std::string::npos) << "the show has steps";
    // Yes by its mnemonic (the question's default is No).
    ASSERT_TRUE(removeFirstUniverse()) << "no menu opened";
    const std::string asked = question();
    ASSERT_FALSE(asked.empty()) << "Remove asked nothing";
    x.grab(KEST_SCREENGRAB_PATH, std::string(KEST_SHOT_DIR) + "/universe-remove-question.png");
    ASSERT_TRUE(x.keysTo(asked, {"alt+y"}));
    ASSERT_TRUE(x.waitGone(asked, 5000)) << "the removal question stayed";

    const std::string saved = save();
    ASSERT_FALSE(saved.empty()) << "Save wrote nothing";
    EXPECT_EQ(saved.find("Stage"), std::string::npos) << saved;
    // No universe device, step, device list entry or window order is left.
    EXPECT_EQ(saved.find("<device "), std::string::npos) << saved;
    EXPECT_NE(saved.find("<devicelist/>"), std::string::npos) << saved;
    for (const char* scene : {"name=\"Intro\"", "name=\"Verse\"", "name=\"Strobe\""})
        EXPECT_NE(saved.find(scene), std::string::npos) << scene;

    kestrom->signal(SIGTERM);
    EXPECT_EQ(kestrom->waitExit(), 0);
}

// A stray Enter on a question whose Yes removes a device, a universe or
// ends the program (darkening the rig) answers No: the question can be
// asked again, as nothing went, and the show file keeps every device. The
// boxes carry the program's name as its windows do.
TEST_F(WideManager, EnterOnAQuestionThatTakesSomethingAwayAnswersNo)
{
    const struct {
        const char* what;
        std::function<bool()> ask;
    } cases[] = {
        // "Remove", the second entry of the first device window's menu.
        {"remove-device", [&] { return menu(box.x + 2 + 22, box.y + 66 + 40, 2); }},
        {"remove-universe", [&] { return removeFirstUniverse(); }},
        // The power button at the command bar's right end.
        {"exit", [&] { return x.click(box.x + box.width - 10 - 16, box.y + 10 + 16); }},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.ask()) << c.what;
        const std::string asked = question();
        ASSERT_FALSE(asked.empty()) << c.what << ": nothing asked";
        const auto title = x.xdotoolLines({"getwindowname", asked});
        EXPECT_EQ(title.empty() ? "" : title[0], "Kestrom") << c.what;
        x.grab(KEST_SCREENGRAB_PATH, std::string(KEST_SHOT_DIR) + "/enter-" + c.what + ".png");
        ASSERT_TRUE(x.keysTo(asked, {"Return"})) << c.what;
        ASSERT_TRUE(x.waitGone(asked, 5000)) << c.what << ": the question stayed after Enter";
        // What it asked about is still there to be asked about again.
        ASSERT_TRUE(c.ask()) << c.what;
        const std::string again = question();
        ASSERT_FALSE(again.empty()) << c.what << ": Enter answered Yes";
        ASSERT_TRUE(x.keysTo(again, {"Escape"})) << c.what;
        ASSERT_TRUE(x.waitGone(again, 5000)) << c.what;
    }
    // Both devices are still in the show.
    const std::string saved = save();
    ASSERT_FALSE(saved.empty()) << "Save wrote nothing";
    for (const char* device : {"name=\"Par 1\"", "name=\"Spot\""})
        EXPECT_NE(saved.find(device), std::string::npos) << device << " in\n" << saved;
    kestrom->signal(SIGTERM);
    EXPECT_EQ(kestrom->waitExit(), 0);
}


// The crossfade "Cross" takes the side universe's wash (on the DMX server)
// down while it brings up the stage's par: removing the stage through its
// tile takes the par, and the fade still takes the wash to 0.
TEST(KestromOnADisplay, AFadeOfARemovedUniversesDeviceStillTakesTheOthersDown)
{
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    ScratchFolder dir;
    const std::string d = dir.path;
    testsupport::XSession x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    testsupport::Program dmx(KESTDMXSERVER_PATH, {"--port", "0", "--bind", "127.0.0.1", "--print"});
    const std::string port = serverPort(dmx);
    ASSERT_FALSE(port.empty());

    std::string show = readFile(KEST_SHOW_PATH);
    const std::string universesEnd = "</universes>";
    const std::string firstScene = "<scene id=\"1\"";
    ASSERT_NE(show.find(universesEnd), std::string::npos);
    show.insert(show.find(universesEnd),
                "<universe id=\"9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a\" class=\"dmx\"><controller>6</controller>"
                "<name>Side</name><device class=\"dmx\" type=\"Generic\" id=\"3\" base=\"1\" name=\"Wash\" "
                "channels=\"1\" excludeFromScenes=\"false\" image=\"\" imageType=\"0\"><channel offset=\"0\" "
                "type=\"Dimmer\" name=\"\" invert=\"false\" fadercolor=\"black\"/></device></universe>\n");
    ASSERT_NE(show.find(firstScene), std::string::npos);
    const std::string frame = "<frame action=\"Fade\" trigger=\"Auto\" waitForEffectCompletion=\"false\" "
                              "quickEffectStop=\"false\" duration=";
    show.insert(show.find(firstScene),
                "<scene id=\"6\" group=\"1\" name=\"Cross\" loopcount=\"1\" fgcolor=\"black\" "
                "bgcolor=\"#C89664\"><start loopcount=\"1\"/><frameset loopcount=\"1\">" +
                    frame + "\"0\"><device id=\"3\" channel=\"0\" value=\"200\"/></frame>" + frame +
                    "\"6\"><device id=\"1\" channel=\"0\" value=\"255\"/></frame></frameset>"
                    "<end loopcount=\"1\"/></scene>\n");
    const std::string showPath = d + "/show.hsq";
    writeFile(showPath, show);
    writeServerController(d, port);
    writeFile(d + "/config/DMXGlimmerhall/Kestrom.ini",
              "[Kestrom]\nLastConfigFilename=" + showPath +
                  "\n\n[windows/Kestrom]\nvisible=1\nxpos=0\nypos=0\nwidth=1200\nheight=720\nstate=1\n"
                  "\n[windows/Kestrom/Scenes]\nvisible=1\nxpos=840\nypos=20\nwidth=300\nheight=200\nstate=1\n");
    testsupport::Program kestrom(KESTROM_PATH, {}, kestromEnvironment(x.display(), d));
    const std::string scenes = x.waitWindow("^Scenes$", 20000);
    ASSERT_FALSE(scenes.empty()) << "the scene list did not show";
    const std::string main = x.waitWindow("^Kestrom - ", 5000);
    ASSERT_FALSE(main.empty()) << "no main window";
    const testsupport::WindowBox box = x.geometry(main);

    // "Cross" is the first button under "Songs".
    ASSERT_TRUE(x.click(892, 73));
    ASSERT_TRUE(dmx.waitLine(0, "controller 1 channel 1 = 200")) << "the scene did not light the wash";

    // "Remove" in the stage tile's menu, and Yes to the question.
    const std::vector<std::string> before = x.windows("");
    ASSERT_TRUE(x.click(box.x + 620 + 4 + 48, box.y + 82, 3));
    ASSERT_FALSE(x.waitWindow("", 5000, {before.begin(), before.end()}).empty()) << "no menu opened";
    ASSERT_TRUE(x.keys({"Down", "Down", "Return"}));
    const std::string question = x.waitWindowOf(kestrom.pid(), "^Kestrom$", 5000, {main, scenes});
    ASSERT_FALSE(question.empty()) << "Remove asked nothing";
    std::filesystem::create_directories(KEST_SHOT_DIR);
    x.grab(KEST_SCREENGRAB_PATH, std::string(KEST_SHOT_DIR) + "/cross-remove-question.png");
    ASSERT_TRUE(x.focus(question));
    ASSERT_TRUE(x.keys({"y"}));   // the Yes button's key, whichever button is the default
    ASSERT_TRUE(x.waitGone(question, 5000)) << "the removal question stayed";

    EXPECT_TRUE(dmx.waitLine(0, "controller 1 channel 1 = 0")) << "the fade stopped short of taking the wash down";
    kestrom.signal(SIGTERM);
    EXPECT_EQ(kestrom.waitExit(), 0);
}

// Save As onto a file that is there: the file dialog's question before the
// file is replaced carries the program's name, as every other box does, and
// Enter answers No: the file stays.
TEST_F(WideManager, SaveAsOntoAFileThatIsThereAsksInTheProgramsName)
{
    const std::string other = dir.path + "/other.hsq";
    writeFile(other, "<config/>\n");
    // Save As, the fourth button from the command bar's left.
    ASSERT_TRUE(x.click(box.x + 10 + 16 + 36 * 3, box.y + 10 + 16));
    const std::string chooser = x.waitWindowOf(kestrom->pid(), "^Save As$", 10000);
    ASSERT_FALSE(chooser.empty()) << "Save As opened no file dialog";
    ASSERT_TRUE(x.keysTo(chooser, {"ctrl+a"}));
    x.type(other);
    // Return takes the completion list's entry first when it shows one;
    // one that comes while the question is up goes nowhere (it is modal).
    std::string asked;
    for (int attempt = 0; attempt < 3 && asked.empty(); ++attempt) {
        ASSERT_TRUE(x.keysTo(chooser, {"Return"}));
        asked = x.waitWindowOf(kestrom->pid(), "^Kestrom$", 1500, {main});
    }
    ASSERT_FALSE(asked.empty()) << "no question titled with the program's name";
    x.grab(KEST_SCREENGRAB_PATH, std::string(KEST_SHOT_DIR) + "/replace-file-question.png", asked);
    ASSERT_TRUE(x.keysTo(asked, {"Return"}));
    ASSERT_TRUE(x.waitGone(asked, 5000)) << "the question stayed";
    // No: the dialog stays for another name.
    ASSERT_TRUE(x.keysTo(chooser, {"Escape"}));
    ASSERT_TRUE(x.waitGone(chooser, 5000));
    EXPECT_EQ(readFile(other), "<config/>\n");
    kestrom->signal(SIGTERM);
    EXPECT_EQ(kestrom->waitExit(), 0);
}

// Another show moved over the loaded one's file while the manager runs: the
// disk button asks before it writes over it; Enter answers No (the default)
// and Save As opens, which cancelled leaves the other show in place; Yes
// writes this show there.
TEST_F(WideManager, SaveAsksBeforeItReplacesAShowFileChangedElsewhere)
{
    const std::string& d = dir.path;
    const std::string logPath = d + "/data/DMX Glimmerhall/Kestrom.log";
    const std::string other = "<config>\n<universes></universes>\n<scenes>\t\t<scene id=\"1\" name=\"Theirs\"/>\n"
                              "</scenes>\n<effects></effects>\n</config>\n";
    struct Case {
        const char* name;
        std::vector<std::string> answer;   // keys to "Replace it?"
        bool saveAs;                       // No: Save As opens, and is cancelled
    };
    const Case cases[] = {
        {"Enter: No, the default", {"Return"}, true},
        {"Yes", {"alt+y"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(d + "/other.hsq", other);
        ASSERT_EQ(std::rename((d + "/other.hsq").c_str(), showPath.c_str()), 0);
        // Save, the third button from the command bar's left.
        ASSERT_TRUE(x.click(box.x + 10 + 16 + 36 * 2, box.y + 10 + 16));
        const std::string question = x.waitWindowOf(kestrom->pid(), "^Kestrom$", 10000, {main});
        ASSERT_FALSE(question.empty()) << "Save asked nothing";
        if (c.saveAs) x.grab(KEST_SCREENGRAB_PATH, std::string(KEST_SHOT_DIR) + "/replace-question.png", question);
        // Whatever else is up (the floating lists) is not the chooser.
        const std::vector<std::string> up = x.windows(".");
        ASSERT_TRUE(x.keysTo(question, c.answer));
        ASSERT_TRUE(x.waitGone(question, 5000)) << "the question stayed";
        if (c.saveAs) {
            const std::string chooser = x.waitWindow(".", 10000, {up.begin(), up.end()});
            ASSERT_FALSE(chooser.empty()) << "No offered no Save As";
            ASSERT_TRUE(x.keysTo(chooser, {"Escape"}));
            // The save has given up once it says so: the other show is still there.
            ASSERT_TRUE(testsupport::within(10000, [&] { return readFile(logPath).find("Show " + showPath + " not saved") != std::string::npos; }))
                << readFile(logPath);
            EXPECT_EQ(readFile(showPath), other);
        } else {
            ASSERT_TRUE(testsupport::within(10000, [&] { return readFile(showPath) != other; }));
            EXPECT_NE(readFile(showPath).find("name=\"Intro\""), std::string::npos) << readFile(showPath);
        }
    }
    kestrom->signal(SIGTERM);
    EXPECT_EQ(kestrom->waitExit(), 0);
}

// Another show moved over the loaded one's file, then Save As typed under
// another name of that file: through a link to its folder, plainly for a
// show opened under a name with "..", as a hard link to it. After the file
// dialog's own question, the save asks as Save does; Enter answers No, and
// the Save As that follows, cancelled, leaves the other show in place.
TEST_F(WideManager, SaveAsUnderAnotherNameOfTheShowsFileAsksBeforeItReplacesIt)
{
    namespace fs = std::filesystem;
    const std::string& d = dir.path;
    const std::string logPath = d + "/data/DMX Glimmerhall/Kestrom.log";
    const std::string other = "<config>\n<universes></universes>\n<scenes>\t\t<scene id=\"1\" name=\"Theirs\"/>\n"
                              "</scenes>\n<effects></effects>\n</config>\n";
    fs::create_directories(d + "/sub");
    fs::create_directory_symlink(d, d + "/link");
    struct Case {
        const char* name;
        std::string opened, typed;   // the show's name as it was opened, the name typed
        bool hardLink;
    };
    // The file dialog takes ".." out of what is typed: the show's own name keeps it.
    const Case cases[] = {
        {"a link to its folder", showPath, d + "/link/show.hsq", false},
        {"a hard link", showPath, d + "/hard.hsq", true},
        {"\"..\" in the show's name", d + "/sub/../show.hsq", showPath, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.opened != showPath) {
            kestrom->signal(SIGTERM);
            ASSERT_EQ(kestrom->waitExit(), 0);
            writeFile(showPath, show);
            start(c.opened);
        }
        writeFile(d + "/other.hsq", other);
        ASSERT_EQ(std::rename((d + "/other.hsq").c_str(), showPath.c_str()), 0);
        if (c.hardLink) fs::create_hard_link(showPath, c.typed);
        const size_t logBefore = readFile(logPath).size();
        const std::vector<std::string> up = x.windows(".");
        // Save As, the fourth button from the command bar's left.
        ASSERT_TRUE(x.click(box.x + 10 + 16 + 36 * 3, box.y + 10 + 16));
        const std::string chooser = x.waitWindowOf(kestrom->pid(), ".", 10000, {up.begin(), up.end()});
        ASSERT_FALSE(chooser.empty()) << "Save As opened no file dialog";
        ASSERT_TRUE(x.focus(chooser));
        ASSERT_TRUE(x.type(c.typed));
        ASSERT_TRUE(x.keys({"Return"}));
        // The file dialog's "already exists" (Yes by its mnemonic), then the program's own.
        const std::string exists = x.waitWindowOf(kestrom->pid(), ".", 10000, {chooser, main});
        ASSERT_FALSE(exists.empty()) << "the file dialog asked nothing";
        ASSERT_TRUE(x.keysTo(exists, {"alt+y"}));
        ASSERT_TRUE(x.waitGone(exists, 5000));
        const std::string question = x.waitWindowOf(kestrom->pid(), "^Kestrom$", 10000, {main});
        ASSERT_FALSE(question.empty()) << "Save As asked nothing of its own; " << readFile(logPath).substr(logBefore);
        EXPECT_NE(readFile(logPath).find("Show " + c.typed + " was changed by another program", logBefore),
                  std::string::npos)
            << readFile(logPath).substr(logBefore);
        const std::vector<std::string> asked = x.windows(".");
        ASSERT_TRUE(x.keysTo(question, {"Return"}));
        ASSERT_TRUE(x.waitGone(question, 5000)) << "the question stayed";
        const std::string again = x.waitWindowOf(kestrom->pid(), ".", 10000, {asked.begin(), asked.end()});
        ASSERT_FALSE(again.empty()) << "No offered no Save As";
        ASSERT_TRUE(x.keysTo(again, {"Escape"}));
        ASSERT_TRUE(testsupport::within(10000, [&] {
            return readFile(logPath).find("Show " + c.typed + " not saved", logBefore) != std::string::npos;
        })) << readFile(logPath).substr(logBefore);
        EXPECT_EQ(readFile(showPath), other);
    }
    kestrom->signal(SIGTERM);
    EXPECT_EQ(kestrom->waitExit(), 0);
}

}
