// Start-up of kestrom, offscreen, with its own settings and data folders:
// from exec to the log line of the first painted main window, with an empty
// show or with the show file given, and the part from the show's load on.
// Five runs; the program is ended with SIGTERM after each.
//   bench_startup [show.hsq] [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "tests/support/child_program.h"

namespace fs = std::filesystem;

namespace {

std::string logOf(const std::string& root)
{
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root, ec))
        if (e.path().filename() == "Kestrom.log") {
            std::ifstream in(e.path());
            std::stringstream s;
            s << in.rdbuf();
            return s.str();
        }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    const std::string show = argc > 1 && *argv[1] ? fs::absolute(argv[1]).string() : std::string();
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    if (!show.empty()) std::printf("show %s, %.1f MB\n", show.c_str(), fs::file_size(show) / 1e6);
    else std::printf("empty show\n");
    double best = 1e9, worst = 0;
    for (int run = 0; run < runs; ++run) {
        char tmpl[] = "/tmp/kest-bench-startup-XXXXXX";
        const std::string d = mkdtemp(tmpl);
        fs::create_directories(d + "/config/DMXGlimmerhall");
        std::ofstream(d + "/config/DMXGlimmerhall/Kestrom.ini") << "[Kestrom]\nLastConfigFilename=" << show << "\n";
        const auto start = std::chrono::steady_clock::now();
        testsupport::Program kestrom(KESTROM_PATH, {},
                                     {"QT_QPA_PLATFORM=offscreen", "HOME=" + d, "XDG_DATA_HOME=" + d + "/data",
                                      "XDG_CONFIG_HOME=" + d + "/config", "KEST_DATA_ROOT=" + d + "/data",
                                      "KEST_SETTINGS_ROOT=" + d + "/config", "KESTROM_PORT=0",
                                      "KESTROM_DISCOVERY_PORT=1"});
        // The log rotates while a large show loads: the lines are seen as
        // they come, not looked up afterwards.
        double ms = -1, loadAt = -1;
        auto since = [&] {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        };
        for (int i = 0; i < 60000; ++i) {
            const std::string log = logOf(d);
            if (loadAt < 0 && log.find("Kestrom loading last config") != std::string::npos) loadAt = since();
            if (log.find("Kestrom main window painted") != std::string::npos) {
                ms = since();
                break;
            }
            vexa::VXThread::sleep(1);
        }
        kestrom.signal(SIGTERM);
        kestrom.waitExit();
        fs::remove_all(d);
        if (ms < 0) {
            std::printf("run %d: no painted window within 60 s\n", run + 1);
            return 1;
        }
        std::printf("run %d: %.0f ms, of it %.0f ms from the show's load to the paint\n", run + 1, ms, ms - loadAt);
        best = std::min(best, ms);
        worst = std::max(worst, ms);
    }
    std::printf("exec to first painted main window: %.0f-%.0f ms over %d runs\n", best, worst, runs);
    return 0;
}
