// The controller and universe dialogs on theMgrBase with fake drivers and
// lookups given through the controller manager's factory.
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include "platform/vexamarkup/XmlFile.h"
#include "tests/manager/app/AppTestSupport.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "ui/dialogs/EditControllerDialog.h"
#include "ui/dialogs/EditUniverseDialog.h"

using vexa::VXString;
using vexa::VXValue;

namespace {

// What is plugged in, shared by the factory and its controllers. attached decides whether an open
// succeeds, found decides what a search lists, and the two are independent: an interface can be
// listed and still fail to open. Both fakes hold a reference, so a change made in the middle of a
// test counts from the next open or search.
struct Rig {
    std::set<VXString> attached;
    std::map<int, std::vector<VXString>> found;
};

// A controller without hardware. It opens when the rig has its device attached, and remembers the
// last value sent to each channel.
class FakeController : public DMXController {
public:
    FakeController(Rig& rig, int type) : DMXController(1, type), m_rig(rig) {}
    vexa::VXStatus open() override
    {
        // The device value is read at each open, so choosing another interface has no effect until
        // the controller is opened again. A failed open also leaves a controller that was open
        // before closed.
        m_open = m_rig.attached.count(getStringValue("device", "")) > 0;
        return m_open ? vexa::VX_OK : vexa::VX_E_NOT_FOUND;
    }
    vexa::VXStatus close() override
    {
        m_open = false;
        return vexa::VX_OK;
    }
    bool isOpen() override { return m_open; }
    bool verify() override { return m_open; }
    // A closed controller refuses the value and records nothing, so an entry in sent shows that
    // the controller was open when the value arrived. Only the latest value of a channel is kept.
    vexa::VXStatus setChannelValue(int channel, const VXValue& value) override
    {
        if (!m_open)
            return vexa::VX_E_NOT_OPEN;
        sent[channel] = value.toInt32();
        return vexa::VX_OK;
    }
    // Unlike a channel value, the maximum is stored even while closed; just the status differs.
    vexa::VXStatus setMaxChannel(int n) override
    {
        m_maxChannel.store(n);
        return m_open ? vexa::VX_OK : vexa::VX_E_NOT_OPEN;
    }
    bool m_open = false;
    std::map<int, int> sent;

private:
    Rig& m_rig;
};

class FakeFactory : public DMXControllerFactory {
public:
    explicit FakeFactory(Rig& rig) : m_rig(rig) {}
    DMXController* create(int type) override
    {
        // Types outside 1 to 6, and type 4, get null, which stands for a type that cannot be
        // created.
        return type >= 1 && type <= 6 && type != 4 ? new FakeController(m_rig, type) : nullptr;
    }
    // Empties the output first, so results of an earlier search do not stay. A type the rig does
    // not list yields an empty list and false.
    bool findInstances(int type, vexa::VXStringArray& out) override
    {
        out.clear();
        for (const VXString& s : m_rig.found[type])
            out.add(s);
        return !out.isEmpty();
    }

private:
    Rig& m_rig;
};

// Puts the fakes behind the real controller manager, so the dialogs run their own create, open,
// bind and save paths while the rig decides what the hardware answers.
class ControllerDialogs : public AppFixture {
protected:
    // The manager is shut down before its factory is exchanged, so the tests start with the fakes.
    // Both USB DMX interfaces are found and attached here; tests change the rig from that state.
    void SetUp() override
    {
        AppFixture::SetUp();
        theMgrBase.controllerManager().shutdown();
        theMgrBase.controllerManager().factory(std::make_shared<FakeFactory>(rig));
        rig.found[DMXController::TypeUSBDMX] = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
        // Found by the search although the dialog must not offer it: controllers of this type are
        // not made by hand.
        rig.found[DMXController::TypeEnttecUSBPro] = {"/dev/ttyUSB7"};
        rig.attached = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    }
    // Universes go before the controllers bound to them. The controllers refer to the rig, a
    // member of this fixture, so the manager has to be shut down while the fixture still exists.
    void TearDown() override
    {
        DMXUniverse::removeAll();
        theMgrBase.controllerManager().shutdown();
        AppFixture::TearDown();
    }
    // The unchecked cast holds because the controllers in these tests come from FakeFactory.
    FakeController* fake(DMXController* c) { return static_cast<FakeController*>(c); }
    // Reads the file from disk at each call, so it shows what was really saved and not what the
    // manager holds in memory. A file that cannot be opened reads as empty text.
    std::string controllersFile()
    {
        std::ifstream in(theMgrBase.controllersFilePath());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    Rig rig;
    DialogUser user;
};

} // namespace

TEST_F(ControllerDialogs, CreatesAUsbDmxControllerOnAFoundInterface)
{
    Shown<EditControllerDialog> s(nullptr);
    MemoryDlgHost& h = s.host;
    EXPECT_EQ(h.caption(), "Edit Controller");
    // The entries are selected by type constant further down, so the position in this box has to
    // equal the type code.
    ASSERT_EQ(h.comboCount(1002), 7);
    EXPECT_EQ(h.comboItem(1002, 5), "ENTTEC DMX USB PRO");
    EXPECT_FALSE(h.isEnabled(1005));
    EXPECT_FALSE(h.isEnabled(1010));
    EXPECT_FALSE(h.isEnabled(IDOK));

    // Types without a search show nothing and cannot be confirmed.
    h.type(1011, "Front truss");
    // The name is already filled in, so a disabled OK here comes from the missing interface alone.
    // The USB PRO case matters most, as the rig does have an interface of that type to find.
    for (int t : {DMXController::TypeDMXServer, DMXController::TypeEnttecUSBPro, DMXController::TypeOpenDMX}) {
        h.selectCombo(1002, t);
        EXPECT_EQ(h.comboCount(1010), 0);
        EXPECT_FALSE(h.isEnabled(IDOK)) << t;
    }
    h.selectCombo(1002, DMXController::TypeUSBDMX);
    ASSERT_EQ(h.comboCount(1010), 2);
    EXPECT_FALSE(h.isEnabled(IDOK));   // an interface must be chosen
    // Entry 1 is /dev/ttyUSB1, the second path in the rig's list; the device value below must
    // match it.
    h.selectCombo(1010, 1);
    EXPECT_TRUE(h.isEnabled(IDOK));
    EXPECT_FALSE(h.isEnabled(1005));
    h.click(IDOK);
    ASSERT_EQ(h.endResult(), IDOK);
    DMXController* c = s.dialog.controller();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type(), DMXController::TypeUSBDMX);
    EXPECT_EQ(c->name(), "Front truss");
    EXPECT_EQ(c->getStringValue("device", ""), "/dev/ttyUSB1");
    EXPECT_TRUE(c->isOpen());
    EXPECT_TRUE(user.boxes.empty());
    // The test never saves by itself, so the path can only be in the file because OK wrote it.
    EXPECT_NE(controllersFile().find("/dev/ttyUSB1"), std::string::npos);
}

