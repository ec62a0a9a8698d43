// The device side of each interface, played on the master end of a
// pseudo-terminal: the driver under test opens slavePath().
#pragma once
#include <array>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <sys/ioctl.h>
#include <termios.h>
#include <gtest/gtest.h>
#include "model/Kestcore.h"
#include "platform/os/VXSerialPort.h"
#include "platform/vexacore/VXLog.h"
#include "platform/vexacore/VXValue.h"
#include "tests/platform/os/PtyPair.h"

// Holds a driver's writes while shut, so that a test can stop an output
// thread between the copy of a frame and its write: each write that comes to
// the shut gate waits until one is let through or the gate opens. Bounded,
// so a test that fails with the gate shut still ends.
class WriteGate {
public:
    // Called by the write before its bytes go out.
    void pass() {
        std::unique_lock l(m_mutex);
        ++m_arrived;
        m_cond.notify_all();
        m_cond.wait_for(l, std::chrono::seconds(60), [&] { return m_open || m_through > 0; });
        if (!m_open && m_through > 0) --m_through;
    }
    // Shuts the gate and returns the writes that came before it; a write
    // that comes after is held, and counted past that number.
    uint64_t shut() { std::lock_guard l(m_mutex); m_open = false; return m_arrived; }
    void open() { std::lock_guard l(m_mutex); m_open = true; m_cond.notify_all(); }
    void letOneThrough() { std::lock_guard l(m_mutex); ++m_through; m_cond.notify_all(); }
    // Waits until `n` writes in all have come to the gate.
    bool waitArrived(uint64_t n, int timeoutMs = 20000) {
        std::unique_lock l(m_mutex);
        return m_cond.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return m_arrived >= n; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_open = true;
    uint64_t m_through = 0;
    uint64_t m_arrived = 0;
};

// A frame driver's flush (Open DMX, K8062) after `change`, made while a
// frame copied before it waits at `gate`: that frame, once out, does not
// carry the change, so the flush waits for the next one.
template <class Controller>
void expectFlushWaitsForTheFrameAfter(Controller& c, WriteGate& gate, const std::function<void()>& change) {
    const uint64_t before = gate.shut();
    ASSERT_TRUE(gate.waitArrived(before + 1));
    change();
    gate.letOneThrough();
    // The thread has counted that frame as sent and holds the next one.
    ASSERT_TRUE(gate.waitArrived(before + 2));
    EXPECT_EQ(c.flush(0), vexa::VX_E_TIMEOUT) << "a frame copied before the change counted as carrying it";
    gate.open();
    EXPECT_EQ(c.flush(2000), vexa::VX_OK);
}

// Runs step() on a thread until stopped; step() reads the master side.
class FakeDevice {
public:
    virtual ~FakeDevice() { stop(); }
    const std::string& path() const { return m_pty.slavePath(); }
    PtyPair& pty() { return m_pty; }
    void start() {
        m_thread = std::thread([this] {
            while (!m_stop) {
                openLineAfterShut();
                if (std::chrono::steady_clock::now() < stallEnd()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                } else {
                    step();
                    ++m_steps;
                }
            }
        });
    }
    // Stops reading for `ms`, as a widget behind a stalled USB link: the
    // line's buffer fills and the driver's writes block.
    void stall(int ms) {
        std::lock_guard l(m_stallMutex);
        m_stallEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    }
    // Takes nothing more for `ms` (0: takes again now): the line's flow
    // stops, so the driver's writes block from their first byte, as behind
    // a USB chip that stopped; also after the driver dropped what waited,
    // which frees a pseudo-terminal's buffers but not a stalled chip's. What
    // the line held before is still read.
    void shutLine(int ms) {
        std::lock_guard l(m_stallMutex);
        m_shutEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        if (ms > 0 && !m_shut) m_shut = ::tcflow(m_pty.slave(), TCOOFF) == 0;
    }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        shutLine(0);
        openLineAfterShut();
    }
    // Waits until pred() holds, at most timeoutMs (pred may use the
    // accessors, which lock).
    bool waitFor(const std::function<bool()>& pred, int timeoutMs = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Waits until everything written to the line has been read and handled
    // (once the writer has ended, nothing more comes): the line is empty, and
    // the step that may have read its last bytes has ended.
    bool drain(int timeoutMs = 5000) {
        if (!waitFor([&] {
                int ready = 0;
                return ::ioctl(m_pty.master(), FIONREAD, &ready) == 0 && ready == 0;
            }, timeoutMs))
            return false;
        const uint64_t seen = m_steps;
        return waitFor([&] { return m_steps >= seen + 2; }, timeoutMs);
    }
    // Waits until the device has taken `total` bytes in all and its answer to
    // the last of them is ready on the driver's side of the line.
    bool settle(uint64_t total, int timeoutMs = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::unique_lock l(m_takenMutex);
        if (!m_takenCond.wait_until(l, end, [&] { return m_taken >= total; }))
            return false;
        const size_t answer = m_lastAnswer;
        l.unlock();
        for (;;) {
            int ready = 0;
            if (::ioctl(m_pty.slave(), FIONREAD, &ready) != 0 || size_t(ready) >= answer) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

protected:
    virtual void step() = 0;
    // step() tells here that it took n bytes and wrote an answer of
    // `answered` bytes (0: none) to them.
    void took(size_t n, size_t answered) {
        std::lock_guard l(m_takenMutex);
        m_taken += n;
        m_lastAnswer = answered;
        m_takenCond.notify_all();
    }
    // One byte within timeoutMs, -1 when none.
    int byte(int timeoutMs = 20) {
        std::vector<uint8_t> b = m_pty.readExact(1, timeoutMs);
        return b.empty() ? -1 : b[0];
    }
    PtyPair m_pty;
    std::mutex m_mutex;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_steps{0};

private:
    std::chrono::steady_clock::time_point stallEnd() {
        std::lock_guard l(m_stallMutex);
        return m_stallEnd;
    }
    void openLineAfterShut() {
        std::lock_guard l(m_stallMutex);
        if (m_shut && std::chrono::steady_clock::now() >= m_shutEnd) m_shut = ::tcflow(m_pty.slave(), TCOON) != 0;
    }
    std::thread m_thread;
    std::mutex m_stallMutex;
    std::chrono::steady_clock::time_point m_stallEnd{};
    std::chrono::steady_clock::time_point m_shutEnd{};
    bool m_shut = false;
    std::mutex m_takenMutex;
    std::condition_variable m_takenCond;
    uint64_t m_taken = 0;
    size_t m_lastAnswer = 0;
};

// A serial port whose writes return once the fake device has taken the bytes
// and its answer waits to be read, so that a driver's reply window never
// depends on when the fake's thread gets to run. With `split` each write
// goes out in two parts with a pause between, as a busy USB link takes a
// long message: what another thread writes meanwhile lands inside it.
class AnsweringPort : public vexa::VXSerialPort {
public:
    explicit AnsweringPort(FakeDevice& device) : m_device(device) {}
    ~AnsweringPort() override { close(); }
    vexa::VXStatus write(const void* data, size_t length, int timeoutMs, size_t* written = nullptr) override {
        size_t sent = 0;
        vexa::VXStatus st = vexa::VX_OK;
        const size_t first = split && length > 1 ? length / 2 : length;
        st = VXSerialPort::write(data, first, timeoutMs, &sent);
        if (st == vexa::VX_OK && first < length) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            size_t rest = 0;
            st = VXSerialPort::write(static_cast<const uint8_t*>(data) + first, length - first, timeoutMs, &rest);
            sent += rest;
        }
        if (written) *written = sent;
        if (sent > 0) m_device.settle(m_sent += sent);
        return st;
    }
    // False: the port plays a device that is no serial port.
    bool isTerminal() const override { return terminal && VXSerialPort::isTerminal(); }
    // The chip still holds bytes it was given for the next heldLooks looks
    // at its queue (-1: it never sends them).
    vexa::VXStatus outputPending(size_t& bytes) override {
        int held = heldLooks.load();
        while (held > 0 && !heldLooks.compare_exchange_weak(held, held - 1)) {
        }
        if (held == 0)
            return VXSerialPort::outputPending(bytes);
        bytes = 64;
        return vexa::VX_OK;
    }
    std::atomic<bool> split{false};
    std::atomic<bool> terminal{true};
    std::atomic<int> heldLooks{0};

private:
    FakeDevice& m_device;
    std::atomic<uint64_t> m_sent{0};
};

// A driver talking through an AnsweringPort to `device`.
template <class Controller>
class Answered : public Controller {
public:
    explicit Answered(FakeDevice& device) : Controller(std::make_unique<AnsweringPort>(device)) {}
    AnsweringPort& answering() { return static_cast<AnsweringPort&>(Controller::port()); }
};

// The flush at exit of a driver that writes on the caller's thread (USB DMX,
// Enttec), open and with a value just written: it returns once what was
// written has left the port's queue, gives up at its deadline on a chip that
// never sends it, has no queue to wait for on a device that is no serial
// port, and reports a closed driver.
template <class Controller>
void expectFlushDrainsThePort(Answered<Controller>& c) {
    AnsweringPort& port = c.answering();
    port.heldLooks = 3;
    EXPECT_EQ(c.flush(10000), vexa::VX_OK);
    EXPECT_EQ(port.heldLooks, 0) << "the flush returned while the chip still held bytes";
    port.heldLooks = -1;
    EXPECT_EQ(c.flush(50), vexa::VX_E_TIMEOUT);
    port.terminal = false;
    EXPECT_EQ(c.flush(50), vexa::VX_OK) << "a device that is no serial port";
    port.terminal = true;
    port.heldLooks = 0;
    c.close();
    EXPECT_EQ(c.flush(50), vexa::VX_E_NOT_OPEN);
}

// Runs `check` after each kind of new open a driver meets, on a serial port
// and on a device file that is no serial port: `reopen` opens it again.
template <class Controller>
void afterEachKindOfOpen(Answered<Controller>& c, const std::function<void()>& reopen,
                         const std::function<void()>& check) {
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "serial port" : "other device file");
        c.close();
        c.answering().terminal = terminal;
        reopen();
        check();
    }
}

