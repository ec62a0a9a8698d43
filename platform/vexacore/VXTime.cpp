/*
 * Reads the chosen system clock and keeps it as seconds in a double.
 */
#include "platform/vexacore/VXTime.h"

#include <ctime>

namespace vexa {

VXTime::VXTime(bool now, Clock clock) : m_clock(clock) {
    if (now) update();
}

VXTime VXTime::fromSeconds(double seconds, Clock clock) {
    VXTime t(false, clock);
    t.m_seconds = seconds;
    return t;
}

void VXTime::update() {
    m_seconds = now(m_clock);
}

double VXTime::now(Clock clock) {
    timespec ts{};
    clock_gettime(clock == Wall ? CLOCK_REALTIME : CLOCK_MONOTONIC, &ts);
    // Joins whole seconds and nanoseconds: 5 s and 250000000 ns give 5.25.
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace vexa
