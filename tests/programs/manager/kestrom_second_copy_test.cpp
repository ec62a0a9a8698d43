// Two copies of kestrom with one user's settings, on a display server of
// their own (Xvfb): the second asks before it opens anything, names what
// the first holds, ends with 0 on No and starts on Yes; with
// KEST_ALLOW_SECOND_COPY=1 it starts without asking. Enter answers No. The
// copies' kept changes outlive a start that the session ends at its first box,
// a set one copy offers or opened is offered in no other, and an opened set
// outlives a crash until it is saved. Two copies saving one
// large show at once: the second is asked, whenever its click comes.
// Each keeps the other's rename of a controller in the controllers file; a
// controllers file that cannot be written is named once.
// The question, made from the record a running copy keeps, tells a DMX
// server's output (shared) from an interface of the copy's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <csignal>
#include <filesystem>
#include "programs/manager/MainWnd.h"
#include "tests/manager/app/ServerTestSupport.h"
#include "tests/programs/common/dialog_on_screen.h"
#include "platform/vexakit/VXInstanceLock.h"
#include "services/dmxserver/DMXServer.h"
#include "tests/programs/common/second_copy_question.h"
#include "tests/support/child_program.h"
#include "tests/support/port_reservation.h"
#include "tests/support/program_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/x_session.h"
#include "ui/dialogs/EditControllerDialog.h"

namespace {

using testsupport::onPath;
using testsupport::readFile;
using secondcopy::waitFor;

// The show file's stamp as a recovery copy keeps it ("recoveryofstamp"):
// kept while the show was as it is now, so the save after it asks nothing.
std::string stampOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
}

class SecondCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
        ASSERT_FALSE(x.display().empty());
        // Both ports held for the test: a first copy that cannot listen on
        // either says so in a box of its own.
        ASSERT_NE(ports.port, 0);
        port = ports.port;
    }
    // A copy's own command port, and the discovery service's ports (1: none).
    std::vector<std::string> env(const char* allow, int commandPort = 0, int queryPort = 1, int notifyPort = 1) const
    {
        const std::string d = scratch.path;
        return {"KEST_ALLOW_SECOND_COPY=" + std::string(allow), x.display(), "QT_QPA_PLATFORM=xcb",
                "HOME=" + d, "XDG_DATA_HOME=" + d + "/data", "XDG_CONFIG_HOME=" + d + "/config",
                "KEST_DATA_ROOT=" + d + "/data", "KEST_SETTINGS_ROOT=" + d + "/config",
                "KESTROM_PORT=" + std::to_string(commandPort ? commandPort : port),
                "KESTROM_DISCOVERY_PORT=" + std::to_string(queryPort),
                "KESTROM_DISCOVERY_NOTIFY_PORT=" + std::to_string(notifyPort), testsupport::displayLeakSuppressions(d)};
    }
    std::string controllersText() const { return readFile(scratch.path + "/data/controllers.xml"); }
    // Renames entry `index` of a copy's controller list through Settings
    // ("Edit Controller", the name typed, OK in both dialogs); false when a
    // dialog did not come or did not go (a box of the program held it).
    bool renameController(const testsupport::Program& copy, const std::string& main, int index,
                          const std::string& name)
    {
        using testsupport::DialogOnScreen;
        x.xdotool({"windowraise", main});
        const testsupport::WindowBox m = x.geometry(main);
        // Settings: the command bar's second button from the right.
        x.click(m.x + m.width - 10 - 16 - 36, m.y + 10 + 16);
        const DialogOnScreen settings = DialogOnScreen::find(x, copy.pid(), "Edit Settings", EditSettingsDialog::layout());
        if (settings.id.empty() || !x.focus(settings.id)) return false;
        if (index > 0) {
            const auto combo = settings.centre(EditSettingsDialog::IdCombo);
            x.click(combo.first, combo.second);
            std::vector<std::string> keys(size_t(index), "Down");
            keys.push_back("Return");
            x.keys(keys);
        }
        const auto edit = settings.centre(EditSettingsDialog::IdEdit);
        x.click(edit.first, edit.second);
        const DialogOnScreen dialog = DialogOnScreen::find(x, copy.pid(), "Edit Controller", EditControllerDialog::layout());
        if (dialog.id.empty() || !x.focus(dialog.id)) return false;
        testsupport::fillField(x, dialog.centre(1011), name);
        const auto ok = dialog.centre(IDOK);
        x.click(ok.first, ok.second);
        if (!x.waitGone(dialog.id)) return false;
        const auto done = settings.centre(IDOK);
        x.click(done.first, done.second);
        return x.waitGone(settings.id);
    }
    std::string lockText() const { return readFile(scratch.path + "/config/DMXGlimmerhall/Kestrom.lock"); }
    std::string logText() const { return readFile(scratch.path + "/data/DMX Glimmerhall/Kestrom.log"); }
    static int count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // The question of that copy: titled with the program's own name, as
    // the first copy's window is ("Kestrom - ...").
    std::string question(const testsupport::Program& copy) const
    {
        return secondcopy::waitQuestion(x, copy.pid(), "Kestrom");
    }
    // Starts the first copy and waits until its record names its port and
    // its main window is up.
    std::unique_ptr<testsupport::Program> startFirst()
    {
        auto first = std::make_unique<testsupport::Program>(KESTROM_PATH, std::vector<std::string>{}, env(""));
        EXPECT_TRUE(waitFor([&] { return lockText().find("port=" + std::to_string(port)) != std::string::npos; }))
            << lockText() << logText();
        EXPECT_FALSE(x.waitWindowOf(first->pid(), "^Kestrom - ", 20000).empty()) << logText();
        return first;
    }

    ScratchFolder scratch;
    testsupport::XSession x;
    testsupport::PortPair ports;
    int port = 0;
};

