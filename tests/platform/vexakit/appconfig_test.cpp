// VXAppConfig: settings in per-program INI files under a settings root, the
// program's folders and the product values.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include "platform/vexacore/VXIniFile.h"
#include "platform/vexacore/VXLog.h"
#include "platform/vexakit/VXAppConfig.h"

namespace fs = std::filesystem;
using util::VXAppConfig;

namespace {

// Makes a fresh folder and removes it with everything in it at the end of the scope. The template
// is a writable array because mkdtemp puts the unique name into it in place. Don't copy a TempDir:
// the first copy to go would delete the folder under the other.
struct TempDir {
    TempDir() {
        char tmpl[] = "/tmp/kest-appconfig-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

// Returns the whole file as text. A file that cannot be opened gives an empty string, so compare
// the result with text that is not empty.
std::string slurp(const std::string& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(AppConfig, SettingsLiveInTheProgramsIniFileUnderTheRoot) {
    TempDir dir;
    VXAppConfig cfg("");
    cfg.init("Product");
    cfg.setConfigRoot(dir.path);
    cfg.setProgramName("manager");
    // The path is made of three settings: the root, the name given to init as folder, and the
    // program name as file.
    EXPECT_EQ(cfg.getSettingsFile(), dir.path + "/Product/manager.ini");
    // Nothing is stored yet, so the default comes back. The read after the write passes another
    // default, 0, so its 40 can only be the stored value.
    EXPECT_EQ(cfg.getRegistryInteger("windows/Manager", "xpos", 17), 17);
    EXPECT_TRUE(cfg.setRegistryInteger("windows/Manager", "xpos", 40));
    EXPECT_TRUE(cfg.setRegistryString("Manager/MasterChannel", "0", "128"));
    EXPECT_TRUE(cfg.setRegistryString("", "LastConfigFilename", "/shows/a b.xml"));
    EXPECT_EQ(cfg.getRegistryInteger("windows/Manager", "xpos", 0), 40);

    // A separate VXIniFile reads the file itself, which shows that the values reached the disk and
    // not only the memory of cfg. An empty section name works as well, and the slash is simply
    // part of the section's name.
    vexa::VXIniFile ini(cfg.getSettingsFile());
    EXPECT_EQ(ini.getInteger("windows/Manager", "xpos", 0), 40);
    EXPECT_EQ(ini.getString("Manager/MasterChannel", "0", ""), "128");
    EXPECT_EQ(ini.getString("", "LastConfigFilename", ""), "/shows/a b.xml");
    // Written by rename: nothing but the file is left in the folder.
    int entries = 0;
    for (auto& e : fs::directory_iterator(dir.path + "/Product")) { (void)e; ++entries; }
    EXPECT_EQ(entries, 1);

    // A second object on the same file reads what the first wrote.
    VXAppConfig other("");
    other.init("Product");
    other.setConfigRoot(dir.path);
    other.setProgramName("manager");
    EXPECT_EQ(other.getRegistryString("Manager/MasterChannel", "0", ""), "128");
    // Changing the program name moves the same object to another file, where this key does not
    // exist.
    other.setProgramName("console");
    EXPECT_EQ(other.getRegistryString("Manager/MasterChannel", "0", "none"), "none") << "one file per program";
}

TEST(AppConfig, UnusableNamesAreRefusedAndNamesCannotLeaveTheRoot) {
    TempDir dir;
    VXAppConfig cfg("");
    cfg.init("../../evil");
    cfg.setConfigRoot(dir.path);
    cfg.setProgramName("../x");
    std::string file = cfg.getSettingsFile();
    // Searching backwards from position 0 can match only at the very start, so this is a "begins
    // with" test.
    EXPECT_EQ(file.rfind(dir.path + "/", 0), 0u);
    // Going up exactly two levels must reach the root: one folder and one file, so neither the
    // dots nor the slashes in the names added or removed a level.
    EXPECT_EQ(fs::path(file).parent_path().parent_path().string(), dir.path) << file;
    // Each of these would change how the file reads back: "]" ends a section header, "=" ends a
    // key, and a line break starts a new entry.
    EXPECT_FALSE(cfg.setRegistryString("a]b", "k", "v"));
    EXPECT_FALSE(cfg.setRegistryString("s", "k=v", "v"));
    EXPECT_FALSE(cfg.setRegistryString("s", "k", "line\nbreak"));
}

TEST(AppConfig, EnvironmentPointsTheRootsElsewhere) {
    TempDir dir;
    // The environment belongs to the whole process, so the old values are put back at the end for
    // the tests that follow. An empty saved value means the variable is unset again.
    std::string oldSettings = getenv("KEST_SETTINGS_ROOT") ? getenv("KEST_SETTINGS_ROOT") : "";
    std::string oldData = getenv("KEST_DATA_ROOT") ? getenv("KEST_DATA_ROOT") : "";
    setenv("KEST_SETTINGS_ROOT", (dir.path + "/cfg").c_str(), 1);
    setenv("KEST_DATA_ROOT", (dir.path + "/data").c_str(), 1);
    VXAppConfig cfg("");
    EXPECT_EQ(cfg.getConfigRoot(), dir.path + "/cfg");
    EXPECT_EQ(cfg.getUserDataFolder(), dir.path + "/data");
    // Relative values are not roots.
    setenv("KEST_SETTINGS_ROOT", "relative/dir", 1);
    // Only the refusal of the relative text is checked; which root takes its place is left open.
    EXPECT_NE(cfg.getConfigRoot(), "relative/dir");
    if (oldSettings.empty()) unsetenv("KEST_SETTINGS_ROOT"); else setenv("KEST_SETTINGS_ROOT", oldSettings.c_str(), 1);
    if (oldData.empty()) unsetenv("KEST_DATA_ROOT"); else setenv("KEST_DATA_ROOT", oldData.c_str(), 1);
}

TEST(AppConfig, FoldersResolveAgainstTheProgramFolder) {
    VXAppConfig cfg("");
    // No folder has been set yet, so the program folder is that of the running test executable.
    EXPECT_EQ(cfg.getProgramFolder(), VXAppConfig::executableFolder());
    EXPECT_TRUE(fs::exists(std::string(cfg.getProgramFolder() + "/" + VXAppConfig::executableName())));
    cfg.setProgramFolder("/opt/kest/bin");
    EXPECT_EQ(cfg.resolvePath("../images"), "/opt/kest/images");
    // The "." and the doubled slash vanish and ".." takes away b, which leaves a/c under the
    // program folder.
    EXPECT_EQ(cfg.resolvePath("./a//b/../c"), "/opt/kest/bin/a/c");
    EXPECT_EQ(cfg.resolvePath("/abs/x"), "/abs/x");
    // Backslashes count as separators too, so paths written the Windows way resolve alike.
    EXPECT_EQ(cfg.resolvePath("..\\share"), "/opt/kest/share");
    // With no product value and no resources found, the program folder itself is the answer.
    EXPECT_EQ(cfg.getResourceFolder(), "/opt/kest/bin");
    cfg.setProductValue("RESOURCE_FOLDER", vexa::VXValue("../resources"));
    EXPECT_EQ(cfg.getResourceFolder(), "/opt/kest/resources");
    // A ".." at the root has nothing to remove and is dropped, and so is the slash at the end.
    EXPECT_EQ(VXAppConfig::normalizePath("/../a/./b/"), "/a/b");
}

TEST(AppConfig, ProductValuesAndProductFile) {
    TempDir dir;
    VXAppConfig cfg("");
    cfg.setProductValue("PRODUCT_BUILD", vexa::VXValue(5));
    EXPECT_EQ(cfg.getProductInteger("PRODUCT_BUILD", 0), 5);
    EXPECT_EQ(cfg.getProductString("MISSING", "d"), "d");
    // Covers the forms a line may take: a comment after ";", a bare value, and a quoted one.
    // Blanks around "=" are dropped, while quotes keep the two before and the one after "Spaced".
    std::ofstream(dir.path + "/product.bcf") << "; product overrides\nPRODUCT_BUILD=99\nPRODUCT_NAME = \"  Spaced \"\n";
    EXPECT_EQ(cfg.loadProductInfo(dir.path + "/product.bcf"), 0u);
    // The file's 99 replaces the 5 set in code.
    EXPECT_EQ(cfg.getProductInteger("PRODUCT_BUILD", 0), 99);
    EXPECT_EQ(cfg.getProductString("PRODUCT_NAME"), "  Spaced ");
    EXPECT_NE(cfg.loadProductInfo(dir.path + "/missing.bcf"), 0u);
    // A load that fails leaves the values from the earlier one standing.
    EXPECT_EQ(cfg.getProductInteger("PRODUCT_BUILD", 0), 99);
    util::VXAppInfo info("Show", 1, 2, 12, 1036);
    cfg.setProductInfo(info);
    EXPECT_EQ(cfg.getProductInfo().description(), "Show 1.2.12.1036");
}

TEST(AppConfig, UnwritableSettingsAreKeptForTheRun) {
    TempDir dir;
    // A plain file stands where the root folder should be. No folder can be made below it,
    // whatever rights the user running the test has.
    std::ofstream(dir.path + "/file") << "x";
    VXAppConfig cfg("");
    cfg.init("P");
    cfg.setConfigRoot(dir.path + "/file");
    // The return value tells about the disk only: it is false, yet the next read gives 2 and not
    // the default 1.
    EXPECT_FALSE(cfg.setRegistryInteger("idcontrol", "scene", 2));
    EXPECT_EQ(cfg.getRegistryInteger("idcontrol", "scene", 1), 2);
    EXPECT_EQ(slurp(dir.path + "/file"), "x");
}

// A settings file that is there but cannot be read (here: over the size
// limit) still holds the user's settings: writes must not replace it.
TEST(AppConfig, UnreadableSettingsFileIsNotOverwritten) {
    TempDir dir;
    VXAppConfig cfg("");
    cfg.init("P");
    cfg.setConfigRoot(dir.path);
    cfg.setProgramName("manager");
    fs::create_directories(dir.path + "/P");
    // The filler alone is as long as the limit, so the two lines before it push the file over. It
    // is one long comment, so the size is the only reason to refuse the file.
    std::string big = "[idcontrol]\nscene=40\n" + std::string(vexa::VXIniFile::kMaxFileSize, ';') + "\n";
    std::ofstream(cfg.getSettingsFile(), std::ios::binary) << big;
    // The file says 40, but the default comes back: nothing is taken from a file that is too
    // large.
    EXPECT_EQ(cfg.getRegistryInteger("idcontrol", "scene", 1), 1);
    EXPECT_FALSE(cfg.setRegistryInteger("idcontrol", "scene", 2));
    EXPECT_EQ(cfg.getRegistryInteger("idcontrol", "scene", 1), 2) << "kept for the run";
    EXPECT_EQ(slurp(cfg.getSettingsFile()), big);
    // Another root is another file, written as usual.
    TempDir other;
    cfg.setConfigRoot(other.path);
    EXPECT_TRUE(cfg.setRegistryInteger("idcontrol", "scene", 3));
}

} // namespace

// The resource folder is the first of: the program folder (build tree), the
// installed data folder beside it, $XDG_DATA_HOME/kestrom, each
// $XDG_DATA_DIRS entry's kestrom/; a folder counts when it holds Images/ or
// controllers.ini. Where it was found is said once; so is "not found".
TEST(AppConfig, ResourcesAreLookedForBesideTheProgramThenInTheDataFolders) {
    struct Case {
        const char* name;
        std::vector<const char*> marked;   // folders given Images/ or controllers.ini
        const char* expected;              // relative to the scratch root
    };
    // The first three rows also mark a place further down the search order, so they show which one
    // wins. A bare sys1/kestrom has no marker and is passed over; when nothing counts, the program
    // folder is the result.
    const Case cases[] = {
        {"build tree", {"prefix/bin/Images/", "prefix/share/kestrom/Images/"}, "prefix/bin"},
        {"installed tree", {"prefix/share/kestrom/controllers.ini", "home/kestrom/Images/"}, "prefix/share/kestrom"},
        {"user data folder", {"home/kestrom/Images/", "sys2/kestrom/Images/"}, "home/kestrom"},
        {"second system folder", {"sys2/kestrom/controllers.ini", "sys1/kestrom"}, "sys2/kestrom"},
        {"nowhere", {"sys1/kestrom", "prefix/share/other/Images/"}, "prefix/bin"},
    };
    const char* oldHome = std::getenv("XDG_DATA_HOME");
    const char* oldDirs = std::getenv("XDG_DATA_DIRS");
    // The values are copied at once, because a later setenv may make the pointers from getenv
    // invalid. At the end the pointers only tell whether a variable was set at all.
    const std::string savedHome = oldHome ? oldHome : "", savedDirs = oldDirs ? oldDirs : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string root = dir.path + "/";
        fs::create_directories(root + "prefix/bin");
        for (const char* m : c.marked) {
            const std::string path = root + m;
            // A dot in the entry means a marker file, no dot a folder, so folder names in the
            // table must not contain dots.
            if (std::string(m).find('.') == std::string::npos) {
                fs::create_directories(path);
            } else {
                fs::create_directories(fs::path(path).parent_path());
                std::ofstream(path) << "[x]\n";
            }
        }
        setenv("XDG_DATA_HOME", (root + "home").c_str(), 1);
        // The relative entry in the middle must be skipped without ending the search, and the
        // slash after sys2 must not turn into a double one in the result.
        setenv("XDG_DATA_DIRS", (root + "sys1:relative/ignored:" + root + "sys2/").c_str(), 1);
        // A new capture for each case, made before the first getResourceFolder call, so the count
        // below covers this case's lookup and no other.
        vexa::VXLogCapture log(vexa::VXLog::platform());
        VXAppConfig cfg("");
        cfg.setProgramFolder(root + "prefix/bin");
        EXPECT_EQ(cfg.getResourceFolder(), root + c.expected);
        // The copy is made after the lookup and must take its result along; if it searched again,
        // the line would be logged a second time and the count would be 2.
        VXAppConfig copy(cfg);
        EXPECT_EQ(copy.getResourceFolder(), root + c.expected);
        EXPECT_EQ(cfg.getResourceFolder(), root + c.expected);
        const std::string text = log.text();
        const bool nowhere = std::string(c.name) == "nowhere";
        // The newline keeps a longer path that merely starts the same from matching. The "not
        // found" message goes on with the places searched, so only its beginning is given.
        const std::string line = nowhere ? "Resources not found" : "Resources found in " + root + c.expected + "\n";
        size_t count = 0;
        for (size_t p = text.find(line); p != std::string::npos; p = text.find(line, p + 1)) ++count;
        EXPECT_EQ(count, 1u) << text;
        if (nowhere) {
            EXPECT_NE(text.find(root + "sys2/kestrom"), std::string::npos) << "names where it looked: " << text;
        }
        // A product value still wins over the lookup.
        cfg.setProductValue("RESOURCE_FOLDER", vexa::VXValue("../elsewhere"));
        // The value is set when the lookup already has a result, so it must be checked before that
        // result. The folder was never made, so it need not exist.
        EXPECT_EQ(cfg.getResourceFolder(), root + "prefix/elsewhere");
    }
    if (oldHome) setenv("XDG_DATA_HOME", savedHome.c_str(), 1); else unsetenv("XDG_DATA_HOME");
    if (oldDirs) setenv("XDG_DATA_DIRS", savedDirs.c_str(), 1); else unsetenv("XDG_DATA_DIRS");
}
