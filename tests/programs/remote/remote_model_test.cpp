// The remote's button lists without windows: layout, group backgrounds,
// hit tests, scroll clamps and the decoder of the manager's notifications.
#include <gtest/gtest.h>
#include "interfaces/clients/KestromProtocol.h"
#include "programs/remote/EffectListModel.h"
#include "programs/remote/KestpilotCore.h"

namespace {

using vexa::VXMsg;
using vexa::VXMsgField;

// Pins the geometry of one group, from which drawing and hit testing both take their rectangles.
// Group 5 is never announced: setButton makes it when its first button arrives.
TEST(EffectListModel, SevenButtonsIn330PixelsMakeThreeRowsOfThree)
{
    EffectListModel m;
    for (int i = 0; i < 7; ++i) m.setButton(5, 100 + i, "S", 0, 0, 0);
    m.layout({0, 0, 330, 500}, 14);
    const auto& g = m.groups()[0];
    // Buttons are 96 wide and start every 100 pixels from x = 4. A fourth in a row would run from
    // 304 to 400, past the width of 330, so it wraps to the next row.
    const std::vector<int> xs = {4, 104, 204, 4, 104, 204, 4};
    // Rows start below the group's name line: 14 + 2 x 3.
    const std::vector<int> ys = {20, 20, 20, 47, 47, 47, 74};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(g.buttons[i].rect.left, xs[i]) << i;
        EXPECT_EQ(g.buttons[i].rect.top, ys[i]) << i;
        EXPECT_EQ(g.buttons[i].rect.right - g.buttons[i].rect.left, 96);
        EXPECT_EQ(g.buttons[i].rect.bottom - g.buttons[i].rect.top, 24);
    }
    // The last row starts at 74 and is 24 tall, and 3 pixels follow it: 74 + 24 + 3 = 101. With a
    // single group this is also the whole content height.
    EXPECT_EQ(g.rect, (RemoteRect{0, 0, 330, 101}));
    EXPECT_EQ(m.contentHeight(), 101);
}

// Groups are held in order of arrival, so groups()[2] is the group with id 9. The background
// follows that position: the 0x123456 passed on a first announcement is not used.
TEST(EffectListModel, GroupsAlternateTheirBackgroundAndUnknownGroupsAreNameless)
{
    EffectListModel m;
    m.setGroup(1, "A", 0x111111, 0x123456, false);
    m.setGroup(2, "B", 0x222222, 0x123456, false);
    m.setButton(9, 1, "x", 0, 0, 0);   // group 9 never announced
    ASSERT_EQ(m.groups().size(), 3u);
    EXPECT_EQ(m.groups()[0].bgColour, 0x646464u);
    EXPECT_EQ(m.groups()[1].bgColour, 0x505050u);
    EXPECT_EQ(m.groups()[2].bgColour, 0x646464u);
    EXPECT_EQ(m.groups()[2].name, "");
    EXPECT_EQ(m.groups()[2].textColour, 0xFFFFFFu);
    // Announced again: kept as it was unless an update is asked; an update
    // takes the colour passed.
    m.setGroup(1, "A2", 0, 0x0000FF, false);
    EXPECT_EQ(m.groups()[0].name, "A");
    m.setGroup(1, "A2", 0, 0x0000FF, true);
    EXPECT_EQ(m.groups()[0].name, "A2");
    EXPECT_EQ(m.groups()[0].bgColour, 0x0000FFu);
}

// The emptied group keeps its place in groups(), so the indexes of later groups do not shift. Its
// rectangle is the default one and it takes no height, which lets group 2 start at 0.
TEST(EffectListModel, RemovingTheLastButtonLeavesAnUndrawnGroup)
{
    EffectListModel m;
    m.setButton(1, 10, "a", 0, 0, 0);
    m.setButton(2, 20, "b", 0, 0, 0);
    m.removeButton(10);
    m.layout({0, 0, 200, 200}, 10);
    ASSERT_EQ(m.groups().size(), 2u);
    EXPECT_EQ(m.groups()[0].rect, RemoteRect());
    EXPECT_EQ(m.groups()[1].rect.top, 0);
    EXPECT_EQ(m.find(10), nullptr);
}

