// The manager and both consoles as built, each on a display server of its
// own and driving a simulated Enttec DMX USB Pro widget: a scene holds the
// rig lit, the show has a change, Exit's question (or the save question that
// follows its Yes) is open, and the session ends the program (SIGTERM at a
// logout or from a service manager, SIGHUP from a lost terminal, or a
// logout through a session manager that allows no question). The question is
// closed unanswered and the program ends as it does without one: exit code
// 0, every lit channel dark at the widget, the change kept (the manager's
// recovery copy says what ended it, and the next start names that). At that
// logout a program with no question open ends so too, without asking first,
// and with nothing changed it keeps nothing; a logout that lets it ask gets
// the save question, whose Cancel keeps the session. A session manager that
// goes away (at the logout, or while the program runs) ends nothing: the
// program's writes to it fail, and it ends as ever.
#include <gtest/gtest.h>
#include <csignal>
#include <ostream>
#include <memory>
#include <set>
#include "tests/interfaces/FakeDevices.h"
#include "tests/support/child_program.h"
#include "tests/support/program_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/x_session.h"
#ifdef KEST_HAVE_XSMP
#include "tests/support/xsmp_manager.h"
#endif

namespace {

using testsupport::readFile;
using testsupport::writeFile;

struct Program {
    const char* title;    // the main window's title starts with it
    const char* binary;
    bool manager;
};

// What is open when the signal comes: "Exit program?", the save question
// after its Yes, a dialog of another path (Settings), or nothing.
enum class Question { Exit, Save, Settings, None };

// Not a signal: the session manager's logout that allows no question,
// followed by its word to go; or one that lets the program ask, where the
// save question comes, its Cancel calls the logout off, and SIGTERM ends
// the program later.
constexpr int kLogout = 0;
constexpr int kLogoutAsking = -1;

// Whether the session manager goes away, and how: after its word to go at
// a logout (closing its links, or deaf to its clients, so the program's next
// write to it meets a peer that is gone), or while the program runs, before
// the end signal comes. The program goes on and ends as ever.
enum class Session { Stays, ClosesAfterTheWord, DeafAfterTheWord, GoneBeforeTheEnd };

struct Case {
    Program program;
    int signal;
    Question open;
    bool changed = true;   // the show has a change when the end comes
    Session session = Session::Stays;
};

const char* endName(int signal)
{
    return signal == SIGTERM ? "Sigterm" : signal == SIGHUP ? "Sighup" : signal == kLogout ? "Logout" : "LogoutAsking";
}

const char* openName(Question open)
{
    return open == Question::Exit       ? "AtExitProgram"
           : open == Question::Save     ? "AtTheSaveQuestion"
           : open == Question::Settings ? "InTheSettingsDialog"
                                        : "WithNothingOpen";
}

std::string caseName(const Case& c)
{
    const char* session = c.session == Session::ClosesAfterTheWord ? "AndTheSessionManagerClosingItsLinks"
                          : c.session == Session::DeafAfterTheWord ? "AndTheSessionManagerDeaf"
                          : c.session == Session::GoneBeforeTheEnd ? "AfterTheSessionManagerWent"
                                                                   : "";
    return std::string(c.program.title) + endName(c.signal) + openName(c.open) + (c.changed ? "" : "OrChanged") +
           session;
}

void PrintTo(const Case& c, std::ostream* os) { *os << caseName(c); }

constexpr int kLitChannels = 5;

// Five dimmers on the widget's universe and "Hold", which sets them to 200
// and holds them for a minute; `changed`: the manager's load changes it.
std::string showText(bool manager, bool changed)
{
    std::string devices, levels;
    for (int i = 1; i <= kLitChannels; ++i) {
        const std::string n = std::to_string(i);
        devices += "\t\t<device class=\"dmx\" type=\"Generic\" id=\"" + n + "\" base=\"" + n + "\" name=\"Dimmer " +
                   n + "\" channels=\"1\"><channel offset=\"0\" type=\"Dimmer\"/></device>\n";
        levels += "<device id=\"" + n + "\" channel=\"0\" value=\"200\"/>";
    }
    // The manager's load gives the effect another id, which is a change of
    // the show; a console's start-up changes nothing of the user's.
    const std::string effect = manager && changed ? "<effects>\t\t<effect id=\"1\" name=\"Renumbered\"/>\n</effects>\n" : "";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config>\n<universes>\n"
           "\t<universe id=\"0c5f6a1e-2d3b-4c4d-8e5f-6a7b8c9d0e1f\" class=\"dmx\"><controller>1</controller>"
           "<name>Stage</name>\n" + devices + "\t</universe>\n</universes>\n<scenes>\n"
           "\t<scene id=\"1\" name=\"Hold\" loopcount=\"0\"><start loopcount=\"1\"/>"
           "<frameset loopcount=\"1\"><frame action=\"Fade\" duration=\"0\" trigger=\"Auto\">" + levels +
           "</frame><frame action=\"Delay\" duration=\"60\" trigger=\"Auto\"/></frameset>"
           "<end loopcount=\"1\"/></scene>\n</scenes>\n" + effect + "</config>\n";
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

class EndSignalWithAQuestionOpen : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        if (!testsupport::onPath("Xvfb") || !testsupport::onPath("xdotool"))
            GTEST_SKIP() << "Xvfb and xdotool are not installed";
        ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(widget.pty().ok());
        if (GetParam().signal == kLogout || GetParam().signal == kLogoutAsking ||
            GetParam().session != Session::Stays) {
#ifdef KEST_HAVE_XSMP
            session = std::make_unique<testsupport::XsmpManager>();
            ASSERT_FALSE(session->sessionManager().empty()) << "the session manager did not listen";
#else
            GTEST_SKIP() << "built without libSM and libICE";
#endif
        }
        writeFile(d + "/data/controllers.xml", "<controllers><controller id=\"1\" type=\"5\"><device>" +
                                                   widget.path() + "</device><name>Desk</name></controller></controllers>");
    }
    std::vector<std::string> env() const
    {
        std::vector<std::string> e = baseEnv();
#ifdef KEST_HAVE_XSMP
        if (session) e.push_back(session->sessionManager());
#endif
        return e;
    }
    std::vector<std::string> baseEnv() const
    {
        return {"KEST_ALLOW_SECOND_COPY=1", x.display(), "QT_QPA_PLATFORM=xcb", "HOME=" + d,
                "XDG_CONFIG_HOME=" + d + "/config", "XDG_DATA_HOME=" + d + "/data", "KEST_DATA_ROOT=" + d + "/data",
                "KEST_SETTINGS_ROOT=" + d + "/config", "KESTROM_PORT=0", "KESTROM_DISCOVERY_PORT=1",
                "KESTROM_DISCOVERY_NOTIFY_PORT=1", testsupport::displayLeakSuppressions(d)};
    }
    // Whether the last frame the widget took holds `value` on every lit channel.
    bool litAt(int value)
    {
        const auto packets = widget.dmxPackets();
        if (packets.empty() || packets.back().size() <= size_t(kLitChannels)) return false;
        for (int c = 1; c <= kLitChannels; ++c)
            if (packets.back()[size_t(c)] != value) return false;
        return true;
    }
    // The mapped windows, menus too (they have no title).
    std::set<std::string> mapped() const
    {
        const auto all = x.xdotoolLines({"search", "--onlyvisible", "--class", "."});
        return {all.begin(), all.end()};
    }
    // The next mapped window that is not one of `known` (a question, a menu),
    // waited for up to 20 s.
    std::string newWindow(const std::set<std::string>& known) const
    {
        for (int i = 0; i < 400; ++i) {
            for (const std::string& w : mapped())
                if (!known.count(w)) return w;
            vexa::VXThread::sleep(50);
        }
        return {};
    }

