// The show configuration document: the exact file written for a manager and a
// console, saving what was loaded, renumbering on load, and files that cannot
// be read or written.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>
#include <sys/stat.h>
#include "AppTestSupport.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexacore/VXTime.h"

namespace {

const vexa::VXString kData = KEST_APP_TEST_DATA;

class ShowDocument : public AppFixture {
protected:
    vexa::VXString temp(const char* name) { return theAppConfig.getUserDataFolder() + "/" + name; }

    // Compares a saved file with its golden copy; KEST_UPDATE_GOLDEN=1
    // rewrites the copy instead.
    void expectGolden(const vexa::VXString& saved, const char* golden)
    {
        const vexa::VXString path = kData + "/" + golden;
        if (std::getenv("KEST_UPDATE_GOLDEN")) {
            ASSERT_TRUE(writeFile(path, readFile(saved)));
        }
        EXPECT_EQ(readFile(saved), readFile(path)) << golden;
    }

    // Loads a show written to a temporary file, with the id counters at
    // the values given (the fresh ids a renumbering takes).
    void loadWithCounters(const char* name, const char* text, int nextScene, int nextGroup)
    {
        const vexa::VXString path = temp(name);
        ASSERT_TRUE(writeFile(path, text));
        theAppConfig.setNextID("scene", nextScene);
        theAppConfig.setNextID("scenegroup", nextGroup);
        ASSERT_EQ(theMgrBase.loadConfig(path), 0u);
    }
};

TEST_F(ShowDocument, ManagerShowIsWrittenExactlyAndReadsBackTheSame)
{
    buildShow(theMgrBase);
    deviceList.order = {2, 1};
    const vexa::VXString first = temp("first.hsq");
    ASSERT_EQ(theMgrBase.saveConfig(first), 0u);
    expectGolden(first, "manager_show.hsq");
    EXPECT_FALSE(theMgrBase.isChanged());

    deviceList.order.clear();
    ASSERT_EQ(theMgrBase.loadConfig(first), 0u);
    EXPECT_FALSE(theMgrBase.isChanged());
    EXPECT_EQ(deviceList.order, (std::vector<int>{2, 1}));
    DMXScene* intro = theMgrBase.sceneFind(1);
    ASSERT_NE(intro, nullptr);
    ASSERT_NE(intro->group(), nullptr);
    EXPECT_EQ(intro->group()->name(), "Songs");
    EXPECT_EQ(theMgrBase.sceneFind(4)->group(), theMgrBase.sceneGroupFind(3));

    const vexa::VXString second = temp("second.hsq");
    ASSERT_EQ(theMgrBase.saveConfig(second), 0u);
    EXPECT_EQ(readFile(second), readFile(first));
    EXPECT_EQ(theAppConfig.getRegistryString(theAppConfig.getProductInfo().name(), "LastConfigFilename", ""), second);
}

TEST_F(ShowDocument, AnEmptyShowWritesEmptyElements)
{
    const vexa::VXString path = temp("empty.hsq");
    ASSERT_EQ(theMgrBase.saveConfig(path), 0u);
    EXPECT_EQ(readFile(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config>\n<universes/>\n<scenes/>\n"
                              "<effects/>\n\n<devicelist/>\n</config>\n");
}

TEST_F(ShowDocument, ConsoleShowHasNoGroupsAndNoDeviceList)
{
    useKind(Kestlib::KindStdConsole);
    buildShow(theMgrBase);
    deviceList.order = {1, 2};
    ASSERT_EQ(theMgrBase.saveConfig(), 0u);
    const vexa::VXString path = theMgrBase.consoleConfigPath();
    EXPECT_EQ(vexa::VXFilename::basename(path), "Kestdesk.xml");
    expectGolden(path, "console_show.xml");
    // Loaded back from the fixed file and saved again: the same bytes.
    const std::string saved = readFile(path);
    ASSERT_EQ(theMgrBase.loadConfig(), 0u);
    EXPECT_EQ(theMgrBase.fileName(), path);
    EXPECT_FALSE(theMgrBase.isChanged());
    ASSERT_EQ(theMgrBase.saveConfig(), 0u);
    EXPECT_EQ(readFile(path), saved);

    // A manager file in a console: its groups are skipped, its scenes kept.
    useKind(Kestlib::KindManager);
    buildShow(theMgrBase);
    const vexa::VXString managerFile = temp("manager.hsq");
    ASSERT_EQ(theMgrBase.saveConfig(managerFile), 0u);
    useKind(Kestlib::KindStdConsole);
    ASSERT_EQ(theMgrBase.loadConfig(managerFile), 0u);
    EXPECT_EQ(theMgrBase.sceneGroupFind(1), nullptr);
    vexa::VXIntegerArray ids;
    theMgrBase.sceneGetList(ids, 0);
    EXPECT_EQ(ids.size(), 5);
    // A console neither reads nor writes "LastConfigFilename".
    EXPECT_EQ(theAppConfig.getRegistryString(theAppConfig.getProductInfo().name(), "LastConfigFilename", ""),
              managerFile);
}

TEST_F(ShowDocument, ConsoleStopsReadingScenesAtItsLimit)
{
    // 20 scenes in a file; a 16-channel console keeps 16.
    std::string text = "<config><universes/><scenes>";
    for (int i = 1; i <= 20; ++i) text += "<scene id=\"" + std::to_string(i) + "\" name=\"S\"/>";
    text += "</scenes><effects/></config>";
    const vexa::VXString path = temp("many.xml");
    ASSERT_TRUE(writeFile(path, text));
    useKind(Kestlib::KindStdConsole, 16);
    ASSERT_EQ(theMgrBase.loadConfig(path), 0u);
    vexa::VXIntegerArray ids;
    theMgrBase.sceneGetList(ids, 0);
    EXPECT_EQ(ids.size(), 16);
}

TEST_F(ShowDocument, UniverseAndDeviceLimitsApplyWhileLoading)
{
    // Three universes of two devices each: a console keeps the first
    // universe and, with four channels, at most four devices.
    std::string text = "<config><universes>";
    for (int u = 1; u <= 3; ++u) {
        text += "<universe id=\"u" + std::to_string(u) + "\" class=\"dmx\"><name>U</name>";
        for (int d = 0; d < 2; ++d) {
            const int id = u * 10 + d;
            text += "<device class=\"dmx\" id=\"" + std::to_string(id) + "\" base=\"" + std::to_string(d + 1) +
                    "\" channels=\"1\"/>";
        }
        text += "</universe>";
    }
    text += "</universes><scenes/><effects/></config>";
    const vexa::VXString path = temp("universes.hsq");
    ASSERT_TRUE(writeFile(path, text));

    const struct { int kind, channels, universes, devices; } cases[] = {
        {Kestlib::KindManager, 16, 3, 6},
        {Kestlib::KindTheatre, 16, 1, 2},
        {Kestlib::KindStdConsole, 16, 1, 2},
        {Kestlib::KindRGBConsole, 1, 1, 1},
    };
    auto deviceCount = [] {
        int devices = 0;
        for (auto it = DMXUniverse::iterator(); it.hasNext();) devices += it.next()->devicecount();
        return devices;
    };
    const vexa::VXString again = temp("limited.hsq");
    for (auto c : cases) {
        SCOPED_TRACE(c.kind);
        useKind(c.kind, c.channels);
        dialogs.messages.clear();
        ASSERT_EQ(theMgrBase.loadConfig(path), 0u);
        EXPECT_EQ(DMXUniverse::getUniverseCount(), c.universes);
        EXPECT_EQ(deviceCount(), c.devices);
        // What was not loaded is said once, and the save keeps it.
        EXPECT_EQ(dialogs.messages.size(), c.universes == 3 ? 0u : 1u);
        if (c.universes != 3) EXPECT_NE(dialogs.messages[0].find("2 universes past the limit of 1 universe kept aside"),
                                        std::string::npos);
        ASSERT_EQ(theMgrBase.saveConfig(again), 0u);
        useKind(Kestlib::KindManager);
        ASSERT_EQ(theMgrBase.loadConfig(again), 0u);
        EXPECT_EQ(DMXUniverse::getUniverseCount(), 3);
        EXPECT_EQ(deviceCount(), 6);
        for (int id : {10, 11, 20, 21, 30, 31}) EXPECT_NE(DMXDevice::find(id), nullptr) << id;
    }
}

// A console show made with 48 channels, started again with 16, saved, and
// started with 48 again: nothing of it is lost.
TEST_F(ShowDocument, ConsoleLimitsNeverDeleteAShow)
{
    useKind(Kestlib::KindStdConsole, 48);
    auto* u = new DMXUniverse();
    u->uuid("8d0c4b51-2f5e-4f86-9a44-1b7f0e6c2d93");
    u->name("DMX Universe");
    DMXUniverse::add(u);
    for (int i = 1; i <= 48; ++i) {
        const std::string name = "Dimmer " + std::to_string(i);
        addDevice(u, i, name.c_str(), i, {DMXChannel::Dimmer});
        DMXScene* s = newScene(("Scene " + std::to_string(i)).c_str(), false, {fadeFrame(1.0, {{i, 0, 255}})});
        theMgrBase.sceneCreate(s);
    }
    DMXScene* chase = newScene("Chase", true, {fadeFrame(0.5, {{40, 0, 255}})});
    theMgrBase.sceneCreate(chase);
    ASSERT_EQ(theMgrBase.saveConfig(), 0u);
    const vexa::VXString path = theMgrBase.consoleConfigPath();
    const std::string made = readFile(path);

    useKind(Kestlib::KindStdConsole, 16);
    theAppConfig.setNextID("device", 1);
    dialogs.messages.clear();
    ASSERT_EQ(theMgrBase.loadConfig(), 0u);
    EXPECT_EQ(DMXUniverse::iterator().next()->devicecount(), 16);
    vexa::VXIntegerArray ids;
    theMgrBase.sceneGetList(ids, 1);
    EXPECT_EQ(ids.size(), 16);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const std::string notice = dialogs.messages[0];
    EXPECT_NE(notice.find("DMX Universe: 32 devices past the limit of 16 devices kept aside"), std::string::npos)
        << notice;
    EXPECT_EQ(notice.find("Universe DMX Universe"), std::string::npos) << "the universe named once: " << notice;
    EXPECT_NE(notice.find("32 scenes past the limit of 16 scenes kept aside"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("effect"), std::string::npos) << "the one effect is loaded";
    // New scenes and devices never take the id of one kept aside.
    EXPECT_GE(theAppConfig.getNextSceneID(false), 49);
    EXPECT_GE(theAppConfig.getNextDeviceID(false), 49);
    ASSERT_EQ(theMgrBase.saveConfig(), 0u);
    EXPECT_EQ(readFile(path), made) << "written back in place, as it was read";

    useKind(Kestlib::KindStdConsole, 48);
    dialogs.messages.clear();
    ASSERT_EQ(theMgrBase.loadConfig(), 0u);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(DMXUniverse::iterator().next()->devicecount(), 48);
    vexa::VXIntegerArray all;
    theMgrBase.sceneGetList(all, 1);
    EXPECT_EQ(all.size(), 48);
    for (int i = 1; i <= 48; ++i) {
        ASSERT_NE(DMXDevice::find(i), nullptr) << i;
        EXPECT_EQ(DMXDevice::find(i)->name(), "Dimmer " + std::to_string(i));
        ASSERT_NE(theMgrBase.sceneFind(i), nullptr) << i;
        EXPECT_EQ(theMgrBase.sceneFind(i)->name(), "Scene " + std::to_string(i));
    }
}

TEST_F(ShowDocument, AConsoleKeepsTheGroupsOfAManagerShow)
{
    buildShow(theMgrBase);
    const vexa::VXString managerFile = temp("grouped.hsq");
    ASSERT_EQ(theMgrBase.saveConfig(managerFile), 0u);
    useKind(Kestlib::KindStdConsole);
    dialogs.messages.clear();
    ASSERT_EQ(theMgrBase.loadConfig(managerFile), 0u);
    EXPECT_EQ(theMgrBase.sceneGroupFind(1), nullptr);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].find("2 scene groups kept aside: this program shows no groups"), std::string::npos)
        << dialogs.messages[0];
    EXPECT_NE(dialogs.messages[0].find("1 effect group kept aside"), std::string::npos);
    const vexa::VXString consoleFile = temp("from-console.xml");
    ASSERT_EQ(theMgrBase.saveConfig(consoleFile), 0u);

    useKind(Kestlib::KindManager);
    ASSERT_EQ(theMgrBase.loadConfig(consoleFile), 0u);
    DMXSceneGroup* songs = theMgrBase.sceneGroupFind(1);
    ASSERT_NE(songs, nullptr);
    EXPECT_EQ(songs->name(), "Songs");
    EXPECT_EQ(songs->count(), 2);
    ASSERT_NE(theMgrBase.sceneFind(4), nullptr);
    EXPECT_EQ(theMgrBase.sceneFind(4)->group(), theMgrBase.sceneGroupFind(3));
}

TEST_F(ShowDocument, RenumberingOnLoadKeepsReferencesOnTheRightObjects)
{
    // Scene 5 and effect 5 clash, so do scene group 2 and effect group 2.
    // The effect and its group are renumbered; the frames that start effect
    // 5 and stop group 2, and the effect's membership, follow them.
    const char* text =
        "<config><universes/>"
        "<scenes><group id=\"2\" name=\"SG\"/>"
        "<scene id=\"5\" group=\"2\" name=\"Look\"><start><frame action=\"EffectStart\"><effect id=\"5\"/></frame></start></scene>"
        "<scene id=\"6\" name=\"Off\"><start><frame action=\"EffectStopGroup\"><effect id=\"2\"/></frame></start></scene>"
        "</scenes>"
        "<effects><group id=\"2\" name=\"EG\"/><effect id=\"5\" group=\"2\" name=\"Chase\"/></effects></config>";
    ASSERT_NO_FATAL_FAILURE(loadWithCounters("clash.hsq", text, 40, 30));

    EXPECT_TRUE(theMgrBase.isChanged());
    EXPECT_EQ(mainWnd.title, "Kestrom - clash.hsq*");
    DMXScene* look = theMgrBase.sceneFind(5);
    ASSERT_NE(look, nullptr);
    EXPECT_FALSE(look->effect());
    EXPECT_EQ(look->group()->name(), "SG");
    DMXScene* chase = theMgrBase.sceneFind(40);
    ASSERT_NE(chase, nullptr);
    EXPECT_TRUE(chase->effect());
    ASSERT_NE(chase->group(), nullptr);
    EXPECT_EQ(chase->group()->name(), "EG");
    EXPECT_EQ(chase->groupid(), 30);

    const DMXFrame* start = look->getStartFrameSet()->getFrame(0);
    ASSERT_NE(start, nullptr);
    ASSERT_EQ(start->effectIds().size(), 1);
    EXPECT_EQ(start->effectIds().get(0), 40);
    const DMXFrame* stop = theMgrBase.sceneFind(6)->getStartFrameSet()->getFrame(0);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->effectIds().get(0), 30);
}

