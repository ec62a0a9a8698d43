// Threads that burn CPU at normal priority until stopped: the load of the
// benchmarks' "busy" figures.
#pragma once
#include <atomic>
#include <thread>
#include <vector>

class BusyThreads {
public:
    explicit BusyThreads(int count) {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                volatile double x = 1.0;
                while (!m_stop.load(std::memory_order_relaxed)) x = x * 1.0000001 + 1.0;
            });
    }
    ~BusyThreads() { stop(); }
    void stop() {
        m_stop.store(true);
        for (auto& t : m_threads)
            if (t.joinable()) t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};
