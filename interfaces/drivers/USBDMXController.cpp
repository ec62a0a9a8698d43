#include "interfaces/drivers/USBDMXController.h"

#include <algorithm>
#include <cerrno>
#include "interfaces/drivers/DMXDriverSupport.h"
#include "interfaces/drivers/DMXPortLookup.h"
#include "model/Kestcore.h"

using vexa::VXStatus;
using vexa::VXString;
using vexa::VXValue;

namespace {
constexpr uint64_t kWriteTimeout = 1000;   // ms for a command to go out
constexpr uint64_t kReplyTimeout = 100;    // ms per reply byte
constexpr uint64_t kInputTimeout = 1000;   // ms per input byte
constexpr int kInputPoll = 50;             // ms between looks at a stop request
constexpr size_t kInfoReplyMax = 256;

int ms(uint64_t t) {
    return int(std::min<uint64_t>(t, 1u << 30));
}
} // namespace

USBDMXControllerThread::~USBDMXControllerThread() {
    stop(true);
}

int USBDMXControllerThread::run() {
    theAppLog.info("USBDMXControllerThread: started");
    m_controller->readInput(*this);
    theAppLog.info("USBDMXControllerThread: stopped");
    return 0;
}

USBDMXController::USBDMXController() : USBDMXController(std::make_unique<vexa::VXSerialPort>()) {}

USBDMXController::USBDMXController(std::unique_ptr<vexa::VXSerialPort> port)
    : DMXController(1, TypeUSBDMX), m_portOwner(std::move(port)), m_port(*m_portOwner) {
    for (auto& v : m_inputValues)
        v.store(0, std::memory_order_relaxed);
}

USBDMXController::~USBDMXController() {
    close();
    m_inputThread.stop(true);
}

std::array<uint8_t, 3> USBDMXController::channelCommand(int channel, uint8_t value) {
    int index = channel - 1;
    return {index < 256 ? kSetLow : kSetHigh, uint8_t(index & 0xFF), value};
}

std::array<uint8_t, 2> USBDMXController::lastChannelCommand(int maxChannel) {
    int index = std::clamp(maxChannel - 2, 0, 511);
    return {index < 256 ? kLastLow : kLastHigh, uint8_t(index & 0xFF)};
}

bool USBDMXController::writeData(const uint8_t* data, size_t length, uint64_t timeoutMs) {
    size_t sent = 0;
    const uint64_t opening = m_port.opening();
    const VXStatus st = m_port.write(data, length, ms(timeoutMs), &sent);
    if (st == vexa::VX_OK)
        return true;
    // The interface would read the next command as the rest of this one:
    // what still waits is dropped and the link closed (the controller check
    // reopens it), so no command starts after a half-sent one. Only the
    // opening the write failed on: a close and open since (the controller
    // check's) gave a fresh link.
    if (!m_port.closeOpening(opening))
        return false;
    // Said once however often the retries fail on the same stall.
    const bool first = !writeFailed();
    writeFailed(true);
    if (first)
        theAppLog.error("USBDMXController: %d of %d bytes went out (0x%X), closed %s\n", int(sent), int(length), st,
                        m_port.path().c_str());
    return false;
}

bool USBDMXController::readData(uint8_t* buffer, size_t& received, size_t wanted, uint64_t timeoutMs) {
    // Byte by byte: the first wait that passes ends the reply.
    received = 0;
    m_port.read(buffer, wanted, received, ms(timeoutMs), ms(timeoutMs));
    return received > 0;
}

bool USBDMXController::writeAndReadData(const uint8_t* data, size_t length, uint8_t* reply, size_t& received,
                                        size_t wanted, uint64_t timeoutMs) {
    received = 0;
    if (!writeData(data, length, kWriteTimeout))
        return false;
    return readData(reply, received, wanted, timeoutMs);
}

bool USBDMXController::command(const uint8_t* data, size_t length, uint8_t* reply, size_t& received, size_t wanted,
                               uint64_t timeoutMs) {
    std::lock_guard lock(m_transferLock);
    received = 0;
    if (!writeData(data, length, kWriteTimeout))
        return false;
    readData(reply, received, wanted, timeoutMs);
    return true;
}

VXStatus USBDMXController::open() {
    return openDevice(getStringValue("device", ""), dmxdriver::serialSettings(*this, false));
}

