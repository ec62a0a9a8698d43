// The K8062 report sequence: one pass over a 513-slot frame (slot 0 the start
// code) as 9-byte HID output reports, runs of zero channels compressed.
// Header-only: the K8062 library (k8062lib/) builds the same sequence.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace k8062 {

using Report = std::array<uint8_t, 9>;

enum Command : uint8_t {
    kSeven = 2,      // seven channel values
    kOne = 3,        // one channel value
    kFrameStart = 4, // z + 1, six values: z zero channels after the start code
    kZeroRun = 5,    // k (1 to 100) zero channels, then six values
};

constexpr int kChannels = 512;
constexpr int kMaxRun = 100;
// Past this many channels covered, the pass ends in single-channel reports.
constexpr int kTailStart = 505;

// The channel count one pass covers for a maximum channel.
inline int passCount(int maxChannel) {
    return std::clamp(maxChannel, 8, kChannels);
}

// Appends the reports of one pass to `out`. `frame` has 513 slots.
inline void buildReports(const uint8_t* frame, int maxChannel, std::vector<Report>& out) {
    const int count = passCount(maxChannel);
    auto report = [&](uint8_t command, uint8_t first, int from, int n) {
        Report r{};
        r[1] = command;
        int at = 2;
        if (command != kSeven)
            r[at++] = first;
        for (int c = from; c < from + n; ++c)
            r[at++] = frame[c];
        out.push_back(r);
    };

    int z = 0;
    while (z < count && z < kMaxRun && frame[z + 1] == 0)
        ++z;
    report(kFrameStart, uint8_t(z + 1), z + 1, 6);
    int i = z + 6; // channels covered so far
    while (i < count && i < kTailStart) {
        const int p = i + 1;
        int k = 0;
        // The bound moves with the run, so the six values after it stay
        // within the pass (and the frame).
        if (i < count - 7)
            while (k < kMaxRun && i + k < count - 6 && frame[p + k] == 0)
                ++k;
        if (k >= 1) {
            report(kZeroRun, uint8_t(k), p + k, 6);
            i += k + 6;
        } else {
            report(kSeven, 0, p, 7);
            i += 7;
        }
    }
    for (int c = i + 1; c <= count; ++c) {
        Report r{};
        r[1] = kOne;
        r[2] = frame[c];
        out.push_back(r);
    }
}

} // namespace k8062