TEST_F(ShowDocument, RenumberingNeverTakesAnIdALaterElementHolds)
{
    // The fresh id the counter offers for effect 5 (6) belongs to an effect
    // further down the file: taking it would move the references to effect
    // 6 onto the renumbered one. Same for the groups.
    const char* text =
        "<config><universes/>"
        "<scenes><group id=\"3\" name=\"SG\"/>"
        "<scene id=\"5\" name=\"Look\"><start>"
        "<frame action=\"EffectStart\"><effect id=\"5\"/><effect id=\"6\"/></frame>"
        "<frame action=\"EffectStopGroup\"><effect id=\"3\"/><effect id=\"4\"/></frame>"
        "</start></scene></scenes>"
        "<effects><group id=\"3\" name=\"EG3\"/><group id=\"4\" name=\"EG4\"/>"
        "<effect id=\"5\" group=\"3\" name=\"Five\"/><effect id=\"6\" group=\"4\" name=\"Six\"/></effects></config>";
    ASSERT_NO_FATAL_FAILURE(loadWithCounters("ahead.hsq", text, 6, 4));

    DMXScene* six = theMgrBase.sceneFind(6);
    ASSERT_NE(six, nullptr);
    EXPECT_EQ(six->name(), "Six");
    EXPECT_EQ(six->group()->name(), "EG4");
    EXPECT_EQ(theMgrBase.sceneGroupFind(4)->name(), "EG4");
    vexa::VXArray<DMXScene*> effects;
    theMgrBase.sceneGetList(effects, 2);
    ASSERT_EQ(effects.size(), 2);
    DMXScene* five = effects.get(0);
    EXPECT_EQ(five->name(), "Five");
    EXPECT_NE(five->id(), 5);
    EXPECT_NE(five->id(), 6);
    ASSERT_NE(five->group(), nullptr);
    EXPECT_EQ(five->group()->name(), "EG3");
    const int eg3 = five->groupid();
    EXPECT_NE(eg3, 3);
    EXPECT_NE(eg3, 4);

    DMXScene* look = theMgrBase.sceneFind(5);
    ASSERT_NE(look, nullptr);
    const DMXFrame* start = look->getStartFrameSet()->getFrame(0);
    const DMXFrame* stop = look->getStartFrameSet()->getFrame(1);
    ASSERT_TRUE(start && stop);
    ASSERT_EQ(start->effectIds().size(), 2);
    EXPECT_EQ(start->effectIds().get(0), five->id());
    EXPECT_EQ(start->effectIds().get(1), 6);
    ASSERT_EQ(stop->effectIds().size(), 2);
    EXPECT_EQ(stop->effectIds().get(0), eg3);
    EXPECT_EQ(stop->effectIds().get(1), 4);
}

