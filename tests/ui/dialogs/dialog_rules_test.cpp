// The pure rules of the editing dialogs: row moves, the range tiling, and
// the enable rules of the channel, range, device, template and insert dialogs.
#include "ui/dialogs/ChannelRules.h"
#include "ui/dialogs/DeviceRules.h"
#include "ui/dialogs/RowMoves.h"
#include <gtest/gtest.h>
#include <random>

using namespace channelrules;

namespace {

struct MoveCase {
    const char* what;
    RowMove move;
    int count;
    std::vector<int> selected;
    // Old row numbers by new position: {2, 4, 0, 1, 3, 5} puts old row 2 first and old row 4
    // second.
    std::vector<int> order;
    // Where the selected rows end up, as sorted new positions, so that the selection can follow
    // them: rows 2 and 4 moved to the top become {0, 1}.
    std::vector<int> after;
    // False when the order stays as it was, even if rows were selected.
    bool changed;
};

} // namespace

TEST(RowMoves, Table)
{
    const std::vector<int> same6{0, 1, 2, 3, 4, 5};
    // Up and Down are all or nothing: with row 0 selected, row 3 stays put too. Selections are
    // sorted, stripped of duplicates and limited to existing rows first, so {4, 9, 2, 4, -1} acts
    // as {2, 4}, and row 0 of an empty list counts as no row.
    const MoveCase cases[] = {
        {"top gathers in order", RowMove::Top, 6, {2, 4}, {2, 4, 0, 1, 3, 5}, {0, 1}, true},
        {"bottom gathers in order", RowMove::Bottom, 6, {2, 4}, {0, 1, 3, 5, 2, 4}, {4, 5}, true},
        {"up with row 0 selected", RowMove::Up, 6, {0, 3}, same6, {0, 3}, false},
        {"down with the last row selected", RowMove::Down, 6, {2, 5}, same6, {2, 5}, false},
        {"up moves an adjacent block", RowMove::Up, 6, {2, 3}, {0, 2, 3, 1, 4, 5}, {1, 2}, true},
        {"down moves an adjacent block", RowMove::Down, 6, {2, 3}, {0, 1, 4, 2, 3, 5}, {3, 4}, true},
        {"up with gaps", RowMove::Up, 6, {1, 3}, {1, 0, 3, 2, 4, 5}, {0, 2}, true},
        {"top of rows already on top", RowMove::Top, 6, {0, 1}, same6, {0, 1}, false},
        {"bottom of rows already at the bottom", RowMove::Bottom, 6, {4, 5}, same6, {4, 5}, false},
        {"top with everything selected", RowMove::Top, 6, {0, 1, 2, 3, 4, 5}, same6, same6, false},
        {"bottom with everything selected", RowMove::Bottom, 4, {3, 1, 0, 2}, {0, 1, 2, 3}, {0, 1, 2, 3}, false},
        {"up with everything selected", RowMove::Up, 3, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, false},
        {"nothing selected", RowMove::Top, 6, {}, same6, {}, false},
        {"unsorted, duplicate and stray rows", RowMove::Top, 6, {4, 9, 2, 4, -1}, {2, 4, 0, 1, 3, 5}, {0, 1}, true},
        {"empty list", RowMove::Down, 0, {0}, {}, {}, false},
        {"bottom of a middle block", RowMove::Bottom, 5, {1, 2}, {0, 3, 4, 1, 2}, {3, 4}, true},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.what);
        RowMovePlan p = planRowMove(c.move, c.count, c.selected);
        EXPECT_EQ(p.order, c.order);
        EXPECT_EQ(p.selected, c.after);
        EXPECT_EQ(p.changed, c.changed);
    }
    // Bottom on row 0 of three gives the order {1, 2, 0}, and applying it picks the old items in
    // that sequence: b, c, a.
    std::vector<const char*> names{"a", "b", "c"};
    EXPECT_EQ(applyRowOrder(names, planRowMove(RowMove::Bottom, 3, {0}).order),
              (std::vector<const char*>{"b", "c", "a"}));
}

