// The console's settings dialog against controllers that record what is
// done to them: which controllers it offers, what OK binds, opens and closes,
// and the channel mode it stores for the next start.
#include <QApplication>
#include <atomic>
#include <chrono>
#include <thread>
#include "../../manager/app/AppTestSupport.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "platform/vexaframe/VFDialogHosts.h"
#include "programs/console/EditSettingsDialog.h"
#include "tests/ui/QtTestEnv.h"

namespace {

// Bounded wait for another thread's effect.
template <class Pred>
bool consoleWait(Pred pred)
{
    // The steady clock keeps the ten-second limit unaffected by changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The condition is tried once more after the loop, so an effect that lands just as the time
    // runs out still counts.
    return pred();
}

// Keeps opens, closes and extent changes in one list, so a test can check their order as well as
// whether they happened. The list, the map and the flag have no lock, so the test with a writing
// thread uses CountingController instead.
class RecordingController : public DMXController {
public:
    explicit RecordingController(int type) : DMXController(1, type) {}
    vexa::VXStatus open() override
    {
        log.push_back("open");
        m_open = true;
        return vexa::VX_OK;
    }
    vexa::VXStatus close() override
    {
        log.push_back("close");
        m_open = false;
        return vexa::VX_OK;
    }
    bool isOpen() override { return m_open; }
    bool verify() override { return m_open; }
    vexa::VXStatus setChannelValue(int channel, const vexa::VXValue& v) override
    {
        // Values go into the map and not into the log, so an empty log rules out open, close and
        // max calls but says nothing about channel writes. A later write to the same channel
        // replaces the earlier one.
        values[channel] = v.toInt32();
        return vexa::VX_OK;
    }
    vexa::VXStatus setMaxChannel(int n) override
    {
        log.push_back("max " + std::to_string(n));
        return vexa::VX_OK;
    }
    std::vector<std::string> log;
    std::map<int, int> values;
    // Public so that a test can make the controller open without leaving an "open" entry in the
    // log.
    bool m_open = false;
};

// Safe to write from a player while the dialog opens and closes it.
class CountingController : public DMXController {
public:
    explicit CountingController(int type) : DMXController(1, type) {}
    vexa::VXStatus open() override
    {
        m_open = true;
        return vexa::VX_OK;
    }
    vexa::VXStatus close() override
    {
        m_open = false;
        return vexa::VX_OK;
    }
    bool isOpen() override { return m_open; }
    bool verify() override { return m_open; }
    vexa::VXStatus setChannelValue(int, const vexa::VXValue&) override
    {
        ++writes;
        return vexa::VX_OK;
    }
    vexa::VXStatus setMaxChannel(int) override { return vexa::VX_OK; }
    std::atomic<bool> m_open{false};
    // Only ever goes up, so a test can take a reading and wait for a larger one to know that
    // writes still arrive.
    std::atomic<int> writes{0};
};

// USB DMX records, K8062 counts.
class RecordingFactory : public NoHardwareFactory {
public:
    DMXController* create(int type) override
    {
        // The static_casts in the tests rely on this choice: a controller created as K8062 is a
        // CountingController, one of another type a RecordingController.
        if (type == DMXController::TypeK8062) return new CountingController(type);
        return new RecordingController(type);
    }
};

class ConsoleSettings : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        useKind(Kestlib::KindStdConsole, 16);
        // Has to be in place before a test creates a controller, because the casts in controller()
        // and in the player test expect this factory's classes.
        theMgrBase.controllerManager().factory(std::make_shared<RecordingFactory>());
        // Answers each message box at once with OK and notes its text and type, so no test waits
        // for a user.
        setHtmlMessageBoxResponder([this](const vexa::VXString& html, unsigned type) {
            notices.push_back({html, type});
            return IDOK;
        });
    }
    void TearDown() override
    {
        // Both callbacks hold references to the fixture, and the modal driver also to locals of a
        // finished run(), so they are removed before those could be used again.
        setHtmlMessageBoxResponder({});
        CDialog::setModalDriver({});
        // The fixture deletes what controller() made. A test whose dialog has already deleted one
        // must take it out of this list first.
        for (RecordingController* c : made) theMgrBase.controllerManager().deleteController(c);
        AppFixture::TearDown();
    }
    DMXUniverse* addUniverse()
    {
        auto* u = new DMXUniverse();
        u->name("DMX Universe");
        u->uuid("6a0e4c2d-1b3f-4d5e-8f70-112233445566");
        DMXUniverse::add(u);
        addDevice(u, 1, "Dimmer", 1, {DMXChannel::Dimmer});
        // The second dimmer's value reaches a controller as channel 2, which is where the
        // switching test looks for it.
        addDevice(u, 2, "Dimmer", 2, {DMXChannel::Dimmer});
        return u;
    }
    RecordingController* controller(const char* name)
    {
        auto* c = static_cast<RecordingController*>(
            theMgrBase.controllerManager().createController(DMXController::TypeUSBDMX, 0));
        c->name(name);
        made.push_back(c);
        return c;
    }
    void bind(DMXUniverse* u, RecordingController* c)
    {
        // The link has two ends, and both are set here; the tests check each end after the dialog
        // has changed it.
        u->controller(c);
        c->universe(u);
    }
    // Runs the dialog; `user` acts on it before OK.
    int run(std::function<void(MemoryDlgHost&)> user, bool ok = true)
    {
        // Takes the place of the modal loop: DoModal hands the filled dialog to this function. The
        // captures by reference hold because DoModal returns before run() does.
        CDialog::setModalDriver([&](CDialog&, MemoryDlgHost& host) {
            listed.clear();
            for (int i = 0; i < host.comboCount(EditSettingsDialog::IdController); ++i)
                listed.push_back(host.comboItem(EditSettingsDialog::IdController, i));
            // The selections are read before the user's step, so they show what the dialog chose
            // by itself.
            initialRow = host.comboSelection(EditSettingsDialog::IdController);
            initialMode = host.comboSelection(EditSettingsDialog::IdMode);
            // An empty function is allowed: run({}) just presses OK on the dialog as it opened.
            if (user) user(host);
            if (ok) host.click(IDOK);
        });
        EditSettingsDialog dialog;
        return dialog.DoModal();
    }

    struct Notice {
        vexa::VXString html;
        unsigned type;
    };
    std::vector<Notice> notices;
    std::vector<RecordingController*> made;
    std::vector<vexa::VXString> listed;
    int initialRow = -1, initialMode = -1;
};

