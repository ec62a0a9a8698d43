// Two copies of kestrom with one user's settings, on a display server of
// their own (Xvfb): the second asks before it opens anything, names what
// the first holds, ends with 0 on No and starts on Yes; with
// KEST_ALLOW_SECOND_COPY=1 it starts without asking. Enter answers No.
#include <gtest/gtest.h>
#include "tests/programs/common/second_copy_question.h"
#include "tests/support/child_program.h"
#include "tests/support/port_reservation.h"
#include "tests/support/program_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/x_session.h"

namespace {

using testsupport::onPath;
using testsupport::readFile;
using secondcopy::waitFor;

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
    std::vector<std::string> env(const char* allow) const
    {
        const std::string d = scratch.path;
        return {"KEST_ALLOW_SECOND_COPY=" + std::string(allow), x.display(), "QT_QPA_PLATFORM=xcb",
                "HOME=" + d, "XDG_DATA_HOME=" + d + "/data", "XDG_CONFIG_HOME=" + d + "/config",
                "KEST_DATA_ROOT=" + d + "/data", "KEST_SETTINGS_ROOT=" + d + "/config",
                "KESTROM_PORT=" + std::to_string(port), "KESTROM_DISCOVERY_PORT=1", "KESTROM_DISCOVERY_NOTIFY_PORT=1",
                testsupport::displayLeakSuppressions(d)};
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
    const std::string offer = x.waitWindowOf(next.pid(), "^kestrom$", 20000);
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
    const std::string notice = x.waitWindowOf(next.pid(), "^kestrom$", 20000, {offer});
    ASSERT_FALSE(notice.empty()) << logText();
    EXPECT_NE(readFile(slot2).find("OfTheSecond"), std::string::npos);
    ASSERT_TRUE(x.keysTo(notice, {"Return"}));
    // Ended again, it keeps what it opened: both sets of changes are still kept.
    next.signal(SIGTERM);
    EXPECT_EQ(next.waitExit(), 0);
    EXPECT_NE(readFile(slot1).find("OfTheFirst"), std::string::npos) << logText();
    EXPECT_NE(readFile(slot2).find("OfTheSecond"), std::string::npos) << logText();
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
