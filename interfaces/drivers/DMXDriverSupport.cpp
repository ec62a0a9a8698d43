/*
 * Derives device paths and serial settings from a controller's values, and runs a slow opening on
 * its own thread while channel changes gather in a staged look. The thread opens without the lock,
 * then sends the look and ends the running state under it. A stage call therefore either gets into
 * the look before it goes out, or returns false and leaves the sending to the caller.
 */
#include "interfaces/drivers/DMXDriverSupport.h"

namespace dmxdriver {

vexa::VXString devicePath(const vexa::VXString& device) {
    if (device.isEmpty() || device.startsWith("/"))
        return device;
    // "ttyUSB0" becomes "/dev/ttyUSB0"; an empty string stays empty instead of naming the
    // directory.
    return "/dev/" + device;
}

vexa::VXSerialSettings serialSettings(const DMXObject& o, bool xonDefault) {
    vexa::VXSerialSettings s;
    s.baudRate = o.getUInt32Value("BaudRate", 256000);
    s.parity = o.getInt32Value("Parity", 0);
    s.dataBits = o.getInt32Value("DataBits", 8);
    s.stopBits = o.getInt32Value("StopBits", 0);
    s.parityCheck = o.getInt32Value("bParity", 1) != 0;
    s.dsrOutFlow = o.getInt32Value("bDSR", 0) != 0;
    s.dtrControl = o.getInt32Value("bDTR", 0);
    s.ctsOutFlow = o.getInt32Value("bCTS", 0) != 0;
    s.xonIn = o.getInt32Value("bXIN", xonDefault ? 1 : 0) != 0;
    s.xonOut = o.getInt32Value("bXOUT", xonDefault ? 1 : 0) != 0;
    return s;
}

} // namespace dmxdriver

#include <algorithm>
#include <chrono>

namespace dmxdriver {

void Retake::put(const uint8_t* slots, int count) {
    const int n = std::clamp(count, 0, kSlots);
    // Called with m_lock held. Slots past `count`, or all of them when `slots` is null, become 0,
    // so nothing of an earlier look remains.
    for (int c = 0; c < kSlots; ++c)
        m_slots[size_t(c)] = c < n && slots ? slots[c] : 0;
    m_count = n;
}

bool Retake::start(const uint8_t* slots, int count, Open open, Send send) {
    if (running())
        return false;
    // The flag falls before the thread function returns, so the thread may still be joinable, and
    // assigning over a joinable std::thread terminates the program.
    join();   // the last one has ended
    {
        std::lock_guard lock(m_lock);
        put(slots, count);
        m_running.store(true, std::memory_order_release);
    }
    m_thread = std::thread([this, open = std::move(open), send = std::move(send)] {
        const vexa::VXStatus st = open();
        std::lock_guard lock(m_lock);
        // Under the lock: a change staged meanwhile is in it, a later one
        // goes out after it.
        if (st == vexa::VX_OK)
            send(m_slots.data(), m_count);
        m_running.store(false, std::memory_order_release);
        m_ended.notify_all();
    });
    return true;
}

vexa::VXStatus Retake::retake(DMXController& c, const uint8_t* slots, int count, OpenAt open, Send send) {
    if (c.isOpen())
        return c.refreshChannels(slots, count);
    // Read on the caller's thread and captured by copy, so the opening thread never touches `c`.
    const vexa::VXString device = c.getStringValue("device", "");
    const vexa::VXSerialSettings settings = serialSettings(c, false);
    start(slots, count, [=, open = std::move(open)] { return open(device, settings); }, std::move(send));
    return vexa::VX_E_NOT_OPEN;
}

bool Retake::stage(int channel, uint8_t value) {
    std::lock_guard lock(m_lock);
    if (!running())
        return false;
    // A channel out of range is dropped but still gives true, so the caller does not send it
    // either.
    if (channel >= 1 && channel < kSlots)
        m_slots[size_t(channel)] = value;
    return true;
}

bool Retake::stageMax(int count) {
    std::lock_guard lock(m_lock);
    if (!running())
        return false;
    const int n = std::clamp(count, 0, kSlots);
    // As a new maximum does: the channels between the old and the new are 0.
    for (int c = std::max(std::min(n, m_count), 1); c <= std::max(n, m_count) && c < kSlots; ++c)
        m_slots[size_t(c)] = 0;
    m_count = n;
    return true;
}

bool Retake::stageAll(const uint8_t* slots, int count) {
    std::lock_guard lock(m_lock);
    if (!running())
        return false;
    put(slots, count);
    return true;
}

bool Retake::wait(int timeoutMs) {
    std::unique_lock lock(m_lock);
    return m_ended.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [&] { return !running(); });
}

void Retake::join() {
    // A join from inside `open` or `send` would have the thread wait for itself, so it is skipped.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

} // namespace dmxdriver