    testsupport::XSession x;
    FakeEnttecPro widget;
    ScratchFolder scratch;
    const std::string d = scratch.path;
#ifdef KEST_HAVE_XSMP
    std::unique_ptr<testsupport::XsmpManager> session;
#endif
};

TEST_P(EndSignalWithAQuestionOpen, TheProgramEndsDarkWithTheChangeKept)
{
    const Case c = GetParam();
    const std::string show = showText(c.program.manager, c.changed);
    const std::string showPath = c.program.manager ? d + "/show.hsq" : d + "/data/" + c.program.title + ".xml";
    writeFile(showPath, show);
    if (c.program.manager)
        writeFile(d + "/config/DMXGlimmerhall/Kestrom.ini",
                  "[Kestrom]\nLastConfigFilename=" + showPath +
                      "\n\n[windows/Kestrom]\nvisible=1\nxpos=20\nypos=20\nwidth=800\nheight=560\nstate=1\n"
                      "\n[windows/Kestrom/Scenes]\nvisible=1\nxpos=840\nypos=20\nwidth=300\nheight=200\nstate=1\n");
    std::vector<std::string> programEnv = env();
    // Its log on standard error, where the test reads it.
    if (c.session == Session::GoneBeforeTheEnd) programEnv.push_back("KEST_LOG_STDERR=1");
    testsupport::Program program(c.program.binary, {}, programEnv);
    const std::string main = x.waitWindow("^" + std::string(c.program.title) + ".* - ", 30000);
    ASSERT_FALSE(main.empty()) << "no window of " << c.program.title;
    // Placed where the test expects it once mapped: the main window first
    // (a console's is centred on the screen).
    const testsupport::WindowBox at = x.geometry(main);

    // Light: "Hold" is the first scene button.
    std::string scenes;
    if (c.program.manager) {
        scenes = x.waitWindow("^Scenes$", 20000);
        ASSERT_FALSE(scenes.empty()) << "the scene list did not show";
        ASSERT_TRUE(x.click(892, 36));
    } else {
        ASSERT_TRUE(x.click(at.x + 50, at.y + 74));
    }
    ASSERT_TRUE(widget.waitFor([&] { return litAt(200); }, 20000)) << "the scene did not light the rig";

    // A change: the manager's load made one; on a console the second scene
    // button's "Quick Save (no fade)" stores the lit output into it.
    if (!c.program.manager && c.changed) {
        const std::set<std::string> before = mapped();
        ASSERT_TRUE(x.click(at.x + 148, at.y + 74, 3));
        ASSERT_FALSE(newWindow(before).empty()) << "no menu on the scene button";
        ASSERT_TRUE(x.keys({"Down", "Down", "Return"}));
    }
    bool changed = false;
    for (int i = 0; i < 200 && !changed && c.changed; ++i) {
        for (const std::string& name : x.xdotoolLines({"getwindowname", main}))
            changed = changed || name.find('*') != std::string::npos;
        if (!changed) vexa::VXThread::sleep(50);
    }
    ASSERT_EQ(changed, c.changed) << "the title shows no change";

    // Exit on the command bar, the power button at the right end; Settings
    // is the button to its left.
    std::set<std::string> known = mapped();
    std::string question;
    if (c.open != Question::None) {
        ASSERT_TRUE(x.click(at.x + at.width - (c.open == Question::Settings ? 62 : 26), at.y + 26));
        question = newWindow(known);
        ASSERT_FALSE(question.empty()) << "the button opened nothing";
    }
    if (c.open == Question::Save) {
        // "Exit program?" answered Yes (its mnemonic: No is the default
        // button); the save question follows.
        known.insert(question);
        ASSERT_TRUE(x.focus(question));
        ASSERT_TRUE(x.keys({"alt+y"}));
        ASSERT_TRUE(x.waitGone(question));
        question = newWindow(known);
        ASSERT_FALSE(question.empty()) << "no save question after Yes";
    }

    if (c.signal == kLogout) {
#ifdef KEST_HAVE_XSMP
        ASSERT_TRUE(session->waitClient()) << "the program did not register with the session manager";
        session->logout(SmInteractStyleNone);
        bool success = false;
        ASSERT_TRUE(session->waitSaveDone(&success)) << "the program did not answer the logout";
        EXPECT_TRUE(success);
        EXPECT_FALSE(session->askedToInteract());
        if (c.session == Session::Stays) {
            session->die();
        } else {
            session->leave(c.session == Session::ClosesAfterTheWord ? testsupport::XsmpManager::Leaving::ClosingItsLinks
                                                                     : testsupport::XsmpManager::Leaving::DeafToItsClients,
                           true);
            EXPECT_TRUE(session->waitLeft());
        }
#endif
    } else if (c.signal == kLogoutAsking) {
#ifdef KEST_HAVE_XSMP
        ASSERT_TRUE(session->waitClient()) << "the program did not register with the session manager";
        session->logout(SmInteractStyleAny);
        const std::string save = newWindow(known);
        ASSERT_FALSE(save.empty()) << "the logout asked nothing";
        EXPECT_TRUE(session->askedToInteract());
        ASSERT_TRUE(x.focus(save));
        ASSERT_TRUE(x.keys({"Escape"}));
        bool success = true;
        ASSERT_TRUE(session->waitSaveDone(&success)) << "the program did not answer the logout";
        EXPECT_FALSE(success) << "Cancel did not call the logout off";
        program.signal(SIGTERM);
#endif
    } else {
#ifdef KEST_HAVE_XSMP
        if (c.session == Session::GoneBeforeTheEnd) {
            ASSERT_TRUE(session->waitClient()) << "the program did not register with the session manager";
            session->leave(testsupport::XsmpManager::Leaving::ClosingItsLinks, false);
            ASSERT_TRUE(session->waitLeft());
            // The program has seen the link end (and goes on) before the signal comes.
            bool seen = false;
            for (std::string line; !seen && !(line = program.line(1)).empty();)
                seen = line.find("the link to the session manager broke") != std::string::npos;
            ASSERT_TRUE(seen) << "the program did not go on without its session";
        }
#endif
        program.signal(c.signal);
    }
    // Within the exit's bound: the players' end sequences and the dark frame.
    EXPECT_EQ(program.waitExit(15000), 0) << "the program did not end by itself";
    EXPECT_TRUE(widget.drain());
    EXPECT_TRUE(litAt(0)) << "a lit channel was left on";

    const std::string recoveryPath = d + "/config/DMXGlimmerhall/Kestrom.recovery.hsq";
    if (c.program.manager) {
        // The show file is the user's: the change is in the recovery copy,
        // with what ended the program.
        EXPECT_EQ(readFile(showPath), show);
        const std::string recovery = readFile(recoveryPath);
        if (c.changed) {
            EXPECT_NE(recovery.find("name=\"Renumbered\""), std::string::npos) << recovery;
            const std::string by = c.signal == SIGHUP ? "SIGHUP" : c.signal == kLogout ? "logout" : "SIGTERM";
            EXPECT_NE(recovery.find("endedby=\"" + by + "\""), std::string::npos) << recovery;
            EXPECT_NE(readFile(d + "/config/DMXGlimmerhall/Kestrom.ini").find("RecoveryOf=" + showPath),
                      std::string::npos);
        } else {
            EXPECT_EQ(recovery, "") << "nothing changed, yet a recovery copy was kept";
        }
    } else {
        // The console's own file holds the quick-saved scene beside "Hold".
        const std::string kept = readFile(d + "/data/DMX Glimmerhall/" + c.program.title + ".xml");
        if (c.changed)
            EXPECT_GT(count(kept, "value=\"200\""), size_t(kLitChannels)) << kept;
        else
            EXPECT_LE(count(kept, "value=\"200\""), size_t(kLitChannels)) << kept;
    }

    // The next start offers the changes a logout kept, saying what ended it.
    if (c.program.manager && c.changed && c.signal == kLogout && c.session == Session::Stays) {
        const std::string logPath = d + "/data/DMX Glimmerhall/Kestrom.log";
        const size_t logged = readFile(logPath).size();
        testsupport::Program next(c.program.binary, {}, baseEnv());
        const std::string found = "Recovery copy " + recoveryPath + " of " + showPath + " found (ended by logout)";
        bool offered = false;
        for (int i = 0; i < 400 && !offered; ++i) {
            offered = readFile(logPath).find(found, logged) != std::string::npos;
            if (!offered) vexa::VXThread::sleep(50);
        }
        EXPECT_TRUE(offered) << readFile(logPath).substr(logged);
        EXPECT_FALSE(x.waitWindow("^Kestrom$", 20000).empty()) << "no offer";
        next.signal(SIGTERM);
        EXPECT_EQ(next.waitExit(15000), 0);
    }
}

