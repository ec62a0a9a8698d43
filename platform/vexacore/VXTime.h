// VXTime: a point in time as seconds in a double.
// Monotonic (the default) counts from an arbitrary start and never jumps:
// use it for wake-up times, time-outs and intervals. Wall counts seconds since
// 1970-01-01 UTC: use it for stamps shown to people. Compare only times of
// the same clock.
#pragma once

namespace vexa {

class VXTime {
public:
    enum Clock { Monotonic = 0, Wall = 1 };

    // now = false gives time zero (the distant past); true gives the current time.
    explicit VXTime(bool now = true, Clock clock = Monotonic);
    static VXTime fromSeconds(double seconds, Clock clock = Monotonic);

    // Sets the current time of this time's clock.
    void update();
    double value() const { return m_seconds; }
    double seconds() const { return m_seconds; }
    void setValue(double seconds) { m_seconds = seconds; }
    Clock clock() const { return m_clock; }
    bool isZero() const { return m_seconds == 0; }

    // Seconds of the given clock right now.
    static double now(Clock clock = Monotonic);

    VXTime& operator+=(double seconds) { m_seconds += seconds; return *this; }
    VXTime operator+(double seconds) const { VXTime t(*this); t += seconds; return t; }
    double operator-(const VXTime& other) const { return m_seconds - other.m_seconds; }
    bool operator<(const VXTime& o) const { return m_seconds < o.m_seconds; }
    bool operator<=(const VXTime& o) const { return m_seconds <= o.m_seconds; }
    bool operator>(const VXTime& o) const { return m_seconds > o.m_seconds; }
    bool operator>=(const VXTime& o) const { return m_seconds >= o.m_seconds; }
    bool operator==(const VXTime& o) const { return m_seconds == o.m_seconds; }
    bool operator!=(const VXTime& o) const { return m_seconds != o.m_seconds; }

private:
    double m_seconds = 0;
    Clock m_clock = Monotonic;
};

} // namespace vexa
