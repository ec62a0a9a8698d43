// Each console as it starts, nothing injected: every item of every context
// menu and every command-bar button opens its dialog, changes what it names
// or shows a notice.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <unistd.h>
#include "../../manager/app/AppTestSupport.h"
#include "../../ui/CommandWalk.h"
#include "../../ui/QtTestEnv.h"
#include "platform/vexacore/VXThreadMutex.h"
#include "programs/console/ConsoleWindows.h"
#include "programs/console/Kestdesk.h"
#include "ui/devices/DeviceListWnd.h"
#include "ui/devices/DeviceWnd.h"

namespace {

struct Console {
    const char* name;
    int kind;
    std::vector<std::string> deviceItems;   // the device window's menu
};

class ConsoleWalk : public AppFixture, public ::testing::WithParamInterface<Console> {
protected:
    void SetUp() override
    {
        qtTestApp();
        AppFixture::SetUp();
        show = folder.path + "/console.hsq";
        app = std::make_unique<Kestdesk>(GetParam().name, GetParam().kind);
        ASSERT_TRUE(app->InitInstance());
        w = app->mainWnd();
        ASSERT_NE(w, nullptr);
        // The show every item starts from: the console's own first show; on
        // the RGB console its last dimmer made an RGB lamp, as its Edit
        // dialog allows, so that the RGB colour item is not greyed.
        if (GetParam().kind == Kestlib::KindRGBConsole) {
            vexa::VXThreadMutexGuard guard(theMgrBase.appLock());
            DMXDevice* last = nullptr;
            for (auto it = DMXDevice::iterator(); it.hasNext();)
                if (DMXDevice* d = it.next(); !last || d->base() > last->base()) last = d;
            ASSERT_NE(last, nullptr);
            last->setChannelCount(3);
            for (int c = 0; c < 3; ++c) last->getChannel(c)->type(DMXChannel::Red + c);
        }
        ASSERT_EQ(theMgrBase.saveConfig(show), 0u);
    }
    void TearDown() override
    {
        CommandWalk::stop(app);
        AppFixture::TearDown();
    }
    void reset()
    {
        ASSERT_TRUE(CommandWalk::reload(show));
    }

    WalkFolder folder{"kest-console-walk"};
    std::string show;
    std::unique_ptr<Kestdesk> app;
    MainWnd* w = nullptr;
};

TEST_P(ConsoleWalk, EveryMenuItemAndButtonDoesWhatItNames)
{
    CommandWalk walk([this] { reset(); }, show);
    // A dimmer, and on the RGB console the RGB lamp too: each greys the
    // colour item that does not fit it.
    auto device = [this](bool rgb) {
        for (QWidget* c : w->deviceList()->findChildren<QWidget*>())
            if (auto* d = dynamic_cast<DeviceWnd*>(c); d && d->device() && d->device()->hasRGBColor() == rgb)
                return static_cast<QWidget*>(d);
        return static_cast<QWidget*>(nullptr);
    };
    walk.walkMenu("device window", [&] { return device(false); });
    if (GetParam().kind == Kestlib::KindRGBConsole) walk.walkMenu("device window", [&] { return device(true); });
    walk.walkMenu("scene button", [this] { return static_cast<QWidget*>(CommandWalk::findWnd<SceneWnd>(w->sceneList())); });
    const char* const names[] = {"About (title)", "Exit", "Settings", "Help", "About"};
    for (size_t i = 0; i < std::size(names); ++i)
        walk.clickButton("command bar", names[i], [this, i]() -> QWidget* {
            std::vector<QWidget*> all{w->header()->centreButton()};
            for (int r = 0; r < int(w->header()->rightButtons().size()); ++r) all.push_back(w->header()->rightButtons().get(r));
            return i < all.size() ? all[i] : nullptr;
        });

    SCOPED_TRACE(walk.report());
    if (std::getenv("KEST_WALK_REPORT")) std::cout << walk.report();
    EXPECT_TRUE(walk.idle().empty()) << "items that do nothing:\n" << ::testing::PrintToString(walk.idle());
    EXPECT_TRUE(walk.missing().empty()) << ::testing::PrintToString(walk.missing());
    std::set<std::string> deviceItems;
    for (const CommandWalk::Result& r : walk.results())
        if (r.where == "device window") deviceItems.insert(r.item);
    EXPECT_EQ(deviceItems, std::set<std::string>(GetParam().deviceItems.begin(), GetParam().deviceItems.end()));
    EXPECT_TRUE(CommandWalk::saw(walk.find("command bar", "Help"), "page: file://"));
    EXPECT_TRUE(CommandWalk::saw(walk.find("command bar", "Settings"), "dialog: Edit Settings"));
    EXPECT_TRUE(CommandWalk::saw(walk.find("scene button", "Edit scene"), "window:"));
}

INSTANTIATE_TEST_SUITE_P(Consoles, ConsoleWalk,
                         ::testing::Values(Console{"Kestdesk", Kestlib::KindStdConsole, {"Edit", "Set Filter Colour"}},
                                           Console{"Kesthue", Kestlib::KindRGBConsole,
                                                   {"Edit", "Set Filter Colour", "Set RGB Colour"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}
