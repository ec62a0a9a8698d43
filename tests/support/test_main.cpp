// Main of every test program: gives each test process its own settings and
// data roots in a temporary folder (removed at exit), so no test reads or
// writes the real configuration, and runs Qt headless.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
std::string g_root;

void removeRoot() {
    if (!g_root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(g_root, ec);
    }
}
} // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/kest-test-XXXXXX";
    if (char* dir = mkdtemp(tmpl)) {
        g_root = dir;
        std::atexit(removeRoot);
        setenv("KEST_SETTINGS_ROOT", (g_root + "/config").c_str(), 0);
        setenv("KEST_DATA_ROOT", (g_root + "/data").c_str(), 0);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_FONT_DPI", "96", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
