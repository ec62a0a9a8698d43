// A first show made from nothing on the built kestrom, by mouse and keyboard
// only (xdotool on a display server of the test's own): the stand-in DMX
// server announced on the network is found, devices are made through the
// device dialog, a two-frame scene through the scene editor, and the scene
// played; the show is saved through the save dialog, the program left through
// the command bar and started again, and the show plays again.
//
// Places on the screen come from the layout the code uses: the command bar's
// buttons from its right and left edges, dialog controls from their dialog
// templates scaled to the dialog's size, the fader knob from the slider rules.
// Each step is grabbed to a PNG in the test's output folder.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <regex>
#include <thread>
#include "platform/vexakit/VXDiscoveryLauncher.h"
#include "tests/programs/common/dialog_on_screen.h"
#include "tests/support/child_program.h"
#include "tests/support/port_reservation.h"
#include "tests/support/program_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/x_session.h"
#include "ui/devices/DeviceRules.h"
#include "ui/dialogs/EditChannelDialog.h"
#include "ui/dialogs/EditDeviceDialog.h"
#include "ui/dialogs/EditSceneDialog.h"
#include "ui/dialogs/EditUniverseDialog.h"
#include "ui/dialogs/InsertDevicesDialog.h"
#include "ui/dialogs/SceneEditorRules.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::WindowBox;
using testsupport::XSession;

// Every channel value the stand-in server reports, with when it came.
class ServerChannels {
public:
    explicit ServerChannels(testsupport::Program& server) : m_reader([this, &server] {
        static const std::regex change(R"(controller 1 channel (\d+) = (\d+))");
        while (!m_stop) {
            const std::string l = server.line(0, 200);
            std::smatch m;
            if (!std::regex_match(l, m, change)) continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_values[std::stoi(m[1])] = std::stoi(m[2]);
            m_log.push_back({Clock::now(), std::stoi(m[1]), std::stoi(m[2])});
        }
    }) {}
    ~ServerChannels()
    {
        m_stop = true;
        m_reader.join();
    }
    int value(int channel)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_values.find(channel);
        return it == m_values.end() ? 0 : it->second;
    }
    // When the channel first reached the value after `since`, waiting up to ms.
    bool waitValue(int channel, int wanted, Clock::time_point since, int ms, Clock::time_point* at = nullptr)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        do {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (const Entry& e : m_log)
                    if (e.when >= since && e.channel == channel && e.value == wanted) {
                        if (at) *at = e.when;
                        return true;
                    }
            }
            vexa::VXThread::sleep(20);
        } while (Clock::now() < end);
        return false;
    }

private:
    struct Entry {
        Clock::time_point when;
        int channel, value;
    };
    std::mutex m_mutex;
    std::map<int, int> m_values;
    std::vector<Entry> m_log;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

using Dialog = testsupport::DialogOnScreen;

