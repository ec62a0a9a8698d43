// The remote's windows offscreen: the button window draws its groups and
// state frames where the layout puts them, and a press and release on one
// button sends one command. The list windows have no close box and stay
// when the desktop asks them to close, are laid out for the size they first
// show at, and a click not carried out is said over its own window.
#include <gtest/gtest.h>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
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

// Answers the message boxes that the program shows while it runs, with
// `button` (NoButton: Enter, as a stray key would), noting the text and the
// window each opened over.
class BoxAnswerer {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton button)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, button] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box != m_answered) {
                    m_answered = box;
                    text = box->text();
                    over = box->parentWidget();
                    if (button == QMessageBox::NoButton) QTest::keyClick(box, Qt::Key_Return);
                    else box->done(button);
                }
        });
        m_timer.start(20);
    }
    QString text;
    QWidget* over = nullptr;

private:
    QTimer m_timer;
    QPointer<QMessageBox> m_answered;
};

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

TEST_F(RemoteWindows, ListWindowsHaveNoCloseBoxAndStayWhenTheDesktopClosesThem)
{
    for (EffectListWnd* w : {main->scenesWnd(), main->effectsWnd()}) {
        const Qt::WindowFlags f = w->windowFlags();
        EXPECT_TRUE(f & Qt::WindowTitleHint) << w->title().c_str();
        EXPECT_FALSE(f & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowSystemMenuHint))
            << w->title().c_str();
        // As the desktop's window menu or Alt+F4 asks.
        EXPECT_FALSE(w->close()) << w->title().c_str();
        EXPECT_TRUE(w->isVisible()) << w->title().c_str();
        EXPECT_TRUE(w->hasWindow()) << w->title().c_str();
    }
    // The program's end takes them down, their placement stored.
    ASSERT_TRUE(main->close());
    for (EffectListWnd* w : {main->scenesWnd(), main->effectsWnd()}) {
        EXPECT_FALSE(w->isVisible()) << w->title().c_str();
        EXPECT_EQ(placement.getInteger(placementSection("Kestpilot", w->title()), "visible", -1), 1)
            << w->title().c_str();
    }
}

TEST_F(RemoteWindows, AClickNotCarriedOutIsSaidOverItsOwnWindow)
{
    // No manager: the start cannot be carried out. The notice comes once
    // the click is done; the test reads and answers it.
    BoxAnswerer answer(QMessageBox::Ok);
    const auto& b = scenes->model().groups()[0].buttons[0].rect;   // "Intro", not playing
    QTest::mouseClick(scenes, Qt::LeftButton, {}, QPoint(b.left + 5, b.top + 5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !answer.text.isEmpty(); }, 5000));
    EXPECT_EQ(answer.over, scenes);
    const QString& text = answer.text;
    EXPECT_TRUE(text.startsWith("Scene &quot;Intro&quot; was not started: there is no link to the manager."))
        << text.toStdString();
}

TEST_F(RemoteWindows, TheExitQuestionIsAskedOverTheMainWindow)
{
    main->setAskOnClose(true);
    BoxAnswerer answer(QMessageBox::No);
    EXPECT_FALSE(main->close());
    EXPECT_EQ(answer.text, "Exit program?");
    EXPECT_EQ(answer.over, main.get());
    // No: everything stays.
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(scenes->isVisible());
    main->setAskOnClose(false);
}

// The remote's exit darkens nothing: unlike the manager's and the consoles'
// question, Enter answers Yes.
TEST_F(RemoteWindows, EnterOnTheExitQuestionExits)
{
    main->setAskOnClose(true);
    BoxAnswerer enter(QMessageBox::NoButton);
    EXPECT_TRUE(main->close());
    EXPECT_EQ(enter.text, "Exit program?");
    main->setAskOnClose(false);
}

TEST(RemoteWindowsFirstShown, ListsAreLaidOutForTheSizeTheyFirstShowAt)
{
    qtTestApp();
    VNMemoryPlacementStore placement;
    for (const char* title : {"Scenes", "Effects"}) {
        const vexa::VXString section = placementSection("Kestpilot", title);
        for (auto [name, value] : {std::pair("visible", 1), {"xpos", 10}, {"ypos", 10}, {"width", 330},
                                   {"height", 200}, {"state", 1}})
            placement.setInteger(section, name, value);
    }
    KestpilotCore core;
    RemoteMainWnd main(core, placement);
    main.setAskOnClose(false);
    core.setView(&main);
    // The lists fill before the windows exist, as when the manager's dump
    // arrives first.
    for (int i = 0; i < 4; ++i) core.handleNotification(sceneMsg(1, i + 1, 1, 0, "Scene", 0x6496C8));
    ASSERT_TRUE(main.open());
    EffectListWnd& scenes = *main.scenesWnd();
    ASSERT_EQ(scenes.width(), 330);
    // Three buttons a row at x = 4, 104, 204, the fourth below: painted
    // without any resize since.
    const QImage img = grabImage(scenes);
    const auto& buttons = scenes.model().groups()[0].buttons;
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[2].rect.left, 204);
    EXPECT_EQ(buttons[3].rect.left, 4);
    EXPECT_GT(buttons[3].rect.top, buttons[2].rect.top);
    for (const auto& button : buttons)
        EXPECT_EQ(pixelAt(img, button.rect.left + 6, button.rect.top + 6), 0x6496C8u) << button.rect.left;
    core.setView(nullptr);
}

}  // namespace
