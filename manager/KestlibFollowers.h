// The follower server as the application object sees it, and the copy of the
// show that other threads read instead of walking the live lists.
#pragma once
#include <functional>
#include <vector>
#include "model/DMXColor.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXThread.h"

class DMXScene;
class DMXSceneGroup;
class Kestlib;

// Notification actions of the follower protocol.
enum KestlibNotify {
    kNotifyKeepAlive = 1,
    kNotifySceneState = 2,
    kNotifySceneAdded = 3,
    kNotifySceneDeleted = 4,
    kNotifyCleared = 6,
    kNotifyLoadStart = 7,
    kNotifyLoadDone = 8,
    kNotifyGroup = 11,
};

// The follower server (FollowerManager derives from this). Its notify calls
// come from the user-interface, remote-control and player threads, some with
// the app lock or a player's lock held: an implementation builds and queues
// the message and never takes the app lock.
class KestlibFollowerServer : public vexa::VXThread {
public:
    virtual void notifyScene(DMXScene* scene, int action) = 0;
    virtual void notifyAction(int action, const vexa::VXString& text) = 0;
    virtual void notifyGroup(DMXSceneGroup* group, int kind, int action) = 0;
    // Closes the listening socket (stopBackgroundTasks).
    virtual void shutdown() = 0;
    // Waits until the server listens or could not; true when it listens.
    virtual bool waitUntilListening(int timeoutMs) { return true; }
    // The port it was to listen on, and the system's error number when it
    // could not (0 while it listens or has not tried yet).
    virtual int port() const { return 0; }
    virtual int listenError() const { return 0; }
};

// Makes the follower server for startThreads; null for none. The follower
// library installs one (Kestlib::followerFactory).
using KestlibFollowerFactory = std::function<KestlibFollowerServer*(Kestlib& app)>;

// One scene or effect as it was when the snapshot was taken.
struct KestlibSceneRecord {
    int id = 0;
    bool effect = false;
    vexa::VXString name;
    int status = 0;
    COLORREF fgColor = 0;
    COLORREF bgColor = 0;
    int groupid = 0;
};

struct KestlibGroupRecord {
    int id = 0;
    vexa::VXString name;
    COLORREF fgColor = 0;
    COLORREF bgColor = 0;
};

// The whole show's lists, copied under the app lock.
struct KestlibShowSnapshot {
    std::vector<KestlibGroupRecord> sceneGroups;
    std::vector<KestlibGroupRecord> effectGroups;
    std::vector<KestlibSceneRecord> scenes;
    std::vector<KestlibSceneRecord> effects;
};
