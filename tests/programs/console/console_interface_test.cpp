// The standard console as built, on a display server of its own, driving a
// simulated Enttec DMX USB Pro widget on a pseudo-terminal that its
// controllers file names: what the widget receives, and what the title says
// while another program holds the widget and after it lets go.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include "tests/interfaces/FakeDevices.h"
#include "tests/support/child_program.h"
#include "tests/support/program_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/x_session.h"

namespace {

using testsupport::onPath;
using testsupport::writeFile;

class ConsoleInterface : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are not installed";
        ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(fake.pty().ok());
        writeFile(d + "/data/controllers.xml", "<controllers><controller id=\"1\" type=\"5\"><device>" + fake.path() +
                                                   "</device><name>Desk</name></controller></controllers>");
    }
    std::vector<std::string> env() const
    {
        return {"KEST_ALLOW_SECOND_COPY=", x.display(), "QT_QPA_PLATFORM=xcb", "HOME=" + d,
                "XDG_CONFIG_HOME=" + d + "/config", "XDG_DATA_HOME=" + d + "/data", "KEST_DATA_ROOT=" + d + "/data",
                "KEST_SETTINGS_ROOT=" + d + "/config", testsupport::displayLeakSuppressions(d)};
    }
    // The console's main window once its title ends in `state`.
    std::string waitTitle(const std::string& state, int ms)
    {
        return x.waitWindow("^Kestdesk.* - " + state + "$", ms);
    }
    // Ends the console and waits until the widget has handled all it was sent.
    void end(testsupport::Program& console)
    {
        console.signal(SIGTERM);
        EXPECT_NE(console.waitExit(), -1);
        EXPECT_TRUE(fake.drain());
    }
    // The widget repeats its last frame by itself: no frame comes twice in a
    // row, and the first is the fresh show's dark one (16 dimmers: the
    // shortest packet).
    void expectEachFrameOnce()
    {
        const auto packets = fake.dmxPackets();
        ASSERT_FALSE(packets.empty());
        EXPECT_EQ(packets.front(), std::vector<uint8_t>(25, 0));
        size_t repeats = 0;
        for (size_t i = 1; i < packets.size(); ++i) repeats += packets[i] == packets[i - 1];
        EXPECT_EQ(repeats, 0u) << packets.size() << " packets";
        EXPECT_EQ(fake.framingErrors(), 0);
    }

    testsupport::XSession x;
    FakeEnttecPro fake;
    ScratchFolder scratch;
    const std::string d = scratch.path;
};

TEST_F(ConsoleInterface, StartUpSendsEachFrameOnce)
{
    testsupport::Program console(KESTDESK_BINARY, {}, env());
    EXPECT_FALSE(waitTitle("Output: Desk", 20000).empty());
    end(console);
    expectEachFrameOnce();
}

TEST_F(ConsoleInterface, AHeldWidgetIsNamedInTheTitleAndTakenWhenItComesFree)
{
    // Another program holds the widget's line, as the drivers hold theirs.
    const int holder = ::open(fake.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    testsupport::Program console(KESTDESK_BINARY, {}, env());
    EXPECT_FALSE(waitTitle("No output: Desk held by another program", 20000).empty());
    EXPECT_EQ(fake.queries(), 0);
    EXPECT_TRUE(fake.dmxPackets().empty());

    ::close(holder);
    EXPECT_FALSE(waitTitle("Output: Desk", 10000).empty());
    // Taken, it gets the universe without a change of the user's.
    EXPECT_TRUE(fake.waitFor([&] { return !fake.dmxPackets().empty(); }));
    end(console);
    expectEachFrameOnce();
}

} // namespace
