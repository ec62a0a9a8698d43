/*
 * Tests the message class and the codec that turns messages into byte frames and back. A frame
 * starts with three 32-bit words, low byte first: the length of what follows, the message
 * identifier and the field count. Each field then has a 32-bit number, a one-byte type tag and its
 * value. Good messages are checked by round trip and against bytes in hex, while the helpers build
 * broken frames by hand. When encoding or decoding fails, the caller's output is expected to stay
 * as it was.
 */
#include <gtest/gtest.h>
#include <climits>
#include <cstring>
#include <random>
#include <vector>
#include "platform/vexacore/VXMsg.h"

using namespace vexa;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes encoded(const VXMsg& msg) {
    Bytes out;
    // A fatal assertion cannot be used in a function that returns a value, so a failure is
    // recorded here and the test goes on.
    EXPECT_EQ(VXMsgCodec::encode(msg, out), VX_OK);
    return out;
}

Bytes fromHex(const char* hex) {
    Bytes out;
    unsigned v;
    int n;
    // %n stores how many characters were read and is not counted in the result, hence the
    // comparison with 1. At most two digits are taken at a time, so literals that join as "0014"
    // still give the bytes 00 and 14.
    while (sscanf(hex, " %2x%n", &v, &n) == 1) {
        out.push_back(uint8_t(v));
        hex += n;
    }
    return out;
}

// Overwrites four bytes that must already exist, lowest byte first: 0x212 becomes 12 02 00 00.
void put32(Bytes& b, size_t pos, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[pos + size_t(i)] = uint8_t(v >> (8 * i));
}

void append32(Bytes& b, uint32_t v) {
    b.resize(b.size() + 4);
    put32(b, b.size() - 4, v);
}

// A frame header with the given body length, identifier and count.
Bytes header(uint32_t length, uint32_t id, uint32_t count) {
    Bytes b;
    append32(b, length);
    append32(b, id);
    append32(b, count);
    return b;
}

// The length does not count its own four bytes. It must be set last, when the body is complete.
void fixLength(Bytes& b) { put32(b, 0, uint32_t(b.size() - 4)); }

} // namespace

TEST(VXMsg, KeepsOrderAndFindsTheFirstFieldOfANumber) {
    VXMsg msg(530);
    msg.add(VXMsgField(13, "a"));
    msg.add(14, 1);
    msg.add(VXMsgField(13, VXString("b")));
    msg.add(14, 2u);
    ASSERT_EQ(msg.getFieldCount(), 4);
    EXPECT_EQ(msg.getField(2).toString(), "b");

    VXMsgField f;
    // Field 14 was added twice, first as 1 and then as 2, and the first one wins.
    ASSERT_TRUE(msg.findField(14, f));
    EXPECT_EQ(f.number(), 14u);
    EXPECT_EQ(f.toInt32(), 1);
    EXPECT_FALSE(msg.findField(99, f));
    EXPECT_EQ(f.toInt32(), 1);   // untouched when absent
    EXPECT_EQ(msg.findField(99), nullptr);

    // With four fields the valid indexes are 0 to 3. Outside them a null field is returned.
    EXPECT_TRUE(msg.getField(4).isNull());
    EXPECT_TRUE(msg.getField(-1).isNull());

    msg.clear();
    EXPECT_EQ(msg.getFieldCount(), 0);
    // clear removes the fields but keeps the identifier.
    EXPECT_EQ(msg.m_id, 530u);
}

TEST(VXMsgCodec, RoundTripsEveryValueType) {
    // The length is passed because a plain literal would end at the zero byte; the string has
    // three bytes.
    const std::string withNul("a\0b", 3);
    const VXMsgField fields[] = {
        VXMsgField(0, VXValue()),
        VXMsgField(1, 0),
        VXMsgField(1, INT_MIN),
        VXMsgField(1, INT_MAX),
        VXMsgField(2, 0u),
        VXMsgField(2, 0xC1001007u),
        VXMsgField(2, UINT_MAX),
        VXMsgField(3, true),
        VXMsgField(3, false),
        VXMsgField(4, (unsigned char)0),
        VXMsgField(4, (unsigned char)255),
        VXMsgField(5, 2.5),
        VXMsgField(5, -1e300),
        VXMsgField(5, 0.1),
        VXMsgField(6, ""),
        VXMsgField(6, "Bühne – ⚡"),
        VXMsgField(6, withNul),
        VXMsgField(6, std::string(VXMsgCodec::kMaxTextLength, 'x')),
        VXMsgField(0xFFFFFFFFu, 1),
    };
    VXMsg msg(0xFFFFFFFFu);
    for (const VXMsgField& f : fields)
        msg.add(f);

    Bytes wire = encoded(msg);
    VXMsg back;
    ASSERT_EQ(VXMsgCodec::decode(wire.data(), wire.size(), back), VX_OK);
    ASSERT_EQ(back.getFieldCount(), msg.getFieldCount());
    for (int i = 0; i < msg.getFieldCount(); ++i) {
        // The type is checked on its own so that an int coming back as an unsigned with the same
        // bits is noticed.
        EXPECT_EQ(back.getField(i).type(), msg.getField(i).type()) << i;
        EXPECT_EQ(back.getField(i), msg.getField(i)) << i;
    }
    EXPECT_EQ(back, msg);

    std::string asText;
    ASSERT_EQ(VXMsgCodec::encode(msg, asText), VX_OK);
    EXPECT_EQ(asText, std::string(wire.begin(), wire.end()));
}