class FirstShow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::onPath("Xvfb") || !testsupport::onPath("xdotool"))
            GTEST_SKIP() << "Xvfb and xdotool are not installed";
        std::error_code ec;
        std::filesystem::remove_all(m_shots, ec);
        std::filesystem::create_directories(m_shots);
    }

    std::vector<std::string> environment() const
    {
        const std::string& d = m_home.path;
        return {m_x.display(), "QT_QPA_PLATFORM=xcb", "HOME=" + d, "XDG_DATA_HOME=" + d + "/data",
                "XDG_CONFIG_HOME=" + d + "/config", "KEST_DATA_ROOT=" + d + "/data",
                "KEST_SETTINGS_ROOT=" + d + "/config", "KESTROM_PORT=0",
                "KESTROM_DISCOVERY_PORT=" + std::to_string(m_query.port()),
                // Its own service's notifications, not those of whatever
                // else runs on the machine's default port.
                "KESTROM_DISCOVERY_NOTIFY_PORT=" + std::to_string(m_notify.port()),
                // Pages open through the test's own xdg-open, which notes them.
                "PATH=" + d + "/bin:" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
                testsupport::displayLeakSuppressions(d)};
    }
    // The pages the program handed to xdg-open, one a line.
    std::string pagesOpened() const { return testsupport::readFile(m_home.path + "/pages-opened"); }
    void installPageOpener() const
    {
        const std::string tool = m_home.path + "/bin/xdg-open";
        testsupport::writeFile(tool, "#!/bin/sh\n" + testsupport::noteIgnoredSignals(m_home.path + "/opener.sigign") +
                                         "printf '%s\\n' \"$1\" >> '" + m_home.path + "/pages-opened'\n");
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    }
    void shot(const std::string& name)
    {
        m_x.grab(KEST_SCREENGRAB_PATH, m_shots + "/" + name + ".png");
        std::fprintf(stderr, "%6lld ms %s\n",
                     (long long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count(),
                     name.c_str());
    }
    const Clock::time_point m_start = Clock::now();

    Dialog dialog(const std::string& title, const DlgTemplate& layout, int ms = 5000)
    {
        return Dialog::find(m_x, 0, title, layout, ms);
    }
    void click(std::pair<int, int> p, int button = 1) { m_x.click(p.first, p.second, button); }
    void doubleClick(std::pair<int, int> p)
    {
        m_x.xdotool({"mousemove", std::to_string(p.first), std::to_string(p.second), "click", "--repeat", "2",
                     "--delay", "80", "1"});
    }
    void fill(std::pair<int, int> p, const std::string& text) { testsupport::fillField(m_x, p, text); }
    // The main window's command bar: the right-hand buttons from its right
    // edge (Exit, Settings, Help, About, Channel Map), the left-hand ones
    // from its left (New, Open, Save, Save As); 32-pixel buttons 4 apart.
    std::pair<int, int> rightButton(int index) const
    {
        return {m_main.x + m_main.width - 10 - 16 - 36 * index, m_main.y + 10 + 16};
    }
    std::pair<int, int> leftButton(int index) const { return {m_main.x + 10 + 16 + 36 * index, m_main.y + 10 + 16}; }

    // Starts kestrom and waits for its main window, which a user then
    // enlarges so that every pane shows.
    std::unique_ptr<testsupport::Program> startManager()
    {
        auto p = std::make_unique<testsupport::Program>(KESTROM_PATH, std::vector<std::string>{}, environment());
        m_mainId = m_x.waitWindow("^Kestrom - ", 20000);
        if (m_mainId.empty()) return p;
        // The program places its window itself once it is shown; a move
        // made before that is undone, so it is made until it holds.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::patientMs(10000));
        int held = 0;
        while (held < 3 && std::chrono::steady_clock::now() < end) {
            m_main = m_x.geometry(m_mainId);
            if (m_main.x == 0 && m_main.y == 0 && m_main.width == 1200 && m_main.height == 720) {
                ++held;
            } else {
                held = 0;
                m_x.xdotool({"windowmove", "--sync", m_mainId, "0", "0"});
                m_x.xdotool({"windowsize", "--sync", m_mainId, "1200", "720"});
            }
            vexa::VXThread::sleep(100);
        }
        m_main = m_x.geometry(m_mainId);
        return p;
    }

    // Opens the context menu at a point and takes its `item`-th entry.
    void menu(std::pair<int, int> at, int item)
    {
        const std::vector<std::string> before = m_x.windows("");
        click(at, 3);
        std::vector<std::string> keys(size_t(item), "Down");
        keys.push_back("Return");
        // The menu takes the keyboard once it is mapped.
        EXPECT_FALSE(m_x.waitWindow("", 3000, {before.begin(), before.end()}).empty()) << "no menu opened";
        m_x.keys(keys);
    }

    // The device dialog: a named device of `types.size()` channels at the
    // first free place, each channel typed and named in the channel dialog.
    void makeDevice(const std::string& name, const std::vector<std::pair<std::string, std::string>>& channels)
    {
        menu({m_main.x + 100, m_main.y + 400}, 1);   // "Create new device"
        Dialog d = dialog("Edit Device", EditDeviceDialog::layout());
        ASSERT_FALSE(d.id.empty()) << "no device dialog";
        fill(d.centre(1512), name);
        fill(d.centre(1007), std::to_string(channels.size()));
        click(d.centre(1015));   // "Set Channels"
        click(d.centre(1016));   // "Find Free Slot"
        for (size_t i = 0; i < channels.size(); ++i) {
            // A double click on the row; once more if the first came while
            // the list was still being filled.
            Dialog c;
            for (int attempt = 0; attempt < 2 && c.id.empty(); ++attempt) {
                doubleClick(d.inList(1013, kListHeader + kListRow * int(i) + kListRow / 2));
                c = dialog("Edit Channel", EditChannelDialog::layout(), 2000);
            }
            ASSERT_FALSE(c.id.empty()) << "no channel dialog for channel " << i + 1 << " of " << name;
            fill(c.centre(1011), channels[i].second);
            // The type list: its first letters choose the entry.
            click(c.centre(1019));
            m_x.type(channels[i].first);
            m_x.keys({"Return"});
            if (i == 0) shot(name == "Dimmer" ? "03-channel-dialog" : "03-channel-dialog-rgb");
            click(c.centre(IDOK));
            EXPECT_TRUE(m_x.waitGone(c.id, 3000)) << "the channel dialog stayed open";
        }
        shot("03-device-" + name);
        click(d.centre(IDOK));
        EXPECT_TRUE(m_x.waitGone(d.id, 3000)) << "the device dialog stayed open";
    }

    // The device windows of the device list, in creation order: the first
    // at the list's top left, each 44 wide (one-channel windows) or wider.
    std::pair<int, int> deviceTile(int index) const
    {
        return {m_main.x + kDevicesLeft + 22 + 48 * index, m_main.y + kDevicesTop + 40};
    }
    // The knob of channel `channel` of the device shown in the selected-
    // device panel, at the value it has.
    std::pair<int, int> knob(int channel, int value) const
    {
        const int x = m_main.x + kSelectedLeft + 2 + devrules::kControlWidth * channel + devrules::kControlWidth / 2;
        const int zero = m_main.y + kSelectedTop + kKnobAtZero;
        return {x, zero - value * devrules::kTrackLength / 255};
    }
    // A cell of the RGB picker's colour grid (3 across, 44 apart): 0 red,
    // 1 green.
    std::pair<int, int> colourCell(int index) const
    {
        return {m_main.x + kSelectedLeft + 2 + 22 + 44 * (index % 3), m_main.y + kSelectedTop + 99 + 44 * (index / 3)};
    }
    // Drags a fader from 0 up by `up` pixels; the value the slider rules
    // give for where the pointer ends (it was pressed on the knob's centre).
    int drag(std::pair<int, int> from, int up)
    {
        const std::string x = std::to_string(from.first);
        m_x.xdotool({"mousemove", x, std::to_string(from.second + 2), "mousemove", x, std::to_string(from.second),
                     "mousedown", "1"});
        for (int step = 1; step <= 5; ++step)
            m_x.xdotool({"mousemove", x, std::to_string(from.second - up * step / 5)});
        m_x.xdotool({"mouseup", "1"});
        const CRect client(0, 0, devrules::kControlWidth, devrules::kControlHeight);
        const CRect knob = devrules::sliderKnobRect(client, 0, 0, 255);
        const int centre = knob.top + devrules::kKnobHeight / 2;
        return devrules::sliderDragValue(centre - up, 0, devrules::sliderTrack(client), 0, 255);
    }

    // Layout of the main window (command bar 44 high, device list 200 wide,
    // the splitters' bars between the panes).
    static constexpr int kDevicesLeft = 2, kDevicesTop = 52 + 14;
    static constexpr int kSelectedLeft = 212 + 4, kSelectedTop = 116 + 16;
    static constexpr int kKnobAtZero = 373;
    // The "Scenes" cell of the Windows strip; the first scene button.
    static constexpr std::pair<int, int> kScenesCell{584, 82}, kFirstScene{52, 16};
    // The rows of a list in the dialogs' 8-point font.
    static constexpr int kListHeader = 18, kListRow = 13;

    XSession m_x;
    ScratchFolder m_home;
    testsupport::PortReservation m_query, m_notify;
    std::string m_shots = KEST_SHOT_DIR;
    std::string m_mainId;
    WindowBox m_main;
};

