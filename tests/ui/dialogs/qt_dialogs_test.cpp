// The Qt side of the dialogs: the core's dialog interface (QtKestlibDialogs)
// through the modal driver, and the real windows offscreen: the about box
// with and without its picture, and the device, channel and controller
// dialogs filled with a moving head and an Enttec Pro. With KEST_GRAB_DIR
// set, the grabs are written there as PNG files to look at.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QLineEdit>
#include <QTest>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QComboBox>
#include <QTimer>
#include <cstdlib>
#include "model/DMXScene.h"
#include "platform/vexaframe/CVexaApp.h"
#include "platform/vexakit/VXCommandLine.h"
#include "tests/manager/app/AppTestSupport.h"
#include "tests/ui/QtTestEnv.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/EditChannelDialog.h"
#include "ui/dialogs/EditControllerDialog.h"
#include "ui/dialogs/EditDeviceDialog.h"
#include "ui/dialogs/FileChooser.h"
#include "ui/dialogs/QtKestlibDialogs.h"

using vexa::VXString;

namespace {

// Runs the dialog modally on the real Qt host, grabs it once it shows and
// closes it with Escape.
template <class Dialog>
QImage grabModal(Dialog& dlg, const char* name, std::function<void(QWidget*)> before = {})
{
    QImage shot;
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        if (before)
            before(w);
        shot = w->grab().toImage();
        if (const char* dir = std::getenv("KEST_GRAB_DIR"))
            shot.save(QDir(dir).filePath(QString(name) + ".png"));
        w->close();
    });
    dlg.DoModal();
    return shot;
}

class QtDialogs : public AppFixture {
protected:
    void SetUp() override
    {
        qtTestApp();
        AppFixture::SetUp();
    }
};

struct CountingEditor : KestlibSceneEditor {
    explicit CountingEditor(int& alive) : alive(alive) { ++alive; }
    ~CountingEditor() override { --alive; }
    void open(Op, DMXScene*, bool, SceneWnd*, KestlibSceneListPanel*) override {}
    int& alive;
};

// A moving head in the rig: pan, tilt, their fine channels, a colour wheel
// with ranges, a gobo and a dimmer.
DMXDevice* movingHead(DMXUniverse* u)
{
    DMXDevice* d = addDevice(u, 1, "Spot 575 <Stage Left>", 17,
                             {DMXChannel::Pan, DMXChannel::PanFine, DMXChannel::Tilt, DMXChannel::TiltFine,
                              DMXChannel::ColorMode, DMXChannel::Gobo, DMXChannel::Shutter, DMXChannel::Dimmer});
    const char* names[] = {"Pan", "Pan fine", "Tilt", "Tilt fine", "Colour wheel", "Gobo wheel", "Shutter", "Dimmer"};
    for (int i = 0; i < 8; ++i)
        d->getChannel(i)->name(names[i]);
    DMXChannel* wheel = d->getChannel(4);
    const char* colours[] = {"Open", "Red", "Blue", "Green", "Rainbow"};
    for (int i = 0; i < 5; ++i) {
        DMXChannelRange r(i * 50, i * 50 + 49, i == 4 ? DMXChannelRange::Variable : DMXChannelRange::Static, colours[i]);
        const COLORREF c[] = {0xFFFFFF, 0x0000FF, 0xFF0000, 0x00FF00, 0x00FFFF};
        r.addColor(c[i]);
        wheel->addRange(r);
    }
    wheel->checkRanges(0, 255);
    return d;
}

} // namespace

