// Latency of a state notification, from FollowerManager::notifyScene to the
// decoded message at each remote, with 1, 8 and 32 remotes on the loopback.
// Each change carries its sequence number as the scene identifier.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include "manager/followers/Follower.h"
#include "manager/followers/FollowerManager.h"
#include "model/DMXScene.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXMsgSocket.h"
#include "platform/vexacore/VXSocket.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs one server and a set of reader threads in the same process, so both ends read the same
// steady clock and a latency is a plain difference. The sender stores the time of each change in
// an array indexed by sequence number, then notifies; a reader takes the sequence number from the
// message and subtracts the stored time. Sending starts once each reader has counted itself ready,
// and a negative identifier ends the readers. Their samples are merged under a mutex and sorted
// after the join.
int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

constexpr int kChanges = 2000;
constexpr int kGapUs = 500;

struct Result {
    double p50, p99, max;
    size_t samples;
};

Result runWith(int followers)
{
    FollowerManager server({}, 0);
    server.setAllowedNetworks("127.0.0.0/8");
    server.start();
    if (!server.waitUntilListening(10000)) {
        std::fprintf(stderr, "server did not listen\n");
        return {};
    }
    // Sized once and never grown: atomics cannot be moved, and the readers index the array while
    // the sender fills it.
    std::vector<std::atomic<int64_t>> sent(kChanges);
    std::mutex m;
    std::vector<int64_t> latencies;
    std::atomic<int> ready{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < followers; ++i) {
        // The lambda captures by reference, so the locals of runWith must outlive the threads; the
        // joins below see to that.
        readers.emplace_back([&] {
            vexa::VXTcpSocket s;
            // A burst of 32 connections may still overflow a small backlog: retry.
            while (s.connect(vexa::VXSocketAddress("127.0.0.1", server.listenPort()), 5000) != vexa::VX_OK)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            s.setOption(vexa::VXSocket::OptionNoDelay, 1);
            vexa::VXMsgSocket link(&s, false);
            vexa::VXMsg msg;
            std::vector<int64_t> mine;
            // Room for every change up front, so push_back does not reallocate between two
            // measurements.
            mine.reserve(kChanges);
            bool dumped = false;
            for (;;) {
                const vexa::VXStatus st = link.receive(msg, 5000);
                if (st != vexa::VX_OK) {
                    std::fprintf(stderr, "reader: receive failed 0x%08X after %s\n", st, dumped ? "the dump" : "nothing");
                    if (!dumped) ++ready;   // do not wait for it
                    break;
                }
                const vexa::VXMsgField* a = msg.findField(Follower::FIELD_ACTION);
                if (!a) continue;
                // Counts once per reader; a later message with this action falls through to the
                // next test and is skipped.
                if (a->toInt32() == Follower::ActionLoaded && !dumped) {
                    dumped = true;
                    ++ready;
                    continue;
                }
                if (a->toInt32() != Follower::ActionState) continue;
                const int seq = msg.findField(Follower::FIELD_ID)->toInt32();
                // Must come before the lookup below, since a negative number is no index into
                // sent.
                if (seq < 0) break;   // end marker
                mine.push_back(nowNs() - sent[seq].load(std::memory_order_acquire));
            }
            std::lock_guard<std::mutex> g(m);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    while (ready.load() < followers) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    DMXScene scene;
    scene.name("bench");
    for (int i = 0; i < kChanges; ++i) {
        scene.id(i);
        scene.status(1 + i % 3);
        // Stored before the notification, so the time spent inside notifyScene counts and a reader
        // finds the slot filled. The release pairs with the reader's acquire.
        sent[i].store(nowNs(), std::memory_order_release);
        server.notifyScene(&scene, Follower::ActionState);
        std::this_thread::sleep_for(std::chrono::microseconds(kGapUs));
    }
    scene.id(-1);
    server.notifyScene(&scene, Follower::ActionState);
    // After the joins no thread touches latencies, so the code below reads it without the mutex.
    for (auto& t : readers) t.join();
    server.shutdown();
    server.stop(true);

    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) return {};
    // The index is q times the count, cut to a whole number and held to the last sample: 2000
    // samples give index 1000 for the median. Dividing by 1e6 turns nanoseconds into milliseconds.
    auto at = [&](double q) { return latencies[std::min(latencies.size() - 1, size_t(q * latencies.size()))] / 1e6; };
    return {at(0.50), at(0.99), latencies.back() / 1e6, latencies.size()};
}

} // namespace

int main()
{
    theAppLog.setHandler("stderr:");
    theAppLog.setLevel(vexa::VXLog::Warning);
    std::printf("state change to notification at the remote (loopback, %d changes, %d us apart)\n", kChanges, kGapUs);
    std::printf("%10s %10s %10s %10s %10s\n", "followers", "samples", "p50 ms", "p99 ms", "max ms");
    for (int n : {1, 8, 32}) {
        const Result r = runWith(n);
        std::printf("%10d %10zu %10.3f %10.3f %10.3f\n", n, r.samples, r.p50, r.p99, r.max);
    }
    return 0;
}
