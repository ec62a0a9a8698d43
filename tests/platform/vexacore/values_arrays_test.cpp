/*
 * Exercises the growing arrays, the insertion-ordered map, the bit flags, number parsing, the
 * tokenizer, the clock and the text form of values. Most cases push a container past its bounds
 * and check both the returned value and the unchanged size, because a bad index has to be harmless
 * rather than fatal. Parsing and splitting run from tables of input and expected result. The tests
 * share no objects, but the locale fixture changes the process-wide C locale and puts the old one
 * back when it ends.
 */
#include <gtest/gtest.h>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "platform/vexacore/VXAssocArray.h"
#include "platform/vexacore/VXDouble.h"
#include "platform/vexacore/VXFlags.h"
#include "platform/vexacore/VXTime.h"
#include "platform/vexacore/VXTokenizer.h"
#include "platform/vexacore/VXValue.h"
#include "platform/vexacore/VXValueArray.h"

using namespace vexa;

TEST(VXValueArrayTest, IndexGrowsGetDoesNot) {
    VXValueArray values;
    // Writing at 512 in an empty array creates slots 0 to 512, hence size 513. The skipped slots
    // read as null.
    values[512] = VXValue(7);
    EXPECT_EQ(513, values.size());
    EXPECT_TRUE(values.get(3).isNull());
    EXPECT_EQ(7, values.get(512).toInt32());
    EXPECT_TRUE(values.get(513).isNull());
    EXPECT_EQ(513, values.size()) << "get must not grow";
    // The const reference selects the const operator[], which has no right to grow the array and
    // so answers null for 9999.
    const VXValueArray& ro = values;
    EXPECT_TRUE(ro[9999].isNull());
    EXPECT_EQ(513, values.size()) << "const [] must not grow";

    VXIntegerArray ids;
    EXPECT_EQ(0, ids.add(5));
    EXPECT_EQ(1, ids.add(9));
    // Index 7 is past the two stored ids, so the caller's fallback comes back.
    EXPECT_EQ(-1, ids.get(7, -1));
    EXPECT_EQ(1, ids.indexOf(9));
    ids.clear();
    EXPECT_TRUE(ids.isEmpty());
}

TEST(VXValueArrayTest, BadIndexesNeitherCrashNorAllocate) {
    VXStringArray names;
    names.add("a");
    // The non-const operator[] must return a reference even for a bad index, so these writes land
    // in a scratch slot outside the array. kMaxSize itself is already out of range.
    names[-1] = "lost";
    names[VXStringArray::kMaxSize] = "lost";
    EXPECT_EQ(1, names.size());
    EXPECT_EQ("", names[-1]) << "scratch slot is reset on every bad access";
    EXPECT_FALSE(names.set(-5, "x"));
    EXPECT_FALSE(names.remove(3));
    EXPECT_EQ("", names.get(-1));
}

TEST(VXValueAssocArrayTest, InsertionOrderAndExactKeys) {
    VXValueAssocArray table(true);
    table.set("port", VXValue(8080));
    table["host"] = VXValue("10.0.0.1");
    table.set("Port", VXValue(1));
    table.set("port", VXValue(9090));  // replaces in place

    ASSERT_EQ(3, table.size());
    // Setting "port" again kept its first place, and "Port" is a separate key because case counts.
    EXPECT_EQ((std::vector<VXString>{"port", "host", "Port"}), table.keys());
    VXValue v;
    ASSERT_TRUE(table.lookup("port", v));
    EXPECT_EQ(9090, v.toInt32());
    EXPECT_FALSE(table.lookup("PORT", v));
    EXPECT_EQ(9090, v.toInt32()) << "lookup leaves out alone when missing";

    // Unlike lookup, operator[] inserts a missing key with a null value.
    VXValue& created = table["new"];
    EXPECT_TRUE(created.isNull());
    EXPECT_TRUE(table.defined("new"));

    EXPECT_TRUE(table.remove("host"));
    EXPECT_FALSE(table.remove("host"));
    VXStringArray keys;
    table.keysArray(keys);
    ASSERT_EQ(3, keys.size());
    EXPECT_EQ("port", keys[0]);
    EXPECT_EQ("Port", keys[1]);
    EXPECT_EQ("new", keys[2]);
    // The index survives removal in the middle.
    ASSERT_TRUE(table.lookup("new", v));
    // Removing "host" from position 1 moves "Port" and "new" down by one, so a key lookup that
    // still used the old positions would find the wrong entry.
    EXPECT_EQ(1, table.find("Port")->toInt32());

    // The copy owns its entries: clearing the source leaves its three in place.
    VXValueAssocArray copy = table;
    EXPECT_EQ(copy, table);
    table.clear();
    EXPECT_EQ(0, table.size());
    EXPECT_FALSE(table.defined("port"));
    EXPECT_EQ(3, copy.size());
}