// Two edits of one bound controller: first to an interface that opens, then with nothing attached.
TEST_F(ControllerDialogs, AnOpenThatFailsIsReportedAndTheUniverseIsResent)
{
    DMXController* c = theMgrBase.controllerManager().createController(DMXController::TypeUSBDMX, 0);
    c->name("Old");
    c->setValue("device", VXValue("/dev/ttyUSB0"));
    ASSERT_EQ(c->open(), vexa::VX_OK);
    auto* u = new DMXUniverse();
    u->uuid("2e1f0a9b-8c7d-4e6f-9a5b-4c3d2e1f0a9b");
    DMXUniverse::add(u);
    bindUniverseController(u, c);
    DMXDevice* d = addDevice(u, 1, "Par", 1, {DMXChannel::Dimmer, DMXChannel::Red});
    d->setChannelValue(1, VXValue(77), 255);
    // Forgets what went out while the universe was being set up, so that a value found later must
    // have been sent by the dialog's OK.
    fake(c)->sent.clear();

    {
        // Editing preselects its interface; the type cannot change.
        Shown<EditControllerDialog> s(c);
        EXPECT_FALSE(s.host.isEnabled(1002));
        EXPECT_EQ(s.host.comboSelection(1010), 0);
        s.host.selectCombo(1010, 1);
        s.host.click(IDOK);
        EXPECT_EQ(s.host.endResult(), IDOK);
    }
    // Reopened on the other interface: the universe's values go out again.
    EXPECT_EQ(c->getStringValue("device", ""), "/dev/ttyUSB1");
    // The device starts at channel 1 and the value was set on its channel index 1, so it goes out
    // on DMX channel 1 + 1 = 2.
    EXPECT_EQ(fake(c)->sent[2], 77);
    EXPECT_EQ(c->getMaxChannel(), u->getMaxChannel());
    EXPECT_TRUE(user.boxes.empty());

    // The search still lists both interfaces, so OK stays enabled and the failure comes from the
    // open. The dialog closes with IDOK all the same and reports it in one message box.
    rig.attached.clear();   // unplugged
    Shown<EditControllerDialog> s(c);
    s.host.click(IDOK);
    EXPECT_EQ(s.host.endResult(), IDOK);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_NE(user.boxes[0].find("could not be opened"), std::string::npos);

    // Its interface gone: no entry is selected and OK waits for one.
    rig.found[DMXController::TypeUSBDMX] = {"/dev/ttyUSB5"};
    // The controller still names /dev/ttyUSB1 while the search now gives only /dev/ttyUSB5. The
    // dialog must not fall back to that one, or OK would move the controller unasked.
    Shown<EditControllerDialog> gone(c);
    EXPECT_EQ(gone.host.comboSelection(1010), -1);
    EXPECT_FALSE(gone.host.isEnabled(IDOK));
}