TEST_F(ConsoleSettings, OffersFreeAndOwnControllersAndSelectsTheBoundOne)
{
    DMXUniverse* u = addUniverse();
    controller("Free");
    RecordingController* own = controller("Own");
    RecordingController* elsewhere = controller("Elsewhere");
    DMXUniverse other;   // not in the rig: the console has only one
    elsewhere->universe(&other);
    bind(u, own);
    // Each flag starts at the opposite of what is expected, so the checks fail if the driver never
    // runs.
    bool editEnabled = false, removeEnabled = false, editOnNone = true;
    run([&](MemoryDlgHost& host) {
        editEnabled = host.isEnabled(EditSettingsDialog::IdEditController);
        removeEnabled = host.isEnabled(EditSettingsDialog::IdRemoveController);
        host.selectCombo(EditSettingsDialog::IdController, 0);
        editOnNone = host.isEnabled(EditSettingsDialog::IdEditController);
    }, false);
    // "Elsewhere" is left out because it belongs to another universe. That puts "Own" at row 2,
    // after "Not assigned" and "Free".
    EXPECT_EQ(listed, (std::vector<vexa::VXString>{"Not assigned", "Free", "Own"}));
    EXPECT_EQ(initialRow, 2);
    EXPECT_TRUE(editEnabled);
    EXPECT_TRUE(removeEnabled);
    EXPECT_FALSE(editOnNone);
    // The controller lives until TearDown but `other` ends with this test, so the pointer to it is
    // cleared here.
    elsewhere->universe(nullptr);
}

