#include "interfaces/drivers/EnttecUSBProController.h"

#include <algorithm>
#include <cerrno>
#include "interfaces/drivers/DMXDriverSupport.h"
#include "interfaces/drivers/DMXPortLookup.h"
#include "model/Kestcore.h"

using vexa::VXStatus;
using vexa::VXString;
using vexa::VXValue;

namespace {
// ms for a message to go out whole. A widget that stops reading for longer
// has a broken link: a message is never left half-sent with another one
// started after it, which the widget would read as the rest of the first.
constexpr int kWriteTimeout = 2000;
constexpr int kByteGap = 100;        // ms between reply bytes
constexpr int kReadTotal = 1000;     // ms for a whole reply
constexpr size_t kReadMax = 1024;
} // namespace

EnttecUSBProController::EnttecUSBProController()
    : EnttecUSBProController(std::make_unique<vexa::VXSerialPort>()) {}

EnttecUSBProController::EnttecUSBProController(std::unique_ptr<vexa::VXSerialPort> port)
    : DMXController(1, TypeEnttecUSBPro), m_portOwner(std::move(port)), m_port(*m_portOwner) {}

EnttecUSBProController::~EnttecUSBProController() {
    close();
}

std::vector<uint8_t> EnttecUSBProController::message(uint8_t label, const uint8_t* data, size_t length) {
    std::vector<uint8_t> msg;
    msg.reserve(length + 5);
    msg.push_back(kStart);
    msg.push_back(label);
    msg.push_back(uint8_t(length & 0xFF));
    msg.push_back(uint8_t((length >> 8) & 0xFF));
    if (data)
        msg.insert(msg.end(), data, data + length);
    msg.push_back(kEnd);
    return msg;
}

int EnttecUSBProController::packetLength(int maxChannel) {
    return std::clamp(maxChannel, kMinPacket, int(kSlots));
}

bool EnttecUSBProController::writeData(const uint8_t* data, size_t length) {
    size_t sent = 0;
    const uint64_t opening = m_port.opening();
    const VXStatus st = m_port.write(data, length, kWriteTimeout, &sent);
    if (st == vexa::VX_OK)
        return true;
    // What waits in the port's buffer would go out after the reopen's query;
    // a stuck chip would also hold the close. Only the opening the write
    // failed on is closed, never one made since.
    if (!m_port.closeOpening(opening))
        return false;
    // Said once however often the retries fail on the same stall.
    const bool first = !writeFailed();
    writeFailed(true);
    if (first)
        theAppLog.error("EnttecUSBProController: %d of %d bytes went out (0x%X), closed %s\n", int(sent),
                        int(length), st, m_port.path().c_str());
    return false;
}

bool EnttecUSBProController::readData(uint8_t* buffer, size_t& received, size_t wanted) {
    received = 0;
    VXStatus st = m_port.read(buffer, wanted, received, kReadTotal, kByteGap, kReadTotal);
    return st == vexa::VX_OK;
}

bool EnttecUSBProController::writeAndReadData(const uint8_t* data, size_t length, uint8_t* reply, size_t& received,
                                              size_t wanted) {
    received = 0;
    return writeData(data, length) && readData(reply, received, wanted);
}

bool EnttecUSBProController::parametersQuery(uint16_t configSize, size_t& received, std::vector<uint8_t>& reply) {
    const uint8_t size[2] = {uint8_t(configSize & 0xFF), uint8_t(configSize >> 8)};
    std::vector<uint8_t> query = message(kGetParameters, size, sizeof size);
    reply.assign(kReadMax, 0);
    std::lock_guard lock(m_messageLock);
    return writeAndReadData(query.data(), query.size(), reply.data(), received, reply.size());
}

VXStatus EnttecUSBProController::open() {
    return openDevice(getStringValue("device", ""), dmxdriver::serialSettings(*this, false));
}

VXStatus EnttecUSBProController::openDevice(const VXString& device, const vexa::VXSerialSettings& settings) {
    std::lock_guard state(m_stateLock);
    if (m_port.isOpen() || device.isEmpty())
        return m_port.isOpen() ? vexa::VX_OK : vexa::VX_E_NOT_FOUND;
    VXString path = dmxdriver::devicePath(device);
    if (m_port.open(path, vexa::VXDeviceFile::Exclusive) != vexa::VX_OK) {
        m_lastError = unsigned(m_port.lastError());
        if (openFailed(int(m_lastError)))
            theAppLog.error("EnttecUSBProController: failed to open %s - err %d%s\n", path.c_str(),
                            int(m_lastError), heldElsewhere() ? " (held by another program)" : "");
        return vexa::VX_E_NOT_FOUND;
    }
    m_lastError = 0;
    heldElsewhere(false);
    {
        // Nothing is known to be on the widget after an open, whatever kind
        // of device file it is: the next frame goes out whole.
        std::lock_guard lock(m_messageLock);
        m_frame.fill(0);
        m_lastSent.clear();
    }
    // A device that is not a serial port is used as it is, without the query.
    if (!m_port.isTerminal())
        return vexa::VX_OK;
    // XON/XOFF stays off unless the settings ask for it: the widget's messages
    // are binary, and a 0x13 in them would stop our output for good.
    if (m_port.configure(settings) != vexa::VX_OK) {
        theAppLog.error("EnttecUSBProController: cannot set up the port %s\n", path.c_str());
        m_port.close();
        return vexa::VX_E_NOT_FOUND;
    }
    std::vector<uint8_t> reply;
    size_t got = 0;
    if (!parametersQuery(508, got, reply) || got != kOpenReplyLength) {
        // A retry after a failed write: that failure was said.
        if (!writeFailed())
            theAppLog.error("EnttecUSBProController: no widget parameters from %s (%d bytes)\n", path.c_str(),
                            int(got));
        m_port.close();
        return vexa::VX_E_NOT_FOUND;
    }
    m_versionMajor = reply[5];
    m_versionMinor = reply[4];
    theAppLog.info("ENTTEC USB PRO DMX interface on %s - version %d.%d", device.c_str(), m_versionMajor,
                   m_versionMinor);
    theAppLog.info("Packets Per Second = %d", int(reply[8]));
    return vexa::VX_OK;
}