TEST_F(SecondCopy, AsksBeforeItStartsNoEndsItYesStartsIt)
{
    auto first = startFirst();
    ASSERT_NE(lockText().find("pid="), std::string::npos);

    testsupport::Program second(KESTROM_PATH, {}, env(""));
    ASSERT_TRUE(waitFor([&] { return logText().find("another copy is running") != std::string::npos; })) << logText();
    std::string box = question(second);
    ASSERT_FALSE(box.empty()) << logText();
    ASSERT_TRUE(x.keysTo(box, {"Escape"}));
    EXPECT_EQ(second.waitExit(), 0);
    EXPECT_NE(logText().find("another copy is running; not started"), std::string::npos) << logText();
    // The first copy still runs and still holds its record.
    EXPECT_NE(lockText().find("port=" + std::to_string(port)), std::string::npos);

    // Yes, chosen on purpose, starts it beside the first.
    testsupport::Program third(KESTROM_PATH, {}, env(""));
    box = question(third);
    ASSERT_FALSE(box.empty()) << logText();
    ASSERT_TRUE(x.keysTo(box, {"alt+y"}));
    ASSERT_TRUE(waitFor([&] { return logText().find("started beside another copy") != std::string::npos; }))
        << logText();
    // Up, as the first one is, before it is asked to end.
    ASSERT_TRUE(waitFor([&] { return count(logText(), "Kestrom loading last config") == 2; })) << logText();
    third.signal(SIGTERM);
    EXPECT_EQ(third.waitExit(), 0);
    first->signal(SIGTERM);
    EXPECT_EQ(first->waitExit(), 0);
    // Gone with its process: the record is empty.
    EXPECT_EQ(lockText(), "");
}

// Two copies with one settings folder (the second started anyway), each
// ended by the session with a change of its own: each keeps its changes in a
// recovery copy of its own, and the next start offers the first, opens it,
// and names the other, which stays for later; nothing of either is lost.
TEST_F(SecondCopy, EachCopyEndedKeepsItsOwnChangesAndTheNextStartOffersThemAll)
{
    const std::string d = scratch.path, folder = d + "/config/DMXGlimmerhall";
    // A scene and an effect of one id: the load renumbers one, a change.
    auto show = [](const std::string& effect) {
        return "<config>\n<universes></universes>\n<scenes>\t\t<scene id=\"1\" name=\"A\"/>\n</scenes>\n"
               "<effects>\t\t<effect id=\"1\" name=\"" + effect + "\"/>\n</effects>\n</config>\n";
    };
    const std::string showA = d + "/first.hsq", showB = d + "/second.hsq";
    testsupport::writeFile(showA, show("OfTheFirst"));
    testsupport::writeFile(showB, show("OfTheSecond"));
    testsupport::writeFile(folder + "/Kestrom.ini", "[Kestrom]\nLastConfigFilename=" + showA + "\n");
    const std::string slot1 = folder + "/Kestrom.recovery.hsq", slot2 = folder + "/Kestrom.recovery-2.hsq";
    auto titled = [&](const std::string& name) {
        return waitFor([&] { return !x.windows("^Kestrom - " + name + "\\*$").empty(); });
    };

    auto first = startFirst();
    ASSERT_TRUE(titled("first.hsq")) << logText();
    // The second copy's last show: the first has stored its own by now.
    testsupport::writeFile(folder + "/Kestrom.ini", "[Kestrom]\nLastConfigFilename=" + showB + "\n");
    testsupport::Program second(KESTROM_PATH, {}, env(""));
    const std::string box = question(second);
    ASSERT_FALSE(box.empty()) << logText();
    ASSERT_TRUE(x.keysTo(box, {"alt+y"}));
    ASSERT_TRUE(titled("second.hsq")) << logText();

    first->signal(SIGTERM);
    EXPECT_EQ(first->waitExit(), 0);
    second.signal(SIGTERM);
    EXPECT_EQ(second.waitExit(), 0);
    EXPECT_NE(logText().find("Unsaved changes kept in " + slot1), std::string::npos) << logText();
    EXPECT_NE(logText().find("Unsaved changes kept in " + slot2), std::string::npos) << logText();
    EXPECT_NE(readFile(slot1).find("OfTheFirst"), std::string::npos) << readFile(slot1);
    EXPECT_NE(readFile(slot2).find("OfTheSecond"), std::string::npos) << readFile(slot2);
    // The shows are the user's: only a save writes them.
    EXPECT_EQ(readFile(showA), show("OfTheFirst"));
    EXPECT_EQ(readFile(showB), show("OfTheSecond"));

    // The next start finds both, each with its own show.
    testsupport::Program next(KESTROM_PATH, {}, env(""));
    ASSERT_TRUE(waitFor([&] {
        return logText().find("Recovery copy " + slot1 + " of " + showA + " found") != std::string::npos &&
               logText().find("Recovery copy " + slot2 + " of " + showB + " found") != std::string::npos;
    })) << logText();
    const std::string offer = x.waitWindowOf(next.pid(), "^Kestrom$", 20000);
    ASSERT_FALSE(offer.empty()) << logText();
    // Yes, the default: the first copy's changes are opened.
    ASSERT_TRUE(x.keysTo(offer, {"Return"}));
    ASSERT_TRUE(titled("first.hsq")) << logText();
    EXPECT_NE(logText().find("Recovery copy " + slot1 + " opened for " + showA), std::string::npos) << logText();
    // The other is named and stays.
    ASSERT_TRUE(waitFor([&] {
        return logText().find("Recovery copy " + slot2 + " of " + showB + " kept for the next start") !=
               std::string::npos;
    })) << logText();
    const std::string notice = x.waitWindowOf(next.pid(), "^Kestrom$", 20000, {offer});
    ASSERT_FALSE(notice.empty()) << logText();
    EXPECT_NE(readFile(slot2).find("OfTheSecond"), std::string::npos);
    ASSERT_TRUE(x.keysTo(notice, {"Return"}));
    // Ended again, it keeps what it opened: both sets of changes are still kept.
    next.signal(SIGTERM);
    EXPECT_EQ(next.waitExit(), 0);
    EXPECT_NE(readFile(slot1).find("OfTheFirst"), std::string::npos) << logText();
    EXPECT_NE(readFile(slot2).find("OfTheSecond"), std::string::npos) << logText();
}

