// The remote's user-interface thread without windows: the link thread's news
// are queued, and the thread that plays the user interface hands them to
// the core, as the program's main window does.
#pragma once
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include "programs/remote/KestpilotCore.h"
#include "tests/support/port_reservation.h"

namespace remotetest {

class QueueSink : public ManagerListenerSink {
public:
    void managerMessage(const vexa::VXMsg& msg) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_events.push_back([msg](KestpilotCore& c) { c.handleNotification(msg); });
    }
    void managerConnection(bool linked, bool silent) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_events.push_back([linked, silent](KestpilotCore& c) { c.connectionChanged(linked, silent); });
    }
    void managerAwaited() override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_events.push_back([](KestpilotCore& c) { c.managerAwaited(); });
    }
    void pump(KestpilotCore& core)
    {
        std::deque<std::function<void(KestpilotCore&)>> now;
        {
            std::lock_guard<std::mutex> g(m_lock);
            now.swap(m_events);
        }
        for (auto& e : now) e(core);
    }
    // Pumps until `done` holds or `ms` have passed; `done` is checked after
    // every pump, `pollUs` apart.
    bool pumpUntil(KestpilotCore& core, const std::function<bool()>& done, int ms, int pollUs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pump(core);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(pollUs));
        }
        pump(core);
        return done();
    }

private:
    std::mutex m_lock;
    std::deque<std::function<void(KestpilotCore&)>> m_events;
};

using testsupport::PortPair;

}  // namespace remotetest
