// What the operator sees of the built kestrom on a display server of its own
// (Xvfb, no window manager): the universe tiles, the Windows strip, the
// notice of a second manager and the scene editor's place above the main
// window. Judged by the pixels of the grabbed window (tests/support
// screengrab) and by what a window manager is told (kest_xwin), with real
// mouse events (xdotool); every wait has a deadline on an outcome.
#include <gtest/gtest.h>
#include <QImage>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include "tests/support/child_program.h"
#include "tests/support/port_reservation.h"
#include "tests/support/program_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/x_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::writeFile;

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

constexpr QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kUnbound = qRgb(200, 200, 200);

bool is(const QImage& img, int x, int y, QRgb c)
{
    return x >= 0 && y >= 0 && x < img.width() && y < img.height() && (img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF);
}

// The universe tiles in view: 96 x 24 outlines in a frame colour.
std::vector<std::pair<Box, QRgb>> tiles(const QImage& img)
{
    std::vector<std::pair<Box, QRgb>> found;
    for (QRgb c : {kRed, kGreen, kUnbound})
        for (int y = 0; y + 24 <= img.height(); ++y)
            for (int x = 0; x + 96 <= img.width(); ++x) {
                if (!is(img, x, y, c) || is(img, x - 1, y, c) || is(img, x, y - 1, c)) continue;
                bool ring = true;
                for (int i = 0; i < 96 && ring; ++i) ring = is(img, x + i, y, c) && is(img, x + i, y + 23, c);
                for (int i = 0; i < 24 && ring; ++i) ring = is(img, x, y + i, c) && is(img, x + 95, y + i, c);
                ring = ring && !is(img, x + 96, y, c) && !is(img, x, y + 24, c);
                if (ring) found.push_back({Box{x, y, 96, 24}, c});
            }
    return found;
}

// A cell of the Windows strip: a filled red or green box one text line high.
std::vector<std::pair<Box, QRgb>> cells(const QImage& img)
{
    std::vector<std::pair<Box, QRgb>> found;
    for (QRgb c : {kRed, kGreen})
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                if (!is(img, x, y, c) || is(img, x - 1, y, c) || is(img, x, y - 1, c)) continue;
                int w = 0, h = 0;
                while (is(img, x + w, y, c)) ++w;
                while (is(img, x, y + h, c)) ++h;
                bool filled = true;   // the bottom row and right column too
                for (int i = 0; i < w && filled; ++i) filled = is(img, x + i, y + h - 1, c);
                for (int i = 0; i < h && filled; ++i) filled = is(img, x + w - 1, y + i, c);
                if (filled && w >= 30 && h >= 8 && h <= 20) found.push_back({Box{x, y, w, h}, c});
            }
    return found;
}

// Master, Scenes and Effects among the cells: two side by side, the third
// below the right one.
std::optional<std::array<std::pair<Box, QRgb>, 3>> strip(const QImage& img)
{
    const auto all = cells(img);
    for (const auto& right : all)
        for (const auto& left : all)
            for (const auto& below : all)
                if (left.first.y == right.first.y && left.first.x < right.first.x && below.first.x == right.first.x &&
                    below.first.y > right.first.y && below.first.y - right.first.y < 3 * right.first.h)
                    return std::array<std::pair<Box, QRgb>, 3>{left, right, below};
    return std::nullopt;
}