// Steps of devices the show no longer has (an older file, or one whose
// devices went before the removal took their steps): a new device that took
// such an id would be driven by them.
TEST_F(ShowDocument, NewDevicesNeverTakeAnIdTheShowStillNames)
{
    const char* text =
        "<config><universes><universe id=\"5b1e0c7d-3a2f-4e6b-9c8d-7f6e5d4c3b2a\" class=\"dmx\">"
        "<name>Stage</name></universe></universes>"
        "<scenes><scene id=\"1\" name=\"Warm Up\">"
        "<start><frame action=\"Fade\"><device id=\"1\" channel=\"0\" value=\"255\"/></frame></start>"
        "<frameset><frame action=\"Fade\"><device id=\"2\" channel=\"0\" value=\"255\"/></frame></frameset>"
        "<end><frame action=\"Fade\"><device id=\"3\" channel=\"1\" value=\"9\"/></frame></end></scene></scenes>"
        "<effects><effect id=\"2\" name=\"Chase\"><device id=\"4\"/>"
        "<frameset><frame action=\"Fade\"><device id=\"5\" channel=\"0\" value=\"9\"/></frame></frameset>"
        "</effect></effects></config>";
    ASSERT_NO_FATAL_FAILURE(loadWithCounters("older.hsq", text, 1, 1));
    // Another PC, a new user: the counter starts again at 1.
    theAppConfig.setNextID("device", 1);
    DMXUniverse* stage = DMXUniverse::iterator().next();
    ASSERT_NE(stage, nullptr);
    // A device without an id gets one at the save; new ones from the dialogs
    // ask the application for theirs.
    auto* par = new DMXDevice();
    par->name("Par");
    par->base(1);
    par->setChannelCount(1);
    ASSERT_TRUE(stage->addDevice(par));
    DMXDevice::add(par);
    ASSERT_EQ(theMgrBase.saveConfig(temp("older-saved.hsq")), 0u);
    const int asked = theMgrBase.newDeviceId();
    for (int id : {par->id(), asked}) EXPECT_TRUE(id < 1 || id > 5) << "new device id " << id;
    EXPECT_NE(par->id(), asked);
}

TEST_F(ShowDocument, ADeviceRenumberedAtLoadTakesNoIdTheFileNames)
{
    // Two devices of id 5; the counter offers 6, which a step of the file
    // names (a device the file no longer has).
    const char* text =
        "<config><universes><universe id=\"5b1e0c7d-3a2f-4e6b-9c8d-7f6e5d4c3b2a\" class=\"dmx\"><name>Stage</name>"
        "<device id=\"5\" base=\"1\" name=\"First\" channels=\"1\"/>"
        "<device id=\"5\" base=\"2\" name=\"Second\" channels=\"1\"/></universe></universes>"
        "<scenes><scene id=\"1\" name=\"Look\"><frameset><frame action=\"Fade\">"
        "<device id=\"5\" channel=\"0\" value=\"255\"/><device id=\"6\" channel=\"0\" value=\"255\"/>"
        "</frame></frameset></scene></scenes></config>";
    theAppConfig.setNextID("device", 6);
    ASSERT_NO_FATAL_FAILURE(loadWithCounters("twice.hsq", text, 1, 1));
    ASSERT_NE(DMXDevice::find(5), nullptr);
    EXPECT_EQ(DMXDevice::find(5)->name(), "First");
    EXPECT_EQ(DMXDevice::find(6), nullptr) << "the renumbered device took the id of a step";
    int second = 0;
    for (auto it = DMXDevice::iterator(); it.hasNext();)
        if (DMXDevice* d = it.next(); d->name() == "Second") second = d->id();
    EXPECT_NE(second, 0);
    EXPECT_NE(second, 5);
    EXPECT_NE(second, 6);
}

TEST_F(ShowDocument, ABadFileKeepsTheCurrentShowAndItsName)
{
    buildShow(theMgrBase);
    const vexa::VXString good = temp("good.hsq");
    ASSERT_EQ(theMgrBase.saveConfig(good), 0u);
    const vexa::VXString section = theAppConfig.getProductInfo().name();

    const struct { const char* name; const char* text; const char* reason; } bad[] = {
        {"text.hsq", "this is no XML", "The file is not an XML document."},
        {"other.hsq", "<show><scenes/></show>", "The file has no \"config\" element."},
        {"cut.hsq", "<config><scenes><scene id=\"1\"", "The file is not an XML document."},
        {"<i>odd.hsq", "<show/>", "The file has no \"config\" element."},
    };
    for (auto b : bad) {
        SCOPED_TRACE(b.name);
        const vexa::VXString path = temp(b.name);
        ASSERT_TRUE(writeFile(path, b.text));
        dialogs.messages.clear();
        EXPECT_NE(theMgrBase.loadConfig(path), 0u);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_NE(dialogs.messages[0].find(b.reason), std::string::npos) << dialogs.messages[0];
        EXPECT_EQ(dialogs.messages[0].find("<i>"), std::string::npos);   // the name is text, not markup
        EXPECT_EQ(theMgrBase.fileName(), good);
        EXPECT_EQ(theAppConfig.getRegistryString(section, "LastConfigFilename", ""), good);
        EXPECT_NE(theMgrBase.sceneFind(1), nullptr);
        EXPECT_EQ(DMXUniverse::getUniverseCount(), 1);
    }
}

TEST_F(ShowDocument, AFailedSaveKeepsTheChangedFlagAndTheName)
{
    buildShow(theMgrBase);
    const vexa::VXString good = temp("kept.hsq");
    std::remove(good.c_str());   // the folder an earlier repetition left
    ASSERT_EQ(theMgrBase.saveConfig(good), 0u);
    theMgrBase.configChanged();
    const vexa::VXString missing = temp("no/such/folder/show.hsq");
    EXPECT_EQ(theMgrBase.saveConfig(missing), vexa::VX_E_FAILED);
    EXPECT_TRUE(theMgrBase.isChanged());
    EXPECT_EQ(theMgrBase.fileName(), good);
    EXPECT_EQ(mainWnd.title, "Kestrom - kept.hsq*");
    EXPECT_EQ(theAppConfig.getRegistryString(theAppConfig.getProductInfo().name(), "LastConfigFilename", ""), good);
    EXPECT_FALSE(dialogs.messages.empty());

    // New after a save that failed keeps the show: the current name is now
    // a folder, so the save asked for cannot succeed.
    std::remove(good.c_str());
    ASSERT_EQ(vexa::VXFolder::create(good, true), vexa::VX_OK);
    dialogs.answer = true;
    theMgrBase.newConfig();
    EXPECT_EQ(dialogs.questions.size(), 1u);
    EXPECT_NE(theMgrBase.sceneFind(1), nullptr);
    EXPECT_TRUE(theMgrBase.isChanged());
}

// The box of a save that failed says why, as the system does: the log is
// not where an operator looks.
TEST_F(ShowDocument, AFailedSaveSaysWhyInTheBox)
{
    buildShow(theMgrBase);
    const vexa::VXString plain = temp("plain");
    ASSERT_TRUE(writeFile(plain, "x"));
    const vexa::VXString folder = temp("afolder.hsq");
    ASSERT_EQ(vexa::VXFolder::create(folder, true), vexa::VX_OK);
    const vexa::VXString locked = temp("locked");
    ASSERT_EQ(vexa::VXFolder::create(locked, true), vexa::VX_OK);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    struct Case {
        vexa::VXString path;
        const char* reason;
        rlim_t sizeLimit;   // RLIM_INFINITY: as the machine has it
    };
    std::vector<Case> cases = {
        {temp("no/such/folder/show.hsq"), "No such file or directory", RLIM_INFINITY},
        {plain + "/show.hsq", "Not a directory", RLIM_INFINITY},
        {folder, "Not a regular file", RLIM_INFINITY},
        // A full disk, as far as this process can tell.
        {temp("big.hsq"), "File too large", 64},
    };
    // Root writes into a read-only folder all the same.
    if (::geteuid() != 0) cases.push_back({locked + "/show.hsq", "Permission denied", RLIM_INFINITY});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.c_str());
        dialogs.messages.clear();
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        if (c.sizeLimit != RLIM_INFINITY) {
            rlimit small = old;
            small.rlim_cur = c.sizeLimit;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        const unsigned status = theMgrBase.saveConfig(c.path);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(status, vexa::VX_E_FAILED);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_NE(dialogs.messages[0].find(c.path.c_str()), std::string::npos) << dialogs.messages[0];
        EXPECT_NE(dialogs.messages[0].find(c.reason), std::string::npos) << dialogs.messages[0];
    }
    ::chmod(locked.c_str(), 0755);
}