const Program kManager{"Kestrom", KESTROM_PATH, true};
const Program kKestdesk{"Kestdesk", KESTDESK_BINARY, false};
const Program kKesthue{"Kesthue", KESTHUE_BINARY, false};

INSTANTIATE_TEST_SUITE_P(
    Programs, EndSignalWithAQuestionOpen,
    ::testing::Values(Case{kManager, SIGTERM, Question::Exit}, Case{kManager, SIGHUP, Question::Exit},
                      Case{kManager, SIGTERM, Question::Save}, Case{kKestdesk, SIGTERM, Question::Exit},
                      Case{kKestdesk, SIGHUP, Question::Exit}, Case{kKestdesk, SIGTERM, Question::Save},
                      Case{kKesthue, SIGTERM, Question::Exit}, Case{kKesthue, SIGHUP, Question::Exit},
                      Case{kKesthue, SIGTERM, Question::Save}, Case{kManager, SIGTERM, Question::Settings},
                      Case{kKestdesk, SIGTERM, Question::Settings}, Case{kKesthue, SIGHUP, Question::Settings},
                      Case{kManager, kLogout, Question::None}, Case{kKestdesk, kLogout, Question::None},
                      Case{kManager, kLogoutAsking, Question::None}, Case{kKesthue, kLogoutAsking, Question::None},
                      Case{kManager, kLogout, Question::None, false}, Case{kKestdesk, kLogout, Question::None, false},
                      Case{kManager, kLogout, Question::None, true, Session::ClosesAfterTheWord},
                      Case{kManager, kLogout, Question::None, true, Session::DeafAfterTheWord},
                      Case{kKesthue, kLogout, Question::None, true, Session::ClosesAfterTheWord},
                      Case{kKesthue, kLogout, Question::None, true, Session::DeafAfterTheWord},
                      Case{kKestdesk, SIGTERM, Question::None, true, Session::GoneBeforeTheEnd}),
    [](const ::testing::TestParamInfo<Case>& info) { return caseName(info.param); });

} // namespace