namespace {

using Spans = std::vector<std::pair<int, int>>;

// Keeps just start and end, so a whole list can be compared in one go; whatever else a range holds
// is not checked here.
Spans spans(const std::vector<DMXChannelRange>& r)
{
    Spans out;
    for (const auto& x : r)
        out.emplace_back(x.start(), x.end());
    return out;
}

// Inserts a range starting at `start` and normalises, as the add button does.
void add(std::vector<DMXChannelRange>& r, int start)
{
    // The new range covers one value at first; normaliseRanges then stretches it to just before
    // the next start, or to 255 if it is the last. A refused insert is ignored here, which leaves
    // the list as it was.
    insertRange(r, DMXChannelRange(start, start));
    normaliseRanges(r);
}

// An empty list passes. Any other must cover 0 to 255 in ascending order, without gaps or
// overlaps.
void expectTiles(const std::vector<DMXChannelRange>& r)
{
    if (r.empty())
        return;
    EXPECT_EQ(r.front().start(), 0);
    EXPECT_EQ(r.back().end(), 255);
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_LE(r[i].start(), r[i].end()) << "range " << i;
        if (i + 1 < r.size()) {
            EXPECT_EQ(r[i].end() + 1, r[i + 1].start()) << "range " << i;
        }
    }
}

} // namespace

TEST(Ranges, AddRemoveAndEditCases)
{
    // Only the starts are chosen; the ends follow from them. Starts 0, 100 and 200 give ends 99,
    // 199 and 255.
    std::vector<DMXChannelRange> r;
    add(r, 0);
    add(r, 100);
    add(r, 200);
    EXPECT_EQ(spans(r), (Spans{{0, 99}, {100, 199}, {200, 255}}));

    // The range before the removed one takes over its values, so the first now ends at 199 instead
    // of 99.
    r.erase(r.begin() + 1);   // remove the middle one
    normaliseRanges(r);
    EXPECT_EQ(spans(r), (Spans{{0, 199}, {200, 255}}));

    std::vector<DMXChannelRange> first;
    // The first range has to begin at 0, so a lone range added at 40 is pulled down and covers
    // everything.
    add(first, 40);
    EXPECT_EQ(spans(first), (Spans{{0, 255}}));

    std::vector<DMXChannelRange> two;
    add(two, 0);
    add(two, 100);
    EXPECT_EQ(insertRange(two, DMXChannelRange(100, 100)), -1);   // same start: refused
    normaliseRanges(two);
    EXPECT_EQ(spans(two), (Spans{{0, 99}, {100, 255}}));
    add(two, 300);   // pushed past the top: it goes
    EXPECT_EQ(spans(two), (Spans{{0, 99}, {100, 255}}));

    // Past the top takes every later one with it.
    std::vector<DMXChannelRange> far{DMXChannelRange(0, 0), DMXChannelRange(256, 256), DMXChannelRange(300, 300)};
    // The return value is the number of ranges dropped, here the ones at 256 and 300; the
    // remaining one then grows to 255.
    EXPECT_EQ(normaliseRanges(far), 2);
    EXPECT_EQ(spans(far), (Spans{{0, 255}}));

    std::vector<DMXChannelRange> none;
    EXPECT_EQ(normaliseRanges(none), 0);
    EXPECT_TRUE(none.empty());
}

