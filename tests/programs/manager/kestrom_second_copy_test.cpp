// Two copies of kestrom with one user's settings, on a display server of
// their own (Xvfb): the second asks before it opens anything, names what
// the first holds, ends with 0 on No and starts on Yes; with
// KEST_ALLOW_SECOND_COPY=1 it starts without asking. Enter answers No.
#include <gtest/gtest.h>
#include <cstdio>
#include "tests/programs/common/second_copy_question.h"
#include "tests/support/child_program.h"
#include "tests/support/port_reservation.h"
#include "tests/support/program_files.h"
#include "tests/support/scratch_folder.h"

namespace {

using testsupport::onPath;
using testsupport::readFile;

class SecondCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
        xvfb = std::make_unique<testsupport::Program>(
            "/usr/bin/env",
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        const std::string number = xvfb->line(0);
        ASSERT_FALSE(number.empty()) << xvfb->line(1);
        display = ":" + number;
        testsupport::PortReservation reserved;
        port = reserved.port();
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        if (xvfb) xvfb->signal(SIGTERM);
    }
    std::vector<std::string> env(const char* allow) const
    {
        const std::string d = scratch.path;
        return {"KEST_ALLOW_SECOND_COPY=" + std::string(allow), "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb",
                "HOME=" + d, "XDG_DATA_HOME=" + d + "/data", "XDG_CONFIG_HOME=" + d + "/config",
                "KEST_DATA_ROOT=" + d + "/data", "KEST_SETTINGS_ROOT=" + d + "/config",
                "KESTROM_PORT=" + std::to_string(port), "KESTROM_DISCOVERY_PORT=1", "KESTROM_DISCOVERY_NOTIFY_PORT=1",
                testsupport::displayLeakSuppressions(d)};
    }
    std::string lockText() const { return readFile(scratch.path + "/config/DMXGlimmerhall/Kestrom.lock"); }
    std::string logText() const { return readFile(scratch.path + "/data/DMX Glimmerhall/Kestrom.log"); }
    // Up to 20 s for `what` to hold.
    template <class F>
    static bool waitFor(F what)
    {
        for (int i = 0; i < 200; ++i) {
            if (what()) return true;
            vexa::VXThread::sleep(100);
        }
        return false;
    }
    static int count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // The visible windows whose title matches, one id a line.
    std::string windows(const std::string& pattern) const
    {
        std::string out;
        const std::string cmd = "DISPLAY=" + display + " xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[128];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return out;
    }
    int xdotool(std::vector<std::string> args) const
    {
        args.insert(args.begin(), "xdotool");
        testsupport::Program p("/usr/bin/env", args, {"DISPLAY=" + display});
        return p.waitExit();
    }
    // Starts the first copy and waits until its record names its port.
    std::unique_ptr<testsupport::Program> startFirst()
    {
        auto first = std::make_unique<testsupport::Program>(KESTROM_PATH, std::vector<std::string>{}, env(""));
        EXPECT_TRUE(waitFor([&] { return lockText().find("port=" + std::to_string(port)) != std::string::npos; }))
            << lockText() << logText();
        return first;
    }

    ScratchFolder scratch;
    std::unique_ptr<testsupport::Program> xvfb;
    std::string display;
    int port = 0;
};

TEST_F(SecondCopy, AsksBeforeItStartsNoEndsItYesStartsIt)
{
    auto first = startFirst();
    ASSERT_NE(lockText().find("pid="), std::string::npos);

    testsupport::Program second(KESTROM_PATH, {}, env(""));
    ASSERT_TRUE(waitFor([&] { return logText().find("another copy is running") != std::string::npos; })) << logText();
    // The question carries the program's own name as its title; the first
    // copy's window is "Kestrom - ...".
    std::string box;
    ASSERT_TRUE(waitFor([&] {
        box = windows("^kestrom$");
        return !box.empty();
    }));
    box = box.substr(0, box.find('\n'));
    ASSERT_EQ(xdotool({"windowfocus", "--sync", box, "key", "Escape"}), 0);
    EXPECT_EQ(second.waitExit(), 0);
    EXPECT_NE(logText().find("another copy is running; not started"), std::string::npos) << logText();
    // The first copy still runs and still holds its record.
    EXPECT_NE(lockText().find("port=" + std::to_string(port)), std::string::npos);

    // Yes, chosen on purpose, starts it beside the first.
    testsupport::Program third(KESTROM_PATH, {}, env(""));
    ASSERT_TRUE(waitFor([&] {
        box = windows("^kestrom$");
        return !box.empty();
    }));
    box = box.substr(0, box.find('\n'));
    ASSERT_EQ(xdotool({"windowfocus", "--sync", box, "key", "alt+y"}), 0);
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

// Enter on the question answers No, as on the consoles' question.
TEST(SecondCopyQuestion, EnterOnTheQuestionAnswersNo)
{
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    secondcopy::enterAnswersNo({KESTROM_PATH, "Kestrom", "kestrom",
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