// The session ends the program (SIGTERM) while the start-up's first box is
// open: the first of two or three offers of kept changes, or the notice of a
// last show that was not one, which comes before them. No offer was
// answered, so every copy stays for the next start as it was; none is
// shown after the signal either: the program ends at once.
TEST_F(SecondCopy, EndedAtTheFirstOfTheStartsBoxesItKeepsEveryCopyForTheNextStart)
{
    const std::string d = scratch.path, folder = d + "/config/DMXGlimmerhall";
    struct Case {
        const char* name;
        int copies;
        bool notice;   // the last show is not one: its notice opens first
    };
    for (const Case c : {Case{"the first of two offers", 2, false}, Case{"the first of three offers", 3, false},
                         Case{"the notice before two offers", 2, true}}) {
        SCOPED_TRACE(c.name);
        const std::string show = d + "/tour.hsq";
        testsupport::writeFile(show, c.notice ? "not a show" : "<config>\n</config>\n");
        testsupport::writeFile(folder + "/Kestrom.ini", "[Kestrom]\nLastConfigFilename=" + show + "\n");
        std::vector<std::pair<std::string, std::string>> kept;
        for (int n = 1; n <= c.copies; ++n) {
            const std::string path =
                folder + (n == 1 ? std::string("/Kestrom.recovery.hsq") : "/Kestrom.recovery-" + std::to_string(n) + ".hsq");
            const std::string text = "<config recoveryof=\"" + show + "\">\n<scenes>\t\t<scene id=\"1\" name=\"Set " +
                                     std::to_string(n) + "\"/>\n</scenes>\n</config>\n";
            testsupport::writeFile(path, text);
            kept.emplace_back(path, text);
        }
        const size_t logBefore = logText().size();
        testsupport::Program kestrom(KESTROM_PATH, {}, env("1"));
        const std::string box = x.waitWindowOf(kestrom.pid(), "^Kestrom$", 20000);
        ASSERT_FALSE(box.empty()) << logText();
        const std::string log = logText().substr(logBefore);
        EXPECT_EQ(log.find("Cannot load config from " + show) != std::string::npos, c.notice) << log;
        // Each is named before the first offer; after the notice, no offer comes.
        if (!c.notice) {
            EXPECT_NE(log.find("Recovery copy " + kept.back().first + " of " + show + " found"), std::string::npos) << log;
        }
        kestrom.signal(SIGTERM);
        EXPECT_EQ(kestrom.waitExit(), 0) << "the program did not end by itself";
        for (const auto& [path, text] : kept) EXPECT_EQ(readFile(path), text) << path;
        EXPECT_EQ(logText().find("discarded", logBefore), std::string::npos) << logText().substr(logBefore);
        for (const auto& entry : std::filesystem::directory_iterator(d))
            if (entry.path().filename().string().rfind("tour.hsq", 0) == 0) std::filesystem::remove(entry.path());
    }
}

