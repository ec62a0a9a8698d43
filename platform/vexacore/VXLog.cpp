/*
 * Builds log lines and delivers them to a replaceable sink, to standard error and to the captures
 * listening to that log. The level methods go through vlog(), which drops unwanted lines before
 * formatting them, and then writeLine(), which adds the header and delivers. Each log guards its
 * sink, level and problem count with its own mutex, while the list of captures is shared by all
 * logs under a separate one. The log's mutex is released before the capture lock is taken, so the
 * two are not nested.
 */
#include "platform/vexacore/VXLog.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "platform/vexacore/VXValue.h"

namespace vexa {

namespace {
const char* levelName(int level) {
    switch (level) {
    case VXLog::Error: return "ERROR";
    case VXLog::Warning: return "WARN ";
    case VXLog::Info: return "INFO ";
    case VXLog::Debug: return "DEBUG";
    default: return "TRACE";
    }
}

std::atomic<VXLog*> g_platformLog{nullptr};

std::mutex& captureMutex() { static std::mutex m; return m; }
// Captures alive, so that a line below the threshold costs no second lock
// when no test listens.
std::atomic<int> g_captureCount{0};
// Touch the list only while holding captureMutex().
std::vector<VXLogCapture*>& captures() { static std::vector<VXLogCapture*> c; return c; }
} // namespace

// write() runs with the owning log's mutex held, so a sink needs no lock of its own, and it must
// not write to that same log, whose mutex is not recursive.
struct VXLog::Sink {
    virtual ~Sink() = default;
    virtual void write(const std::string& line) = 0;
    virtual bool toStderr() const { return false; }
};

namespace {
struct StderrSink : VXLog::Sink {
    void write(const std::string& line) override { std::fwrite(line.data(), 1, line.size(), stderr); }
    bool toStderr() const override { return true; }
};

// A file that is rotated when it passes the size limit: path -> path.1 -> ... -> path.N.
struct FileSink : VXLog::Sink {
    std::string path;
    uint64_t limit;
    int keep;
    FILE* file = nullptr;
    uint64_t size = 0;

    FileSink(std::string p, uint64_t l, int k) : path(std::move(p)), limit(l), keep(k) {}
    ~FileSink() override { if (file) std::fclose(file); }

    // Appends to an existing file and starts from its present size, so text from earlier runs
    // counts towards the limit.
    bool open() {
        file = std::fopen(path.c_str(), "a");
        if (!file) return false;
        struct stat st{};
        size = (fstat(fileno(file), &st) == 0) ? uint64_t(st.st_size) : 0;
        return true;
    }

    void rotate() {
        if (file) { std::fclose(file); file = nullptr; }
        if (keep <= 0) {
            std::remove(path.c_str());
        } else {
            // Goes from the highest number down, so no file is overwritten before it has moved on.
            // With keep 2, path.1 becomes path.2 (replacing the old one), then path becomes
            // path.1. Renames of files that do not exist yet simply fail.
            for (int i = keep; i >= 1; --i) {
                std::string from = i == 1 ? path : path + "." + std::to_string(i - 1);
                std::string to = path + "." + std::to_string(i);
                std::rename(from.c_str(), to.c_str());
            }
        }
        open();
    }

