// EnttecUSBProController (type 5): an Enttec DMX USB Pro widget on the
// virtual serial port of its USB chip. Every channel change sends the whole
// output frame at once, on the caller's thread.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>
#include "interfaces/DMXController.h"
#include "interfaces/drivers/DMXDriverSupport.h"
#include "platform/os/VXSerialPort.h"
#include "platform/vexacore/VXValueArray.h"

namespace DMXPortLookup { struct Context; }

class EnttecUSBProController : public DMXController {
public:
    // Widget message framing and the labels used.
    static constexpr uint8_t kStart = 0x7E, kEnd = 0xE7;
    static constexpr uint8_t kGetParameters = 3, kSendDMX = 6;
    // The smallest packet the widget takes: 24 channels and the start code.
    static constexpr int kMinPacket = 25;
    static constexpr size_t kOpenReplyLength = 518;
    static constexpr size_t kProbeReplyLength = 10;

    EnttecUSBProController();
    ~EnttecUSBProController() override;

    vexa::VXStatus open() override;
    vexa::VXStatus close() override;
    bool isOpen() override;
    // Until what was written has left the port's queue (a serial port).
    vexa::VXStatus flush(int timeoutMs) override;
    bool verify() override;
    vexa::VXStatus setChannelValue(int channel, const vexa::VXValue& value) override;
    vexa::VXStatus setMaxChannel(int maxChannel) override;
    // One whole frame holding every slot given, even when the widget holds it.
    vexa::VXStatus refreshChannels(const uint8_t* slots, int count) override;
    // The opening and the look on a thread of the driver's own.
    vexa::VXStatus retakeWith(const uint8_t* slots, int count) override;

    unsigned lastError() const { return m_lastError; }
    int versionMajor() const { return m_versionMajor; }
    int versionMinor() const { return m_versionMinor; }

    static bool findInstances(vexa::VXStringArray& out);
    static bool findInstances(vexa::VXStringArray& out, const DMXPortLookup::Context& context);

    // A widget message: start, label, length LSB and MSB, data, end.
    static std::vector<uint8_t> message(uint8_t label, const uint8_t* data, size_t length);
    // The frame bytes an output message carries for a maximum channel.
    static int packetLength(int maxChannel);

protected:
    // The port the controller talks through (tests put one of their own in).
    explicit EnttecUSBProController(std::unique_ptr<vexa::VXSerialPort> port);
    vexa::VXSerialPort& port() { return m_port; }

    // The widget repeats the last frame by itself: one equal to it is not
    // sent again unless `always`.
    void outputChannelData(bool always = false);
    // The whole buffer within the write time-out, else the link is broken:
    // the port is flushed and closed (the controller check reopens it).
    bool writeData(const uint8_t* data, size_t length);
    bool readData(uint8_t* buffer, size_t& received, size_t wanted);
    bool writeAndReadData(const uint8_t* data, size_t length, uint8_t* reply, size_t& received, size_t wanted);

private:
    bool parametersQuery(uint16_t configSize, size_t& received, std::vector<uint8_t>& reply);
    void sendAll(const uint8_t* slots, int count);
    // The opening with the settings read before (a retake reads them on the
    // caller's thread: the settings are not shared between threads).
    vexa::VXStatus openDevice(const vexa::VXString& device, const vexa::VXSerialSettings& settings);

    std::unique_ptr<vexa::VXSerialPort> m_portOwner;
    vexa::VXSerialPort& m_port;
    std::recursive_mutex m_stateLock;   // open and close
    std::mutex m_messageLock;           // the frame, and one message at a time on the line
    unsigned m_lastError = 0;
    int m_versionMajor = 0;
    int m_versionMinor = 0;
    std::array<uint8_t, kSlots> m_frame{};
    std::vector<uint8_t> m_lastSent;   // the last message that went out whole since the open; under m_messageLock
    dmxdriver::Retake m_retake;
};