// A show the program opens by itself (the manager's last show, a console's
// fixed file) that was read and is not a show is moved aside and named, so
// that no later save writes over it; a file the user opens stays where it is.
TEST_F(ShowDocument, AnUnreadableShowOfTheProgramsOwnIsMovedAsideAndNamed)
{
    const std::string cut = "<config>\n<universes>\n\t<universe id=\"u1\" class=\"dmx\"><name>Ri";
    struct Case {
        int kind;
        const char* what;
    };
    for (const Case c : {Case{Kestlib::KindManager, "last show"}, Case{Kestlib::KindStdConsole, "console show"},
                         Case{Kestlib::KindRGBConsole, "RGB console show"}}) {
        SCOPED_TRACE(c.what);
        useKind(c.kind);
        const bool console = c.kind != Kestlib::KindManager;
        vexa::VXString path = console ? theMgrBase.consoleConfigPath() : temp("last.hsq");
        vexa::VXFolder::create(vexa::VXFilename::dirname(path), true);
        ASSERT_TRUE(writeFile(path, cut));
        dialogs.messages.clear();
        if (console) {
            EXPECT_NE(theMgrBase.loadConfig(), 0u);
        } else {
            theAppConfig.setRegistryString(theAppConfig.getProductInfo().name(), "LastConfigFilename", path);
            theMgrBase.loadLastConfig();
        }
        ASSERT_EQ(dialogs.messages.size(), 1u);
        const std::string box = dialogs.messages[0].c_str();
        EXPECT_NE(box.find("not an XML document"), std::string::npos) << box;
        const std::string prefix = std::string(path.c_str()) + ".unreadable-";
        const size_t at = box.find(prefix);
        ASSERT_NE(at, std::string::npos) << box;
        const std::string kept = box.substr(at, box.find('.', at + prefix.size()) - at);
        EXPECT_EQ(readFile(kept.c_str()), cut) << kept;
        EXPECT_FALSE(vexa::VXFileInfo(path).exists());
        // The next save writes a show of its own; what was kept stays.
        buildShow(theMgrBase);
        ASSERT_EQ(console ? theMgrBase.saveConfig() : theMgrBase.saveConfig(path), 0u);
        EXPECT_EQ(readFile(kept.c_str()), cut);
        std::remove(kept.c_str());
        std::remove(path.c_str());
    }
    // Opened by the user: the file is left where it is.
    const vexa::VXString chosen = temp("chosen.hsq");
    ASSERT_TRUE(writeFile(chosen, cut));
    dialogs.messages.clear();
    EXPECT_NE(theMgrBase.loadConfig(chosen), 0u);
    EXPECT_EQ(readFile(chosen), cut);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].find("unreadable-"), std::string::npos) << dialogs.messages[0];
}

// A show of the program's own that cannot be read at all is no damaged show:
// it is left where it is, the notice gives the system's reason, and no save
// writes over it. Only one that was read and is not a show is moved aside;
// one of those that cannot be moved aside (every name beside it taken) is not
// written over either, even after another file was moved aside since. Tests
// may run as root, which
// permission bits do not stop: a folder in the file's place and a link to
// /proc/self/mem (whose first page gives EIO to any reader) fail the read for
// every user; no permission is tried only without root.
TEST_F(ShowDocument, AnOwnShowThatCannotBeReadIsLeftWhereItIsAndNeverSavedOver)
{
    namespace fs = std::filesystem;
    const std::string cut = "<config>\n<universes>\n\t<universe id=\"u1\" class=\"dmx\"><name>Ri";
    enum class Kind { Folder, IoError, NoPermission, NotAShow, NotAShowStuck };
    struct Case {
        Kind kind;
        const char* what;
        const char* reason;   // in the notice
    };
    std::vector<Case> cases = {{Kind::Folder, "a folder in its place", "Is a directory"},
                               {Kind::IoError, "an I/O error", "Input/output error"},
                               {Kind::NotAShow, "not a show", "not an XML document"},
                               {Kind::NotAShowStuck, "not a show, no free name to move it aside", "not an XML document"}};
    if (::geteuid() != 0) cases.push_back({Kind::NoPermission, "no permission", "Permission denied"});
    // What is at the path, as the test left it.
    auto state = [&](const std::string& path) -> std::string {
        std::error_code ec;
        if (fs::is_symlink(path, ec)) return "link to " + fs::read_symlink(path, ec).string();
        if (fs::is_directory(path, ec)) return "folder";
        if (!fs::exists(path, ec)) return "nothing";
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, ec);
        return "file " + readFile(path);
    };
    auto asides = [](const std::string& path) {
        int n = 0;
        const std::string prefix = fs::path(path).filename().string() + ".unreadable-";
        for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
            n += e.path().filename().string().rfind(prefix, 0) == 0;
        return n;
    };
    long long stuckUntil = 0;
    for (const int program : {int(Kestlib::KindManager), int(Kestlib::KindStdConsole)}) {
        for (const Case& c : cases) {
            const bool manager = program == Kestlib::KindManager;
            // The console saves where it loads: the stuck case is the manager's.
            if (!manager && c.kind == Kind::NotAShowStuck) continue;
            SCOPED_TRACE(std::string(manager ? "manager: " : "console: ") + c.what);
            useKind(program);
            const std::string path = manager ? std::string(temp(c.kind == Kind::NotAShowStuck ? "stuck.hsq" : "own.hsq").c_str())
                                             : std::string(theMgrBase.consoleConfigPath().c_str());
            fs::create_directories(fs::path(path).parent_path());
            switch (c.kind) {
            case Kind::Folder: fs::create_directory(path); break;
            case Kind::IoError: fs::create_symlink("/proc/self/mem", path); break;
            case Kind::NoPermission:
                ASSERT_TRUE(writeFile(path, cut));
                fs::permissions(path, fs::perms::none);
                break;
            case Kind::NotAShow: ASSERT_TRUE(writeFile(path, cut)); break;
            case Kind::NotAShowStuck:
                ASSERT_TRUE(writeFile(path, cut));
                // Every name the move aside may take (the time in seconds,
                // then "-2" to "-999") for the next while.
                stuckUntil = (long long)vexa::VXTime::now(vexa::VXTime::Wall) + 20;
                for (long long t = stuckUntil - 20; t <= stuckUntil; ++t)
                    for (int n = 1; n < 1000; ++n) {
                        const std::string name = path + ".unreadable-" + std::to_string(t) +
                                                 (n == 1 ? std::string() : "-" + std::to_string(n));
                        std::ofstream{name};
                    }
                break;
            }
            const std::string before = c.kind == Kind::NoPermission ? "file " + cut : state(path);
            if (c.kind == Kind::NoPermission) fs::permissions(path, fs::perms::none);
            dialogs.messages.clear();
            if (manager) {
                theAppConfig.setRegistryString(theAppConfig.getProductInfo().name(), "LastConfigFilename", path);
                EXPECT_NE(theMgrBase.loadLastConfig(), 0u);
            } else {
                EXPECT_NE(theMgrBase.loadConfig(), 0u);
            }
            ASSERT_EQ(dialogs.messages.size(), 1u);
            const std::string box = dialogs.messages[0].c_str();
            EXPECT_NE(box.find(c.reason), std::string::npos) << box;
            const bool moved = c.kind == Kind::NotAShow;
            if (c.kind != Kind::NotAShowStuck) EXPECT_EQ(asides(path), moved ? 1 : 0);
            if (moved) {
                EXPECT_EQ(state(path), "nothing");
            } else {
                if (c.kind != Kind::NotAShowStuck)
                    EXPECT_NE(box.find("It is left where it is, and nothing is saved over it."), std::string::npos)
                        << box;
                if (c.kind == Kind::NoPermission) fs::permissions(path, fs::perms::owner_read);
                EXPECT_EQ(state(path), before);
                if (c.kind == Kind::NoPermission) fs::permissions(path, fs::perms::none);
            }
            if (manager)
                EXPECT_EQ(theAppConfig.getRegistryString(theAppConfig.getProductInfo().name(), "LastConfigFilename", ""),
                          vexa::VXString(path));

            // Another file of the program's own moved aside since guards
            // nothing less.
            if (manager) {
                const vexa::VXString other = temp("other.hsq");
                ASSERT_TRUE(writeFile(other, cut));
                theAppConfig.setRegistryString(theAppConfig.getProductInfo().name(), "LastConfigFilename", other);
                EXPECT_NE(theMgrBase.loadLastConfig(), 0u);
                EXPECT_EQ(asides(other.c_str()), 1);
            }
            buildShow(theMgrBase);
            dialogs.messages.clear();
            const unsigned saved = manager ? theMgrBase.saveConfig(path) : theMgrBase.saveConfig();
            if (moved) {
                EXPECT_EQ(saved, 0u);
                EXPECT_NE(state(path).find("<scene "), std::string::npos);
            } else {
                EXPECT_EQ(saved, vexa::VX_E_FAILED);
                ASSERT_EQ(dialogs.messages.size(), 1u);
                EXPECT_NE(dialogs.messages[0].find("so it is not written over"), std::string::npos)
                    << dialogs.messages[0];
                if (c.kind == Kind::NoPermission) fs::permissions(path, fs::perms::owner_read);
                EXPECT_EQ(state(path), before);
                if (c.kind == Kind::NoPermission) fs::permissions(path, fs::perms::none);
                // Nor under another name of it.
                if (manager) {
                    const std::string folder = fs::path(path).parent_path().string();
                    fs::create_directories(folder + "/sub");
                    EXPECT_EQ(theMgrBase.saveConfig(folder + "/sub/../" + fs::path(path).filename().string()),
                              vexa::VX_E_FAILED);
                    if (c.kind == Kind::NoPermission) fs::permissions(path, fs::perms::owner_read);
                    EXPECT_EQ(state(path), before);
                }
                if (c.kind == Kind::NotAShowStuck)
                    EXPECT_LT((long long)vexa::VXTime::now(vexa::VXTime::Wall), stuckUntil) << "too slow to judge";
            }
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
                if (e.path().filename().string().find(".unreadable-") != std::string::npos) fs::remove(e.path(), ec);
            fs::remove_all(path, ec);
            fs::remove(std::string(temp("other.hsq").c_str()), ec);
        }
    }
}