TEST(EffectListModel, HitTestsFollowTheScroll)
{
    EffectListModel m;
    m.setButton(1, 10, "a", 0, 0, 0);
    m.setButton(1, 11, "b", 2, 0, 0);
    m.layout({0, 0, 330, 100}, 14);
    struct Case {
        int x, y, scrollY;
        int id;   // 0: nothing
    };
    // Button 10 covers x 4 to 100 and y 20 to 44, button 11 starts at x = 104. So x = 101 falls in
    // the gap and y = 5 on the name line. The scroll is added to y: 1 + 20 = 21 hits button 10,
    // while 21 + 30 = 51 lies below the row.
    for (const Case& c : std::vector<Case>{{5, 21, 0, 10}, {105, 30, 0, 11}, {101, 30, 0, 0}, {5, 5, 0, 0},
                                           {5, 1, 20, 10}, {5, 21, 30, 0}}) {
        // hit gives null for a miss, which the table writes as id 0.
        const EffectListModel::Button* b = m.hit(c.x, c.y, 0, c.scrollY);
        EXPECT_EQ(b ? b->id : 0, c.id) << c.x << "," << c.y << " scroll " << c.scrollY;
    }
    EXPECT_EQ(EffectListModel::frameColour(0), 0x000000u);
    EXPECT_EQ(EffectListModel::frameColour(1), 0x00FFFFu);
    EXPECT_EQ(EffectListModel::frameColour(2), 0x00FF00u);
    EXPECT_EQ(EffectListModel::frameColour(3), 0x0000FFu);
}

TEST(RemoteScroll, PositionsStayWithinTheRange)
{
    struct Case {
        int content, client, asked, expected;
    };
    // The last position is content less client, 1000 - 300 = 700, and never below 0. For the very
    // long content the end is 23233, a third of 70000 - 300 = 69700 rounded down, so a position is
    // not always a count of pixels.
    for (const Case& c : std::vector<Case>{{100, 300, 50, 0},   // content shorter than the page
                                           {1000, 300, 50, 50},
                                           {1000, 300, 900, 700},
                                           {1000, 300, -5, 0},
                                           {70000, 300, 100000, 23233}}) {
        RemoteScroll s;
        s.update(c.content, c.client);
        EXPECT_EQ(s.setPosition(c.asked), c.expected) << c.content << "/" << c.client << " asked " << c.asked;
        EXPECT_GE(s.position(), 0);
    }
    // Shrinking content pulls the position back.
    RemoteScroll s;
    s.update(1000, 300);
    s.setPosition(700);
    // The range is now 400 - 300 = 100, so update itself must clamp the old 700 without another
    // setPosition.
    s.update(400, 300);
    EXPECT_EQ(s.position(), 100);
}

// Keeps each list change in order, so a test can check how often and in what order the core asks
// for redraws, not just the final lists.
class RecordingView : public KestpilotView {
public:
    void setStatusText(const vexa::VXString& t) override { status = t; }
    void listChanged(int kind) override { changes.push_back(kind); }
    vexa::VXString status;
    std::vector<int> changes;
};

VXMsg notify(int action, std::vector<VXMsgField> fields)
{
    VXMsg m(kestrom::MSG_NOTIFY);
    m.add(VXMsgField(kestrom::FIELD_ACTION, action));
    for (auto& f : fields) m.add(f);
    return m;
}

VXMsg sceneMsg(int action, int kind, int id, int group, int state, const char* name)
{
    // Field 17 picks the list, 11 is the button's id and 181 its group; 84 is the background
    // checked below.
    return notify(action, {VXMsgField(17, kind), VXMsgField(11, id), VXMsgField(87, name), VXMsgField(174, state),
                           VXMsgField(83, 0xFFFFFFu), VXMsgField(84, 0x336699u), VXMsgField(181, group)});
}