// Two copies on one show, each ended by SIGTERM with changes: the next start
// offers the first set, which is opened and saved; the start after offers
// the second, says what ended it and that the show was saved after it was
// kept, and its save asks before it writes over that save (Enter: No, then
// Save As, cancelled): the first set's save stays.
TEST_F(SecondCopy, ASecondSetOfChangesNeverSilentlyUndoesTheFirstSetsSave)
{
    const std::string d = scratch.path, folder = d + "/config/DMXGlimmerhall";
    // A scene and an effect of one id: the load renumbers one, a change.
    const std::string show = "<config>\n<universes></universes>\n<scenes>\t\t<scene id=\"1\" name=\"A\"/>\n"
                             "</scenes>\n<effects>\t\t<effect id=\"1\" name=\"B\"/>\n</effects>\n</config>\n";
    const std::string showPath = d + "/show.hsq";
    testsupport::writeFile(showPath, show);
    // The main window where the Save button is looked for.
    const std::string ini = "[Kestrom]\nLastConfigFilename=" + showPath +
                            "\n\n[windows/Kestrom]\nvisible=1\nxpos=0\nypos=0\nwidth=1200\nheight=720\nstate=1\n";
    testsupport::writeFile(folder + "/Kestrom.ini", ini);
    const std::string slot1 = folder + "/Kestrom.recovery.hsq", slot2 = folder + "/Kestrom.recovery-2.hsq";
    auto changedTitle = [&](const testsupport::Program& p) {
        return x.waitWindowOf(p.pid(), "^Kestrom - show.hsq\\*$", 20000);
    };
    // The offer of a start, once the log has the line that comes before it;
    // empty when either does not come.
    auto offered = [&](const testsupport::Program& p, const std::string& line) {
        if (!waitFor([&] { return logText().find(line) != std::string::npos; })) return std::string();
        return x.waitWindowOf(p.pid(), "^Kestrom$", 20000);
    };
    auto clickSave = [&](const std::string& main) {
        const testsupport::WindowBox box = x.geometry(main);
        return x.click(box.x + 10 + 16 + 36 * 2, box.y + 10 + 16);
    };

    auto first = startFirst();
    ASSERT_FALSE(changedTitle(*first).empty()) << logText();
    testsupport::Program second(KESTROM_PATH, {}, env(""));
    const std::string box = question(second);
    ASSERT_FALSE(box.empty()) << logText();
    ASSERT_TRUE(x.keysTo(box, {"alt+y"}));
    ASSERT_FALSE(changedTitle(second).empty()) << logText();
    first->signal(SIGTERM);
    EXPECT_EQ(first->waitExit(), 0);
    second.signal(SIGTERM);
    EXPECT_EQ(second.waitExit(), 0);
    ASSERT_TRUE(testsupport::readFile(slot1).find("endedby=\"SIGTERM\"") != std::string::npos) << logText();
    ASSERT_TRUE(testsupport::readFile(slot2).find("endedby=\"SIGTERM\"") != std::string::npos) << logText();

    // The next start: the first set, opened (Yes) and saved.
    testsupport::writeFile(folder + "/Kestrom.ini", ini);
    {
        testsupport::Program next(KESTROM_PATH, {}, env(""));
        const std::string offer =
            offered(next, "Recovery copy " + slot1 + " of " + showPath + " found (ended by SIGTERM)");
        ASSERT_FALSE(offer.empty()) << logText();
        ASSERT_TRUE(x.keysTo(offer, {"Return"}));
        const std::string notice = x.waitWindowOf(next.pid(), "^Kestrom$", 20000, {offer});
        ASSERT_FALSE(notice.empty()) << logText();
        ASSERT_TRUE(x.keysTo(notice, {"Return"}));
        ASSERT_TRUE(x.waitGone(notice));
        const std::string main = changedTitle(next);
        ASSERT_FALSE(main.empty()) << logText();
        ASSERT_TRUE(clickSave(main));
        ASSERT_FALSE(x.waitWindowOf(next.pid(), "^Kestrom - show.hsq$", 20000).empty()) << "not saved";
        EXPECT_EQ(logText().find("was changed by another program"), std::string::npos) << logText();
        next.signal(SIGTERM);
        EXPECT_EQ(next.waitExit(), 0);
    }
    const std::string firstSave = testsupport::readFile(showPath);
    ASSERT_NE(firstSave, show);

    // The start after: the second set, kept before that save.
    testsupport::writeFile(folder + "/Kestrom.ini", ini);
    testsupport::Program last(KESTROM_PATH, {}, env(""));
    const std::string offer =
        offered(last, "Show " + showPath + " was saved after recovery copy " + slot2 + " was kept");
    ASSERT_FALSE(offer.empty()) << logText();
#ifdef KEST_SCREENGRAB_PATH
    std::filesystem::create_directories(KEST_SHOT_DIR);
    x.grab(KEST_SCREENGRAB_PATH, std::string(KEST_SHOT_DIR) + "/offer-saved-since.png", offer);
#endif
    ASSERT_TRUE(x.keysTo(offer, {"Return"}));
    const std::string main = changedTitle(last);
    ASSERT_FALSE(main.empty()) << logText();
    ASSERT_TRUE(clickSave(main));
    const std::string replace = x.waitWindowOf(last.pid(), "^Kestrom$", 20000, {offer});
    ASSERT_FALSE(replace.empty()) << "the save asked nothing; " << logText();
    // Whatever else of it is up (its floating lists) is not the chooser.
    const std::vector<std::string> up = x.windows(".", last.pid());
    ASSERT_TRUE(x.keysTo(replace, {"Return"}));
    ASSERT_TRUE(x.waitGone(replace));
    const std::string chooser = x.waitWindowOf(last.pid(), ".", 20000, {up.begin(), up.end()});
    ASSERT_FALSE(chooser.empty()) << "No offered no Save As";
    ASSERT_TRUE(x.keysTo(chooser, {"Escape"}));
    ASSERT_TRUE(waitFor([&] { return logText().find("Show " + showPath + " not saved") != std::string::npos; }))
        << logText();
    EXPECT_EQ(testsupport::readFile(showPath), firstSave);
    last.signal(SIGTERM);
    EXPECT_EQ(last.waitExit(), 0);
}

// A DMX server controller that no server answers for: port 1 of the
// loopback refuses at once.
std::string serverController(int id, int number, const std::string& name)
{
    return "<controller id=\"" + std::to_string(id) + "\" type=\"3\"><hostname>127.0.0.1</hostname><port>1</port>"
           "<controller>" + std::to_string(number) + "</controller><name>" + name + "</name></controller>";
}

// Two copies, each with its own command port, on one data folder: each
// renames a controller through Settings, and each rewrite of the controllers
// file keeps the other's rename: the second copy's keeps the first's, the
// first's next one (Settings, OK) the second's.
TEST_F(SecondCopy, EachCopyKeepsTheOthersRenameOfAController)
{
    const std::string d = scratch.path;
    testsupport::writeFile(d + "/data/controllers.xml",
                           "<controllers>" + serverController(6, 1, "One") + serverController(8, 2, "Two") +
                               "</controllers>");
    testsupport::writeFile(d + "/config/DMXGlimmerhall/Kestrom.ini",
                           "[windows/Kestrom]\nvisible=1\nxpos=0\nypos=0\nwidth=1200\nheight=720\nstate=1\n");
    auto first = startFirst();
    const std::string firstMain = x.waitWindowOf(first->pid(), "^Kestrom - ", 20000);
    testsupport::PortPair secondPorts;
    ASSERT_NE(secondPorts.port, 0);
    testsupport::Program second(KESTROM_PATH, {}, env("1", secondPorts.port));
    const std::string secondMain = x.waitWindowOf(second.pid(), "^Kestrom - ", 20000);
    ASSERT_FALSE(secondMain.empty()) << logText();
    ASSERT_TRUE(waitFor([&] { return count(logText(), "Kestrom loading last config") == 2; })) << logText();

    ASSERT_TRUE(renameController(*first, firstMain, 1, "Two (A)")) << logText();
    ASSERT_NE(controllersText().find("<name>Two (A)</name>"), std::string::npos) << controllersText();
    ASSERT_TRUE(renameController(second, secondMain, 0, "One (B)")) << logText();
    EXPECT_NE(controllersText().find("<name>One (B)</name>"), std::string::npos) << controllersText();
    EXPECT_NE(controllersText().find("<name>Two (A)</name>"), std::string::npos) << controllersText();
    // The first copy's next rewrite, of a list that still has "One".
    x.xdotool({"windowraise", firstMain});
    const testsupport::WindowBox m = x.geometry(firstMain);
    x.click(m.x + m.width - 10 - 16 - 36, m.y + 10 + 16);
    const auto settings = testsupport::DialogOnScreen::find(x, first->pid(), "Edit Settings", EditSettingsDialog::layout());
    ASSERT_FALSE(settings.id.empty()) << logText();
    const auto ok = settings.centre(IDOK);
    x.click(ok.first, ok.second);
    ASSERT_TRUE(x.waitGone(settings.id));
    EXPECT_NE(controllersText().find("<name>One (B)</name>"), std::string::npos) << controllersText();
    EXPECT_NE(controllersText().find("<name>Two (A)</name>"), std::string::npos) << controllersText();
    second.signal(SIGTERM);
    EXPECT_EQ(second.waitExit(), 0);
    first->signal(SIGTERM);
    EXPECT_EQ(first->waitExit(), 0);
}

