// What ships beside the programs: the generic device templates load and fill
// the insert dialog of a fresh install, the dialog says how to make a
// template when none fits, the help page covers every menu item the programs
// show, and show files are chosen from the show's own folder.
#include <QDir>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "QtTestEnv.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexawin/VNPopupMenu.h"
#include <unistd.h>
#include "tests/manager/app/AppTestSupport.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "model/DMXDeviceTemplate.h"
#include "ui/KestlibProgram.h"
#include "ui/devices/DeviceListWnd.h"
#include "ui/devices/DeviceWnd.h"
#include "interfaces/DMXController.h"
#include "model/DMXFrame.h"
#include "ui/devices/DeviceRules.h"
#include "ui/dialogs/EditControllerDialog.h"
#include "ui/dialogs/EditSceneDialog.h"
#include "ui/dialogs/EditUniverseDialog.h"
#include "ui/dialogs/FileChooser.h"
#include "ui/dialogs/SceneEditorRules.h"
#include "ui/dialogs/InsertDevicesDialog.h"
#include "ui/dialogs/QtKestlibDialogs.h"
#include "ui/show/ShowMenus.h"

using vexa::VXString;

namespace {

// Registers one universe, "Stage", before each test, because the insert dialog offers templates by
// the class of a universe. Its class is left as constructed unless a test changes it. The pointer
// is handed to DMXUniverse::add and the fixture doesn't delete it itself.
class ShippedFiles : public AppFixture {
protected:
    void SetUp() override
    {
        // The Qt application has to exist before a test creates a dialog.
        qtTestApp();
        AppFixture::SetUp();
        stage = new DMXUniverse();
        stage->uuid("3c5e0a7d-1f2b-4c8e-9d6a-7b0e1f2a3c4d");
        stage->name("Stage");
        DMXUniverse::add(stage);
    }
    void TearDown() override
    {
        // The templates sit in a list shared by the whole process, so what one test loaded is
        // dropped before the next one runs.
        DMXDeviceTemplate::unloadAll();
        AppFixture::TearDown();
    }
    DMXUniverse* stage = nullptr;
};

// Returns at most limit bytes of the file, unchanged. A longer file is cut at the limit without
// notice, and a file that can't be opened gives an empty string.
std::string readBounded(const std::string& path, std::size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    std::string text(limit, '\0');
    in.read(text.data(), std::streamsize(limit));
    // Reading past the end fails the stream, but gcount still holds the bytes delivered: a
    // 300-byte file leaves a text of 300 characters, not one padded with zeros to the limit.
    text.resize(std::size_t(in.gcount()));
    return text;
}

// Looks up each template by name, checks its channels and ranges, then opens the dialog to see
// that they are offered. The order of the types in a case is the order of the channels.
TEST_F(ShippedFiles, GenericTemplatesLoadAndFillTheInsertDialog)
{
    using C = DMXChannel;
    struct Case {
        const char* name;
        std::vector<int> types;
    };
    const Case cases[] = {
        {"Generic Dimmer", {C::Dimmer}},
        {"Generic RGB Par", {C::Red, C::Green, C::Blue}},
        {"Generic RGBW Par", {C::Red, C::Green, C::Blue, C::White}},
        {"Generic Moving Head 8ch",
         {C::Pan, C::PanFine, C::Tilt, C::TiltFine, C::PanTiltSpeed, C::Dimmer, C::Shutter, C::Gobo}},
    };
    // Emptying the list first means that a template found below came from the template folder, not
    // from an earlier load.
    DMXDeviceTemplate::unloadAll();
    DMXDeviceTemplate::loadAll(theAppConfig.getTemplateDir());
    for (const Case& c : cases) {
        const DMXDeviceTemplate* t = nullptr;
        for (auto it = DMXDeviceTemplate::iterator(); it.hasNext();) {
            DMXDeviceTemplate* each = it.next();
            if (each->name() == c.name) t = each;
        }
        // Stops the test here, since the lines below dereference t.
        ASSERT_NE(t, nullptr) << c.name << " in " << theAppConfig.getTemplateDir();
        EXPECT_FALSE(t->uuid().empty()) << c.name;
        // Stage has had no class set, so its class is the one a new universe gets.
        EXPECT_EQ(t->classid(), stage->classid()) << c.name << " fits a new universe";
        // The count must match before the loop, which uses the channel number as an index into
        // c.types.
        ASSERT_EQ(t->channelCount(), int(c.types.size())) << c.name;
        for (int i = 0; i < t->channelCount(); ++i)
            EXPECT_EQ(const_cast<DMXDeviceTemplate*>(t)->getChannel(i)->type(), c.types[size_t(i)])
                << c.name << " channel " << i;
        const VXString picture = vexa::VXFilename::concatPaths(theAppConfig.getDeviceImageDir(), t->image());
        EXPECT_TRUE(vexa::VXFileInfo(picture).isFile()) << picture;
        // The ranges of a channel tile 0..255; on a shutter channel every
        // value of "Closed" shuts the light (shutter 1, what a device shows
        // black) and no other value does.
        for (int i = 0; i < t->channelCount(); ++i) {
            const DMXChannel* ch = const_cast<DMXDeviceTemplate*>(t)->getChannel(i);
            // A channel without ranges has nothing to tile.
            if (ch->rangeCount() == 0) continue;
            // The value at which the following range must start. Ranges 0..9 and 10..255 move it
            // from 0 to 10 to 256; a gap or an overlap makes a start differ from it, and a last
            // range that ends early leaves it below 256.
            int next = 0;
            for (int r = 0; r < ch->rangeCount(); ++r) {
                EXPECT_EQ(ch->getRange(r)->start(), next) << c.name << " channel " << i << " range " << r;
                next = ch->getRange(r)->end() + 1;
            }
            EXPECT_EQ(next, 256) << c.name << " channel " << i;
            if (ch->type() != C::Shutter) continue;
            int closed = 0;
            for (int v = 0; v <= 255; ++v) {
                const DMXChannelRange* r = ch->findRangeForValue(v);
                ASSERT_NE(r, nullptr) << c.name << " value " << v;
                const bool named = r->name() == "Closed";
                closed += named;
                // Comparing the two conditions checks both directions: a "Closed" value that
                // doesn't shut the light fails, and so does a value of another range that does.
                EXPECT_EQ(r->shutter() == 1, named) << c.name << " value " << v << " in \"" << r->name() << "\"";
            }
            // Without this count a shutter channel with neither a "Closed" range nor a shutting
            // value would pass the loop.
            EXPECT_GT(closed, 0) << c.name << " has no \"Closed\" range";
        }
    }

    // A fresh install: no user template, yet the dialog offers all four.
    DialogUser user;
    Shown<InsertDevicesDialog> s;
    // At least four, so that further templates in the folder don't break the test.
    EXPECT_GE(s.host.comboCount(1010), int(std::size(cases)));
    EXPECT_FALSE(s.host.isVisible(InsertDevicesDialog::IdNoTemplateHint));
    s.host.type(1029, "2");
    EXPECT_TRUE(s.host.isEnabled(IDOK));
}

// Runs the dialog first with a universe that no template fits, then with a second universe that
// has some.
TEST_F(ShippedFiles, InsertDialogSaysHowToMakeATemplateWhenNoneFits)
{
    DialogUser user;
    // Set before the dialog is created, which is then expected to list no templates for Stage.
    stage->classid(DMXDevice::ClassProjector);
    {
        Shown<InsertDevicesDialog> s;
        EXPECT_EQ(s.host.comboCount(1010), 0);
        EXPECT_FALSE(s.host.isEnabled(IDOK));
        EXPECT_TRUE(s.host.isVisible(InsertDevicesDialog::IdNoTemplateHint));
        const VXString hint = s.host.getText(InsertDevicesDialog::IdNoTemplateHint);
        EXPECT_NE(hint.find("Save as template"), std::string::npos) << hint;
    }
    // Choosing a universe whose class has templates takes the hint away.
    auto* dmx = new DMXUniverse();
    dmx->uuid("3c5e0a7d-1f2b-4c8e-9d6a-7b0e1f2a3c4e");
    dmx->name("Floor");
    DMXUniverse::add(dmx);
    Shown<InsertDevicesDialog> s;
    // Stage was added first, so Floor is expected at index 1.
    s.host.selectCombo(1011, 1);
    EXPECT_GT(s.host.comboCount(1010), 0);
    EXPECT_FALSE(s.host.isVisible(InsertDevicesDialog::IdNoTemplateHint));
}

// Gathers the menus of all three kinds of program and searches the page for each item's text. The
// search is case-sensitive and accepts a match anywhere in the page, even inside a longer word.
TEST_F(ShippedFiles, HelpPageCoversEveryMenuItemAndButton)
{
    const VXString page = KestlibProgram::helpPagePath();
    ASSERT_TRUE(vexa::VXFileInfo(page).isFile()) << page;
    const std::string html = readBounded(page, 1 << 20);
    EXPECT_NE(html.find("First steps"), std::string::npos);
    EXPECT_NE(html.find("Keyboard"), std::string::npos);

    // The menus are built below from their ids alone, so they are registered first.
    showmenu::registerShowMenus();
    DeviceWnd::registerMenus();
    std::vector<unsigned> menus = {DeviceWnd::kMenuManager, DeviceWnd::kMenuStdConsole, DeviceWnd::kMenuRGBConsole,
                                   DeviceListWnd::kMenu, showmenu::UniverseCreate, showmenu::UniverseTile,
                                   showmenu::GroupLabel};
    for (int kind : {Kestlib::KindManager, Kestlib::KindStdConsole, Kestlib::KindRGBConsole}) {
        const bool console = kind != Kestlib::KindManager;
        // For the manager this gives {false, true, KindManager}; for either console the two flags
        // swap.
        const showmenu::Mode mode{console, !console, kind};
        // An id of 0 means that this mode has no such menu. An id collected twice is merely
        // checked twice.
        for (int list : {1, 2})
            if (unsigned id = showmenu::listMenu(mode, list)) menus.push_back(id);
        for (bool effect : {false, true})
            if (unsigned id = showmenu::buttonMenu(mode, effect)) menus.push_back(id);
    }
    for (unsigned id : menus) {
        VNPopupMenu menu(id);
        ASSERT_TRUE(menu.isValid()) << id;
        for (const VNMenuItem& item : menu.items()) {
            std::string text = item.text;
            // The ampersand marks the shortcut letter and isn't part of the visible text: "&Open"
            // is searched for as "Open".
            std::erase(text, '&');
            if (text.empty()) continue;   // separator
            EXPECT_NE(html.find(text), std::string::npos) << "menu " << id << " item \"" << text << "\"";
        }
    }
    // These names are listed by hand, so a renamed button has to be changed here too.
    for (const char* button : {"New", "Open", "Save As", "Channel Map", "About", "Help", "Settings", "Exit",
                               "Create Universe", "Insert device(s)", "Scenes"})
        EXPECT_NE(html.find(button), std::string::npos) << button;
}

// Checks each quoted text both ways: the page must show it in bold, and the program must have it
// among the texts collected in shown.
TEST_F(ShippedFiles, TextsTheHelpPageQuotesAreThoseOfTheProgram)
{
    const std::string html = readBounded(KestlibProgram::helpPagePath(), 1 << 20);
    // What the program itself shows: dialog controls, the editor's lists,
    // controller types and the virtual master's fader.
    std::vector<std::string> shown;
    for (const DlgTemplate* t :
         {&EditSceneDialog::dialogResource(), &EditControllerDialog::layout(), &EditUniverseDialog::layout()})
        for (const DlgControl& c : t->controls)
            if (c.text && *c.text) shown.push_back(c.text);
    for (const VXString& name : scene_editor::sequenceNames(1)) shown.push_back(name.c_str());
    // The strings are copied into shown at once, as the pointer from c_str() on a temporary is
    // valid only until the end of the statement.
    for (int a : scene_editor::offeredActions(false, true)) shown.push_back(DMXFrame::actionAsString(a).c_str());
    for (int t : scene_editor::offeredTriggers(false)) shown.push_back(DMXFrame::triggerAsString(t).c_str());
    for (int t = 0; t < 7; ++t) shown.push_back(DMXController::typeAsString(t).c_str());
    shown.push_back(devrules::sliderTitle("", true).c_str());
    shown.push_back(devrules::sliderAddress(1, 3, true).c_str());
    auto* u = new DMXUniverse();
    u->uuid("5b2a9c1e-3d4f-4a6b-8c7d-9e0f1a2b3c4d");
    DMXUniverse::add(u);
    {
        Shown<EditUniverseDialog> s(u);
        shown.push_back(s.host.comboItem(1024, 0).c_str());
    }
    // This takes Stage out as well, so the rest of the test uses no universe. The dialog on u has
    // already gone with its block.
    DMXUniverse::removeAll();
    // A label may carry a colon or more words after the quoted part.
    auto programHas = [&](const std::string& quote) {
        // The quote must start the text and end at a word's end: "Duration" matches "Duration" and
        // "Duration:", but not "Durations". The index stays in range because the text is known to
        // start with the quote.
        return std::any_of(shown.begin(), shown.end(), [&](const std::string& t) {
            return t == quote || (t.rfind(quote, 0) == 0 && (t[quote.size()] == ':' || t[quote.size()] == ' '));
        });
    };
    for (const char* quote :
         {"Add Frame", "Duration", "Action", "Trigger", "Top", "Above", "Below", "End", "Frames", "Edit Sequence",
          "Main Sequence Loop Count", "Loop continuously", "Select devices", "Scene Start", "Scene Body", "Scene End",
          "Fade", "Delay", "Save", "Restore", "Auto", "Manual", "Beat", "Dev. Master", "virtual", "USB DMX",
          "K8062 (Native)", "Edit Device Settings", "Not assigned"}) {
        // The bold element must hold exactly the quote; a longer bold phrase containing it doesn't
        // count.
        EXPECT_NE(html.find("<b>" + std::string(quote) + "</b>"), std::string::npos) << "the help does not quote " << quote;
        EXPECT_TRUE(programHas(quote)) << "the help quotes \"" << quote << "\", which the program does not show";
    }
}

// Replaces the file chooser with one that records the starting folder and returns answer, then
// follows that folder through three states: no show, a show chosen earlier, and a show that is
// open.
TEST_F(ShippedFiles, ShowFilesAreChosenFromTheShowsFolder)
{
    std::vector<VXString> folders;
    VXString answer;
    // Captures by reference, so assigning to answer changes what the next call returns.
    setFileChooser([&](bool, const VXString&, const VXString& folder) {
        folders.push_back(folder);
        return answer;
    });
    const VXString documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString());
    const VXString home(QDir::homePath().toStdString());
    QtKestlibDialogs dialogs;

