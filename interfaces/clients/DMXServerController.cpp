#include "interfaces/clients/DMXServerController.h"

#include <algorithm>
#include <chrono>
#include "model/Kestcore.h"
#include "platform/vexacore/VXRealtime.h"
#include "platform/vexacore/VXTime.h"

using vexa::VXStatus;
using vexa::VXString;
using vexa::VXValue;

// ---- DMXControllerQueue

DMXControllerQueue::~DMXControllerQueue() {
    clear();
}

bool DMXControllerQueue::add(DMXControllerData* data) {
    if (!data)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    DMXControllerData** waiting = nullptr;
    if (data->command == DMXControllerData::SetChannelValue) {
        if (data->channel < 0 || data->channel >= DMXController::kSlots) {
            delete data;
            return false;
        }
        waiting = &m_channel[size_t(data->channel)];
    } else if (data->command == DMXControllerData::SetMaxChannel) {
        waiting = &m_max;
    } else {
        delete data;
        return false;
    }
    if (*waiting) {
        (*waiting)->value = data->value;
        ++m_replaced;
        delete data;
        return true;
    }
    *waiting = data;
    m_items.push_back(data);
    m_cond.notify_one();
    return true;
}

void DMXControllerQueue::forget(DMXControllerData* data) {
    if (data == m_max)
        m_max = nullptr;
    else if (data->channel >= 0 && data->channel < DMXController::kSlots && m_channel[size_t(data->channel)] == data)
        m_channel[size_t(data->channel)] = nullptr;
}

DMXControllerData* DMXControllerQueue::get(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ready = [this] { return m_interrupted || !m_items.empty(); };
    if (timeoutMs < 0)
        m_cond.wait(lock, ready);
    else
        m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    if (m_interrupted) {
        m_interrupted = false;
        return nullptr;
    }
    if (m_items.empty())
        return nullptr;
    DMXControllerData* data = m_items.front();
    m_items.pop_front();
    forget(data);
    ++m_taken;
    return data;
}

void DMXControllerQueue::done() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_taken > 0)
        --m_taken;
    m_drainedCond.notify_all();
}

bool DMXControllerQueue::waitDrained(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_drainedCond.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                  [this] { return m_items.empty() && m_taken == 0; });
}

void DMXControllerQueue::interrupt() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interrupted = true;
    m_cond.notify_all();
}

void DMXControllerQueue::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (DMXControllerData* d : m_items)
        delete d;
    m_items.clear();
    m_channel.fill(nullptr);
    m_max = nullptr;
    m_drainedCond.notify_all();
}

size_t DMXControllerQueue::size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_items.size();
}

size_t DMXControllerQueue::replaced() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_replaced;
}

// ---- DMXServerControllerThread

namespace {

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

DMXServerControllerThread::DMXServerControllerThread(DMXServerController* owner) : m_owner(owner) {
    // A late reply only shows on the tile (inTime); the link is given up
    // after the client's long wait, so a slow server keeps its output.
    client.connectTimeout(1000);
}

DMXServerControllerThread::~DMXServerControllerThread() {
    stop(true);
}

void DMXServerControllerThread::stop(bool wait) {
    VXThread::stop(false);
    queue.interrupt();
    client.interrupt();
    if (wait)
        VXThread::stop(true);
    else
        waitUntilStopped(250);
}

void DMXServerControllerThread::resetFirstAttempt() {
    std::lock_guard<std::mutex> lock(m_attemptMutex);
    m_attempted = false;
}

bool DMXServerControllerThread::waitFirstAttempt(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_attemptMutex);
    return m_attemptCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_attempted; });
}

bool DMXServerControllerThread::inTime() const {
    // The wait first: the worker clears it only after the answer's lateness
    // is recorded.
    const int64_t since = m_waitingSince.load();
    if (since != 0 && steadyMs() - since > kLateMs)
        return false;
    return !m_late.load() && m_answered.load();
}

