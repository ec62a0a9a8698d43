// The shared program wiring: what it hooks into theMgrBase, that the
// players' news reach the pump's handler, and that unhooking leaves nothing
// behind (nor takes away what another owner installed).
#include <gtest/gtest.h>
#include "QtTestEnv.h"
#include "manager/Kestlib.h"
#include "platform/vexawin/VNUpdatePump.h"
#include "platform/vexawin/VNUpdateQueue.h"
#include "ui/KestlibImageTable.h"
#include "ui/KestlibProgram.h"
#include "ui/UiUpdateBridge.h"
#include "ui/dialogs/QtKestlibDialogs.h"
#include "ui/show/SceneListWnd.h"

namespace {

// Drives KestlibProgram through install and uninstall and watches the hooks it sets in the global
// theMgrBase. Between the two calls, player news goes from the observer into a queue, which the
// pump drains to its handler. TearDown clears the observer, images and dialogs even when a test
// stops early, so no hook points at a destroyed program.
struct KestlibProgramTest : ::testing::Test {
    void SetUp() override { qtTestApp(); }
    void TearDown() override
    {
        theMgrBase.setObserver(nullptr);
        theMgrBase.m_images = nullptr;
        theMgrBase.m_dialogs = nullptr;
    }
};

TEST_F(KestlibProgramTest, InstallHooksAndUninstallUnhooks)
{
    KestlibProgram program;
    EXPECT_EQ(program.pump(), nullptr);
    program.install();
    EXPECT_EQ(theMgrBase.observer(), &program.observer());
    EXPECT_EQ(theMgrBase.m_images, &program.images());
    EXPECT_EQ(kestlibImages(), &program.images());
    EXPECT_EQ(theMgrBase.m_dialogs, &program.dialogs());
    ASSERT_NE(program.pump(), nullptr);

    SceneListWnd scenes(1, false), effects(2, false);
    // Only the last two panels are given; uninstall has to forget them again, as both windows are
    // locals of this test.
    program.recordPanels({nullptr, nullptr, nullptr, &scenes, &effects});
    EXPECT_EQ(theMgrBase.m_sceneListWnd, &scenes);
    EXPECT_EQ(theMgrBase.m_effectListWnd, &effects);

    program.uninstall();
    EXPECT_EQ(theMgrBase.observer(), nullptr);
    EXPECT_EQ(theMgrBase.m_images, nullptr);
    EXPECT_EQ(theMgrBase.m_dialogs, nullptr);
    EXPECT_EQ(theMgrBase.m_sceneListWnd, nullptr);
    EXPECT_EQ(theMgrBase.m_effectListWnd, nullptr);
    EXPECT_EQ(program.pump(), nullptr);
    // A second call with nothing installed must do no harm.
    program.uninstall();
}

TEST_F(KestlibProgramTest, PlayersNewsReachTheHandler)
{
    KestlibProgram program;
    program.install();
    const EngineChannelChange change{nullptr, 4711, 2, 128};
    theMgrBase.observer()->channelsChanged(&change, 1);
    theMgrBase.observer()->beat(120);
    // News only waits in the queue until the pump drains it; the channel change and the beat then
    // arrive as one batch.
    EXPECT_TRUE(program.queue().pending());
    program.pump()->drainNow();
    EXPECT_EQ(program.pump()->batchesHandled(), 1u);
    EXPECT_FALSE(program.queue().pending());
}

TEST_F(KestlibProgramTest, UninstallKeepsWhatAnotherOwnerSet)
{
    KestlibProgram program;
    program.install();
    KestlibImageTable other;
    // Replaces the program's own table, so uninstall must compare before clearing: it may reset
    // only a hook that still points at its own object.
    theMgrBase.m_images = &other;
    program.uninstall();
    EXPECT_EQ(theMgrBase.m_images, &other);
}

TEST_F(KestlibProgramTest, SceneEditorComesFromTheEditorFactory)
{
    KestlibProgram program;
    program.install();
    KestlibSceneEditor* editor = theMgrBase.m_dialogs->sceneEditor(true);
    EXPECT_NE(editor, nullptr);
    // Both arguments lead to the same editor object, so the flag doesn't select a separate one.
    EXPECT_EQ(theMgrBase.m_dialogs->sceneEditor(false), editor);
    program.uninstall();
}

}