TEST_F(ControllerDialogs, AnEmptyDeviceListSaysWhy)
{
    // No USB DMX interface found (the shipped controllers.ini names none):
    // the dialog says so and where the user's own identifiers go.
    rig.found[DMXController::TypeUSBDMX] = {};
    Shown<EditControllerDialog> s(nullptr);
    MemoryDlgHost& h = s.host;
    // With a name given, only the missing interface can keep OK disabled in the cases below.
    h.type(1011, "Stage left");
    struct Case {
        int type;
        const char* says;   // empty: nothing to say
    };
    // The note must name the real path in the user's data folder, so the expected text is built
    // from the configuration.
    const std::string userFile = std::string(theAppConfig.getUserDataFolder().c_str()) + "/controllers.ini";
    // The types run through one open dialog, so each selection also has to replace the note that
    // the one before it left.
    for (const Case& c : std::vector<Case>{
             {DMXController::TypeUSBDMX, "No USB DMX interface was found: the shipped controllers.ini names none."},
             {DMXController::TypeK8062, "No K8062 interface is attached."},
             {DMXController::TypeDMXServer, "becomes a controller by itself"},
             {DMXController::TypeEnttecUSBPro, "each one attached becomes a controller by itself"},
             {DMXController::TypeOpenDMX, "each one attached becomes a controller by itself"}}) {
        h.selectCombo(1002, c.type);
        const std::string note = h.getText(1012).c_str();
        EXPECT_NE(note.find(c.says), std::string::npos) << c.type << ": " << note;
        EXPECT_FALSE(h.isEnabled(IDOK)) << c.type;
        if (c.type == DMXController::TypeUSBDMX) EXPECT_NE(note.find("[USBDMX] in " + userFile), std::string::npos) << note;
    }
    // A list with interfaces speaks for itself.
    rig.found[DMXController::TypeUSBDMX] = {"/dev/ttyUSB0"};
    // Selecting the type searches again. The last case left another type selected, so this is a
    // real change and picks up the interface just added to the rig.
    h.selectCombo(1002, DMXController::TypeUSBDMX);
    EXPECT_EQ(h.getText(1012), "");
}