class OperatorView : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::onPath("Xvfb") || !testsupport::onPath("xdotool"))
            GTEST_SKIP() << "Xvfb and xdotool are not installed";
        ASSERT_FALSE(m_x.display().empty()) << "Xvfb did not start";
    }

    std::vector<std::string> environment(const std::string& d, const std::string& port) const
    {
        return {m_x.display(), "QT_QPA_PLATFORM=xcb", "HOME=" + d, "XDG_DATA_HOME=" + d + "/data",
                "XDG_CONFIG_HOME=" + d + "/config", "XDG_RUNTIME_DIR=" + d, "KEST_DATA_ROOT=" + d + "/data",
                "KEST_SETTINGS_ROOT=" + d + "/config", "KESTROM_PORT=" + port, "KESTROM_DISCOVERY_PORT=1",
                "KESTROM_DISCOVERY_NOTIFY_PORT=1", testsupport::displayLeakSuppressions(d)};
    }
    void settings(const std::string& d, const std::string& text)
    {
        writeFile(d + "/config/DMXGlimmerhall/Kestrom.ini", text);
    }
    // Starts kestrom and waits for its main window.
    std::unique_ptr<testsupport::Program> start(const std::string& d, const std::string& port = "0",
                                                const std::set<std::string>& known = {})
    {
        auto p = std::make_unique<testsupport::Program>(KESTROM_PATH, std::vector<std::string>{},
                                                        environment(d, port));
        m_main = m_x.waitWindow("^Kestrom - ", 20000, known);
        return p;
    }
    // The main window and the two lists where the test wants them, all
    // shown; `scenes` gets the scene list's window (empty when it did not
    // show).
    std::unique_ptr<testsupport::Program> startWithTheListsShown(const std::string& d, std::string& scenes)
    {
        settings(d, "[windows/Kestrom]\nvisible=1\nxpos=20\nypos=20\nwidth=800\nheight=560\nstate=1\n"
                    "\n[windows/Kestrom/Scenes]\nvisible=1\nxpos=840\nypos=20\nwidth=300\nheight=200\nstate=1\n"
                    "\n[windows/Kestrom/Effects]\nvisible=1\nxpos=840\nypos=260\nwidth=300\nheight=200\nstate=1\n");
        auto p = start(d);
        scenes = m_main.empty() ? std::string() : m_x.waitWindow("^Scenes$", 10000);
        return p;
    }
    QImage grab(const std::string& window, const std::string& name)
    {
        const std::string path = std::string(KEST_SHOT_DIR) + "/" + name + ".png";
        std::filesystem::create_directories(KEST_SHOT_DIR);
        if (!m_x.grab(KEST_SCREENGRAB_PATH, path, window)) return QImage();
        return QImage(QString::fromStdString(path));
    }
    // Grabs the main window until `done` holds of it, for up to `ms`.
    template <class Done>
    QImage waitPicture(const std::string& name, Done done, int ms = 5000)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        QImage img;
        do {
            img = grab(m_main, name);
            if (!img.isNull() && done(img)) return img;
            vexa::VXThread::sleep(50);
        } while (Clock::now() < end);
        return img;
    }
    void menu(int x, int y, int item)
    {
        const std::vector<std::string> before = m_x.windows("");
        m_x.click(x, y, 3);
        ASSERT_FALSE(m_x.waitWindow("", 3000, {before.begin(), before.end()}).empty()) << "no menu opened";
        std::vector<std::string> keys(size_t(item), "Down");
        keys.push_back("Return");
        m_x.keys(keys);
    }
    int xwin(const std::string& command, const std::string& window, std::string* out = nullptr) const
    {
        testsupport::Program p(KEST_XWIN_PATH, {command, window}, {m_x.display()});
        if (out) *out = p.line(0);
        return p.waitExit();
    }

    testsupport::XSession m_x;
    std::string m_main;
};

// Two universes, neither with output: one on a DMX server nobody serves
// (red), one on no controller; and no devices, so no other grey boxes.
TEST_F(OperatorView, EveryUniverseTileShowsAtTheFirstStartSizeAlsoAfterRemoveAndCreate)
{
    ScratchFolder home;
    const std::string& d = home.path;
    testsupport::PortReservation nobody;
    writeFile(d + "/show.hsq",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config>\n<universes>\n"
              "\t<universe id=\"0b6f3f5e-1111-4e7f-8a9b-0c1d2e3f4a51\" class=\"dmx\"><controller>6</controller>"
              "<name>Stage</name></universe>\n"
              "\t<universe id=\"0b6f3f5e-2222-4e7f-8a9b-0c1d2e3f4a52\" class=\"dmx\"><controller>0</controller>"
              "<name>Floor</name></universe>\n</universes>\n</config>\n");
    writeFile(d + "/data/controllers.xml",
              "<controllers><controller id=\"6\" type=\"3\"><hostname>127.0.0.1</hostname><port>" +
                  std::to_string(nobody.port()) + "</port><controller>1</controller></controller></controllers>");
    // No placement: the size a first start opens with.
    settings(d, "[Kestrom]\nLastConfigFilename=" + d + "/show.hsq\n");
    auto kestrom = start(d);
    ASSERT_FALSE(m_main.empty()) << "no main window";

    auto two = [](const QImage& img) { return tiles(img).size() == 2; };
    QImage img = waitPicture("universes-first-start", two);
    auto seen = tiles(img);
    ASSERT_EQ(seen.size(), 2u) << "universe tiles in view at " << img.width() << "x" << img.height();
    EXPECT_EQ(seen[0].second == kRed || seen[1].second == kRed, true) << "the universe without output is not red";

    // Remove the first tile, create a universe: the new tile is in view too.
    const testsupport::WindowBox w = m_x.geometry(m_main);
    const Box first = seen[0].first.y <= seen[1].first.y ? seen[0].first : seen[1].first;
    menu(w.x + first.cx(), w.y + first.cy(), 2);   // "Remove", asked first: Yes (No is the default button)
    const std::string removal = m_x.waitWindow("^Kestrom$", 3000, {m_main});
    ASSERT_FALSE(removal.empty()) << "Remove asked nothing";
    m_x.focus(removal);
    m_x.keys({"alt+y"});
    ASSERT_TRUE(m_x.waitGone(removal, 3000)) << "the removal question stayed after Yes";
    ASSERT_FALSE(waitPicture("universes-removed", [](const QImage& i) { return tiles(i).size() == 1; }).isNull());
    menu(w.x + first.x + first.w + 12, w.y + first.y + 4, 1);   // beside it: "Create Universe"
    const std::string dialog = m_x.waitWindow("^Edit DMX Universe$", 5000);
    ASSERT_FALSE(dialog.empty()) << "Create Universe opened no dialog";
    m_x.focus(dialog);
    m_x.keys({"Return"});
    ASSERT_TRUE(m_x.waitGone(dialog, 3000));
    img = waitPicture("universes-created", two);
    EXPECT_EQ(tiles(img).size(), 2u) << "the created universe's tile is out of view";
    kestrom->signal(SIGTERM);
    EXPECT_EQ(kestrom->waitExit(), 0);
}

