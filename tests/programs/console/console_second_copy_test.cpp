// Two copies of a console with one user's settings, on a display server of
// their own (Xvfb): the second asks before it opens its interfaces and ends
// with 0 on No; the first keeps its record, emptied when it ends. A copy
// started beside the first keeps the lock once the first ends, so a third
// is asked too.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include "tests/interfaces/FakeDevices.h"
#include "tests/programs/common/second_copy_question.h"
#include "tests/support/child_program.h"
#include "tests/support/program_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/x_session.h"

namespace {

using testsupport::onPath;
using testsupport::readFile;

using secondcopy::waitFor;

struct Binary {
    const char* path;
    const char* program;   // its settings' name
    const char* title;     // the question's title: the program's name, as its windows carry it
};

TEST(ConsoleSecondCopy, AsksBeforeItOpensTheInterfacesAndNoEndsIt)
{
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    for (const Binary& b : {Binary{KESTDESK_BINARY, "Kestdesk", "Kestdesk"}, Binary{KESTHUE_BINARY, "Kesthue", "Kesthue"}}) {
        testsupport::XSession x;
        ASSERT_FALSE(x.display().empty());
        ScratchFolder scratch;
        const std::string d = scratch.path;
        const std::vector<std::string> env = {"KEST_ALLOW_SECOND_COPY=", x.display(), "QT_QPA_PLATFORM=xcb", "HOME=" + d,
                                              "KEST_DATA_ROOT=" + d + "/data", "KEST_SETTINGS_ROOT=" + d + "/config",
                                              testsupport::displayLeakSuppressions(d)};
        const std::string lock = d + "/config/DMXGlimmerhall/" + b.program + ".lock";

        testsupport::Program first(b.path, {}, env);
        // Its show is named once its window is up.
        ASSERT_TRUE(waitFor([&] { return readFile(lock).find("show=") != std::string::npos; })) << readFile(lock);
        EXPECT_NE(readFile(lock).find(std::string("program=") + b.program), std::string::npos);

        testsupport::Program second(b.path, {}, env);
        const std::string box = secondcopy::waitQuestion(x, second.pid(), b.title);
        ASSERT_FALSE(box.empty()) << b.title;
        EXPECT_TRUE(x.keysTo(box, {"Escape"}));
        EXPECT_EQ(second.waitExit(), 0) << b.title;
        EXPECT_NE(readFile(lock).find("show="), std::string::npos) << b.title;

        first.signal(SIGTERM);
        first.waitExit();
    }
}

// Both consoles: Enter on the question answers No.
TEST(ConsoleSecondCopy, EnterOnTheQuestionAnswersNo)
{
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    for (const secondcopy::Program& p : {secondcopy::Program{KESTDESK_BINARY, "Kestdesk", "Kestdesk", {}},
                                         secondcopy::Program{KESTHUE_BINARY, "Kesthue", "Kesthue", {}}})
        secondcopy::enterAnswersNo(p);
}

// Fresh folders of one user for the consoles a test starts.
struct ConsoleUser {
    ScratchFolder scratch;
    const std::string d = scratch.path;
    std::vector<std::string> env(const testsupport::XSession& x, bool allowSecond = false) const
    {
        return {std::string("KEST_ALLOW_SECOND_COPY=") + (allowSecond ? "1" : ""), x.display(), "QT_QPA_PLATFORM=xcb",
                "HOME=" + d, "XDG_CONFIG_HOME=" + d + "/config", "XDG_DATA_HOME=" + d + "/data",
                "KEST_DATA_ROOT=" + d + "/data", "KEST_SETTINGS_ROOT=" + d + "/config",
                testsupport::displayLeakSuppressions(d)};
    }
    std::string lock() const { return d + "/config/DMXGlimmerhall/Kestdesk.lock"; }
    // The pid the lock's record names, 0 for none.
    long recordedPid() const
    {
        const std::string text = readFile(lock());
        const size_t at = text.find("pid=");
        return at == std::string::npos ? 0 : std::atol(text.c_str() + at + 4);
    }
};

// The second copy's question is its first act: while it asks, it has not
// opened the interface the first copy drives (the line records every open).
TEST(ConsoleSecondCopy, AsksBeforeItOpensAnyInterface)
{
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    testsupport::XSession x;
    ASSERT_FALSE(x.display().empty());
    ConsoleUser user;
    FakeEnttecPro widget;
    testsupport::writeFile(user.d + "/data/controllers.xml",
                           "<controllers><controller id=\"1\" type=\"5\"><device>" + widget.path() +
                               "</device><name>Desk</name></controller></controllers>");
    testsupport::Program first(KESTDESK_BINARY, {}, user.env(x));
    ASSERT_FALSE(x.waitWindow("^Kestdesk.* - Output: Desk$", 20000).empty());

    secondcopy::OpenCount opens(widget.path());
    ASSERT_TRUE(opens.watching());
    auto openCount = [&] { return opens.take(); };

    testsupport::Program second(KESTDESK_BINARY, {}, user.env(x));
    const std::string box = secondcopy::waitQuestion(x, second.pid(), "Kestdesk");
    ASSERT_FALSE(box.empty()) << "no question";
    EXPECT_EQ(openCount(), 0) << "the second copy opened the interface before it asked";
    // The line does record an open (so the count above could see one).
    ::close(::open(widget.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    EXPECT_EQ(openCount(), 1);

    ASSERT_TRUE(x.keysTo(box, {"Escape"}));
    EXPECT_EQ(second.waitExit(), 0);
    EXPECT_EQ(openCount(), 0) << "No ended it without opening anything";
    first.signal(SIGTERM);
    first.waitExit();
}

// A runs, B is started beside it without the question, A ends: a third copy
// is still asked, and B's record takes A's place in the lock.
TEST(ConsoleSecondCopy, ACopyStartedBesideKeepsTheLockWhenTheFirstEnds)
{
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    testsupport::XSession x;
    ASSERT_FALSE(x.display().empty());
    ConsoleUser user;
    testsupport::Program a(KESTDESK_BINARY, {}, user.env(x));
    ASSERT_TRUE(waitFor([&] { return readFile(user.lock()).find("show=") != std::string::npos; }));
    const long aPid = user.recordedPid();
    ASSERT_GT(aPid, 0);
    const std::string aWindow = x.waitWindow("^Kestdesk", 10000);
    ASSERT_FALSE(aWindow.empty());

    testsupport::Program b(KESTDESK_BINARY, {}, user.env(x, true));
    ASSERT_FALSE(x.waitWindow("^Kestdesk", 20000, {aWindow}).empty()) << "B did not start";
    EXPECT_EQ(user.recordedPid(), aPid) << "the record stays A's while A runs";
    a.signal(SIGTERM);
    EXPECT_NE(a.waitExit(), -1);

    testsupport::Program c(KESTDESK_BINARY, {}, user.env(x));
    const std::string box = secondcopy::waitQuestion(x, c.pid(), "Kestdesk");
    ASSERT_FALSE(box.empty()) << "the third copy started without the question";
    ASSERT_TRUE(x.keysTo(box, {"Escape"}));
    EXPECT_EQ(c.waitExit(), 0);

    EXPECT_TRUE(waitFor([&] {
        const long pid = user.recordedPid();
        return pid > 0 && pid != aPid;
    })) << readFile(user.lock());
    b.signal(SIGTERM);
    EXPECT_NE(b.waitExit(), -1);
}

} // namespace
