// The application configuration: identifier counters, folders and the
// product file.
#include <sys/stat.h>
#include "model_support.h"

using modeltest::TempDir;

namespace {

class Config : public modeltest::ModelTest {};

// With true the number is handed out and the counter moves on; with false it is only looked at, so
// asking twice gives 3 twice. The file stores the next number to give, not the last one given:
// after device 50 it holds 51.
TEST_F(Config, CountersStartAtOneAndAdvanceOnlyWhenAsked) {
    EXPECT_EQ(theAppConfig.getNextSceneID(true), 1);
    EXPECT_EQ(theAppConfig.getNextSceneID(true), 2);
    EXPECT_EQ(theAppConfig.getNextSceneID(false), 3);
    EXPECT_EQ(theAppConfig.getNextSceneID(false), 3);
    EXPECT_EQ(theAppConfig.getNextDeviceID(false), 1) << "each kind has its own counter";
    theAppConfig.setNextID("device", 50);
    EXPECT_EQ(theAppConfig.getNextDeviceID(true), 50);
    // The values are in the settings file, section "idcontrol".
    vexa::VXIniFile ini(theAppConfig.getSettingsFile());
    EXPECT_EQ(ini.getInteger("idcontrol", "scene", 0), 3);
    EXPECT_EQ(ini.getInteger("idcontrol", "device", 0), 51);
    // The settings file must lie inside the test's own folder, or the test would be counting in
    // settings that are not its own.
    EXPECT_EQ(theAppConfig.getSettingsFile().left(m_settings.path().size()), m_settings.path());
}

// The settings root is an ordinary file, so no folder or settings file can be made under it. The
// numbers must still advance in memory; repeating 1 would give several controllers the same
// identifier.
TEST_F(Config, CountersKeepCountingWhenTheSettingsCannotBeWritten) {
    TempDir dir;
    std::string blocked = dir.file("blocked");
    dir.write("blocked", "a file where the settings folder would be");
    theAppConfig.setConfigRoot(blocked);
    vexa::VXLogCapture log(theAppLog);
    EXPECT_EQ(theAppConfig.getNextControllerID(true), 1);
    EXPECT_EQ(theAppConfig.getNextControllerID(true), 2);
    EXPECT_EQ(theAppConfig.getNextControllerID(true), 3);
    EXPECT_TRUE(log.contains("could not be written"));
}

// 2147483647 is the largest 32-bit int. It is still handed out once, and then the counter starts
// again at 1 instead of overflowing to a negative number.
TEST_F(Config, BadCounterValuesStartAgainAtOne) {
    theAppConfig.setNextID("scenegroup", -7);
    EXPECT_EQ(theAppConfig.getNextSceneGroupID(true), 1);
    theAppConfig.setNextID("scenegroup", 2147483647);
    EXPECT_EQ(theAppConfig.getNextSceneGroupID(true), 2147483647);
    EXPECT_EQ(theAppConfig.getNextSceneGroupID(true), 1);
}

// The folders are set before init, which works out the paths from them. Only "Device Templates"
// exists beside the program; the image and mask paths are reported one level up although neither
// folder was created.
TEST_F(Config, FoldersFallBackBesideTheProgramAndUserTemplatesAreCreated) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("res/bin"));
    std::filesystem::create_directories(dir.file("res/bin/Device Templates"));
    DMXConfig cfg;
    cfg.setProgramFolder(dir.file("res/bin"));
    cfg.setUserDataFolder(dir.file("data"));
    ASSERT_TRUE(cfg.init(DMXConfig::Manager));
    EXPECT_EQ(cfg.getClientID(), 20002);
    EXPECT_EQ(cfg.getImageDir(), dir.file("res/images")) << "relative fallback resolved beside the program";
    EXPECT_EQ(cfg.getTemplateDir(), dir.file("res/bin/Device Templates"));
    EXPECT_EQ(cfg.getMaskImageDir(), dir.file("res/Device Masks"));
    EXPECT_EQ(cfg.getUserTemplateDir(), dir.file("data/DMX Glimmerhall/Device Templates"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("data/DMX Glimmerhall/Device Templates")));
}

// The first file lies one level above the program folder and is still found. Its build number
// becomes the last part of the version.
TEST_F(Config, ProductFileBesideOrAboveTheProgramOverridesTheValues) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("app/bin"));
    dir.write("app/product.bcf", "PRODUCT_NAME=Other Show\nPRODUCT_BUILD=77\n");
    DMXConfig cfg;
    cfg.setProgramFolder(dir.file("app/bin"));
    cfg.setUserDataFolder(dir.file("data"));
    cfg.loadProductFile();
    EXPECT_EQ(cfg.getProductString("PRODUCT_NAME"), "Other Show");
    EXPECT_EQ(cfg.getProductInfo().build(), 77);
    EXPECT_EQ(cfg.getProductInfo().versionString(), "1.2.12.77");
    // The product name is part of the user template path, so the product file has to be loaded
    // before init.
    cfg.init(DMXConfig::StandardConsole);
    EXPECT_EQ(cfg.getUserTemplateDir(), dir.file("data/Other Show/Device Templates"));

    // With both files present the one beside the program wins. PRODUCT_LPR is in neither file and
    // keeps its built-in value.
    dir.write("app/bin/product.bcf", "PRODUCT_NAME=Beside\n");
    cfg.loadProductFile();
    EXPECT_EQ(cfg.getProductString("PRODUCT_NAME"), "Beside");
    EXPECT_EQ(cfg.getProductString("PRODUCT_LPR"), "DMXGlimmerhall");
}

} // namespace