TEST(KestpilotDecoder, NotificationsFillTheListsAndHoldRedrawsDuringALoad)
{
    // The core holds a pointer to the view, so the view is declared first and outlives it.
    RecordingView view;
    KestpilotCore core(&view);
    core.handleNotification(notify(11, {VXMsgField(17, 1), VXMsgField(11, 4), VXMsgField(87, "Songs")}));
    core.handleNotification(sceneMsg(3, 1, 1, 4, 0, "Intro"));
    core.handleNotification(sceneMsg(3, 2, 7, 0, 0, "Strobe"));
    // Action 2 changes the button that action 3 added: same id, state now 2.
    core.handleNotification(sceneMsg(2, 1, 1, 4, 2, "Intro"));
    // One entry for each notification, the group's announcement included.
    EXPECT_EQ(view.changes, (std::vector<int>{1, 1, 2, 1}));
    ASSERT_NE(core.list(1).find(1), nullptr);
    EXPECT_EQ(core.list(1).find(1)->state, 2);
    EXPECT_EQ(core.list(1).find(1)->bgColour, 0x336699u);
    EXPECT_EQ(core.list(1).groups()[0].name, "Songs");
    EXPECT_NE(core.list(2).find(7), nullptr);

    // Not 530, no action, an unknown action: nothing happens.
    view.changes.clear();
    // Field 47 carries the action, here 4, a removal; only the message id 531 keeps it from being
    // acted on.
    VXMsg other(531);
    other.add(VXMsgField(47, 4));
    other.add(VXMsgField(11, 1));
    core.handleNotification(other);
    core.handleNotification(VXMsg(kestrom::MSG_NOTIFY));
    core.handleNotification(notify(5, {VXMsgField(11, 1)}));
    // Action 1 is the manager's regular keep-alive, so it must not cause a redraw.
    core.handleNotification(notify(1, {}));
    EXPECT_TRUE(view.changes.empty());
    EXPECT_NE(core.list(1).find(1), nullptr);

    // A load: cleared and redrawn at 7, silent until 8, then both lists once.
    core.handleNotification(notify(7, {}));
    EXPECT_EQ(view.changes, (std::vector<int>{1, 2}));
    EXPECT_TRUE(core.holdRedraw());
    EXPECT_EQ(core.list(1).find(1), nullptr);
    view.changes.clear();
    core.handleNotification(notify(11, {VXMsgField(17, 1), VXMsgField(11, 4), VXMsgField(87, "Songs")}));
    core.handleNotification(sceneMsg(3, 1, 1, 4, 0, "Intro"));
    // Action 4 removes "Intro" while redraws are held; the lists still change, so only "Verse" is
    // left at the end.
    core.handleNotification(sceneMsg(4, 1, 1, 4, 0, "Intro"));
    core.handleNotification(sceneMsg(3, 1, 2, 4, 0, "Verse"));
    EXPECT_TRUE(view.changes.empty());
    core.handleNotification(notify(8, {VXMsgField(20, "show.hsq")}));
    EXPECT_EQ(view.changes, (std::vector<int>{1, 2}));
    EXPECT_FALSE(core.holdRedraw());
    EXPECT_EQ(core.list(1).groups()[0].name, "Songs");
    EXPECT_EQ(core.list(1).groups()[0].buttons.size(), 1u);

    // Missing fields take their defaults: kind 0 is the effects list,
    // background 0x505050.
    core.handleNotification(notify(3, {VXMsgField(11, 30)}));
    ASSERT_NE(core.list(2).find(30), nullptr);
    EXPECT_EQ(core.list(2).find(30)->bgColour, 0x505050u);
    core.handleNotification(notify(6, {}));
    EXPECT_EQ(core.list(2).find(30), nullptr);
}

// The status starts as "Searching" before any link. Losing the link passes the new text to the
// view and drops the buttons.
TEST(KestpilotDecoder, ALinkThatGoesDownEmptiesTheLists)
{
    RecordingView view;
    KestpilotCore core(&view);
    EXPECT_EQ(core.statusText(), "Searching");
    core.handleNotification(sceneMsg(3, 1, 1, 0, 0, "Intro"));
    core.connectionChanged(false);
    EXPECT_EQ(view.status, "Disconnected");
    EXPECT_EQ(core.list(1).find(1), nullptr);
}

}  // namespace
