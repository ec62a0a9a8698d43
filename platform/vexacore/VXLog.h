// VXLog: the thread-safe log. Lines carry time, level and thread.
//   setHandler("file:" + path + ";32768;2")  size limit in bytes, rotated files kept
//   setHandler("stderr:")                      standard error
//   setHandler("")                             nothing is written
// KEST_LOG_STDERR=1 in the environment copies every log to standard error.
// Lines above the level threshold are not written: the threshold is info
// unless KEST_LOG_LEVEL (error, warning, info, debug, trace) says otherwise
// or setLevel() sets it, so debug and trace lines come only when asked for.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/vexaroot.h"

namespace vexa {

class VXLog {
public:
    enum Level : int { Error = 0, Warning = 1, Info = 2, Debug = 3, Trace = 4 };

    explicit VXLog(const char* name = "");
    ~VXLog();
    VXLog(const VXLog&) = delete;
    VXLog& operator=(const VXLog&) = delete;

    VXStatus setHandler(const VXString& spec);
    void setLevel(Level level);
    // "error", "warning" ("warn"), "info", "debug", "trace", any case; false
    // (and `level` unchanged) for anything else.
    static bool parseLevel(const VXString& text, Level& level);
    // The threshold KEST_LOG_LEVEL asks for; false when it is unset or not
    // a level.
    static bool environmentLevel(Level& level);
    Level level() const;
    // Cheap test for hot paths: format nothing unless it would be written.
    bool isEnabled(Level level) const;
    // Whether its lines show on standard error too (KEST_LOG_STDERR, or a
    // "stderr:" handler): a line the user must read there is then not
    // printed a second time.
    bool reachesStderr() const;

    void error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void warning(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void info(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void debug(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void trace(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void log(Level level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void vlog(Level level, const char* fmt, va_list args);

    const VXString& name() const { return m_name; }

    // Lines written so far at warning level or worse (tests use it to check
    // that bad input was reported).
    uint64_t problemCount() const;

    // The log the platform layers write to: the program's log once one is
    // registered (Kestcore registers theAppLog), else a fallback log.
    static VXLog& platform();
    static void setPlatform(VXLog* log);

public:
    struct Sink;

private:
    void writeLine(Level level, const char* text);

    VXString m_name;
    mutable std::mutex m_mutex;
    std::unique_ptr<Sink> m_sink;
    int m_level = Info;
    bool m_toStderr = false;
    uint64_t m_problems = 0;
};

// Capture of log lines for tests: while alive, every line written to `log`
// is also appended to lines(), at every level whatever the threshold.
class VXLogCapture {
public:
    explicit VXLogCapture(VXLog& log);
    ~VXLogCapture();
    VXString text() const;
    bool contains(const char* fragment) const;
    void clear();
    const VXLog& log() const { return m_log; }
private:
    friend class VXLog;
    VXLog& m_log;
    mutable std::mutex m_mutex;
    VXString m_text;
};

} // namespace vexa
