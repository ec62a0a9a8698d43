// Each console's exit as the program runs it, on a simulated Open DMX
// interface: the channels its dimmers held lit are at 0 in the last frame
// the interface received, all of them, not only the first device's.
#include "../../manager/app/AppTestSupport.h"
#include "../../ui/QtTestEnv.h"
#include "interfaces/drivers/OpenDMXController.h"
#include "platform/vexacore/VXThreadMutex.h"
#include "programs/console/Kestdesk.h"
#include "tests/interfaces/FakeDevices.h"

namespace {

struct Console {
    const char* name;
    int kind;
};

class ConsoleExit : public AppFixture, public ::testing::WithParamInterface<Console> {
protected:
    void SetUp() override
    {
        qtTestApp();
        AppFixture::SetUp();
    }
};

TEST_P(ConsoleExit, EveryLitChannelIsDarkInTheLastFrame)
{
    auto app = std::make_unique<Kestdesk>(GetParam().name, GetParam().kind);
    ASSERT_TRUE(app->InitInstance());
    FakeRecordSink sink{513};
    {
        vexa::VXThreadMutexGuard guard(theMgrBase.appLock());
        auto it = DMXUniverse::iterator();
        ASSERT_TRUE(it.hasNext());
        DMXUniverse* u = it.next();
        DMXController* c = theMgrBase.controllerManager().createController(DMXController::TypeOpenDMX, 77);
        ASSERT_NE(c, nullptr);
        c->setValue("device", vexa::VXValue(sink.path()));
        ASSERT_EQ(c->open(), 0u);
        u->controller(c);
        c->universe(u);
        c->setMaxChannel(u->getMaxChannel());
        // The console's first five dimmers at 200, as a scene or the faders leave them.
        for (int base = 1; base <= 5; ++base)
            for (auto d = u->devices(); d.hasNext();)
                if (DMXDevice* dev = d.next(); dev->base() == base) dev->setChannelValue(0, vexa::VXValue(200), 255);
    }
    auto all = [&](int value) {
        return sink.waitFor([&] {
            const std::vector<uint8_t> f = sink.last();
            if (f.size() != 513) return false;
            for (int ch = 1; ch <= 5; ++ch)
                if (f[size_t(ch)] != value) return false;
            return true;
        });
    };
    ASSERT_TRUE(all(200));
    app->ExitInstance();
    app.reset();
    EXPECT_TRUE(all(0)) << "the interface was closed before the dark frame went out";
}

INSTANTIATE_TEST_SUITE_P(Consoles, ConsoleExit,
                         ::testing::Values(Console{"Kestdesk", Kestlib::KindStdConsole},
                                           Console{"Kesthue", Kestlib::KindRGBConsole}),
                         [](const ::testing::TestParamInfo<Console>& info) { return std::string(info.param.name); });

}  // namespace
