// Show files whose devices the rig refuses: a load keeps them unpatched and
// tells the user, a save writes them back as they were, and none of them
// reaches a channel.
#include <algorithm>
#include <functional>
#include "AppTestSupport.h"
#include "platform/vexamarkup/XmlFile.h"

namespace {

// Records what the universe hands over, channel by channel.
class RecordingDMX : public DMXController {
public:
    // The type matches the one RecordingFactory watches for, so the manager sees this object as a
    // USB DMX controller.
    RecordingDMX() : DMXController(1, DMXController::TypeUSBDMX) {}
    unsigned open() override { return 0; }
    unsigned close() override { return 0; }
    bool isOpen() override { return true; }
    bool verify() override { return true; }
    unsigned setChannelValue(int channel, const vexa::VXValue& value) override
    {
        // Every call is appended, repeated channels too, so the order of sending is kept and a
        // later entry for a channel is the newer value.
        sent.emplace_back(channel, value.toInt32());
        return 0;
    }
    unsigned setMaxChannel(int) override { return 0; }
    std::vector<std::pair<int, int>> sent;
};

class RecordingFactory : public NoHardwareFactory {
public:
    DMXController* create(int type) override
    {
        // Types other than USB DMX fall through to the base factory, so a RecordingDMX arises for
        // this one type alone.
        if (type != DMXController::TypeUSBDMX) return NoHardwareFactory::create(type);
        last = new RecordingDMX();
        return last;
    }
    // The most recent recorder, null until the first one is created. The factory does not delete
    // it.
    RecordingDMX* last = nullptr;
};

// Element name, attributes in order and child elements, layout text left out.
std::string render(const xml::XmlNode* e)
{
    std::string out = "<" + std::string(e->name);
    for (int i = 0; i < e->attributeCount(); ++i)
        out += " " + std::string(e->attributeName(i)) + "=\"" + std::string(e->attributeValue(i)) + "\"";
    out += ">";
    for (const xml::XmlNode* c : e->elements()) out += render(c);
    // The end tag carries no name, as in <device id="1"><channel></></>. Nesting is still
    // unambiguous, and two elements give equal strings only when names, attribute order and
    // children agree.
    return out + "</>";
}

struct ShowParts {
    std::vector<std::string> devices;   // sorted
    std::string deviceList;
};

// Reads the file as plain XML without going through the manager, so refused devices are listed
// like patched ones. Without a config element the result is empty, and two empty results compare
// equal; callers must check the device count first.
ShowParts partsOf(const vexa::VXString& path)
{
    ShowParts p;
    xml::XmlFile doc(path);
    xml::XmlNode* config = doc.findNode("config");
    if (!config) return p;
    if (xml::XmlNode* us = config->findNode("universes"))
        for (xml::XmlNode* u : us->elements())
            for (xml::XmlNode* d : u->elements())
                if (d->name == "device") p.devices.push_back(render(d));
    // Sorting makes the comparison blind to where a device stands in the file. The device list is
    // not sorted, because its order is part of what must survive.
    std::sort(p.devices.begin(), p.devices.end());
    if (xml::XmlNode* list = config->findNode("devicelist")) p.deviceList = render(list);
    return p;
}

std::vector<int> idsOf(vexa::VXIterator<DMXDevice*> it)
{
    std::vector<int> ids;
    while (it.hasNext()) ids.push_back(it.next()->id());
    // Sorted so that tests can compare with a fixed list whatever order the iterator gives.
    std::sort(ids.begin(), ids.end());
    return ids;
}

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search resumes one character further on, so overlapping matches count: "aa" is found
    // twice in "aaa".
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Holds characters that must be escaped both in the saved XML and in the notice shown to the user.
const char* const kHostileName = "Spot <1> & co";

class RefusedDevices : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The factory has to be in place before createController, or the controller would not be a
        // recorder and the unchecked cast below would be wrong.
        theMgrBase.controllerManager().factory(factory);
        controller = static_cast<RecordingDMX*>(theMgrBase.controllerManager().createController(1, 1));
        ASSERT_NE(controller, nullptr);
    }
    void TearDown() override
    {
        // The controllers are shut down while the base fixture is still up.
        theMgrBase.controllerManager().shutdown();
        AppFixture::TearDown();
    }
    vexa::VXString temp(const char* name) { return theAppConfig.getUserDataFolder() + "/" + name; }

    // A show with two patched devices and device 50 (three channels, the
    // second Fixed at 77) at a free place, saved in the writer's own form;
    // `spoil` then changes device 50's element.
    vexa::VXString hostileFile(const std::function<void(std::string&)>& spoil)
    {
        auto* u = new DMXUniverse();
        u->uuid("0b6e1f2a-3c4d-4e5f-8a9b-112233445566");
        u->name("Stage");
        u->controller(controller);
        DMXUniverse::add(u);
        // Par takes channels 1 to 4 and Scan 5 to 6, so 1 to 6 are the only channels the patched
        // devices may reach.
        addDevice(u, 1, "Par", 1, {DMXChannel::Dimmer, DMXChannel::Red, DMXChannel::Green, DMXChannel::Blue});
        addDevice(u, 2, "Scan", 5, {DMXChannel::Pan, DMXChannel::Tilt});
        DMXDevice* h = addDevice(u, 50, kHostileName, 100, {DMXChannel::Dimmer, DMXChannel::Fixed, DMXChannel::Pan});
        // Channel indexes start at 0: index 1 on base 100 is DMX channel 101.
        h->getChannel(1)->fixedValue(77);
        theMgrBase.sceneCreate(newScene("Look", false, {fadeFrame(0.0, {{1, 0, 11}, {50, 0, 77}})}));
        // Neither ascending nor the order of creation, so a list that was rebuilt instead of kept
        // would show.
        deviceList.order = {50, 2, 1};
        const vexa::VXString clean = temp("clean.hsq");
        EXPECT_EQ(theMgrBase.saveConfig(clean), 0u);
        std::string text = readFile(clean);
        // Relies on the attribute order of the writer. The closing quote after 50 keeps longer ids
        // from matching.
        const size_t start = text.find("<device class=\"dmx\" type=\"Generic\" id=\"50\"");
        const size_t end = text.find("</device>", start);
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_NE(start, std::string::npos);
        std::string element = text.substr(start, end - start);
        spoil(element);
        text.replace(start, end - start, element);
        const vexa::VXString path = temp("hostile.hsq");
        EXPECT_TRUE(writeFile(path, text));
        // Rig and list order are emptied here, so whatever a test finds after loading came from
        // the file.
        theMgrBase.clearConfig();
        deviceList.order.clear();
        return path;
    }

    // Looked up at each call rather than kept, since clearing and loading replace the rig.
    DMXUniverse* stage() { return DMXUniverse::find("0b6e1f2a-3c4d-4e5f-8a9b-112233445566"); }

    std::shared_ptr<RecordingFactory> factory = std::make_shared<RecordingFactory>();
    RecordingDMX* controller = nullptr;
};