TEST(Ranges, TilingHoldsAfterAnySeriesOfEdits)
{
    // The fixed seed repeats the same series on each run, so a failure can be reproduced.
    std::mt19937 rng(17);
    // Starts go up to 300 on purpose: those above 255 make normaliseRanges drop ranges in the
    // middle of a series.
    std::uniform_int_distribution<int> startOf(0, 300), op(0, 2);
    for (int run = 0; run < 200; ++run) {
        std::vector<DMXChannelRange> r;
        for (int step = 0; step < 30; ++step) {
            // An empty list can only be added to; the other two operations take a remainder by its
            // size, which must not be zero.
            int what = r.empty() ? 0 : op(rng);
            if (what == 0) {
                add(r, startOf(rng));
            } else if (what == 1) {
                r.erase(r.begin() + long(rng() % r.size()));
                normaliseRanges(r);
            } else {
                // The edit button: remove, insert the edited copy, restore on refusal.
                size_t i = rng() % r.size();
                // Both copies must be taken before the erase, which invalidates the element at i.
                DMXChannelRange old = r[i], edited = r[i];
                edited.start(startOf(rng));
                edited.end(edited.start());
                r.erase(r.begin() + long(i));
                // Because the old range is already out, an edit that keeps its start is accepted;
                // only a start held by another range is refused. The old one then returns with its
                // start and end untouched, so the tiling holds without normalising.
                if (insertRange(r, edited) < 0)
                    insertRange(r, old);
                else
                    normaliseRanges(r);
            }
            expectTiles(r);
            // Stops at the first broken step, as each later one would build on the bad list and
            // bury the cause.
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

TEST(ChannelEnable, RulesByType)
{
    struct Case {
        int type, ranges, selected;
        bool value, add, editRemove, ok;
    };
    // The value field belongs to Fixed alone. Edit and remove need exactly one selected range and
    // a type that can take ranges, so White stays off even with one selected. OK is refused for
    // Unknown, and for Mode and ColorMode as long as they have no range.
    const Case cases[] = {
        {DMXChannel::Unknown, 2, 1, false, true, true, false},
        {DMXChannel::Fixed, 0, 0, true, false, false, true},
        {DMXChannel::Dimmer, 0, 1, false, false, false, true},
        {DMXChannel::Mode, 0, 0, false, true, false, false},
        {DMXChannel::Mode, 1, 1, false, true, true, true},
        {DMXChannel::Mode, 2, 2, false, true, false, true},
        {DMXChannel::Pan, 0, 0, false, false, false, true},
        {DMXChannel::Tilt, 0, 0, false, false, false, true},
        {DMXChannel::VariableType, 0, 0, false, true, false, true},
        {DMXChannel::ColorMode, 0, 0, false, true, false, false},
        {DMXChannel::ColorMode, 3, 1, false, true, true, true},
        {DMXChannel::Gobo, 1, 0, false, true, false, true},
        {DMXChannel::Red, 0, 0, false, false, false, true},
        {DMXChannel::White, 2, 1, false, false, false, true},
        {DMXChannel::TiltSpeed, 0, 0, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DMXChannel::typeAsString(c.type));
        ChannelEnable e = channelEnable(c.type, c.ranges, c.selected);
        EXPECT_EQ(e.value, c.value);
        EXPECT_EQ(e.add, c.add);
        EXPECT_EQ(e.editRemove, c.editRemove);
        EXPECT_EQ(e.ok, c.ok);
    }
    // Both ends count as valid, since a DMX channel value is one byte.
    EXPECT_TRUE(validFixedValue(0));
    EXPECT_TRUE(validFixedValue(255));
    EXPECT_FALSE(validFixedValue(256));
    EXPECT_FALSE(validFixedValue(-1));
}

TEST(RangeEnable, ColourModeNeedsColoursForStaticRanges)
{
    struct Case {
        int type, start;
        bool variable;
        int colors;
        bool selected;
        bool colorsOn, editRemove, clear, ok;
    };
    // Colours apply to ColorMode only, and only a static range there must have at least one; a
    // variable range passes with none. Edit and remove also need a selected colour, while clear
    // just needs a colour to exist. A start of -1 blocks OK.
    const Case cases[] = {
        {DMXChannel::ColorMode, 0, false, 0, false, true, false, false, false},
        {DMXChannel::ColorMode, 0, true, 0, false, true, false, false, true},
        {DMXChannel::ColorMode, 10, false, 2, true, true, true, true, true},
        {DMXChannel::Mode, 10, false, 0, true, false, false, false, true},
        {DMXChannel::Gobo, -1, true, 0, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        RangeEnable e = rangeEnable(c.type, c.start, c.variable, c.colors, c.selected);
        EXPECT_EQ(e.colors, c.colorsOn);
        EXPECT_EQ(e.editRemove, c.editRemove);
        EXPECT_EQ(e.clear, c.clear);
        EXPECT_EQ(e.ok, c.ok);
    }
}

TEST(DeviceEnable, Table)
{
    using devicerules::deviceEnable;
    struct Case {
        const char* what;
        int count, working, universe, universes, base;
        bool std;
        bool def, findFree, setCh, countOn, ok;
    };
    // OK needs a count above 0 that equals the working channels, a base of at least 1 and a
    // universe index that is not negative. Finding a free base is stricter about the index, which
    // must lie inside the list: index 2 of 2 switches it off while OK stays on. A standard console
    // locks the count and the channel button.
    const Case cases[] = {
        {"matching", 4, 4, 0, 1, 1, false, false, true, false, true, true},
        {"count typed", 6, 4, 0, 1, 1, false, true, true, true, true, false},
        {"no universe", 4, 4, -1, 1, 1, false, false, false, false, true, false},
        {"base 0", 4, 4, 0, 1, 0, false, false, true, false, true, false},
        {"no channels", 0, 0, 0, 1, 1, false, false, true, false, true, false},
        {"standard console", 6, 4, 0, 1, 1, true, true, true, false, false, false},
        {"index past the list", 4, 4, 2, 2, 1, false, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = deviceEnable(c.count, c.working, c.universe, c.universes, c.base, c.std);
        EXPECT_EQ(e.setChannelsDefault, c.def);
        EXPECT_EQ(e.findFree, c.findFree);
        EXPECT_EQ(e.setChannels, c.setCh);
        EXPECT_EQ(e.count, c.countOn);
        EXPECT_EQ(e.ok, c.ok);
    }
    // Count 3 against 2 working channels turns both channel buttons on and OK off, as for devices.
    // The third argument blocks OK even when the counts match.
    auto t = devicerules::templateEnable(3, 2, false);
    EXPECT_TRUE(t.setChannels && t.setChannelsDefault && !t.ok);
    EXPECT_TRUE(devicerules::templateEnable(2, 2, false).ok);
    EXPECT_FALSE(devicerules::templateEnable(2, 2, true).ok);
    EXPECT_FALSE(devicerules::templateEnable(0, 0, false).ok);
    // A first argument of -1 or a third of 0 is each enough to refuse.
    EXPECT_TRUE(devicerules::insertEnable(0, 0, 1));
    EXPECT_FALSE(devicerules::insertEnable(-1, 0, 1));
    EXPECT_FALSE(devicerules::insertEnable(0, 0, 0));

    int u1 = 0, u2 = 0;
    EXPECT_FALSE(devicerules::deviceMoves(&u1, &u1, 5, 5, 4, 4));
    EXPECT_TRUE(devicerules::deviceMoves(&u2, &u1, 5, 5, 4, 4));
    EXPECT_TRUE(devicerules::deviceMoves(&u1, &u1, 6, 5, 4, 4));
    EXPECT_TRUE(devicerules::deviceMoves(&u1, &u1, 5, 5, 3, 4));   // shrinking in place too
    EXPECT_TRUE(devicerules::deviceMoves(&u1, nullptr, 5, 5, 4, 4));
}

TEST(PictureNames, WholeComponentsDecide)
{
    using devicerules::pictureFile;
    using devicerules::pictureName;
    EXPECT_EQ(pictureName("/data/images", "/data/images/par.png"), "par.png");
    EXPECT_EQ(pictureName("/data/images/", "/data/images/heads/spot.png"), "heads/spot.png");
    // The folder name is only a text prefix here, not a whole component, so the path stays
    // absolute.
    EXPECT_EQ(pictureName("/data/images", "/data/images-old/par.png"), "/data/images-old/par.png");
    // The ".." is resolved before the comparison, which puts the file outside the folder; the
    // full, resolved path is returned.
    EXPECT_EQ(pictureName("/data/images", "/data/images/../secret.png"), "/data/secret.png");
    EXPECT_EQ(pictureName("/data/images", "/data/images"), "/data/images");
    EXPECT_EQ(pictureName("", "/x/y.png"), "/x/y.png");

    // Works the other way round from pictureName: a relative name is joined to the folder and
    // resolved.
    EXPECT_EQ(pictureFile("/data/images", "par.png"), "/data/images/par.png");
    EXPECT_EQ(pictureFile("/data/images", "heads/../par.png"), "/data/images/par.png");
    // Resolving would lead out of the folder, so a relative name like this is refused, whereas an
    // absolute path below is passed through unchanged.
    EXPECT_EQ(pictureFile("/data/images", "../secret.png"), "");
    EXPECT_EQ(pictureFile("/data/images", "/abs/pic.png"), "/abs/pic.png");
    EXPECT_EQ(pictureFile("/data/images", ""), "");
}
