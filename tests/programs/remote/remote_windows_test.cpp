// The remote's windows offscreen: the button window draws its groups and
// state frames where the layout puts them, and a press and release on one
// button sends one command.
#include <gtest/gtest.h>
#include <QTest>
#include <cstdlib>
#include "../../ui/QtTestEnv.h"
#include "interfaces/clients/KestromProtocol.h"
#include "programs/remote/RemoteWindows.h"

namespace {

vexa::VXMsg sceneMsg(int kind, int id, int group, int state, const char* name, unsigned bg)
{
    vexa::VXMsg m(kestrom::MSG_NOTIFY);
    for (auto f : {vexa::VXMsgField(47, 3), vexa::VXMsgField(17, kind), vexa::VXMsgField(11, id),
                   vexa::VXMsgField(87, name), vexa::VXMsgField(174, state), vexa::VXMsgField(83, 0xFFFFFFu),
                   vexa::VXMsgField(84, bg), vexa::VXMsgField(181, group)})
        m.add(f);
    return m;
}

vexa::VXMsg groupMsg(int kind, int id, const char* name)
{
    vexa::VXMsg m(kestrom::MSG_NOTIFY);
    for (auto f : {vexa::VXMsgField(47, 11), vexa::VXMsgField(17, kind), vexa::VXMsgField(11, id),
                   vexa::VXMsgField(87, name), vexa::VXMsgField(83, 0xFFFFFFu)})
        m.add(f);
    return m;
}

class RemoteWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtTestApp();
        main = std::make_unique<RemoteMainWnd>(core, placement);
        main->setAskOnClose(false);
        core.setView(main.get());
        ASSERT_TRUE(main->create(nullptr, CRect(0, 0, 800, 600), "Kestpilot", true));
        scenes = main->scenesWnd();
        ASSERT_NE(scenes, nullptr);
        scenes->setPositionAndSize(CRect(0, 0, 330 + 20, 200));
        core.handleNotification(groupMsg(1, 1, "Songs"));
        core.handleNotification(groupMsg(1, 2, "Finale"));
        const char* names[] = {"Intro", "Verse", "Chorus", "Bridge", "Outro", "Encore", "Blackout"};
        for (int i = 0; i < 7; ++i) core.handleNotification(sceneMsg(1, i + 1, 1, i % 4, names[i], 0x6496C8));
        core.handleNotification(sceneMsg(1, 8, 2, 0, "Bows", 0x3C3C3C));
        QApplication::processEvents();
    }
    void TearDown() override { core.setView(nullptr); }

    VNMemoryPlacementStore placement;
    KestpilotCore core;
    std::unique_ptr<RemoteMainWnd> main;
    EffectListWnd* scenes = nullptr;
};

TEST_F(RemoteWindows, ButtonsAndGroupsAreDrawnWithTheirStateFrames)
{
    const QImage img = grabImage(*scenes);
    if (const char* out = std::getenv("KEST_GRAB_DIR")) img.save(QString(out) + "/remote-scenes.png");
    const auto& g = scenes->model().groups();
    ASSERT_EQ(g.size(), 2u);
    // Frames by state (buttons 1..4 have states 0..3), fills inside.
    for (int i = 0; i < 4; ++i) {
        const RemoteRect& r = g[0].buttons[size_t(i)].rect;
        EXPECT_EQ(pixelAt(img, r.left + 10, r.top), EffectListModel::frameColour(i)) << i;
        EXPECT_EQ(pixelAt(img, r.left + 6, r.top + 6), 0x6496C8u) << i;
    }
    // Group backgrounds alternate; the window's own is darker.
    EXPECT_EQ(pixelAt(img, g[0].rect.right - 2, g[0].rect.bottom - 2), 0x646464u);
    EXPECT_EQ(pixelAt(img, g[1].rect.right - 2, g[1].rect.bottom - 2), 0x505050u);
    EXPECT_EQ(pixelAt(img, 5, g[1].rect.bottom + 5), EffectListWnd::kBackground);

    const QImage mainImg = grabImage(*main);
    if (const char* out = std::getenv("KEST_GRAB_DIR")) mainImg.save(QString(out) + "/remote-main.png");
    EXPECT_EQ(pixelAt(mainImg, 5, 5), 0x505050u);
    EXPECT_EQ(main->statusText(), "Searching");
}

TEST_F(RemoteWindows, PressAndReleaseOnOneButtonOnly)
{
    const auto& b1 = scenes->model().groups()[0].buttons[0].rect;
    const auto& b2 = scenes->model().groups()[0].buttons[1].rect;
    QTest::mousePress(scenes, Qt::LeftButton, {}, QPoint(b1.left + 5, b1.top + 5));
    EXPECT_EQ(scenes->pressedId(), 1);
    QTest::mouseRelease(scenes, Qt::LeftButton, {}, QPoint(b2.left + 5, b2.top + 5));
    EXPECT_EQ(scenes->pressedId(), -1);
    // Empty space: nothing remembered.
    QTest::mousePress(scenes, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(scenes->pressedId(), -1);
}

}  // namespace
