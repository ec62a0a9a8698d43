/*
 * Beats come from two sources: tap sends one at once and resets tempo and phase, while the thread
 * loops over pass, which sends a due beat and returns when to wake next. Both share the anchor,
 * tempo and beat index under m_lock, and both call the host and observer without holding it.
 */
#include "manager/engine/BeatManager.h"
#include "manager/engine/EngineHost.h"
#include "manager/engine/EngineObserver.h"
#include "platform/vexacore/VXLog.h"

using vexa::VXThreadMutexGuard;

BeatManager::BeatManager(EngineHost& host, EngineClock& clock)
    : m_host(host), m_clock(clock), m_anchor(clock.now())
{
    setName("BeatManager");
}

BeatManager::~BeatManager()
{
    VXThread::stop(true);
}

void BeatManager::stop(bool wait)
{
    VXThread::stop(wait);
}

void BeatManager::setActive(bool active)
{
    VXThreadMutexGuard guard(m_lock);
    // Anchor and index stay untouched, so switching on after a long pause sends one overdue beat,
    // then rejoins the old phase.
    m_active = active;
}

bool BeatManager::active() const
{
    VXThreadMutexGuard guard(m_lock);
    return m_active;
}

int BeatManager::bpm() const
{
    VXThreadMutexGuard guard(m_lock);
    return m_bpm;
}

int64_t BeatManager::nextBeat() const
{
    VXThreadMutexGuard guard(m_lock);
    return beatTime(m_beatIndex);
}

uint64_t BeatManager::beatCount() const
{
    VXThreadMutexGuard guard(m_lock);
    return m_beats;
}

int64_t BeatManager::beatTime(int64_t index) const
{
    // Callers hold m_lock. At 120 bpm, index 3 falls 1.5 s after the anchor.
    return m_anchor + index * 60 * EngineClock::kNsPerSecond / m_bpm;
}

void BeatManager::tap()
{
    const int64_t now = m_clock.now();
    // The tap itself is a beat. Sent before the lock: the trigger takes the
    // players' locks, and this lock is never held while calling out.
    m_host.trigger(kTriggerBeat);
    int bpm;
    {
        VXThreadMutexGuard guard(m_lock);
        if (!m_haveTap || now - m_taps[m_tapIndex] > kSeriesGapNs) {
            m_tapIndex = 0;
        } else if (m_tapIndex + 1 < kTapCount) {
            ++m_tapIndex;
        } else {
            for (int i = 0; i + 1 < kTapCount; ++i) m_taps[i] = m_taps[i + 1];
        }
        m_taps[m_tapIndex] = now;
        m_haveTap = true;
        const int64_t span = m_taps[m_tapIndex] - m_taps[0];
        // A lone tap keeps the old tempo; two taps 0.1 s apart give 600, which is clamped to 300.
        if (m_tapIndex > 0 && span > 0) {
            // Integer nanoseconds: 3 beats over 1.2 s is exactly 150 bpm.
            int64_t b = int64_t(m_tapIndex) * 60 * EngineClock::kNsPerSecond / span;
            if (b < kMinBpm) b = kMinBpm;
            if (b > kMaxBpm) b = kMaxBpm;
            m_bpm = int(b);
        }
        if (m_bpm < 1) m_bpm = 1;
        m_anchor = now;
        // The tap was beat 0, so the clock continues one period later.
        m_beatIndex = 1;
        m_active = true;
        bpm = m_bpm;
    }
    if (EngineObserver* obs = m_host.observer()) obs->beat(bpm);
}

int64_t BeatManager::pass()
{
    const int64_t now = m_clock.now();
    int64_t next;
    bool fire = false;
    int bpm;
    {
        VXThreadMutexGuard guard(m_lock);
        if (m_active && now >= beatTime(m_beatIndex)) {
            fire = true;
            ++m_beats;
            // One beat however late we are; then the first beat still ahead,
            // so a stall costs beats instead of bursting them out.
            ++m_beatIndex;
            // At 120 bpm with index 2 (1.0 s) and now at 3.2 s, the division adds 4, giving 3.0 s;
            // the loop then steps to index 7 at 3.5 s.
            if (beatTime(m_beatIndex) <= now) {
                const int64_t period = 60 * EngineClock::kNsPerSecond / m_bpm;
                m_beatIndex += (now - beatTime(m_beatIndex)) / (period > 0 ? period : 1);
                while (beatTime(m_beatIndex) <= now) ++m_beatIndex;
            }
        }
        next = now + EngineClock::kTickNs;
        // Sleeping at most one tick lets a tap or setActive take effect without waking the thread.
        if (m_active && beatTime(m_beatIndex) < next) next = beatTime(m_beatIndex);
        bpm = m_bpm;
    }
    if (fire) {
        m_host.trigger(kTriggerBeat);
        if (EngineObserver* obs = m_host.observer()) obs->beat(bpm);
    }
    return next;
}

int BeatManager::run()
{
    vexa::VXLog& log = vexa::VXLog::platform();
    log.info("BeatManager: started");
    m_clock.prepareThread("BeatManager");
    while (runnable()) {
        const int64_t next = pass();
        m_clock.sleepUntil(next);
    }
    log.info("BeatManager: stopped");
    return 0;
}
