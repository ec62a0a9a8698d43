#include "platform/vexakit/VXInstanceLock.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include "platform/vexacore/VXString.h"

namespace util {

namespace {

std::string escape(std::string_view text)
{
    return vexa::vxHtmlEscape(text).c_str();
}

// A value goes on one line: line breaks in a name would make a second key.
std::string oneLine(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

bool parseNumber(const std::string& text, long& out)
{
    if (text.empty() || text.size() > 10) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != 0 || v < 0) return false;
    out = v;
    return true;
}

constexpr off_t kRecordByte = 0;    // held by the copy whose record is in the file
constexpr off_t kRunningByte = 1;   // shared by every running copy

// One byte lock of the open file description; false with errno when it
// cannot be had (EAGAIN: another holds it).
bool byteLock(int fd, short type, off_t byte, bool wait)
{
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = byte;
    l.l_len = 1;
    l.l_pid = 0;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &l) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool busyError(int err)
{
    return err == EAGAIN || err == EACCES;
}

int openFile(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

} // namespace

VXInstanceLock::VXInstanceLock(std::string path) : m_path(std::move(path)) {}

VXInstanceLock::~VXInstanceLock()
{
    release();
}

void VXInstanceLock::release()
{
    if (m_fd < 0) return;
    // Emptied, so that a reader never takes a dead copy's record for a live one.
    if (m_holding && ::ftruncate(m_fd, 0) != 0) {}
    ::close(m_fd);   // the locks go with the descriptor
    m_fd = -1;
    m_holding = false;
    m_written = Record();
}

VXInstanceLock::Result VXInstanceLock::acquire(const std::string& program)
{
    if (held()) return Taken;
    m_holder = Record();
    const bool beside = m_fd >= 0;
    const int fd = beside ? m_fd : openFile(m_path);
    if (fd < 0) return Unavailable;
    // Alone only when no running copy holds byte 1; the exclusive probe turns
    // into this copy's shared lock at once (a conversion is atomic).
    if (!byteLock(fd, F_WRLCK, kRunningByte, false)) {
        const int err = errno;
        std::string text(kMaxRecordBytes, '\0');
        const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
        text.resize(n > 0 ? size_t(n) : 0);
        if (!beside) ::close(fd);
        if (!busyError(err)) return Unavailable;
        m_holder = parse(text);
        return HeldElsewhere;
    }
    if (!byteLock(fd, F_RDLCK, kRunningByte, false)) {
        if (!beside) ::close(fd);
        return Unavailable;
    }
    m_fd = fd;
    m_holding = false;
    if (!takeRecord()) return HeldElsewhere;   // not reached: the record's holder runs too
    Record me;
    me.pid = long(::getpid());
    me.program = program;
    update(me);
    return Taken;
}

bool VXInstanceLock::runBeside()
{
    if (m_fd >= 0) return true;
    const int fd = openFile(m_path);
    if (fd < 0) return false;
    // Waits only while a starting copy probes byte 1.
    if (!byteLock(fd, F_RDLCK, kRunningByte, true)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_holding = false;
    takeRecord();
    return true;
}

bool VXInstanceLock::takeRecord()
{
    if (m_holding) return true;
    if (m_fd < 0 || !byteLock(m_fd, F_WRLCK, kRecordByte, false)) return false;
    m_holding = true;
    m_written = Record();
    return true;
}

bool VXInstanceLock::update(const Record& record)
{
    if (m_fd < 0 || !takeRecord()) return false;
    if (record == m_written) return true;
    const std::string text = format(record);
    if (::ftruncate(m_fd, 0) != 0) return false;
    if (::pwrite(m_fd, text.data(), text.size(), 0) != ssize_t(text.size())) return false;
    m_written = record;
    return true;
}

std::string VXInstanceLock::format(const Record& r)
{
    std::string text = "pid=" + std::to_string(r.pid) + "\n";
    text += "program=" + oneLine(r.program) + "\n";
    if (r.port > 0) text += "port=" + std::to_string(r.port) + "\n";
    if (!r.show.empty()) text += "show=" + oneLine(r.show) + "\n";
    for (const std::string& i : r.interfaces) text += "interface=" + oneLine(i) + "\n";
    for (const std::string& i : r.own) text += "own=" + oneLine(i) + "\n";
    if (text.size() > kMaxRecordBytes) text.resize(kMaxRecordBytes);
    return text;
}

VXInstanceLock::Record VXInstanceLock::parse(std::string_view text)
{
    Record r;
    if (text.size() > kMaxRecordBytes) text = text.substr(0, kMaxRecordBytes);
    size_t lines = 0;
    while (!text.empty() && lines++ < kMaxLines) {
        const size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key(line.substr(0, eq));
        const std::string value(line.substr(eq + 1));
        long n = 0;
        if (key == "pid" && parseNumber(value, n)) r.pid = n;
        else if (key == "program") r.program = value;
        else if (key == "port" && parseNumber(value, n) && n > 0 && n < 65536) r.port = int(n);
        else if (key == "show") r.show = value;
        else if (key == "interface" && !value.empty()) r.interfaces.push_back(value);
        else if (key == "own" && !value.empty()) r.own.push_back(value);
    }
    return r;
}

std::string VXInstanceLock::question(const std::string& title, const Record& h)
{
    std::string text = "<b>Another copy of " + escape(title) + " is running";
    if (h.pid > 0) text += " (process " + std::to_string(h.pid) + ")";
    text += ".</b>";
    auto names = [](const std::vector<std::string>& list) {
        std::string text;
        for (size_t i = 0; i < list.size(); ++i) {
            if (i) text += i + 1 == list.size() ? " and " : ", ";
            text += "<b>" + escape(list[i]) + "</b>";
        }
        return text;
    };
    std::vector<std::string> held;
    if (h.port > 0) held.push_back("the command port " + std::to_string(h.port));
    if (!h.show.empty()) held.push_back("the show file <b>" + escape(h.show) + "</b>");
    if (!h.interfaces.empty())
        held.push_back((h.interfaces.size() == 1 ? "the interface " : "the interfaces ") + names(h.interfaces));
    if (!held.empty()) {
        text += "<p>It holds ";
        for (size_t i = 0; i < held.size(); ++i) {
            if (i) text += i + 1 == held.size() ? " and " : ", ";
            text += held[i];
        }
        // An interface is no thing a second copy does without: what it does
        // there follows below, per kind.
        const bool plural = held.size() > 1;
        text += h.interfaces.empty() ? (plural ? ". A second copy runs without them." : ". A second copy runs without it.")
                                     : ".";
    }
    // An interface the holder's own driver opens is locked to it: the copy
    // gets nothing through until the holder lets go (it tries every second).
    std::vector<std::string> own, shared;
    for (const std::string& i : h.interfaces)
        (std::find(h.own.begin(), h.own.end(), i) != h.own.end() ? own : shared).push_back(i);
    if (!own.empty()) {
        const char* them = own.size() > 1 ? "them" : "it";
        text += "<p>The second copy cannot open " + names(own) + " while the running copy holds " + them +
                ": it sends nothing there, neither at its start nor at its exit, and takes " + them +
                " over within about a second after the running copy ends.";
    }
    // What a second copy does to the first one's look on an output both
    // drive (a DMX server's), which the first copy's own screens never show.
    if (!shared.empty() || h.interfaces.empty())
        text += "<p>The second copy will drive the same outputs. Its start and its exit change what the running copy "
                "sends" + (shared.empty() ? std::string() : " to " + names(shared)) +
                ": at its start lit channels go to zero, and at its exit its blackout darkens them for good, "
                "while the running copy's screens still show them lit.";
    text += "<p>Start anyway?";
    return text;
}

bool VXInstanceLock::claim(const std::string& program, const std::string& title,
                           const std::function<bool(const std::string& html)>& ask)
{
    if (acquire(program) != HeldElsewhere) return true;
    if (!secondCopyAllowed() && !(ask && ask(question(title, m_holder)))) return false;
    runBeside();
    return true;
}

bool VXInstanceLock::secondCopyAllowed()
{
    const char* v = std::getenv(kAllowVariable);
    return v && std::string_view(v) == "1";
}

} // namespace util
