// The pure rules of the show windows: splitter arithmetic, menu choice and
// the grouping of a scene list.
#include "model/DMXScene.h"
#include "platform/vexawin/VNPopupMenu.h"
#include "ui/show/SceneListPlan.h"
#include "ui/show/ShowMenus.h"
#include "ui/show/SplitterLayout.h"
#include <gtest/gtest.h>
#include <memory>

namespace {
std::vector<int> sizes(const SplitterLayout& l)
{
    std::vector<int> s;
    for (int i = 0; i < l.count(); ++i)
        s.push_back(l.pane(i).size);
    return s;
}
std::vector<int> positions(const SplitterLayout& l)
{
    std::vector<int> s;
    for (int i = 0; i < l.count(); ++i)
        s.push_back(l.pane(i).position);
    return s;
}
}

TEST(SplitterLayout, AddPaneLaysOutRequestedSizesOrMinimums)
{
    SplitterLayout l;
    EXPECT_EQ(l.gap(), 10);
    // Minimums below 8 become 8; a fixed pane's minimum and maximum are its size.
    EXPECT_EQ(l.addPane(nullptr, 600, 120, 0, 0, false), 0);
    EXPECT_EQ(l.pane(0).minimum, 8);
    // The last pane takes whatever is left, so a single pane fills all 600 although it asked for
    // 120.
    EXPECT_EQ(l.pane(0).size, 600);
    l.addPane(nullptr, 600, 300, 3, 0, false);
    EXPECT_EQ(l.pane(1).minimum, 8);
    l.addPane(nullptr, 600, 40, 0, 0, true);
    EXPECT_EQ(l.pane(2).minimum, 40);
    EXPECT_EQ(l.pane(2).maximum, 40);
    EXPECT_TRUE(l.pane(2).fixed);
    // The first two panes and two gaps use 120 + 10 + 300 + 10 = 440, which leaves 160. The last
    // pane gets it all, even though it is fixed and asked for 40.
    EXPECT_EQ(sizes(l), (std::vector<int>{120, 300, 160}));
    EXPECT_EQ(positions(l), (std::vector<int>{0, 130, 440}));
    // A fixed pane of size 0 is not fixed.
    SplitterLayout z;
    z.addPane(nullptr, 100, 0, 0, 0, true);
    EXPECT_FALSE(z.pane(0).fixed);

    // When the new pane does not fit, the existing ones drop to their minimums.
    SplitterLayout tight;
    tight.addPane(nullptr, 100, 80, 20, 0, false);
    tight.addPane(nullptr, 100, 60, 0, 0, false);
    // 80 + 10 + 60 = 150 does not fit in 100. The first pane falls to its minimum of 20, and the
    // new one gets 100 - 20 - 10 = 70.
    EXPECT_EQ(sizes(tight), (std::vector<int>{20, 70}));
    EXPECT_EQ(tight.minimumExtent(), 20 + 10 + 8);
}

TEST(SplitterLayout, DragsHonourMinimumsAndPassThroughFixedPanes)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, bool>> panes;   // requested, fixed
        // A bar has the index of the pane after it, so bar 1 lies between panes 0 and 1. A
        // positive travel enlarges the panes before the bar.
        int bar, move;                             // bar index, travel
        bool moved;
        std::vector<int> after;
    };
    // In the second case the first pane grows by 150: its neighbour gives 92 and stops at 8, and
    // the third gives the other 58, from 100 to 42. A drag that cannot be met in full is refused,
    // not shortened: a travel of 95 would leave 5 of 100, so nothing moves, while 92 leaves
    // exactly 8. A fixed pane keeps its 40 and the next pane beyond it changes instead.
    const Case cases[] = {
        {"plain drag", {{100, false}, {100, false}, {100, false}}, 1, 30, true, {130, 70, 100}},
        {"shrink passes on at the minimum", {{100, false}, {100, false}, {100, false}}, 1, 150, true, {250, 8, 42}},
        // The child's contents extent is 0: the pane must still stop at 8.
        {"never below the minimum", {{100, false}, {100, false}}, 1, 95, false, {100, 100}},
        {"exactly to the minimum", {{100, false}, {100, false}}, 1, 92, true, {192, 8}},
        {"blocked at the far end", {{100, false}, {100, false}, {100, false}}, 1, -95, false, {100, 100, 100}},
        {"fixed pane passes the change on", {{100, false}, {40, true}, {100, false}}, 1, 30, true, {130, 40, 70}},
        {"fixed pane shrinking side", {{100, false}, {40, true}, {100, false}}, 2, -30, true, {70, 40, 130}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SplitterLayout l;
        int total = 0;
        for (auto [size, fixed] : c.panes)
            total += size;
        // The total is chosen so that the panes fit exactly, for example 3 * 100 + 2 * 10 = 320.
        // Each then starts at its requested size, which the assertion after the loop confirms for
        // the last one.
        total += l.gap() * (int(c.panes.size()) - 1);
        for (auto [size, fixed] : c.panes)
            l.addPane(nullptr, total, size, 0, 0, fixed);
        ASSERT_EQ(sizes(l).back(), c.panes.back().first);
        const int before = l.pane(c.bar).position;
        // dragBar() takes the bar's new position, not a distance, so the travel is added to where
        // the pane starts now.
        EXPECT_EQ(l.dragBar(c.bar, before + c.move), c.moved);
        EXPECT_EQ(sizes(l), c.after);
        int sum = 0;
        for (int s : sizes(l))
            sum += s;
        // A drag only shifts space between panes; the whole extent stays the same, moved or
        // refused.
        EXPECT_EQ(sum + l.gap() * (l.count() - 1), total);
        // A drag that succeeds makes the new sizes the requested ones. A refused drag must leave
        // the earlier requests alone.
        for (int i = 0; i < l.count(); ++i)
            EXPECT_EQ(l.pane(i).requested, c.moved ? l.pane(i).size : c.panes[size_t(i)].first);
    }
}

