// The check-list dialog: ticks toggle only on the check box, Cancel keeps
// the caller's ticks, caption and prompt are the caller's. KEST_GRAB_DIR,
// when set, receives a picture of the open dialog.
#include "platform/vexaframe/CColorListCtrl.h"
#include "platform/vexaframe/VFDialogHosts.h"
#include "tests/ui/QtTestEnv.h"
#include "ui/dialogs/MultiSelectDialog.h"
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using Driver = std::function<void(CDialog&, MemoryDlgHost&)>;

// Keeps a modal driver installed for one scope. The destructor puts back an empty one, so a later
// DoModal() cannot call a lambda whose captured locals are gone, and the Qt test below gets a real
// window.
struct DriverGuard {
    explicit DriverGuard(Driver d) { CDialog::setModalDriver(std::move(d)); }
    ~DriverGuard() { CDialog::setModalDriver({}); }
};

vexa::VXStringArray items(std::initializer_list<const char*> texts)
{
    vexa::VXStringArray a;
    for (const char* t : texts)
        a.add(t);
    return a;
}

// The set is sized from the list and bit i takes the i-th value: {false, true, false} gives three
// bits with only bit 1 set.
vexa::VXFlags flags(std::initializer_list<bool> bits)
{
    vexa::VXFlags f(int(bits.size()));
    int i = 0;
    for (bool b : bits)
        f.setBit(i++, b);
    return f;
}

// The caller passes n, the number of items, and gets one bool per bit, so a mismatch can be
// compared as a whole vector.
std::vector<bool> bitsOf(const vexa::VXFlags& f, int n)
{
    std::vector<bool> out;
    for (int i = 0; i < n; ++i)
        out.push_back(f.getBit(i));
    return out;
}

} // namespace

TEST(MultiSelect, FillsTheListWithCallerTextsAndTicks)
{
    vexa::VXString caption, prompt;
    std::vector<int> states;
    std::vector<vexa::VXString> texts;
    // The driver runs inside DoModal(), while the list is filled. It copies what it sees into the
    // locals above, and its click on OK ends the modal run; the checks follow after that.
    DriverGuard g([&](CDialog&, MemoryDlgHost& host) {
        caption = host.caption();
        prompt = host.getText(MultiSelectDialog::IDC_PROMPT);
        for (int r = 0; r < host.listRowCount(MultiSelectDialog::IDC_LIST); ++r) {
            texts.push_back(host.listCell(MultiSelectDialog::IDC_LIST, r, 0));
            states.push_back(host.listItemStateImage(MultiSelectDialog::IDC_LIST, r));
        }
        host.click(IDOK);
    });
    MultiSelectDialog dlg("Select Effects", "Please select the effects for the current frame");
    dlg.setItems(items({"Chase", "Strobe", "Wave"}), flags({false, true, false}));
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(caption, "Select Effects");
    EXPECT_EQ(prompt, "Please select the effects for the current frame");
    EXPECT_EQ(texts, (std::vector<vexa::VXString>{"Chase", "Strobe", "Wave"}));
    // State image 1 is a ticked box and 0 an unticked one, so the flags {false, true, false} read
    // back as 0, 1, 0.
    EXPECT_EQ(states, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(dlg.stateImages().GetImageCount(), 3);
}

TEST(MultiSelect, ClicksToggleOnlyOnTheBox)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> clicks;   // row, x
        int end;
        std::vector<bool> expect;
    };
    // The x values probe the edges of the box: 0, 3, 5 and 15 toggle, while 16 and 40 do not. Each
    // case starts with only row 1 ticked, so a click at x 3 on row 0 ends as {true, true, false}.
    const Case cases[] = {
        {"box toggles", {{0, 3}}, IDOK, {true, true, false}},
        {"text only selects", {{0, 40}, {2, 16}}, IDOK, {false, true, false}},
        {"box twice is back", {{1, 0}, {1, 15}}, IDOK, {false, true, false}},
        {"untick and tick", {{1, 5}, {2, 5}}, IDOK, {false, false, true}},
        {"no row", {{-1, 3}}, IDOK, {false, true, false}},
        {"cancel keeps caller's ticks", {{0, 3}, {1, 3}}, IDCANCEL, {false, true, false}},
    };
    for (const Case& c : cases) {
        std::vector<int> shown;
        DriverGuard g([&](CDialog&, MemoryDlgHost& host) {
            for (auto [row, x] : c.clicks)
                host.clickRowAt(MultiSelectDialog::IDC_LIST, row, x);
            // The boxes are read after the clicks but before the closing button, while the dialog
            // is still open.
            for (int r = 0; r < 3; ++r)
                shown.push_back(host.listItemStateImage(MultiSelectDialog::IDC_LIST, r));
            host.click(c.end);
        });
        MultiSelectDialog dlg("T", "P");
        vexa::VXFlags ticks = flags({false, true, false});
        dlg.setItems(items({"a", "b", "c"}), ticks);
        int r = dlg.DoModal();
        // Ticks are fetched only after OK. After Cancel the set still holds what was handed to
        // setItems(), which shows that the clicks did not write through to it.
        if (r == IDOK)
            dlg.getFlags(ticks);
        EXPECT_EQ(bitsOf(ticks, 3), c.expect) << c.what;
        // Cancel is left out because the boxes then differ from the result: its clicks leave them
        // at 1, 0, 0 while the caller keeps {false, true, false}.
        if (c.end == IDOK) {
            std::vector<int> want;
            for (bool b : c.expect)
                want.push_back(b ? 1 : 0);
            EXPECT_EQ(shown, want) << c.what << ": the box shows the tick";
        }
    }
}

