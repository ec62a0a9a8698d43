// Start-up of kestrom, offscreen, with its own settings and data folders:
// from exec to the log line of the first painted main window, with an empty
// show or with the show file given, the part from the show's load on, and
// how the scene lists filled after the paint (the program's debug lines).
// The floating scene and effect lists are stored open, as a user who works
// with them leaves them. Before each start a process of its own loads the
// same show through the core alone (loadConfig, no windows): the figure the
// start is held to. The program is ended with SIGTERM after each run.
//   bench_startup [show.hsq | --large] [runs]
// --large writes the large show of bench_show (1000 scenes x 50 frames x 20
// snapshots) first.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "bench/CoreSetup.h"
#include "manager/Kestlib.h"
#include "model/DMXConfig.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"
#include "tests/support/child_program.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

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

// The line of the last occurrence of `key`, or empty.
std::string lastLine(const std::string& log, const char* key)
{
    const size_t at = log.rfind(key);
    if (at == std::string::npos) return {};
    const size_t end = log.find('\n', at);
    return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The number after `label` in the line, or -1.
double numberAfter(const std::string& line, const char* label)
{
    const size_t at = line.find(label);
    return at == std::string::npos ? -1 : std::atof(line.c_str() + at + std::strlen(label));
}

// The core alone, as kestrom sets it up, in a fresh process: prints the
// milliseconds of one loadConfig.
int coreLoad(const std::string& show)
{
    const std::string dir = benchCoreSetup("core");
    theMgrBase.setAdvertService("127.0.0.1", 1);
    const auto t0 = Clock::now();
    const unsigned status = theMgrBase.loadConfig(show);
    std::printf("%.1f\n", msSince(t0));
    theMgrBase.shutdown();
    fs::remove_all(dir);
    return status == 0 ? 0 : 1;
}

double runCoreLoad(const char* self, const std::string& show)
{
    const std::string out = fs::temp_directory_path() / ("kest-bench-core-" + std::to_string(getpid()) + ".txt");
    const std::string cmd = std::string("'") + self + "' --core-load '" + show + "' > '" + out + "'";
    if (std::system(cmd.c_str()) != 0) return -1;
    std::ifstream in(out);
    double ms = -1;
    in >> ms;
    fs::remove(out);
    return ms;
}

struct Range {
    double lo = 1e9, hi = -1e9;
    void add(double v) { lo = std::min(lo, v), hi = std::max(hi, v); }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--core-load") return coreLoad(argv[2]);
    std::string show = argc > 1 && *argv[1] ? std::string(argv[1]) : std::string();
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::string written;
    if (show == "--large") {
        written = fs::temp_directory_path() / ("kest-bench-large-" + std::to_string(getpid()) + ".hsq");
        if (std::system(("'" BENCH_SHOW_PATH "' --write '" + written + "'").c_str()) != 0) {
            std::printf("bench_show could not write the large show\n");
            return 1;
        }
        show = written;
    }
    if (!show.empty()) show = fs::absolute(show).string();
    if (!show.empty()) std::printf("show %s, %.1f MB\n", show.c_str(), fs::file_size(show) / 1e6);
    else std::printf("empty show\n");
    Range paint, fromLoad, core, margin, filled, gap, slice;
    for (int run = 0; run < runs; ++run) {
        const double coreMs = show.empty() ? 0 : runCoreLoad(argv[0], show);
        char tmpl[] = "/tmp/kest-bench-startup-XXXXXX";
        const std::string d = mkdtemp(tmpl);
        fs::create_directories(d + "/config/DMXGlimmerhall");
        std::ofstream(d + "/config/DMXGlimmerhall/Kestrom.ini")
            << "[Kestrom]\nLastConfigFilename=" << show << "\n"
            << "[windows/Kestrom/Scenes]\nvisible=1\nxpos=700\nypos=20\nwidth=560\nheight=500\nstate=1\n"
            << "[windows/Kestrom/Effects]\nvisible=1\nxpos=700\nypos=560\nwidth=560\nheight=200\nstate=1\n";
        const auto start = Clock::now();
        testsupport::Program kestrom(KESTROM_PATH, {},
                                     {"QT_QPA_PLATFORM=offscreen", "HOME=" + d, "XDG_DATA_HOME=" + d + "/data",
                                      "XDG_CONFIG_HOME=" + d + "/config", "KEST_DATA_ROOT=" + d + "/data",
                                      "KEST_SETTINGS_ROOT=" + d + "/config", "KESTROM_PORT=0",
                                      "KESTROM_DISCOVERY_PORT=1", "KEST_LOG_LEVEL=debug"});
        // The log rotates while a large show loads: the lines are seen as
        // they come, not looked up afterwards.
        double ms = -1, loadAt = -1;
        std::string log;
        for (int i = 0; i < 60000; ++i) {
            log = logOf(d);
            if (loadAt < 0 && log.find("Kestrom loading last config") != std::string::npos) loadAt = msSince(start);
            if (ms < 0 && log.find("Kestrom main window painted") != std::string::npos) ms = msSince(start);
            // The whole line: the file is read while it is written.
            const size_t done = log.rfind("Kestrom after the first paint");
            if (ms >= 0 && done != std::string::npos && log.find('\n', done) != std::string::npos) break;
            vexa::VXThread::sleep(1);
        }
        kestrom.signal(SIGTERM);
        kestrom.waitExit();
        fs::remove_all(d);
        const std::string after = lastLine(log, "Kestrom after the first paint");
        if (ms < 0 || after.empty()) {
            std::printf("run %d: no painted window and filled lists within 60 s\n", run + 1);
            return 1;
        }
        // The fills' own figures: the longest of the two lists.
        double longestSlice = 0, longestSliceGap = 0;
        for (const char* list : {"Scene list Scenes filled", "Scene list Effects filled"}) {
            const std::string line = lastLine(log, list);
            longestSlice = std::max({longestSlice, numberAfter(line, "first slice "), numberAfter(line, ", longest ")});
            longestSliceGap = std::max(longestSliceGap, numberAfter(line, "between their starts "));
        }
        const double fill = numberAfter(after, "filled in "), loopGap = numberAfter(after, "until 100 ms later ");
        std::printf("run %d: first paint %.0f ms after exec, %.0f ms after the load's start; core load alone %.0f ms "
                    "(paint - core %.0f ms); lists filled %.1f ms after the paint, longest event-loop gap %.1f ms, "
                    "longest slice %.1f ms, longest gap between slice starts %.1f ms\n",
                    run + 1, ms, ms - loadAt, coreMs, ms - coreMs, fill, loopGap, longestSlice, longestSliceGap);
        paint.add(ms);
        fromLoad.add(ms - loadAt);
        core.add(coreMs);
        margin.add(ms - coreMs);
        filled.add(fill);
        gap.add(loopGap);
        slice.add(longestSlice);
    }
    if (!written.empty()) fs::remove(written);
    std::printf("over %d runs: exec to first painted main window %.0f-%.0f ms (from the load's start %.0f-%.0f ms); "
                "core load alone %.0f-%.0f ms; paint minus core load %.0f-%.0f ms (goal 300 ms)\n",
                runs, paint.lo, paint.hi, fromLoad.lo, fromLoad.hi, core.lo, core.hi, margin.lo, margin.hi);
    std::printf("after the paint: lists filled in %.1f-%.1f ms, longest event-loop gap %.1f-%.1f ms (goal 50 ms), "
                "longest slice %.1f-%.1f ms\n",
                filled.lo, filled.hi, gap.lo, gap.hi, slice.lo, slice.hi);
    return 0;
}