template <class Send>
void DMXServerControllerThread::ask(Send&& send) {
    const int64_t since = steadyMs();
    m_waitingSince.store(since);
    send();
    // A request that got no reply within the long wait has dropped the link.
    const bool up = client.isConnected();
    if (up) {
        m_lastAnswer = vexa::VXTime::now();
        m_late.store(steadyMs() - since > kLateMs);
    } else if (m_answered.load()) {
        theAppLog.warning("DMX server controller %d: %s:%d does not answer (0x%X), reconnecting\n", m_owner->id(),
                          host.c_str(), port, client.status());
    }
    m_answered.store(up);
    m_waitingSince.store(0);
}

void DMXServerControllerThread::probe() {
    // Any reply will do: it shows the server is there.
    int max = 0;
    ask([&] { client.getMaxChannel(remoteController, max); });
}

void DMXServerControllerThread::attempt() {
    m_lastAttempt = vexa::VXTime::now();
    m_answered.store(false);
    m_late.store(false);
    if (client.connect(host, port)) {
        // A connection the kernel accepted for a frozen or cut-off server
        // is no link yet: only a server that answers counts as reached.
        resendState();
        if (client.isConnected() && !m_answered.load())
            probe();
        if (m_answered.load()) {
            m_connections.fetch_add(1);
            theAppLog.info("DMX server controller %d: connected to %s:%d (controller %d)\n", m_owner->id(),
                           host.c_str(), port, remoteController);
            m_linkLogged = false;
        } else if (!m_linkLogged) {
            theAppLog.warning("DMX server controller %d: %s:%d takes the connection but does not answer (0x%X), "
                              "retrying\n",
                              m_owner->id(), host.c_str(), port, client.status());
            m_linkLogged = true;
        }
    } else if (!m_linkLogged) {
        theAppLog.warning("DMX server controller %d: cannot reach %s:%d (0x%X), retrying\n", m_owner->id(),
                          host.c_str(), port, client.status());
        m_linkLogged = true;
    }
}

void DMXServerControllerThread::resendState() {
    // Whatever still waits is older than the values kept by the controller.
    queue.clear();
    const int max = std::min(m_owner->getMaxChannel(), int(DMXController::kSlots));
    if (max <= 0)
        return;
    ask([&] { client.setMaxChannel(remoteController, max); });
    for (int c = 1; c < max && runnable() && client.isConnected(); ++c)
        ask([&] { client.setChannelValue(remoteController, c, m_owner->lastValue(c)); });
}

void DMXServerControllerThread::forward(const DMXControllerData& data) {
    // The server's status is not looked at: a refused value is not retried.
    // The command says what changed; what goes out is the newest, since a
    // resend after a reconnection may already have sent newer than the
    // command carries.
    if (data.command == DMXControllerData::SetChannelValue)
        ask([&] { client.setChannelValue(remoteController, data.channel, m_owner->lastValue(data.channel)); });
    else
        ask([&] { client.setMaxChannel(remoteController, m_owner->getMaxChannel()); });
}

int DMXServerControllerThread::run() {
    // What the players write reaches the stage through this thread: on a
    // busy machine a normal thread may wait a scheduler tick for a processor.
    // It sleeps on its queue or on each reply, so it cannot starve others.
    vexa::VXRealtime::request("DMXServerControllerThread");
    client.clearInterrupt();
    if (runnable())
        attempt();
    {
        std::lock_guard<std::mutex> lock(m_attemptMutex);
        m_attempted = true;
        m_attemptCond.notify_all();
    }
    while (runnable()) {
        int waitMs = kIdleCheckMs;
        if (client.isConnected()) {
            const int probeDue = int((m_lastAnswer - vexa::VXTime::now()) * 1000) + kProbeMs;
            waitMs = std::clamp(probeDue, 1, kIdleCheckMs);
        }
        DMXControllerData* data = queue.get(waitMs);
        if (!runnable()) {
            delete data;
            if (data)
                queue.done();
            break;
        }
        // A held look sends nothing: without this a restarted server would
        // get its output back only with the next change, and a server cut
        // off (which closes nothing) would show as reached for ever.
        if (!data && client.isConnected()) {
            if (vexa::VXTime::now() - m_lastAnswer >= kProbeMs / 1000.0) {
                probe();
            } else if (!client.checkIdleLink()) {
                m_answered.store(false);
                theAppLog.warning("DMX server controller %d: %s:%d closed the link (0x%X), reconnecting\n",
                                  m_owner->id(), host.c_str(), port, client.status());
            }
        }
        // Not once stopping: a request the stop woke has dropped the link,
        // and a new one would wait the whole long wait.
        if (runnable() && !client.isConnected() && vexa::VXTime::now() - m_lastAttempt >= retryMs / 1000.0)
            attempt();
        if (data) {
            if (client.isConnected())
                forward(*data);
            delete data;
            queue.done();
        }
    }
    client.disconnect();
    return 0;
}

