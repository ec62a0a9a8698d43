// The controller manager with fake drivers and finders: creating, loading,
// discovery and binding, deleting, and the controllers file round trip.
#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>
#include "../../model/model_support.h"
#include "interfaces/DMXControllerManager.h"
#include "interfaces/drivers/EnttecUSBProController.h"
#include "interfaces/drivers/USBDMXController.h"
#include "platform/vexacore/VXLog.h"
#include "platform/vexacore/VXUUID.h"
#include "tests/interfaces/FakeDevices.h"

namespace {

using vexa::VXString;
using vexa::VXValue;

// What the fakes share: attached device strings, what the finders report,
// and which controllers were destroyed.
struct Rig {
    std::set<VXString> attached;
    std::set<VXString> held;   // attached, but another program holds them
    std::map<int, std::vector<VXString>> found;
    std::vector<int> destroyed;   // ids
};

class FakeController : public DMXController {
public:
    FakeController(Rig& rig, int type) : DMXController(1, type), m_rig(rig) {}
    ~FakeController() override { m_rig.destroyed.push_back(id()); }
    vexa::VXStatus open() override {
        const VXString device = getStringValue("device", "");
        heldElsewhere(!m_open && m_rig.held.count(device) > 0);
        if (!m_open && !heldElsewhere())
            m_open = m_rig.attached.count(device) > 0;
        if (m_open)
            ++opens;
        return m_open ? vexa::VX_OK : vexa::VX_E_NOT_FOUND;
    }
    vexa::VXStatus close() override {
        m_open = false;
        return vexa::VX_OK;
    }
    bool isOpen() override { return m_open; }
    bool verify() override { return m_open; }
    vexa::VXStatus setChannelValue(int channel, const VXValue& value) override {
        if (!m_open)
            return vexa::VX_E_NOT_OPEN;
        slots.push_back(channel);
        values.fetch_add(1);
        return vexa::VX_OK;
    }
    vexa::VXStatus setMaxChannel(int n) override {
        if (!m_open)
            return vexa::VX_E_NOT_OPEN;
        maxCalls.push_back(n);
        m_maxChannel.store(n);
        return vexa::VX_OK;
    }
    std::atomic<bool> m_open{false};
    int opens = 0;
    std::vector<int> slots;   // main-thread calls only
    std::vector<int> maxCalls;
    std::atomic<int> values{0};

private:
    Rig& m_rig;
};

class FakeFactory : public DMXControllerFactory {
public:
    explicit FakeFactory(Rig& rig) : m_rig(rig) {}
    DMXController* create(int type) override {
        if (type == 4 || type < 1 || type > 6)
            return nullptr;
        return new FakeController(m_rig, type);
    }
    bool findInstances(int type, vexa::VXStringArray& out) override {
        out.clear();
        for (const VXString& s : m_rig.found[type])
            out.add(s);
        return !out.isEmpty();
    }

private:
    Rig& m_rig;
};

class Manager : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        DMXUniverse::setMaxUniverseCount(0);
    }
    void TearDown() override {
        DMXUniverse::removeAll();
        manager.shutdown();
        ModelTest::TearDown();
    }
    FakeController* fake(DMXController* c) { return static_cast<FakeController*>(c); }
    FakeController* make(int type, const char* device, bool attached) {
        DMXController* c = manager.createController(type, 0);
        c->setValue("device", VXValue(device));
        if (attached)
            rig.attached.insert(device);
        c->open();
        return fake(c);
    }
    // A universe with one device of `channels` channels at base 1.
    DMXUniverse* universe(int channels, int classid = 1) {
        auto* u = new DMXUniverse();
        u->uuid(vexa::VXUUID::create().toString());
        u->classid(classid);
        DMXUniverse::add(u);
        if (channels > 0) {
            auto* d = new DMXDevice();
            d->id(int(DMXDevice::m_deviceList.size()) + 1);
            d->base(1);
            d->setChannelCount(channels);
            d->notifyChannelsChanged();
            EXPECT_TRUE(u->addDevice(d));
            DMXDevice::add(d);
        }
        return u;
    }
    int nextCounter() { return theAppConfig.getNextID("controller", false); }

    Rig rig;
    DMXControllerManager manager{std::make_shared<FakeFactory>(rig)};
};

static_assert(!std::is_copy_constructible_v<DMXControllerManager>);
static_assert(!std::is_copy_assignable_v<DMXControllerManager>);