// Ended without a question (the session's SIGTERM or SIGHUP): a console
// keeps its changes in its file; the manager in a recovery copy beside its
// settings, never in the show file, which the next start offers back.
TEST_F(ShowDocument, ChangesKeptAtTheSessionsEndComeBackOnlyWhenTheUserWantsThem)
{
    buildShow(theMgrBase);
    const vexa::VXString show = temp("tour.hsq");
    ASSERT_EQ(theMgrBase.saveConfig(show), 0u);
    const std::string saved = readFile(show);
    const vexa::VXString recovery = theMgrBase.recoveryPath();
    EXPECT_EQ(vexa::VXFilename::dirname(recovery), vexa::VXFilename::dirname(theAppConfig.getSettingsFile()));
    std::remove(recovery.c_str());
    struct Case {
        bool answer;
        bool damaged;
    };
    for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.answer ? "Yes" : "No") + (c.damaged ? ", damaged copy" : ""));
        ASSERT_EQ(theMgrBase.loadConfig(show), 0u);
        EXPECT_EQ(theMgrBase.keepUnsavedChanges(), 0u);   // nothing changed: nothing kept
        EXPECT_FALSE(vexa::VXFileInfo(recovery).exists());
        theMgrBase.sceneDelete(theMgrBase.sceneFind(1));
        ASSERT_EQ(theMgrBase.keepUnsavedChanges(), 0u);
        EXPECT_EQ(readFile(show), saved);
        ASSERT_TRUE(vexa::VXFileInfo(recovery).isFile());
        if (c.damaged) ASSERT_TRUE(writeFile(recovery, readFile(recovery).substr(0, 200)));

        // The next start.
        dialogs.questions.clear();
        dialogs.messages.clear();
        dialogs.answer = c.answer;
        theMgrBase.clearConfig();
        theAppConfig.setRegistryString(theAppConfig.getProductInfo().name(), "LastConfigFilename", show);
        theMgrBase.loadLastConfig();
        ASSERT_EQ(dialogs.questions.size(), 1u);
        EXPECT_NE(dialogs.questions[0].find(show.c_str()), std::string::npos) << dialogs.questions[0];
        EXPECT_NE(dialogs.questions[0].find(recovery.c_str()), std::string::npos) << dialogs.questions[0];
        const bool restored = c.answer && !c.damaged;
        // Opened, it stays until its changes are saved.
        EXPECT_EQ(vexa::VXFileInfo(recovery).exists(), restored);
        EXPECT_EQ(readFile(show), saved);
        EXPECT_EQ(theMgrBase.fileName(), show);
        EXPECT_EQ(theMgrBase.sceneFind(1) == nullptr, restored);
        EXPECT_EQ(theMgrBase.isChanged(), restored);
        if (restored) EXPECT_EQ(mainWnd.title, "Kestrom - tour.hsq*");
        if (c.damaged) {
            ASSERT_EQ(dialogs.messages.size(), 1u);
            const std::string box = dialogs.messages[0].c_str();
            const size_t at = box.find(std::string(recovery.c_str()) + ".unreadable-");
            ASSERT_NE(at, std::string::npos) << box;
            std::remove(box.substr(at, box.find("</p>", at) - at - 1).c_str());
        }
        if (restored) {
            ASSERT_EQ(theMgrBase.saveConfig(), 0u);
            EXPECT_FALSE(vexa::VXFileInfo(recovery).exists());
            ASSERT_TRUE(writeFile(show, saved));
        }
        // Discarded or saved: the next start finds nothing to offer.
        dialogs.questions.clear();
        theMgrBase.loadLastConfig();
        EXPECT_TRUE(dialogs.questions.empty());
    }

    // A console's file is its own: the changes go there.
    useKind(Kestlib::KindStdConsole);
    buildShow(theMgrBase);
    ASSERT_EQ(theMgrBase.keepUnsavedChanges(), 0u);
    EXPECT_FALSE(theMgrBase.isChanged());
    EXPECT_NE(readFile(theMgrBase.consoleConfigPath()).find("<scene "), std::string::npos);
    std::remove(theMgrBase.consoleConfigPath().c_str());
}

// A console's own file that cannot be read is never written over, so the
// changes of an end signal go to a recovery copy beside it; the next start
// names the file and offers them back, and once the file is put right they
// reach it.
TEST_F(ShowDocument, AConsoleWhoseFileCannotBeReadKeepsItsChangesBesideIt)
{
    namespace fs = std::filesystem;
    for (const int kind : {int(Kestlib::KindStdConsole), int(Kestlib::KindRGBConsole)}) {
        SCOPED_TRACE(kind);
        useKind(kind);
        const std::string path = theMgrBase.consoleConfigPath().c_str();
        const vexa::VXString recovery = theMgrBase.recoveryPath();
        EXPECT_EQ(vexa::VXFilename::dirname(recovery), vexa::VXFilename::dirname(path));
        EXPECT_EQ(vexa::VXFilename::basename(recovery), kind == Kestlib::KindStdConsole ? "Kestdesk.recovery.hsq" : "Kesthue.recovery.hsq");
        std::remove(recovery.c_str());
        fs::create_directories(path);
        // A start, then a change and the session's end, twice: the second
        // start opens the copy, the second end keeps it again.
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start);
            dialogs.messages.clear();
            dialogs.questions.clear();
            dialogs.answer = true;
            theMgrBase.clearConfig();
            EXPECT_NE(theMgrBase.loadConfig(), 0u);
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_NE(dialogs.messages[0].find("Is a directory"), std::string::npos) << dialogs.messages[0];
            theMgrBase.offerRecovery();
            ASSERT_EQ(dialogs.questions.size(), size_t(start));
            if (start == 0) {
                buildShow(theMgrBase);
            } else {
                const std::string heading = std::string("<b>") + (kind == Kestlib::KindStdConsole ? "Kestdesk" : "Kesthue");
                EXPECT_EQ(dialogs.questions[0].rfind(heading, 0), 0u) << dialogs.questions[0];
                EXPECT_NE(dialogs.questions[0].find(recovery.c_str()), std::string::npos) << dialogs.questions[0];
                EXPECT_NE(theMgrBase.sceneFind(1), nullptr);
                EXPECT_TRUE(theMgrBase.isChanged());
                EXPECT_EQ(theMgrBase.fileName(), vexa::VXString(path));
                // Its own file cannot take them yet: the copy stays.
                EXPECT_TRUE(vexa::VXFileInfo(recovery).isFile());
            }
            ASSERT_EQ(theMgrBase.keepUnsavedChanges(), 0u);
            ASSERT_TRUE(vexa::VXFileInfo(recovery).isFile());
            EXPECT_NE(readFile(recovery).find("<scene "), std::string::npos);
            EXPECT_TRUE(fs::is_directory(path));
        }
        // Put right: the next start's copy goes to the console's file.
        fs::remove(path);
        dialogs.questions.clear();
        theMgrBase.clearConfig();
        EXPECT_EQ(theMgrBase.loadConfig(), 0u);
        theMgrBase.offerRecovery();
        ASSERT_EQ(dialogs.questions.size(), 1u);
        ASSERT_EQ(theMgrBase.keepUnsavedChanges(), 0u);
        EXPECT_NE(readFile(path).find("<scene "), std::string::npos);
        EXPECT_FALSE(vexa::VXFileInfo(recovery).exists());
        std::remove(path.c_str());
    }
}

