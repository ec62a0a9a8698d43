// VNUpdatePump: the user-interface end of a VNUpdateQueue. It lives on the
// UI thread. A worker's wake writes to an eventfd (no Qt call on the worker
// thread at all); the UI thread's event loop watches it, drains the queue
// and hands the batch to the handler, which looks the windows up by id and
// redraws them.
#pragma once
#include "platform/vexawin/VNUpdateQueue.h"
#include <QObject>
#include <functional>

class VNUpdatePump : public QObject {
public:
    using Handler = std::function<void(const VNUpdateBatch& batch)>;

    VNUpdatePump(VNUpdateQueue& queue, Handler handler, QObject* parent = nullptr);
    ~VNUpdatePump() override;

    // Drains and handles now (UI thread).
    void drainNow();
    uint64_t batchesHandled() const { return m_batches; }

private:
    void onWake();
    VNUpdateQueue& m_queue;
    int m_fd = -1;
    class QSocketNotifier* m_notifier = nullptr;
    Handler m_handler;
    uint64_t m_batches = 0;
};
