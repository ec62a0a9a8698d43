/*
 * Plays sound files one at a time on a worker thread, the newest request replacing the one before.
 * play stores the path and raises m_generation; the worker copies both, records the number in
 * m_taken and streams the file with the mutex released. Between chunks it compares its number with
 * m_generation, which is how play, stopSound and the destructor cut a sound short. m_mutex guards
 * the state shared between the threads, and m_cond wakes both the worker and callers of waitIdle.
 */
#include "platform/os/SoundPlayer.h"
#include <alsa/asoundlib.h>
#include <sndfile.h>
#include <chrono>
#include <mutex>
#include "platform/vexacore/VXLog.h"

namespace vexa {

namespace {
constexpr size_t kMaxPath = 4096;
// Also sizes the stack buffer in playFile, so raising it costs kChunkFrames more samples per
// channel.
constexpr int kMaxChannels = 8;
constexpr int kMaxRate = 384000;
constexpr sf_count_t kChunkFrames = 1024;   // about 23 ms at 44.1 kHz: how soon a new sound cuts in
constexpr unsigned kLatencyUs = 100000;

// ALSA prints its own errors to standard error; ours go to the log instead.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
}

SoundPlayer::SoundPlayer(const char* device) : m_device(device ? device : "default")
{
    static std::once_flag once;
    // The ALSA error handler is global to the process, so one installation serves all players.
    std::call_once(once, [] { snd_lib_error_set_handler(&quietAlsa); });
}

SoundPlayer::~SoundPlayer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
        ++m_generation;
    }
    m_cond.notify_all();
    // Joined after the lock is released, since the worker needs the mutex to see m_quit and leave.
    if (m_thread.joinable()) m_thread.join();
}

SoundPlayer& SoundPlayer::instance()
{
    static SoundPlayer player;
    return player;
}

// True means the request was accepted, not that it was heard; the outcome shows later in
// finishedCount or failedCount.
bool SoundPlayer::play(const VXString& path)
{
    if (path.empty() || path.size() > kMaxPath) {
        VXLog::platform().warning("SoundPlayer: no usable sound file name");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_quit) return false;
        m_path = path;
        ++m_generation;
        // Started by the first accepted request. Testing under the lock keeps two callers from
        // each starting a thread.
        if (!m_thread.joinable()) m_thread = std::thread(&SoundPlayer::worker, this);
    }
    m_cond.notify_all();
    return true;
}

void SoundPlayer::stopSound()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The empty path keeps the worker asleep although the new generation differs from m_taken; the
    // new generation ends the sound now playing.
    m_path.clear();
    ++m_generation;
}

bool SoundPlayer::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // After stopSound the generation is never taken, so an empty path has to count as idle too.
    auto idle = [this] { return !m_busy && (m_taken == m_generation || m_path.empty()); };
    if (timeoutMs < 0) {
        m_cond.wait(lock, idle);
        return true;
    }
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), idle);
}

uint64_t SoundPlayer::finishedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
}

uint64_t SoundPlayer::failedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
}

bool SoundPlayer::superseded(uint64_t generation) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_quit || m_generation != generation;
}

void SoundPlayer::worker()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cond.wait(lock, [this] { return m_quit || (m_taken != m_generation && !m_path.empty()); });
        if (m_quit) return;
        // Copied because play may replace m_path once the lock is released. If B and then C are
        // requested while A plays, A is cut and C is taken next; B is neither played nor counted.
        VXString path = m_path;
        uint64_t generation = m_generation;
        m_taken = generation;
        m_busy = true;
        // superseded locks the same mutex, so playFile must run without it.
        lock.unlock();
        bool ok = playFile(path, generation);
        lock.lock();
        m_busy = false;
        // A sound cut short returns false from playFile and is counted in m_failed.
        if (ok) ++m_finished; else ++m_failed;
        m_cond.notify_all();
    }
}

// Streams the file to the device in chunks, giving up as soon as a newer
// request arrives. Memory use is one chunk whatever the file's size.
bool SoundPlayer::playFile(const VXString& path, uint64_t generation)
{
    VXLog& log = VXLog::platform();
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        log.warning("SoundPlayer: cannot read sound file %s: %s", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    // Must come before the read loop: buffer holds kMaxChannels samples per frame and no more.
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1 || info.samplerate > kMaxRate) {
        log.warning("SoundPlayer: unsupported sound file %s (%d channels, %d Hz)", path.c_str(), info.channels,
                    info.samplerate);
        sf_close(file);
        return false;
    }
    snd_pcm_t* pcm = nullptr;
    int rc = snd_pcm_open(&pcm, m_device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (rc < 0) {
        log.info("SoundPlayer: no sound device %s (%s); %s not played", m_device.c_str(), snd_strerror(rc),
                 path.c_str());
        sf_close(file);
        return false;
    }
    rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(info.channels),
                            unsigned(info.samplerate), 1, kLatencyUs);
    if (rc < 0) {
        log.info("SoundPlayer: sound device %s refuses %d channels at %d Hz (%s)", m_device.c_str(), info.channels,
                 info.samplerate, snd_strerror(rc));
        snd_pcm_close(pcm);
        sf_close(file);
        return false;
    }
    short buffer[kChunkFrames * kMaxChannels];
    bool ok = true;
    bool cut = false;
    for (;;) {
        // Tested once per chunk, so the delay grows at low rates: 1024 frames last 128 ms at 8000
        // Hz.
        if (superseded(generation)) {
            cut = true;
            break;
        }
        sf_count_t frames = sf_readf_short(file, buffer, kChunkFrames);
        if (frames <= 0) break;
        const short* p = buffer;
        while (frames > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm, p, snd_pcm_uframes_t(frames));
            if (n < 0) {
                // Recovers from an underrun or a suspended device; the same frames are then
                // written again, as p and frames have not moved.
                n = snd_pcm_recover(pcm, int(n), 1);
                if (n < 0) {
                    log.warning("SoundPlayer: playing %s failed: %s", path.c_str(), snd_strerror(int(n)));
                    ok = false;
                    break;
                }
                continue;
            }
            // A write may take only part of the chunk. With 600 of 1024 stereo frames written, 424
            // remain and p moves on 1200 samples.
            frames -= n;
            p += n * info.channels;
        }
        if (!ok) break;
    }
    // Drop discards what is still queued, so a new sound need not wait for it; drain blocks until
    // the queue has played out.
    if (cut || !ok) snd_pcm_drop(pcm); else snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    sf_close(file);
    return ok && !cut;
}

} // namespace vexa