TEST_F(ConsoleSettings, OkSwitchesTheControllerAndSendsItTheUniverse)
{
    DMXUniverse* u = addUniverse();
    RecordingController* fresh = controller("Fresh");
    RecordingController* old = controller("Old");
    bind(u, old);
    old->open();
    // Set while the old controller is still bound, so the 77 expected on the new one can only have
    // come from the dialog handing over the universe's current values.
    DMXDevice::find(2)->setChannelValue(0, vexa::VXValue(77), 255);
    EXPECT_EQ(run([](MemoryDlgHost& host) { host.selectCombo(EditSettingsDialog::IdController, 1); }), IDOK);
    EXPECT_EQ(u->controller(), fresh);
    EXPECT_EQ(fresh->universe(), u);
    EXPECT_EQ(old->universe(), nullptr);
    EXPECT_FALSE(old->isOpen());
    // Stops the test here if the log is too short, since the next checks index into it.
    ASSERT_GE(fresh->log.size(), 2u);
    EXPECT_EQ(fresh->log[0], "open");
    // The new controller learns the universe's extent and its values.
    EXPECT_EQ(fresh->log[1], "max " + std::to_string(u->getMaxChannel()));
    EXPECT_EQ(fresh->values[2], 77);
    EXPECT_TRUE(theMgrBase.isChanged());
}

TEST_F(ConsoleSettings, NotAssignedClosesAndUnbinds)
{
    DMXUniverse* u = addUniverse();
    RecordingController* c = controller("Front");
    bind(u, c);
    c->open();
    run([](MemoryDlgHost& host) { host.selectCombo(EditSettingsDialog::IdController, 0); });
    EXPECT_EQ(u->controller(), nullptr);
    EXPECT_EQ(c->universe(), nullptr);
    EXPECT_FALSE(c->isOpen());
}

TEST_F(ConsoleSettings, KeepingTheControllerTouchesNothingButMarksTheShow)
{
    DMXUniverse* u = addUniverse();
    RecordingController* c = controller("Front");
    bind(u, c);
    // Set directly and not through open(), so the log starts empty and an entry in it would be the
    // dialog's doing.
    c->m_open = true;
    run({});
    EXPECT_TRUE(c->log.empty());
    EXPECT_EQ(u->controller(), c);
    EXPECT_TRUE(theMgrBase.isChanged());
}

// Its interface unplugged or held by another program at the last try: OK
// tries it again and hands it the universe.
TEST_F(ConsoleSettings, KeepingAClosedControllerOpensItAgain)
{
    DMXUniverse* u = addUniverse();
    RecordingController* c = controller("Front");
    bind(u, c);
    // The controller was bound but never opened, so pressing OK with the selection unchanged has
    // to open it and then send the extent as its last logged step.
    run({});
    ASSERT_FALSE(c->log.empty());
    EXPECT_EQ(c->log.front(), "open");
    EXPECT_TRUE(c->m_open);
    EXPECT_EQ(c->log.back(), "max " + std::to_string(u->getMaxChannel()));
    EXPECT_EQ(u->controller(), c);
}

TEST_F(ConsoleSettings, ModeIsStoredAndAChangeAsksForARestart)
{
    addUniverse();
    struct Case {
        int stored, initialIndex, chosen, saved;
        bool restart;
    };
    // The restart message depends on the stored count, not on the row: 20 opens at row 1, and OK
    // on that same row stores 24, which differs from 20, so the message comes. With 64 the row and
    // the count both stay, so there is none.
    const Case cases[] = {
        {16, 0, 0, 16, false},   // the mode already stored: no message
        {20, 1, 1, 24, true},    // 20 shows as 24; storing 24 is a change
        {48, 3, 4, 64, true},
        {64, 4, 4, 64, false},
    };
    for (const Case& c : cases) {
        theMgrBase.storeConsoleChannels(c.stored);
        // Cleared for each case, so the count below covers a single press of OK.
        notices.clear();
        run([&](MemoryDlgHost& host) { host.selectCombo(EditSettingsDialog::IdMode, c.chosen); });
        EXPECT_EQ(initialMode, c.initialIndex) << c.stored;
        EXPECT_EQ(theMgrBase.storedConsoleChannels(0), c.saved) << c.stored;
        ASSERT_EQ(notices.size(), c.restart ? 1u : 0u) << c.stored;
        if (c.restart) {
            EXPECT_EQ(notices[0].html, EditSettingsDialog::kRestartText);
            EXPECT_EQ(notices[0].type, 0x40u);
        }
    }
}