VXStatus EnttecUSBProController::close() {
    // Not under the state lock: the retake's opening takes it.
    m_retake.join();
    std::lock_guard state(m_stateLock);
    m_port.close();
    writeFailed(false);   // closed on purpose: not to be tried again
    return vexa::VX_OK;
}

bool EnttecUSBProController::isOpen() {
    return !m_retake.running() && m_port.isOpen();
}

VXStatus EnttecUSBProController::flush(int timeoutMs) {
    if (!m_retake.wait(timeoutMs))
        return vexa::VX_E_TIMEOUT;
    if (!isOpen())
        return vexa::VX_E_NOT_OPEN;
    // A message being written goes out whole first.
    std::lock_guard lock(m_messageLock);
    return m_port.isTerminal() ? m_port.drain(timeoutMs) : vexa::VX_OK;
}

bool EnttecUSBProController::verify() {
    if (!isOpen())
        return false;
    std::vector<uint8_t> reply;
    size_t got = 0;
    if (parametersQuery(0, got, reply) && got == kProbeReplyLength)
        return true;
    theAppLog.warning("EnttecUSBProController: widget did not answer (%d bytes), closing\n", int(got));
    close();
    return false;
}

void EnttecUSBProController::outputChannelData(bool always) {
    // Called with the message lock held: the message leaves whole.
    if (outputHeld()) {
        m_lastSent.clear();
        return;
    }
    int n = packetLength(getMaxChannel());
    std::vector<uint8_t> msg = message(kSendDMX, m_frame.data(), size_t(n));
    if (!always && msg == m_lastSent)
        return;
    if (writeData(msg.data(), msg.size()))
        m_lastSent = std::move(msg);
    else
        m_lastSent.clear();
}

VXStatus EnttecUSBProController::setChannelValue(int channel, const VXValue& value) {
    uint8_t v = 0;
    if (!channelValue(value, v))
        return vexa::VX_E_NOT_OPEN;
    if (m_retake.stage(channel, v))
        return vexa::VX_OK;
    if (!isOpen())
        return vexa::VX_E_NOT_OPEN;
    if (channel < 1 || channel > kChannels)
        return vexa::VX_OK;
    std::lock_guard lock(m_messageLock);
    m_frame[size_t(channel)] = v;
    outputChannelData();
    return vexa::VX_OK;
}

VXStatus EnttecUSBProController::setMaxChannel(int m) {
    if (m_retake.stageMax(m)) {
        m_maxChannel.store(packetLength(m), std::memory_order_release);
        return vexa::VX_OK;
    }
    if (!isOpen())
        return vexa::VX_E_NOT_OPEN;
    changeMaxChannel(packetLength(m));
    std::lock_guard lock(m_messageLock);
    outputChannelData();
    return vexa::VX_OK;
}

VXStatus EnttecUSBProController::refreshChannels(const uint8_t* slots, int count) {
    if (m_retake.stageAll(slots, count))
        return vexa::VX_OK;
    if (!isOpen())
        return vexa::VX_E_NOT_OPEN;
    sendAll(slots, count);
    return vexa::VX_OK;
}

VXStatus EnttecUSBProController::retakeWith(const uint8_t* slots, int count) {
    auto openAt = [this](const VXString& device, const vexa::VXSerialSettings& s) { return openDevice(device, s); };
    return m_retake.retake(*this, slots, count, openAt, [this](const uint8_t* s, int n) {
        sendAll(s, n);
        if (m_port.isOpen()) writesTaken();   // the answer and the look went out
    });
}

void EnttecUSBProController::sendAll(const uint8_t* slots, int count) {
    const int n = std::clamp(count, 0, int(kSlots));
    std::lock_guard lock(m_messageLock);
    // The frame is made whole before it goes: no frame of half the old
    // state (or of the dark frame of an open) comes before it.
    for (int c = 1; c < kSlots; ++c)
        m_frame[size_t(c)] = c < n ? slots[c] : 0;
    m_maxChannel.store(packetLength(n), std::memory_order_release);
    outputChannelData(true);
}

bool EnttecUSBProController::findInstances(vexa::VXStringArray& out) {
    return findInstances(out, DMXPortLookup::current());
}

bool EnttecUSBProController::findInstances(vexa::VXStringArray& out, const DMXPortLookup::Context& context) {
    return DMXPortLookup::lookup(context, "ENTTECPRO", DMXPortLookup::PortName, out);
}