// A controller of this type is identified by host name, port and controller number and has no
// device value. The dialog may change its name but must leave those three as they are.
TEST_F(ControllerDialogs, ADMXServerControllerIsRenamedAndKeepsItsServer)
{
    DMXController* c = theMgrBase.controllerManager().createController(DMXController::TypeDMXServer, 0);
    ASSERT_NE(c, nullptr);
    c->name("DMX Server #1");
    c->setValue("hostname", VXValue("192.0.2.7"));
    c->setValue("port", VXValue(5120));
    c->setValue("controller", VXValue(2));
    Shown<EditControllerDialog> s(c);
    MemoryDlgHost& h = s.host;
    // What it is on is shown, not chosen; OK renames it.
    ASSERT_EQ(h.comboCount(1010), 1);
    EXPECT_EQ(h.comboItem(1010, 0), "192.0.2.7:5120");
    EXPECT_FALSE(h.isEnabled(1010));
    EXPECT_FALSE(h.isEnabled(1005));
    EXPECT_EQ(h.getText(1012), "Interface 2 of the DMX server at 192.0.2.7 port 5120, as the server announced it; "
                               "only the name can be changed here.");
    // An empty name disables OK here too, although there is no interface to choose.
    h.type(1011, "");
    EXPECT_FALSE(h.isEnabled(IDOK));
    h.type(1011, "Balcony rail");
    EXPECT_TRUE(h.isEnabled(IDOK));
    h.click(IDOK);
    ASSERT_EQ(h.endResult(), IDOK);
    EXPECT_EQ(c->name(), "Balcony rail");
    EXPECT_EQ(c->getStringValue("hostname", ""), "192.0.2.7");
    EXPECT_EQ(c->getInt32Value("port", 0), 5120);
    EXPECT_EQ(c->getInt32Value("controller", 0), 2);
    // The interface box holds one entry, but its text must not be written back as a device value.
    EXPECT_EQ(c->getStringValue("device", ""), "");
    EXPECT_NE(controllersFile().find("Balcony rail"), std::string::npos);
}

// Kept controllers are those loaded from the file that could not be opened. They are still saved,
// so one goes away only when it is deleted or when a new controller takes its interface.
TEST_F(ControllerDialogs, KeptControllersCanBeDeletedAndTheFileForgetsThem)
{
    xml::XmlFile doc;
    ASSERT_EQ(doc.parse("<controllers><controller id=\"40\" type=\"1\"><device>/dev/ttyUSB9</device>"
                        "<name>Away</name></controller><controller id=\"41\" type=\"1\">"
                        "<device>/dev/ttyUSB1</device><name>Shadow</name></controller></controllers>"),
              0);
    DMXControllerManager& m = theMgrBase.controllerManager();
    rig.attached.clear();   // neither opens: both are kept
    m.loadAllControllers(doc.findNode("controllers"), true);
    // Plugging the interfaces back in after loading does not open the kept controllers by itself;
    // both are still counted as kept on the next line.
    rig.attached = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    ASSERT_EQ(m.retainedCount(), 2);

    // Deleting a kept one (as the controller list does) forgets it.
    const DMXController* away = m.retained(0);
    EXPECT_EQ(m.deleteRetainedController(away), 0u);
    // The second call passes a pointer that is no longer in the kept list and must be answered
    // with not found.
    EXPECT_EQ(m.deleteRetainedController(away), vexa::VX_E_NOT_FOUND);
    ASSERT_EQ(theMgrBase.saveControllers(), 0u);
    EXPECT_EQ(controllersFile().find("ttyUSB9"), std::string::npos);
    // The other kept controller is not open either, yet saving must still write it.
    EXPECT_NE(controllersFile().find("Shadow"), std::string::npos);

    // A new controller on the interface a kept one names replaces it.
    Shown<EditControllerDialog> s(nullptr);
    s.host.type(1011, "New");
    s.host.selectCombo(1002, DMXController::TypeUSBDMX);
    // Entry 1 is /dev/ttyUSB1, the interface that Shadow names. Were both written, the file would
    // hold two controllers for one interface.
    s.host.selectCombo(1010, 1);
    s.host.click(IDOK);
    EXPECT_EQ(m.retainedCount(), 0);
    EXPECT_EQ(controllersFile().find("Shadow"), std::string::npos);
}