// Another running copy kept its changes first: this one's go to a slot of
// their own, and a second end in the same run (a logout, then SIGTERM)
// replaces its own copy, not another's. Each copy names its show itself: the
// setting, which every copy writes whole, may be another copy's.
TEST_F(ShowDocument, ChangesKeptBesideAnotherCopysGoToASlotOfTheirOwn)
{
    const vexa::VXString slot1 = theMgrBase.recoveryPath(1), slot2 = theMgrBase.recoveryPath(2),
                         slot3 = theMgrBase.recoveryPath(3);
    for (const vexa::VXString& p : {slot1, slot2, slot3}) std::remove(p.c_str());
    buildShow(theMgrBase);
    const vexa::VXString show = temp("mine.hsq");
    ASSERT_EQ(theMgrBase.saveConfig(show), 0u);
    theMgrBase.sceneDelete(theMgrBase.sceneFind(1));
    const std::string other = "<config recoveryof=\"/elsewhere/other.hsq\">\n<universes></universes>\n<scenes>\t\t"
                              "<scene id=\"7\" name=\"Other\"/>\n</scenes>\n<effects></effects>\n</config>\n";
    vexa::VXFolder::create(vexa::VXFilename::dirname(slot1), true);
    ASSERT_TRUE(writeFile(slot1, other));
    const vexa::VXString section = theAppConfig.getProductInfo().name();
    theAppConfig.setRegistryString(section, "RecoveryOf", temp("stale.hsq"));

    ASSERT_EQ(theMgrBase.keepUnsavedChanges(), 0u);
    const std::string second = "name=\"" + std::string(theMgrBase.sceneFind(2)->name().c_str()) + "\"";
    EXPECT_NE(readFile(slot2).find(second), std::string::npos);
    theMgrBase.sceneDelete(theMgrBase.sceneFind(2));
    ASSERT_EQ(theMgrBase.keepUnsavedChanges(), 0u);
    EXPECT_EQ(readFile(slot1), other);
    EXPECT_NE(readFile(slot2).find("recoveryof=\"" + std::string(show.c_str()) + "\""), std::string::npos);
    EXPECT_EQ(readFile(slot2).find(second), std::string::npos) << "the second end's change is not kept";
    EXPECT_FALSE(vexa::VXFileInfo(slot3).exists());

    // The next start: Yes to the first opens it and names the other.
    dialogs.answer = true;
    dialogs.questions.clear();
    dialogs.messages.clear();
    theMgrBase.clearConfig();
    theAppConfig.setRegistryString(section, "LastConfigFilename", show);
    theMgrBase.loadLastConfig();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_NE(dialogs.questions[0].find("set 1 of 2"), std::string::npos) << dialogs.questions[0];
    EXPECT_EQ(theMgrBase.fileName(), "/elsewhere/other.hsq");
    EXPECT_NE(theMgrBase.sceneFind(7), nullptr);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].find(std::string(slot2.c_str()) + ", for the show " + show.c_str()),
              std::string::npos)
        << dialogs.messages[0];
    // The opened one stays until its changes are saved or let go (Don't Save, New).
    EXPECT_TRUE(vexa::VXFileInfo(slot1).isFile());
    ASSERT_TRUE(vexa::VXFileInfo(slot2).isFile());
    dialogs.answer = false;
    theMgrBase.newConfig();
    EXPECT_FALSE(vexa::VXFileInfo(slot1).exists());
    ASSERT_TRUE(vexa::VXFileInfo(slot2).isFile());

    // The start after: this copy's changes, under its show's name.
    dialogs.answer = true;
    dialogs.questions.clear();
    dialogs.messages.clear();
    theMgrBase.clearConfig();
    theMgrBase.loadLastConfig();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].find(" of 2"), std::string::npos) << dialogs.questions[0];
    EXPECT_EQ(theMgrBase.fileName(), show);
    EXPECT_EQ(theMgrBase.sceneFind(1), nullptr);
    EXPECT_EQ(theMgrBase.sceneFind(2), nullptr);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(vexa::VXFileInfo(slot2).isFile());
    std::remove(slot2.c_str());
}

