// Message codec cost on a link: a follower-sized notification sent and
// received through VXMsgSocket over a socketpair, against the same bytes
// sent and read raw. Prints the ratio (aim: within 2x).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <cstdio>
#include <map>
#include <string>
#include "platform/vexacore/VXMsgSocket.h"

using namespace vexa;

namespace {

// A fixed set of integer fields and one string. Both benchmarks start from it, one sending the
// message itself and the other its encoded bytes, so the two figures cover the same content.
VXMsg followerNotification() {
    VXMsg msg(530);
    msg.add(47, 3);
    msg.add(17, 1);
    msg.add(11, 1042);
    msg.add(87, "Opening chase, stage left");
    msg.add(174, 2);
    msg.add(83, 0x00FFFFFFu);
    msg.add(84, 0x00402000u);
    msg.add(181, 7);
    msg.add(16, 12);
    msg.add(14, 255);
    return msg;
}

struct Link {
    Link() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            std::abort();
        a.adopt(fds[0]);
        b.adopt(fds[1]);
    }
    VXTcpSocket a, b;
};

void BM_CodecRoundTrip(benchmark::State& state) {
    Link link;
    // The message sockets hold pointers into link, so link must be declared first and destroyed
    // last.
    VXMsgSocket out(&link.a), in(&link.b);
    const VXMsg msg = followerNotification();
    VXMsg got;
    for (auto _ : state) {
        // One thread sends and then receives, so the message has to fit in the socket's buffer; a
        // larger one could block in send with nobody reading.
        if (out.send(msg) != VX_OK || in.receive(got, 1000) != VX_OK) {
            state.SkipWithError("link failed");
            break;
        }
        benchmark::DoNotOptimize(got);
    }
}

void BM_RawBytes(benchmark::State& state) {
    Link link;
    std::string bytes;
    // Encoded once, before the loop, so the codec's cost stays out of the raw figure.
    VXMsgCodec::encode(followerNotification(), bytes);
    std::string buffer(bytes.size(), '\0');
    for (auto _ : state) {
        if (link.a.send(bytes.data(), bytes.size()) != VX_OK) {
            state.SkipWithError("send failed");
            break;
        }
        size_t have = 0, got = 0;
        // A stream may deliver part of the bytes, so the rest is read in behind what has already
        // come.
        while (have < bytes.size()) {
            if (link.b.receive(&buffer[have], bytes.size() - have, got, 1000) != VX_OK) {
                state.SkipWithError("receive failed");
                // A break would leave the inner loop only and let the benchmark go on after the
                // error.
                return;
            }
            have += got;
        }
        benchmark::DoNotOptimize(buffer);
    }
}

BENCHMARK(BM_CodecRoundTrip);
BENCHMARK(BM_RawBytes);

// Console output plus the per-iteration times, for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps the last time reported under a name, then passes the runs on so the usual table still
    // prints.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // If a filter leaves one of the two out, its name is not in the map and no ratio is printed.
    auto codec = reporter.times.find("BM_CodecRoundTrip");
    auto raw = reporter.times.find("BM_RawBytes");
    if (codec != reporter.times.end() && raw != reporter.times.end() && raw->second > 0)
        std::printf("codec / raw: %.2fx (goal: within 2x)\n", codec->second / raw->second);
    benchmark::Shutdown();
    return 0;
}
