// VXAdvert: the record the discovery service and its clients exchange.
#include <gtest/gtest.h>
#include "platform/vexakit/VXAdvert.h"
#include "platform/vexakit/VXDiscoveryProtocol.h"

using util::VXAdvert;
using vexa::VXMsg;
using vexa::VXMsgField;
using vexa::VXString;
namespace proto = util::discovery;

namespace {

const char* kManagerUuid = "6c062cba-def0-4ad5-8769-3eb21171c4fa";

// Makes an advert in which only the connection text varies, so a change in isValid between two
// calls comes from that text.
VXAdvert manager(const VXString& connection = "tcp:stage-pc:10405") {
    vexa::VXUUID uuid;
    uuid.parse(kManagerUuid);
    return VXAdvert(uuid, "Kestrom", "Kestrom 1.4.1 (100)", connection, 0);
}

} // namespace

TEST(VXAdvert, StoreAndLoadKeepEveryField) {
    VXAdvert a = manager();
    a.status(7);
    VXMsg msg(proto::kMsgAppeared);
    a.store(msg);
    EXPECT_EQ(msg.findField(proto::kFieldAddress), nullptr);   // only LAN adverts carry one

    VXAdvert b;
    ASSERT_TRUE(b.load(msg));
    EXPECT_EQ(b, a);
    EXPECT_EQ(b.uuid().toString(), kManagerUuid);
    // Host and port were never set on their own: they are taken out of the connection text
    // "tcp:stage-pc:10405".
    EXPECT_EQ(b.hostname(), "stage-pc");
    EXPECT_EQ(b.port(), 10405);
    // Without an address, connectHost falls back on the host name; once an address is set, as
    // below, the address wins.
    EXPECT_EQ(b.connectHost(), "stage-pc");

    b.address("192.0.2.7");
    VXMsg lan(proto::kMsgAppeared);
    b.store(lan);
    VXAdvert c;
    ASSERT_TRUE(c.load(lan));
    EXPECT_EQ(c.address(), "192.0.2.7");
    EXPECT_EQ(c.connectHost(), "192.0.2.7");
    // The two adverts differ only in the address, so the address is part of the key: the same
    // manager with and without one counts as two entries.
    EXPECT_NE(c.key(), a.key());
}

TEST(VXAdvert, ConnectionForms) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    };
    // Ports run from 1 to 65535 and are plain digits, so "+10" and "1e3" fail although number
    // parsers may take them. A refused text gives no partial result: "tcp:host:0" leaves the host
    // name empty as well.
    const Case cases[] = {
        {"tcp:stage-pc:10405", true, "stage-pc", 10405},
        {"tcp:10.1.2.3:1", true, "10.1.2.3", 1},
        {"tcp:host.example_lan:65535", true, "host.example_lan", 65535},
        {"tcp:host:0", false, "", 0},
        {"tcp:host:65536", false, "", 0},
        {"tcp:host:", false, "", 0},
        {"tcp::10405", false, "", 0},
        {"udp:host:10405", false, "", 0},
        {"tcp:host", false, "", 0},
        {"tcp:ho st:10405", false, "", 0},
        {"tcp:-host:10405", false, "", 0},
        {"tcp:host:+10", false, "", 0},
        {"tcp:host:1e3", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        VXAdvert a = manager(c.text);
        EXPECT_EQ(a.isValid(), c.ok) << c.text;
        EXPECT_EQ(a.hostname(), c.host) << c.text;
        EXPECT_EQ(a.port(), c.port) << c.text;
    }
    EXPECT_EQ(VXAdvert::makeConnection("pc", 10405), "tcp:pc:10405");
    // The host is made of plain letters and the port is good, so the length of 260 alone makes
    // this invalid.
    EXPECT_FALSE(manager(VXString("tcp:") + VXString(std::string(260, 'a')) + ":1").isValid());
}

TEST(VXAdvert, BadRecordsAreRefusedAndLeaveTheAdvertAlone) {
    const VXAdvert before = manager();
    struct Case {
        const char* what;
        VXMsg msg;
    };
    auto base = [] {
        VXMsg m(proto::kMsgAppeared);
        manager().store(m);
        return m;
    };
    // Rebuilds the valid record with one field changed. A present field is replaced in its place,
    // because adding it again would leave two with one number; an absent one, such as the address,
    // is appended.
    auto with = [&](uint32_t number, const vexa::VXValue& value) {
        VXMsg m(proto::kMsgAppeared);
        const VXMsg b = base();
        for (const VXMsgField& f : b.fields())
            m.add(f.number() == number ? VXMsgField(number, value) : f);
        if (!m.findField(number))
            m.add(VXMsgField(number, value));
        return m;
    };
    // Over-long texts are one character past their limit. The title with a NUL is built with its
    // length of 3, since a plain literal would be cut off after the "a".
    std::vector<Case> cases = {
        {"uuid not text", with(proto::kFieldUuid, vexa::VXValue(5))},
        {"uuid not a uuid", with(proto::kFieldUuid, vexa::VXValue("not-a-uuid"))},
        {"null uuid", with(proto::kFieldUuid, vexa::VXValue("00000000-0000-0000-0000-000000000000"))},
        {"title too long", with(proto::kFieldTitle, vexa::VXValue(VXString(std::string(proto::kMaxTitle + 1, 'x'))))},
        {"info too long", with(proto::kFieldInfo, vexa::VXValue(VXString(std::string(proto::kMaxInfo + 1, 'x'))))},
        {"title with NUL", with(proto::kFieldTitle, vexa::VXValue(std::string("a\0b", 3)))},
        {"connection not text", with(proto::kFieldConnection, vexa::VXValue(10405))},
        {"bad connection", with(proto::kFieldConnection, vexa::VXValue("tcp:host"))},
        {"status as text", with(proto::kFieldStatus, vexa::VXValue("1"))},
        {"address not IPv4", with(proto::kFieldAddress, vexa::VXValue("stage-pc"))},
    };
    VXMsg many = base();
    // These come on top of the fields base already holds, so the total is over the limit however
    // many those are.
    for (int i = 0; i < int(proto::kMaxFields); ++i)
        many.add(VXMsgField(100 + i, 0));
    cases.push_back({"too many fields", many});
    VXMsg empty(proto::kMsgAppeared);
    cases.push_back({"no fields at all", empty});

    for (const Case& c : cases) {
        VXAdvert a = before;
        // The empty record is loaded into a blank advert, so no valid uuid or connection stands in
        // it beforehand.
        if (VXString(c.what) == "no fields at all")
            a = VXAdvert();
        // Copied after the switch above, so the comparison at the end catches a load that changed
        // some fields before it failed.
        const VXAdvert start = a;
        VXString why;
        EXPECT_FALSE(a.load(c.msg, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_EQ(a, start) << c.what;
    }
}