TEST_F(Manager, CreatingByTypeAndId) {
    const int counter = nextCounter();
    EXPECT_EQ(manager.createController(4, 0), nullptr);
    EXPECT_EQ(manager.createController(9, 0), nullptr);
    EXPECT_EQ(manager.controllerCount(), 0);
    EXPECT_EQ(nextCounter(), counter);

    // The counter's next value belongs to a loaded controller: skipped.
    manager.createController(6, counter);
    DMXController* c = manager.createController(1, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->id(), counter + 1);
    EXPECT_EQ(c->type(), 1);
    EXPECT_EQ(nextCounter(), counter + 2);

    // A given id is used as it is, even twice.
    manager.createController(5, 7);
    DMXController* again = manager.createController(5, 7);
    EXPECT_EQ(again->id(), 7);
    EXPECT_EQ(manager.controllerCount(), 4);
    EXPECT_EQ(manager.getController(7)->type(), 5);

    vexa::VXIntegerArray ids;
    ids.add(99);
    manager.getControllerList(ids, 0);
    EXPECT_EQ(ids.size(), 4);
    manager.getControllerList(ids, 5);
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids[0], 7);
}

// Elements without type or id give nothing; a controller whose interface is
// missing is dropped (its element kept for the file); one whose interface
// another program holds stays, closed and bound, to be taken when it comes free.
TEST_F(Manager, LoadingAnElement) {
    rig.attached.insert("ttyUSB0");
    rig.held.insert("ttyUSB1");
    DMXUniverse* u = universe(0);
    u->controllerID(3);
    DMXUniverse* second = universe(0);
    second->controllerID(5);
    xml::XmlFile doc;
    xml::XmlNode* e = modeltest::parse(doc, "<controllers><controller id=\"3\" type=\"1\"><device>ttyUSB0</device>"
                                            "<name>Front</name></controller><controller type=\"1\"/>"
                                            "<controller id=\"4\"/>"
                                            "<controller id=\"5\" type=\"5\"><device>ttyUSB1</device></controller>"
                                            "<controller id=\"6\" type=\"5\"><device>ttyUSB9</device></controller>"
                                            "</controllers>");
    ASSERT_NE(e, nullptr);
    manager.loadAllControllers(e, true);
    ASSERT_EQ(manager.controllerCount(), 2);
    EXPECT_EQ(manager.getController(6), nullptr);
    DMXController* held = manager.getController(5);
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(held->isOpen());
    EXPECT_TRUE(held->heldElsewhere());
    EXPECT_EQ(second->controller(), held);
    EXPECT_EQ(held->universe(), second);
    // Let go: the next open takes it, and it no longer counts as held.
    rig.held.clear();
    rig.attached.insert("ttyUSB1");
    EXPECT_EQ(held->open(), vexa::VX_OK);
    EXPECT_FALSE(held->heldElsewhere());

    DMXController* c = manager.getController(3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type(), 1);
    EXPECT_EQ(c->valueNames().size(), 2);
    EXPECT_EQ(c->getStringValue("device", ""), "ttyUSB0");
    EXPECT_EQ(c->name(), "Front");
    EXPECT_TRUE(c->isOpen());
    EXPECT_EQ(u->controller(), c);
    EXPECT_EQ(c->universe(), u);
}

