/*
 * Runs queued jobs in order on one worker thread. post() appends under the lock and wakes run(),
 * which takes the front job and calls it with the lock released, so a long job blocks neither
 * post() nor idle().
 */
#include "programs/remote/CommandThread.h"

#include "model/DMXConfig.h"
#include "model/Kestcore.h"

CommandThread::CommandThread()
{
    setName("CommandThread");
}

CommandThread::~CommandThread()
{
    stop(true);
}

void CommandThread::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!runnable()) return;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

bool CommandThread::idle() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_jobs.empty() && !m_busy;
}

void CommandThread::stop(bool wait)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Requested under the lock: otherwise run() could test its wait condition, miss the notify
        // and sleep on.
        vexa::VXThread::stop(false);
        m_jobs.clear();
    }
    m_wake.notify_all();
    if (wait) vexa::VXThread::stop(true);
}

int CommandThread::run()
{
    theAppLog.info("CommandThread started");
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> g(m_lock);
            m_busy = false;
            m_wake.wait(g, [this] { return !runnable() || !m_jobs.empty(); });
            if (!runnable()) break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Set in the same locked step as the pop, so idle() cannot report true between them.
            m_busy = true;
        }
        job();
    }
    theAppLog.info("CommandThread stopped");
    return 0;
}
