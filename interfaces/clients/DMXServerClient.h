// DMXServerClient: the client of a DMX server's link: set and read channel
// values and the highest channel of the server's controllers, list them,
// read and set their information, and ask the server to shut down.
#pragma once
#include "interfaces/clients/KestromLinkClient.h"

class DMXServerClient : public KestromLinkClient {
public:
    DMXServerClient();
    ~DMXServerClient() override;

    virtual bool setChannelValue(int controller, int channel, int value);
    // `value` is set only on success.
    virtual bool getChannelValue(int controller, int channel, int& value);
    // `maxChannel` is one past the highest channel.
    virtual bool setMaxChannel(int controller, int maxChannel);
    virtual bool getMaxChannel(int controller, int& maxChannel);
    // Clears `ids`, then collects the ids of the reply even when the status
    // is not 0.
    virtual bool enumerateControllers(vexa::VXIntegerArray& ids);
    // Clears `values`; type and values come from the reply.
    virtual bool getControllerInfo(int controller, int& type, vexa::VXValueAssocArray& values);
    virtual bool setControllerInfo(int controller, int type, const vexa::VXValueAssocArray& values);
    virtual bool shutdownServer();

private:
    // A request whose reply must carry field 14 as well.
    bool valueRequest(vexa::VXMsg& msg, int operation, int& value);
};
