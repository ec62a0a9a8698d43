// The test main's own folders where ctest runs the tests: ctest starts this
// program with a machine's folders in the environment (a share folder that
// holds kestrom/, as an installed package leaves it) and a port setting of
// the machine; none of them may reach a test.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include "platform/vexakit/VXAppConfig.h"

namespace {

const std::string kMachine = KEST_MACHINE_FOLDER;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

} // namespace

TEST(TestFolders, TheMachinesFoldersReachNoTest) {
    ASSERT_EQ(env("KEST_MACHINE_FOLDER"), kMachine) << "ctest did not start this program with the machine's folders";
    for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME",
                             "XDG_RUNTIME_DIR", "TMPDIR", "KEST_SETTINGS_ROOT", "KEST_DATA_ROOT"}) {
        const std::string value = env(name);
        EXPECT_FALSE(value.empty()) << name;
        EXPECT_EQ(value.find(kMachine), std::string::npos) << name << "=" << value;
    }
    EXPECT_EQ(env("KESTROM_PORT"), "") << "the machine's port setting";
    // Nor does the resource lookup look there.
    util::VXAppConfig config("");
    for (const vexa::VXString& folder : config.resourceCandidates())
        EXPECT_EQ(std::string(folder.c_str()).find(kMachine), std::string::npos) << folder.c_str();
}
