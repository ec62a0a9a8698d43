// Timing of the interface drivers over pseudo-terminals.
//   bench_drivers [seconds]   (default 10)
// Open DMX: the period between frame ends seen on the device side, and its
// jitter, idle and with 8 busy threads, the output thread at normal priority
// and real-time, beside a bare 30 ms sleep loop at the same priority. A pty has no line speed, so a frame arrives at once: the period is
// the pause plus overhead; on a real port add the 22.6 ms of 513 bytes at
// 250000 baud (11 bits a byte).
// Enttec Pro: one full-universe update (a 518-byte message) per setChannelValue.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <pthread.h>
#include <sched.h>
#include "bench/BusyThreads.h"
#include "interfaces/drivers/EnttecUSBProController.h"
#include "interfaces/drivers/OpenDMXController.h"
#include "platform/vexacore/VXRealtime.h"
#include "tests/interfaces/FakeDevices.h"

using Clock = std::chrono::steady_clock;

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = size_t(std::ceil(p * double(v.size() - 1)));
    return v[std::min(i, v.size() - 1)];
}

int refuseRealtime(int, int) { return EPERM; }

// Records, on the output thread, when each break starts and ends and when
// the frame is written: the driver's own timing, before the pty's reader
// (woken by a kernel worker at normal priority) adds its delay.
class TimedPort : public vexa::VXSerialPort {
public:
    TimedPort() {
        breakOn.reserve(4096);
        breakOff.reserve(4096);
        writes.reserve(4096);
    }
    ~TimedPort() override { close(); }
    vexa::VXStatus setBreak(bool on) override {
        note(on ? breakOn : breakOff);
        return VXSerialPort::setBreak(on);
    }
    vexa::VXStatus write(const void* data, size_t length, int timeoutMs, size_t* written) override {
        note(writes);
        return VXSerialPort::write(data, length, timeoutMs, written);
    }
    std::vector<double> breakOn, breakOff, writes;   // read after the thread ended

private:
    static void note(std::vector<double>& v) {
        if (v.size() < v.capacity())
            v.push_back(std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count());
    }
};

class TimedOpenDMX : public OpenDMXController {
public:
    TimedOpenDMX() : OpenDMXController(std::make_unique<TimedPort>()) {}
    TimedPort& timed() { return static_cast<TimedPort&>(port()); }
};

struct Periods {
    double mean = 0, p99 = 0, max = 0, jitterP99 = 0, jitterMax = 0;
    size_t frames = 0;
};

Periods periodsOf(const std::vector<double>& ends) {
    Periods r;
    std::vector<double> periods, jitter;
    for (size_t i = 1; i < ends.size(); ++i)
        periods.push_back(ends[i] - ends[i - 1]);
    r.frames = ends.size();
    if (periods.empty()) return r;
    for (double p : periods) r.mean += p;
    r.mean /= double(periods.size());
    for (double p : periods) jitter.push_back(std::fabs(p - r.mean));
    r.p99 = percentile(periods, 0.99);
    r.max = *std::max_element(periods.begin(), periods.end());
    r.jitterP99 = percentile(jitter, 0.99);
    r.jitterMax = *std::max_element(jitter.begin(), jitter.end());
    return r;
}

void printPeriods(const char* what, const Periods& p) {
    std::printf("  %-34s n=%5zu  period mean %7.3f ms  p99 %7.3f  max %7.3f  jitter p99 %6.3f  max %6.3f ms\n", what,
                p.frames, p.mean, p.p99, p.max, p.jitterP99, p.jitterMax);
}

double nowMs() {
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// The output thread at normal priority or real-time, with or without 8
// threads that burn CPU, beside a bare 30 ms sleep loop at the same priority.
void openDmxPeriod(double seconds, bool busy, bool realtime) {
    vexa::VXRealtime::setSetter(realtime ? nullptr : refuseRealtime);
    PtyPair pty;
    TimedOpenDMX c;
    c.setValue("device", vexa::VXValue(pty.slavePath()));
    BusyThreads burners(busy ? 8 : 0);
    if (c.open() != vexa::VX_OK) {
        std::printf("Open DMX: cannot open %s\n", pty.slavePath().c_str());
        return;
    }
    std::atomic<bool> stop{false};
    // The same pause with nothing else to do: the platform's own floor.
    std::vector<double> bareEnds;
    bareEnds.reserve(size_t(seconds * 40) + 100);
    std::thread bare([&] {
        if (realtime) vexa::VXRealtime::request("bare loop");
        while (!stop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            bareEnds.push_back(nowMs());
        }
    });
    // The measuring side must not be the one that is late.
    sched_param param {};
    param.sched_priority = 20;
    bool measuredRealtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    std::vector<double> ends;
    size_t bytes = 0;
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        std::vector<uint8_t> chunk = pty.read(64 * 1024, 200, 0);
        double now = nowMs();
        size_t before = bytes / 513;
        bytes += chunk.size();
        for (size_t f = before; f < bytes / 513; ++f)
            ends.push_back(now);
    }
    c.close();
    stop = true;
    bare.join();
    burners.stop();
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
    vexa::VXRealtime::setSetter(nullptr);
    std::printf("Open DMX over a pty, %.0f s, %s, %s:%s\n", seconds, busy ? "8 busy threads" : "idle",
                realtime ? "real-time" : "normal priority",
                measuredRealtime ? "" : " (the measuring side has no real-time priority: figures include its delay)");
    const TimedPort& t = c.timed();
    printPeriods("output thread, break to break", periodsOf(t.breakOn));
    printPeriods("as the pty's reader sees it", periodsOf(ends));
    printPeriods("bare 30 ms sleep loop", periodsOf(bareEnds));
    std::vector<double> breaks, marks;
    for (size_t i = 0; i < t.breakOn.size() && i < t.breakOff.size() && i < t.writes.size(); ++i) {
        breaks.push_back((t.breakOff[i] - t.breakOn[i]) * 1000.0);
        marks.push_back((t.writes[i] - t.breakOff[i]) * 1000.0);
    }
    if (!breaks.empty())
        std::printf("  break (call to call) min %.0f us, p50 %.0f us; mark after break min %.0f us, p50 %.0f us\n",
                    *std::min_element(breaks.begin(), breaks.end()), percentile(breaks, 0.5),
                    *std::min_element(marks.begin(), marks.end()), percentile(marks, 0.5));
    std::fflush(stdout);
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
        // A new value each time round the universe: the driver sends only changes.
        c.setChannelValue(1 + i % 512, vexa::VXValue((i + i / 512) & 0xFF));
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
    for (bool busy : {false, true})
        for (bool realtime : {false, true})
            openDmxPeriod(seconds, busy, realtime);
    std::printf("  on a real port add %.1f ms of frame (513 bytes at 250000 baud) to the period\n", 513 * 11 / 250.0);
    enttecUpdate(std::min(seconds, 3.0));
    return 0;
}