class ControllersFile : public SecondCopy {};

// A data folder the manager may not write into: the DMX server announced on
// the network is imported, and a notice says that the controllers file
// could not be written, once; a rename through Settings, which cannot be
// kept either, shows nothing more (each dialog goes at its OK: no box holds
// it), and is logged.
TEST_F(ControllersFile, ADataFolderThatCannotBeWrittenIsNamedOnce)
{
    const testsupport::Launch launch = testsupport::withFilePermissions(KESTROM_PATH);
    if (launch.binary.empty()) GTEST_SKIP() << "setpriv is needed to keep root out of a read-only folder";
    const std::unique_ptr<discovery::DiscoveryService> service = startLoopbackDiscovery();
    dmxserver::DMXServer server(loopbackServer(1));
    ASSERT_EQ(server.start(), vexa::VX_OK);
    const auto advertiser = announceServer(*service, server.port());
    const std::string d = scratch.path, data = d + "/data";
    testsupport::writeFile(d + "/config/DMXGlimmerhall/Kestrom.ini",
                           "[windows/Kestrom]\nvisible=1\nxpos=0\nypos=0\nwidth=1200\nheight=720\nstate=1\n");
    // The log's folder and the user's templates stay writable.
    std::filesystem::create_directories(data + "/DMX Glimmerhall/Device Templates");
    ASSERT_EQ(::chmod(data.c_str(), 0555), 0);
    struct Writable {
        std::string path;
        ~Writable() { ::chmod(path.c_str(), 0755); }
    } writable{data};

    testsupport::Program kestrom(launch.binary, launch.args,
                                 env("1", 0, service->queryPort(), service->notifyPort()));
    const std::string path = data + "/controllers.xml";
    ASSERT_TRUE(waitFor([&] {
        return logText().find("controllers file - " + path + " - could not be written") != std::string::npos;
    })) << logText();
    const std::string notice = x.waitWindowOf(kestrom.pid(), "^Kestrom$", 20000);
    ASSERT_FALSE(notice.empty()) << "no notice; " << logText();
    EXPECT_NE(logText().find("could not be written: Permission denied"), std::string::npos) << logText();
#ifdef KEST_SCREENGRAB_PATH
    std::filesystem::create_directories(KEST_SHOT_DIR);
    x.grab(KEST_SCREENGRAB_PATH, std::string(KEST_SHOT_DIR) + "/controllers-not-written.png", notice);
#endif
    ASSERT_TRUE(x.keysTo(notice, {"Return"}));
    ASSERT_TRUE(x.waitGone(notice));
    const std::string main = x.waitWindowOf(kestrom.pid(), "^Kestrom - ", 20000);
    ASSERT_FALSE(main.empty()) << logText();
    const int failed = count(logText(), "could not be written: Permission denied");
    ASSERT_TRUE(renameController(kestrom, main, 0, "Front")) << "a box held a dialog; " << logText();
    EXPECT_GT(count(logText(), "could not be written: Permission denied"), failed) << logText();
    EXPECT_FALSE(std::filesystem::exists(path));
    kestrom.signal(SIGTERM);
    EXPECT_EQ(kestrom.waitExit(), 0);
}

// A running copy drives a DMX server (a stand-in of the test's own) and an
// Enttec Pro widget: its record names the widget as its own and the server
// as shared, so the question a second copy asks from that record says that
// its start and exit change what the running copy sends to the server, and
// that it sends the widget nothing. The second copy asks it, and No ends it.
TEST_F(SecondCopy, TheQuestionFromARunningCopysRecordSaysWhichOutputsItShares)
{
    const std::string d = scratch.path;
    dmxserver::ServerOptions so;
    so.bind = "127.0.0.1";
    dmxserver::DMXServer server(so);
    ASSERT_EQ(server.start(), vexa::VX_OK);
    FakeEnttecPro widget;
    ASSERT_TRUE(widget.pty().ok());
    testsupport::writeFile(d + "/data/controllers.xml",
                           "<controllers><controller id=\"6\" type=\"3\"><hostname>127.0.0.1</hostname><port>" +
                               std::to_string(server.port()) +
                               "</port><controller>1</controller><name>Stage server</name></controller>"
                               "<controller id=\"1\" type=\"5\"><device>" + widget.path() +
                               "</device><name>Desk</name></controller></controllers>");
    // A universe on each.
    auto universe = [](const char* id, int controller, const char* name) {
        return std::string("\t<universe id=\"") + id + "\" class=\"dmx\"><controller>" + std::to_string(controller) +
               "</controller><name>" + name + "</name></universe>\n";
    };
    const std::string show = d + "/rig.hsq";
    testsupport::writeFile(show, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config>\n<universes>\n" +
                                     universe("0c5f6a1e-2d3b-4c4d-8e5f-6a7b8c9d0e1f", 6, "Stage") +
                                     universe("1d6a7b2f-3e4c-4d5e-9f60-7b8c9d0e1f2a", 1, "Front") +
                                     "</universes>\n</config>\n");
    testsupport::writeFile(d + "/config/DMXGlimmerhall/Kestrom.ini", "[Kestrom]\nLastConfigFilename=" + show + "\n");

    auto first = startFirst();
    const std::string serverName = "Stage server (DMX Server)", deskName = "Desk (ENTTEC DMX USB PRO)";
    ASSERT_TRUE(waitFor([&] {
        const std::string text = lockText();
        return text.find("interface=" + serverName) != std::string::npos &&
               text.find("interface=" + deskName) != std::string::npos;
    })) << lockText() << logText();
    const util::VXInstanceLock::Record record = util::VXInstanceLock::parse(lockText());
    EXPECT_EQ(record.own, std::vector<std::string>{deskName}) << lockText();
    const std::string asked = util::VXInstanceLock::question("Kestrom", record);
    EXPECT_NE(asked.find("Its start and its exit change what the running copy sends to <b>" + serverName +
                         "</b>: at its start lit channels go to zero"),
              std::string::npos)
        << asked;
    EXPECT_NE(asked.find("The second copy cannot open <b>" + deskName + "</b> while the running copy holds it"),
              std::string::npos)
        << asked;

    testsupport::Program second(KESTROM_PATH, {}, env(""));
    const std::string box = question(second);
    ASSERT_FALSE(box.empty()) << logText();
#ifdef KEST_SCREENGRAB_PATH
    std::filesystem::create_directories(KEST_SHOT_DIR);
    x.grab(KEST_SCREENGRAB_PATH, std::string(KEST_SHOT_DIR) + "/question-shared-and-own.png", box);
#endif
    ASSERT_TRUE(x.keysTo(box, {"Escape"}));
    EXPECT_EQ(second.waitExit(), 0);
    first->signal(SIGTERM);
    EXPECT_EQ(first->waitExit(), 0);
    server.stop();
}