// Discovery of the device strings; each row is one scenario of the found
// strings against the controllers that exist.
TEST_F(Manager, DiscoveryAssignsFoundDevices) {
    // A string that a closed controller of another type names: untouched.
    FakeController* other = make(5, "ttyUSB7", false);
    rig.found[1] = {"ttyUSB7"};
    EXPECT_FALSE(manager.discoverControllers(true));
    EXPECT_EQ(manager.controllerCount(), 1);
    EXPECT_EQ(other->getStringValue("device", ""), "ttyUSB7");
    EXPECT_FALSE(other->isOpen());

    // Two strings, one closed controller of the kind: it takes the first and
    // keeps it, the second gets a new controller; pass 1 opens both.
    FakeController* closed = make(6, "gone", false);
    rig.found = {{6, {"ttyUSB1", "ttyUSB2"}}};
    rig.attached.insert("ttyUSB1");
    rig.attached.insert("ttyUSB2");
    EXPECT_TRUE(manager.discoverControllers(true));
    ASSERT_EQ(manager.controllerCount(), 3);
    EXPECT_EQ(closed->getStringValue("device", ""), "ttyUSB1");
    EXPECT_TRUE(closed->isOpen());
    {
        vexa::VXIntegerArray open;
        manager.getControllerList(open, 6);
        ASSERT_EQ(open.size(), 2);
        DMXController* second = manager.getController(open[1]);
        EXPECT_EQ(second->getStringValue("device", ""), "ttyUSB2");
        EXPECT_TRUE(second->isOpen());
    }
    // The next discovery finds both taken and changes nothing.
    EXPECT_FALSE(manager.discoverControllers(true));
    EXPECT_EQ(manager.controllerCount(), 3);

    // A string of a kind without controller: a new one, named and opened.
    rig.found = {{2, {"hidraw3"}}};
    rig.attached.insert("hidraw3");
    EXPECT_TRUE(manager.discoverControllers(true));
    ASSERT_EQ(manager.controllerCount(), 4);
    vexa::VXIntegerArray ids;
    manager.getControllerList(ids, 2);
    ASSERT_EQ(ids.size(), 1);
    DMXController* made = manager.getController(ids[0]);
    EXPECT_EQ(made->name(), vexa::vxFormat("K8062 (Native) #%d", made->id()));
    EXPECT_TRUE(made->isOpen());

    // Nothing new: no change reported.
    EXPECT_FALSE(manager.discoverControllers(true));
}

TEST_F(Manager, DiscoveryRefreshesAndBindsUniverses) {
    DMXUniverse* u = universe(8);
    ASSERT_EQ(u->getMaxChannel(), 9);
    FakeController* bound = make(1, "ttyUSB0", true);
    u->controller(bound);
    bound->universe(u);
    manager.discoverControllers(true);
    std::vector<int> expected;
    for (int pass = 0; pass < 2; ++pass)
        for (int s = 0; s < 9; ++s)
            expected.push_back(s);
    EXPECT_EQ(bound->slots, expected);

    // With a universe limit of 1 reached, a second open controller stays unbound.
    DMXUniverse::setMaxUniverseCount(1);
    FakeController* spare = make(5, "ttyUSB1", true);
    manager.discoverControllers(true);
    EXPECT_EQ(spare->universe(), nullptr);
    EXPECT_EQ(DMXUniverse::getUniverseCount(), 1);

    // Without a limit it gets a new universe of its class, and the maximum.
    DMXUniverse::setMaxUniverseCount(0);
    manager.discoverControllers(true);
    ASSERT_NE(spare->universe(), nullptr);
    EXPECT_EQ(spare->universe()->controller(), spare);
    EXPECT_EQ(spare->universe()->name(), "Universe #2");
    EXPECT_EQ(spare->maxCalls, std::vector<int>{0});
}

// A universe rebound in pass 2 leaves its old closed controller without a
// back-pointer, and deleting that old one keeps the new binding.
TEST_F(Manager, RebindingThenDeletingTheOldController) {
    DMXUniverse* u = universe(4);
    FakeController* old = make(1, "unplugged", false);
    u->controller(old);
    old->universe(u);
    FakeController* fresh = make(5, "ttyUSB3", true);
    manager.discoverControllers(true);
    EXPECT_EQ(u->controller(), fresh);
    EXPECT_EQ(fresh->universe(), u);
    EXPECT_EQ(old->universe(), nullptr);
    EXPECT_EQ(fresh->maxCalls, std::vector<int>{5});

    EXPECT_EQ(manager.deleteController(old), 0u);
    EXPECT_EQ(u->controller(), fresh);
    EXPECT_EQ(u->controllerID(), fresh->id());
    EXPECT_EQ(manager.controllerCount(), 1);
}

TEST_F(Manager, Deleting) {
    FakeController stray(rig, 1);
    EXPECT_EQ(manager.deleteController(&stray), vexa::VX_E_NOT_FOUND);
    EXPECT_EQ(manager.deleteController(12345), vexa::VX_E_NOT_FOUND);

    DMXUniverse* u = universe(2);
    FakeController* c = make(1, "ttyUSB0", true);
    const int id = c->id();
    u->controller(c);
    c->universe(u);
    EXPECT_EQ(manager.deleteController(id), 0u);
    EXPECT_EQ(u->controller(), nullptr);
    EXPECT_EQ(u->controllerID(), 0);
    EXPECT_EQ(manager.getController(id), nullptr);
    // Closed and out of the list, but destroyed only at shutdown.
    EXPECT_FALSE(c->isOpen());
    EXPECT_TRUE(rig.destroyed.empty());
    manager.shutdown();
    EXPECT_EQ(rig.destroyed, std::vector<int>{id});
}