TEST_F(QtDialogs, CoreInterfaceGoesToTheDialogs)
{
    DialogUser user;
    QtKestlibDialogs dialogs;

    user.answer = IDYES;
    EXPECT_TRUE(dialogs.askYesNo("<b>Exit program?</b>"));
    user.answer = IDNO;
    EXPECT_FALSE(dialogs.askYesNo("Save?"));
    dialogs.showMessage("<b>Gone</b>");
    EXPECT_EQ(user.boxes.back(), "<b>Gone</b>");
    EXPECT_EQ(user.types[0], unsigned(MB_YESNO | MB_ICONQUESTION));

    setFileChooser([](bool save, const VXString& filter, const VXString&) {
        return save ? VXString("/tmp/show.hsq") : VXString(filter);
    });
    EXPECT_EQ(dialogs.chooseFile(true, Kestlib::kConfigFilter, ".hsq"), "/tmp/show.hsq");
    setFileChooser({});

    // The scene editor comes from the factory once, and goes at shut-down.
    EXPECT_EQ(dialogs.sceneEditor(true), nullptr);
    int alive = 0;
    dialogs.setSceneEditorFactory([&] { return new CountingEditor(alive); });
    EXPECT_EQ(dialogs.sceneEditor(false), nullptr);   // only one already made
    KestlibSceneEditor* e = dialogs.sceneEditor(true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(dialogs.sceneEditor(false), e);
    dialogs.destroyEditors();
    EXPECT_EQ(alive, 0);

    // Modal dialogs: their results come back.
    DMXSceneGroup group;
    group.name("Songs");
    user.then([](CDialog&, MemoryDlgHost& h) {
        h.type(1011, "Encore");
        h.click(IDOK);
    });
    EXPECT_EQ(dialogs.editGroup(&group, nullptr), IDOK);
    EXPECT_EQ(group.name(), "Encore");
    EXPECT_EQ(dialogs.editController(nullptr), nullptr);   // cancelled by the driver
    EXPECT_EQ(dialogs.about(), IDCANCEL);
    auto* u = new DMXUniverse();
    u->uuid("0f1e2d3c-4b5a-4968-8776-655443322110");
    DMXUniverse::add(u);
    DMXDevice* d = addDevice(u, 3, "Par", 1, {DMXChannel::Dimmer});
    user.then([](CDialog&, MemoryDlgHost& h) {
        h.type(1512, "Par 64");
        h.click(IDOK);
    });
    EXPECT_TRUE(dialogs.editDevice(d));
    EXPECT_EQ(d->name(), "Par 64");
    EXPECT_FALSE(dialogs.editDevice(d));
    dialogs.orderScenes(1, nullptr);
    dialogs.orderDevices(nullptr);
    dialogs.insertDevices(nullptr);
    EXPECT_EQ(user.modalRuns, 8);

    dialogs.beginWaitCursor();
    dialogs.beginWaitCursor();
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    dialogs.endWaitCursor();
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    dialogs.endWaitCursor();
    dialogs.endWaitCursor();   // one too many does nothing
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Save As with a name typed without the extension: the file dialog itself
// adds ".hsq", so the question before a file is replaced is the dialog's,
// about the file that is written, and "No" writes nothing; the program adds
// nothing more and asks nothing more. A dialog that leaves the extension off
// (as a desktop's own may) gets the program's fallback: it adds ".hsq" and
// asks itself. Either question answers No to Enter, as Yes replaces the file,
// and carries the program's name, as every other box does.
TEST_F(QtDialogs, SaveAsAsksAboutTheFileWithItsExtension)
{
    CVexaApp program;
    program.displayName("Kestrom");
    enum Asker { Nobody, FileDialog, Program };
    struct Case {
        const char* typed;
        bool dialogAddsIt;                    // false: the dialog leaves the extension off
        QMessageBox::StandardButton answer;   // to the question, if any; NoButton: Enter
        Asker asker;
        const char* chosen;                   // empty: nothing chosen
    };
    const Case cases[] = {
        {"Tour", true, QMessageBox::No, FileDialog, ""},
        {"Tour", true, QMessageBox::Yes, FileDialog, "Tour.hsq"},
        {"Tour", true, QMessageBox::NoButton, FileDialog, ""},
        {"Tour.hsq", true, QMessageBox::No, FileDialog, ""},
        {"Encore", true, QMessageBox::No, Nobody, "Encore.hsq"},
        {"Live.show", true, QMessageBox::No, Nobody, "Live.show"},
        {"Tour", false, QMessageBox::No, Program, ""},
        {"Tour", false, QMessageBox::Yes, Program, "Tour.hsq"},
        {"Tour", false, QMessageBox::NoButton, Program, ""},
        {"Encore", false, QMessageBox::No, Nobody, "Encore.hsq"},
        {"Live.show", false, QMessageBox::No, Nobody, "Live.show"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.dialogAddsIt ? "" : " (no extension from the dialog)") +
                     " answered " + std::to_string(int(c.answer)));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QFile old(dir.filePath("Tour.hsq"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("<config/>");
        old.close();
        QtKestlibDialogs dialogs;
        QString question, title;
        Asker asker = Nobody;
        int questions = 0;
        QPointer<QMessageBox> answered;
        bool typed = false, rejected = false;
        QTimer drive;
        drive.setInterval(20);
        QObject::connect(&drive, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                if (box == answered) return;
                answered = box;
                ++questions;
                question = box->text();
                title = box->windowTitle();
                // The file dialog's own question is its child; the program's
                // comes once the file dialog has closed.
                asker = qobject_cast<QFileDialog*>(box->parentWidget()) ? FileDialog : Program;
                QPointer<QAbstractButton> b = box->button(c.answer);
                QPointer<QMessageBox> p(box);
                QMetaObject::invokeMethod(
                    box, [b, p, &c] {
                        if (c.answer == QMessageBox::NoButton && p) QTest::keyClick(p.data(), Qt::Key_Return);
                        else if (b) b->click();
                    },
                    Qt::QueuedConnection);
                return;
            }
            auto* fd = qobject_cast<QFileDialog*>(modal);
            if (!fd) return;
            if (!typed) {
                auto* edit = fd->findChild<QLineEdit*>("fileNameEdit");
                if (!edit) return;
                typed = true;
                if (!c.dialogAddsIt) fd->setDefaultSuffix(QString());
                edit->setText(dir.filePath(c.typed));
                // Queued: a question it raises runs its own loop, in which
                // this timer must go on.
                QMetaObject::invokeMethod(edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); }, Qt::QueuedConnection);
            } else if (!question.isEmpty() && !rejected) {
                // "No": the dialog stays for another name; the user gives up.
                rejected = true;
                fd->reject();
            }
        });
        drive.start();
        const VXString path = dialogs.chooseFile(true, Kestlib::kConfigFilter, Kestlib::kConfigExtension);
        drive.stop();
        EXPECT_EQ(std::string(path.c_str()), *c.chosen ? dir.filePath(c.chosen).toStdString() : std::string());
        EXPECT_EQ(asker, c.asker) << "asked by " << (asker == FileDialog ? "the file dialog" : "the program");
        EXPECT_EQ(questions, c.asker == Nobody ? 0 : 1) << question.toStdString();
        if (c.asker != Nobody) {
            EXPECT_TRUE(question.contains("Tour.hsq")) << question.toStdString();
            EXPECT_EQ(title.toStdString(), "Kestrom");
        }
        QFile kept(dir.filePath("Tour.hsq"));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("<config/>"));
    }
}