VXStatus USBDMXController::openDevice(const VXString& device, const vexa::VXSerialSettings& settings) {
    std::lock_guard state(m_stateLock);
    if (!m_port.isOpen() && !device.isEmpty()) {
        VXString path = dmxdriver::devicePath(device);
        // Tried again while another program holds it, or after a failed
        // write: said once, not every try.
        const bool quiet = heldElsewhere() || writeFailed();
        if (!quiet) theAppLog.info("USBDMXController: Trying to open %s\n", path.c_str());
        VXStatus st = m_port.open(path, vexa::VXDeviceFile::Exclusive);
        if (st != vexa::VX_OK) {
            if (!quiet) theAppLog.info("USBDMXController: Trying to open %s in shared mode\n", path.c_str());
            st = m_port.open(path, vexa::VXDeviceFile::Shared);
        }
        if (st != vexa::VX_OK) {
            m_lastError = unsigned(m_port.lastError());
            if (openFailed(int(m_lastError)))
                theAppLog.error("USBDMXController: failed to open device %s - err %d%s\n", path.c_str(),
                                int(m_lastError), heldElsewhere() ? " (held by another program)" : "");
            return vexa::VX_E_NOT_FOUND;
        }
        m_lastError = 0;
        heldElsewhere(false);
        if (!quiet) theAppLog.info("USBDMXController: device %s open\n", path.c_str());
        {
            // Nothing is known to be on the interface yet: every value goes out once.
            std::lock_guard lock(m_transferLock);
            m_sent.fill(-1);
            m_lastSent = -1;
        }
        for (auto& v : m_inputValues)
            v.store(0, std::memory_order_relaxed);
        // A serial port takes the controller's line settings.
        if (m_port.isTerminal())
            m_port.configure(settings);

        uint8_t reply[kInfoReplyMax];
        size_t got = 0;
        if (!command(&kInfo, 1, reply, got, sizeof reply, kReplyTimeout) || got < 3 || got > 255) {
            if (!quiet)
                theAppLog.error("USBDMXController: no information from %s (%d bytes)\n", path.c_str(), int(got));
            m_port.close();
        } else {
            if (reply[0] == kInfoReplyStart && reply[got - 1] == 0) {
                m_versionMajor = reply[1] >> 4;
                m_versionMinor = reply[1] & 0x0F;
                theAppLog.info("USBDMX interface on %s - version %d.%d", device.c_str(), m_versionMajor,
                               m_versionMinor);
                theAppLog.info("%s", VXString(reinterpret_cast<const char*>(reply + 2)).c_str());
            }
            uint8_t ack;
            command(&kOpenStep, 1, &ack, got, 1, kReplyTimeout);
        }
    }
    return m_port.isOpen() ? vexa::VX_OK : vexa::VX_E_NOT_FOUND;
}

VXStatus USBDMXController::close() {
    // Not under the state lock: the retake's opening takes it.
    m_retake.join();
    std::lock_guard state(m_stateLock);
    if (m_port.isOpen())
        stopReadingChannelValues();
    m_port.close();
    writeFailed(false);   // closed on purpose: not to be tried again
    return vexa::VX_OK;
}

bool USBDMXController::isOpen() {
    return !m_retake.running() && m_port.isOpen();
}

VXStatus USBDMXController::flush(int timeoutMs) {
    if (!m_retake.wait(timeoutMs))
        return vexa::VX_E_TIMEOUT;
    if (!isOpen())
        return vexa::VX_E_NOT_OPEN;
    std::lock_guard lock(m_transferLock);
    return m_port.isTerminal() ? m_port.drain(timeoutMs) : vexa::VX_OK;
}

bool USBDMXController::verify() {
    if (!isOpen())
        return false;
    uint8_t reply;
    size_t got = 0;
    if (command(&kPing, 1, &reply, got, 1, kReplyTimeout) && got == 1)
        return true;
    theAppLog.warning("USBDMXController: no answer to the ping, closing %s\n", getStringValue("device", "").c_str());
    close();
    return false;
}

VXStatus USBDMXController::setChannelValue(int channel, const VXValue& value) {
    uint8_t v = 0;
    if (channel < 1 || channel > kChannels || !channelValue(value, v))
        return vexa::VX_E_NOT_OPEN;
    if (m_retake.stage(channel, v))
        return vexa::VX_OK;
    if (!isOpen())
        return vexa::VX_E_NOT_OPEN;
    sendChannel(channel, v, false);
    return vexa::VX_OK;
}

void USBDMXController::sendChannel(int channel, uint8_t value, bool always) {
    const std::array<uint8_t, 3> cmd = channelCommand(channel, value);
    std::lock_guard lock(m_transferLock);
    if (outputHeld()) {
        m_sent[size_t(channel)] = -1;
        return;
    }
    // The interface keeps what it was sent: the same value again is no news.
    if (!always && m_sent[size_t(channel)] == value)
        return;
    m_sent[size_t(channel)] = writeData(cmd.data(), cmd.size(), kWriteTimeout) ? value : -1;
}