// The USB DMX interface: one-byte commands, replies, and input records.
class FakeUsbDmx : public FakeDevice {
public:
    std::atomic<bool> answerPing{true};
    std::atomic<int> inputReply{0xE4};

    FakeUsbDmx() { start(); }
    ~FakeUsbDmx() override { stop(); }

    // Every command byte seen, and the bytes of each channel command.
    std::vector<uint8_t> commands() { std::lock_guard l(m_mutex); return m_commands; }
    std::vector<std::array<uint8_t, 3>> channelCommands() { std::lock_guard l(m_mutex); return m_channels; }
    std::vector<std::array<uint8_t, 2>> lastChannelCommands() { std::lock_guard l(m_mutex); return m_last; }
    void clear() { std::lock_guard l(m_mutex); m_commands.clear(); m_channels.clear(); m_last.clear(); }
    void setInfoReply(const std::vector<uint8_t>& reply) { std::lock_guard l(m_mutex); m_infoReply = reply; }
    size_t count(uint8_t command) {
        std::lock_guard l(m_mutex);
        size_t n = 0;
        for (uint8_t c : m_commands) n += c == command;
        return n;
    }
    // Input bytes as the interface would stream them.
    void sendInput(const std::vector<uint8_t>& bytes) { m_pty.write(bytes); }

protected:
    void step() override {
        int c = byte();
        if (c < 0) return;
        std::vector<uint8_t> reply;
        size_t taken = 1;
        std::lock_guard l(m_mutex);
        m_commands.push_back(uint8_t(c));
        switch (c) {
        case '$': reply = m_infoReply; break;
        case 'D': reply = {0}; break;
        case '&': if (answerPing) reply = {0x26}; break;
        case 'H': case 'I': {
            std::vector<uint8_t> rest = m_pty.readExact(2, 1000);
            taken += rest.size();
            if (rest.size() == 2) m_channels.push_back({uint8_t(c), rest[0], rest[1]});
            break;
        }
        case 'N': case 'O': {
            std::vector<uint8_t> rest = m_pty.readExact(1, 1000);
            taken += rest.size();
            if (rest.size() == 1) m_last.push_back({uint8_t(c), rest[0]});
            reply = {0};
            break;
        }
        case 'd': reply = {uint8_t(inputReply.load())}; break;
        case 'f': reply = {0}; break;
        default: break;
        }
        if (!reply.empty()) m_pty.write(reply);
        took(taken, reply.size());
    }

private:
    std::vector<uint8_t> m_infoReply{0xA4, 0x12, 'A', 'B', 'C', 0};
    std::vector<uint8_t> m_commands;
    std::vector<std::array<uint8_t, 3>> m_channels;
    std::vector<std::array<uint8_t, 2>> m_last;
};

