// SoundPlayer: plays a sound file asynchronously on an ALSA device, in place
// of the Windows PlaySound call. The file is read with libsndfile; a new
// sound ends the one still playing. play() never waits for the device: one
// worker thread per player does the reading and writing.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include "platform/vexacore/VXString.h"

namespace vexa {

class SoundPlayer {
public:
    // `device` is an ALSA PCM name ("default", "null", "hw:0" ...).
    explicit SoundPlayer(const char* device = "default");
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Starts the file, ending any sound still playing. False (and nothing
    // queued) for an empty or over-long path; a file or device that cannot
    // be opened is reported in the log by the worker.
    bool play(const VXString& path);
    // Ends the sound that is playing, if any.
    void stopSound();

    // Waits until nothing is queued or playing; -1 waits for ever. For tests
    // and shut-down.
    bool waitIdle(int timeoutMs);
    // Sounds played to their end, and sounds that failed to open or play.
    uint64_t finishedCount() const;
    uint64_t failedCount() const;

    // The player of the program's frame sounds, on the default device.
    static SoundPlayer& instance();

private:
    void worker();
    bool playFile(const VXString& path, uint64_t generation);
    bool superseded(uint64_t generation) const;

    VXString m_device;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::thread m_thread;
    VXString m_path;              // the newest request
    uint64_t m_generation = 0;    // bumped by every play and stop
    uint64_t m_taken = 0;         // generation the worker last took
    bool m_busy = false;
    bool m_quit = false;
    uint64_t m_finished = 0;
    uint64_t m_failed = 0;
};

} // namespace vexa
