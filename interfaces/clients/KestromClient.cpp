/*
 * Turns each manager operation into one message whose arguments become numbered fields, and hands
 * it to the request helpers of the link base. Lists go through listRequest, which collects ids
 * even from a refusing reply; starts, stops and information requests go through statusRequest,
 * which succeeds only on status 0. Each outcome stays in the client's shared last status until the
 * next operation overwrites it.
 */
#include "interfaces/clients/KestromClient.h"

#include "interfaces/clients/KestromProtocol.h"

using namespace kestrom;
using vexa::VXIntegerArray;
using vexa::VXMsg;
using vexa::VXMsgField;
using vexa::VXValueAssocArray;

KestromClient::KestromClient() {
    // A start or stop given up on must never reach the manager later.
    resetOnDrop(true);
}

KestromClient::~KestromClient() {
    // Joins the run loop while this class's part still exists, since the loop makes virtual calls
    // on the object.
    stop(true);
}

bool KestromClient::enumerateScenes(int type, int group, VXIntegerArray& ids) {
    VXMsg msg;
    msg.add(VXMsgField(FIELD_TYPE, type));
    msg.add(VXMsgField(FIELD_GROUP_ID, group));
    return listRequest(msg, MSG_ENUM_SCENES, FIELD_SCENE_ID, ids);
}

bool KestromClient::enumerateScenes(int type, VXIntegerArray& ids) {
    return enumerateScenes(type, -1, ids);
}

bool KestromClient::enumerateSceneGroups(int type, VXIntegerArray& ids) {
    VXMsg msg;
    msg.add(VXMsgField(FIELD_TYPE, type));
    return listRequest(msg, MSG_ENUM_GROUPS, FIELD_GROUP_ID, ids);
}

bool KestromClient::startScene(int id) {
    VXMsg msg;
    msg.add(VXMsgField(FIELD_ID, id));
    return statusRequest(msg, MSG_START_SCENE);
}

bool KestromClient::stopScene(int id) {
    VXMsg msg;
    msg.add(VXMsgField(FIELD_ID, id));
    return statusRequest(msg, MSG_STOP_SCENE);
}

bool KestromClient::sceneCommand(int operation, int id, unsigned& status) {
    // Each pass of the run loop takes this lock too, so no keep-alive or reconnect can replace the
    // status before it is read below.
    vexa::VXThreadMutexGuard guard(m_lock);
    VXMsg msg;
    msg.add(VXMsgField(FIELD_ID, id));
    const bool done = statusRequest(msg, operation);
    status = this->status();
    return done;
}

bool KestromClient::startScene(int id, unsigned& status) {
    return sceneCommand(MSG_START_SCENE, id, status);
}

bool KestromClient::stopScene(int id, unsigned& status) {
    return sceneCommand(MSG_STOP_SCENE, id, status);
}

bool KestromClient::infoRequest(int operation, int id, VXValueAssocArray& info) {
    // Cleared before the request, so a failure leaves an empty table, never an earlier scene's
    // values.
    info.clear();
    VXMsg msg;
    msg.add(VXMsgField(FIELD_ID, id));
    if (!statusRequest(msg, operation))
        return false;
    readPairs(msg, info);
    return true;
}

bool KestromClient::getSceneInfo(int id, VXValueAssocArray& info) {
    return infoRequest(MSG_SCENE_INFO, id, info);
}

bool KestromClient::getSceneGroupInfo(int id, VXValueAssocArray& info) {
    return infoRequest(MSG_GROUP_INFO, id, info);
}