// The Enttec DMX USB Pro widget: framed messages in, parameter replies out.
class FakeEnttecPro : public FakeDevice {
public:
    // Reply lengths the widget gives (the right ones are 518 and 10).
    std::atomic<int> openReplyLength{518};
    std::atomic<int> probeReplyLength{10};
    uint8_t params[5] = {0x05, 0x01, 9, 1, 40};

    FakeEnttecPro() { start(); }
    ~FakeEnttecPro() override { stop(); }

    std::vector<std::vector<uint8_t>> dmxPackets() { std::lock_guard l(m_mutex); return m_packets; }
    int queries() { std::lock_guard l(m_mutex); return m_queries; }
    int framingErrors() { std::lock_guard l(m_mutex); return m_errors; }
    void clear() { std::lock_guard l(m_mutex); m_packets.clear(); m_queries = 0; }
    // Bytes sent to the driver outside any reply.
    void sendInput(const std::vector<uint8_t>& bytes) { m_pty.write(bytes); }

protected:
    void step() override {
        std::vector<uint8_t> chunk = m_pty.read(64 * 1024, 20, 0);
        if (chunk.empty()) return;
        std::lock_guard l(m_mutex);
        m_buf.insert(m_buf.end(), chunk.begin(), chunk.end());
        m_answer = 0;
        size_t at = 0;
        while (at < m_buf.size()) {
            if (m_buf[at] != 0x7E) { ++m_errors; ++at; continue; }
            if (m_buf.size() - at < 4) break;
            size_t length = m_buf[at + 2] | (m_buf[at + 3] << 8);
            if (m_buf.size() - at < length + 5) break;
            const uint8_t label = m_buf[at + 1];
            std::vector<uint8_t> data(m_buf.begin() + long(at + 4), m_buf.begin() + long(at + 4 + length));
            bool framed = m_buf[at + 4 + length] == 0xE7;
            at += length + 5;
            if (!framed) { ++m_errors; continue; }
            handle(label, data);
        }
        m_buf.erase(m_buf.begin(), m_buf.begin() + long(at));
        took(chunk.size(), m_answer);
    }

private:
    void handle(uint8_t label, const std::vector<uint8_t>& data) {
        if (label == 6) {
            m_packets.push_back(data);
        } else if (label == 3 && data.size() == 2) {
            ++m_queries;
            int config = data[0] | (data[1] << 8);
            std::vector<uint8_t> reply{0x7E, 3, uint8_t((5 + config) & 0xFF), uint8_t((5 + config) >> 8)};
            reply.insert(reply.end(), params, params + 5);
            reply.insert(reply.end(), size_t(config), 0x20);
            reply.push_back(0xE7);
            reply.resize(size_t(config == 0 ? probeReplyLength.load() : openReplyLength.load()), 0x20);
            m_pty.write(reply);
            m_answer = reply.size();
        } else {
            ++m_errors;
        }
    }

