// The LAN datagrams as a receiver decodes them: what is taken, what is
// dropped and why. Runs everywhere; the namespace tests send real ones.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include "platform/vexacore/VXMsg.h"
#include "services/discovery/DiscoveryService.h"
#include "tests/services/discovery/NotifyCollector.h"

using namespace testing_discovery;
using discovery::LanDatagram;
using vexa::VXMsg;
using vexa::VXMsgField;

namespace {

// Builds LAN announcements and goodbyes field by field, encodes them and hands the bytes to
// decodeLanDatagram, with no socket or service involved. A message goes from announce or goodbye
// through bytes to decode, which passes kSource as the address the datagram came from. One test
// checks what a good announcement and its goodbye decode to. The other runs a table of inputs that
// must come out as Invalid with a reason.
constexpr const char* kOrigin = "0f8c2e4a-1b3d-4c5e-8f70-112233445566";
constexpr const char* kSource = "192.0.2.7";

// A null host or origin leaves that field out, which is how the table below gets its missing-field
// cases. The carried address differs from kSource, so a decoder that took it for the advert would
// fail the address check.
VXMsg announce(const util::VXAdvert& advert, const char* host = "stage-pc", const char* origin = kOrigin) {
    VXMsg m(proto::kMsgLanAnnounce);
    advert.store(m);
    if (host)
        m.add(VXMsgField(proto::kFieldHost, host));
    m.add(VXMsgField(proto::kFieldHostAddress, "10.0.0.5"));
    if (origin)
        m.add(VXMsgField(proto::kFieldOrigin, origin));
    return m;
}

// Carries no title, status or host, so the key compared in the first test has to come out the same
// without them.
VXMsg goodbye(const util::VXAdvert& advert, const char* origin = kOrigin) {
    VXMsg m(proto::kMsgLanGoodbye);
    m.add(VXMsgField(proto::kFieldUuid, advert.uuid().toString()));
    m.add(VXMsgField(proto::kFieldConnection, advert.connection()));
    m.add(VXMsgField(proto::kFieldOrigin, origin));
    return m;
}

std::string bytes(const VXMsg& m) {
    std::string out;
    EXPECT_EQ(vexa::VXMsgCodec::encode(m, out), vexa::VX_OK);
    return out;
}

LanDatagram decode(const std::string& b) {
    return discovery::decodeLanDatagram(reinterpret_cast<const uint8_t*>(b.data()), b.size(), kSource);
}

const util::VXAdvert kAdvert = makeAdvert(kManagerUuid, "tcp:stage-pc:10405");

TEST(LanDatagramTest, AnnouncementAndGoodbyeOfOneAdvert) {
    VXMsg upper = announce(kAdvert, "stage-pc", "0F8C2E4A-1B3D-4C5E-8F70-112233445566");
    const LanDatagram a = decode(bytes(upper));
    ASSERT_EQ(a.kind, LanDatagram::Announce) << a.why;
    EXPECT_EQ(a.origin, kOrigin);   // in its canonical form, as goodbyes compare it
    EXPECT_EQ(a.host, "stage-pc");
    EXPECT_EQ(a.advert.address(), kSource);   // the source, not the carried field 18
    EXPECT_EQ(a.advert.connection(), kAdvert.connection());
    EXPECT_EQ(a.advert.title(), kAdvert.title());

    const LanDatagram g = decode(bytes(goodbye(kAdvert)));
    ASSERT_EQ(g.kind, LanDatagram::Goodbye) << g.why;
    EXPECT_EQ(g.origin, kOrigin);
    // A goodbye finds the advert its announcement made.
    EXPECT_EQ(g.advert.key(), a.advert.key());
}

TEST(LanDatagramTest, BadDatagramsAreDropped) {
    VXMsg withAddress = announce(kAdvert);
    withAddress.add(VXMsgField(proto::kFieldAddress, "10.9.9.9"));
    VXMsg tooMany = announce(kAdvert);
    // Ids 100 to 109 come on top of the fields announce already added.
    for (int i = 0; i < 10; ++i)
        tooMany.add(VXMsgField(100 + i, i));
    VXMsg badGoodbye(proto::kMsgLanGoodbye);
    badGoodbye.add(VXMsgField(proto::kFieldUuid, 7));
    badGoodbye.add(VXMsgField(proto::kFieldConnection, "tcp:pc:1"));
    badGoodbye.add(VXMsgField(proto::kFieldOrigin, kOrigin));
    VXMsg unknown(0x330);
    unknown.add(VXMsgField(proto::kFieldOrigin, kOrigin));
    // Put together by hand because makeAdvert takes the status as a number and could not give it
    // as text.
    VXMsg textStatus(proto::kMsgLanAnnounce);
    textStatus.add(VXMsgField(proto::kFieldUuid, kManagerUuid));
    textStatus.add(VXMsgField(proto::kFieldConnection, "tcp:pc:1"));
    textStatus.add(VXMsgField(proto::kFieldStatus, "3"));
    textStatus.add(VXMsgField(proto::kFieldHost, "pc"));
    textStatus.add(VXMsgField(proto::kFieldOrigin, kOrigin));
    const std::string good = bytes(announce(kAdvert));

    // The garbage row states its length of 6 because the bytes contain zeros; without it the
    // string would end after its first byte. Port 95396 is above 65535 and would turn into 29860
    // if it were cut to 16 bits, so the range has to be checked before any narrowing.
    const struct {
        const char* what;
        std::string datagram;
    } cases[] = {
        {"empty", std::string()},
        {"garbage", std::string("\x05\x00\x00\x00\x21\x03", 6)},
        {"cut short", good.substr(0, good.size() - 3)},
        {"over the size bound", good + std::string(discovery::kMaxDatagram, '\0')},
        {"too many fields", bytes(tooMany)},
        {"no origin", bytes(announce(kAdvert, "pc", nullptr))},
        {"origin not a uuid", bytes(announce(kAdvert, "pc", "me"))},
        {"no host name", bytes(announce(kAdvert, nullptr))},
        {"bad host name", bytes(announce(kAdvert, "-pc"))},
        {"address given", bytes(withAddress)},
        {"connection not tcp", bytes(announce(makeAdvert(kManagerUuid, "udp:pc:1")))},
        {"null uuid", bytes(announce(makeAdvert("00000000-0000-0000-0000-000000000000", "tcp:pc:1")))},
        {"status as text", bytes(textStatus)},
        {"goodbye uuid as int", bytes(badGoodbye)},
        {"goodbye port out of range", bytes(goodbye(makeAdvert(kManagerUuid, "tcp:pc:95396")))},
        {"unknown identifier", bytes(unknown)},
    };
    // EXPECT lets the remaining rows run after a failure, and the label tells which row it was.
    for (const auto& c : cases) {
        const LanDatagram d = decode(c.datagram);
        EXPECT_EQ(d.kind, LanDatagram::Invalid) << c.what;
        EXPECT_FALSE(d.why.empty()) << c.what;
    }
}

} // namespace
