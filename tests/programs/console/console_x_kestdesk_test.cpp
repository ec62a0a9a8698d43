// Kestdesk under Xvfb: a fader dragged with the mouse reaches the DMX server,
// Exit ends the program within its bound and the fixed show file loads.
#include "ConsoleUnderX.h"

namespace {

TEST(ConsoleUnderX, KestdeskFaderReachesTheServerAndExitEndsIt)
{
    consolex::Result r;
    consolex::runConsole("Kestdesk", 20001, r);
    if (HasFatalFailure() || IsSkipped()) return;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_GT(r.firstValue, 0) << "the dragged fader did not reach the server";
    EXPECT_EQ(r.firstValue, r.deviceValue);
    // Stopping playback is bounded by 10 s of end sequences and 2 s more.
    EXPECT_GE(r.quitMs, 0);
    EXPECT_LT(r.quitMs, 15000);
    ASSERT_GE(r.questions.size(), 1u);
    EXPECT_EQ(r.questions[0], "Exit program?");
    // The show was saved on the way out and loads back in full.
    const vexa::VXString path = theMgrBase.consoleConfigPath();
    ASSERT_TRUE(vexa::VXFileInfo(path).isFile()) << path.c_str();
    theAppConfig.init(20001);
    ASSERT_EQ(theMgrBase.loadConfig(path), 0u);
    vexa::VXIntegerArray scenes;
    theMgrBase.sceneGetList(scenes, 1);
    EXPECT_EQ(scenes.size(), 16u);
    EXPECT_EQ(DMXUniverse::iterator().next()->devicecount(), 16);
    theMgrBase.clearConfig();
}

} // namespace
