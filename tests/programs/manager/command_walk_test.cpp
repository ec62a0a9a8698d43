// The manager as it starts, nothing injected: every item of every context
// menu and every command-bar button of every window opens its dialog,
// changes what it names or shows a notice; the items the program once left
// without their dialog open them; a page no program opens is named.
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <unistd.h>
#include "../../manager/app/AppTestSupport.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "programs/manager/HeaderLayout.h"
#include "programs/manager/Kestrom.h"
#include "programs/manager/MainWnd.h"
#include "tests/ui/CommandWalk.h"
#include "tests/ui/QtTestEnv.h"
#include "ui/devices/DeviceListWnd.h"
#include "ui/devices/DeviceWnd.h"
#include "ui/devices/MasterDeviceWnd.h"
#include "ui/show/Button.h"
#include "ui/show/ShowMenus.h"
#include "ui/show/UniverseListWnd.h"

namespace {

// Starts the real application on a copy of a show file and drives its windows as a user would.
// SetUp brings the program up and keeps its main window in w; the finders then look up device
// windows beneath that window. One test hands reset() and a finder for each target to CommandWalk,
// then judges the collected results. The other replaces the URL opener and the message box with
// recorders, to see what is shown when a page cannot be opened.
class ManagerWalk : public AppFixture {
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget is built, so this precedes
        // everything else.
        qtTestApp();
        AppFixture::SetUp();
        // Any free port, announced nowhere; the program's start-up replaces
        // the fixture's stand-in windows and dialogs with its own.
        KestromServices::Options options;
        options.allowedNetworksSet = true;
        options.autoStart = false;
        options.discoveryPort = 1;
        options.port = 0;
        show = folder.path + "/show.hsq";
        // The walk also clicks Save, so it works on a copy. Without overwrite_existing, copy_file
        // would throw if the target were already there.
        std::filesystem::copy_file(std::string(KEST_SHOW_PATH), show,
                                   std::filesystem::copy_options::overwrite_existing);
        app = std::make_unique<Kestrom>(options);
        ASSERT_TRUE(app->InitInstance());
        ASSERT_NE(theMgrBase.m_dialogs, static_cast<KestlibDialogs*>(&dialogs));
        w = app->mainWnd();
    }
    void TearDown() override
    {
        // The program goes down before the base fixture, the reverse of the order in SetUp.
        CommandWalk::stop(app);
        AppFixture::TearDown();
    }
    // The show every item starts from, with the first device selected.
    void reset()
    {
        // A failed assertion here leaves only reset(); the walk that called it carries on.
        ASSERT_TRUE(CommandWalk::reload(show));
        if (DeviceWnd* d = firstDevice(w->deviceList())) QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(4, 4));
        QCoreApplication::processEvents();
        // processEvents() can leave deleteLater() objects pending, so they are deleted explicitly;
        // otherwise a finder could return a window of the previous show.
        runDeferredDeletes();
    }
    static DeviceWnd* firstDevice(QWidget* in) { return CommandWalk::findWnd<DeviceWnd>(in); }
    static DeviceWnd* deviceNamed(QWidget* in, const char* name)
    {
        // Searches all descendants, skips device windows without a device, and gives null when no
        // name matches.
        for (QWidget* c : in->findChildren<QWidget*>())
            if (auto* d = dynamic_cast<DeviceWnd*>(c); d && d->device() && d->device()->name() == name) return d;
        return nullptr;
    }

    // Declared before app, so it is destroyed after it.
    WalkFolder folder{"kest-walk"};
    std::string show;
    std::unique_ptr<Kestrom> app;
    // Borrowed from app, and not to be used once TearDown has stopped it.
    MainWnd* w = nullptr;
};