TEST(VXMsgCodec, StatusesSurviveAsEitherIntegerType) {
    VXMsg msg(0x10000001);
    // The top bit of this value is set, so as an int it is negative. Both fields carry the same
    // four value bytes and differ in the tag.
    msg.add(1, int(0xC1001007u));
    msg.add(2, 0xC1001007u);
    Bytes wire = encoded(msg);
    VXMsg back;
    ASSERT_EQ(VXMsgCodec::decode(wire.data(), wire.size(), back), VX_OK);
    EXPECT_EQ(back.getField(0).toUInt32(), 0xC1001007u);
    EXPECT_EQ(back.getField(1).toUInt32(), 0xC1001007u);
    EXPECT_EQ(back.getField(1).toInt32(), int(0xC1001007u));
}

TEST(VXMsgCodec, MatchesTheDocumentedExamples) {
    VXMsg notify(0x212);
    notify.add(47, 6);
    notify.add(20, "ab");
    // The length 0x1c is 28: 8 for identifier and count, 9 for the integer field and 11 for the
    // text, which has a number, a tag, a 4-byte length and two characters.
    EXPECT_EQ(encoded(notify), fromHex("1c 00 00 00 12 02 00 00 02 00 00 00 2f 00 00 00 01 06 00 00 00"
                                       "14 00 00 00 06 02 00 00 00 61 62"));
    VXMsg keepAlive(0x212);
    keepAlive.add(47, 1);
    EXPECT_EQ(encoded(keepAlive), fromHex("11 00 00 00 12 02 00 00 01 00 00 00 2f 00 00 00 01 01 00 00 00"));

    VXMsg every(0x10000001);
    every.add(1, 0xC1001007u);
    every.add(2, "x");
    every.add(3, true);
    every.add(4, (unsigned char)200);
    every.add(5, 2.5);
    every.add(6, VXValue());
    // The fields take 9, 10, 6, 6, 13 and 5 bytes; with 8 for identifier and count that is 57, or
    // 0x39. The null field ends at its tag 0.
    EXPECT_EQ(encoded(every), fromHex("39 00 00 00 01 00 00 10 06 00 00 00 01 00 00 00 02 07 10 00 c1"
                                      "02 00 00 00 06 01 00 00 00 78 03 00 00 00 03 01"
                                      "04 00 00 00 04 c8 05 00 00 00 05 00 00 00 00 00 00 04 40"
                                      "06 00 00 00 00"));
}

TEST(VXMsgCodec, EncodeRefusesRecordsOverTheLimits) {
    VXMsg tooMany(1);
    // The loop includes its bound, so the message has one field more than allowed.
    for (size_t i = 0; i <= VXMsgCodec::kMaxFieldCount; ++i)
        tooMany.add(1, 0);
    VXMsg longText(2);
    longText.add(1, std::string(VXMsgCodec::kMaxTextLength + 1, 'x'));
    VXMsg bigFrame(3);   // each text within its limit, the frame over 1 MiB
    for (int i = 0; i < 17; ++i)
        bigFrame.add(1, std::string(VXMsgCodec::kMaxTextLength, 'x'));

    for (const VXMsg* msg : {&tooMany, &longText, &bigFrame}) {
        // The buffer starts with a marker byte, which shows whether a refused encode cleared it or
        // left part of a frame in it.
        Bytes out = {0xAA};
        EXPECT_EQ(VXMsgCodec::encode(*msg, out), VX_E_TOO_LARGE) << msg->m_id;
        EXPECT_EQ(out, Bytes{0xAA}) << msg->m_id;
    }
}