// A player thread keeps writing through the universe while the controller
// is deleted: it must never reach a destroyed controller.
TEST_F(Manager, DeletingWhilePlaying) {
    DMXUniverse* u = universe(1);
    FakeController* c = make(1, "ttyUSB0", true);
    u->controller(c);
    c->universe(u);
    std::atomic<bool> stop{false};
    std::thread player([&] {
        for (int v = 0; !stop.load(); v = (v + 1) % 256)
            u->setChannelValue(1, VXValue(v));
    });
    while (c->values.load() < 100)
        std::this_thread::yield();
    EXPECT_EQ(manager.deleteController(c), 0u);
    stop.store(true);
    player.join();
    EXPECT_TRUE(rig.destroyed.empty());
}

// Elements that do not become working controllers are written back, and a
// retained controller comes back when its interface is found again.
TEST_F(Manager, KeepsElementsOfControllersThatAreNotThere) {
    xml::XmlFile doc;
    xml::XmlNode* e = modeltest::parse(
        doc, "<controllers>"
             "<controller id=\"5\" type=\"5\"><device>ttyUSB9</device><name>Back</name><BaudRate>57600</BaudRate></controller>"
             "<controller id=\"6\" type=\"3\"><hostname>stage</hostname><port>7000</port><controller>1</controller></controller>"
             "<controller id=\"8\" type=\"4\"><name>Relay</name></controller>"
             "</controllers>");
    ASSERT_NE(e, nullptr);
    vexa::VXLogCapture log(theAppLog);
    manager.loadAllControllers(e, false);   // a console: 3 and 4 are set aside
    EXPECT_EQ(manager.controllerCount(), 0);
    EXPECT_EQ(manager.retainedCount(), 3);
    EXPECT_TRUE(log.contains("Deleting Controller ID 5 - type 5"));

    // An id the file holds is not handed out again.
    theAppConfig.setNextID("controller", 5);
    DMXController* fresh = manager.createController(1, 0);
    EXPECT_EQ(fresh->id(), 7);
    manager.deleteController(fresh);

    xml::XmlFile out;
    xml::XmlNode* root = out.addNode("controllers");
    ASSERT_TRUE(manager.saveControllers(root));
    const std::string text = out.serialize();
    EXPECT_NE(text.find("<BaudRate>57600</BaudRate>"), std::string::npos);
    EXPECT_NE(text.find("<hostname>stage</hostname>"), std::string::npos);
    EXPECT_NE(text.find("<controller id=\"8\" type=\"4\">"), std::string::npos);

    // The interface is plugged in again: the same controller, same settings.
    DMXUniverse* u = universe(3);
    u->controllerID(5);
    rig.attached.insert("ttyUSB9");
    rig.found[5] = {"ttyUSB9"};
    EXPECT_TRUE(manager.discoverControllers(true));
    DMXController* back = manager.getController(5);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isOpen());
    EXPECT_EQ(back->name(), "Back");
    EXPECT_EQ(back->getInt32Value("BaudRate", 0), 57600);
    EXPECT_EQ(u->controller(), back);
    EXPECT_EQ(manager.retainedCount(), 2);

    // A retained controller the user deletes is not written back any more.
    const DMXController* relay = manager.retained(1);
    ASSERT_NE(relay, nullptr);
    EXPECT_EQ(relay->id(), 8);
    EXPECT_EQ(manager.deleteRetainedController(relay), 0u);
    EXPECT_EQ(manager.deleteRetainedController(relay), vexa::VX_E_NOT_FOUND);
    EXPECT_EQ(manager.retainedCount(), 1);
    xml::XmlFile again;
    ASSERT_TRUE(manager.saveControllers(again.addNode("controllers")));
    EXPECT_EQ(again.serialize().find("<controller id=\"8\""), std::string::npos);
    EXPECT_NE(again.serialize().find("<hostname>stage</hostname>"), std::string::npos);
}

