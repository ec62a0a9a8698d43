// The manager's own services beside the core's threads: its log file, the
// remote-control server on 10405 and its announcement through the local
// discovery service. No Qt.
//
// The announcement goes out only once the server listens: a second manager
// on the same PC (whose port is taken) must not announce the first one's
// port as its own. At shut-down the server stops first, so no remote starts
// a scene while the program waits for playing to end.
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexakit/VXAdvert.h"

class ClientListener;
class Kestlib;
namespace util { class VXAdvertiser; }

// The user data folder's product folder + "Kestrom.log" (the folder is made).
vexa::VXString kestromLogFile();
// The program's setting (text) for the log's threshold, read when
// KEST_LOG_LEVEL is not set: error, warning, info (default), debug, trace.
inline constexpr const char* kLogLevelSetting = "LogLevel";
// Sets the log's threshold and points theAppLog at the log file
// ("file:" + path + ";32768;2").
bool kestromOpenLog();

// Why a server could not listen on `port`, from the system's error number.
vexa::VXString kestromPortProblem(int port, int error);

// The manager's announcement for a command port.
util::VXAdvert kestromAdvert(int port);

class KestromServices {
public:
    struct Options {
        int port = 10405;
        // Where the discovery service answers; autoStart starts it when it
        // does not (the programs do, tests do not).
        vexa::VXString discoveryHost = "127.0.0.1";
        int discoveryPort = 9998;
        bool autoStart = true;
        // The notification port a service started here listens on: the one
        // the DMX server watch follows.
        int discoveryNotifyPort = 9997;
        int listenWaitMs = 3000;
        // Peer rule of the server ("" = the registry setting).
        vexa::VXString allowedNetworks;
        bool allowedNetworksSet = false;
    };

    // The core's threads, then the server and, once it listens, the
    // advertiser; both go into the core's thread collection. True when the
    // manager is announced.
    bool startServerThreads(Kestlib& app, const Options& options);
    // Stops the server and withdraws the announcement (before the core's
    // stopBackgroundTasks). Any number of times.
    void stopRemoteControl();

    // What the user must be told when the remote-control server or the
    // follower server could not listen (HTML; empty when both listen),
    // waiting up to `waitMs` for the follower server to try.
    vexa::VXString serverNotice(Kestlib& app, int waitMs) const;

    ClientListener* listener() const { return m_listener; }
    util::VXAdvertiser* advertiser() const { return m_advertiser; }
    bool announced() const { return m_announced; }

private:
    // Owned by the thread collection once started.
    ClientListener* m_listener = nullptr;
    util::VXAdvertiser* m_advertiser = nullptr;
    bool m_announced = false;
};
