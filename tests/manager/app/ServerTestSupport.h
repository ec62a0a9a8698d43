// The stand-in services for the controller check's tests: a discovery
// service on free loopback ports, and DMX servers announced on it.
#pragma once
#include <chrono>
#include <memory>
#include <thread>
#include <gtest/gtest.h>
#include "manager/Kestlib.h"
#include "platform/vexakit/VXAdvert.h"
#include "platform/vexakit/VXAdvertiser.h"
#include "services/discovery/DiscoveryService.h"
#include "services/dmxserver/DMXServer.h"
#include "tests/support/deadline.h"

// Started, with theMgrBase pointed at its query and notification ports.
inline std::unique_ptr<discovery::DiscoveryService> startLoopbackDiscovery()
{
    discovery::ServiceOptions o;
    o.host = "127.0.0.1";
    o.queryPort = 0;
    o.notifyPort = 0;
    auto service = std::make_unique<discovery::DiscoveryService>(o);
    EXPECT_EQ(service->start(), vexa::VX_OK);
    theMgrBase.setAdvertService("127.0.0.1", service->queryPort());
    theMgrBase.setAdvertNotifyPort(service->notifyPort());
    return service;
}

inline util::VXAdvert dmxServerAdvert(int port)
{
    vexa::VXUUID id;
    id.parse(Kestlib::kDMXServerUUID);
    return util::VXAdvert(id, "DMX Server", "", util::VXAdvert::makeConnection("127.0.0.1", port));
}

// A server on the loopback with `controllers` interfaces (port 0: any).
inline dmxserver::ServerOptions loopbackServer(int controllers = 1, int port = 0)
{
    dmxserver::ServerOptions o;
    o.bind = "127.0.0.1";
    o.port = port;
    o.controllers = controllers;
    return o;
}

// Publishes the server's advert on the service; waits until it is there.
inline std::unique_ptr<util::VXAdvertiser> announceServer(discovery::DiscoveryService& service, int port)
{
    auto advertiser = std::make_unique<util::VXAdvertiser>("127.0.0.1", service.queryPort());
    advertiser->add(dmxServerAdvert(port));
    EXPECT_EQ(advertiser->start(), vexa::VX_OK);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::patientMs(5000));
    while (!advertiser->isPublished() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(advertiser->isPublished());
    return advertiser;
}
