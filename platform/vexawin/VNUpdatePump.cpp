#include "platform/vexawin/VNUpdatePump.h"
#include "platform/vexacore/VXLog.h"
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

VNUpdatePump::VNUpdatePump(VNUpdateQueue& queue, Handler handler, QObject* parent)
    : QObject(parent), m_queue(queue), m_handler(std::move(handler))
{
    m_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_fd < 0) {
        vexa::VXLog::platform().error("VNUpdatePump: eventfd failed (errno %d); updates stay queued", errno);
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { onWake(); });
    // Never blocks: the counter only grows, and a full counter still wakes.
    m_queue.setWaker([fd = m_fd] {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
    });
    // News posted before the pump existed.
    if (m_queue.pending()) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_fd, &one, sizeof one);
    }
}

VNUpdatePump::~VNUpdatePump()
{
    // After this no worker is inside the waker, so the descriptor can go.
    m_queue.setWaker({});
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void VNUpdatePump::onWake()
{
    uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(m_fd, &count, sizeof count);
    drainNow();
}

void VNUpdatePump::drainNow()
{
    VNUpdateBatch batch = m_queue.drain();
    if (batch.empty())
        return;
    ++m_batches;
    if (m_handler)
        m_handler(batch);
}