TEST(MultiSelect, NoItemsGiveAnEmptySet)
{
    DriverGuard g([](CDialog&, MemoryDlgHost& host) {
        EXPECT_EQ(host.listRowCount(MultiSelectDialog::IDC_LIST), 0);
        // Row 0 does not exist in an empty list, so this click must change nothing.
        host.clickRowAt(MultiSelectDialog::IDC_LIST, 0, 3);
        host.click(IDOK);
    });
    MultiSelectDialog dlg("T", "P");
    dlg.setItems({}, vexa::VXFlags());
    ASSERT_EQ(dlg.DoModal(), IDOK);
    // Bit 2 is set beforehand so that a count of 0 proves getFlags() replaces old content.
    vexa::VXFlags out(5);
    out.setBit(2);
    dlg.getFlags(out);
    EXPECT_EQ(out.count(), 0);
}

TEST(MultiSelectQt, MouseOnTheBoxTicksAndOnTheTextSelects)
{
    qtTestApp();
    MultiSelectDialog dlg("Select Groups", "Please select the groups for the current frame");
    dlg.setItems(items({"Front", "Back"}), flags({false, false}));
    bool seen = false;
    // DoModal() blocks, so the clicks are queued first and run once its event loop turns.
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), "Select Groups");
        auto* list = w->findChild<CColorListCtrl*>();
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(list->isHeaderHidden());
        QRect r0 = list->visualItemRect(list->topLevelItem(0));
        QRect r1 = list->visualItemRect(list->topLevelItem(1));
        // Item views take mouse events on their viewport, and visualItemRect() uses its
        // coordinates. An offset of 8 falls inside the box, 60 on the text.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r0.left() + 8, r0.center().y()));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r1.left() + 60, r1.center().y()));
        if (const char* dir = std::getenv("KEST_GRAB_DIR"))
            w->grab().save(QString(dir) + "/multi-select.png");
        seen = list->GetItemStateImage(0) == 1 && list->GetItemStateImage(1) == 0;
        for (auto* b : w->findChildren<QPushButton*>())
            if (b->text() == "OK")
                QTest::mouseClick(b, Qt::LeftButton);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(seen);
    vexa::VXFlags out;
    dlg.getFlags(out);
    EXPECT_EQ(bitsOf(out, 2), (std::vector<bool>{true, false}));
}