TEST_F(OperatorView, TheWindowsStripFollowsAWindowClosedByItsCloseBox)
{
    ScratchFolder home;
    std::string scenes;
    auto kestrom = startWithTheListsShown(home.path, scenes);
    ASSERT_FALSE(scenes.empty()) << "no main window or no scene list";

    // Scenes is the right-hand cell of the first row (0: no strip in view).
    auto scenesColour = [](const QImage& img) {
        const auto s = strip(img);
        return s ? (*s)[1].second : QRgb(0);
    };
    auto scenesIs = [&](QRgb c) { return [&, c](const QImage& img) { return scenesColour(img) == c; }; };
    QImage img = waitPicture("strip-shown", scenesIs(kGreen));
    ASSERT_EQ(scenesColour(img), kGreen) << "no Windows strip in view, or Scenes is shown and its cell not green";
    const Box cell = (*strip(img))[1].first;

    ASSERT_EQ(xwin("close", scenes), 0);
    ASSERT_TRUE(m_x.waitGone(scenes, 5000)) << "the close box did not hide the scene list";
    img = waitPicture("strip-closed", scenesIs(kRed));
    EXPECT_EQ(scenesColour(img), kRed) << "the Scenes cell stayed green after its window closed";

    // A click on the red cell shows the list again, and the cell turns green.
    const testsupport::WindowBox w = m_x.geometry(m_main);
    m_x.click(w.x + cell.cx(), w.y + cell.cy());
    EXPECT_FALSE(m_x.waitWindow("^Scenes$", 5000).empty()) << "a click on the red cell did not show Scenes";
    img = waitPicture("strip-shown-again", scenesIs(kGreen));
    EXPECT_EQ(scenesColour(img), kGreen);
    kestrom->signal(SIGTERM);
    EXPECT_EQ(kestrom->waitExit(), 0);
}

TEST_F(OperatorView, TheSceneEditorStaysAboveTheMainWindow)
{
    ScratchFolder home;
    std::string scenes;
    auto kestrom = startWithTheListsShown(home.path, scenes);
    ASSERT_FALSE(scenes.empty()) << "no main window or no scene list";
    const testsupport::WindowBox s = m_x.geometry(scenes);
    menu(s.x + s.width - 40, s.y + s.height - 40, 1);   // "Create new scene"
    const std::string editor = m_x.waitWindow("^Edit Scene / Effect$", 5000);
    ASSERT_FALSE(editor.empty()) << "no scene editor";
    std::string owner;
    ASSERT_EQ(xwin("transient", editor, &owner), 0);
    EXPECT_EQ(owner, m_main) << "the scene editor is not kept above the main window";
    kestrom->signal(SIGTERM);
    EXPECT_EQ(kestrom->waitExit(), 0);
}

// A second manager with settings of its own on the same PC: its ports are
// the first one's, and it says so on screen; the first says nothing.
TEST_F(OperatorView, ASecondManagerSaysOnScreenThatItsRemoteControlIsOff)
{
    ScratchFolder first, second;
    // The command port and the follower port above it, both the first's.
    testsupport::PortPair ports;
    ASSERT_NE(ports.port, 0);
    const std::string p = std::to_string(ports.port);
    auto one = start(first.path, p);
    ASSERT_FALSE(m_main.empty()) << "no main window of the first manager";
    const std::string firstMain = m_main;
    auto two = start(second.path, p, {firstMain});
    ASSERT_FALSE(m_main.empty()) << "no main window of the second manager";
    const std::string notice = m_x.waitWindowOf(two->pid(), "^Kestrom$", 10000);
    EXPECT_FALSE(notice.empty()) << "the second manager said nothing on screen";
    if (!notice.empty()) grab(notice, "second-manager-notice");
    // The first had its main window up before the second started: a notice
    // of its own would be there by now.
    EXPECT_TRUE(m_x.windows("^Kestrom$", one->pid()).empty()) << "a notice from the first manager too";
    one->signal(SIGTERM);
    two->signal(SIGTERM);
    EXPECT_EQ(one->waitExit(), 0);
    EXPECT_EQ(two->waitExit(), 0);
}

