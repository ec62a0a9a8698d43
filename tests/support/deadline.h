// The one place where the deadlines of the tests' waits are stretched: a
// deadline is set for an idle machine and a normal build, and only a wait
// whose outcome does not come runs to it. The sanitizer builds run the
// programs several times slower, and a machine busy with other builds and
// tests slows every process by its load per core.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace testsupport {

// How many times an idle machine's time a wait may take now.
inline double slowness()
{
    double factor = 1;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    factor = 3;
#endif
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    const double cores = std::max(1u, std::thread::hardware_concurrency());
    // At most three times for load: a test still ends within its time limit.
    return factor * std::clamp(load / cores, 1.0, 3.0);
}

// `ms` of an idle machine, stretched for the build and the load.
inline int patientMs(int ms)
{
    return int(ms * slowness());
}

// Up to `ms` of an idle machine for `done` to hold; true when it did.
inline bool within(int ms, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patientMs(ms));
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace testsupport