// Two sets of changes kept; the next start opens the first: it stays until
// its changes are saved. Another copy started meanwhile does not offer the
// set on the first's screen. The first killed (SIGKILL) before a save, the
// start after offers both sets again; saved, the first set's copy goes and
// the other stays.
TEST_F(SecondCopy, AnOpenedRecoveryCopyOutlivesACrashUntilItsChangesAreSaved)
{
    const std::string d = scratch.path, folder = d + "/config/DMXGlimmerhall", showPath = d + "/show.hsq";
    const std::string show = "<config>\n<universes></universes>\n<scenes>\t\t<scene id=\"1\" name=\"A\"/>\n"
                             "</scenes>\n<effects></effects>\n</config>\n";
    testsupport::writeFile(showPath, show);
    testsupport::writeFile(folder + "/Kestrom.ini", "[Kestrom]\nLastConfigFilename=" + showPath +
                                                        "\n\n[windows/Kestrom]\nvisible=1\nxpos=0\nypos=0\nwidth=1200"
                                                        "\nheight=720\nstate=1\n");
    const std::string slot1 = folder + "/Kestrom.recovery.hsq", slot2 = folder + "/Kestrom.recovery-2.hsq";
    const std::string stamp = stampOf(showPath);
    auto kept = [&](int n) {
        return "<config recoveryof=\"" + showPath + "\" recoveryofstamp=\"" + stamp +
               "\" endedby=\"SIGTERM\">\n<universes></universes>\n<scenes>\t\t"
               "<scene id=\"1\" name=\"Set " + std::to_string(n) + "\"/>\n</scenes>\n<effects></effects>\n</config>\n";
    };
    testsupport::writeFile(slot1, kept(1));
    testsupport::writeFile(slot2, kept(2));
    // Yes (the default) to the offer of the first set, then the notice that names the other.
    auto openFirstSet = [&](const testsupport::Program& p) {
        const std::string offer = x.waitWindowOf(p.pid(), "^Kestrom$", 20000);
        if (offer.empty() || !x.keysTo(offer, {"Return"})) return std::string();
        const std::string notice = x.waitWindowOf(p.pid(), "^Kestrom$", 20000, {offer});
        if (notice.empty() || !x.keysTo(notice, {"Return"}) || !x.waitGone(notice)) return std::string();
        return x.waitWindowOf(p.pid(), "^Kestrom - show\\.hsq\\*$", 20000);
    };
    auto found = [&](const std::string& slot, size_t from) {
        return waitFor([&] { return logText().find("Recovery copy " + slot + " of " + showPath + " found", from) != std::string::npos; });
    };

    {
        testsupport::Program first(KESTROM_PATH, {}, env("1"));
        ASSERT_FALSE(openFirstSet(first).empty()) << logText();
        EXPECT_EQ(readFile(slot1), kept(1));
        // A copy started beside it offers only the set that is on no screen.
        const size_t before = logText().size();
        testsupport::Program beside(KESTROM_PATH, {}, env("1"));
        ASSERT_TRUE(found(slot2, before)) << logText().substr(before);
        EXPECT_NE(logText().find("Recovery copy " + slot1 + " is open in another running copy; not offered", before),
                  std::string::npos)
            << logText().substr(before);
        EXPECT_EQ(logText().find("Recovery copy " + slot1 + " of", before), std::string::npos) << logText().substr(before);
        // Ended at its offer: nothing of either set is touched.
        ASSERT_FALSE(x.waitWindowOf(beside.pid(), "^Kestrom$", 20000).empty()) << logText().substr(before);
        beside.signal(SIGTERM);
        EXPECT_EQ(beside.waitExit(), 0);
        first.signal(SIGKILL);
        first.waitExit();
    }
    EXPECT_EQ(readFile(slot1), kept(1));
    EXPECT_EQ(readFile(slot2), kept(2));

    // The start after offers both again; the first set opened and saved, its copy goes.
    const size_t before = logText().size();
    testsupport::Program next(KESTROM_PATH, {}, env("1"));
    ASSERT_TRUE(found(slot1, before) && found(slot2, before)) << logText().substr(before);
    const std::string main = openFirstSet(next);
    ASSERT_FALSE(main.empty()) << logText().substr(before);
    const testsupport::WindowBox box = x.geometry(main);
    ASSERT_TRUE(x.click(box.x + 10 + 16 + 36 * 2, box.y + 10 + 16));
    ASSERT_FALSE(x.waitWindowOf(next.pid(), "^Kestrom - show\\.hsq$", 20000).empty()) << "not saved; " << logText();
    EXPECT_NE(readFile(showPath).find("name=\"Set 1\""), std::string::npos) << readFile(showPath);
    EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(slot1); })) << logText().substr(before);
    EXPECT_EQ(readFile(slot2), kept(2));
    next.signal(SIGTERM);
    EXPECT_EQ(next.waitExit(), 0);
    EXPECT_FALSE(std::filesystem::exists(slot1));
}