TEST_F(ManagerWalk, EveryMenuItemAndButtonDoesWhatItNames)
{
    CommandWalk walk([this] { reset(); }, show);
    // The floating lists as the Windows strip shows them.
    auto sceneList = [this] {
        w->sceneList()->show();
        return static_cast<QWidget*>(w->sceneList());
    };
    auto effectList = [this] {
        w->effectList()->show();
        return static_cast<QWidget*>(w->effectList());
    };
    // Targets are passed as functions, not pointers, because reset() reloads the show and a widget
    // found earlier may be gone.
    walk.walkMenu("device list", [this] { return static_cast<QWidget*>(w->deviceList()); });
    // One device with RGB channels, one with a colour of its own.
    for (const char* name : {"Par 1", "Spot"})
        walk.walkMenu(std::string("device window ") + name,
                      [this, name] { return static_cast<QWidget*>(deviceNamed(w->deviceList(), name)); },
                      {"Save as template"});
    walk.walkMenu("selected-device panel", [this] { return static_cast<QWidget*>(w->selectedDevice()); });
    walk.walkMenu("selected device", [this] { return static_cast<QWidget*>(firstDevice(w->selectedDevice())); });
    walk.walkMenu("universe list", [this] { return static_cast<QWidget*>(w->universeList()); });
    walk.walkMenu("universe tile", [this] { return static_cast<QWidget*>(CommandWalk::findWnd<UniverseWnd>(w->universeList())); });
    walk.walkMenu("scene list", sceneList);
    walk.walkMenu("effect list", effectList);
    // Calling sceneList() inside the finder shows the list again before each search.
    walk.walkMenu("scene button", [&] { return static_cast<QWidget*>(CommandWalk::findWnd<SceneWnd>(sceneList())); });
    walk.walkMenu("effect button", [&] { return static_cast<QWidget*>(CommandWalk::findWnd<SceneWnd>(effectList())); });
    walk.walkMenu("group label", [&] {
        QWidget* list = sceneList();
        // Sent only while groups are hidden, so a repeated lookup does not send the command again.
        if (!w->sceneList()->viewGroups()) w->sceneList()->onCommand(showmenu::CmdViewGroups);
        return static_cast<QWidget*>(CommandWalk::findWnd<SceneGroupWnd>(list));
    });
    walk.walkMenu("master fader", [this] {
        w->masterWnd()->show();
        return static_cast<QWidget*>(w->masterWnd());
    });
    // The order must match the list built below: centre button, right buttons, left buttons.
    // "Settings" is index 2, hence the second right button.
    const char* const names[] = {"About (title)", "Exit", "Settings", "Help", "About", "Channel Map",
                                 "New", "Open", "Save", "Save As"};
    for (size_t i = 0; i < std::size(names); ++i)
        walk.clickButton("command bar", names[i], [this, i]() -> QWidget* {
            std::vector<QWidget*> all{w->header()->centreButton()};
            for (int r = 0; r < int(w->header()->rightButtons().size()); ++r) all.push_back(w->header()->rightButtons().get(r));
            for (int l = 0; l < int(w->header()->leftButtons().size()); ++l) all.push_back(w->header()->leftButtons().get(l));
            // A header with fewer buttons than names yields null instead of an out-of-range read.
            return i < all.size() ? all[i] : nullptr;
        });

    SCOPED_TRACE(walk.report());
    if (std::getenv("KEST_WALK_REPORT")) std::cout << walk.report();
    // A walk that found almost nothing would have no idle items either; this floor keeps it from
    // passing.
    EXPECT_GE(walk.results().size(), 40u);
    EXPECT_TRUE(walk.idle().empty()) << "items that do nothing:\n" << ::testing::PrintToString(walk.idle());
    // The master fader has no menu of its own; every other window has one.
    const std::vector<std::string> noMenu{"master fader (no menu)"};
    // Compared exactly, so the test fails if another window lacks a menu and also if the master
    // fader gains one.
    EXPECT_EQ(walk.missing(), noMenu);

    struct Expect {
        const char* where;
        const char* item;
        const char* seen;
    };
    // The idle check proves only that something happened; these rows pin down what.
    const Expect expects[] = {
        {"universe list", "Create Universe", "dialog: Edit DMX Universe"},
        {"universe tile", "Edit", "dialog: Edit DMX Universe"},
        {"device window Spot", "Save as template", "dialog: Edit Device Template"},
        {"device window Par 1", "Set RGB Colour", "dialog:"},
        {"device window Spot", "Set Filter Colour", "dialog:"},
        {"device list", "Insert device(s)", "dialog: Insert Device(s)"},
        {"device list", "Create new device", "dialog: Edit Device"},
        {"command bar", "Settings", "dialog: Edit Settings"},
        {"command bar", "Help", "page: file://"},
        {"command bar", "Channel Map", "page: file://"},
        {"scene list", "Create new scene", "window:"},
    };
    for (const Expect& e : expects)
        EXPECT_TRUE(CommandWalk::saw(walk.find(e.where, e.item), e.seen)) << e.where << " / " << e.item;
}

TEST_F(ManagerWalk, PagesNoProgramOpensAreNamed)
{
    std::vector<vexa::VXString> urls;
    HeaderPane::setUrlOpener([&](const vexa::VXString& url) {
        urls.push_back(url);
        // False reports that the page was not opened, which leads both commands to their notice.
        return false;
    });
    std::vector<vexa::VXString> notices;
    setHtmlMessageBoxResponder([&](const vexa::VXString& html, unsigned) {
        notices.push_back(html);
        return IDOK;
    });
    // Channel map first, help second: the indexes 0 and 1 below rely on this order.
    w->header()->onCommand(header::IdChannelMap);
    w->header()->onCommand(header::IdHelp);
    // Both hooks capture local vectors, so they are removed before an assertion can return early
    // and leave them dangling.
    setHtmlMessageBoxResponder({});
    HeaderPane::setUrlOpener({});
    ASSERT_EQ(urls.size(), 2u);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("channel map"), std::string::npos) << notices[0];
    EXPECT_NE(notices[1].find("help page"), std::string::npos) << notices[1];
    // Each notice names the file that was handed over.
    for (size_t i = 0; i < 2; ++i) {
        // The URL may be percent-encoded, "a%20b" for "a b", while the notice is searched for the
        // plain path.
        const std::string path = QUrl(QString::fromStdString(urls[i])).toLocalFile().toStdString();
        // An empty path would be found in any text, making the next check meaningless.
        EXPECT_FALSE(path.empty());
        EXPECT_NE(notices[i].find(path), std::string::npos) << notices[i];
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(QUrl(QString::fromStdString(urls[0])).toLocalFile().toStdString()));
}

}
