// The scene editor on its real window, offscreen: opened through the
// application's editor, rows picked with the mouse and the keyboard, the
// rig following, Escape as Cancel. KEST_GRAB_DIR, when set, receives a
// picture of the open editor.
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include "SceneEditorTestRig.h"
#include "platform/vexaframe/CColorListCtrl.h"
#include "tests/ui/BoxAnswerer.h"
#include "tests/ui/QtTestEnv.h"

using namespace scene_editor;

namespace {

// Runs the editor on a real Qt dialog over two devices with two channels each. The window owns the
// fake core, so the core pointer here is good only until editor is reset, while the scene stays
// with the fixture.
struct QtEditor : ::testing::Test {
    FakeCore* core = nullptr;
    std::unique_ptr<SceneEditorWindow> editor;
    std::unique_ptr<DMXScene> scene;
    DMXUniverse* universe = nullptr;

    void SetUp() override
    {
        // Qt needs its application object before the first widget is made, so this comes ahead of
        // everything else.
        qtTestApp();
        universe = new DMXUniverse();
        universe->uuid("editor-qt-universe");
        DMXUniverse::add(universe);
        for (int id : {1, 2}) {
            auto* d = new DMXDevice();
            d->id(id);
            d->name(id == 1 ? "Par left" : "Par right");
            // Two channels per device put the bases at 1 and 3, so the devices do not share an
            // address in the universe.
            d->base(1 + (id - 1) * 2);
            d->setChannelCount(2);
            d->getChannel(0)->type(DMXChannel::Dimmer);
            d->getChannel(1)->type(DMXChannel::Red);
            universe->addDevice(d);
            DMXDevice::add(d);
        }
        auto c = std::make_unique<FakeCore>();
        // The raw pointer is taken before the move, since c is empty afterwards.
        core = c.get();
        editor = std::make_unique<SceneEditorWindow>(std::move(c));
        scene = std::make_unique<DMXScene>();
        scene->id(12);
        scene->name("Blue wash");
        scene->bgColor(0xC86432);
        scene->fgColor(0xFFFFFF);
        scene->loopcount(2);
        scene->getStartFrameSet()->addFrame(frameOf(DMXFrame::Fade, 0.5, {{1, 0, 10}}));
        // The three rows differ in what they do to the rig: row 0 sets device 1, row 1 is a Delay
        // that leaves the rig as it is, and row 2 sets device 2 and waits for the beat.
        scene->addFrameSet(setOf({frameOf(DMXFrame::Fade, 1.0, {{1, 0, 200}, {1, 1, 50}}),
                                  frameOf(DMXFrame::Delay, 2.0),
                                  frameOf(DMXFrame::Fade, 0.75, {{2, 0, 255}}, DMXFrame::Beat)},
                                 1));
        scene->addFrameSet(setOf({frameOf(DMXFrame::Fade, 3.0, {{2, 1, 128}})}, 4));
        scene->addFrameSet(setOf({frameOf(DMXFrame::Delay, 1.0)}, 2));
    }

    void TearDown() override
    {
        // The editor goes first because it may still hold the scene and the devices. The scene
        // follows, then the devices and last the universe they were added to.
        editor.reset();
        scene.reset();
        DMXDevice::removeAll();
        DMXUniverse::removeAll();
    }

    // The cast relies on the editor running on a Qt host, which holds for this fixture. Without a
    // host the result is null, so tests check it before use.
    QDialog* window() const
    {
        auto* h = static_cast<QtDlgHost*>(editor->dialog()->host());
        return h ? h->dialogWidget() : nullptr;
    }
};

} // namespace

TEST_F(QtEditor, RowsFollowMouseAndKeyboardAndEscapeCancels)
{
    editor->open(KestlibSceneEditor::Edit, scene.get(), false, nullptr, nullptr);
    QDialog* w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Edit Scene / Effect");
    EXPECT_FALSE(core->playersEnabled);
    auto* list = w->findChild<CColorListCtrl*>();
    ASSERT_NE(list, nullptr);
    // Three rows show that the editor opened on the body: the start sequence has one frame, the
    // other two body parts one each.
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItemText(2, 1), "Beat");
    auto* seq = qobject_cast<QComboBox*>(static_cast<QtDlgHost*>(editor->dialog()->host())->control(IDC_SEQUENCE));
    ASSERT_NE(seq, nullptr);
    // Start, three body parts and end make five entries.
    EXPECT_EQ(seq->count(), 5);
    EXPECT_EQ(seq->currentText(), "Scene Body");

    QRect r2 = list->visualItemRect(list->topLevelItem(2));
    // An item view takes mouse events on its viewport, and visualItemRect answers in viewport
    // coordinates, so the click goes there and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r2.center());
    EXPECT_EQ(editor->dialog()->currentFrame(), 2);
    DMXDevice* right = DMXDevice::find(2);
    EXPECT_EQ(right->getChannelValue(0), 255) << "the rig follows the frame";
    // Row 2 has a value for device 2 alone. Showing a Fade sets the channels it does not name to
    // 0.
    EXPECT_EQ(DMXDevice::find(1)->getChannelValue(0), 0);
    auto* duration = qobject_cast<QLineEdit*>(static_cast<QtDlgHost*>(editor->dialog()->host())->control(IDC_DURATION));
    ASSERT_NE(duration, nullptr);
    EXPECT_EQ(duration->text(), "0.75");

    list->setFocus();
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(editor->dialog()->currentFrame(), 1) << "the keyboard moves the current frame too";
    EXPECT_EQ(duration->text(), "2.00");
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(editor->dialog()->currentFrame(), 0);
    // Two steps up lead from row 2 over the Delay to row 0, whose frame puts device 1 back at 200.
    EXPECT_EQ(DMXDevice::find(1)->getChannelValue(0), 200);

    if (const char* dir = std::getenv("KEST_GRAB_DIR")) {
        // Picks row 1 for the picture. The checks below do not depend on the selected row, so they
        // hold with and without it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(1)).center());
        w->grab().save(QString(dir) + "/scene-editor.png");
    }

    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(core->playersEnabled);
    // The -1 is what getChannelValue gives back when the frame has no value for that channel, so
    // 200 also proves that the value is still there.
    EXPECT_EQ(scene->getFrameSet(0)->getFrame(0)->getChannelValue(1, 0, -1), 200) << "cancel keeps the scene";

    // The same window is reused by the next open.
    editor->open(KestlibSceneEditor::Create, nullptr, true, nullptr, nullptr);
    // The pointer is compared to show that the dialog is hidden and shown again, not rebuilt.
    EXPECT_EQ(window(), w);
    EXPECT_TRUE(w->isVisible());
    // The open above asks for a new effect, and an effect without devices may not get frames.
    EXPECT_FALSE(editor->dialog()->host()->isEnabled(IDC_ADD_FRAME));
}

