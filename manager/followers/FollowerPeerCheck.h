// Which remotes may connect to the follower server. The notification stream
// carries the whole show, so by default only this machine and the networks
// it is directly connected to are let in.
//
// Setting "FollowerAllowedNetworks" (registry string of the program):
//   ""     loopback plus the subnets of this machine's IPv4 interfaces
//   "any"  no check
//   list   exactly the comma-separated networks, "a.b.c.d/n" or "a.b.c.d"
//          (one host); add 127.0.0.0/8 to keep local remotes
#pragma once
#include <cstdint>
#include <vector>
#include "platform/vexacore/VXString.h"

struct FollowerNetwork {
    uint32_t address = 0;   // host byte order, already masked
    uint32_t mask = 0;      // host byte order

    bool contains(uint32_t host) const { return (host & mask) == address; }
    bool operator==(const FollowerNetwork& o) const { return address == o.address && mask == o.mask; }
};

struct FollowerPeerRule {
    bool any = false;
    std::vector<FollowerNetwork> networks;
};

// "a.b.c.d" into a host-order address; false for anything else.
bool followerParseAddress(const vexa::VXString& text, uint32_t& address);
// "a.b.c.d/n" (0 <= n <= 32) or "a.b.c.d"; blanks around it are ignored.
bool followerParseNetwork(const vexa::VXString& text, FollowerNetwork& network);

// The rule a setting gives, with `interfaces` the directly connected networks.
// Entries that do not parse are skipped and named in `rejected` (comma list).
FollowerPeerRule followerPeerRule(const vexa::VXString& setting, const std::vector<FollowerNetwork>& interfaces,
                                  vexa::VXString* rejected = nullptr);

// Whether a peer (numeric IPv4 text, as VXTcpSocket::peerAddress gives it)
// may follow. An address that does not parse is refused unless the rule is any.
bool followerPeerAllowed(const vexa::VXString& peerHost, const FollowerPeerRule& rule);

// The networks of this machine's IPv4 interfaces that are up (getifaddrs).
// A zero mask is left out: it would admit everyone.
std::vector<FollowerNetwork> followerInterfaceNetworks();