    std::vector<uint8_t> m_buf;
    size_t m_answer = 0;
    std::vector<std::vector<uint8_t>> m_packets;
    int m_queries = 0;
    int m_errors = 0;
};

// A stream of fixed-size records (Open DMX frames, K8062 reports).
class FakeRecordSink : public FakeDevice {
public:
    explicit FakeRecordSink(size_t recordSize, size_t keep = 4096) : m_size(recordSize), m_keep(keep) { start(); }
    ~FakeRecordSink() override { stop(); }

    std::vector<std::vector<uint8_t>> records() { std::lock_guard l(m_mutex); return m_records; }
    size_t total() { std::lock_guard l(m_mutex); return m_total; }
    // The latest record (the kept ones stop at `keep`).
    std::vector<uint8_t> last() { std::lock_guard l(m_mutex); return m_last; }
    // The latest records, oldest first, however many came before them.
    std::vector<std::vector<uint8_t>> recent() {
        std::lock_guard l(m_mutex);
        return std::vector<std::vector<uint8_t>>(m_recent.begin(), m_recent.end());
    }
    void clear() { std::lock_guard l(m_mutex); m_records.clear(); }
    // Every record from now on goes to `judge` too, however many come.
    void watch(std::function<void(const std::vector<uint8_t>&)> judge) {
        std::lock_guard l(m_mutex);
        m_judge = std::move(judge);
    }

protected:
    void step() override {
        std::vector<uint8_t> chunk = m_pty.read(64 * 1024, 20, 0);
        if (chunk.empty()) return;
        std::lock_guard l(m_mutex);
        m_partial.insert(m_partial.end(), chunk.begin(), chunk.end());
        size_t at = 0;
        for (; at + m_size <= m_partial.size(); at += m_size) {
            ++m_total;
            m_last.assign(m_partial.begin() + long(at), m_partial.begin() + long(at + m_size));
            if (m_judge) m_judge(m_last);
            m_recent.push_back(m_last);
            if (m_recent.size() > kRecent) m_recent.pop_front();
            if (m_records.size() < m_keep)
                m_records.emplace_back(m_partial.begin() + long(at), m_partial.begin() + long(at + m_size));
        }
        m_partial.erase(m_partial.begin(), m_partial.begin() + long(at));
        took(chunk.size(), 0);
    }

private:
    static constexpr size_t kRecent = 256;
    size_t m_size;
    size_t m_keep;
    std::deque<std::vector<uint8_t>> m_recent;
    size_t m_total = 0;
    std::vector<uint8_t> m_partial;
    std::vector<uint8_t> m_last;
    std::vector<std::vector<uint8_t>> m_records;
    std::function<void(const std::vector<uint8_t>&)> m_judge;
};