// Row 1 is "Front", but with no universe to bind it to, OK neither opens nor links it. The show is
// still marked changed.
TEST_F(ConsoleSettings, WithoutAUniverseOkLeavesTheControllersAlone)
{
    RecordingController* c = controller("Front");
    run([](MemoryDlgHost& host) { host.selectCombo(EditSettingsDialog::IdController, 1); });
    EXPECT_TRUE(c->log.empty());
    EXPECT_EQ(c->universe(), nullptr);
    EXPECT_TRUE(theMgrBase.isChanged());
}

TEST_F(ConsoleSettings, RemovingTheSelectedControllerRefillsTheList)
{
    DMXUniverse* u = addUniverse();
    RecordingController* c = controller("Front");
    bind(u, c);
    std::vector<vexa::VXString> after;
    run([&](MemoryDlgHost& host) {
        // The controller is deleted while the dialog is still open, and run() then presses OK on
        // the refilled list. From here on `c` must not be used.
        host.click(EditSettingsDialog::IdRemoveController);
        for (int i = 0; i < host.comboCount(EditSettingsDialog::IdController); ++i)
            after.push_back(host.comboItem(EditSettingsDialog::IdController, i));
    });
    // Without this, TearDown would delete the same controller a second time.
    made.clear();   // deleted by the dialog
    EXPECT_EQ(after, (std::vector<vexa::VXString>{"Not assigned"}));
    EXPECT_EQ(u->controller(), nullptr);
}

TEST_F(ConsoleSettings, SwitchingControllersWhileAPlayerWrites)
{
    DMXUniverse* u = addUniverse();
    auto& manager = theMgrBase.controllerManager();
    // These two are not put into `made`, which holds RecordingControllers, so the test deletes
    // them itself at its end.
    auto* a = static_cast<CountingController*>(manager.createController(DMXController::TypeK8062, 0));
    auto* b = static_cast<CountingController*>(manager.createController(DMXController::TypeK8062, 0));
    a->name("A");
    b->name("B");
    DMXDevice* dimmer = DMXDevice::find(1);
    std::atomic<bool> stop{false};
    std::thread player([&] {
        // Runs through 0 to 255 and round again, so each value differs from the one before it.
        for (int v = 0; !stop; v = (v + 1) % 256) dimmer->setChannelValue(0, vexa::VXValue(v), 255);
    });
    // Rows: 0 "Not assigned", 1 A, 2 B.
    for (int round = 0; round < 20; ++round)
        run([&](MemoryDlgHost& host) { host.selectCombo(EditSettingsDialog::IdController, 1 + round % 2); });
    // Read after the last dialog has closed, so a further rise comes from the player's writes
    // reaching B.
    const int before = b->writes.load();
    // An EXPECT and not an ASSERT: leaving the test early would destroy a thread that is still
    // joinable, which ends the whole program.
    EXPECT_TRUE(consoleWait([&] { return b->writes.load() > before; }));
    stop = true;
    // The player has to be finished before the controllers are deleted below, or it could write to
    // one that is gone.
    player.join();
    EXPECT_EQ(u->controller(), b);
    EXPECT_TRUE(b->isOpen());
    EXPECT_FALSE(a->isOpen());
    EXPECT_EQ(a->universe(), nullptr);
    manager.deleteController(a);
    manager.deleteController(b);
}

} // namespace

TEST(ConsoleSettingsTexts, EveryTextOfTheDialogFitsWithTheDialogFont)
{
    // This test has no fixture, so it sets up the Qt application itself before the dialog's texts
    // are measured with a font.
    qtTestApp();
    EXPECT_EQ(QtDlgHost::textsThatDoNotFit(EditSettingsDialog::layout()), "");
}