TEST_F(FirstShow, FromNothingToAPlayingShowThatComesBackAfterARestart)
{
    ASSERT_FALSE(m_x.display().empty()) << "Xvfb did not start";
    const std::string& d = m_home.path;
    installPageOpener();

    // The discovery service and the stand-in DMX server announced through it.
    testsupport::Program discovery(KESTDISCOVERYD_PATH, {"--query-port", std::to_string(m_query.port()),
                                                         "--notify-port", std::to_string(m_notify.port())});
    // Answering before the DMX server looks: else the server starts a
    // service of its own, which outlives the test.
    const auto serviceBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::patientMs(10000));
    while (!util::vxDiscoveryServiceAnswers(m_query.port()) && std::chrono::steady_clock::now() < serviceBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(util::vxDiscoveryServiceAnswers(m_query.port())) << "the discovery service does not answer";
    testsupport::Program dmx(KESTDMXSERVER_PATH, {"--port", "0", "--bind", "127.0.0.1", "--advertise", "--print",
                                                  "--discovery-port", std::to_string(m_query.port()),
                                                  "--discovery-notify-port", std::to_string(m_notify.port())});
    const std::string listening = dmx.line(0);
    ASSERT_EQ(listening.rfind("listening on port ", 0), 0u) << listening;
    const std::string port = listening.substr(18);
    bool announced = false;
    while (!announced) {
        const std::string l = dmx.line(1);
        if (l.empty()) break;
        announced = l.find("announced") != std::string::npos;
    }
    ASSERT_TRUE(announced) << "the DMX server was not announced";
    ServerChannels channels(dmx);

    // 1. Empty settings: the server is imported and listed in Settings.
    auto kestrom = startManager();
    ASSERT_FALSE(m_mainId.empty()) << "no main window";
    shot("01-first-start");
    // One click: the program takes the resize before the press that comes
    // after it on the display's queue.
    click(rightButton(1));
    const std::string settings = m_x.waitWindow("^Edit Settings$", 5000);
    if (settings.empty()) shot("01-settings-not-opened");
    ASSERT_FALSE(settings.empty()) << "Settings opened no dialog";
    shot("01-settings");
    const std::string controllers = testsupport::readFile(d + "/data/controllers.xml");
    EXPECT_NE(controllers.find("<port>" + port + "</port>"), std::string::npos) << controllers;
    m_x.keys({"Escape"});
    ASSERT_TRUE(m_x.waitGone(settings, 3000)) << "Settings did not close";

    // 2. A universe of our own through the universe dialog, on that server.
    // The import bound the server to a universe of its own: remove it first.
    const std::pair<int, int> firstTile{m_main.x + 620 + 4 + 48, m_main.y + 82};
    menu({m_main.x + 1000, m_main.y + 90}, 1);   // "Create Universe"
    Dialog u = dialog("Edit DMX Universe", EditUniverseDialog::layout(), 3000);
    if (u.id.empty()) {
        ADD_FAILURE() << "Create Universe opened no dialog; the imported universe is used";
    } else {
        m_x.keys({"Escape"});
        m_x.waitGone(u.id, 3000);
        menu(firstTile, 2);   // "Remove", asked first: Yes (No is the default button)
        const std::string removal = m_x.waitWindow("^Kestrom$", 3000, {m_mainId});
        ASSERT_FALSE(removal.empty()) << "Remove asked nothing";
        shot("02-universe-remove-question");
        m_x.focus(removal);
        m_x.keys({"alt+y"});
        ASSERT_TRUE(m_x.waitGone(removal, 3000)) << "the removal question stayed after Yes";
        menu({m_main.x + 1000, m_main.y + 90}, 1);
        u = dialog("Edit DMX Universe", EditUniverseDialog::layout());
        ASSERT_FALSE(u.id.empty());
        fill(u.centre(1011), "Stage");
        click(u.centre(1024));
        m_x.keys({"Down", "Return"});
        shot("02-universe-dialog");
        click(u.centre(IDOK));
        EXPECT_TRUE(m_x.waitGone(u.id, 3000));
    }
    shot("02-universes");

    // 3. A dimmer and an RGB device.
    makeDevice("Dimmer", {{"Dimmer", "Dimmer"}});
    makeDevice("RGB", {{"Red", "Red"}, {"Green", "Green"}, {"Blue", "Blue"}});
    shot("03-devices");
    ASSERT_FALSE(HasFatalFailure());

    // 4. The Scenes window (the right column's first cell of the Windows
    // strip), moved beside the faders; a new scene from its menu.
    click({m_main.x + kScenesCell.first, m_main.y + kScenesCell.second});
    const std::string scenes = m_x.waitWindow("^Scenes$");
    ASSERT_FALSE(scenes.empty()) << "the Windows strip showed no scene list";
    m_x.xdotool({"windowmove", "--sync", scenes, "820", "130"});
    m_x.xdotool({"windowsize", "--sync", scenes, "360", "260"});
    const WindowBox sceneBox = m_x.geometry(scenes);
    menu({sceneBox.x + sceneBox.width - 40, sceneBox.y + sceneBox.height - 40}, 1);   // "Create new scene"
    Dialog e = dialog("Edit Scene / Effect", EditSceneDialog::dialogResource());
    ASSERT_FALSE(e.id.empty()) << "Create new scene opened no scene editor";
    m_x.xdotool({"windowmove", "--sync", e.id, "560", "420"});
    e.box = m_x.geometry(e.id);
    using namespace scene_editor;
    fill(e.centre(IDC_NAME), "Look");
    // Two Fade frames of 2 s: the duration field takes the first frame's
    // and gives it to the next one added.
    click(e.centre(IDC_ADD_FRAME));
    fill(e.centre(IDC_DURATION), "2");
    click(e.centre(IDC_ADD_FRAME));
    shot("04-scene-editor");
    // Frame 1: the RGB device red, its intensity up; the dimmer up last.
    // The values go out in order: once the dimmer's last one is at the
    // server, the others are too.
    click(e.inList(IDC_FRAMES, kListHeader + kListRow / 2));
    click(deviceTile(1));
    click(colourCell(0));
    drag(knob(3, 0), 200);
    click(deviceTile(0));
    const auto dragged1 = Clock::now();
    const int dim1 = drag(knob(0, 0), 150);
    shot("04-frame-1");
    ASSERT_TRUE(channels.waitValue(1, dim1, dragged1, 5000))
        << "the dimmer's value " << dim1 << " did not reach the server: " << channels.value(1);
    const int red1 = channels.value(2);
    // Frame 2: showing it clears the rig; green at an intensity, and the
    // dimmer lower, last again.
    click(e.inList(IDC_FRAMES, kListHeader + kListRow + kListRow / 2));
    click(deviceTile(1));
    click(colourCell(1));
    drag(knob(3, 0), 120);
    click(deviceTile(0));
    const auto dragged2 = Clock::now();
    const int dim2 = drag(knob(0, 0), 60);
    ASSERT_TRUE(channels.waitValue(1, dim2, dragged2, 5000))
        << "the dimmer's value " << dim2 << " did not reach the server: " << channels.value(1);
    const int green2 = channels.value(3);
    shot("04-frame-2");
    EXPECT_GT(dim1, 0);
    EXPECT_GT(red1, 0);
    EXPECT_GT(green2, 0);
    EXPECT_NE(dim1, dim2) << "the two frames should differ";
    click(e.centre(IDOK));
    EXPECT_TRUE(m_x.waitGone(e.id, 3000)) << "Save left the scene editor open";
    shot("04-scene-saved");

    // 5. A click on the scene: frame 1's values, then frame 2's, fading for
    // about the frame's two seconds.
    std::string sceneWindow = scenes;
    auto play = [&](const std::string& when) {
        const auto clicked = Clock::now();
        m_x.xdotool({"windowraise", sceneWindow});
        click({sceneBox.x + kFirstScene.first, sceneBox.y + kFirstScene.second});
        Clock::time_point first, second;
        EXPECT_TRUE(channels.waitValue(1, dim1, clicked, 8000, &first)) << when << ": frame 1 did not reach the server";
        EXPECT_TRUE(channels.waitValue(2, red1, clicked, 8000)) << when;
        shot("05-playing" + when);
        EXPECT_TRUE(channels.waitValue(1, dim2, first, 8000, &second)) << when << ": frame 2 did not reach the server";
        EXPECT_TRUE(channels.waitValue(3, green2, first, 8000)) << when;
        const auto fade = std::chrono::duration_cast<std::chrono::milliseconds>(second - first).count();
        EXPECT_GT(fade, 1400) << when;
        EXPECT_LT(fade, 3000) << when;
    };
    play("");

    // 6. Saved through the save dialog; Exit and its question; started
    // again, the show is back and plays.
    const std::string showPath = d + "/first.hsq";
    click(leftButton(2));
    const std::string saveAs = m_x.waitWindow("^Save As$");
    ASSERT_FALSE(saveAs.empty()) << "Save of a new show opened no save dialog";
    m_x.keys({"ctrl+a"});
    m_x.type(showPath);
    shot("06-save-dialog");
    // Return takes the completion list's entry first when it shows one;
    // the next Return saves.
    bool closed = false;
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
        m_x.keys({"Return"});
        closed = m_x.waitGone(saveAs, 1500);
    }
    ASSERT_TRUE(closed) << "the save dialog stayed open";
    bool saved = false;
    for (int i = 0; i < 100 && !saved; ++i) {
        saved = testsupport::readFile(showPath).find("name=\"Look\"") != std::string::npos;
        if (!saved) vexa::VXThread::sleep(50);
    }
    EXPECT_TRUE(saved) << "the scene was not saved to " << showPath;
    click(rightButton(0));
    const auto exitClicked = Clock::now();
    // "Exit program?" is answered Yes (its mnemonic: No is its default
    // button), the save question with its default button (Save); a question
    // that does not go fails the test here.
    int status = -1;
    for (int asked = 0; asked < 3 && status < 0; ++asked) {
        const std::string question = m_x.waitWindow(".", 5000, {m_mainId, scenes});
        if (question.empty()) break;
        shot("06-exit-question-" + std::to_string(asked + 1));
        m_x.focus(question);
        m_x.keys({asked == 0 ? "alt+y" : "Return"});
        ASSERT_TRUE(m_x.waitGone(question, 3000)) << "the question box stayed after its answer";
        status = kestrom->waitExit(1000);
    }
    if (status < 0) status = kestrom->waitExit(15000);
    EXPECT_EQ(status, 0) << "Exit did not end the program";
    EXPECT_LT(Clock::now() - exitClicked, std::chrono::seconds(15));

    kestrom = startManager();
    if (m_mainId.empty()) {
        shot("06-restart-failed");
        std::string shown;
        for (const std::string& w : m_x.xdotoolLines({"search", "--onlyvisible", "--name", ".", "getwindowname", "%@"}))
            shown += " [" + w + "]";
        FAIL() << "no main window after the restart; windows:" << shown;
    }
    // The last show loads once the window is up; the title then names it.
    EXPECT_FALSE(m_x.waitWindow("^Kestrom - .*first\\.hsq", 5000).empty()) << "the saved show was not loaded";
    const std::string scenesAgain = m_x.waitWindow("^Scenes$");
    ASSERT_FALSE(scenesAgain.empty()) << "the scene list did not come back";
    const WindowBox again = m_x.geometry(scenesAgain);
    sceneWindow = scenesAgain;
    EXPECT_EQ(again.x, sceneBox.x);
    EXPECT_EQ(again.y, sceneBox.y);
    shot("06-restarted");
    play(" after the restart");

    // 7. A device from a shipped template; Help.
    menu({m_main.x + 100, m_main.y + 400}, 2);   // "Insert device(s)"
    Dialog ins = dialog("Insert Device\\(s\\)", InsertDevicesDialog::layout());
    ASSERT_FALSE(ins.id.empty()) << "Insert device(s) opened no dialog";
    click(ins.centre(1010));
    m_x.keys({"Return"});
    shot("07-insert-dialog");
    click(ins.centre(IDOK));
    EXPECT_TRUE(m_x.waitGone(ins.id, 3000)) << "no template to insert a device from";
    shot("07-inserted");
    // Saved again (the show has its file now): the third device is in it.
    click(leftButton(2));
    bool three = false;
    for (int i = 0; i < 100 && !three; ++i) {
        const std::string text = testsupport::readFile(showPath);
        size_t n = 0;
        for (size_t at = text.find("<device class="); at != std::string::npos; at = text.find("<device class=", at + 1)) ++n;
        three = n == 3;
        if (!three) vexa::VXThread::sleep(50);
    }
    EXPECT_TRUE(three) << "the device from the template is not in the saved show";
    click(rightButton(2));
    bool helpOpened = false;
    for (int i = 0; i < 100 && !helpOpened; ++i) {
        helpOpened = pagesOpened().find("/help/Kestrom.html") != std::string::npos;
        if (!helpOpened) vexa::VXThread::sleep(50);
    }
    shot("07-help");
    EXPECT_TRUE(helpOpened) << "Help handed no page to a browser: [" << pagesOpened() << "]";
    // The manager ignores SIGPIPE; the opener (and the browser it starts) does not inherit that.
    EXPECT_EQ(testsupport::ignoredAtStart(d + "/opener.sigign", SIGPIPE).ignoring, 0)
        << "the opener was started with SIGPIPE ignored";
    EXPECT_TRUE(m_x.waitWindow(".", 0, {m_mainId, scenesAgain}).empty()) << "Help showed a window of its own";
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(KESTROM_PATH).parent_path() / "help" / "Kestrom.html"))
        << "no help page where Help looks";
}