void replace(std::string& s, const std::string& from, const std::string& to)
{
    const size_t p = s.find(from);
    // Stops a case whose pattern is absent from passing on an unchanged file. It leaves this
    // helper only; the test itself runs on, marked as failed.
    ASSERT_NE(p, std::string::npos) << from;
    s.replace(p, from.size(), to);
}

TEST_F(RefusedDevices, AHostileFileLosesNothingOverLoadSaveLoadAndDrivesNoForeignChannel)
{
    struct Case {
        const char* what;
        std::function<void(std::string&)> spoil;
        const char* reason;
    };
    // Base 3 would cover channels 3 to 5 and so touch Par and Scan, but the reason names Par. Base
    // 511 with three channels would end at 513. In the two count cases only the attribute changes,
    // not the rest of the element.
    const Case cases[] = {
        {"overlap", [](std::string& e) { replace(e, "base=\"100\"", "base=\"3\""); }, "overlap device ID 1 (Par)"},
        {"base 0", [](std::string& e) { replace(e, "base=\"100\"", "base=\"0\""); }, "base 0 is outside"},
        {"base -5", [](std::string& e) { replace(e, "base=\"100\"", "base=\"-5\""); }, "base -5 is outside"},
        {"base 511, 3 channels", [](std::string& e) { replace(e, "base=\"100\"", "base=\"511\""); },
         "run past channel 512"},
        {"513 channels", [](std::string& e) { replace(e, "channels=\"3\"", "channels=\"513\""); },
         "\"513\" is more than"},
        {"10^9 channels", [](std::string& e) { replace(e, "channels=\"3\"", "channels=\"1000000000\""); },
         "\"1000000000\" is more than"},
        {"relay class", [](std::string& e) { replace(e, "class=\"dmx\"", "class=\"relay\""); },
         "class relay is not"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const vexa::VXString original = hostileFile(k.spoil);
        const ShowParts before = partsOf(original);
        // Guards the later comparisons against a file that could not be parsed.
        ASSERT_EQ(before.devices.size(), 3u);

        dialogs.messages.clear();
        ASSERT_EQ(theMgrBase.loadConfig(original), 0u);
        ASSERT_NE(stage(), nullptr);
        EXPECT_EQ(idsOf(stage()->devices()), (std::vector<int>{1, 2}));
        ASSERT_EQ(stage()->unpatchedCount(), 1);
        EXPECT_EQ(stage()->unpatchedDevice(0)->id(), 50);
        EXPECT_NE(std::string(stage()->unpatchedReason(0)).find(k.reason), std::string::npos)
            << stage()->unpatchedReason(0).c_str();

        // One notice, naming the device once with its name escaped.
        ASSERT_EQ(dialogs.messages.size(), 1u);
        const std::string notice = std::string(dialogs.messages[0]);
        // The trailing space keeps an id such as 500 from counting.
        EXPECT_EQ(occurrences(notice, "device ID 50 "), 1u) << notice;
        EXPECT_NE(notice.find("Spot &lt;1&gt; &amp; co"), std::string::npos) << notice;
        EXPECT_EQ(notice.find("<1>"), std::string::npos);
        EXPECT_NE(notice.find("Universe Stage"), std::string::npos);

        // Every device is driven; only the patched ones reach the wire.
        controller->sent.clear();
        for (auto it = DMXDevice::iterator(); it.hasNext();) {
            DMXDevice* d = it.next();
            for (int c = 0; c < d->getChannelCount(true); ++c) d->setChannelValue(c, vexa::VXValue(d->id() == 50 ? 99 : 11), 255);
        }
        // Without this the checks in the next loop would pass on an empty record.
        EXPECT_FALSE(controller->sent.empty());
        for (auto [channel, value] : controller->sent) {
            EXPECT_GE(channel, 1);
            EXPECT_LE(channel, 6);
            // The range alone is not enough: in the overlap case device 50 would land on 3 to 5,
            // inside 1 to 6, and only its marker value 99 gives it away.
            EXPECT_NE(value, 99);
        }
        // Reads what the universe holds, not what was sent. In the overlap case the Fixed channel
        // would be channel 4.
        for (int c = 1; c <= 6; ++c) EXPECT_NE(stage()->getChannelValue(c), 77) << "no Fixed value of device 50";

        const vexa::VXString first = temp("first.hsq");
        ASSERT_EQ(theMgrBase.saveConfig(first), 0u);
        const ShowParts after = partsOf(first);
        // The spoilt attribute must come back as it was, neither corrected nor dropped.
        EXPECT_EQ(after.devices, before.devices);
        EXPECT_EQ(after.deviceList, before.deviceList);

        dialogs.messages.clear();
        ASSERT_EQ(theMgrBase.loadConfig(first), 0u);
        EXPECT_EQ(idsOf(stage()->devices()), (std::vector<int>{1, 2}));
        EXPECT_EQ(stage()->unpatchedCount(), 1);
        EXPECT_EQ(dialogs.messages.size(), 1u);
        const vexa::VXString second = temp("second.hsq");
        ASSERT_EQ(theMgrBase.saveConfig(second), 0u);
        // The first save is compared with the original by its parts, but a second round must
        // change no byte.
        EXPECT_EQ(readFile(second), readFile(first));
        // The next case adds a universe with the same uuid, so this one has to go first.
        theMgrBase.clearConfig();
    }
}

TEST_F(RefusedDevices, AShowThatFitsGivesNoNotice)
{
    // Nothing is spoilt: device 50 stays on 100 to 102, clear of the others.
    const vexa::VXString path = hostileFile([](std::string&) {});
    ASSERT_EQ(theMgrBase.loadConfig(path), 0u);
    EXPECT_EQ(stage()->unpatchedCount(), 0);
    EXPECT_TRUE(dialogs.messages.empty());
}

// The devices were read before their universe had its controller: once it
// is bound, what their channels hold (a Fixed value) goes out, also after
// the show before it went dark.
TEST_F(RefusedDevices, ALoadedShowSendsItsFixedChannelsToTheController)
{
    const vexa::VXString path = hostileFile([](std::string&) {});
    // The second round loads over the show that is still there, without clearing it first.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        controller->sent.clear();
        ASSERT_EQ(theMgrBase.loadConfig(path), 0u);
        ASSERT_EQ(stage()->controller(), controller);
        // Stays -1 when channel 101 is never sent. Otherwise the loop leaves the last value sent,
        // which is the one that counts at the output.
        int fixed = -1;
        for (auto [channel, value] : controller->sent)
            if (channel == 101) fixed = value;
        EXPECT_EQ(fixed, 77);
    }
}

