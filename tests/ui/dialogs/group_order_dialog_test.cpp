// The group dialog and the two order dialogs on theMgrBase.
#include "tests/manager/app/AppTestSupport.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "ui/dialogs/EditGroupDialog.h"
#include "ui/dialogs/OrderDialogs.h"

using vexa::VXString;

namespace {

// A device list that shows the devices in a kept order.
struct OrderedDeviceList : RecordingDeviceList {
    // Resolves the ids on every call and skips those without a device, so `shown` may name devices
    // that no longer exist.
    void getDeviceList(vexa::VXList<DMXDevice*>& out) override
    {
        for (int id : shown)
            if (DMXDevice* d = DMXDevice::find(id))
                out.add(d, true);
    }
    // What the dialog writes back lands in `order`, apart from `shown`, so the test can compare
    // the result without altering the list that was displayed.
    void clearDeviceIDList() override { order.clear(); }
    void addDeviceID(int id) override { order.push_back(id); }
    std::vector<int> shown;
};

class GroupOrderDialogs : public AppFixture {
protected:
    // Reads the names from the manager in its current order, so it shows what was really stored
    // and not what a dialog displays.
    std::vector<VXString> sceneNames(bool effects)
    {
        std::vector<VXString> out;
        for (auto it = effects ? theMgrBase.effects() : theMgrBase.scenes(); it.hasNext();)
            out.push_back(it.next()->name());
        return out;
    }
    DialogUser user;
};

} // namespace

TEST_F(GroupOrderDialogs, GroupNameAndColour)
{
    DMXSceneGroup group;
    group.name("Songs");
    group.fgColor(0x00FFFF);
    Shown<EditGroupDialog> s(&group);
    MemoryDlgHost& h = s.host;
    EXPECT_EQ(h.caption(), "Edit Group");
    // Control 1020 is a preview: it shows the name in the group's colour and follows each edit
    // before anything is saved.
    EXPECT_EQ(h.getText(1020), "Songs");
    EXPECT_EQ(h.backgroundColor(1020), 0x646464u);
    EXPECT_EQ(h.textColor(1020), 0x00FFFFu);
    h.type(1011, "Enco<b>re");
    EXPECT_EQ(h.getText(1020), "Enco<b>re");   // at once, as typed
    h.type(1011, "");
    EXPECT_FALSE(h.isEnabled(IDOK));
    // An empty name has just disabled OK, so a valid one must be typed before the dialog can be
    // confirmed.
    h.type(1011, "Encore");
    // Queues the answer for the colour choice that the click on 1017 asks for.
    user.colors = {0x0000FF};
    h.click(1017);
    EXPECT_EQ(h.textColor(1020), 0x0000FFu);
    // Up to here only the preview has changed; the group and the manager's changed flag are
    // touched on OK.
    EXPECT_FALSE(theMgrBase.isChanged());
    h.click(IDOK);
    EXPECT_EQ(group.name(), "Encore");
    EXPECT_EQ(group.fgColor(), 0x0000FFu);
    EXPECT_TRUE(theMgrBase.isChanged());
}

