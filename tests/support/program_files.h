// Small file and tool helpers for the tests that start the built programs.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace testsupport {

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes the whole file, making its folder first.
inline void writeFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Whether a tool is on PATH.
inline bool onPath(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A line of a stand-in's shell script that adds the signals the script was
// started with ignored (its "SigIgn" mask, in hex) to `file`, a line a start:
// an ignored signal passes across exec from the program that started it.
inline std::string noteIgnoredSignals(const std::string& file)
{
    return "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status >> '" + file + "'\n";
}

// The starts `noteIgnoredSignals` noted in `file`, and how many of them had
// `sig` ignored.
struct IgnoredAtStart {
    int starts = 0;
    int ignoring = 0;
};
inline IgnoredAtStart ignoredAtStart(const std::string& file, int sig)
{
    IgnoredAtStart seen;
    std::istringstream lines(readFile(file));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        ++seen.starts;
        if ((std::strtoull(line.c_str(), nullptr, 16) >> (sig - 1)) & 1) ++seen.ignoring;
    }
    return seen;
}

// The environment entry that keeps LeakSanitizer (in the ASan build) to our
// own leaks in a program started on a display: Qt's X11 platform keeps a
// D-Bus buffer and fontconfig its caches for the life of the process.
// Writes the suppression file into `folder`.
inline std::string displayLeakSuppressions(const std::string& folder)
{
    const std::string path = folder + "/lsan.supp";
    writeFile(path, "leak:libdbus-1.so\nleak:libfontconfig.so\n");
    return "LSAN_OPTIONS=suppressions=" + path;
}

// How to start `binary` so that the permissions of files hold for it: as
// itself for any user but root, whose program is started without the
// capabilities that let it past them (setpriv; empty when that is missing).
struct Launch {
    std::string binary;
    std::vector<std::string> args;
};
inline Launch withFilePermissions(const std::string& binary)
{
    if (::geteuid() != 0) return {binary, {}};
    if (!onPath("setpriv")) return {};
    return {"/usr/bin/setpriv",
            {"--bounding-set=-dac_override,-dac_read_search", "--inh-caps=-dac_override,-dac_read_search", binary}};
}

} // namespace testsupport