// Scenes and effects join groups of their own kind only; one that names a
// group of the other kind is told about and keeps the id in the file.
TEST_F(RefusedDevices, ASceneNamingAnEffectGroupIsToldAboutAndKeepsItInTheFile)
{
    const vexa::VXString path = temp("groups.hsq");
    // Scene 1 names group 2, which is defined further down among the effects. Scene 2 and effect 3
    // name groups of their own kind and serve as the counterexample.
    ASSERT_TRUE(writeFile(path, "<config><universes/>"
                                "<scenes><group id=\"1\" name=\"Songs\"/><scene id=\"1\" group=\"2\" name=\"Odd\"/>"
                                "<scene id=\"2\" group=\"1\" name=\"Fine\"/></scenes>"
                                "<effects><group id=\"2\" name=\"Chases\"/><effect id=\"3\" group=\"2\" "
                                "name=\"Strobe\"/></effects></config>"));
    ASSERT_EQ(theMgrBase.loadConfig(path), 0u);
    EXPECT_EQ(theMgrBase.sceneFind(1)->group(), nullptr);
    // The pointer is null but the id is kept, and that id is what the save below writes back.
    EXPECT_EQ(theMgrBase.sceneFind(1)->groupid(), 2);
    ASSERT_NE(theMgrBase.sceneFind(2)->group(), nullptr);
    // Id 3 is the effect: sceneFind looks up effects as well as scenes.
    ASSERT_NE(theMgrBase.sceneFind(3)->group(), nullptr);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const std::string notice = std::string(dialogs.messages[0]);
    EXPECT_NE(notice.find("Scene 1 (Odd) names group 2, an effect group"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("Fine"), std::string::npos);

    const vexa::VXString saved = temp("groups-saved.hsq");
    ASSERT_EQ(theMgrBase.saveConfig(saved), 0u);
    EXPECT_NE(readFile(saved).find("<scene id=\"1\" group=\"2\" name=\"Odd\""), std::string::npos);
}

} // namespace
