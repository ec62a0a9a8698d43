#include "interfaces/clients/KestromNotifyClient.h"

KestromNotifyClient::KestromNotifyClient() = default;

KestromNotifyClient::~KestromNotifyClient() {
    stop(true);
}

unsigned KestromNotifyClient::receive(vexa::VXMsg& message) {
    return receiveMessage(message, requestTimeout());
}

bool KestromNotifyClient::onMessage(const vexa::VXMsg&) {
    return true;
}

bool KestromNotifyClient::connectedPass(int& delayMs) {
    // Waiting in the receive replaces the pass's sleep, so a burst of
    // messages is not held to one a second.
    vexa::VXMsg msg;
    unsigned st = receiveMessage(msg, m_passDelayMs);
    delayMs = 0;
    if (st == vexa::VX_E_TIMEOUT)
        return true;
    if (st != vexa::VX_OK)
        return false;
    onMessage(msg);
    return true;
}
