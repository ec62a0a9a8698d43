// The dialog layer: one small editing dialog driven by the in-memory host
// (its rules without widgets), by the modal driver (nested dialogs), and
// by QTest on the real QDialog.
#include "platform/vexaframe/CColorListCtrl.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "platform/vexaframe/VFDialogHosts.h"
#include "tests/ui/QtTestEnv.h"
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// DLG_GROUP on 1037 starts the radio group that runs through 1039, and DLG_MULTISEL lets the list
// hold two selected rows at once. The handlers, the data exchange and the tests address controls
// by these ids, so changing one here means changing it there too.
const DlgTemplate kSample{
    880, "Edit Sample", 225, 120,
    {
        {-1, DlgKind::Label, "Name:", 7, 10, 22, 8},
        {1011, DlgKind::Edit, "", 51, 7, 167, 14},
        {1022, DlgKind::Edit, "", 51, 24, 40, 14, DLG_NUMBER},
        {1015, DlgKind::CheckBox, "Variable", 100, 24, 60, 10},
        {1037, DlgKind::Radio, "None", 7, 40, 33, 10, DLG_GROUP},
        {1038, DlgKind::Radio, "Closed", 45, 40, 37, 10},
        {1039, DlgKind::Radio, "Open", 90, 40, 33, 10},
        {1019, DlgKind::DropList, "", 130, 40, 80, 60},
        {1018, DlgKind::List, "", 7, 55, 150, 40, DLG_MULTISEL},
        {1020, DlgKind::ColorStatic, "Static", 160, 55, 50, 19, DLG_BORDER},
        {1025, DlgKind::Button, "Edit", 160, 78, 50, 14},
        {1017, DlgKind::Button, "Select", 7, 100, 40, 14},
        {IDOK, DlgKind::DefButton, "OK", 58, 100, 50, 14},
        {IDCANCEL, DlgKind::Button, "Cancel", 118, 100, 50, 14},
    }};

// Holds the edited values as plain fields and moves them through DoDataExchange: UpdateData(true)
// reads the controls into the fields, UpdateData(false) writes them back. Handlers call it so that
// colours and enabled states follow each edit.
struct SampleDialog : CDialog {
    vexa::VXString name = "Group 1";
    int start = 10;
    BOOL variable = FALSE;
    // Zero-based position within the radio group: 1 is control 1038, "Closed".
    int shutter = 1;
    // Index into the strings added in OnInitDialog: 2 is "Dimmer".
    int type = 2;
    std::vector<int> clicks;   // ids that reached the range handler
    int nested = 0;            // result of the nested dialog
    DlgListCtrl list{*this, 1018};
    DlgComboBox types{*this, 1019};
    DlgColorStatic sample{*this, 1020};

    explicit SampleDialog(QWidget* parent = nullptr) : CDialog(kSample, parent)
    {
        // The first exchange picks up what the click changed; the second shows what follows from
        // it, such as the sample's text colour after the check box.
        onCommandRange(1000, 2000, [this](int id) {
            UpdateData(true);
            clicks.push_back(id);
            UpdateData(false);
        });
        onNotify(1011, DlgEvent::Changed, [this] { UpdateData(true); UpdateData(false); });
        // The selection is not kept in a field, so nothing is read here. The exchange only runs to
        // recount the selected rows for button 1025.
        onNotify(1018, DlgEvent::ListClick, [this] { UpdateData(false); });
        // DoModal returns once the inner dialog has ended, so nested is set before the outer
        // dialog goes on.
        onCommand(1017, [this] {
            SampleDialog inner;
            nested = inner.DoModal();
        });
    }
    BOOL OnInitDialog() override
    {
        // The strings go in before the base call because index 2 can only be selected once a third
        // string exists.
        for (const char* t : {"Unknown", "Fixed", "Dimmer"})
            types.AddString(t);
        list.InsertColumn(0, "From");
        list.InsertColumn(1, "Description");
        for (int i = 0; i < 3; ++i) {
            int row = list.InsertItem(i, vexa::VXString::valueOf(i * 10));
            list.SetItemText(row, 1, "Range " + vexa::VXString::valueOf(i));
        }
        list.SetCellBackgroundColor(2, 1, 0x0000FF);
        return CDialog::OnInitDialog();
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, 1011, name);
        DDX_Text(dx, 1022, start);
        DDX_Check(dx, 1015, variable);
        DDX_Radio(dx, 1037, shutter);
        DDX_CBIndex(dx, 1019, type);
        sample.SetBackgroundColor(0x646464);
        // From here on the code runs in both directions, after the DDX calls, so that on a read it
        // works with the values just taken from the controls.
        sample.SetTextColor(variable ? 0x00FF00 : 0xFFFFFF);
        EnableControl(IDOK, !name.empty());
        EnableControl(1025, list.GetSelectedCount() == 1);
    }
};