// A copy holds the kept changes it offers from its question on: a copy
// started while the first asks neither offers them (where its No would
// discard what the first then opens) nor touches them. Opened in the first
// and the first killed, they stay for the next start.
TEST_F(SecondCopy, KeptChangesOfferedInOneCopyAreNotOfferedInAnotherMeanwhile)
{
    const std::string d = scratch.path, folder = d + "/config/DMXGlimmerhall", showPath = d + "/show.hsq";
    testsupport::writeFile(showPath, "<config>\n<universes></universes>\n<scenes></scenes>\n<effects></effects>\n"
                                     "</config>\n");
    testsupport::writeFile(folder + "/Kestrom.ini", "[Kestrom]\nLastConfigFilename=" + showPath + "\n");
    const std::string slot1 = folder + "/Kestrom.recovery.hsq";
    const std::string kept = "<config recoveryof=\"" + showPath + "\" recoveryofstamp=\"" + stampOf(showPath) +
                             "\" endedby=\"SIGTERM\">\n<universes></universes>\n<scenes>\t\t<scene id=\"1\" "
                             "name=\"Kept\"/>\n</scenes>\n<effects></effects>\n</config>\n";
    testsupport::writeFile(slot1, kept);

    testsupport::Program first(KESTROM_PATH, {}, env("1"));
    const std::string offer = x.waitWindowOf(first.pid(), "^Kestrom$", 20000);
    ASSERT_FALSE(offer.empty()) << logText();
    const size_t before = logText().size();
    testsupport::PortPair own;
    testsupport::Program beside(KESTROM_PATH, {}, env("1", own.port));
    ASSERT_TRUE(waitFor([&] {
        return logText().find("Recovery copy " + slot1 + " is open in another running copy; not offered", before) !=
               std::string::npos;
    })) << logText().substr(before);
    ASSERT_FALSE(x.waitWindowOf(beside.pid(), "^Kestrom - show\\.hsq$", 20000).empty()) << logText().substr(before);
    // Its start is over once it has ended: an offer would have named the copy first.
    beside.signal(SIGTERM);
    EXPECT_EQ(beside.waitExit(), 0);
    EXPECT_EQ(logText().find("Recovery copy " + slot1 + " of", before), std::string::npos) << logText().substr(before);
    EXPECT_EQ(readFile(slot1), kept);

    ASSERT_TRUE(x.keysTo(offer, {"Return"}));
    ASSERT_FALSE(x.waitWindowOf(first.pid(), "^Kestrom - show\\.hsq\\*$", 20000).empty()) << logText();
    first.signal(SIGKILL);
    first.waitExit();
    EXPECT_EQ(readFile(slot1), kept);
}