TEST(VXMsgCodec, DecodeRefusesMalformedFrames) {
    Bytes okText = header(0, 9, 1);
    append32(okText, 20);
    okText.push_back(6);
    append32(okText, 2);
    okText.push_back('h');
    okText.push_back('i');
    fixLength(okText);

    // Builds a frame with one field whose length word is right, so that only the tag or the value
    // can be the reason for a refusal.
    auto withTag = [](uint8_t tag, Bytes value) {
        Bytes b = header(0, 9, 1);
        append32(b, 1);
        b.push_back(tag);
        b.insert(b.end(), value.begin(), value.end());
        fixLength(b);
        return b;
    };
    // None of the announced text follows, yet the expected status is VX_E_TOO_LARGE, so the limit
    // has to be tested before the bytes that remain.
    Bytes textTooLong = withTag(6, {0x01, 0x00, 0x01, 0x00});   // 65537
    Bytes textPastEnd = withTag(6, {0x03, 0x00, 0x00, 0x00, 'a'});
    Bytes trailing = okText;
    // The length is corrected to include the extra byte, so the frame is consistent and the fault
    // shows only after the one field has been read.
    trailing.push_back(0);
    fixLength(trailing);

    struct Case {
        const char* what;
        Bytes frame;
        VXStatus status;
    } cases[] = {
        {"frame over 1 MiB", header(uint32_t(VXMsgCodec::kMaxFrameLength + 1), 1, 0), VX_E_TOO_LARGE},
        {"frame length 0xFFFFFFFF", header(0xFFFFFFFFu, 1, 0), VX_E_TOO_LARGE},
        {"frame under 8 bytes", Bytes{4, 0, 0, 0, 1, 0, 0, 0}, VX_E_INVALID},
        {"length word only", Bytes{8, 0, 0, 0}, VX_E_INVALID},
        {"field count 4097", header(8, 1, 4097), VX_E_TOO_LARGE},
        {"count the body cannot hold", header(8, 1, 3), VX_E_INVALID},
        {"unknown tag 7", withTag(7, {0, 0, 0, 0}), VX_E_INVALID},
        {"unknown tag 255", withTag(255, {}), VX_E_INVALID},
        {"bool byte 2", withTag(3, {2}), VX_E_INVALID},
        {"int cut short", withTag(1, {1, 2}), VX_E_INVALID},
        {"double cut short", withTag(5, {1, 2, 3, 4}), VX_E_INVALID},
        {"text over 64 KiB", textTooLong, VX_E_TOO_LARGE},
        {"text past the end", textPastEnd, VX_E_INVALID},
        {"bytes after the last field", trailing, VX_E_INVALID},
    };
    for (const Case& c : cases) {
        // The message has contents beforehand, so the checks below can tell an untouched message
        // from one that was cleared or partly filled.
        VXMsg msg(77);
        msg.add(1, 1);
        EXPECT_EQ(VXMsgCodec::decode(c.frame.data(), c.frame.size(), msg), c.status) << c.what;
        EXPECT_EQ(msg.m_id, 77u) << c.what;   // untouched on failure
        EXPECT_EQ(msg.getFieldCount(), 1) << c.what;
    }

    // Every truncation of a good frame is refused.
    for (size_t n = 0; n < okText.size(); ++n) {
        VXMsg msg;
        EXPECT_NE(VXMsgCodec::decode(okText.data(), n, msg), VX_OK) << n;
    }
    VXMsg msg;
    ASSERT_EQ(VXMsgCodec::decode(okText.data(), okText.size(), msg), VX_OK);
    EXPECT_EQ(msg.getField(0).toString(), "hi");
    EXPECT_EQ(VXMsgCodec::decode(nullptr, 0, msg), VX_E_INVALID);
}

TEST(VXMsgCodec, RandomBytesNeverCrashAndDecodedFramesReencodeTheSame) {
    // A fixed seed makes every run use the same frames, so a failure can be repeated.
    std::mt19937 rng(1234);
    int decoded = 0;
    for (int round = 0; round < 20000; ++round) {
        // The size is 4 to 63 bytes, so there is always room for the length word written below.
        Bytes b(4 + rng() % 60);
        for (auto& x : b)
            x = uint8_t(rng() % 8 == 0 ? rng() : rng() % 8);   // small values hit real tags
        // A true length and a count of 0 to 4 let many more frames get past the header, so the
        // reading of fields is tried as well.
        put32(b, 0, uint32_t(b.size() - 4));
        if (b.size() >= 12)
            put32(b, 8, rng() % 5);
        VXMsg msg;
        const VXStatus whole = VXMsgCodec::decode(b.data(), b.size(), msg);
        // The early check of a frame still arriving, fed a byte at a time,
        // never refuses a frame that decodes and gives decode's verdict
        // on the limits as soon as it refuses.
        VXMsgCodec::Scan scan;
        VXStatus early = VX_OK;
        for (size_t n = 1; n <= b.size() && early == VX_OK; ++n)
            early = VXMsgCodec::checkPartial(b.data(), n, scan);
        // An early refusal must agree with the full decode. The reverse is not required: a frame
        // can pass here and still be refused as a whole.
        if (early != VX_OK)
            EXPECT_EQ(early, whole);
        if (whole != VX_OK)
            continue;
        ++decoded;
        // Getting the same bytes back means that an accepted frame has a single encoding; this is
        // why a bool byte of 2 cannot be let through.
        EXPECT_EQ(encoded(msg), b);
    }
    // Without a single decoded frame the comparison above would never have run, and the test would
    // pass for nothing.
    EXPECT_GT(decoded, 0);
}