// Answers message boxes with IDOK and records their text, so a failed number check neither opens a
// window nor waits for a user.
struct ResponderGuard {
    std::vector<vexa::VXString> boxes;
    ResponderGuard()
    {
        setHtmlMessageBoxResponder([this](const vexa::VXString& html, unsigned) {
            boxes.push_back(html);
            return IDOK;
        });
    }
    // The responder is global and captures this, so it has to be removed before the object goes.
    ~ResponderGuard() { setHtmlMessageBoxResponder({}); }
};

} // namespace

TEST(DialogInMemory, InitWritesTheFieldsAndTheRulesFollowEdits)
{
    SampleDialog dlg;
    MemoryDlgHost host(kSample, dlg);
    host.showDialog(true);
    // Attaching fills the controls from the fields, which is why the checks below see the defaults
    // without any further call.
    dlg.attach(host);
    EXPECT_EQ(host.getText(1011), "Group 1");
    EXPECT_EQ(host.getText(1022), "10");
    EXPECT_TRUE(host.isChecked(1038));
    EXPECT_FALSE(host.isChecked(1037));
    EXPECT_EQ(host.comboSelection(1019), 2);
    EXPECT_EQ(host.listRowCount(1018), 3);
    EXPECT_EQ(host.listCell(1018, 1, 1), "Range 1");
    EXPECT_EQ(host.listCellBackground(1018, 2, 1), 0x0000FFu);
    EXPECT_EQ(host.backgroundColor(1020), 0x646464u);
    EXPECT_TRUE(host.isEnabled(IDOK));
    // No row is selected yet, and Edit needs exactly one.
    EXPECT_FALSE(host.isEnabled(1025));

    // Emptying the name disables OK: the click does not happen.
    EXPECT_TRUE(host.type(1011, ""));
    EXPECT_FALSE(host.isEnabled(IDOK));
    EXPECT_FALSE(host.click(IDOK));
    EXPECT_FALSE(host.ended());

    // One selected row enables Edit; a second (extending) disables it again.
    host.clickRow(1018, 1);
    EXPECT_TRUE(host.isEnabled(1025));
    host.clickRow(1018, 2, true);
    EXPECT_EQ(host.listSelection(1018), (std::vector<int>{1, 2}));
    EXPECT_FALSE(host.isEnabled(1025));

    // Radios of one group exclude each other; the range handler gets the id.
    host.click(1039);
    EXPECT_TRUE(host.isChecked(1039));
    EXPECT_FALSE(host.isChecked(1038));
    EXPECT_EQ(dlg.shutter, 2);
    host.click(1015);
    // Only these two ids arrive: the click on the disabled OK was dropped, and row clicks go
    // through onNotify instead.
    EXPECT_EQ(dlg.clicks, (std::vector<int>{1039, 1015}));
    EXPECT_EQ(dlg.variable, TRUE);
    EXPECT_EQ(host.textColor(1020), 0x00FF00u);   // the sample follows the field
}

TEST(DialogInMemory, BadNumbersKeepTheDialogOpen)
{
    ResponderGuard boxes;
    SampleDialog dlg;
    MemoryDlgHost host(kSample, dlg);
    host.showDialog(true);
    dlg.attach(host);
    host.type(1011, "Front");
    // No handler watches 1022, so "12x" is first parsed when Enter triggers OK. That is why
    // exactly one box is recorded.
    host.setText(1022, "12x");
    // True means that the key was taken, not that the dialog closed.
    EXPECT_TRUE(host.pressEnter());
    EXPECT_FALSE(host.ended());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(dlg.start, 10);   // left as it was
    // All digits, but above the 32-bit limit of 2147483647, so it is refused as well.
    host.setText(1022, "99999999999");
    host.click(IDOK);
    EXPECT_FALSE(host.ended());
    // Spaces around a number are accepted.
    host.setText(1022, " 42 ");
    host.click(IDOK);
    EXPECT_TRUE(host.ended());
    EXPECT_EQ(host.endResult(), IDOK);
    EXPECT_EQ(dlg.start, 42);
    EXPECT_EQ(dlg.name, "Front");
}

