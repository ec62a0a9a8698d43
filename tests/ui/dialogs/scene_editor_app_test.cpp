// The scene editor with the real application object: the core tells it of
// deletes, clears and loads while an edit is open (run under ASan too), and
// Save takes a playing scene off its player before it rebuilds the frames.
#include <chrono>
#include <filesystem>
#include <thread>
#include "manager/engine/SceneManager.h"
#include "tests/manager/app/AppTestSupport.h"
#include "tests/ui/QtTestEnv.h"
#include "ui/devices/DeviceListWnd.h"
#include "ui/devices/DeviceWnd.h"
#include "ui/dialogs/EditSceneDialog.h"
#include <QDir>
#include <QImage>

using namespace scene_editor;

namespace {

class EditorDialogs : public RecordingDialogs {
public:
    KestlibSceneEditor* sceneEditor(bool create) override
    {
        if (!editor && create) editor.reset(createSceneEditor());
        return editor.get();
    }
    std::unique_ptr<KestlibSceneEditor> editor;
};

template <class F>
void waitFor(F done)
{
    // Bounded by the test's own time-out; no timing is asserted.
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class EditorApp : public AppFixture {
protected:
    void SetUp() override
    {
        qtTestApp();
        AppFixture::SetUp();
        theMgrBase.m_dialogs = &editors;
        buildShow(theMgrBase);
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        editors.editor.reset();
    }
    EditSceneDialog* dlg() const { return static_cast<SceneEditorWindow*>(editors.editor.get())->dialog(); }
    // What the window would send if the user kept clicking.
    void pokeEverything()
    {
        for (int id : {int(IDC_ADD_FRAME), int(IDC_MOVE_UP), int(IDC_SELECT_TARGETS), int(IDOK)})
            dlg()->dispatch(id, DlgEvent::Clicked);
        dlg()->dispatch(IDC_FRAMES, DlgEvent::ListClick);
        dlg()->dispatch(IDC_SEQUENCE, DlgEvent::SelChange);
        dlg()->dispatch(IDC_ACTION, DlgEvent::SelChange);
    }
    DMXScene* byName(const char* name)
    {
        for (auto it = theMgrBase.scenes(); it.hasNext();) {
            DMXScene* s = it.next();
            if (s->name() == name) return s;
        }
        for (auto it = theMgrBase.effects(); it.hasNext();) {
            DMXScene* s = it.next();
            if (s->name() == name) return s;
        }
        return nullptr;
    }
    EditorDialogs editors;
};

} // namespace

TEST_F(EditorApp, DeletingTheEditedSceneCancelsTheEdit)
{
    DMXScene* intro = byName("Intro");
    theMgrBase.dlgEditScene(intro, nullptr);
    ASSERT_TRUE(dlg()->editing());
    dlg()->host()->setText(IDC_NAME, "Renamed");
    theMgrBase.sceneDelete(intro);
    EXPECT_FALSE(dlg()->editing());
    EXPECT_EQ(dlg()->scene(), nullptr);
    EXPECT_FALSE(dlg()->IsWindowVisible());
    pokeEverything();
    EXPECT_EQ(byName("Renamed"), nullptr);

    // A copy whose group goes is saved without it.
    DMXScene* verse = byName("Verse");
    DMXSceneGroup* songs = verse->group();
    ASSERT_NE(songs, nullptr);
    theMgrBase.dlgCloneScene(verse, nullptr);
    theMgrBase.sceneGroupDelete(songs);
    dlg()->host()->setText(IDC_NAME, "Verse 2");
    dlg()->dispatch(IDOK, DlgEvent::Clicked);
    DMXScene* copy = byName("Verse 2");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->group(), nullptr);

    // A device that goes leaves the effect being edited.
    DMXScene* strobe = byName("Strobe");
    theMgrBase.dlgEditScene(strobe, nullptr);
    ASSERT_EQ(dlg()->devices().size(), 1u);
    theMgrBase.deviceRemove(DMXDevice::find(1));
    EXPECT_TRUE(dlg()->devices().empty());
    dlg()->dispatch(IDC_POS_TOP, DlgEvent::Clicked);   // snapshots with what is left
    dlg()->dispatch(IDOK, DlgEvent::Clicked);
    EXPECT_EQ(strobe->getDeviceCount(), 0);
}

TEST_F(EditorApp, LoadingAShowWhileEditingCancelsTheEdit)
{
    const vexa::VXString path = (std::filesystem::temp_directory_path() /
                                 ("kest-editor-" + std::to_string(::getpid()) + ".hsq")).string();
    ASSERT_EQ(theMgrBase.saveConfig(path), 0u);
    for (int op : {KestlibSceneEditor::Edit, KestlibSceneEditor::Create, KestlibSceneEditor::EffectFromScene}) {
        DMXScene* intro = byName("Intro");
        if (op == KestlibSceneEditor::Edit)
            theMgrBase.dlgEditScene(intro, nullptr);
        else if (op == KestlibSceneEditor::Create)
            theMgrBase.dlgCreateScene(nullptr, false);
        else
            theMgrBase.dlgCreateEffectFromScene(intro, nullptr);
        ASSERT_TRUE(dlg()->editing()) << op;
        dlg()->host()->setText(IDC_NAME, "Edited");
        ASSERT_EQ(theMgrBase.loadConfig(path), 0u) << op;
        EXPECT_FALSE(dlg()->editing()) << op;
        EXPECT_EQ(dlg()->scene(), nullptr) << op;
        pokeEverything();
        EXPECT_EQ(byName("Edited"), nullptr) << op;
        ASSERT_NE(byName("Intro"), nullptr);
    }
    std::filesystem::remove(path.c_str());
}

