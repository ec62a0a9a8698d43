// kestrom end to end on a display server of its own (Xvfb): a small show
// whose universe is driven by the stand-in DMX server; a real mouse click on
// a scene button makes the fade reach the server's channels, and Exit from
// the command bar ends the program within its bound with the show intact.
#include <gtest/gtest.h>
#include <chrono>
#include "tests/support/child_program.h"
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

TEST(KestromOnADisplay, SceneClickReachesTheDMXServerAndExitEndsInTime)
{
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    ScratchFolder dir;
    const std::string d = dir.path;

    testsupport::XSession x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const std::string& display = x.display();

    testsupport::Program dmx(KESTDMXSERVER_PATH, {"--port", "0", "--bind", "127.0.0.1", "--print"});
    const std::string listening = dmx.line(0);
    ASSERT_EQ(listening.rfind("listening on port ", 0), 0u) << listening;
    const std::string port = listening.substr(18);

    // The show of the application tests, its universe on controller 6: the
    // DMX server's first universe.
    std::string show = readFile(KEST_SHOW_PATH);
    const std::string unbound = "<controller>0</controller>";
    ASSERT_NE(show.find(unbound), std::string::npos);
    show.replace(show.find(unbound), unbound.size(), "<controller>6</controller>");
    const std::string showPath = d + "/show.hsq";
    writeFile(showPath, show);
    writeFile(d + "/data/controllers.xml",
              "<controllers><controller id=\"6\" type=\"3\"><hostname>127.0.0.1</hostname><port>" + port +
                  "</port><controller>1</controller></controller></controllers>");
    writeFile(d + "/config/DMXGlimmerhall/Kestrom.ini", settings(showPath));

    testsupport::Program kestrom(KESTROM_PATH, {},
                                 {display, "QT_QPA_PLATFORM=xcb", "HOME=" + d, "XDG_DATA_HOME=" + d + "/data",
                                  "XDG_CONFIG_HOME=" + d + "/config", "KEST_DATA_ROOT=" + d + "/data",
                                  "KEST_SETTINGS_ROOT=" + d + "/config", "KESTROM_PORT=0",
                                  "KESTROM_DISCOVERY_PORT=1", "KESTROM_DISCOVERY_NOTIFY_PORT=1", testsupport::displayLeakSuppressions(d)});
    // The scene list mapped (up to 20 s): its buttons exist before it is.
    const std::string scenes = x.waitWindow("^Scenes$", 20000);
    ASSERT_FALSE(scenes.empty()) << "the scene list did not show";
    const std::string main = x.waitWindow("^Kestrom", 5000);

    // "Intro" is the first button under the "Songs" heading; it fades the
    // spot's pan (channel 5) to 64 in its second frame.
    ASSERT_TRUE(x.click(892, 73));
    bool reached = false;
    for (int i = 0; i < 100 && !reached; ++i) {
        const std::string l = dmx.line(0);
        if (l.empty()) break;
        reached = l == "controller 1 channel 5 = 64";
    }
    EXPECT_TRUE(reached);

    // Exit in the command bar (right edge of the 800 pixel window, less 10),
    // then "Yes" to "Exit program?" once the question shows: a question
    // that never comes fails here in seconds.
    ASSERT_TRUE(x.click(794, 46));
    const std::string question = x.waitWindow(".", 10000, {scenes, main});
    ASSERT_FALSE(question.empty()) << "Exit asked nothing";
    ASSERT_TRUE(x.focus(question));
    ASSERT_TRUE(x.keys({"Return"}));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kestrom.waitExit(), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(readFile(showPath), show);
}

}