void USBDMXController::sendLastChannel(int maxChannel, bool always) {
    const std::array<uint8_t, 2> cmd = lastChannelCommand(maxChannel);
    const int index = (cmd[0] == kLastHigh ? 256 : 0) + cmd[1];
    std::lock_guard lock(m_transferLock);
    if (outputHeld()) {
        m_lastSent = -1;
        return;
    }
    // Every device leaving a universe at exit tells the same last channel
    // again: one command on the interface is enough.
    if (!always && m_lastSent == index)
        return;
    m_lastSent = -1;
    if (!writeData(cmd.data(), cmd.size(), kWriteTimeout))
        return;
    uint8_t ack;
    size_t got = 0;
    readData(&ack, got, 1, kReplyTimeout);
    m_lastSent = index;
}

VXStatus USBDMXController::setMaxChannel(int n) {
    if (m_retake.stageMax(n)) {
        m_maxChannel.store(n, std::memory_order_release);
        return vexa::VX_OK;
    }
    if (!isOpen())
        return vexa::VX_E_NOT_OPEN;
    changeMaxChannel(n, [&] { sendLastChannel(n, false); });
    return vexa::VX_OK;
}

VXStatus USBDMXController::refreshChannels(const uint8_t* slots, int count) {
    if (m_retake.stageAll(slots, count))
        return vexa::VX_OK;
    if (!isOpen())
        return vexa::VX_E_NOT_OPEN;
    sendAll(slots, count);
    return vexa::VX_OK;
}

void USBDMXController::sendAll(const uint8_t* slots, int count) {
    const int n = std::clamp(count, 0, int(kSlots));
    m_maxChannel.store(n, std::memory_order_release);
    sendLastChannel(n, true);
    for (int c = 1; c < n; ++c)
        sendChannel(c, slots[c], true);
}

VXStatus USBDMXController::retakeWith(const uint8_t* slots, int count) {
    auto openAt = [this](const VXString& device, const vexa::VXSerialSettings& s) { return openDevice(device, s); };
    return m_retake.retake(*this, slots, count, openAt, [this](const uint8_t* s, int n) {
        sendAll(s, n);
        if (m_port.isOpen()) writesTaken();   // the answer and the look went out
    });
}

bool USBDMXController::startReadingChannelValues() {
    std::lock_guard state(m_stateLock);
    if (!isOpen() || m_inputThread.running())
        return false;
    uint8_t reply = 0;
    size_t got = 0;
    if (!command(&kInputStart, 1, &reply, got, 1, kReplyTimeout) || got != 1 || reply != kInputAccepted)
        return false;
    return m_inputThread.start() == vexa::VX_OK;
}

bool USBDMXController::stopReadingChannelValues() {
    std::lock_guard state(m_stateLock);
    if (!m_inputThread.running())
        return false;
    uint8_t reply;
    size_t got;
    command(&kInputStop, 1, &reply, got, 1, kReplyTimeout);
    // Stop and wait for the reader: only then may the port be closed. It sees
    // the stop within one short wait; a wake of the port would also cut short
    // a command or reply of another thread.
    m_inputThread.stop(true);
    return true;
}

void USBDMXController::getChannelValues(int first, int count, unsigned char* out) {
    if (first < 0 || first > kChannels || count <= 0 || !out)
        return;
    int last = std::min(first + count - 1, kChannels);
    for (int slot = first; slot <= last; ++slot)
        out[slot - first] = m_inputValues[size_t(slot)].load(std::memory_order_relaxed);
}

void USBDMXController::readInput(USBDMXControllerThread& thread) {
    while (thread.runnable()) {
        // Wait without the transfer lock, so commands can run meanwhile, and
        // in short steps, so a stop request is seen soon.
        VXStatus st = m_port.waitReadable(kInputPoll);
        if (st == vexa::VX_E_TIMEOUT)
            continue;
        if (st == vexa::VX_E_INTERRUPTED) {
            thread.waitForStop(5);
            continue;
        }
        if (st != vexa::VX_OK)
            break; // the port is gone
        std::lock_guard lock(m_transferLock);
        uint8_t header;
        size_t got = 0;
        VXStatus rs = m_port.read(&header, 1, got, 0, 0);
        if (rs == vexa::VX_E_FAILED)
            break; // readable but nothing comes: the device hung up
        // A command may have taken the byte meanwhile.
        if (rs != vexa::VX_OK || got != 1)
            continue;
        if (header != kInputLow && header != kInputHigh)
            continue; // not a record start: skip this byte
        uint8_t low, value;
        if (!readData(&low, got, 1, kInputTimeout) || !readData(&value, got, 1, kInputTimeout))
            continue; // record cut short: dropped
        int slot = 1 + (header == kInputHigh ? 256 : 0) + low;
        m_inputValues[size_t(slot)].store(value, std::memory_order_relaxed);
    }
}

bool USBDMXController::findInstances(vexa::VXStringArray& out) {
    return findInstances(out, DMXPortLookup::current());
}

bool USBDMXController::findInstances(vexa::VXStringArray& out, const DMXPortLookup::Context& context) {
    return DMXPortLookup::lookup(context, "USBDMX", DMXPortLookup::SymbolicName, out);
}