// A first start on the screens the program is used on: the three floating
// windows, shown from the Windows strip, open beside the main window, on
// the screen, over no other window, the lists wide enough for two buttons
// and their titles.
TEST(OperatorViewFirstStart, TheFloatingWindowsOpenBesideTheMainWindowOnEachScreen)
{
    if (!testsupport::onPath("Xvfb") || !testsupport::onPath("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are not installed";
    struct Screen { const char* size; int width, height; };
    for (const Screen screen : {Screen{"1024x768x24", 1024, 768}, Screen{"1600x900x24", 1600, 900}}) {
        SCOPED_TRACE(screen.size);
        testsupport::XSession x(screen.size);
        ASSERT_FALSE(x.display().empty());
        ScratchFolder home;
        const std::string& d = home.path;
        testsupport::Program kestrom(KESTROM_PATH, {},
                                     {x.display(), "QT_QPA_PLATFORM=xcb", "HOME=" + d, "XDG_DATA_HOME=" + d + "/data",
                                      "XDG_CONFIG_HOME=" + d + "/config", "XDG_RUNTIME_DIR=" + d,
                                      "KEST_DATA_ROOT=" + d + "/data", "KEST_SETTINGS_ROOT=" + d + "/config",
                                      "KESTROM_PORT=0", "KESTROM_DISCOVERY_PORT=1", "KESTROM_DISCOVERY_NOTIFY_PORT=1",
                                      testsupport::displayLeakSuppressions(d)});
        const std::string main = x.waitWindow("^Kestrom - ", 20000);
        ASSERT_FALSE(main.empty()) << "no main window";
        const std::string shots = std::string(KEST_SHOT_DIR) + "/first-start-" + std::to_string(screen.width);
        std::filesystem::create_directories(shots);
        // The strip as the user sees it: all three cells red at a first start.
        std::optional<std::array<std::pair<Box, QRgb>, 3>> cellsSeen;
        const auto end = Clock::now() + std::chrono::milliseconds(testsupport::patientMs(10000));
        while (!cellsSeen && Clock::now() < end) {
            x.grab(KEST_SCREENGRAB_PATH, shots + "/main.png", main);
            cellsSeen = strip(QImage(QString::fromStdString(shots + "/main.png")));
        }
        ASSERT_TRUE(cellsSeen.has_value()) << "no Windows strip in view";
        const testsupport::WindowBox m = x.geometry(main);
        std::map<std::string, testsupport::WindowBox> boxes{{"main", m}};
        const char* titles[] = {"^Master Faders$", "^Scenes$", "^Effects$"};
        for (int i = 0; i < 3; ++i) {
            x.click(m.x + (*cellsSeen)[size_t(i)].first.cx(), m.y + (*cellsSeen)[size_t(i)].first.cy());
            const std::string w = x.waitWindow(titles[i], 5000);
            ASSERT_FALSE(w.empty()) << titles[i] << " did not show";
            boxes[titles[i]] = x.geometry(w);
            x.grab(KEST_SCREENGRAB_PATH, shots + "/" + std::string(titles[i]).substr(1, 6) + ".png", w);
        }
        x.grab(KEST_SCREENGRAB_PATH, shots + "/screen.png");
        for (const auto& [name, b] : boxes) {
            EXPECT_GE(b.x, 0) << name;
            EXPECT_GE(b.y, 0) << name;
            EXPECT_LE(b.x + b.width, screen.width) << name << " past the screen's right edge";
            EXPECT_LE(b.y + b.height, screen.height) << name << " past the screen's bottom edge";
            for (const auto& [other, o] : boxes)
                if (name < other)
                    EXPECT_TRUE(b.x + b.width <= o.x || o.x + o.width <= b.x || b.y + b.height <= o.y ||
                                o.y + o.height <= b.y)
                        << name << " over " << other;
        }
        for (const char* list : {"^Scenes$", "^Effects$"}) {
            EXPECT_GE(boxes[list].width, 2 * 96 + 8) << list << ": two buttons and the title need the width";
            EXPECT_GE(boxes[list].height, 96) << list;
        }
        kestrom.signal(SIGTERM);
        EXPECT_EQ(kestrom.waitExit(), 0);
    }
}

} // namespace