TEST_F(GroupOrderDialogs, OrderDevicesMovesAndSaves)
{
    auto* u = new DMXUniverse();
    u->uuid("1a2b3c4d-0000-4000-8000-00000000000a");
    DMXUniverse::add(u);
    OrderedDeviceList list;
    for (int i = 0; i < 6; ++i) {
        addDevice(u, 10 + i, vexa::vxFormat("D%d", i).c_str(), 1 + 2 * i, {DMXChannel::Dimmer, DMXChannel::Red});
        list.shown.push_back(10 + i);
    }
    Shown<OrderDevicesDialog> s(nullptr, &list);
    MemoryDlgHost& h = s.host;
    EXPECT_EQ(h.caption(), "Order Devices");
    EXPECT_EQ(h.listColumnCount(1034), 3);
    // Row 3 is D3, with base 1 + 2 * 3 = 7 and two channels.
    EXPECT_EQ(h.listCell(1034, 3, 1), "7");
    EXPECT_EQ(h.listCell(1034, 3, 2), "2");
    EXPECT_EQ(h.listSelection(1034), (std::vector<int>{0}));
    EXPECT_FALSE(h.isEnabled(1032));   // row 0 cannot go up
    EXPECT_TRUE(h.isEnabled(1033));

    h.clickRow(1034, 2);
    // The third argument adds the row to the selection instead of replacing it, so rows 2 and 4
    // move together.
    h.clickRow(1034, 4, true);
    h.click(1035);
    EXPECT_EQ(column(h, 1034, 0), (std::vector<VXString>{"D2", "D4", "D0", "D1", "D3", "D5"}));
    EXPECT_EQ(h.listSelection(1034), (std::vector<int>{0, 1}));
    EXPECT_FALSE(h.isEnabled(1032));
    // The selection followed D2 and D4 to rows 0 and 1, so this moves the same two devices to the
    // bottom without another click.
    h.click(1036);
    EXPECT_EQ(column(h, 1034, 0), (std::vector<VXString>{"D0", "D1", "D3", "D5", "D2", "D4"}));
    EXPECT_EQ(h.listSelection(1034), (std::vector<int>{4, 5}));
    EXPECT_FALSE(h.isEnabled(1033));   // the last row cannot go down
    // D2 and D4 go up as a block from rows 4 and 5, and D5 drops below them.
    h.click(1032);
    EXPECT_EQ(column(h, 1034, 0), (std::vector<VXString>{"D0", "D1", "D3", "D2", "D4", "D5"}));

    // A click that leaves nothing selected keeps the rules as they were.
    h.clickRow(1034, -1);
    EXPECT_TRUE(h.isEnabled(1032));

    // Counted just before OK, so that refreshes from earlier steps do not matter.
    int refreshes = list.refreshes;
    h.click(IDOK);
    // Ids are written in row order; 13 comes before 12 because D3 now stands above D2.
    EXPECT_EQ(list.order, (std::vector<int>{10, 11, 13, 12, 14, 15}));
    EXPECT_EQ(list.refreshes, refreshes + 1);
    EXPECT_TRUE(theMgrBase.isChanged());
}

TEST_F(GroupOrderDialogs, OrderScenesRewritesTheListUnderTheLock)
{
    for (const char* n : {"Intro", "Verse", "Chorus", "Outro"})
        theMgrBase.sceneCreate(newScene(n, false, {fadeFrame(0.0, {})}));
    // Not shown by the dialog opened with 1, this effect is there to prove that rewriting the
    // scene order does not lose or move effects.
    theMgrBase.sceneCreate(newScene("Strobe", true, {fadeFrame(0.0, {})}));
    {
        Shown<OrderScenesDialog> s(1);
        MemoryDlgHost& h = s.host;
        EXPECT_EQ(h.caption(), "Order Devices");
        EXPECT_EQ(h.listColumnCount(1034), 1);
        EXPECT_EQ(column(h, 1034, 0), (std::vector<VXString>{"Intro", "Verse", "Chorus", "Outro"}));
        // Moving Outro to the top gives Outro, Intro, Verse, Chorus; row 1 is then Intro, and
        // moving it down swaps it with Verse.
        h.clickRow(1034, 3);
        h.click(1035);
        h.clickRow(1034, 1);
        h.click(1033);
        int refreshes = sceneList.refreshes;
        h.click(IDOK);
        EXPECT_EQ(sceneList.refreshes, refreshes + 1);
    }
    EXPECT_EQ(sceneNames(false), (std::vector<VXString>{"Outro", "Verse", "Intro", "Chorus"}));
    EXPECT_EQ(sceneNames(true), (std::vector<VXString>{"Strobe"}));

    // Cancel changes nothing.
    {
        Shown<OrderScenesDialog> s(1);
        // Chorus moves to the top in the dialog's rows only; the manager's list is written on OK,
        // which never comes.
        s.host.clickRow(1034, 3);
        s.host.click(1035);
        s.host.pressEscape();
    }
    EXPECT_EQ(sceneNames(false), (std::vector<VXString>{"Outro", "Verse", "Intro", "Chorus"}));
}

TEST_F(GroupOrderDialogs, AnEmptyEffectListStaysEmpty)
{
    Shown<OrderScenesDialog> s(2);
    EXPECT_EQ(s.host.listRowCount(1034), 0);
    EXPECT_FALSE(s.host.isEnabled(1033));
    // With no rows there is nothing to move, yet the click must do no harm and OK must still close
    // the dialog normally.
    s.host.click(1035);
    s.host.click(IDOK);
    EXPECT_EQ(s.host.endResult(), IDOK);
    EXPECT_TRUE(sceneNames(true).empty());
}
