// BeatManager: the beat clock. Taps of the beat button give the tempo (the
// mean interval of the last four taps); while active it sends a Beat trigger
// at that tempo, keeping the phase of the last tap.
#pragma once
#include <cstdint>
#include "manager/engine/EngineClock.h"
#include "platform/vexacore/VXThread.h"
#include "platform/vexacore/VXThreadMutex.h"

class EngineHost;

class BeatManager : public vexa::VXThread {
public:
    static constexpr int kTriggerBeat = 2;
    static constexpr int kTapCount = 4;
    static constexpr int kMinBpm = 30;
    static constexpr int kMaxBpm = 300;
    static constexpr int64_t kSeriesGapNs = 3 * EngineClock::kNsPerSecond;

    explicit BeatManager(EngineHost& host, EngineClock& clock = EngineClock::steady());
    ~BeatManager() override;

    void stop(bool wait) override;

    // One tap of the beat button: a beat at once, then the new tempo.
    void tap();
    void setActive(bool active);
    bool active() const;
    int bpm() const;
    // When the next clock beat is due (clock time, nanoseconds).
    int64_t nextBeat() const;
    // Beats the clock sent (taps not counted).
    uint64_t beatCount() const;

    // One pass of the run loop: sends the beat that is due, if any. Returns
    // the time at which the next pass should start.
    int64_t pass();

protected:
    int run() override;

private:
    int64_t beatTime(int64_t index) const;

    EngineHost& m_host;
    EngineClock& m_clock;
    mutable vexa::VXThreadMutex m_lock{true};
    // Everything below is guarded by m_lock. Beats fall at m_anchor +
    // k * 60 s / m_bpm, computed in integer nanoseconds so the phase never drifts.
    bool m_active = false;
    int64_t m_taps[kTapCount] = {};
    int m_tapIndex = 0;
    bool m_haveTap = false;
    int m_bpm = 120;
    int64_t m_anchor;
    int64_t m_beatIndex = 1;
    uint64_t m_beats = 0;
};