TEST_F(QtEditor, DeleteAndClearWhileTheWindowIsOpen)
{
    editor->open(KestlibSceneEditor::Edit, scene.get(), false, nullptr, nullptr);
    // The editor is told while the scene is still alive and has to let go of it then, because the
    // next line destroys it.
    editor->sceneDeleted(scene.get());
    scene.reset();
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(core->playersEnabled);
    editor->open(KestlibSceneEditor::Create, nullptr, false, nullptr, nullptr);
    // This time the editor holds a new scene that was never filed, and clearing the show has to
    // drop that one as well.
    editor->showCleared();
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(editor->dialog()->scene(), nullptr);
}

TEST_F(QtEditor, NewSceneTypedAndSavedWithTheButtons)
{
    editor->open(KestlibSceneEditor::Create, nullptr, false, nullptr, &core->sceneList);
    QDialog* w = window();
    ASSERT_NE(w, nullptr);
    auto* h = static_cast<QtDlgHost*>(editor->dialog()->host());
    auto* save = qobject_cast<QPushButton*>(h->control(IDOK));
    auto* add = qobject_cast<QPushButton*>(h->control(IDC_ADD_FRAME));
    auto* name = qobject_cast<QLineEdit*>(h->control(IDC_NAME));
    // qobject_cast gives null for a missing control or one of another class, so this stops the
    // test before a null is used.
    ASSERT_TRUE(save && add && name);
    EXPECT_FALSE(save->isEnabled());
    QTest::keyClicks(name, "Finale");
    EXPECT_TRUE(save->isEnabled()) << "a name enables Save";
    // A new Fade takes its values from the rig, so the 120 set here is what the saved frame must
    // hold further down.
    DMXDevice::find(1)->setChannelValue(0, vexa::VXValue(120), 255);
    QTest::mouseClick(add, Qt::LeftButton);
    QTest::mouseClick(add, Qt::LeftButton);
    auto* list = w->findChild<CColorListCtrl*>();
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetItemText(1, 0), "Fade");
    EXPECT_EQ(list->GetItemText(1, 2), "0.25");
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_FALSE(w->isVisible());
    ASSERT_EQ(core->filed.size(), 1u);
    DMXScene* s = core->filed[0].scene;
    EXPECT_EQ(s->name(), "Finale");
    ASSERT_EQ(s->getFrameSet(0)->getFrameCount(), 2);
    EXPECT_EQ(s->getFrameSet(0)->getFrame(1)->getChannelValue(1, 0, -1), 120);
    // The list handed to open is also the core's scene list. Save refreshes both, so the one
    // object counts two.
    EXPECT_EQ(core->sceneList.refreshes, 2);
}

TEST_F(QtEditor, SaveWithADurationThatIsNoNumberWarnsAndStaysOpen)
{
    editor->open(KestlibSceneEditor::Edit, scene.get(), false, nullptr, nullptr);
    QDialog* w = window();
    ASSERT_NE(w, nullptr);
    auto* h = static_cast<QtDlgHost*>(editor->dialog()->host());
    auto* duration = qobject_cast<QLineEdit*>(h->control(IDC_DURATION));
    auto* save = qobject_cast<QPushButton*>(h->control(IDOK));
    ASSERT_TRUE(duration && save);
    // The field shows the first row's duration, so its text is selected for the typing to replace
    // it and not add to it.
    duration->selectAll();
    QTest::keyClicks(duration, "abc");
    BoxAnswerer user({{"<b>Duration</b>", BoxAnswerer::Answer::Escape}});
    // The notice is modal and the click returns only after it is closed, so the click runs inside
    // the answerer, which closes the box with Escape.
    user.run([&] { QTest::mouseClick(save, Qt::LeftButton); });
    EXPECT_TRUE(user.allAnswered());
    EXPECT_TRUE(user.unexpected().empty());
    ASSERT_EQ(user.seen().size(), 1u);
    // Over the editor, and the editor is still open with the frame as it was.
    EXPECT_TRUE(user.seen()[0].hadOwner);
    EXPECT_TRUE(w->isVisible());
    EXPECT_DOUBLE_EQ(scene->getFrameSet(0)->getFrame(0)->duration(), 1.0);
    EXPECT_EQ(core->changes, 0);
}
