// The beat clock on a manual clock: tempo from taps, beats in phase, stalls.
#include "EngineTestRig.h"

namespace {

constexpr int64_t kMs = EngineClock::kNsPerMs;

int64_t ms(double seconds)
{
    return int64_t(seconds * 1000.0 + 0.5) * kMs;
}

} // namespace

// Uses only the fake host, with no scene player or effects manager attached, so a trigger is
// recorded and goes no further.
class BeatTest : public ::testing::Test {
protected:
    FakeHost host;
    BeatManager beat{host, host.clock};
    // Every time in these tests is an offset from this reading, so they do not depend on where the
    // manual clock starts.
    int64_t origin = host.clock.now();

    // Jumps straight to the given time; no pass runs on the way, so beats due in between are not
    // sent.
    void tapAt(double seconds)
    {
        host.clock.set(origin + ms(seconds));
        beat.tap();
    }
    // Runs passes as the thread would, sleeping on the manual clock.
    void runUntil(double seconds)
    {
        while (host.clock.now() < origin + ms(seconds)) host.clock.sleepUntil(beat.pass());
    }
    // Covers taps as well as passes, since both reach the host as triggers.
    std::vector<int64_t> beatOffsetsMs() const
    {
        std::lock_guard<std::mutex> g(host.m);
        std::vector<int64_t> out;
        for (int64_t t : host.triggerTimes) out.push_back((t - origin) / kMs);
        return out;
    }
};

TEST_F(BeatTest, SilentUntilTheFirstTap)
{
    EXPECT_EQ(beat.bpm(), 120);
    EXPECT_FALSE(beat.active());
    // At the default 120 BPM an active clock would have had a beat every 500 ms in this time.
    runUntil(5.0);
    EXPECT_TRUE(host.triggers.empty());
}

// The last field is one beat at the expected tempo, 60000 / bpm: 400 ms at 150, 2000 ms at 30.
struct TapCase {
    const char* name;
    std::vector<double> taps;
    int bpm;
    int64_t nextBeatAfterLastTapMs;
};

class TapTable : public BeatTest, public ::testing::WithParamInterface<TapCase> {};

TEST_P(TapTable, TempoFromTheLastFourTaps)
{
    const TapCase& c = GetParam();
    for (double t : c.taps) tapAt(t);
    EXPECT_EQ(beat.bpm(), c.bpm);
    EXPECT_TRUE(beat.active());
    EXPECT_EQ(beat.nextBeat() - (origin + ms(c.taps.back())), c.nextBeatAfterLastTapMs * kMs);
    // Every tap is a beat of its own.
    EXPECT_EQ(host.triggers, std::vector<int>(c.taps.size(), BeatManager::kTriggerBeat));
    EXPECT_EQ(host.beats.size(), c.taps.size());
}

// Taps 0.1 s apart mean 600 BPM and are capped at 300; 2.5 s apart means 24, raised to 30. A gap
// of 3.1 s starts a new series, so the 150 from the first two taps stays, while exactly 3 s still
// counts as an interval: 20 BPM, raised to 30.
INSTANTIATE_TEST_SUITE_P(
    Taps, TapTable,
    ::testing::Values(TapCase{"OneTapKeepsTheTempo", {0.0}, 120, 500},
                      TapCase{"HalfSecondIs120", {0.0, 0.5, 1.0}, 120, 500},
                      // In doubles 3 x 60 / (1.6 - 0.4) truncates to 149.
                      TapCase{"FiveTapsKeepTheLastFour150", {0.0, 0.4, 0.8, 1.2, 1.6}, 150, 400},
                      TapCase{"FastTapsCapAt300", {0.0, 0.1, 0.2, 0.3, 0.4}, 300, 200},
                      TapCase{"SlowTapsFloorAt30", {0.0, 2.5, 5.0}, 30, 2000},
                      TapCase{"GapOver3sKeepsTempoNewSeries", {0.0, 0.4, 3.5}, 150, 400},
                      TapCase{"GapOf3sExactlyStaysInSeries", {0.0, 3.0}, 30, 2000}),
    [](const ::testing::TestParamInfo<TapCase>& i) { return std::string(i.param.name); });

TEST_F(BeatTest, BeatsKeepThePhaseOfTheLastTap)
{
    tapAt(0.0);
    tapAt(0.5);
    runUntil(2.2);
    EXPECT_EQ(beatOffsetsMs(), (std::vector<int64_t>{0, 500, 1000, 1500, 2000}));
    // Five triggers were sent, but the count matches only the three beats that followed the last
    // tap.
    EXPECT_EQ(beat.beatCount(), 3u);
    // A tap while active re-phases the clock (a new series: the tempo stays).
    runUntil(3.55);
    // The previous tap was 3.1 s earlier, hence the new series. Beats now follow at 4100 and 4600,
    // not at 4000 and 4500.
    tapAt(3.6);
    runUntil(4.7);
    EXPECT_EQ(beatOffsetsMs(),
              (std::vector<int64_t>{0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 3600, 4100, 4600}));
    EXPECT_EQ(beat.bpm(), 120);
}

TEST_F(BeatTest, StallFiresOnceAndSkipsAheadInPhase)
{
    tapAt(0.0);
    tapAt(0.5);
    runUntil(1.1);   // beat at 1.0
    host.clock.set(origin + ms(3.2));   // no pass for 2.1 s
    beat.pass();
    // The beats due at 1500, 2000, 2500 and 3000 collapse into a single late one at 3200.
    EXPECT_EQ(beatOffsetsMs(), (std::vector<int64_t>{0, 500, 1000, 3200}));
    EXPECT_EQ(beat.nextBeat(), origin + ms(3.5)) << "the next beat stays on the old phase";
    runUntil(3.6);
    EXPECT_EQ(beatOffsetsMs().back(), 3500);
}

TEST_F(BeatTest, SwitchedOffSendsNothing)
{
    tapAt(0.0);
    beat.setActive(false);
    runUntil(3.0);
    // The one trigger is the tap itself.
    EXPECT_EQ(host.triggers.size(), 1u);
}

TEST_F(BeatTest, PassPollsEvery25msAndWakesForTheBeat)
{
    // With no beat pending, the pass asks to be called again one tick later.
    EXPECT_EQ(beat.pass(), host.clock.now() + EngineClock::kTickNs);
    tapAt(0.0);
    host.clock.set(origin + ms(0.49));
    // A plain poll from 490 ms would wake at 515, after the beat, so the earlier beat time is
    // returned.
    EXPECT_EQ(beat.pass(), origin + ms(0.5));
}