// Help whose page no program opened says where the help file lies, in a
// notice and in the log: the desktop's opener (the test's own xdg-open on
// PATH) did not start, or it ended with status 1. The notice waits for the
// opener's end, not the window's thread.
TEST_F(FirstShow, HelpThatOpenedNoPageSaysWhereTheFileIs)
{
    ASSERT_FALSE(m_x.display().empty()) << "Xvfb did not start";
    const std::string& d = m_home.path;
    testsupport::Program discovery(KESTDISCOVERYD_PATH, {"--query-port", std::to_string(m_query.port()),
                                                         "--notify-port", std::to_string(m_notify.port())});
    const std::string page = (std::filesystem::path(KESTROM_PATH).parent_path() / "help" / "Kestrom.html").string();
    const struct {
        const char* what;
        std::string opener;
    } cases[] = {
        {"ends-with-status-1", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + d + "/pages-opened'\nexit 1\n"},
        {"does-not-start", "#!" + d + "/no-such-interpreter\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tool = d + "/bin/xdg-open";
        testsupport::writeFile(tool, c.opener);
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
        const std::string logFile = d + "/data/DMX Glimmerhall/Kestrom.log";
        const size_t logged = testsupport::readFile(logFile).size();

        auto kestrom = startManager();
        ASSERT_FALSE(m_mainId.empty()) << "no main window";
        click(rightButton(2));
        const std::string notice = m_x.waitWindow("^Kestrom$", 10000, {m_mainId});
        shot(std::string("help-not-opened-") + c.what);
        EXPECT_FALSE(notice.empty()) << "Help said nothing of the page it did not open";
        const std::string log = testsupport::readFile(logFile).substr(logged);
        EXPECT_NE(log.find("no program opened the help page " + page), std::string::npos) << log;
        if (std::string(c.what) == "ends-with-status-1")
            EXPECT_NE(pagesOpened().find("/help/Kestrom.html"), std::string::npos) << "the opener was not run";
        if (!notice.empty()) {
            m_x.focus(notice);
            m_x.keys({"Return"});
            EXPECT_TRUE(m_x.waitGone(notice));
        }
        kestrom->signal(SIGTERM);
        EXPECT_EQ(kestrom->waitExit(), 0);
    }
}

} // namespace
