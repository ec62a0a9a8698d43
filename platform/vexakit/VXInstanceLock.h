// VXInstanceLock: one running copy of a program per user and settings
// folder. The copy that runs holds a lock on a small record file beside its
// settings (flock, released by the kernel when the process ends, however it
// ends) and writes into it what it holds: its process, its command port, its
// show file and the interfaces it drives. A second copy finds the lock taken
// and reads the record, so that the program can tell the user what the other
// copy holds before it opens anything itself. No Qt.
//
// The record is text, one "key=value" a line: pid, program, port, show and
// one interface line per interface. It is read bounded (16 KiB, 64 lines).
//
// Two byte locks (open-file-description locks, so two locks of one process
// exclude each other as two processes do): every running copy, also one
// started beside another, holds a shared lock on byte 1, so a new copy finds
// it while any copy runs; the copy whose record is in the file holds byte 0.
// A copy started beside another takes byte 0 over when the holder ends.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

class VXInstanceLock {
public:
    struct Record {
        long pid = 0;
        std::string program;
        int port = 0;   // the command port listened on; 0: none
        std::string show;
        std::vector<std::string> interfaces;
        // Those of `interfaces` the holder opens itself, alone (a device it
        // drives through its own driver); the others it shares with any copy
        // (a DMX server's). Older records name none.
        std::vector<std::string> own;
        bool operator==(const Record&) const = default;
    };

    enum Result {
        Taken,          // this copy holds the lock
        HeldElsewhere,  // another process holds it: see holder()
        Unavailable,    // the file could not be made or locked: no check
    };

    static constexpr size_t kMaxRecordBytes = 16 * 1024;
    static constexpr size_t kMaxLines = 64;
    // "1" in the environment: a second copy starts without asking (tests,
    // scripts that know what they do).
    static constexpr const char* kAllowVariable = "KEST_ALLOW_SECOND_COPY";

    explicit VXInstanceLock(std::string path);
    ~VXInstanceLock();
    VXInstanceLock(const VXInstanceLock&) = delete;
    VXInstanceLock& operator=(const VXInstanceLock&) = delete;

    // Makes the folder when needed and tries the lock without waiting. When
    // taken, the record holds this process's pid and `program`.
    Result acquire(const std::string& program);
    // This copy's record is the file's.
    bool held() const { return m_fd >= 0 && m_holding; }
    // This copy counts as running: it holds the lock or runs beside the holder.
    bool running() const { return m_fd >= 0; }
    // After HeldElsewhere: runs beside the holder (a copy started after this
    // one finds it running) and takes the record over when the holder ends.
    bool runBeside();
    // What the holder wrote (after HeldElsewhere).
    const Record& holder() const { return m_holder; }
    // acquire(), and when another copy holds the lock, unless the environment
    // allows a second copy, `ask` with the question; true: the program starts
    // (also when the lock is unavailable), false: the user said no.
    bool claim(const std::string& program, const std::string& title,
               const std::function<bool(const std::string& html)>& ask);
    // Replaces the record while held; false otherwise or on a write error.
    // Beside another copy it first tries to take the record over. The same
    // record twice writes nothing.
    bool update(const Record& record);
    // Gives the lock up (also done by the destructor).
    void release();

    const std::string& path() const { return m_path; }

    static std::string format(const Record& record);
    // Lines that are no "key=value", unknown keys and values of the wrong
    // form are passed over; the text is read up to the bounds only.
    static Record parse(std::string_view text);
    // The question a second copy asks (HTML; every name escaped); it is to
    // be asked with "No" as the default answer.
    static std::string question(const std::string& title, const Record& holder);
    static bool secondCopyAllowed();

private:
    bool takeRecord();

    std::string m_path;
    int m_fd = -1;
    bool m_holding = false;
    Record m_written;
    Record m_holder;
};

} // namespace util
