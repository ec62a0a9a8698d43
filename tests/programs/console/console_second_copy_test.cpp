// Two copies of a console with one user's settings, on a display server of
// their own (Xvfb): the second asks before it opens its interfaces and ends
// with 0 on No; the first keeps its record, emptied when it ends.
#include <gtest/gtest.h>
#include <cstdio>
#include "tests/support/child_program.h"
#include "tests/support/program_files.h"
#include "tests/support/scratch_folder.h"

namespace {

using testsupport::onPath;
using testsupport::readFile;

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// Up to 20 s for `what` to hold.
template <class F>
bool waitFor(F what)
{
    for (int i = 0; i < 200; ++i) {
        if (what()) return true;
        vexa::VXThread::sleep(100);
    }
    return false;
}

struct Binary {
    const char* path;
    const char* program;   // its settings' name
    const char* title;     // the question's title: the executable's name
};

TEST(ConsoleSecondCopy, AsksBeforeItOpensTheInterfacesAndNoEndsIt)
{
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    for (const Binary& b : {Binary{KESTDESK_BINARY, "Kestdesk", "kestdesk"}, Binary{KESTHUE_BINARY, "Kesthue", "kesthue"}}) {
        testsupport::Program xvfb("/usr/bin/env",
                                  {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        const std::string number = xvfb.line(0);
        ASSERT_FALSE(number.empty()) << xvfb.line(1);
        const std::string display = "DISPLAY=:" + number;
        ScratchFolder scratch;
        const std::string d = scratch.path;
        const std::vector<std::string> env = {"KEST_ALLOW_SECOND_COPY=", display, "QT_QPA_PLATFORM=xcb", "HOME=" + d,
                                              "KEST_DATA_ROOT=" + d + "/data", "KEST_SETTINGS_ROOT=" + d + "/config",
                                              testsupport::displayLeakSuppressions(d)};
        const std::string lock = d + "/config/DMXGlimmerhall/" + b.program + ".lock";

        testsupport::Program first(b.path, {}, env);
        // Its show is named once its window is up.
        ASSERT_TRUE(waitFor([&] { return readFile(lock).find("show=") != std::string::npos; })) << readFile(lock);
        EXPECT_NE(readFile(lock).find(std::string("program=") + b.program), std::string::npos);

        testsupport::Program second(b.path, {}, env);
        std::string box;
        ASSERT_TRUE(waitFor([&] {
            const std::string ids = run(display + " xdotool search --onlyvisible --name '" + b.title + "' 2>/dev/null");
            for (size_t at = 0; at < ids.size();) {
                const size_t nl = ids.find('\n', at);
                const std::string id = ids.substr(at, nl - at);
                at = nl == std::string::npos ? ids.size() : nl + 1;
                if (run(display + " xdotool getwindowname " + id) == std::string(b.title) + "\n") box = id;
            }
            return !box.empty();
        })) << b.title;
        EXPECT_EQ(std::system((display + " xdotool windowfocus --sync " + box + " key Escape").c_str()), 0);
        EXPECT_EQ(second.waitExit(), 0) << b.title;
        EXPECT_NE(readFile(lock).find("show="), std::string::npos) << b.title;

        first.signal(SIGTERM);
        first.waitExit();
        xvfb.signal(SIGTERM);
    }
}

} // namespace
