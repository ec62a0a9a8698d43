/*
 * Decides which peers the follower server lets in, working on IPv4 address and mask pairs in host
 * byte order. A setting text is parsed into a rule, either open to any peer or a list of networks,
 * and a peer's numeric address is then matched against it. The default rule is built from
 * interface networks passed in by the caller, which followerInterfaceNetworks can supply. Nothing
 * is kept between calls, so a rule reflects the interfaces as they were when that list was read.
 */
#include "manager/followers/FollowerPeerCheck.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {

constexpr FollowerNetwork kLoopback{0x7F000000u, 0xFF000000u};   // 127.0.0.0/8

// Shifting a 32-bit value by 32 is undefined in C++, so a prefix of 0 is answered separately; 24
// gives ~0u << 8, which is 0xFFFFFF00.
uint32_t maskOfPrefix(int bits) { return bits <= 0 ? 0u : bits >= 32 ? 0xFFFFFFFFu : ~0u << (32 - bits); }

void addUnique(std::vector<FollowerNetwork>& list, const FollowerNetwork& n)
{
    for (const FollowerNetwork& have : list)
        if (have == n) return;
    list.push_back(n);
}

} // namespace

bool followerParseAddress(const vexa::VXString& text, uint32_t& address)
{
    uint32_t value = 0;
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
        size_t digits = 0;
        unsigned octet = 0;
        // Up to four digits are taken so that a fourth is seen and refused below, while octet
        // stays at 9999 or less.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            octet = octet * 10 + unsigned(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || octet > 255) return false;
        value = (value << 8) | octet;
    }
    if (pos != text.size()) return false;
    address = value;
    return true;
}

bool followerParseNetwork(const vexa::VXString& text, FollowerNetwork& network)
{
    const vexa::VXString t = text.trimmed();
    const size_t slash = t.find('/');
    uint32_t address = 0;
    if (!followerParseAddress(slash == std::string::npos ? t : t.left(slash), address)) return false;
    int bits = 32;
    if (slash != std::string::npos) {
        const vexa::VXString p = t.mid(slash + 1);
        if (p.empty() || p.size() > 2) return false;
        bits = 0;
        for (char c : p) {
            if (c < '0' || c > '9') return false;
            bits = bits * 10 + (c - '0');
        }
        if (bits > 32) return false;
    }
    network.mask = maskOfPrefix(bits);
    network.address = address & network.mask;
    return true;
}

FollowerPeerRule followerPeerRule(const vexa::VXString& setting, const std::vector<FollowerNetwork>& interfaces,
                                  vexa::VXString* rejected)
{
    FollowerPeerRule rule;
    if (rejected) rejected->clear();
    const vexa::VXString s = setting.trimmed();
    if (s.equalsNoCase("any")) {
        rule.any = true;
        return rule;
    }
    if (s.empty()) {
        rule.networks.push_back(kLoopback);
        for (const FollowerNetwork& n : interfaces)
            if (n.mask != 0) addUnique(rule.networks, {n.address & n.mask, n.mask});
        return rule;
    }
    size_t start = 0;
    // With no comma left, the end of the text stands in for one, and start then moves past it and
    // ends the loop. Empty entries are skipped unreported; a list without a valid entry admits
    // nobody.
    while (start <= s.size()) {
        size_t comma = s.find(',', start);
        if (comma == std::string::npos) comma = s.size();
        const vexa::VXString entry = s.mid(start, comma - start).trimmed();
        FollowerNetwork n;
        if (followerParseNetwork(entry, n)) {
            addUnique(rule.networks, n);
        } else if (!entry.empty() && rejected) {
            if (!rejected->empty()) *rejected += ", ";
            *rejected += entry;
        }
        start = comma + 1;
    }
    return rule;
}

bool followerPeerAllowed(const vexa::VXString& peerHost, const FollowerPeerRule& rule)
{
    if (rule.any) return true;
    uint32_t host = 0;
    if (!followerParseAddress(peerHost, host)) return false;
    for (const FollowerNetwork& n : rule.networks)
        if (n.contains(host)) return true;
    return false;
}

std::vector<FollowerNetwork> followerInterfaceNetworks()
{
    std::vector<FollowerNetwork> out;
    ifaddrs* list = nullptr;
    // On failure the result is empty, which leaves the default rule with loopback alone.
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
        if (!(i->ifa_flags & IFF_UP)) continue;
        const uint32_t addr = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        const uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        if (mask == 0) continue;
        addUnique(out, {addr & mask, mask});
    }
    freeifaddrs(list);
    return out;
}
