// Main of every test program: gives each test process its own settings and
// data roots, HOME, XDG folders and runtime folder in a temporary folder
// (removed at exit), so no test reads or writes the real configuration nor
// finds an installed copy of the project, and runs Qt headless. The programs
// a test starts inherit all of it.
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

// Variables the programs read that would bend a test to the machine it runs
// on: ports, a discovery service started elsewhere, a second-copy answer, log
// settings, display scaling, themes and language.
const char* const kMachineVariables[] = {
    "KESTROM_PORT", "KESTROM_DISCOVERY_PORT", "KESTROM_DISCOVERY_NOTIFY_PORT", "KESTPILOT_DISCOVERY_PORT",
    "KESTPILOT_DISCOVERY_NOTIFY_PORT", "KEST_DISCOVERYD", "KEST_ALLOW_SECOND_COPY", "KEST_LOG_LEVEL",
    "KEST_LOG_STDERR", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
    "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_STYLE_OVERRIDE", "QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP",
    "DESKTOP_SESSION", "WAYLAND_DISPLAY", "FONTCONFIG_FILE", "FONTCONFIG_PATH", "LANGUAGE"};

#if defined(__SANITIZE_ADDRESS__)
// GCC 12's LeakSanitizer takes the 16 bytes before a dynamic TLS block for
// glibc's header of it. When the block (libjpeg's, loaded with Qt's JPEG
// plugin) starts 16 bytes into a page, those are ASan's own chunk header: the
// "block" starts at an allocation-stack number and the scan at exit faults
// on it. Which page offset it gets depends on every allocation before it
// (HOME's files among them), so its tracking of dynamic TLS is off here and
// in the programs the tests start.
constexpr char kAsanOptions[] = "intercept_tls_get_addr=0";
#endif
} // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return kAsanOptions; }
#endif

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/kest-test-XXXXXX";
    if (char* dir = mkdtemp(tmpl)) {
        g_root = dir;
        std::atexit(removeRoot);
        const auto folder = [](const char* variable, const std::string& path) {
            std::error_code ec;
            std::filesystem::create_directories(path, ec);
            setenv(variable, path.c_str(), 1);
        };
        folder("KEST_SETTINGS_ROOT", g_root + "/config");
        folder("KEST_DATA_ROOT", g_root + "/data");
        folder("HOME", g_root + "/home");
        folder("XDG_CONFIG_HOME", g_root + "/home/.config");
        folder("XDG_DATA_HOME", g_root + "/home/.local/share");
        folder("XDG_STATE_HOME", g_root + "/home/.local/state");
        folder("XDG_CACHE_HOME", g_root + "/home/.cache");
        // Empty system folders: an installed package under /usr/share is
        // never taken for the build's resources.
        folder("XDG_DATA_DIRS", g_root + "/share");
        folder("XDG_CONFIG_DIRS", g_root + "/etc/xdg");
        folder("XDG_RUNTIME_DIR", g_root + "/runtime");
        std::filesystem::permissions(g_root + "/runtime", std::filesystem::perms::owner_all);
        folder("TMPDIR", g_root + "/tmp");
        // No session bus: never the machine's, and nothing is started for one.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + g_root + "/runtime/bus").c_str(), 1);
    }
    for (const char* name : kMachineVariables)
        unsetenv(name);
    setenv("LC_ALL", "C.UTF-8", 1);
#if defined(__SANITIZE_ADDRESS__)
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan.empty() ? asan : asan + ":").append(kAsanOptions).c_str(), 1);
#endif
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_FONT_DPI", "96", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
