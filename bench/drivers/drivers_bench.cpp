// Timing of the interface drivers over pseudo-terminals.
//   bench_drivers [seconds]   (default 10)
// Open DMX: the period between frame ends seen on the device side, and its
// jitter. A pty has no line speed, so a frame arrives at once: the period is
// the pause plus overhead; on a real port add the 22.6 ms of 513 bytes at
// 250000 baud (11 bits a byte).
// Enttec Pro: one full-universe update (a 518-byte message) per setChannelValue.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <pthread.h>
#include <sched.h>
#include "interfaces/drivers/EnttecUSBProController.h"
#include "interfaces/drivers/OpenDMXController.h"
#include "tests/interfaces/FakeDevices.h"

using Clock = std::chrono::steady_clock;

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = size_t(std::ceil(p * double(v.size() - 1)));
    return v[std::min(i, v.size() - 1)];
}

void openDmxPeriod(double seconds) {
    PtyPair pty;
    OpenDMXController c;
    c.setValue("device", vexa::VXValue(pty.slavePath()));
    if (c.open() != vexa::VX_OK) {
        std::printf("Open DMX: cannot open %s\n", pty.slavePath().c_str());
        return;
    }
    // The measuring side must not be the one that is late.
    sched_param param {};
    param.sched_priority = 20;
    bool realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    std::vector<double> ends;
    size_t bytes = 0;
    auto stop = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < stop) {
        std::vector<uint8_t> chunk = pty.read(64 * 1024, 200, 0);
        auto now = Clock::now();
        size_t before = bytes / 513;
        bytes += chunk.size();
        for (size_t f = before; f < bytes / 513; ++f)
            ends.push_back(std::chrono::duration<double, std::milli>(now.time_since_epoch()).count());
    }
    c.close();
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
    std::vector<double> periods, jitter;
    for (size_t i = 1; i < ends.size(); ++i)
        periods.push_back(ends[i] - ends[i - 1]);
    double mean = 0;
    for (double p : periods) mean += p;
    mean = periods.empty() ? 0 : mean / double(periods.size());
    for (double p : periods) jitter.push_back(std::fabs(p - mean));
    std::printf("%s", realtime ? "" : "(no real-time priority for the measurement: figures include scheduling delay)\n");
    std::printf("Open DMX over a pty, %.0f s: %zu frames, period mean %.3f ms, p99 %.3f ms, max %.3f ms\n", seconds,
                ends.size(), mean, percentile(periods, 0.99), periods.empty() ? 0 : *std::max_element(periods.begin(), periods.end()));
    std::printf("  jitter |period - mean|: p99 %.3f ms, max %.3f ms (goal p99 <= 1 ms)\n", percentile(jitter, 0.99),
                jitter.empty() ? 0 : *std::max_element(jitter.begin(), jitter.end()));
    std::printf("  on a real port: %.1f ms frame + %d ms pause = %.1f ms expected\n", 513 * 11 / 250.0, 30,
                513 * 11 / 250.0 + 30);
}

void enttecUpdate(double seconds) {
    FakeEnttecPro widget;
    EnttecUSBProController c;
    c.setValue("device", vexa::VXValue(widget.path()));
    if (c.open() != vexa::VX_OK) {
        std::printf("Enttec Pro: cannot open the fake widget\n");
        return;
    }
    c.setMaxChannel(513);
    std::vector<double> costs;
    auto stop = Clock::now() + std::chrono::duration<double>(seconds);
    for (int i = 0; Clock::now() < stop; ++i) {
        auto t0 = Clock::now();
        c.setChannelValue(1 + i % 512, vexa::VXValue(i & 0xFF));
        costs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    c.close();
    double mean = 0;
    for (double x : costs) mean += x;
    mean /= double(std::max<size_t>(costs.size(), 1));
    std::printf("Enttec Pro full-universe update (518 bytes) over a pty: %zu updates, mean %.1f us, p99 %.1f us\n",
                costs.size(), mean, percentile(costs, 0.99));
    std::printf("  on a real widget the USB transfer of 518 bytes adds about %.1f ms at full speed\n", 518 * 8 / 12000.0);
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (seconds <= 0) seconds = 10.0;
    openDmxPeriod(seconds);
    enttecUpdate(std::min(seconds, 3.0));
    return 0;
}
