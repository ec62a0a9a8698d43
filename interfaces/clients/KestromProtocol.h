// Identifier classes, statuses, field numbers and operations of the message
// links: the manager command link (TCP 10405), the follower notification
// link and the DMX server link. docs/protocol.md describes every message.
#pragma once
#include <cstdint>

namespace kestrom {

// Top four bits of a message identifier; the low 28 bits are the operation.
constexpr uint32_t MSG_CLASS_MASK = 0xF0000000u;
constexpr uint32_t MSG_OPERATION_MASK = 0x0FFFFFFFu;
constexpr uint32_t MSG_CLASS_REQUEST = 0x20000000u;
constexpr uint32_t MSG_CLASS_REPLY = 0x10000000u;

// Statuses (field 1 of a reply).
constexpr uint32_t STATUS_OK = 0;
constexpr uint32_t STATUS_TIMEOUT = 0xC1001000u;
constexpr uint32_t STATUS_NOT_FOUND = 0xC1001007u;
constexpr uint32_t STATUS_NOT_SUPPORTED = 0xC100100Fu;
constexpr uint32_t STATUS_INVALID_STATE = 0xC1001011u;
constexpr uint32_t STATUS_BAD_PARAMETER = 0xC1001015u;
constexpr uint32_t STATUS_INVALID_MESSAGE = 0x10001u;   // sent with field 2 "Invalid message ID"

// Field numbers.
constexpr uint32_t FIELD_STATUS = 1;
constexpr uint32_t FIELD_STATUS_TEXT = 2;
constexpr uint32_t FIELD_PRODUCT = 3;
constexpr uint32_t FIELD_VERSION = 4;
constexpr uint32_t FIELD_ID = 11;
constexpr uint32_t FIELD_KEY = 13;
constexpr uint32_t FIELD_VALUE = 14;
constexpr uint32_t FIELD_CONTROLLER = 15;
constexpr uint32_t FIELD_CHANNEL = 16;
constexpr uint32_t FIELD_TYPE = 17;
constexpr uint32_t FIELD_TEXT = 20;
constexpr uint32_t FIELD_ACTION = 47;
constexpr uint32_t FIELD_FGCOLOR = 83;
constexpr uint32_t FIELD_BGCOLOR = 84;
constexpr uint32_t FIELD_NAME = 87;
constexpr uint32_t FIELD_CLASSID = 104;
constexpr uint32_t FIELD_STATE = 174;
constexpr uint32_t FIELD_SCENE_ID = 180;
constexpr uint32_t FIELD_GROUP_ID = 181;

// Operations shared by both request links.
constexpr uint32_t MSG_VERSION = 256;         // also the error reply's identifier, without class bits

// Manager command link.
constexpr uint32_t MSG_ENUM_SCENES = 521;
constexpr uint32_t MSG_ENUM_GROUPS = 522;
constexpr uint32_t MSG_SCENE_INFO = 523;
constexpr uint32_t MSG_GROUP_INFO = 524;
constexpr uint32_t MSG_START_SCENE = 525;
constexpr uint32_t MSG_STOP_SCENE = 526;
constexpr uint32_t MSG_REJECTED_1 = 527;
constexpr uint32_t MSG_REJECTED_2 = 528;
constexpr uint32_t MSG_NOTIFY = 530;          // follower notification, no class bits

// DMX server link.
constexpr uint32_t MSG_SHUTDOWN = 257;
constexpr uint32_t MSG_SET_CHANNEL = 512;
constexpr uint32_t MSG_GET_CHANNEL = 513;
constexpr uint32_t MSG_SET_MAX_CHANNEL = 514;
constexpr uint32_t MSG_GET_MAX_CHANNEL = 515;
constexpr uint32_t MSG_ENUM_CONTROLLERS = 516;
constexpr uint32_t MSG_SET_CONTROLLER_INFO = 519;
constexpr uint32_t MSG_GET_CONTROLLER_INFO = 520;

constexpr int kManagerCommandPort = 10405;

// The service UUID a manager announces its command link with.
constexpr const char* kManagerServiceUUID = "6c062cba-def0-4ad5-8769-3eb21171c4fa";

// The service UUID a DMX server announces itself with.
constexpr const char* kDMXServerServiceUUID = "81fa7e4d-6f9c-46dc-8823-7c1fba81dfd6";

constexpr uint32_t requestId(uint32_t operation) { return (operation & MSG_OPERATION_MASK) | MSG_CLASS_REQUEST; }
constexpr uint32_t replyId(uint32_t operation) { return (operation & MSG_OPERATION_MASK) | MSG_CLASS_REPLY; }

} // namespace kestrom
