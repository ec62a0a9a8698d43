// Channels and value ranges: ordering, tiling, select, colours and the
// channel and range elements.
#include "model/DMXChannel.h"
#include "model_support.h"

using modeltest::parse;
using modeltest::saved;

namespace {

using Spans = std::vector<std::pair<int, int>>;

// Only starts and ends are compared, so two ranges with the same span look alike here; a test that
// cares which is which must also check their names.
Spans spansOf(const DMXChannel& c) {
    Spans out;
    for (int i = 0; i < c.rangeCount(); ++i) out.emplace_back(c.getRange(i)->start(), c.getRange(i)->end());
    return out;
}

// Goes through addRange, so the ranges end up in the channel's own order whatever the order of the
// list. checkRanges is not called, so overlaps and gaps stay as given.
DMXChannel withRanges(const Spans& spans) {
    DMXChannel c;
    for (auto [s, e] : spans) c.addRange(DMXChannelRange(s, e));
    return c;
}

// The two 10 .. 20 ranges differ by name alone. "second" must come after "first", so an insert has
// to step past equal ranges and not stop in front of them.
TEST(ChannelRanges, AddKeepsStartThenEndOrderWithEqualRangesAfterExisting) {
    DMXChannel c;
    c.addRange(DMXChannelRange(10, 20, 0, "first"));
    c.addRange(DMXChannelRange(0, 5));
    c.addRange(DMXChannelRange(10, 15));
    c.addRange(DMXChannelRange(10, 20, 0, "second"));
    EXPECT_EQ(spansOf(c), (Spans{{0, 5}, {10, 15}, {10, 20}, {10, 20}}));
    EXPECT_EQ(c.getRange(2)->name(), "first");
    EXPECT_EQ(c.getRange(3)->name(), "second");
    // An index outside the list reads as null, and removing one, as with 7 here, leaves the list
    // as it was.
    EXPECT_EQ(c.getRange(4), nullptr);
    EXPECT_EQ(c.getRange(-1), nullptr);
    c.removeRange(7);
    EXPECT_EQ(c.rangeCount(), 4);
}

// The ranges as they are added, and what checkRanges(0, 255) must leave of them.
struct TilingCase {
    Spans in;
    Spans out;
};

class Tiling : public ::testing::TestWithParam<TilingCase> {};

// The table fixes the exact result, while the loop checks the rule itself: no range is inverted
// and each starts one above the end of the one before. A mistaken row that broke the tiling would
// therefore fail too.
TEST_P(Tiling, CoversZeroTo255WithoutGapsOrOverlaps) {
    DMXChannel c;
    for (auto [s, e] : GetParam().in) c.addRange(DMXChannelRange(s, e));
    c.checkRanges(0, 255);
    Spans got = spansOf(c);
    EXPECT_EQ(got, GetParam().out);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_LE(got[i].first, got[i].second) << "range " << i << " inverted";
        if (i > 0) {
            EXPECT_EQ(got[i].first, got[i - 1].second + 1) << "gap or overlap before " << i;
        }
    }
    // A channel without ranges stays without them, so the two ends can be checked only when
    // something is left.
    if (!got.empty()) {
        EXPECT_EQ(got.front().first, 0);
        EXPECT_EQ(got.back().second, 255);
    }
}

// A start normally wins over the end before it: 0 .. 100 followed by 50 .. 80 becomes 0 .. 49 and
// 50 .. 255. With 1 .. 80 as the last range the first keeps 0 .. 100 and the second moves to 101
// .. 255. Ranges starting above 255 go, as 310 .. 320 does, and the outer ends are stretched to 0
// and 255.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tiling,
    ::testing::Values(TilingCase{{}, {}}, TilingCase{{{5, 10}}, {{0, 255}}},
                      TilingCase{{{5, 10}, {20, 300}, {310, 320}}, {{0, 19}, {20, 255}}},
                      TilingCase{{{5, 10}, {20, 300}, {40, 50}}, {{0, 19}, {20, 39}, {40, 255}}},
                      TilingCase{{{0, 100}, {50, 80}}, {{0, 49}, {50, 255}}},
                      TilingCase{{{0, 100}, {1, 80}}, {{0, 100}, {101, 255}}},
                      // A range inside its predecessor used to end below its start.
                      TilingCase{{{0, 100}, {1, 80}, {90, 95}}, {{0, 89}, {90, 255}}}));

