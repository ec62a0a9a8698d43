// The channel and range dialogs through the in-memory host: ranges added,
// edited and removed through nested range dialogs, the enable rules, and
// what OK writes into the channel.
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "ui/dialogs/EditChannelDialog.h"

using vexa::VXString;

namespace {

// The range dialog as the user fills it: a start, a name, then OK.
DialogUser::Driver rangeWith(int start, const char* name = "")
{
    return [=](CDialog&, MemoryDlgHost& h) {
        h.type(1022, VXString::valueOf(start));
        h.type(1011, name);
        h.click(IDOK);
    };
}

std::vector<VXString> spans(const MemoryDlgHost& h)
{
    std::vector<VXString> out;
    for (int r = 0; r < h.listRowCount(1018); ++r)
        out.push_back(h.listCell(1018, r, 0) + "-" + h.listCell(1018, r, 1));
    return out;
}

} // namespace

TEST(ChannelDialog, AddEditAndRemoveRanges)
{
    DialogUser user;
    DMXChannel ch(DMXChannel::VariableType);
    ch.name("Effects");
    Shown<EditChannelDialog> s(&ch);
    MemoryDlgHost& h = s.host;
    EXPECT_EQ(h.caption(), "Edit Channel");
    EXPECT_EQ(h.comboCount(1019), 20);
    EXPECT_EQ(h.comboSelection(1019), DMXChannel::VariableType);
    EXPECT_EQ(h.getText(1011), "Effects");
    EXPECT_EQ(column(h, 1018, 0).size(), 0u);
    EXPECT_EQ(h.listOptions(1018), 0x80000u);

    user.then(rangeWith(0, "Off"));
    user.then(rangeWith(100, "Slow"));
    user.then(rangeWith(200, "Fast"));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(h.click(1024));
    EXPECT_EQ(spans(h), (std::vector<VXString>{"0-99", "100-199", "200-255"}));
    EXPECT_EQ(column(h, 1018, 2), (std::vector<VXString>{"Off", "Slow", "Fast"}));

    // Edit and remove need a selected row.
    EXPECT_FALSE(h.isEnabled(1025));
    h.clickRow(1018, 0);
    EXPECT_TRUE(h.isEnabled(1025));
    h.clickRow(1018, -1);
    EXPECT_FALSE(h.isEnabled(1026));

    // Editing the first range's start to one that another has restores it.
    h.clickRow(1018, 0);
    user.then(rangeWith(100, "Moved"));
    h.click(1025);
    EXPECT_EQ(spans(h), (std::vector<VXString>{"0-99", "100-199", "200-255"}));
    EXPECT_EQ(column(h, 1018, 2)[0], "Off");

    // A double click edits too; a new start re-sorts and re-tiles.
    user.then(rangeWith(150, "Medium"));
    h.dblClickRow(1018, 1);
    EXPECT_EQ(spans(h), (std::vector<VXString>{"0-149", "150-199", "200-255"}));

    // Adding a range that starts past the top changes nothing.
    user.then(rangeWith(300));
    h.click(1024);
    EXPECT_EQ(spans(h), (std::vector<VXString>{"0-149", "150-199", "200-255"}));

    h.clickRow(1018, 1);
    h.click(1026);
    EXPECT_EQ(spans(h), (std::vector<VXString>{"0-199", "200-255"}));

    // A cancelled range dialog adds nothing.
    h.click(1024);
    EXPECT_EQ(h.listRowCount(1018), 2);

    ASSERT_TRUE(h.click(IDOK));
    EXPECT_EQ(h.endResult(), IDOK);
    ASSERT_EQ(ch.rangeCount(), 2);
    EXPECT_EQ(ch.getRange(0)->end(), 199);
    EXPECT_EQ(ch.getRange(1)->name(), "Fast");
    EXPECT_EQ(ch.getRange(1)->end(), 255);
}