// ---- DMXServerController

DMXServerController::DMXServerController() : DMXController(1, TypeDMXServer) {}

DMXServerController::~DMXServerController() {
    close();
}

bool DMXServerController::findInstances(vexa::VXStringArray& out) {
    out.clear();
    return false;
}

VXStatus DMXServerController::open() {
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (m_worker.running())
        return vexa::VX_OK;   // one worker per controller; it keeps trying by itself
    const VXString host = getStringValue("hostname", "");
    const int port = getInt32Value("port", 0);
    const int remote = getInt32Value("controller", 0);
    if (host.empty() || port <= 0 || port > 65535 || remote == 0)
        return vexa::VX_E_NOT_FOUND;
    m_worker.host = host;
    m_worker.port = port;
    m_worker.remoteController = remote;
    m_worker.queue.clear();
    m_worker.resetFirstAttempt();
    if (m_worker.start() != vexa::VX_OK)
        return vexa::VX_E_NOT_FOUND;
    // Usually the link is up when open returns; a server that is away does
    // not make open fail, the worker keeps trying.
    m_worker.waitFirstAttempt(DMXServerControllerThread::kOpenWaitMs);
    return vexa::VX_OK;
}

VXStatus DMXServerController::close() {
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_worker.stop(true);
    m_worker.queue.clear();
    return vexa::VX_OK;
}

VXStatus DMXServerController::flush(int timeoutMs) {
    // A slow server is waited for; a link given up meanwhile ends the wait.
    constexpr int kSliceMs = 50;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (!m_worker.running() || !m_worker.client.isConnected() || !m_worker.answered())
            return vexa::VX_E_NOT_OPEN;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (m_worker.queue.waitDrained(int(std::clamp<int64_t>(left, 0, kSliceMs))))
            return vexa::VX_OK;
        if (left <= kSliceMs)
            return vexa::VX_E_TIMEOUT;
    }
}

bool DMXServerController::isOpen() {
    return m_worker.running() && m_worker.client.isConnected() && m_worker.answered();
}

bool DMXServerController::reached() {
    return isOpen() && m_worker.inTime();
}

int DMXServerController::lastValue(int channel) const {
    if (channel < 0 || channel >= kSlots)
        return 0;
    return m_values[size_t(channel)].load(std::memory_order_relaxed);
}

VXStatus DMXServerController::setChannelValue(int channel, const VXValue& value) {
    uint8_t v = 0;
    if (channel < 0 || channel >= kSlots || !m_worker.running() || !channelValue(value, v))
        return vexa::VX_E_NOT_OPEN;
    // Kept before queueing, so a resend after a reconnection never sends an
    // older value than the one queued.
    m_values[size_t(channel)].store(v, std::memory_order_relaxed);
    if (!m_worker.client.isConnected())
        return vexa::VX_E_NOT_OPEN;
    m_worker.queue.add(new DMXControllerData(DMXControllerData::SetChannelValue, channel, VXValue(int(v))));
    return vexa::VX_OK;
}

VXStatus DMXServerController::setMaxChannel(int maxChannel) {
    if (!m_worker.running())
        return vexa::VX_E_NOT_OPEN;
    const int n = std::clamp(maxChannel, 0, int(kSlots));
    // While the link is down the maximum is still recorded for the resend.
    changeMaxChannel(n, [&] {
        if (m_worker.client.isConnected())
            m_worker.queue.add(new DMXControllerData(DMXControllerData::SetMaxChannel, 0, VXValue(n)));
    });
    return m_worker.client.isConnected() ? vexa::VX_OK : vexa::VX_E_NOT_OPEN;
}
