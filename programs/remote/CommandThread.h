// CommandThread: runs the remote's commands to the manager one after the
// other on a thread of their own, so that a click never holds the windows
// while the manager is slow to answer or gone.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include "platform/vexacore/VXThread.h"

class CommandThread : public vexa::VXThread {
public:
    CommandThread();
    ~CommandThread() override;

    // Queues a job; run in order. Jobs queued after the stop are dropped.
    void post(std::function<void()> job);
    // True when no job is queued or running.
    bool idle() const;
    // Requests the stop; the job in progress ends, queued ones are dropped.
    void stop(bool wait) override;

protected:
    int run() override;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
};