// A range touching 0 selects 0, one touching 255 selects 255, and one in between selects its
// middle rounded down: (10 + 11) / 2 gives 10.
TEST(ChannelRanges, SelectAndFind) {
    EXPECT_EQ(DMXChannelRange(0, 100).select(), 0);
    EXPECT_EQ(DMXChannelRange(100, 255).select(), 255);
    EXPECT_EQ(DMXChannelRange(10, 20).select(), 15);
    EXPECT_EQ(DMXChannelRange(10, 11).select(), 10);

    // 15 lies in both 10 .. 19 and 15 .. 30, and the earlier range is the one found. 31 is past
    // the last end and finds nothing.
    DMXChannel c = withRanges({{0, 9}, {10, 19}, {15, 30}});
    EXPECT_EQ(c.findRangeForValue(15)->start(), 10);
    EXPECT_EQ(c.findRangeForValue(31), nullptr);
}

// Setting index 3 on a range without colours grows the list to four and fills 0 .. 2 with
// DMX_NO_COLOR, not with 0, which would be black. A negative index is ignored on writing and reads
// as no colour.
TEST(ChannelRanges, ColoursPadWithNoColour) {
    DMXChannelRange r;
    r.color(3, 0x123456);
    ASSERT_EQ(r.getColorCount(), 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.color(i), DMX_NO_COLOR);
    EXPECT_EQ(r.color(3), 0x123456u);
    EXPECT_EQ(r.color(4), DMX_NO_COLOR);
    EXPECT_EQ(r.color(-1), DMX_NO_COLOR);
    r.color(-1, 7);
    EXPECT_EQ(r.getColorCount(), 4);
    EXPECT_EQ(DMXChannelRange::typeAsString(1), "Variable");
    EXPECT_EQ(DMXChannelRange::typeAsString(5), "Static");
}

