// The scene editor's window-free rules, by tables.
#include <gtest/gtest.h>
#include <map>
#include "model/DMXFrame.h"
#include "ui/dialogs/SceneEditorRules.h"

using namespace scene_editor;

// A scene without parts is named like one with a single part, so there is always a body to show.
// From the second part on a number is added: 3 parts give 5 names.
TEST(SceneEditorRules, SequenceNamesByPartCount)
{
    using V = std::vector<vexa::VXString>;
    EXPECT_EQ(sequenceNames(0), (V{"Scene Start", "Scene Body", "Scene End"}));
    EXPECT_EQ(sequenceNames(1), (V{"Scene Start", "Scene Body", "Scene End"}));
    EXPECT_EQ(sequenceNames(3), (V{"Scene Start", "Scene Body", "Scene Body part 2", "Scene Body part 3", "Scene End"}));
}

TEST(SceneEditorRules, ActionsAndTriggersByModeAndKind)
{
    struct Case { bool effect, manager; std::vector<int> actions, triggers; };
    // The lists are in the order the boxes show them, which is why the triggers read 0, 2, 1. An
    // effect goes without action 7 and trigger 1, and outside manager mode the actions end after
    // 4.
    const Case cases[] = {
        {false, true, {0, 1, 3, 4, 5, 6, 7, 8}, {0, 2, 1}},
        {true, true, {0, 1, 3, 4, 5, 6, 8}, {0, 2}},
        {false, false, {0, 1, 3, 4}, {0, 2, 1}},
        {true, false, {0, 1, 3, 4}, {0, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(offeredActions(c.effect, c.manager), c.actions) << c.effect << c.manager;
        EXPECT_EQ(offeredTriggers(c.effect), c.triggers) << c.effect;
    }
}

TEST(SceneEditorRules, EnableTable)
{
    // Turns the list of rules into a lookup by control id. If an id came twice the later rule
    // would win, and asking for an id without a rule yields false, the same as disabled.
    auto rules = [](const EnableInput& in) {
        std::map<int, bool> m;
        for (auto [id, on] : enableRules(in)) m[id] = on;
        return m;
    };
    EnableInput none;   // a scene, no frames, nothing selected
    none.frameCount = 0;
    auto m = rules(none);
    EXPECT_FALSE(m[IDC_SELECT_DEVICES]);
    EXPECT_TRUE(m[IDC_ADD_FRAME]);
    // 1 is IDOK, the Save button. It is on here because nameEmpty is left unset.
    EXPECT_TRUE(m[1]);
    EXPECT_FALSE(m[IDC_REMOVE]);
    EXPECT_FALSE(m[IDC_ACTION]);
    EXPECT_FALSE(m[IDC_MOVE_UP]);
    EXPECT_FALSE(m[IDC_MOVE_DOWN]) << "last -1 < -1 fails with no frames";
    EXPECT_FALSE(m[IDC_GROUP_LABEL]);

    // first and last are the outer rows of the selection, with -1 for none, and action is the one
    // the details show.
    struct Case { const char* what; int first, last, frames, action; int id; bool on; };
    // Down needs last < frames - 1. With 3 rows, last 1 passes since 1 < 2 and last 2 fails. With
    // nothing selected -1 < 2 passes too, so Down stays on, unlike Up, which needs a first row
    // above 0.
    const Case cases[] = {
        {"up from row 1", 1, 1, 3, 1, IDC_MOVE_UP, true},
        {"no up from row 0", 0, 2, 3, 1, IDC_MOVE_UP, false},
        {"down before the end", 0, 1, 3, 1, IDC_MOVE_DOWN, true},
        {"no down at the end", 1, 2, 3, 1, IDC_MOVE_DOWN, false},
        {"down with nothing selected", -1, -1, 3, 1, IDC_MOVE_DOWN, true},
        {"duration of a fade", 0, 0, 1, DMXFrame::Fade, IDC_DURATION, true},
        {"no duration of a save", 0, 0, 1, DMXFrame::Save, IDC_DURATION, false},
        {"no duration of an effect start", 0, 0, 1, DMXFrame::EffectStart, IDC_DURATION, false},
        {"duration of stop all", 0, 0, 1, DMXFrame::EffectStopAll, IDC_DURATION, true},
        {"no duration without a row", -1, -1, 1, DMXFrame::Fade, IDC_DURATION, false},
        {"targets of a start", 0, 0, 1, DMXFrame::EffectStart, IDC_SELECT_TARGETS, true},
        {"targets of a group stop", 0, 0, 1, DMXFrame::EffectStopGroup, IDC_SELECT_TARGETS, true},
        {"no targets of stop all", 0, 0, 1, DMXFrame::EffectStopAll, IDC_SELECT_TARGETS, false},
        {"wait on stop all", 0, 0, 1, DMXFrame::EffectStopAll, IDC_WAIT, true},
        {"no wait on a start", 0, 0, 1, DMXFrame::EffectStart, IDC_WAIT, false},
        {"quick on a stop", 0, 0, 1, DMXFrame::EffectStop, IDC_QUICK_STOP, true},
    };
    for (const Case& c : cases) {
        EnableInput in;
        in.first = c.first;
        in.last = c.last;
        in.frameCount = c.frames;
        in.action = c.action;
        EXPECT_EQ(rules(in)[c.id], c.on) << c.what;
    }

    // Several reasons for switching controls off are set at once, each acting on its own control:
    // no devices on Add Frame, an empty name on Save, and looping forever on the loop count.
    EnableInput fx;
    fx.effect = true;
    fx.managerMode = true;
    fx.groupEntries = 1;
    fx.loopForever = true;
    fx.nameEmpty = true;
    m = rules(fx);
    EXPECT_TRUE(m[IDC_SELECT_DEVICES]);
    EXPECT_FALSE(m[IDC_ADD_FRAME]) << "an effect without devices gets no frames";
    EXPECT_FALSE(m[1]);
    EXPECT_FALSE(m[IDC_LOOPS]);
    EXPECT_TRUE(m[IDC_GROUP]);
    // Only this flag changes between the two checks, so it alone must bring Add Frame back.
    fx.hasDevices = true;
    EXPECT_TRUE(rules(fx)[IDC_ADD_FRAME]);
}

TEST(SceneEditorRules, InsertRowByPositionAndSelection)
{
    struct Case { int pos; std::vector<int> sel; int expect; };
    // The list has 5 rows. Above takes the first selected row, so {2, 3} gives 2. Below takes the
    // row after the last one, so {1, 3} gives 4. With no selection, above falls back to the top
    // and below to the end.
    const Case cases[] = {
        {PosTop, {2}, 0},     {PosTop, {}, 0},
        {PosAbove, {2, 3}, 2}, {PosAbove, {}, 0},
        {PosBelow, {1, 3}, 4}, {PosBelow, {}, 5},
        {PosEnd, {1}, 5},     {PosEnd, {}, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(insertRow(c.pos, c.sel, 5), c.expect) << c.pos << " with " << c.sel.size();
}

TEST(SceneEditorRules, DurationByActionForApplyAndAdd)
{
    struct Case { int action; double apply, add; };
    // Applying and adding differ for the two stop actions that end more than single effects: a
    // typed 2.5 is kept when applied to an existing frame, but a frame newly added with them
    // starts at 0.
    const Case cases[] = {
        {DMXFrame::Delay, 2.5, 2.5},       {DMXFrame::Fade, 2.5, 2.5},
        {DMXFrame::Save, 0, 0},            {DMXFrame::Restore, 2.5, 2.5},
        {DMXFrame::EffectStart, 0, 0},     {DMXFrame::EffectStop, 0, 0},
        {DMXFrame::EffectStopAll, 2.5, 0}, {DMXFrame::EffectStopGroup, 2.5, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frameDuration(c.action, 2.5, false), c.apply) << c.action;
        EXPECT_EQ(frameDuration(c.action, 2.5, true), c.add) << c.action;
    }
}

TEST(SceneEditorRules, TargetUnionInRowOrderEachIdOnce)
{
    std::vector<DMXFrame> frames(4);
    for (int id : {7, 4}) frames[0].effectIds().add(id);
    for (int id : {9}) frames[1].effectIds().add(id);
    for (int id : {4, 2, 7}) frames[2].effectIds().add(id);
    // Row 0 gives 7 and 4, and row 2 adds just the 2 because its 4 and 7 are already there.
    EXPECT_EQ(targetUnion(frames, {0, 2}), (std::vector<int>{7, 4, 2}));
    // The order follows the rows as passed and is not sorted: row 2 comes first with 4, 2, 7, then
    // row 1 with 9.
    EXPECT_EQ(targetUnion(frames, {2, 1}), (std::vector<int>{4, 2, 7, 9}));
    EXPECT_EQ(targetUnion(frames, {3}), std::vector<int>{});
    EXPECT_EQ(targetUnion(frames, {8}), std::vector<int>{}) << "rows past the end count for nothing";
}

TEST(SceneEditorRules, MovingSelectedRows)
{
    struct Case { bool up; std::vector<bool> sel; bool moved; std::vector<int> order; std::vector<bool> after; };
    // Every selected row trades places with its neighbour and the selection goes along. Up with
    // rows 1 and 3 selected turns 0 1 2 3 into 1 0 3 2, now with rows 0 and 2 selected. A block
    // moves as one, so item 0 ends up behind 1 and 2. A selection at the edge moves nothing and
    // returns false.
    const Case cases[] = {
        {true, {false, true, false, true}, true, {1, 0, 3, 2}, {true, false, true, false}},
        {true, {true, false, false, false}, false, {0, 1, 2, 3}, {true, false, false, false}},
        {true, {false, true, true, false}, true, {1, 2, 0, 3}, {true, true, false, false}},
        {false, {true, false, true, false}, true, {1, 0, 3, 2}, {false, true, false, true}},
        {false, {false, false, false, true}, false, {0, 1, 2, 3}, {false, false, false, true}},
        {false, {false, false, false, false}, false, {0, 1, 2, 3}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        std::vector<int> items{0, 1, 2, 3};
        // A copy, because moveSelected changes both vectors in place and the table is const.
        std::vector<bool> sel = c.sel;
        EXPECT_EQ(moveSelected(items, sel, c.up), c.moved);
        EXPECT_EQ(items, c.order);
        EXPECT_EQ(sel, c.after);
    }
}