// A starts on universe one and B is free. Universe two takes B, then one gives up A, and the
// offered list is checked at each stage.
TEST_F(ControllerDialogs, UniverseTakesOnlyFreeControllers)
{
    DMXControllerManager& m = theMgrBase.controllerManager();
    DMXController* a = m.createController(DMXController::TypeUSBDMX, 0);
    a->name("A");
    a->setValue("device", VXValue("/dev/ttyUSB0"));
    a->open();
    DMXController* b = m.createController(DMXController::TypeUSBDMX, 0);
    b->name("B");
    b->setValue("device", VXValue("/dev/ttyUSB1"));
    b->open();
    auto* one = new DMXUniverse();
    one->uuid("u-one");
    one->name("One");
    DMXUniverse::add(one);
    auto* two = new DMXUniverse();
    two->uuid("u-two");
    two->name("Two");
    DMXUniverse::add(two);
    bindUniverseController(one, a);
    DMXDevice* d = addDevice(two, 1, "Par", 3, {DMXChannel::Dimmer});
    // Set while universe two has no controller, so nothing can have been sent yet; binding B must
    // send it later.
    d->setChannelValue(0, VXValue(120), 255);

    {
        Shown<EditUniverseDialog> s(two);
        MemoryDlgHost& h = s.host;
        EXPECT_EQ(h.caption(), "Edit DMX Universe");
        // A carries universe one: not offered.
        EXPECT_EQ(h.comboCount(1024), 2);
        EXPECT_EQ(h.comboItem(1024, 0), "Not assigned");
        EXPECT_EQ(h.comboItem(1024, 1), "B");
        EXPECT_EQ(h.comboSelection(1024), 0);
        h.type(1011, "");
        EXPECT_FALSE(h.isEnabled(IDOK));
        h.type(1011, "Floor");
        h.selectCombo(1024, 1);
        h.click(IDOK);
        EXPECT_EQ(h.endResult(), IDOK);
    }
    EXPECT_EQ(two->name(), "Floor");
    // The link is kept on both sides, universe to controller and back, and both have to change
    // together.
    EXPECT_EQ(two->controller(), b);
    EXPECT_EQ(b->universe(), two);
    // Bound: the controller knows the universe's channels at once.
    EXPECT_EQ(b->getMaxChannel(), two->getMaxChannel());
    // The device starts at channel 3 and the value is on its channel index 0, hence DMX channel 3.
    EXPECT_EQ(fake(b)->sent[3], 120);

    {
        // A universe's own controller is offered to it although it is taken. B now belongs to two,
        // so A is at entry 1, right after Not assigned.
        Shown<EditUniverseDialog> s(one);
        EXPECT_EQ(s.host.comboSelection(1024), 1);   // A, its own
        s.host.selectCombo(1024, 0);
        s.host.click(IDOK);
    }
    EXPECT_EQ(one->controller(), nullptr);
    EXPECT_EQ(a->universe(), nullptr);
    Shown<EditUniverseDialog> s(two);
    // Not assigned, the freed A, and B as this universe's own.
    EXPECT_EQ(s.host.comboCount(1024), 3);   // A is free again
}