// The colour values hold red in the lowest byte, so "red" is 0x0000FF while the text #0000FF,
// which is blue, becomes 0xFF0000.
TEST(ChannelRanges, ElementColoursComeFromChildrenElseFromOlderAttributes) {
    xml::XmlFile doc;
    DMXChannelRange r;
    r.load(parse(doc, R"(<range start="1" end="9" type="variable" color="red" color2="#0000FF"/>)"));
    EXPECT_EQ(r.type(), 1);
    ASSERT_EQ(r.getColorCount(), 2);
    EXPECT_EQ(r.color(0), 0x0000FFu);
    EXPECT_EQ(r.color(1), 0xFF0000u);

    // The same range is loaded again on purpose, to show what survives from the first load. The
    // child colour replaces both old colours and the color attribute, the child without a value
    // adds no entry, and start keeps its 1 while type goes back to 0.
    r.load(parse(doc, R"(<range color="red"><color value="lime"/><color/></range>)"));
    ASSERT_EQ(r.getColorCount(), 1);
    EXPECT_EQ(r.color(0), 0x00FF00u);
    EXPECT_EQ(r.type(), 0) << "type 0 when the attribute is absent";
    EXPECT_EQ(r.start(), 1) << "absent attributes keep the field";
}

// Limits, fixed value and ranges are left out while they hold their defaults. Writing them
// regardless would change the text expected here.
TEST(ChannelElement, NewChannelWritesOnlyTheFixedAttributes) {
    DMXChannel c(DMXChannel::Red);
    EXPECT_EQ(saved([&](xml::XmlNode* p) { c.save(p); }),
              R"(<channel offset="0" type="Red" name="" invert="false" fadercolor="red"/>)");
}

TEST(ChannelElement, LoadTable) {
    // The expected state of a channel after one element has been loaded over the starting state
    // set up in the loop.
    struct Case {
        const char* xml;
        int type;
        int offset;
        int minValue;
        int maxValue;
        int fixedValue;
    };
    const Case cases[] = {
        // No "offset": nothing is read.
        {R"(<channel type="Dimmer" name="x"/>)", 6, 3, 0, 255, 0},
        {R"(<channel offset="1" type="dimmer"/>)", 2, 1, 0, 255, 0},
        {R"(<channel offset="1" type="PAN+tilt SPEED"/>)", 17, 1, 0, 255, 0},
        {R"(<channel offset="1" type="42"/>)", 42, 1, 0, 255, 0},
        {R"(<channel offset="1" type="bogus"/>)", 6, 1, 0, 255, 0},
        // The writer's spelling loads (attribute names ignore case).
        {R"(<channel offset="2" minvalue="10" maxvalue="200"/>)", 6, 2, 10, 200, 0},
        // Out of 0 .. 255 clamps; min above max is swapped.
        {R"(<channel offset="2" minValue="-5" maxValue="999" fixedValue="300"/>)", 6, 2, 0, 255, 255},
        {R"(<channel offset="2" minValue="200" maxValue="100"/>)", 6, 2, 100, 200, 0},
        {R"(<channel offset="2" minValue="abc"/>)", 6, 2, 0, 255, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.xml);
        xml::XmlFile doc;
        // The starting type is 6 and the starting offset 3. No row has 3 in its element, so the 3
        // in the first row shows that load left the channel alone.
        DMXChannel c(DMXChannel::VariableType);
        c.offset(3);
        c.load(parse(doc, k.xml));
        EXPECT_EQ(c.type(), k.type);
        EXPECT_EQ(c.offset(), k.offset);
        EXPECT_EQ(c.minValue(), k.minValue);
        EXPECT_EQ(c.maxValue(), k.maxValue);
        EXPECT_EQ(c.fixedValue(), k.fixedValue);
    }
}

// The number 42 is kept as the type although it has no name, so the name and colour lookups must
// cope with types outside their tables, negative ones included.
TEST(ChannelElement, UnknownTypeSavesAsUnknownWithGreyFader) {
    xml::XmlFile doc;
    DMXChannel c;
    c.load(parse(doc, R"(<channel offset="0" type="42"/>)"));
    EXPECT_EQ(c.typeAsString(), "Unknown");
    EXPECT_EQ(c.faderColor(), 0x7F7F7Fu);
    EXPECT_EQ(DMXChannel::defaultFaderColor(-3), 0x7F7F7Fu);
}

// Equal texts show only that the second save matches the first; a value dropped by both would go
// unnoticed. That is why limits, colours and the shutter are also read from the reloaded channel.
// The name holds characters that XML must escape.
TEST(ChannelElement, RoundTripKeepsLimitsColourAndRanges) {
    DMXChannel c(DMXChannel::Fixed);
    c.offset(4);
    c.name("Strobe & <speed>");
    c.minValue(10);
    c.maxValue(200);
    c.fixedValue(77);
    c.invert(true);
    c.color(0x00A5FF);
    c.faderColor(0x123456);
    DMXChannelRange r(0, 127, 1, "slow");
    r.shutter(1);
    r.addColor(0x0000FF);
    r.addColor(DMX_NO_COLOR);
    c.addRange(r);
    c.addRange(DMXChannelRange(128, 255));
    std::string first = saved([&](xml::XmlNode* p) { c.save(p); });

    xml::XmlFile doc;
    DMXChannel back;
    back.load(parse(doc, first));
    EXPECT_EQ(saved([&](xml::XmlNode* p) { back.save(p); }), first);
    EXPECT_EQ(back.minValue(), 10);
    EXPECT_EQ(back.maxValue(), 200);
    EXPECT_EQ(back.color(), 0x00A5FFu);
    ASSERT_EQ(back.rangeCount(), 2);
    EXPECT_EQ(back.getRange(0)->color(1), DMX_NO_COLOR) << "no colour must not come back as black";
    EXPECT_EQ(back.getRange(0)->shutter(), 1);
    // The layout is part of the format: a range has its own line with four tabs, and the closing
    // tag follows on a line with three.
    EXPECT_NE(first.find("\n\t\t\t\t<range"), std::string::npos);
    EXPECT_NE(first.find("/>\n\t\t\t</channel>"), std::string::npos);
}

// Covers the copy constructor and the assignment separately, since either could lose the value
// alone. The value is null until one is set.
TEST(ChannelValue, CopiesCarryTheValue) {
    DMXChannel c(DMXChannel::Dimmer);
    EXPECT_TRUE(c.value().isNull());
    c.value(vexa::VXValue(128));
    DMXChannel d(c);
    EXPECT_EQ(d.value().toInt32(), 128);
    DMXChannel e;
    e = c;
    EXPECT_EQ(e.intValue(), 128);
}

} // namespace