TEST_F(EditorApp, SaveTakesAPlayingSceneOffItsPlayerFirst)
{
    theMgrBase.setStopTimeouts({200, 200});
    theMgrBase.startThreads();
    DMXScene* verse = byName("Verse");   // loops for ever
    verse->getFrameSet(0)->addFrame(fadeFrame(5.0, {{1, 0, 10}}));
    theMgrBase.scenePlay(verse, nullptr);
    waitFor([&] { return verse->status() == DMXScene::Running; });
    theMgrBase.dlgEditScene(verse, nullptr);
    EXPECT_FALSE(theMgrBase.scenePlayer()->enabled());
    dlg()->dispatch(IDC_ADD_FRAME, DlgEvent::Clicked);
    dlg()->dispatch(IDOK, DlgEvent::Clicked);
    EXPECT_EQ(theMgrBase.scenePlayer()->scene(), nullptr) << "the player let go of the old frames";
    EXPECT_EQ(verse->getFrameSet(0)->getFrameCount(), 3);
    EXPECT_TRUE(theMgrBase.scenePlayer()->enabled());
    theMgrBase.scenePlay(verse, nullptr);   // plays the new frames
    waitFor([&] { return verse->status() == DMXScene::Running; });
    theMgrBase.sceneStop(verse, nullptr, true);
}

// The device list as the effect's device chooser, painted: while the editor
// holds an effect its devices are drawn marked (the window and a frame round
// the picture in the selection colour, a white tick in the picture's corner)
// and the others plain grey; in select mode a click marks a device too; once
// the editor is closed every device is plain. KEST_GRAB_DIR, when set,
// receives each picture.
TEST_F(EditorApp, TheEffectsDeviceChooserMarksTheChosenDevicesAndLeavesTheOthersPlain)
{
    DeviceListWnd list;
    ASSERT_TRUE(list.create(nullptr, 0, 0));
    list.resize(400, 420);
    struct Wired {
        explicit Wired(DeviceListWnd* l) { theMgrBase.m_deviceListWnd = l; }
        ~Wired() { theMgrBase.m_deviceListWnd = nullptr; }
    } wired(&list);
    list.onRefresh();
    ASSERT_NE(list.findDeviceWnd(1), nullptr);
    ASSERT_NE(list.findDeviceWnd(2), nullptr);

    auto colour = [](QRgb c) { return COLORREF(qRed(c) | qGreen(c) << 8 | qBlue(c) << 16); };
    // What a device's window shows: its border, the picture's edge, the
    // badge's corner and the tick's bend.
    struct Look {
        COLORREF border, edge, badge, tick;
    };
    auto look = [&](const QImage& img, int id) {
        DeviceWnd* w = list.findDeviceWnd(id);
        const QPoint at = w->mapTo(&list, QPoint(0, 0));
        DeviceImageWnd* picture = w->imageWnd();
        const QPoint p = picture->mapTo(&list, QPoint(0, 0));
        const CRect badge = devrules::chosenBadge(picture->getClientRect());
        return Look{colour(img.pixel(at)), colour(img.pixel(p + QPoint(1, picture->height() / 2))),
                    colour(img.pixel(p + QPoint(badge.right - 1, badge.top))),
                    colour(img.pixel(p + QPoint(badge.left + 6, badge.top + 11)))};
    };
    auto paint = [&](const char* name) {
        const QImage img = list.grab().toImage();
        if (const char* dir = std::getenv("KEST_GRAB_DIR")) img.save(QDir(dir).filePath(QString(name) + ".png"));
        return img;
    };
    auto marked = [&](const Look& l) {
        return l.border == devrules::kSelectionColor && l.edge == devrules::kSelectionColor &&
               l.badge == devrules::kSelectionColor && l.tick == devrules::kCheckColor;
    };
    auto plain = [&](const Look& l) {
        return l.border == devrules::kPlainColor && l.badge != devrules::kSelectionColor &&
               l.tick != devrules::kCheckColor;
    };

    // Strobe uses the par (1), not the spot (2).
    theMgrBase.dlgEditScene(byName("Strobe"), nullptr);
    ASSERT_TRUE(dlg()->editing());
    QImage img = paint("chooser-effect-open");
    EXPECT_TRUE(marked(look(img, 1))) << std::hex << look(img, 1).border << " " << look(img, 1).tick;
    EXPECT_TRUE(plain(look(img, 2))) << std::hex << look(img, 2).border << " " << look(img, 2).badge;

    // Choosing: a click on the spot marks it as well.
    dlg()->dispatch(IDC_SELECT_DEVICES, DlgEvent::Clicked);
    theMgrBase.deviceSelect(DMXDevice::find(2), 1);
    img = paint("chooser-spot-clicked");
    EXPECT_TRUE(marked(look(img, 1)));
    EXPECT_TRUE(marked(look(img, 2)));
    theMgrBase.deviceSelect(DMXDevice::find(1), 1);
    img = paint("chooser-par-clicked-off");
    EXPECT_TRUE(plain(look(img, 1)));
    EXPECT_TRUE(marked(look(img, 2)));

    // Closed: no choice is shown any more.
    dlg()->dispatch(IDC_SELECT_DEVICES, DlgEvent::Clicked);
    dlg()->dispatch(IDCANCEL, DlgEvent::Clicked);
    EXPECT_FALSE(dlg()->editing());
    img = paint("chooser-closed");
    EXPECT_TRUE(plain(look(img, 1)));
    EXPECT_TRUE(plain(look(img, 2)));
}