TEST(DialogInMemory, EscapeCancelsAndDisabledControlsTakeNoClicks)
{
    SampleDialog dlg;
    MemoryDlgHost host(kSample, dlg);
    host.showDialog(true);
    dlg.attach(host);
    EXPECT_FALSE(host.click(1025));   // disabled
    EXPECT_TRUE(dlg.clicks.empty());
    EXPECT_FALSE(host.click(4711));   // no such control
    host.pressEscape();
    EXPECT_TRUE(host.ended());
    EXPECT_EQ(host.endResult(), IDCANCEL);
    EXPECT_FALSE(host.type(1011, "late"));   // a closed dialog takes nothing
}

TEST(DialogModalDriver, RunsNestedModalDialogsWithoutWindows)
{
    int runs = 0;
    // The driver is called once for each modal run, nested ones included, and runs tells the outer
    // call from the inner.
    CDialog::setModalDriver([&](CDialog& d, MemoryDlgHost& host) {
        ++runs;
        if (runs == 1) {
            host.type(1011, "Outer");
            // This click calls the driver again and returns only after the inner dialog was
            // cancelled, so the OK below goes to the outer one.
            host.click(1017);            // opens the inner dialog
            host.click(IDOK);
        } else {
            host.pressEscape();          // the inner one is cancelled
        }
    });
    SampleDialog dlg;
    int r = dlg.DoModal();
    // The driver is process-wide and refers to the local runs. Left in place, it would outlive
    // that variable and also take over the DoModal calls of the Qt tests.
    CDialog::setModalDriver({});
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(dlg.nested, IDCANCEL);
    EXPECT_EQ(dlg.name, "Outer");
    EXPECT_EQ(dlg.host(), nullptr);   // no host once the modal run is over
}

TEST(DialogQt, ModalDialogDrivenByQTest)
{
    qtTestApp();
    SampleDialog dlg;
    bool checkedList = false;
    // DoModal blocks in its event loop, so the steps are queued beforehand and run once that loop
    // is turning. The captured locals stay alive because DoModal returns before they go.
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), "Edit Sample");
        auto edits = w->findChildren<QLineEdit*>();
        ASSERT_GE(edits.size(), 2);
        // The name field comes first because it precedes 1022 in the template.
        QLineEdit* name = edits[0];
        EXPECT_EQ(name->text(), "Group 1");
        // With everything selected, typing replaces "Group 1" instead of adding to it.
        name->selectAll();
        QTest::keyClicks(name, "Par 64");
        auto* list = w->findChild<CColorListCtrl*>();
        ASSERT_NE(list, nullptr);
        checkedList = list->GetItemCount() == 3 && list->GetItemText(2, 1) == "Range 2" &&
                      list->GetCellBackgroundColor(2, 1) == 0x0000FFu;
        QPushButton* ok = nullptr;
        // The dialog has several push buttons, so OK is picked by its caption.
        for (auto* b : w->findChildren<QPushButton*>())
            if (b->text() == "OK")
                ok = b;
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.name, "Par 64");
    EXPECT_TRUE(checkedList);
}

TEST(DialogQt, EscapeGivesCancelAndModelessEndsByHiding)
{
    qtTestApp();
    SampleDialog dlg;
    QTimer::singleShot(0, [] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);

    SampleDialog modeless;
    // Create builds the window hidden; ShowWindow has to follow.
    ASSERT_TRUE(modeless.Create());
    EXPECT_FALSE(modeless.IsWindowVisible());
    modeless.ShowWindow(true);
    EXPECT_TRUE(modeless.IsWindowVisible());
    // Ending a modeless dialog stores the result and hides the window but does not destroy it, so
    // it can be shown again until DestroyWindow.
    modeless.EndDialog(IDOK);
    EXPECT_FALSE(modeless.IsWindowVisible());
    EXPECT_EQ(modeless.result(), IDOK);
    modeless.ShowWindow(true);   // reused for the next task
    EXPECT_TRUE(modeless.IsWindowVisible());
    modeless.DestroyWindow();
}
