// ClientThread: one remote-control connection (TCP 10405). It reads requests
// one after the other and answers each with one reply; docs/protocol.md lists
// every message.
//
// The show is read from a copy taken under the app lock (Kestlib::snapshot):
// nothing is sent while the app lock is held, so a remote that stops reading
// can hold up only its own thread.
#pragma once
#include "platform/vexacore/VXMsg.h"
#include "platform/vexacore/VXMsgSocket.h"
#include "platform/vexacore/VXSocket.h"
#include "platform/vexacore/VXThread.h"

class Kestlib;

class ClientThread : public vexa::VXThread {
public:
    static constexpr const char* kProduct = "Harnwell Kestrom";
    static constexpr const char* kVersion = "1.4.1";

    // Takes the accepted socket.
    ClientThread(vexa::VXTcpSocket* socket, Kestlib& app);
    ~ClientThread() override;

    // Wakes a blocked receive or send (the socket is shut down, not closed:
    // only this thread closes it), then VXThread::stop.
    void stop(bool wait) override;

    // One request in, its reply (if any) into `reply`; false when the
    // message gets no reply (not a request). Pure apart from the show
    // lookups and play/stop: the tests call it directly.
    bool handle(const vexa::VXMsg& request, vexa::VXMsg& reply);
    // Whether the peer reset the link (a request read now came too late).
    bool linkReset() const;

    // Before start(): a request stalled inside its frame this long ends the
    // link (0: no limit).
    void setFrameTimeout(int ms) { m_socket.setFrameTimeout(ms); }

    const vexa::VXString& peer() const { return m_peer; }

protected:
    int run() override;

private:
    void getVersionInfo(vexa::VXMsg& reply);
    void enumerateScenes(const vexa::VXMsg& request, vexa::VXMsg& reply);
    void enumerateSceneGroups(const vexa::VXMsg& request, vexa::VXMsg& reply);
    void getSceneInfo(const vexa::VXMsg& request, vexa::VXMsg& reply);
    void getSceneGroupInfo(const vexa::VXMsg& request, vexa::VXMsg& reply);
    void startScene(const vexa::VXMsg& request, vexa::VXMsg& reply, bool start);
    void rejectRequest(vexa::VXMsg& reply);
    void sendStatus(vexa::VXMsg& reply, unsigned status, const char* text);

    vexa::VXTcpSocket* m_tcp;   // owned through m_socket
    vexa::VXMsgSocket m_socket;
    Kestlib& m_app;
    vexa::VXString m_peer;
};