TEST(SplitterLayout, ResizeGoesToTheLastPaneThenTowardsTheFirst)
{
    SplitterLayout l;
    l.addPane(nullptr, 320, 100, 0, 0, false);
    l.addPane(nullptr, 320, 100, 50, 0, false);
    l.addPane(nullptr, 320, 100, 0, 0, false);
    // The three panes and two gaps fill 320, so the extra 100 goes to the last pane alone.
    l.resize(320, 420);
    EXPECT_EQ(sizes(l), (std::vector<int>{100, 100, 200}));
    l.resize(420, 220);
    // The last pane would go below its minimum: it stops at its requested
    // 100, the middle one gives way down to its minimum 50, the first takes
    // the rest.
    EXPECT_EQ(sizes(l), (std::vector<int>{50, 50, 100}));
    // 200 had to go: 100 from the last pane, 50 from the middle and 50 from the first. The starts
    // follow as 0, 50 + 10 and 60 + 50 + 10.
    EXPECT_EQ(positions(l), (std::vector<int>{0, 60, 120}));
}

TEST(SplitterLayout, BarHitTestExcludesBothEdges)
{
    SplitterLayout l;
    l.addPane(nullptr, 310, 100, 0, 0, false);
    l.addPane(nullptr, 310, 200, 0, 0, false);
    ASSERT_EQ(l.pane(1).position, 110);
    // Pane 0 ends at 100 and pane 1 starts at 110, and only the points strictly between them hit.
    // 0 can mean "no bar" because the first pane has none before it.
    const std::pair<int, int> hits[] = {{99, 0}, {100, 0}, {101, 1}, {105, 1}, {109, 1}, {110, 0}, {150, 0}};
    for (auto [at, bar] : hits)
        EXPECT_EQ(l.barIndex(at), bar) << at;
}

TEST(SplitterLayout, SplitTextRoundTripAndDamagedTokens)
{
    SplitterLayout l;
    l.addPane(nullptr, 640, 120, 0, 0, false);
    l.addPane(nullptr, 640, 300, 0, 0, false);
    l.addPane(nullptr, 640, 200, 0, 0, false);
    EXPECT_EQ(l.requestedSizes(), "120,300,200");
    // An empty token still counts as a place, so index 1 of "120,,200" fails and does not yield
    // 200. A token must be a number to its end, not negative, and must fit an int.
    const struct { const char* text; int index; bool ok; int size; } cases[] = {
        {"120,300,200", 0, true, 120}, {"120,300,200", 2, true, 200}, {"120,300", 2, false, 0},
        {"", 0, false, 0}, {"120,,200", 1, false, 0}, {"12x,300", 0, false, 0}, {"-5", 0, false, 0},
        {"99999999999", 0, false, 0}, {"120,300,200", -1, false, 0},
    };
    for (const auto& c : cases) {
        // -1 is a value no good token yields, so it shows that a failed call leaves the caller's
        // size untouched.
        int size = -1;
        EXPECT_EQ(SplitterLayout::restoredSize(c.text, c.index, size), c.ok) << c.text << " " << c.index;
        EXPECT_EQ(size, c.ok ? c.size : -1);
    }
}

