// The consoles' start-up rules: the channel count from the command line and
// the settings, and the default show completed from the fixed file.
#include <chrono>
#include "../../manager/app/AppTestSupport.h"
#include "programs/console/ConsoleSetup.h"
#include "tests/support/scratch_folder.h"

namespace {

// The strings are converted here so that the case table below can list plain literals; an empty
// list gives an empty vector, which stands for a command line without arguments.
std::vector<vexa::VXString> words(std::initializer_list<const char*> w)
{
    std::vector<vexa::VXString> out;
    for (const char* s : w) out.emplace_back(s);
    return out;
}

TEST(ConsoleChannels, CommandLineAndSettingsGiveTheCount)
{
    struct Case {
        std::vector<vexa::VXString> args;
        int registry;
        int expected;
    };
    // A number from the command line goes up to the next of 16, 24, 32, 48 and 64, so 20 gives 24,
    // 33 gives 48, and 100 stops at 64. Text such as 12x gives 16 even when the setting is 32: a
    // bad value does not fall back to the setting. The setting itself is only held between 16 and
    // 64, so 20 stays 20 while 100 becomes 64 and -3 becomes 16.
    const std::vector<Case> cases = {
        {words({"--channels", "20"}), 16, 24},  {words({"--channels", "100"}), 16, 64},
        {words({"--channels", "0"}), 16, 16},   {words({"--channels", "abc"}), 16, 16},
        {words({"--channels", "12x"}), 32, 16}, {words({"--channels", "33"}), 16, 48},
        {words({"--channels", "24"}), 16, 24},  {words({"--channels", "-5"}), 16, 16},
        {words({"--channels", "20", "--channels", "40"}), 16, 48},   // the last wins
        {words({"--channels"}), 32, 32},        // no value: the setting stays
        {words({}), 20, 20},                     // the setting is not raised
        {words({}), 100, 64},                    {words({}), 0, 16},
        {words({}), -3, 16},                     {words({"other", "64"}), 16, 16},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += std::string(a.c_str()) + " ";
        // The arguments are joined into the failure message because the cases share this one
        // check.
        EXPECT_EQ(consoleChannelCount(c.args, c.registry), c.expected) << line << "registry " << c.registry;
    }
}

TEST(ConsoleChannels, ValuesNotTakenAsTheyStandGetANote)
{
    struct Case {
        std::vector<vexa::VXString> args;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {{"--channels", "24"}, {}},
        {{"--channels", "64"}, {}},
        {{}, {}},
        {{"--channels", "20"}, {"--channels 20: 24 channels (a console has 16, 24, 32, 48 or 64)"}},
        {{"--channels", "0"}, {"--channels 0: 16 channels (a console has 16, 24, 32, 48 or 64)"}},
        {{"--channels", "-5"}, {"--channels -5: 16 channels (a console has 16, 24, 32, 48 or 64)"}},
        {{"--channels", "12x"}, {"--channels '12x' is no number: 16 channels"}},
        {{"--channels", "32", "--channels", "17"},
         {"--channels 32 is replaced by the later --channels 17",
          "--channels 17: 24 channels (a console has 16, 24, 32, 48 or 64)"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> notes;
        // The setting of 40 is itself none of the listed counts, so the case without arguments
        // also shows that a setting gets no note. Notes are compared in order: the replaced value
        // comes before the rounding of the one that counts.
        consoleChannelCount(c.args, 40, &notes);
        EXPECT_EQ(notes, c.notes) << (c.args.empty() ? "" : c.args.back().c_str());
    }
}

class ConsoleShow : public AppFixture {
protected:
    // Each test its own data folder: the fixed show file one test saves
    // must not be loaded by the next one over the universe it built.
    void SetUp() override
    {
        // Set before the base fixture starts, so that whatever it does with the data folder
        // already happens in the scratch one.
        theAppConfig.setUserDataFolder(m_data.path);
        AppFixture::SetUp();
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        // Reset only after the base teardown, which still runs on the scratch folder; m_data
        // outlives both, as members go with the fixture object.
        theAppConfig.setUserDataFolder(vexa::VXString());
    }
    void console(int channels)
    {
        useKind(Kestlib::KindStdConsole, channels);
        // Both id counters go back to 1, as in a newly started program. A second call within one
        // test therefore hands out ids that a loaded show may already hold.
        theAppConfig.setNextID("scene", 1);
        theAppConfig.setNextID("device", 1);
    }
    // Takes the first universe without asking hasNext(), so a test must have made one before it
    // calls this or bases().
    DMXUniverse* universe() { return DMXUniverse::iterator().next(); }
    std::vector<int> bases()
    {
        std::vector<int> out;
        for (auto it = universe()->devices(); it.hasNext();) out.push_back(it.next()->base());
        return out;
    }
    std::vector<vexa::VXString> sceneNames()
    {
        std::vector<vexa::VXString> out;
        for (auto it = theMgrBase.scenes(); it.hasNext();) out.push_back(it.next()->name());
        return out;
    }

private:
    ScratchFolder m_data;
};

TEST_F(ConsoleShow, FirstStartMakesTheUniverseSixteenScenesAndDimmers)
{
    console(16);
    EXPECT_TRUE(consoleCreateDefaultShow(theMgrBase));
    ASSERT_EQ(DMXUniverse::getUniverseCount(), 1);
    EXPECT_EQ(universe()->name(), "DMX Universe");
    std::vector<vexa::VXString> names;
    // Scene names count from 0 while device bases count from 1: 16 channels give Scene 0 to Scene
    // 15 on bases 1 to 16.
    for (int i = 0; i < 16; ++i) names.push_back("Scene " + vexa::VXString::valueOf(i));
    EXPECT_EQ(sceneNames(), names);
    std::vector<int> expected;
    for (int i = 1; i <= 16; ++i) expected.push_back(i);
    EXPECT_EQ(bases(), expected);
    DMXDevice* d = universe()->devices().next();
    EXPECT_EQ(d->getChannelCount(true), 1);
    EXPECT_EQ(d->getChannel(0)->type(), DMXChannel::Dimmer);
    EXPECT_EQ(d->getChannel(0)->name(), "Dimmer");
    EXPECT_TRUE(theMgrBase.isChanged());
    EXPECT_TRUE(dialogs.messages.empty());   // no "could not be loaded" on a first start
}

TEST_F(ConsoleShow, FortyEightChannelsGiveFortyEightOfEach)
{
    console(48);
    consoleCreateDefaultShow(theMgrBase);
    EXPECT_EQ(sceneNames().size(), 48u);
    EXPECT_EQ(bases().size(), 48u);
    EXPECT_EQ(bases().back(), 48);
}

TEST_F(ConsoleShow, AFileWithThreeScenesAndSixteenDevicesGetsThirteenScenes)
{
    console(16);
    consoleCreateDefaultShow(theMgrBase);
    // Keep 3 scenes, save to the fixed file, start again with fresh counters.
    while (sceneNames().size() > 3) theMgrBase.sceneDelete(theMgrBase.sceneFind(int(sceneNames().size())));
    ASSERT_EQ(theMgrBase.saveConfig(theMgrBase.consoleConfigPath()), 0u);
    // Empties the show in memory, so the three scenes found afterwards can only come from the
    // saved file.
    theMgrBase.clearConfig();
    console(16);
    EXPECT_TRUE(consoleCreateDefaultShow(theMgrBase));
    const auto names = sceneNames();
    ASSERT_EQ(names.size(), 16u);
    // The three loaded scenes take places 0 to 2, and the 13 added ones carry the numbering on
    // from 3 to 15.
    EXPECT_EQ(names[3], "Scene 3");
    EXPECT_EQ(names[15], "Scene 15");
    EXPECT_EQ(bases().size(), 16u);
    // Fresh counters clashed with the file's ids: none is used twice.
    std::set<int> sceneIds, deviceIds;
    // insert() reports false in second for an id already in the set, so a duplicate fails at the
    // very scene that repeats it.
    for (auto it = theMgrBase.scenes(); it.hasNext();) EXPECT_TRUE(sceneIds.insert(it.next()->id()).second);
    for (auto it = DMXDevice::iterator(); it.hasNext();) EXPECT_TRUE(deviceIds.insert(it.next()->id()).second);
    EXPECT_EQ(deviceIds.size(), 16u);
}

TEST_F(ConsoleShow, AUniverseThatRefusesDimmersOrIsFullEndsTheFilling)
{
    for (int variant = 0; variant < 2; ++variant) {
        console(64);
        auto* u = new DMXUniverse();
        u->uuid("0f3b8c1e-5d6a-4e7f-8a9b-0c1d2e3f4a5b");
        u->name("Rig");
        DMXUniverse::add(u);
        if (variant == 0) {
            // With no dimmer accepted the device count stays at 0 and can never reach 64, so the
            // filling has to end on the refusal and not on the count.
            u->classid(2);   // relay: no dimmer fits
        } else {
            // Every channel taken: findSpace(1) finds nothing.
            addDevice(u, 900, "Wall", 1, std::vector<int>(512, DMXChannel::Dimmer));
        }
        const auto t0 = std::chrono::steady_clock::now();
        consoleCreateDefaultShow(theMgrBase);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        EXPECT_EQ(u->devicecount(), variant == 0 ? 0 : 1) << variant;
        // The scenes are filled up to 64 even though the devices could not be.
        EXPECT_EQ(sceneNames().size(), 64u);
        // Clears the first variant's universe and scenes, so the second starts from an empty show;
        // u is not touched after this.
        theMgrBase.clearConfig();
    }
}

}  // namespace
