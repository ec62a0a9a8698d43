/*
 * Checks the string class and the variant value built around it, mostly by converting a value to
 * text or another type and back. The properties that matter are that bad numbers are reported,
 * that no digits or bits get lost on the way, and that the text does not depend on the process
 * locale.
 */
#include <gtest/gtest.h>
#include <clocale>

#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXValue.h"

using namespace vexa;

TEST(VXStringTest, CaseModesAndSlices) {
    VXString s("Dimmer Channel");
    EXPECT_EQ(0, s.compareNoCase("dimmer channel"));
    EXPECT_TRUE(s.startsWith("dim", VXString::CaseInsensitive));
    EXPECT_FALSE(s.startsWith("dim"));
    EXPECT_TRUE(s.contains("CHANNEL", VXString::CaseInsensitive));
    EXPECT_EQ("Dimmer", s.left(6));
    EXPECT_EQ("Channel", s.mid(7));
    // Positions and lengths past the end are cut to fit: a start beyond the text gives an empty
    // string, and removing 100 characters from position 6 takes what is there.
    EXPECT_EQ("", s.mid(100));
    EXPECT_EQ("Dimmer", VXString(s).remove(6, 100));
}

TEST(VXStringTest, ToInt32RejectsJunkAndOverflow) {
    struct Case { const char* text; int32_t value; bool ok; };
    // The number is filled in even when the flag says false: "12abc" gives the 12 read so far, and
    // values out of range give the nearest limit. Callers that must tell junk from a number need
    // the flag.
    const Case cases[] = {
        {"42", 42, true}, {" -7 ", -7, true}, {"+3", 3, true}, {"", 0, false},
        {"12abc", 12, false}, {"99999999999", INT32_MAX, false}, {"-99999999999", INT32_MIN, false},
    };
    for (const auto& c : cases) {
        // Starts as true, so the failing cases prove that the flag is really written.
        bool ok = true;
        EXPECT_EQ(c.value, VXString(c.text).toInt32(&ok)) << c.text;
        EXPECT_EQ(c.ok, ok) << c.text;
    }
}

TEST(VXStringTest, WideRoundTrip) {
    VXString s("Bühne €");
    EXPECT_EQ(s, VXString(s.w_str()));
}

TEST(VXValueTest, TextRoundTripEveryType) {
    const VXValue values[] = {VXValue(true), VXValue(false), VXValue(-12345), VXValue(4000000000u),
                              VXValue((unsigned char)200), VXValue(2.5), VXValue(0.1), VXValue(-1e300),
                              VXValue("text")};
    for (const auto& v : values) {
        VXValue text(v.toString());
        switch (v.type()) {
        case VXValue::Bool: EXPECT_EQ(v.toBoolean(), text.toBoolean()); break;
        case VXValue::Int32: EXPECT_EQ(v.toInt32(), text.toInt32()); break;
        case VXValue::UInt32: EXPECT_EQ(v.toUInt32(), text.toUInt32()); break;
        case VXValue::UInt8: EXPECT_EQ(v.toUInt8(), text.toUInt8()); break;
        // Compared exactly, not nearly: the text must carry enough digits to restore the same
        // double, which 0.1 would show at once.
        case VXValue::Double: EXPECT_EQ(v.toDouble(), text.toDouble()); break;
        default: EXPECT_EQ(v.toString(), text.toString()); break;
        }
    }
}

TEST(VXValueTest, SetInt32OverEveryTypeIsAFreshInt) {
    // The old content must leave no trace, neither in type nor in text. The long string covers a
    // value that has outgrown the string's inline room.
    const VXValue before[] = {VXValue(), VXValue(true), VXValue(4000000000u), VXValue((unsigned char)200),
                              VXValue(-1e300), VXValue("a text longer than the short-string room")};
    for (const auto& v : before) {
        for (int n : {0, -7, 2147483647}) {
            VXValue set = v;
            set.setInt32(n);
            EXPECT_EQ(VXValue(n), set);
            EXPECT_EQ(VXValue::Int32, set.type());
            EXPECT_EQ(VXValue(n).toString(), set.toString());
            EXPECT_EQ(double(n), set.toDouble());
        }
    }
}

TEST(VXValueTest, StatusSurvivesSignedConversion) {
    VXValue v(0xC1001007u);
    // The status is above INT32_MAX and turns into -1056960505 as a signed number; the same 32
    // bits read as unsigned give it back.
    EXPECT_EQ(0xC1001007u, VXValue(v.toInt32()).toUInt32());
    EXPECT_EQ(0xC1001007u, VXValue(v.toString()).toUInt32());
}

TEST(VXValueTest, CommaDecimalLocaleDoesNotChangeText) {
    // Qt calls setlocale; a German locale must not turn 2.5 into "2,5".
    const char* old = std::setlocale(LC_ALL, nullptr);
    // A copy is needed because a later setlocale call may overwrite the text behind the returned
    // pointer.
    std::string saved = old ? old : "C";
    bool have = std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ("2.5", VXValue(2.5).toString());
    EXPECT_DOUBLE_EQ(2.5, VXValue("2.5").toDouble());
    // The locale belongs to the whole process, so it is restored before the skip can leave the
    // test.
    std::setlocale(LC_ALL, saved.c_str());
    if (!have) GTEST_SKIP() << "de_DE.UTF-8 locale not installed; checked under the C locale only";
}