TEST(ShowMenus, ChoiceByModeKindEffectAndProgramKind)
{
    using namespace showmenu;
    const Mode console{true, false, 20001}, manager{false, true, 20002}, theatre{false, false, 20003},
        dj{false, false, 20004};
    // 0 stands for no menu. Console mode gives it for both kinds tried, and so does the unknown
    // kind 7 in manager mode.
    const struct { Mode mode; int kind; unsigned menu; } lists[] = {
        {console, 1, 0}, {console, 0, 0}, {manager, 0, ListAll}, {manager, 1, ListScenesManager},
        {manager, 2, ListEffectsManager}, {theatre, 1, ListScenes}, {dj, 2, ListEffects}, {manager, 7, 0},
    };
    for (const auto& c : lists)
        EXPECT_EQ(listMenu(c.mode, c.kind), c.menu) << c.mode.programKind << " " << c.kind;
    // The effect flag makes no difference in console mode. Theatre has a menu of its own only for
    // scenes and dj only for effects; otherwise they share the manager's.
    const struct { Mode mode; bool effect; unsigned menu; } buttons[] = {
        {console, false, ConsoleButton}, {console, true, ConsoleButton}, {manager, false, SceneButton},
        {manager, true, EffectButton}, {theatre, false, SceneButtonTheatre}, {theatre, true, EffectButton},
        {dj, true, EffectButtonDJ}, {dj, false, SceneButton},
    };
    for (const auto& c : buttons)
        EXPECT_EQ(buttonMenu(c.mode, c.effect), c.menu) << c.mode.programKind << " " << c.effect;

    // The menus are looked up by id below, so they have to be registered first.
    registerShowMenus();
    const struct { unsigned menu; size_t entries; unsigned first; } tables[] = {
        {SceneButton, 9, CmdSceneEdit}, {EffectButton, 9, CmdSceneEdit}, {ConsoleButton, 5, CmdSceneEdit},
        {ListScenesManager, 5, CmdSceneCreate}, {ListScenes, 2, CmdSceneCreate}, {GroupLabel, 2, CmdGroupEdit},
        {SceneButtonTheatre, 5, CmdSceneEdit}, {UniverseTile, 2, CmdUniverseEdit}, {ControllerTile, 2, CmdControllerEdit},
    };
    for (const auto& t : tables) {
        VNPopupMenu m(t.menu);
        // Asserted rather than expected: front() must not be called on a menu that was not found.
        ASSERT_TRUE(m.isValid()) << t.menu;
        EXPECT_EQ(m.items().size(), t.entries) << t.menu;
        EXPECT_EQ(m.items().front().id, t.first) << t.menu;
    }
    EXPECT_STREQ(VNPopupMenu(EffectButton).items()[5].text, "&Create scene from effect");
}

TEST(SceneListPlan, GroupsShowTheirScenesOnceUnderALabel)
{
    // Owns the scenes, since the groups and the plan hold plain pointers. Growth of the vector
    // moves the owners, not the scenes, so earlier pointers stay valid.
    std::vector<std::unique_ptr<DMXScene>> own;
    auto scene = [&](bool effect) {
        own.push_back(std::make_unique<DMXScene>());
        own.back()->effect(effect);
        return own.back().get();
    };
    DMXScene *a = scene(false), *b = scene(false), *c = scene(false), *d = scene(false), *e = scene(true);
    DMXSceneGroup songs, empty, fx, unlisted;
    songs.add(c);
    songs.add(a);
    fx.add(e);
    unlisted.add(d);   // its group is not in the show's list
    // In order: scenes, effects, scene groups, effect groups.
    SceneListInput in{{a, b, c, d}, {e}, {&songs, &empty}, {&fx}};
    using I = SceneListItem;
    // The last member marks an item as belonging to the effects.
    const I brk{I::Break}, ebrk{I::Break, nullptr, nullptr, true};

    EXPECT_EQ(planSceneList(1, false, false, in),
              (std::vector<I>{brk, {I::Scene, a}, {I::Scene, b}, {I::Scene, c}, {I::Scene, d}}));
    // Ungrouped scenes come first. d is among them because its group is not listed, and the empty
    // group gets neither label nor break. Within songs the group's own order counts: c before a.
    EXPECT_EQ(planSceneList(1, true, true, in),
              (std::vector<I>{{I::Header}, brk, {I::Scene, b}, {I::Scene, d}, brk, {I::Group, nullptr, &songs}, brk,
                              {I::Scene, c}, {I::Scene, a}}));
    // The only effect is in a group, so the ungrouped run is empty. Its opening break stays, which
    // is why two breaks stand in a row.
    EXPECT_EQ(planSceneList(2, false, true, in),
              (std::vector<I>{ebrk, ebrk, {I::Group, nullptr, &fx, true}, ebrk, {I::Scene, e, nullptr, true}}));
    auto both = planSceneList(0, true, false, in);
    // Header, break and four scenes fill 0 to 5; the effects add their own header at 6, a break at
    // 7 and e at 8.
    ASSERT_EQ(both.size(), 9u);
    EXPECT_EQ(both[6], (I{I::Header, nullptr, nullptr, true}));
    EXPECT_EQ(both[8], (I{I::Scene, e, nullptr, true}));
}