TEST(ChannelDialog, EnableRulesFollowTheType)
{
    DialogUser user;
    DMXChannel ch(DMXChannel::Mode);
    ch.addRange(DMXChannelRange(0, 127, 0, "A"));
    ch.addRange(DMXChannelRange(128, 255, 0, "B"));
    Shown<EditChannelDialog> s(&ch);
    MemoryDlgHost& h = s.host;
    EXPECT_TRUE(h.isEnabled(1024));
    EXPECT_FALSE(h.isEnabled(1021));
    EXPECT_TRUE(h.isEnabled(IDOK));

    h.selectCombo(1019, DMXChannel::Unknown);
    EXPECT_FALSE(h.isEnabled(IDOK));
    h.selectCombo(1019, DMXChannel::Fixed);
    EXPECT_TRUE(h.isEnabled(1021));
    EXPECT_FALSE(h.isEnabled(1024));

    // A Mode channel without ranges cannot be confirmed.
    h.selectCombo(1019, DMXChannel::Mode);
    h.clickRow(1018, 0);
    h.click(1026);
    h.clickRow(1018, 0);
    h.click(1026);
    EXPECT_EQ(h.listRowCount(1018), 0);
    EXPECT_FALSE(h.isEnabled(IDOK));

    // Dimmer: the range buttons go off and OK stores no ranges.
    h.selectCombo(1019, DMXChannel::Dimmer);
    EXPECT_FALSE(h.isEnabled(1024));
    EXPECT_TRUE(h.isEnabled(IDOK));
    h.click(IDOK);
    EXPECT_EQ(ch.type(), DMXChannel::Dimmer);
    EXPECT_EQ(ch.rangeCount(), 0);
}

TEST(ChannelDialog, FixedValueAboveTheTopIsRefused)
{
    DialogUser user;
    DMXChannel ch(DMXChannel::Fixed);
    ch.fixedValue(10);
    Shown<EditChannelDialog> s(&ch);
    MemoryDlgHost& h = s.host;
    h.setText(1021, "300");
    h.click(IDOK);
    EXPECT_FALSE(h.ended());
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(ch.fixedValue(), 10);
    h.setText(1021, "255");
    h.click(IDOK);
    EXPECT_TRUE(h.ended());
    EXPECT_EQ(ch.fixedValue(), 255);
}

TEST(ChannelDialog, ColoursAndCancel)
{
    DialogUser user;
    DMXChannel ch(DMXChannel::Gobo);
    ch.color(0x0000FF);
    Shown<EditChannelDialog> s(&ch);
    MemoryDlgHost& h = s.host;
    EXPECT_EQ(h.backgroundColor(1020), 0x0000FFu);
    user.colors = {0x00FF00, 0x123456};
    h.click(1017);
    h.click(1022);
    EXPECT_EQ(h.backgroundColor(1020), 0x00FF00u);
    EXPECT_EQ(h.backgroundColor(1023), 0x123456u);
    h.pressEscape();
    EXPECT_EQ(ch.color(), 0x0000FFu);   // cancel writes nothing
}

TEST(RangeDialog, ColourModeRangesNeedColoursWhenStatic)
{
    DialogUser user;
    DMXChannelRange r(20, 40, DMXChannelRange::Variable, "Rainbow");
    Shown<EditRangeDialog> s(&r, DMXChannel::ColorMode);
    MemoryDlgHost& h = s.host;
    EXPECT_TRUE(h.isChecked(1015));
    EXPECT_TRUE(h.isEnabled(IDOK));
    EXPECT_FALSE(h.isEnabled(1019));
    h.click(1015);   // static: needs a colour
    EXPECT_FALSE(h.isEnabled(IDOK));
    user.colors = {0x0000FF, 0x00FF00};
    h.click(1016);
    h.click(1016);
    EXPECT_TRUE(h.isEnabled(IDOK));
    EXPECT_EQ(h.listRowCount(1018), 2);
    EXPECT_EQ(h.listCellBackground(1018, 1, 1), 0x00FF00u);
    EXPECT_EQ(h.listCell(1018, 1, 1), " ");
    h.clickRow(1018, 0);
    h.click(1020);
    EXPECT_EQ(s.dialog.colors(), (std::vector<COLORREF>{0x00FF00}));
    h.click(1039);   // shutter open
    h.type(1022, "-1");
    EXPECT_FALSE(h.isEnabled(IDOK));
    h.type(1022, "30");
    h.click(IDOK);
    EXPECT_EQ(r.start(), 30);
    EXPECT_EQ(r.end(), 30);
    EXPECT_EQ(r.type(), DMXChannelRange::Static);
    EXPECT_EQ(r.shutter(), 2);
    ASSERT_EQ(r.getColorCount(), 1);
    EXPECT_EQ(r.color(0), 0x00FF00u);

    // Any other channel type: the colour controls stay off.
    DMXChannelRange g;
    Shown<EditRangeDialog> other(&g, DMXChannel::Gobo);
    EXPECT_FALSE(other.host.isEnabled(1018));
    EXPECT_FALSE(other.host.isEnabled(1016));
    EXPECT_TRUE(other.host.isEnabled(IDOK));
}
