// The instance lock as the manager and the consoles use it: the question
// through the program's message box before anything is opened, then the
// record kept up to date every 2 s while the main window runs. Header only.
#pragma once
#include <QTimer>
#include <functional>
#include <memory>
#include "platform/vexaframe/HtmlMessageBox.h"
#include "programs/common/KestInstance.h"

class KestInstanceGuard {
public:
    // False when another copy runs and the user said no.
    bool claim(const std::string& program)
    {
        m_program = program;
        m_lock = std::make_unique<util::VXInstanceLock>(kestInstanceLockPath());
        const bool start = m_lock->claim(program, program, [this](const std::string& html) {
            theAppLog.info("%s: another copy is running (process %ld); asking whether to start", m_program.c_str(),
                           m_lock->holder().pid);
            // No is the default: a stray Enter must not start a second copy.
            return HtmlMessageBox(vexa::VXString(html), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
        });
        if (start && !m_lock->held())
            theAppLog.warning("%s: started beside another copy (process %ld)", m_program.c_str(), m_lock->holder().pid);
        return start;
    }
    // Writes the record now and then every 2 s while `parent` lives; `port`
    // gives the command port listened on (0: none).
    void watch(QObject* parent, std::function<int()> port)
    {
        m_port = std::move(port);
        update();
        m_timer = new QTimer(parent);
        QObject::connect(m_timer, &QTimer::timeout, parent, [this] { update(); });
        m_timer->start(2000);
    }
    // Before the main window and the show go.
    void stop()
    {
        if (m_timer) m_timer->stop();
        m_timer = nullptr;
    }
    void release()
    {
        stop();
        if (m_lock) m_lock->release();
    }

private:
    void update()
    {
        if (!m_lock || !m_lock->running()) return;
        // Beside another copy: the record (and with it the lock) is taken
        // over once that copy ends, so a later copy still asks.
        const bool before = m_lock->held();
        m_lock->update(kestInstanceRecord(theMgrBase, m_program, m_port ? m_port() : 0));
        if (!before && m_lock->held()) theAppLog.info("%s: the other copy ended; this one holds the lock now", m_program.c_str());
    }

    std::string m_program;
    std::unique_ptr<util::VXInstanceLock> m_lock;
    std::function<int()> m_port;
    QTimer* m_timer = nullptr;   // owned by its parent
};