    void write(const std::string& line) override {
        if (!file) return;
        // With limit 100 and size 80, a line of 30 bytes would reach 110 and rotates first. An
        // empty file is not rotated, so a line longer than the limit still gets written.
        if (limit > 0 && size + line.size() > limit && size > 0) rotate();
        // rotate() leaves file null when the path cannot be reopened; this line and later ones are
        // then dropped.
        if (!file) return;
        std::fwrite(line.data(), 1, line.size(), file);
        // Hands the line to the system at once, so it is not lost in the stdio buffer if the
        // process crashes.
        std::fflush(file);
        size += line.size();
    }
};
} // namespace

VXLog::VXLog(const char* name) : m_name(name) {
    const char* env = std::getenv("KEST_LOG_STDERR");
    // On for a non-empty value that does not begin with '0'.
    m_toStderr = env && *env && *env != '0';
    Level level;
    if (environmentLevel(level)) m_level = level;
}

bool VXLog::parseLevel(const VXString& text, Level& level) {
    static const struct { const char* name; Level level; } names[] = {
        {"error", Error}, {"warning", Warning}, {"warn", Warning}, {"info", Info}, {"debug", Debug}, {"trace", Trace}};
    for (const auto& n : names)
        if (text.compareNoCase(n.name) == 0) {
            level = n.level;
            return true;
        }
    return false;
}

bool VXLog::environmentLevel(Level& level) {
    const char* env = std::getenv("KEST_LOG_LEVEL");
    return env && *env && parseLevel(env, level);
}

namespace {
bool captured(const VXLog* log) {
    if (g_captureCount.load(std::memory_order_acquire) == 0) return false;
    std::lock_guard<std::mutex> c(captureMutex());
    for (auto* cap : captures()) if (&cap->log() == log) return true;
    return false;
}
} // namespace

VXLog::~VXLog() {
    VXLog* self = this;
    // Unregisters this log only if it is the registered one; platform() then returns the fallback.
    // The exchange overwrites its first argument on a mismatch, hence the copy of this.
    g_platformLog.compare_exchange_strong(self, nullptr);
}

// The new sink is built completely before the lock is taken, so a bad spec or a file that cannot
// be opened leaves the current handler in place.
VXStatus VXLog::setHandler(const VXString& spec) {
    std::unique_ptr<Sink> sink;
    if (spec.isEmpty()) {
        // no sink: nothing written
    } else if (spec.startsWith("stderr:") || spec == "stderr") {
        sink = std::make_unique<StderrSink>();
    } else if (spec.startsWith("file:")) {
        VXString rest = spec.mid(5);
        // path;limit;count -- the path itself may contain ';' only before the last two fields
        uint64_t limit = 0;
        int keep = 0;
        // Unless both trailing fields parse as numbers, the whole rest is the path and there is no
        // limit. "a.log;32768;2" has its separators at 5 and 11, giving path "a.log", limit 32768
        // and keep 2.
        VXString path = rest;
        size_t last = rest.rfind(';');
        if (last != std::string::npos) {
            // For last == 0, last - 1 would wrap; searching from 0 finds the same ';' again, which
            // prev < last then rejects.
            size_t prev = rest.rfind(';', last == 0 ? 0 : last - 1);
            if (prev != std::string::npos && prev < last) {
                int64_t l = 0, k = 0;
                if (vxParseInt64(rest.mid(prev + 1, last - prev - 1), l) && vxParseInt64(rest.mid(last + 1), k)) {
                    path = rest.left(prev);
                    // Negative numbers become 0, and a limit of 0 turns rotation off. At most 100
                    // old files are kept, which bounds the renames in rotate().
                    limit = l > 0 ? uint64_t(l) : 0;
                    keep = k > 0 ? int(std::min<int64_t>(k, 100)) : 0;
                }
            }
        }
        if (path.isEmpty()) return VX_E_INVALID;
        auto fs = std::make_unique<FileSink>(path, limit, keep);
        if (!fs->open()) return VX_E_NOT_FOUND;
        sink = std::move(fs);
    } else {
        return VX_E_NOT_SUPPORTED;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = std::move(sink);
    return VX_OK;
}

void VXLog::setLevel(Level level) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_level = level;
}

VXLog::Level VXLog::level() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return Level(m_level);
}

bool VXLog::isEnabled(Level level) const {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Errors and warnings within the threshold count as enabled even with no output, because
        // writeLine() still adds them to m_problems.
        if (level <= m_level && (m_sink || m_toStderr || level <= Warning)) return true;
    }
    return captured(this);
}

