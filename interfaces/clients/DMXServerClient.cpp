/*
 * Turns each call on a DMX server's controllers into one message: the arguments become numbered
 * fields, the message goes out under an operation code, and the reply is read back from the same
 * object. Calls that need only a yes or no go through statusRequest, those that return one number
 * through valueRequest, and the controller list through listRequest. The methods keep no fields of
 * their own here; the outcome is the bool result plus the status recorded for the link.
 */
#include "interfaces/clients/DMXServerClient.h"

#include "interfaces/clients/KestromProtocol.h"

using namespace kestrom;
using vexa::VXIntegerArray;
using vexa::VXMsg;
using vexa::VXMsgField;
using vexa::VXValueAssocArray;

DMXServerClient::DMXServerClient() {
    // A value given up on must never reach the server later, after the look
    // a new link sends it.
    resetOnDrop(true);
}

DMXServerClient::~DMXServerClient() {
    stop(true);
}

bool DMXServerClient::valueRequest(VXMsg& msg, int operation, int& value) {
    if (!sendAndReceive(msg, operation))
        return false;
    unsigned st = 0;
    int v = 0;
    // A reply that reports success but has no readable value counts as a failure: the status
    // becomes STATUS_BAD_PARAMETER and the caller's variable keeps its old content.
    if (readStatus(msg, st) && st == STATUS_OK && !readInt(msg, FIELD_VALUE, v))
        st = STATUS_BAD_PARAMETER;
    setStatus(st);
    if (st != STATUS_OK)
        return false;
    value = v;
    return true;
}

bool DMXServerClient::setChannelValue(int controller, int channel, int value) {
    VXMsg msg;
    msg.add(VXMsgField(FIELD_CONTROLLER, controller));
    msg.add(VXMsgField(FIELD_CHANNEL, channel));
    msg.add(VXMsgField(FIELD_VALUE, value));
    return statusRequest(msg, MSG_SET_CHANNEL);
}

bool DMXServerClient::getChannelValue(int controller, int channel, int& value) {
    VXMsg msg;
    msg.add(VXMsgField(FIELD_CONTROLLER, controller));
    msg.add(VXMsgField(FIELD_CHANNEL, channel));
    return valueRequest(msg, MSG_GET_CHANNEL, value);
}

bool DMXServerClient::setMaxChannel(int controller, int maxChannel) {
    VXMsg msg;
    msg.add(VXMsgField(FIELD_CONTROLLER, controller));
    msg.add(VXMsgField(FIELD_VALUE, maxChannel));
    return statusRequest(msg, MSG_SET_MAX_CHANNEL);
}

bool DMXServerClient::getMaxChannel(int controller, int& maxChannel) {
    VXMsg msg;
    msg.add(VXMsgField(FIELD_CONTROLLER, controller));
    return valueRequest(msg, MSG_GET_MAX_CHANNEL, maxChannel);
}

bool DMXServerClient::enumerateControllers(VXIntegerArray& ids) {
    VXMsg msg;
    return listRequest(msg, MSG_ENUM_CONTROLLERS, FIELD_CONTROLLER, ids);
}

bool DMXServerClient::getControllerInfo(int controller, int& type, VXValueAssocArray& values) {
    // Emptied before the request, so a failed call leaves no pairs from an earlier controller;
    // type is not touched on that path.
    values.clear();
    VXMsg msg;
    msg.add(VXMsgField(FIELD_CONTROLLER, controller));
    if (!statusRequest(msg, MSG_GET_CONTROLLER_INFO))
        return false;
    readInt(msg, FIELD_TYPE, type);
    readPairs(msg, values);
    return true;
}

bool DMXServerClient::setControllerInfo(int controller, int type, const VXValueAssocArray& values) {
    VXMsg msg;
    msg.add(VXMsgField(FIELD_CONTROLLER, controller));
    msg.add(VXMsgField(FIELD_TYPE, type));
    // Each key is followed directly by its value, so two pairs give six fields: controller, type,
    // key, value, key, value.
    for (int i = 0; i < values.size(); ++i) {
        msg.add(VXMsgField(FIELD_KEY, values.keyAt(i)));
        msg.add(VXMsgField(FIELD_VALUE, values.valueAt(i)));
    }
    return statusRequest(msg, MSG_SET_CONTROLLER_INFO);
}

bool DMXServerClient::shutdownServer() {
    VXMsg msg;
    return statusRequest(msg, MSG_SHUTDOWN);
}