TEST_F(QtDialogs, AboutTextNamesTheProductAndTheLibraries)
{
    VXString text = AboutDialog::informationText();
    // The version as --version shows it.
    const std::string version = util::VXCommandLine::versionText(theAppConfig.getProductInfo().versionString().c_str());
    EXPECT_NE(text.find("Version " + VXString(version.c_str()) + "<br>"), std::string::npos) << text;
    EXPECT_NE(text.find("Kestcore"), std::string::npos);
    EXPECT_NE(text.find("Qt " + VXString(qVersion())), std::string::npos);
    EXPECT_NE(text.find("<a href=\"https://"), std::string::npos);

    // Product values come from a file: they are text, never markup.
    const VXString title = theAppConfig.getProductString("PRODUCT_TITLE");
    const VXString support = theAppConfig.getProductString("PRODUCT_SUPPORT_URL");
    theAppConfig.setProductValue("PRODUCT_TITLE", vexa::VXValue("A<script>&B"));
    theAppConfig.setProductValue("PRODUCT_SUPPORT_URL", vexa::VXValue("javascript:x()"));
    text = AboutDialog::informationText();
    EXPECT_NE(text.find("A&lt;script&gt;&amp;B"), std::string::npos);
    EXPECT_EQ(text.find("href"), std::string::npos);
    // An address of one character or none: the text ends after the product lines.
    theAppConfig.setProductValue("PRODUCT_SUPPORT_URL", vexa::VXValue("x"));
    text = AboutDialog::informationText();
    EXPECT_TRUE(text.endsWith("<br>"));
    theAppConfig.setProductValue("PRODUCT_TITLE", vexa::VXValue(title));
    theAppConfig.setProductValue("PRODUCT_SUPPORT_URL", vexa::VXValue(support));
}

TEST_F(QtDialogs, AboutBoxWithAndWithoutItsPicture)
{
    // Resource folders of our own: one whose image folder is empty, one
    // whose image folder holds a red "about.jpg".
    QTemporaryDir bare, pictured;
    ASSERT_TRUE(bare.isValid() && pictured.isValid());
    ASSERT_TRUE(QDir(bare.path()).mkpath("Images") && QDir(pictured.path()).mkpath("Images"));
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(QColor(200, 0, 0));
    ASSERT_TRUE(red.save(QDir(pictured.path()).filePath("Images/about.jpg"), "JPG"));
    const VXString resources = theAppConfig.getProductString("RESOURCE_FOLDER");
    auto useResources = [](const QString& folder) {
        theAppConfig.setProductValue("RESOURCE_FOLDER", vexa::VXValue(VXString(folder.toStdString())));
        theAppConfig.init(Kestlib::KindManager);
    };

    useResources(bare.path());
    {
        AboutDialog plain;
        QImage shot = grabModal(plain, "about-plain");
        ASSERT_FALSE(shot.isNull());
        EXPECT_FALSE(plain.picture().isLoaded());
        EXPECT_EQ(pixelAt(shot, 4, 4), 0xFFFFFFu);   // white without a picture
    }
    useResources(pictured.path());
    {
        AboutDialog withPicture;
        QImage shot = grabModal(withPicture, "about-picture");
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(withPicture.picture().isLoaded());
        unsigned p = pixelAt(shot, 4, 4);
        EXPECT_GT(int(p & 0xFF), 150);            // red, stretched over the corner
        EXPECT_LT(int((p >> 8) & 0xFF), 60);
    }
    useResources(QString::fromStdString(resources));
}