// An opened recovery copy stays until its changes are safe: a save (to the
// show or elsewhere) takes it, and so do New and another show opened after
// Don't Save. A save that was not done, Don't Save before an Open that was
// cancelled and a crash leave it, and the next start offers it again; a
// second end writes the newer changes into it, never into a copy beside it.
TEST_F(ShowDocument, AnOpenedRecoveryCopyStaysUntilItsChangesAreSafe)
{
    enum class Then { Save, SaveAsElsewhere, SaveNotDone, DontSaveThenNew, DontSaveOpenCancelled, DontSaveOpenAnother,
                      Crash, SecondEnd };
    struct Case {
        const char* name;
        Then then;
        bool stays;
    };
    const Case cases[] = {
        {"Save", Then::Save, false},
        {"Save As another file", Then::SaveAsElsewhere, false},
        {"a save not done (No to Replace, Save As cancelled)", Then::SaveNotDone, true},
        {"Don't Save, then New", Then::DontSaveThenNew, false},
        {"Don't Save, then the Open cancelled", Then::DontSaveOpenCancelled, true},
        {"Don't Save, then another show opened", Then::DontSaveOpenAnother, false},
        {"a crash", Then::Crash, true},
        {"a second end", Then::SecondEnd, true},
    };
    const vexa::VXString show = temp("opened.hsq"), elsewhere = temp("opened-elsewhere.hsq"),
                         another = temp("opened-another.hsq"), slot1 = theMgrBase.recoveryPath(1),
                         slot2 = theMgrBase.recoveryPath(2), section = theAppConfig.getProductInfo().name();
    ASSERT_TRUE(writeFile(another, "<config>\n<universes></universes>\n<scenes></scenes>\n<effects></effects>\n</config>\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const vexa::VXString& p : {slot1, slot2, elsewhere}) std::remove(p.c_str());
        theAppConfig.setNextID("scene", 1);
        theAppConfig.setNextID("scenegroup", 1);
        theMgrBase.clearConfig();
        buildShow(theMgrBase);
        ASSERT_EQ(theMgrBase.saveConfig(show), 0u);
        theMgrBase.sceneDelete(theMgrBase.sceneFind(1));
        ASSERT_EQ(theMgrBase.keepUnsavedChanges(SIGTERM), 0u);
        // The next start opens them.
        dialogs.questions.clear();
        dialogs.defaultNo.clear();
        dialogs.answer = true;
        theAppConfig.setRegistryString(section, "LastConfigFilename", show);
        theMgrBase.loadLastConfig();
        ASSERT_EQ(dialogs.questions.size(), 1u);
        ASSERT_EQ(theMgrBase.sceneFind(1), nullptr);
        ASSERT_TRUE(vexa::VXFileInfo(slot1).isFile());

        dialogs.answer = false;   // Don't Save, where asked
        dialogs.open.clear();
        dialogs.saveAs.clear();
        dialogs.replaceAnswer = false;
        switch (c.then) {
        case Then::Save: EXPECT_EQ(theMgrBase.saveConfig(), 0u); break;
        case Then::SaveAsElsewhere:
            dialogs.saveAs = elsewhere;
            EXPECT_EQ(theMgrBase.saveConfigAs(), 0u);
            break;
        case Then::SaveNotDone:
            ASSERT_TRUE(writeFile(show, readFile(another)));
            EXPECT_NE(theMgrBase.saveConfig(), 0u);
            EXPECT_EQ(dialogs.defaultNo.size(), 1u);
            break;
        case Then::DontSaveThenNew: theMgrBase.newConfig(); break;
        case Then::DontSaveOpenCancelled:
        case Then::DontSaveOpenAnother:
            if (c.then == Then::DontSaveOpenAnother) dialogs.open = another;
            if (theMgrBase.askSaveConfig()) theMgrBase.loadConfig();
            EXPECT_EQ(theMgrBase.fileName(), c.stays ? show : another);
            break;
        case Then::Crash: break;
        case Then::SecondEnd:
            theMgrBase.sceneDelete(theMgrBase.sceneFind(2));
            ASSERT_EQ(theMgrBase.keepUnsavedChanges(SIGHUP), 0u);
            EXPECT_EQ(readFile(slot1).find("name=\"Verse\""), std::string::npos) << "the newer changes are not kept";
            EXPECT_NE(readFile(slot1).find("endedby=\"SIGHUP\""), std::string::npos);
            break;
        }
        EXPECT_EQ(vexa::VXFileInfo(slot1).exists(), c.stays);
        EXPECT_FALSE(vexa::VXFileInfo(slot2).exists());

        // The start after (no clear: a crash, or the program ended as it is
        // now): offered again while it stays; No discards it.
        dialogs.questions.clear();
        dialogs.answer = false;
        theMgrBase.loadLastConfig();
        EXPECT_EQ(dialogs.questions.size(), c.stays ? 1u : 0u);
        EXPECT_FALSE(vexa::VXFileInfo(slot1).exists());
    }
    for (const vexa::VXString& p : {show, elsewhere, another}) std::remove(p.c_str());
}

// The show's file, replaced since this copy read or wrote it: Save, Save As
// onto it and the save at Exit ask first (No the default), and on No offer
// Save As; nothing is asked while it is the file this copy knows, or gone.
TEST_F(ShowDocument, ASaveAsksBeforeItWritesOverAShowFileChangedElsewhere)
{
    enum class Change { None, MovedOver, RewrittenInPlace, Removed };
    enum class Via { Save, SaveAsOntoIt, AtExit };
    struct Case {
        const char* name;
        Change change;
        Via via;
        bool replace;        // the answer to "Replace it?"
        bool saveAsChosen;   // No, then a name in the Save As dialog
        bool asked;
        bool oursThere;      // this show is in the file afterwards
    };
    const Case cases[] = {
        {"unchanged", Change::None, Via::Save, false, false, false, true},
        {"removed", Change::Removed, Via::Save, false, false, false, true},
        {"moved over, Yes", Change::MovedOver, Via::Save, true, false, true, true},
        {"moved over, No, Save As", Change::MovedOver, Via::Save, false, true, true, false},
        {"moved over, No, cancelled", Change::MovedOver, Via::Save, false, false, true, false},
        {"rewritten in place, No", Change::RewrittenInPlace, Via::Save, false, false, true, false},
        {"Save As onto it, No", Change::MovedOver, Via::SaveAsOntoIt, false, false, true, false},
        {"at Exit, No, cancelled", Change::RewrittenInPlace, Via::AtExit, false, false, true, false},
        {"at Exit, Yes", Change::MovedOver, Via::AtExit, true, false, true, true},
    };
    const vexa::VXString show = temp("shared.hsq"), other = temp("mine-too.hsq"), theirsAt = temp("theirs.hsq");
    const std::string theirs = "<config>\n<universes></universes>\n<scenes>\t\t<scene id=\"9\" name=\"Theirs\"/>\n"
                               "</scenes>\n<effects></effects>\n</config>\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(other.c_str());
        theMgrBase.clearConfig();
        buildShow(theMgrBase);
        ASSERT_EQ(theMgrBase.saveConfig(show), 0u);
        ASSERT_EQ(theMgrBase.loadConfig(show), 0u);
        theMgrBase.sceneDelete(theMgrBase.sceneFind(1));
        theMgrBase.configChanged();
        switch (c.change) {
        case Change::None: break;
        case Change::MovedOver:
            ASSERT_TRUE(writeFile(theirsAt, theirs));
            ASSERT_EQ(std::rename(theirsAt.c_str(), show.c_str()), 0);
            break;
        case Change::RewrittenInPlace: {
            // Same file, other contents (a colleague's copy over it).
            std::ofstream out(show.c_str(), std::ios::trunc);
            out << theirs;
            break;
        }
        case Change::Removed: std::remove(show.c_str()); break;
        }
        dialogs.defaultNo.clear();
        dialogs.saveAsAsked = 0;
        dialogs.replaceAnswer = c.replace;
        dialogs.saveAsFirst = c.via == Via::SaveAsOntoIt ? show : vexa::VXString();
        dialogs.saveAs = c.saveAsChosen ? other : vexa::VXString();
        dialogs.answer = true;   // Save, at Exit
        switch (c.via) {
        case Via::Save: theMgrBase.saveConfig(); break;
        case Via::SaveAsOntoIt: theMgrBase.saveConfigAs(); break;
        case Via::AtExit: EXPECT_EQ(theMgrBase.askSaveConfig(), c.oursThere); break;
        }
        ASSERT_EQ(dialogs.defaultNo.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_NE(dialogs.defaultNo[0].find(std::string(show.c_str()) +
                                                " was changed by another program since it was opened. Replace it?"),
                      std::string::npos)
                << dialogs.defaultNo[0];
            // No offers Save As (Save As onto it chose it already).
            EXPECT_EQ(dialogs.saveAsAsked, (c.via == Via::SaveAsOntoIt ? 1 : 0) + (c.replace ? 0 : 1));
        }
        const std::string there = readFile(show);
        EXPECT_EQ(there.find("Theirs") == std::string::npos, c.oursThere || c.change == Change::None) << there;
        EXPECT_EQ(there.find("name=\"Verse\"") != std::string::npos, c.oursThere) << there;
        EXPECT_EQ(vexa::VXFileInfo(other).exists(), c.saveAsChosen);
        const bool saved = c.oursThere || c.saveAsChosen;
        EXPECT_EQ(theMgrBase.isChanged(), !saved);
        EXPECT_EQ(theMgrBase.fileName(), c.saveAsChosen ? other : show);
        // Once written, the file is this copy's again: the next save asks nothing.
        if (saved) {
            dialogs.defaultNo.clear();
            theMgrBase.configChanged();
            EXPECT_EQ(theMgrBase.saveConfig(), 0u);
            EXPECT_TRUE(dialogs.defaultNo.empty());
        }
    }
    std::remove(other.c_str());
}

// The show's own file is told by what it is, not by how its path is spelt:
// Save As through a link to its folder, a ".." in the path, a link to the
// file or a hard link to it asks before it writes over what another program
// saved there, as Save does (No, then Save As cancelled, keeps it). Another
// file that is there is only the file dialog's to ask about.
TEST_F(ShowDocument, SaveAsKnowsTheShowsOwnFileByAnyName)
{
    namespace fs = std::filesystem;
    const std::string folder = temp("named").c_str(), show = folder + "/show.hsq";
    enum class Link { None, Folder, DotDot, File, Hard };
    struct Case {
        const char* name;
        Link link;
        std::string typed;
        bool asked;
    };
    const Case cases[] = {
        {"a link to its folder", Link::Folder, temp("named-link").c_str() + std::string("/show.hsq"), true},
        {"\"..\" in the path", Link::DotDot, folder + "/sub/../show.hsq", true},
        {"a link to the file", Link::File, folder + "/alias.hsq", true},
        {"a hard link", Link::Hard, folder + "/hard.hsq", true},
        {"another file", Link::None, folder + "/other.hsq", false},
    };
    const std::string theirs = "<config>\n<universes></universes>\n<scenes>\t\t<scene id=\"9\" name=\"Theirs\"/>\n"
                               "</scenes>\n<effects></effects>\n</config>\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(folder, ec);
        fs::remove(temp("named-link").c_str(), ec);
        fs::create_directories(folder + "/sub");
        theMgrBase.clearConfig();
        buildShow(theMgrBase);
        ASSERT_EQ(theMgrBase.saveConfig(show), 0u);
        ASSERT_EQ(theMgrBase.loadConfig(show), 0u);
        theMgrBase.sceneDelete(theMgrBase.sceneFind(1));
        // Another program's save, moved over the show.
        ASSERT_TRUE(writeFile(folder + "/theirs.hsq", theirs));
        ASSERT_EQ(std::rename((folder + "/theirs.hsq").c_str(), show.c_str()), 0);
        switch (c.link) {
        case Link::None: ASSERT_TRUE(writeFile(c.typed, theirs)); break;
        case Link::Folder: fs::create_directory_symlink(folder, temp("named-link").c_str()); break;
        case Link::DotDot: break;
        case Link::File: fs::create_symlink(show, c.typed); break;
        case Link::Hard: fs::create_hard_link(show, c.typed); break;
        }
        dialogs.defaultNo.clear();
        dialogs.replaceAnswer = false;
        dialogs.saveAsFirst = c.typed;
        dialogs.saveAs.clear();   // the Save As that No offers: cancelled
        EXPECT_EQ(theMgrBase.saveConfigAs() == 0, !c.asked);
        ASSERT_EQ(dialogs.defaultNo.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_NE(dialogs.defaultNo[0].find(c.typed + " was changed by another program since it was opened"),
                      std::string::npos)
                << dialogs.defaultNo[0];
            EXPECT_NE(dialogs.defaultNo[0].find("It is this show's file " + show + " under another name"),
                      std::string::npos)
                << dialogs.defaultNo[0];
        }
        EXPECT_EQ(readFile(show), theirs);
        EXPECT_EQ(readFile(c.typed).find("Theirs") != std::string::npos, c.asked) << readFile(c.typed);
        EXPECT_EQ(theMgrBase.isChanged(), c.asked);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::remove(temp("named-link").c_str(), ec);
}

