// USBDMXController (type 1): a USB DMX interface spoken to with one-byte
// commands; channel changes go out at once on the caller's thread, DMX input
// comes in on an input thread.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include "interfaces/DMXController.h"
#include "interfaces/drivers/DMXDriverSupport.h"
#include "platform/os/VXSerialPort.h"
#include "platform/vexacore/VXThread.h"
#include "platform/vexacore/VXValueArray.h"

namespace DMXPortLookup { struct Context; }
class USBDMXController;

class USBDMXControllerThread : public vexa::VXThread {
public:
    explicit USBDMXControllerThread(USBDMXController* controller) : m_controller(controller) {}
    ~USBDMXControllerThread() override;

protected:
    int run() override;

private:
    USBDMXController* m_controller;
    int m_interval = 30;
};

class USBDMXController : public DMXController {
public:
    // The command bytes.
    static constexpr uint8_t kInfo = '$', kOpenStep = 'D', kPing = '&';
    static constexpr uint8_t kSetLow = 'H', kSetHigh = 'I', kLastLow = 'N', kLastHigh = 'O';
    static constexpr uint8_t kInputStart = 'd', kInputStop = 'f';
    static constexpr uint8_t kInfoReplyStart = 0xA4, kInputAccepted = 0xE4;
    static constexpr uint8_t kInputLow = 0xFE, kInputHigh = 0xFF;

    USBDMXController();
    ~USBDMXController() override;

    vexa::VXStatus open() override;
    vexa::VXStatus close() override;
    bool isOpen() override;
    // Until what was written has left the port's queue (a serial port).
    vexa::VXStatus flush(int timeoutMs) override;
    bool verify() override;
    vexa::VXStatus setChannelValue(int channel, const vexa::VXValue& value) override;
    vexa::VXStatus setMaxChannel(int maxChannel) override;
    // Every channel given, each once, and the last channel, even what the
    // interface holds already: one that lost its values while its port
    // stayed open lost its last channel with them.
    vexa::VXStatus refreshChannels(const uint8_t* slots, int count) override;
    // The opening and the look on a thread of the driver's own.
    vexa::VXStatus retakeWith(const uint8_t* slots, int count) override;
    bool canReadChannelValues() override { return true; }
    void getChannelValues(int first, int count, unsigned char* out) override;
    bool startReadingChannelValues() override;
    bool stopReadingChannelValues() override;

    unsigned lastError() const { return m_lastError; }
    int versionMajor() const { return m_versionMajor; }
    int versionMinor() const { return m_versionMinor; }
    bool isReading() const { return m_inputThread.running(); }

    // The device strings of the interfaces attached now.
    static bool findInstances(vexa::VXStringArray& out);
    static bool findInstances(vexa::VXStringArray& out, const DMXPortLookup::Context& context);
    // The three bytes that set a channel, the two that set the last one.
    static std::array<uint8_t, 3> channelCommand(int channel, uint8_t value);
    static std::array<uint8_t, 2> lastChannelCommand(int maxChannel);

protected:
    // The port the controller talks through (tests put one of their own in).
    explicit USBDMXController(std::unique_ptr<vexa::VXSerialPort> port);
    vexa::VXSerialPort& port() { return m_port; }

    bool writeData(const uint8_t* data, size_t length, uint64_t timeoutMs);
    bool readData(uint8_t* buffer, size_t& received, size_t wanted, uint64_t timeoutMs);
    bool writeAndReadData(const uint8_t* data, size_t length, uint8_t* reply, size_t& received, size_t wanted,
                          uint64_t timeoutMs);

private:
    friend class USBDMXControllerThread;
    void readInput(USBDMXControllerThread& thread);
    // A command and its reply, whole, so no other thread takes the reply.
    bool command(const uint8_t* data, size_t length, uint8_t* reply, size_t& received, size_t wanted,
                 uint64_t timeoutMs = 100);
    // A channel's value, and the last channel: each skipped when the
    // interface holds it already (what was sent since the open) unless
    // `always`.
    void sendChannel(int channel, uint8_t value, bool always);
    void sendLastChannel(int maxChannel, bool always);
    void sendAll(const uint8_t* slots, int count);
    // The opening with the settings read before (a retake reads them on the
    // caller's thread: the settings are not shared between threads).
    vexa::VXStatus openDevice(const vexa::VXString& device, const vexa::VXSerialSettings& settings);

    std::unique_ptr<vexa::VXSerialPort> m_portOwner;
    vexa::VXSerialPort& m_port;
    std::recursive_mutex m_stateLock;    // open, close, input on and off
    std::mutex m_transferLock;           // one command with its reply
    unsigned m_lastError = 0;
    int m_versionMajor = 0;
    int m_versionMinor = 0;
    std::array<std::atomic<uint8_t>, kSlots> m_inputValues{};
    std::array<int16_t, kSlots> m_sent{};   // last value sent per channel, -1: none yet; under m_transferLock
    int m_lastSent = -1;                     // index of the last 'N'/'O' sent, -1: none yet; the same
    USBDMXControllerThread m_inputThread{this};
    dmxdriver::Retake m_retake;
};