TEST_F(QtDialogs, DeviceChannelAndControllerWindowsToLookAt)
{
    auto* u = new DMXUniverse();
    u->uuid("3c2b1a09-8f7e-4d6c-9b5a-493827160504");
    u->name("Stage");
    DMXUniverse::add(u);
    DMXDevice* head = movingHead(u);

    EditDeviceDialog device(head);
    QImage d = grabModal(device, "device-moving-head");
    ASSERT_FALSE(d.isNull());
    EXPECT_GT(d.width(), 500);

    DMXChannel wheel(*head->getChannel(4));
    EditChannelDialog channel(&wheel);
    QImage c = grabModal(channel, "channel-colour-wheel");
    ASSERT_FALSE(c.isNull());

    DMXChannelRange rainbow(*wheel.getRange(1));
    EditRangeDialog range(&rainbow, DMXChannel::ColorMode);
    EXPECT_FALSE(grabModal(range, "range-red").isNull());

    // An Enttec Pro found by discovery, shown in the controller dialog.
    DMXController* pro = theMgrBase.controllerManager().createController(DMXController::TypeEnttecUSBPro, 0);
    ASSERT_NE(pro, nullptr);
    pro->name("ENTTEC DMX USB PRO #1");
    pro->setValue("device", vexa::VXValue("/dev/ttyUSB0"));
    EditControllerDialog controller(pro);
    QImage k = grabModal(controller, "controller-enttec-pro");
    ASSERT_FALSE(k.isNull());
    theMgrBase.controllerManager().deleteController(pro);

    // A new controller of type USB DMX with none found: the note says why.
    EditControllerDialog none(nullptr);
    QImage n = grabModal(none, "controller-usbdmx-none", [](QWidget* w) {
        for (auto* box : w->findChildren<QComboBox*>())
            if (box->count() == 7) {
                box->setCurrentIndex(DMXController::TypeUSBDMX);
                emit box->activated(DMXController::TypeUSBDMX);   // as a choice of the user's
            }
    });
    ASSERT_FALSE(n.isNull());
    // A DMX server's controller, shown for a rename.
    DMXController* server = theMgrBase.controllerManager().createController(DMXController::TypeDMXServer, 0);
    ASSERT_NE(server, nullptr);
    server->name("DMX Server #2");
    server->setValue("hostname", vexa::VXValue("192.168.10.20"));
    server->setValue("port", vexa::VXValue(40123));
    server->setValue("controller", vexa::VXValue(1));
    EditControllerDialog rename(server);
    EXPECT_FALSE(grabModal(rename, "controller-dmx-server").isNull());
    theMgrBase.controllerManager().deleteController(server);

    AboutDialog about;   // over the product's own picture, when it has one
    EXPECT_FALSE(grabModal(about, "about-product").isNull());
}

TEST_F(QtDialogs, TypingACountMovesTheDefaultButtonInTheRealDialog)
{
    auto* u = new DMXUniverse();
    u->uuid("4d3c2b1a-0f9e-4d8c-9b7a-695847362514");
    DMXUniverse::add(u);
    DMXDevice* d = addDevice(u, 5, "Par", 1, {DMXChannel::Dimmer, DMXChannel::Red});
    EditDeviceDialog dlg(d);
    bool before = false, after = false, okOff = false;
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        QPushButton *ok = nullptr, *set = nullptr;
        for (auto* b : w->findChildren<QPushButton*>()) {
            if (b->text() == "OK")
                ok = b;
            if (b->text() == "Set Channels")
                set = b;
        }
        QLineEdit* count = nullptr;
        for (auto* e : w->findChildren<QLineEdit*>())
            if (e->text() == "2")
                count = e;
        if (!ok || !set || !count) {
            w->close();
            return;
        }
        before = ok->isDefault() && !set->isDefault();
        count->selectAll();
        QTest::keyClicks(count, "4");
        after = set->isDefault() && !ok->isDefault();
        okOff = !ok->isEnabled();
        w->close();
    });
    dlg.DoModal();
    EXPECT_TRUE(before);
    EXPECT_TRUE(after);
    EXPECT_TRUE(okOff);
    EXPECT_EQ(d->getChannelCount(true), 2);   // closed: nothing written
}