    // No show yet: the documents folder (or home where there is none).
    theMgrBase.clearConfig();
    dialogs.chooseFile(false, Kestlib::kConfigFilter, "");
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(folders[0] == (vexa::VXFileInfo(documents).isFolder() ? documents : home)) << folders[0];
    for (const VXString& resource :
         {theAppConfig.getResourceFolder(), theAppConfig.getDeviceImageDir(), theAppConfig.getTemplateDir()})
        EXPECT_NE(folders[0], resource);

    // A show chosen in a folder: the next chooser starts there, even after
    // "New" took the show's name away.
    const std::string dir = std::filesystem::temp_directory_path() / ("kest-shows-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir + "/saved");
    answer = dir + "/stage.hsq";
    // The file itself is never created; choosing its path is enough for its folder to be
    // remembered.
    EXPECT_EQ(dialogs.chooseFile(true, Kestlib::kConfigFilter, Kestlib::kConfigExtension), answer);
    answer = "";
    theMgrBase.clearConfig();
    dialogs.chooseFile(false, Kestlib::kConfigFilter, "");
    EXPECT_EQ(folders.back(), dir);

    // The show that is open decides.
    ASSERT_EQ(theMgrBase.saveConfig(dir + "/saved/tour.hsq"), 0u);
    dialogs.chooseFile(true, Kestlib::kConfigFilter, Kestlib::kConfigExtension);
    EXPECT_EQ(folders.back(), dir + "/saved");

    // The chooser refers to local variables of this test and must not outlive them.
    setFileChooser({});
    theMgrBase.clearConfig();
    std::filesystem::remove_all(dir);
}

}