// A frame driver (Open DMX, K8062) whose device another program holds (here
// the driver of a second copy, which takes it exclusively) is told apart
// from a missing device: the controller counts as held, says so once
// however often it tries (`failedLine` is its line for a failed open), and
// opens and streams once the device comes free.
template <class Controller>
void expectHeldThenFreed(size_t record, const char* failedLine) {
    FakeRecordSink sink{record};
    auto holder = std::make_unique<Controller>();
    holder->setValue("device", vexa::VXValue(sink.path()));
    ASSERT_EQ(holder->open(), vexa::VX_OK);

    Controller c;
    c.setValue("device", vexa::VXValue(sink.path()));
    vexa::VXLogCapture capture(theAppLog);
    EXPECT_EQ(c.open(), vexa::VX_E_NOT_FOUND);
    EXPECT_FALSE(c.isOpen());
    EXPECT_TRUE(c.heldElsewhere());
    EXPECT_TRUE(capture.contains("(held by another program)"));
    capture.clear();
    EXPECT_EQ(c.open(), vexa::VX_E_NOT_FOUND);
    EXPECT_TRUE(c.heldElsewhere());
    EXPECT_FALSE(capture.contains(failedLine)) << "said once while it stays held";

    holder.reset();
    ASSERT_TRUE(sink.drain());
    const size_t before = sink.total();
    ASSERT_EQ(c.open(), vexa::VX_OK);
    EXPECT_FALSE(c.heldElsewhere());
    EXPECT_TRUE(c.isSending());
    EXPECT_TRUE(sink.waitFor([&] { return sink.total() > before; }));
    EXPECT_EQ(c.close(), vexa::VX_OK);

    // A device that is not there is not held: nothing waits for it to come free.
    Controller missing;
    missing.setValue("device", vexa::VXValue("/dev/kest-no-such-device"));
    EXPECT_EQ(missing.open(), vexa::VX_E_NOT_FOUND);
    EXPECT_FALSE(missing.heldElsewhere());
}