TEST(VXFlagsTest, FixedAndGrowable) {
    // Valid bits are 0 to 512, which makes 513 the first one outside.
    VXFlags used(513);
    used.setBit(0);
    used.setBit(512);
    used.setBit(513);  // outside, fixed: ignored
    used.setBit(-1);
    EXPECT_TRUE(used.getBit(512));
    EXPECT_FALSE(used.getBit(513));
    EXPECT_EQ(513, used.bitCount());
    EXPECT_EQ(2, used.count());
    used.clearBit(0);
    EXPECT_FALSE(used.getBit(0));
    used.setAll();
    // 513 is not a multiple of eight, so an exact count shows that spare bits past the end are not
    // counted.
    EXPECT_EQ(513, used.count());
    used.clearAll();
    EXPECT_EQ(0, used.count());

    VXFlags ticks(0, true);
    // A growable set extends to just past the bit written: bit 70 gives 71 bits, with the new
    // lower ones clear.
    ticks.setBit(70);
    EXPECT_EQ(71, ticks.bitCount());
    EXPECT_TRUE(ticks.getBit(70));
    EXPECT_FALSE(ticks.getBit(69));
    ticks.setBit(VXFlags::kMaxBits);
    EXPECT_EQ(71, ticks.bitCount());
}

TEST(VXFlagsTest, ShrinkThenGrowShowsClearBits) {
    VXFlags f(128);
    f.setAll();
    // Shrinking must drop bits 10 to 127 for good. If they stayed in storage, growing back would
    // count 128 instead of 10.
    f.resize(10);
    f.resize(128);
    EXPECT_EQ(10, f.count());
}

TEST(VXDoubleTest, Table) {
    struct Case { const char* text; double value; bool valid; };
    // One comma works as a decimal point, but a second separator or trailing text makes the input
    // invalid, and an invalid number has the value 0.
    const Case cases[] = {
        {"2.5", 2.5, true},   {" 10 ", 10, true}, {"-0.25", -0.25, true}, {"1e3", 1000, true},
        {"2,5", 2.5, true},   {"1,2,3", 0, false}, {"1.5,2", 0, false},   {"", 0, false},
        {"abc", 0, false},    {"3abc", 0, false},
    };
    for (const auto& c : cases) {
        VXDouble d{VXString(c.text)};
        EXPECT_EQ(c.valid, d.isValid()) << c.text;
        EXPECT_DOUBLE_EQ(c.value, d.value()) << c.text;
    }
}

TEST(VXTokenizerTest, Table) {
    struct Case {
        const char* text;
        const char* delims;
        bool trim, keepEmpty;
        // Zero means no limit. Otherwise the last token takes the rest unsplit: with 2, "a,b,c,d"
        // gives "a" and "b,c,d".
        int max;
        std::vector<VXString> tokens;
    };
    const Case cases[] = {
        {"a,b,c", ",", true, false, 0, {"a", "b", "c"}},
        {" a , b ,c ", ",", true, false, 0, {"a", "b", "c"}},
        {" a , b ", ",", false, false, 0, {" a ", " b "}},
        {"a,,b,", ",", true, false, 0, {"a", "b"}},
        {"a,,b,", ",", true, true, 0, {"a", "", "b", ""}},
        {"kestdesk  --channels   24", " ", true, false, 0, {"kestdesk", "--channels", "24"}},
        {"a;b,c", ",;", true, false, 0, {"a", "b", "c"}},
        {"a,b,c,d", ",", true, false, 2, {"a", "b,c,d"}},
        {",,a,b", ",", true, false, 2, {"a", "b"}},
        {"", ",", true, false, 0, {}},
        {"", ",", true, true, 0, {""}},
        {",,,", ",", true, false, 0, {}},
        {"whole", "", true, false, 0, {"whole"}},
    };
    for (const auto& c : cases) {
        VXTokenizer t(c.text, c.delims, c.trim, c.keepEmpty, c.max);
        std::vector<VXString> got;
        while (t.hasMoreTokens()) got.push_back(t.nextToken());
        EXPECT_EQ(c.tokens, got) << '"' << c.text << '"';
        // The count covers all tokens, not those left, so it still holds after the loop has used
        // them up.
        EXPECT_EQ(int(c.tokens.size()), t.getTokenCount()) << c.text;
        EXPECT_EQ("", t.nextToken());
        EXPECT_EQ("", t.getToken(-1));
        if (!c.tokens.empty()) {
            EXPECT_EQ(c.tokens.back(), t.getToken(t.getTokenCount() - 1));
        }
    }
}

