// KestromClient: the client of the manager command link (TCP 10405) that
// the remote program uses: version, lists of scenes, effects and groups, one
// scene's or group's information, start and stop.
//
// A request not answered within the request time-out drops the link, and
// the link is reset, so that nothing still queued for the manager (the
// request itself while the network is down) is delivered when it returns.
#pragma once
#include "interfaces/clients/KestromLinkClient.h"

class KestromClient : public KestromLinkClient {
public:
    KestromClient();
    ~KestromClient() override;

    // Scenes (type other than 1) or effects (type 1) of a group; a negative
    // group lists all. The ids of the reply, in order, even when the status
    // is not 0.
    virtual bool enumerateScenes(int type, int group, vexa::VXIntegerArray& ids);
    virtual bool enumerateScenes(int type, vexa::VXIntegerArray& ids);
    // Scene groups (type other than 1) or effect groups (type 1).
    virtual bool enumerateSceneGroups(int type, vexa::VXIntegerArray& ids);
    virtual bool startScene(int id);
    virtual bool stopScene(int id);
    // The same, giving the status of this request: no pass of the client's
    // own run loop (a reconnect) comes between the request and its status.
    bool startScene(int id, unsigned& status);
    bool stopScene(int id, unsigned& status);
    // "id", "group", "name", "state", "fgcolor", "bgcolor", "effect".
    virtual bool getSceneInfo(int id, vexa::VXValueAssocArray& info);
    // "id", "name", "fgcolor", "bgcolor".
    virtual bool getSceneGroupInfo(int id, vexa::VXValueAssocArray& info);

private:
    bool sceneCommand(int operation, int id, unsigned& status);
    bool infoRequest(int operation, int id, vexa::VXValueAssocArray& info);
};