// Another copy's save into the show's folder runs (it holds the folder, as
// every save of the manager's copies does from its check to its rename):
// a save that comes meanwhile waits for it to end, then finds its file and
// asks; nothing of that save is lost unasked. A wait past its bound gives
// up and says so, writing nothing.
TEST_F(ShowDocument, ASaveDuringAnotherCopysSaveWaitsForItAndThenAsks)
{
    const vexa::VXString show = temp("race.hsq");
    const std::string folder = vexa::VXFilename::dirname(show).c_str(), theirsAt = folder + "/race-theirs.hsq";
    const std::string theirs = "<config>\n<universes></universes>\n<scenes>\t\t<scene id=\"9\" name=\"Theirs\"/>\n"
                               "</scenes>\n<effects></effects>\n</config>\n";
    struct Case {
        const char* name;
        bool endsInTime;   // the other save ends before this one's bound
    };
    for (const Case c : {Case{"it ends", true}, Case{"it does not end in time", false}}) {
        SCOPED_TRACE(c.name);
        theMgrBase.clearConfig();
        buildShow(theMgrBase);
        ASSERT_EQ(theMgrBase.saveConfig(show), 0u);
        const std::string ours = readFile(show);
        theMgrBase.sceneDelete(theMgrBase.sceneFind(1));
        theMgrBase.setSaveLockWaitMs(c.endsInTime ? 20000 : 200);
        std::promise<void> started, giveUp;
        // The other copy: it writes for a while, then renames its file in.
        std::thread other([&] {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            EXPECT_EQ(::flock(fd, LOCK_EX), 0);
            started.set_value();
            if (c.endsInTime)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            else
                giveUp.get_future().wait();
            EXPECT_TRUE(writeFile(theirsAt, theirs));
            EXPECT_EQ(std::rename(theirsAt.c_str(), show.c_str()), 0);
            ::close(fd);
        });
        started.get_future().wait();
        dialogs.defaultNo.clear();
        dialogs.messages.clear();
        dialogs.replaceAnswer = false;
        dialogs.saveAs.clear();
        EXPECT_NE(theMgrBase.saveConfig(), 0u);
        if (!c.endsInTime) {
            EXPECT_EQ(readFile(show), ours) << "written while another copy's save ran";
            giveUp.set_value();
        }
        other.join();
        EXPECT_EQ(dialogs.defaultNo.size(), c.endsInTime ? 1u : 0u);
        if (!c.endsInTime) {
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_NE(dialogs.messages[0].find("Another copy of Kestrom is saving a show in its folder and did not "
                                               "finish within 1 second"),
                      std::string::npos)
                << dialogs.messages[0];
        }
        EXPECT_EQ(readFile(show), theirs);
        EXPECT_TRUE(theMgrBase.isChanged());
    }
    theMgrBase.setSaveLockWaitMs(10000);
    std::remove(show.c_str());
}

// A recovery copy names what ended the program, and, when its show was
// saved after its changes began, says so; opening it then makes the save
// ask before it writes over what was saved.
TEST_F(ShowDocument, ARecoveryOfferNamesTheEndAndAShowSavedSince)
{
    struct Case {
        int signal;
        const char* says;
        bool savedSince;
    };
    const Case cases[] = {
        {SIGTERM, "A SIGTERM signal ended it", false},
        {SIGHUP, "A SIGHUP signal ended it", true},
        {SIGINT, "A SIGINT signal ended it", false},
        {0, "The session ended it (a logout or a shutdown)", true},
        // A cause this program does not write (by hand, a later version): unrecorded.
        {-1, "It was ended without a chance to ask", false},
    };
    const char* const note = "The show was saved after these changes were kept; opening them and saving replaces "
                             "what was saved then";
    const vexa::VXString show = temp("ended.hsq"), section = theAppConfig.getProductInfo().name();
    for (int slot = 1; slot <= 3; ++slot) std::remove(theMgrBase.recoveryPath(slot).c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        theAppConfig.setNextID("scene", 1);
        theAppConfig.setNextID("scenegroup", 1);
        buildShow(theMgrBase);
        ASSERT_EQ(theMgrBase.saveConfig(show), 0u);
        theMgrBase.sceneDelete(theMgrBase.sceneFind(1));
        ASSERT_EQ(theMgrBase.keepUnsavedChanges(c.signal < 0 ? 0 : c.signal), 0u);
        if (c.signal < 0) {
            std::string kept = readFile(theMgrBase.recoveryPath(1));
            const size_t at = kept.find("endedby=\"logout\"");
            ASSERT_NE(at, std::string::npos) << kept;
            ASSERT_TRUE(writeFile(theMgrBase.recoveryPath(1), kept.replace(at, 16, "endedby=\"reboot\"")));
        }
        if (c.savedSince) {
            // Another copy saves the show meanwhile.
            theMgrBase.clearConfig();
            buildShow(theMgrBase);
            ASSERT_EQ(theMgrBase.saveConfig(temp("elsewhere.hsq")), 0u);
            ASSERT_EQ(std::rename(temp("elsewhere.hsq").c_str(), show.c_str()), 0);
        }
        const std::string before = readFile(show);

        dialogs.questions.clear();
        dialogs.messages.clear();
        dialogs.defaultNo.clear();
        dialogs.answer = true;
        dialogs.replaceAnswer = false;
        dialogs.saveAs.clear();
        theMgrBase.clearConfig();
        theAppConfig.setRegistryString(section, "LastConfigFilename", show);
        theMgrBase.loadLastConfig();
        ASSERT_EQ(dialogs.questions.size(), 1u);
        const std::string offer = dialogs.questions[0].c_str();
        EXPECT_NE(offer.find(c.says), std::string::npos) << offer;
        EXPECT_EQ(offer.find(note) != std::string::npos, c.savedSince) << offer;
        EXPECT_EQ(theMgrBase.sceneFind(1), nullptr);
        EXPECT_EQ(theMgrBase.fileName(), show);

        EXPECT_EQ(theMgrBase.saveConfig() == 0, !c.savedSince);
        EXPECT_EQ(dialogs.defaultNo.size(), c.savedSince ? 1u : 0u);
        EXPECT_EQ(readFile(show) == before, c.savedSince);
        theMgrBase.clearConfig();
    }
}

TEST_F(ShowDocument, NewAsksToSaveAndLastConfigOfADeletedFileStartsANewShow)
{
    buildShow(theMgrBase);
    const vexa::VXString path = temp("gone.hsq");
    ASSERT_EQ(theMgrBase.saveConfig(path), 0u);
    theMgrBase.configChanged();
    dialogs.answer = false;
    theMgrBase.newConfig();
    EXPECT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(theMgrBase.sceneFind(1), nullptr);
    EXPECT_EQ(mainWnd.title, "Kestrom - New File");

    theAppConfig.setRegistryString(theAppConfig.getProductInfo().name(), "LastConfigFilename", path);
    std::remove(path.c_str());
    EXPECT_EQ(theMgrBase.loadLastConfig(), 0u);
    EXPECT_TRUE(theMgrBase.fileName().empty());

    // Yes to saving a new show, then the save-as dialog cancelled: New
    // keeps the show.
    buildShow(theMgrBase);
    dialogs.answer = true;
    dialogs.saveAs = "";
    theMgrBase.newConfig();
    vexa::VXIntegerArray kept;
    theMgrBase.sceneGetList(kept, 0);
    EXPECT_EQ(kept.size(), 5);
    EXPECT_TRUE(theMgrBase.isChanged());

    // Save without a name asks for one.
    theMgrBase.clearConfig();
    buildShow(theMgrBase);
    dialogs.saveAs = temp("chosen.hsq");
    EXPECT_EQ(theMgrBase.saveConfig(), 0u);
    EXPECT_EQ(theMgrBase.fileName(), dialogs.saveAs);
}

} // namespace