TEST_F(Manager, ControllersFileRoundTrip) {
    FakeController* a = make(1, "ttyUSB0", true);
    a->name("Front & \"main\" <1>");
    a->setValue("BaudRate", VXValue(115200));
    FakeController* b = make(6, "/dev/serial/by-id/usb-FTDI", true);
    b->name("Side");

    modeltest::TempDir dir;
    const std::string path = dir.file("controllers.xml");
    {
        xml::XmlFile doc;
        manager.saveControllers(doc.addNode("controllers"));
        ASSERT_EQ(doc.save(path), 0u);
    }
    const std::string cmd = "xmllint --noout '" + path + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);

    Rig rig2;
    rig2.attached = rig.attached;
    DMXControllerManager reread{std::make_shared<FakeFactory>(rig2)};
    xml::XmlFile doc(path);
    reread.loadAllControllers(doc.findNode("controllers"), true);
    ASSERT_EQ(reread.controllerCount(), 2);
    for (DMXController* original : {static_cast<DMXController*>(a), static_cast<DMXController*>(b)}) {
        DMXController* c = reread.getController(original->id());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->type(), original->type());
        EXPECT_EQ(c->valueNames(), original->valueNames());
        for (const VXString& key : original->valueNames())
            EXPECT_EQ(c->getStringValue(key, "?"), original->getStringValue(key, "!")) << key;
    }
    reread.shutdown();
}

// The check as it reaches the wire of the real drivers, whose fakes record
// what the interface received: each driver skips in playback what it
// believes the interface holds, yet each pass must refresh the interface,
// and a universe bound in pass 2 must get its state at once.
struct WireCase {
    const char* name;
    int type;
    int messagesPerPass;   // a whole frame, or one command per channel
};

void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

// The values of channels 1 .. 8 in everything the interface received.
class Wire {
public:
    virtual ~Wire() = default;
    virtual DMXController* make() = 0;
    virtual void clear() = 0;
    virtual int messages() = 0;
    // The messages that told the interface its last channel: every frame
    // carries its length, USB DMX has a command of its own.
    virtual int lastChannelMessages() = 0;
    // Every value channel c received, in order.
    virtual std::vector<int> sent(int c) = 0;
};

class EnttecWire : public Wire {
public:
    DMXController* make() override { return new Answered<EnttecUSBProController>(fake); }
    void clear() override { fake.clear(); }
    int messages() override { return int(fake.dmxPackets().size()); }
    int lastChannelMessages() override { return messages(); }
    std::vector<int> sent(int c) override {
        std::vector<int> out;
        for (const auto& p : fake.dmxPackets())
            out.push_back(size_t(c) < p.size() ? p[size_t(c)] : -1);
        return out;
    }
    VXString path() { return fake.path(); }
    FakeEnttecPro fake;
};

class UsbDmxWire : public Wire {
public:
    DMXController* make() override { return new Answered<USBDMXController>(fake); }
    void clear() override { fake.clear(); }
    int messages() override { return int(fake.channelCommands().size()); }
    int lastChannelMessages() override { return int(fake.lastChannelCommands().size()); }
    std::vector<int> sent(int c) override {
        std::vector<int> out;
        for (const auto& cmd : fake.channelCommands())
            if ((cmd[0] == 'H' ? 0 : 256) + cmd[1] + 1 == c)
                out.push_back(cmd[2]);
        return out;
    }
    FakeUsbDmx fake;
};

class WireFactory : public DMXControllerFactory {
public:
    explicit WireFactory(Wire& wire) : m_wire(wire) {}
    DMXController* create(int) override { return m_wire.make(); }
    bool findInstances(int, vexa::VXStringArray& out) override {
        out.clear();
        return false;
    }

private:
    Wire& m_wire;
};

class ManagerOnTheWire : public Manager, public testing::WithParamInterface<WireCase> {
protected:
    void SetUp() override {
        Manager::SetUp();
        if (GetParam().type == DMXController::TypeEnttecUSBPro) {
            auto w = std::make_unique<EnttecWire>();
            device = w->path();
            wire = std::move(w);
        } else {
            auto w = std::make_unique<UsbDmxWire>();
            device = w->fake.path();
            wire = std::move(w);
        }
        wired = std::make_unique<DMXControllerManager>(std::make_shared<WireFactory>(*wire));
    }
    void TearDown() override {
        DMXUniverse::removeAll();
        wired->shutdown();
        Manager::TearDown();
    }
    DMXController* openOnTheWire() {
        DMXController* c = wired->createController(GetParam().type, 0);
        c->setValue("device", VXValue(device));
        EXPECT_EQ(c->open(), vexa::VX_OK);
        return c;
    }
    // A universe of 8 channels at 10, 20 .. 80.
    DMXUniverse* litUniverse() {
        DMXUniverse* u = universe(8);
        for (int c = 1; c <= 8; ++c)
            u->setChannelValue(c, VXValue(10 * c));
        return u;
    }
    // The same universe bound to an open controller on the wire, which was
    // told its maximum and each value as playback tells them.
    DMXUniverse* boundUniverse(DMXController*& c) {
        DMXUniverse* u = universe(8);
        c = openOnTheWire();
        u->controller(c);
        c->universe(u);
        c->setMaxChannel(u->getMaxChannel());
        for (int ch = 1; ch <= 8; ++ch)
            u->setChannelValue(ch, VXValue(10 * ch));
        return u;
    }
    std::unique_ptr<Wire> wire;
    VXString device;
    std::unique_ptr<DMXControllerManager> wired;
};