TEST(VXTimeTest, ZeroNowAndOrder) {
    VXTime zero(false);
    EXPECT_EQ(0.0, zero.value());
    VXTime a;
    VXTime b(false);
    b.update();
    EXPECT_LT(zero, a);
    // Two readings in quick succession may be equal, so only "not earlier" can be required.
    EXPECT_FALSE(b < a);
    VXTime later = a + 0.5;
    EXPECT_TRUE(a < later);
    EXPECT_DOUBLE_EQ(0.5, later - a);
    VXTime wall(true, VXTime::Wall);
    EXPECT_GT(wall.value(), 1.6e9) << "wall clock counts from 1970";
}

// The text forms must not follow the C locale: a German locale writes
// "2,5" with printf, and files must still say "2.5".
class LocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A null argument only queries the locale. The result is copied because a later setlocale
        // call may overwrite the string it points to.
        const char* prev = std::setlocale(LC_ALL, nullptr);
        m_old = prev ? prev : "C";
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed (locales-all)";
        char buf[16];
        snprintf(buf, sizeof buf, "%.1f", 2.5);
        // Without a real decimal comma in printf the checks below would prove nothing.
        ASSERT_STREQ("2,5", buf) << "the locale should use a decimal comma";
    }
    void TearDown() override { std::setlocale(LC_ALL, m_old.c_str()); }
    std::string m_old;
};

TEST_F(LocaleTest, ValueTextRoundTripsEveryType) {
    // 0.1 + 0.2 needs 17 significant digits to come back exactly, and the comparison below allows
    // no tolerance.
    const double doubles[] = {2.5, -0.1, 1e-300, 123456.789, 0.1 + 0.2, std::numeric_limits<double>::max()};
    for (double d : doubles) {
        VXString text = VXValue(d).toString();
        EXPECT_EQ(std::string::npos, text.find(',')) << text;
        bool ok = false;
        EXPECT_EQ(d, VXValue(text).toDouble(&ok)) << text;
        EXPECT_TRUE(ok);
        EXPECT_EQ(d, VXDouble(text).value());
    }
    EXPECT_EQ("2.5", VXValue(2.5).toString());
    EXPECT_EQ("0.1", VXValue(0.1).toString()) << "shortest round-trip form";

    const int ints[] = {0, -1, INT32_MIN, INT32_MAX, 255};
    for (int i : ints) EXPECT_EQ(i, VXValue(VXValue(i).toString()).toInt32()) << i;
    // The last two values do not fit a signed 32-bit integer, so they must stay unsigned all the
    // way.
    const unsigned uns[] = {0u, 255u, 0xFFFFFFFFu, 0x80000000u};
    for (unsigned u : uns) EXPECT_EQ(u, VXValue(VXValue(u).toString()).toUInt32()) << u;
    EXPECT_EQ(200, VXValue(VXValue((unsigned char)200).toString()).toUInt8());
    for (bool b : {true, false}) {
        VXString text = VXValue(b).toString();
        EXPECT_EQ(b ? "true" : "false", text);
        bool ok = false;
        EXPECT_EQ(b, VXValue(text).toBoolean(&ok));
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ("Dimmer 1", VXValue(VXValue("Dimmer 1").toString()).toString());
}