bool VXLog::reachesStderr() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_toStderr || (m_sink && m_sink->toStderr());
}

uint64_t VXLog::problemCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_problems;
}

void VXLog::writeLine(Level level, const char* text) {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    struct tm tmv{};
    localtime_r(&t, &tmv);
    char head[96];
    std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d.%03d %s [%ld] ", tmv.tm_year + 1900,
                  tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, ms, levelName(level),
                  long(syscall(SYS_gettid)));
    std::string line = head;
    if (!m_name.isEmpty()) { line += m_name; line += ": "; }
    line += text;
    if (line.empty() || line.back() != '\n') line += '\n';

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tested again because a line may have come this far only for a capture, or the level may
        // have changed since vlog() looked.
        if (level <= m_level) {
            if (level <= Warning) ++m_problems;
            if (m_sink) m_sink->write(line);
            if (m_toStderr) std::fwrite(line.data(), 1, line.size(), stderr);
        }
    }
    // Held during the append: the capture's destructor needs the same lock, so a capture cannot
    // vanish while its text grows. Its own mutex keeps out text(), contains() and clear() on other
    // threads.
    std::lock_guard<std::mutex> c(captureMutex());
    for (auto* cap : captures()) {
        if (&cap->m_log != this) continue;
        std::lock_guard<std::mutex> l(cap->m_mutex);
        cap->m_text += line;
    }
}

void VXLog::vlog(Level level, const char* fmt, va_list args) {
    bool wanted;
    {
        // Released before formatting and before writeLine(), which locks the same mutex again.
        std::lock_guard<std::mutex> lock(m_mutex);
        wanted = level <= m_level;
    }
    if (!wanted && !captured(this)) return;
    VXString text;
    text.vformat(fmt, args);
    writeLine(level, text.c_str());
}

// Expects the last named parameter of the enclosing function to be called fmt, since va_start
// takes it by that name.
#define VXLOG_FORWARD(level)            \
    va_list args;                       \
    va_start(args, fmt);                \
    vlog(level, fmt, args);             \
    va_end(args);

void VXLog::error(const char* fmt, ...) { VXLOG_FORWARD(Error) }
void VXLog::warning(const char* fmt, ...) { VXLOG_FORWARD(Warning) }
void VXLog::info(const char* fmt, ...) { VXLOG_FORWARD(Info) }
void VXLog::debug(const char* fmt, ...) { VXLOG_FORWARD(Debug) }
void VXLog::trace(const char* fmt, ...) { VXLOG_FORWARD(Trace) }
void VXLog::log(Level level, const char* fmt, ...) { VXLOG_FORWARD(level) }

VXLog& VXLog::platform() {
    VXLog* log = g_platformLog.load();
    if (log) return *log;
    static VXLog fallback("");
    return fallback;
}

// Stores the pointer without taking ownership; null brings the fallback back.
void VXLog::setPlatform(VXLog* log) { g_platformLog.store(log); }

VXLogCapture::VXLogCapture(VXLog& log) : m_log(log) {
    std::lock_guard<std::mutex> c(captureMutex());
    captures().push_back(this);
    // Changed under the list lock along with the list, so captured() can skip that lock while the
    // count is 0.
    g_captureCount.fetch_add(1, std::memory_order_acq_rel);
}

VXLogCapture::~VXLogCapture() {
    std::lock_guard<std::mutex> c(captureMutex());
    auto& v = captures();
    for (auto it = v.begin(); it != v.end(); ++it)
        if (*it == this) { v.erase(it); break; }
    g_captureCount.fetch_sub(1, std::memory_order_acq_rel);
}

VXString VXLogCapture::text() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_text;
}

bool VXLogCapture::contains(const char* fragment) const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_text.find(fragment) != std::string::npos;
}

void VXLogCapture::clear() {
    std::lock_guard<std::mutex> l(m_mutex);
    m_text.clear();
}

} // namespace vexa