// Two managers (each with settings of its own) on one large show, each with
// a scene of its own added (kept changes opened at their starts), save it
// at once: the save that comes while the other's still writes waits for it
// and asks, as one after the other's rename does. No, and Save As cancelled,
// keep what the first saved, and the second stays changed: nothing is lost
// without a question.
TEST_F(SecondCopy, TwoCopiesSavingALargeShowAtOnceNeverLoseOnesWorkUnasked)
{
    const std::string d = scratch.path, showPath = d + "/large.hsq";
    // Scenes of many steps (about 12 MB; the sanitizers' builds, several times
    // slower, a fifth of it): a save that takes a while, and few buttons.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int sceneCount = 10;
#else
    const int sceneCount = 50;
#endif
    std::string scenes;
    for (int s = 1; s <= sceneCount; ++s) {
        scenes += "\t\t<scene id=\"" + std::to_string(s) + "\" name=\"Song " + std::to_string(s) +
                  "\" loopcount=\"1\"><frameset loopcount=\"1\">";
        for (int f = 0; f < 2000; ++f)
            scenes += "<frame action=\"Fade\" duration=\"0.5\"><device id=\"1\" channel=\"0\" value=\"" +
                      std::to_string(f % 256) + "\"/><device id=\"1\" channel=\"1\" value=\"" +
                      std::to_string(255 - f % 256) + "\"/></frame>";
        scenes += "</frameset></scene>\n";
    }
    auto showWith = [&](const std::string& attributes, const std::string& scene) {
        return "<config" + attributes + ">\n<universes></universes>\n<scenes>" + scenes + scene +
               "</scenes>\n<effects></effects>\n</config>\n";
    };
    struct Copy {
        std::string name, folder;
        std::unique_ptr<testsupport::Program> program;
        std::string main;
        testsupport::WindowBox box;
        std::string log() const { return readFile(folder + "/data/DMX Glimmerhall/Kestrom.log"); }
        bool clickSave(const testsupport::XSession& x) const { return x.click(box.x + 10 + 16 + 36 * 2, box.y + 10 + 16); }
    };
    // Each opens the show with its own scene added, one window above the other.
    auto start = [&](Copy& c, int top) {
        const std::string stamp = stampOf(showPath);
        const std::string settings = c.folder + "/config/DMXGlimmerhall";
        // No last show: the start reads the large file once, as the kept changes.
        testsupport::writeFile(settings + "/Kestrom.ini", "[windows/Kestrom]\nvisible=1\nxpos=0\nypos=" +
                                                              std::to_string(top) + "\nwidth=600\nheight=300\nstate=1\n");
        testsupport::writeFile(settings + "/Kestrom.recovery.hsq",
                               showWith(" recoveryof=\"" + showPath + "\" recoveryofstamp=\"" + stamp + "\"",
                                        "\t\t<scene id=\"1000\" name=\"RACE-" + c.name + "\"/>\n"));
        const std::string& h = c.folder;
        c.program = std::make_unique<testsupport::Program>(
            KESTROM_PATH, std::vector<std::string>{},
            std::vector<std::string>{x.display(), "QT_QPA_PLATFORM=xcb", "HOME=" + h, "XDG_DATA_HOME=" + h + "/data",
                                     "XDG_CONFIG_HOME=" + h + "/config", "KEST_DATA_ROOT=" + h + "/data",
                                     "KEST_SETTINGS_ROOT=" + h + "/config", "KESTROM_PORT=0",
                                     "KESTROM_DISCOVERY_PORT=1", "KESTROM_DISCOVERY_NOTIFY_PORT=1",
                                     testsupport::displayLeakSuppressions(h)});
    };
    auto opened = [&](Copy& c) {
        const std::string offer = x.waitWindowOf(c.program->pid(), "^Kestrom$", 20000);
        ASSERT_FALSE(offer.empty()) << c.log();
        ASSERT_TRUE(x.keysTo(offer, {"Return"}));
        c.main = x.waitWindowOf(c.program->pid(), "^Kestrom - large\\.hsq\\*$", 20000);
        ASSERT_FALSE(c.main.empty()) << c.log();
        c.box = x.geometry(c.main);
    };
    auto titled = [&](const Copy& c, const char* title) {
        return !x.waitWindowOf(c.program->pid(), title, 20000).empty();
    };
    struct Case {
        const char* name;
        bool secondDuringTheWrite;   // else once the first's save is done
    };
    for (const Case k : {Case{"B clicks while A's save writes", true}, Case{"A clicks after B's save", false}}) {
        SCOPED_TRACE(k.name);
        testsupport::writeFile(showPath, showWith("", ""));
        // Folders without spaces: the sanitizers' options name one.
        const std::string run = d + (k.secondDuringTheWrite ? "/during" : "/after");
        Copy copyA{"A", run + "/A"}, copyB{"B", run + "/B"};
        // One after the other: a box of one would take the keys meant for the other's.
        start(copyA, 0);
        opened(copyA);
        start(copyB, 420);
        opened(copyB);
        Copy& first = k.secondDuringTheWrite ? copyA : copyB;
        Copy& second = k.secondDuringTheWrite ? copyB : copyA;
        ASSERT_TRUE(first.clickSave(x));
        if (!k.secondDuringTheWrite) ASSERT_TRUE(titled(first, "^Kestrom - large\\.hsq$")) << first.log();
        ASSERT_TRUE(second.clickSave(x));
        // The second is asked; the first, saved, is not.
        const std::string question = x.waitWindowOf(second.program->pid(), "^Kestrom$", 20000);
        ASSERT_FALSE(question.empty()) << "the second save asked nothing; " << second.log();
        EXPECT_NE(second.log().find("Show " + showPath + " was changed by another program"), std::string::npos);
        ASSERT_TRUE(titled(first, "^Kestrom - large\\.hsq$")) << first.log();
        EXPECT_EQ(first.log().find("was changed by another program"), std::string::npos) << first.log();
        const std::vector<std::string> up = x.windows(".", second.program->pid());
        ASSERT_TRUE(x.keysTo(question, {"Return"}));
        ASSERT_TRUE(x.waitGone(question));
        const std::string chooser = x.waitWindowOf(second.program->pid(), ".", 20000, {up.begin(), up.end()});
        ASSERT_FALSE(chooser.empty()) << "No offered no Save As";
        ASSERT_TRUE(x.keysTo(chooser, {"Escape"}));
        ASSERT_TRUE(waitFor([&] { return second.log().find("Show " + showPath + " not saved") != std::string::npos; }))
            << second.log();
        const std::string saved = readFile(showPath);
        EXPECT_NE(saved.find("name=\"RACE-" + first.name + "\""), std::string::npos);
        EXPECT_EQ(saved.find("name=\"RACE-" + second.name + "\""), std::string::npos);
        // The second's changes are still on its screen, marked as such.
        EXPECT_FALSE(x.windows("^Kestrom - large\\.hsq\\*$", second.program->pid()).empty());
        for (Copy* c : {&copyA, &copyB}) {
            c->program->signal(SIGTERM);
            EXPECT_EQ(c->program->waitExit(), 0);
        }
    }
}

// Enter on the question answers No, as on the consoles' question.
TEST(SecondCopyQuestion, EnterOnTheQuestionAnswersNo)
{
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    secondcopy::enterAnswersNo({KESTROM_PATH, "Kestrom", "Kestrom",
                                {"KESTROM_PORT=0", "KESTROM_DISCOVERY_PORT=1", "KESTROM_DISCOVERY_NOTIFY_PORT=1"}});
}

TEST_F(SecondCopy, TheVariableLetsItStartWithoutAsking)
{
    auto first = startFirst();
    testsupport::Program second(KESTROM_PATH, {}, env("1"));
    ASSERT_TRUE(waitFor([&] { return logText().find("started beside another copy") != std::string::npos; }))
        << logText();
    EXPECT_EQ(logText().find("asking whether to start"), std::string::npos);
    ASSERT_TRUE(waitFor([&] { return count(logText(), "Kestrom loading last config") == 2; })) << logText();
    second.signal(SIGTERM);
    EXPECT_EQ(second.waitExit(), 0);
    first->signal(SIGTERM);
    EXPECT_EQ(first->waitExit(), 0);
}

} // namespace