TEST_P(ManagerOnTheWire, EachPassRefreshesABoundInterfaceThatHoldsItsValues) {
    DMXController* c = nullptr;
    DMXUniverse* u = boundUniverse(c);
    // The interface holds the universe now: playback sends nothing more,
    // but both passes of the check send it all again, its last channel too.
    wire->clear();
    u->setChannelValue(3, VXValue(30));
    c->setMaxChannel(u->getMaxChannel());
    EXPECT_EQ(wire->messages(), 0);
    EXPECT_EQ(wire->lastChannelMessages(), 0);
    wired->discoverControllers(true);
    EXPECT_EQ(wire->messages(), 2 * GetParam().messagesPerPass);
    EXPECT_EQ(wire->lastChannelMessages(), 2);
    for (int ch = 1; ch <= 8; ++ch)
        EXPECT_EQ(wire->sent(ch), std::vector<int>(2, 10 * ch)) << "channel " << ch;
}

TEST_P(ManagerOnTheWire, AUniverseBoundInPassTwoGetsItsStateFirst) {
    // Its last controller went away while the universe was lit; a new
    // interface is found and bound by the check.
    DMXUniverse* u = litUniverse();
    openOnTheWire();
    wire->clear();
    wired->discoverControllers(true);
    ASSERT_NE(u->controller(), nullptr);
    EXPECT_EQ(wire->messages(), GetParam().messagesPerPass);
    for (int ch = 1; ch <= 8; ++ch)
        EXPECT_EQ(wire->sent(ch), std::vector<int>{10 * ch}) << "channel " << ch << ": nothing dark before it";
}

// Unplugged and back: the check opens it in pass 1 and gives it the look;
// pass 2 would only repeat what the interface holds since.
TEST_P(ManagerOnTheWire, AnInterfaceTheCheckOpensGetsItsStateOnce) {
    DMXUniverse* u = litUniverse();
    DMXController* c = openOnTheWire();
    u->controller(c);
    c->universe(u);
    c->close();
    wire->clear();
    wired->discoverControllers(true);
    ASSERT_TRUE(c->isOpen());
    EXPECT_EQ(wire->messages(), GetParam().messagesPerPass);
    EXPECT_EQ(wire->lastChannelMessages(), 1);
    for (int ch = 1; ch <= 8; ++ch)
        EXPECT_EQ(wire->sent(ch), std::vector<int>{10 * ch}) << "channel " << ch;
}

// A start that binds, checks and fills the universe step by step under the
// hold: nothing goes out until the release, which sends the finished look
// once; after it each change goes out.
TEST_P(ManagerOnTheWire, HeldOutputGoesOutOnceAtTheRelease) {
    wired->holdOutput();
    DMXController* c = nullptr;
    DMXUniverse* u = boundUniverse(c);
    wired->discoverControllers(true);
    EXPECT_EQ(wire->messages(), 0);
    EXPECT_EQ(wire->lastChannelMessages(), 0);
    wired->releaseOutput();
    EXPECT_EQ(wire->messages(), GetParam().messagesPerPass);
    EXPECT_EQ(wire->lastChannelMessages(), 1);
    for (int ch = 1; ch <= 8; ++ch)
        EXPECT_EQ(wire->sent(ch), std::vector<int>{10 * ch}) << "channel " << ch;
    u->setChannelValue(3, VXValue(33));
    EXPECT_EQ(wire->messages(), GetParam().messagesPerPass + 1);
    EXPECT_EQ(wire->sent(3).back(), 33);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ManagerOnTheWire,
                         testing::Values(WireCase{"EnttecPro", DMXController::TypeEnttecUSBPro, 1},
                                         WireCase{"UsbDmx", DMXController::TypeUSBDMX, 8}),
                         [](const testing::TestParamInfo<WireCase>& i) { return i.param.name; });

} // namespace
