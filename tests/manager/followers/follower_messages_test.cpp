// The notification records as remotes decode them, and the peer check.
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include "manager/followers/Follower.h"
#include "manager/followers/FollowerPeerCheck.h"
#include "model/DMXScene.h"
#include "platform/vexacore/VXMsg.h"

namespace {

using Layout = std::vector<std::pair<uint32_t, vexa::VXValue::Type>>;

vexa::VXString fieldText(const vexa::VXMsg& m, uint32_t number)
{
    const vexa::VXMsgField* f = m.findField(number);
    return f ? f->toString() : vexa::VXString();
}

// Lists the number and type of each field in message order. Comparing this with a Layout fails on
// a missing, extra, moved or retyped field, while the values are checked separately.
Layout layoutOf(const vexa::VXMsg& m)
{
    Layout out;
    for (const vexa::VXMsgField& f : m.fields()) out.emplace_back(f.number(), f.type());
    return out;
}

constexpr auto I = vexa::VXValue::Int32;
constexpr auto U = vexa::VXValue::UInt32;
constexpr auto S = vexa::VXValue::String;

TEST(FollowerMessages, SceneNotificationCarriesEveryFieldInOrder)
{
    DMXScene s;
    s.id(42);
    s.name("Blue wash");
    s.effect(true);
    s.status(DMXScene::Running);
    s.fgColor(0x00112233);
    s.bgColor(0x00445566);
    s.groupid(7);
    // Starts with a foreign id and a stray field on purpose. A builder that only appended would
    // leave the id at 99 and put field 1 ahead of field 47 in the layout.
    vexa::VXMsg m(99);
    m.add(vexa::VXMsgField(1, 1));   // cleared by the builder
    Follower::msgNotifyScene(m, &s, Follower::ActionState);

    EXPECT_EQ(m.getId(), 530u);
    EXPECT_EQ(layoutOf(m), (Layout{{47, I}, {17, I}, {11, I}, {87, S}, {174, I}, {83, U}, {84, U}, {181, I}}));
    EXPECT_EQ(m.getField(0).toInt32(), 2);
    EXPECT_EQ(m.getField(1).toInt32(), 2);   // effect
    EXPECT_EQ(m.getField(2).toInt32(), 42);
    EXPECT_EQ(m.getField(3).toString(), "Blue wash");
    EXPECT_EQ(m.getField(4).toInt32(), 2);
    EXPECT_EQ(m.getField(5).toUInt32(), 0x00112233u);
    EXPECT_EQ(m.getField(6).toUInt32(), 0x00445566u);
    EXPECT_EQ(m.getField(7).toInt32(), 7);

    // Builds into the same message again. Field 17 follows the scene's effect flag (2 for an
    // effect, 1 for a scene), and finding it still at index 1 shows the earlier fields were
    // dropped.
    s.effect(false);
    Follower::msgNotifyScene(m, &s, Follower::ActionAdded);
    EXPECT_EQ(m.getField(1).toInt32(), 1);
}

TEST(FollowerMessages, OverlongNamesAreCutToWhatTheCodecSends)
{
    // A name from a show file beyond the text limit would otherwise fail
    // every send of it, and so every follower.
    DMXScene s;
    std::string name;
    // Makes 80000 bytes out of 40000 characters, all of the same width, so the length of the sent
    // text alone tells whether the cut fell between characters.
    for (int i = 0; i < 40000; ++i) name += "\xC3\xA9";   // two bytes each
    s.name(name);
    vexa::VXMsg m;
    Follower::msgNotifyScene(m, &s, Follower::ActionAdded);
    const vexa::VXString sent = fieldText(m, Follower::FIELD_NAME);
    EXPECT_LE(sent.size(), vexa::VXMsgCodec::kMaxTextLength);
    EXPECT_EQ(sent.size() % 2, 0u);   // not cut inside a character
    std::string wire;
    // Encoding is the step that has to succeed for a send, so the cut is checked there as well as
    // by length.
    EXPECT_EQ(vexa::VXMsgCodec::encode(m, wire), vexa::VX_OK);

    // The group builder takes its name by a separate path and needs the same cut.
    DMXSceneGroup g;
    g.name(name);
    Follower::msgNotifyGroup(m, &g, Follower::KindScene, Follower::ActionGroup);
    EXPECT_EQ(vexa::VXMsgCodec::encode(m, wire), vexa::VX_OK);
}

TEST(FollowerMessages, SceneRecordWireBytes)
{
    DMXScene s;
    s.id(42);
    s.name("Blue wash");
    s.effect(true);
    s.status(DMXScene::Running);
    // A zero colour is still sent as a field, with four zero bytes, and is not left out.
    s.fgColor(0);
    // Each byte of the colour differs, so the order on the wire shows: 0x6496C8 goes out as c8 96
    // 64 00.
    s.bgColor(0x6496C8);
    s.groupid(7);
    vexa::VXMsg m;
    Follower::msgNotifyScene(m, &s, Follower::ActionState);
    std::string wire;
    ASSERT_EQ(vexa::VXMsgCodec::encode(m, wire), vexa::VX_OK);
    // Integers are little-endian. The header is a length, the message id (0x0212 = 530) and the
    // field count (8). The length leaves out its own four bytes: 8 for id and count, 7 numeric
    // fields of 9 bytes and 18 for the name give 89 = 0x59. A field is its number, a type byte (1
    // Int32, 2 UInt32, 6 String) and the value; a string has its byte length in front.
    const unsigned char expected[] = {
        0x59, 0, 0, 0, 0x12, 0x02, 0, 0, 8, 0, 0, 0,                                   //
        0x2f, 0, 0, 0, 1, 2, 0, 0, 0,                                                  // 47 = 2
        0x11, 0, 0, 0, 1, 2, 0, 0, 0,                                                  // 17 = 2
        0x0b, 0, 0, 0, 1, 0x2a, 0, 0, 0,                                               // 11 = 42
        0x57, 0, 0, 0, 6, 9, 0, 0, 0, 'B', 'l', 'u', 'e', ' ', 'w', 'a', 's', 'h',     // 87
        0xae, 0, 0, 0, 1, 2, 0, 0, 0,                                                  // 174 = 2
        0x53, 0, 0, 0, 2, 0, 0, 0, 0,                                                  // 83
        0x54, 0, 0, 0, 2, 0xc8, 0x96, 0x64, 0,                                         // 84
        0xb5, 0, 0, 0, 1, 7, 0, 0, 0,                                                  // 181 = 7
    };
    // The length is passed explicitly because the record is full of zero bytes, and a string built
    // from the pointer alone would end at the first one.
    EXPECT_EQ(wire, std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST(FollowerMessages, GroupActionAndKeepAliveLayouts)
{
    DMXSceneGroup g;
    g.id(5);
    g.name("Front");
    g.fgColor(0x0000FF00);
    g.bgColor(0x000000FF);
    vexa::VXMsg m;
    Follower::msgNotifyGroup(m, &g, Follower::KindEffect, Follower::ActionGroup);
    EXPECT_EQ(m.getId(), 530u);
    // Compared with a scene record, a group has no state (174) and no group id (181).
    EXPECT_EQ(layoutOf(m), (Layout{{47, I}, {17, I}, {11, I}, {87, S}, {83, U}, {84, U}}));
    EXPECT_EQ(m.getField(0).toInt32(), 11);
    // The kind comes from the argument of the call, here KindEffect, which is 2.
    EXPECT_EQ(m.getField(1).toInt32(), 2);
    EXPECT_EQ(m.getField(2).toInt32(), 5);
    EXPECT_EQ(m.getField(3).toString(), "Front");

    Follower::msgNotifyAction(m, Follower::ActionLoaded, "show.hsq");
    // Only the action and its text remain, so nothing of the group built into the same message
    // before is left.
    EXPECT_EQ(layoutOf(m), (Layout{{47, I}, {20, S}}));
    EXPECT_EQ(m.getField(1).toString(), "show.hsq");

    // The wire form given in the protocol document.
    Follower::msgKeepAlive(m);
    std::string wire;
    ASSERT_EQ(vexa::VXMsgCodec::encode(m, wire), vexa::VX_OK);
    // The smallest record: the length 0x11 = 17 covers id and count (8 bytes) and the single field
    // 47 = 1 (9 bytes).
    const unsigned char expected[] = {0x11, 0, 0, 0, 0x12, 0x02, 0, 0, 1, 0, 0, 0, 0x2f, 0, 0, 0, 1, 1, 0, 0, 0};
    EXPECT_EQ(wire, std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST(FollowerPeerCheck, ParsesNetworksStrictly)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t address;
        uint32_t mask;
    } cases[] = {
        {"192.168.1.0/24", true, 0xC0A80100, 0xFFFFFF00},
        {" 192.168.1.77/24 ", true, 0xC0A80100, 0xFFFFFF00},   // host bits dropped
        {"10.0.0.5", true, 0x0A000005, 0xFFFFFFFF},
        {"0.0.0.0/0", true, 0, 0},
        {"172.16.0.0/12", true, 0xAC100000, 0xFFF00000},
        {"256.1.1.1", false, 0, 0},
        {"1.2.3", false, 0, 0},
        {"1.2.3.4.5", false, 0, 0},
        {"1.2.3.4/33", false, 0, 0},
        {"1.2.3.4/", false, 0, 0},
        {"1.2.3.4/2x", false, 0, 0},
        {"1.2.3.-4", false, 0, 0},
        {"0001.2.3.4", false, 0, 0},
        {"host.example", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        FollowerNetwork n;
        EXPECT_EQ(followerParseNetwork(c.text, n), c.ok) << c.text;
        // The network is compared only for accepted texts; what a failed parse leaves in it is not
        // part of the contract.
        if (c.ok) {
            EXPECT_EQ(n.address, c.address) << c.text;
            EXPECT_EQ(n.mask, c.mask) << c.text;
        }
    }
}

TEST(FollowerPeerCheck, TableOfPeersSettingsAndInterfaces)
{
    const std::vector<FollowerNetwork> lan = {{0xC0A80100, 0xFFFFFF00},    // 192.168.1.0/24
                                              {0x0A080000, 0xFFFF0000},    // 10.8.0.0/16
                                              {0x00000000, 0x00000000}};   // a zero mask admits no one
    const std::vector<FollowerNetwork> none;
    // An empty setting admits loopback and the interface networks. The word "any", in either case
    // and with blanks around it, admits every peer in the table, even a text that is no address.
    // Anything else is a list that stands alone: loopback must be named in it, and unusable
    // entries are skipped without widening the rule.
    struct Case {
        const char* peer;
        const char* setting;
        const std::vector<FollowerNetwork>* interfaces;
        bool allowed;
    } cases[] = {
        {"127.0.0.1", "", &none, true},
        {"127.5.6.7", "", &none, true},
        {"192.168.1.20", "", &none, false},
        {"192.168.1.20", "", &lan, true},
        {"192.168.2.20", "", &lan, false},
        {"10.8.200.1", "", &lan, true},
        {"8.8.8.8", "", &lan, false},   // not let in by the zero-mask entry
        {"8.8.8.8", "any", &none, true},
        {"8.8.8.8", " ANY ", &none, true},
        {"203.0.113.9", "203.0.113.0/24", &lan, true},
        {"192.168.1.20", "203.0.113.0/24", &lan, false},   // a list replaces the interfaces
        {"127.0.0.1", "203.0.113.0/24", &none, false},     // and is exactly what it says
        {"127.0.0.1", "127.0.0.0/8, 203.0.113.0/24", &none, true},
        {"203.0.113.9", "junk, 203.0.113.9", &none, true},
        {"203.0.113.10", "junk, 203.0.113.9", &none, false},
        {"127.0.0.1", "junk", &none, false},   // nothing usable: no one
        {"", "", &lan, false},
        {"not-an-address", "", &lan, false},
        {"not-an-address", "any", &lan, true},
    };
    for (const Case& c : cases) {
        const FollowerPeerRule rule = followerPeerRule(c.setting, *c.interfaces);
        EXPECT_EQ(followerPeerAllowed(c.peer, rule), c.allowed) << c.peer << " with \"" << c.setting << "\"";
    }

    vexa::VXString rejected;
    followerPeerRule("10.0.0.0/8,bad, 1.2.3.4/40 ,", none, &rejected);
    EXPECT_EQ(rejected, "bad, 1.2.3.4/40");
}

TEST(FollowerPeerCheck, InterfaceListHasNoZeroMask)
{
    // Runs over the real interfaces of the machine, so only properties that hold on any host can
    // be checked here.
    for (const FollowerNetwork& n : followerInterfaceNetworks()) {
        EXPECT_NE(n.mask, 0u);
        EXPECT_EQ(n.address & ~n.mask, 0u);
    }
}

} // namespace
