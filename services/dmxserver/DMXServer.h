// DMXServer: the stand-in DMX server. It holds a number of controllers, each
// with a 513-slot universe, a highest channel, a type and an information
// table, and serves the DMX server link (docs/protocol.md) to up to 32
// clients, one thread per connection.
#pragma once
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>
#include "platform/vexacore/VXAssocArray.h"
#include "platform/vexacore/VXMsg.h"
#include "platform/vexacore/VXSocket.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXThread.h"

namespace dmxserver {

constexpr const char* kProduct = "Kestrom DMX Server";
constexpr const char* kVersion = "1.0";

struct ServerOptions {
    vexa::VXString bind;          // empty: all interfaces
    int port = 0;                 // 0: a free port (read port())
    int controllers = 1;          // numbered 1 .. controllers
    int controllerType = 0;       // type reported for every controller
    int maxConnections = 32;      // further clients get an error reply and are closed
    int frameTimeoutMs = 10000;   // a link stalling inside a frame this long is closed
    FILE* print = nullptr;        // where channel changes are printed (null: nowhere)
    // The connection threads ask for real-time scheduling, as a server
    // driving the lights would: a benchmark of the system then does not
    // time this stand-in's wait for a processor on a busy machine.
    bool realtime = false;
};

class DMXServer {
public:
    static constexpr int kSlots = 513;
    static constexpr int kMaxControllers = 64;

    // Called for every channel whose value changes (on a connection thread).
    using ChangeHandler = std::function<void(int controller, int channel, int oldValue, int value)>;

    explicit DMXServer(const ServerOptions& options = ServerOptions());
    ~DMXServer();
    DMXServer(const DMXServer&) = delete;
    DMXServer& operator=(const DMXServer&) = delete;

    // Listens and starts serving. VX_OK or the socket's failure.
    vexa::VXStatus start();
    // Closes the listener and every connection and joins their threads.
    void stop();
    bool isRunning() const;
    int port() const { return m_port; }

    // Closes every client link but keeps listening (tests drop links).
    void dropConnections();
    // Waits until a client on this machine asked for a shutdown and its
    // reply went out (stopping sooner would lose the reply).
    bool waitForShutdown(int timeoutMs);
    bool shutdownRequested() const;

    void onChange(ChangeHandler handler);
    // -1 for an unknown controller or a slot outside 0 .. 512.
    int channelValue(int controller, int channel) const;
    int maxChannel(int controller) const;
    int controllerCount() const { return int(m_controllers.size()); }
    // Requests answered so far.
    uint64_t requestCount() const;
    int connectionCount() const;

    // The reply to one request, as the connections send it. False when no
    // reply goes out (the message is not a request). `ownMachine`: the peer
    // is on this machine (a loopback address or one of its interfaces').
    bool handle(const vexa::VXMsg& request, vexa::VXMsg& reply, bool ownMachine);

    // What a client past the connection cap receives before it is closed.
    static vexa::VXMsg refusal(int open);

private:
    class Listener;
    class Connection;
    struct Controller {
        int id = 0;
        int type = 0;
        int maxChannel = 0;
        vexa::VXValueAssocArray info{true};
        std::array<uint8_t, kSlots> values{};
    };
    Controller* find(int id);
    const Controller* find(int id) const;
    void acceptLoop(Listener& listener);
    // After a connection sent (or failed to send) the reply to `request`.
    void replied(const vexa::VXMsg& request);
    void reap(bool all);

    const ServerOptions m_options;
    std::vector<Controller> m_controllers;
    mutable std::mutex m_mutex;            // controllers, counters, handler
    std::condition_variable m_shutdownCond;
    bool m_shutdown = false;               // asked for
    bool m_shutdownReplied = false;        // and answered
    uint64_t m_requests = 0;
    ChangeHandler m_onChange;

    vexa::VXTcpSocket m_listen;
    int m_port = 0;
    std::unique_ptr<Listener> m_listener;
    mutable std::mutex m_connMutex;        // m_connections
    std::vector<std::unique_ptr<Connection>> m_connections;
};

} // namespace dmxserver
