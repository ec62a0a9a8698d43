/*
 * Edits the name and label colour of one group. The values are copied from the group into members
 * before the fields are first filled, change there while the dialog is open, and go back to the
 * group only in OnOK(), under the app lock. Cancelling therefore leaves the group as it was.
 */
#include "ui/dialogs/EditGroupDialog.h"

#include "manager/Kestlib.h"
#include "model/DMXScene.h"
#include "platform/vexaframe/SelectColor.h"

namespace {

const DlgTemplate kGroupTemplate{
    880, "Edit Group", 225, 73,
    {
        {-1, DlgKind::Label, "Name:", 7, 10, 22, 8},
        {1011, DlgKind::Edit, "", 51, 7, 167, 14},
        {-1, DlgKind::Label, "Colour:", 7, 29, 34, 8},
        {1020, DlgKind::ColorStatic, "Static", 51, 24, 123, 19, DLG_CENTER | DLG_BORDER},
        {1017, DlgKind::Button, "Select", 187, 26, 31, 14},
        {IDOK, DlgKind::DefButton, "OK", 58, 52, 50, 14, DLG_GROUP},
        {IDCANCEL, DlgKind::Button, "Cancel", 118, 52, 50, 14},
    }};

constexpr COLORREF kSampleBackground = 0x646464;

} // namespace

const DlgTemplate& EditGroupDialog::layout() { return kGroupTemplate; }

EditGroupDialog::EditGroupDialog(DMXSceneGroup* group, QWidget* parent)
    : KestDialog(kGroupTemplate, parent), m_group(group)
{
    onCommandRange(100, 9000, [this](int id) { OnButtonClicked(id); });
    routeFieldChanges({{1011, DlgEvent::Changed}});
}

EditGroupDialog::~EditGroupDialog() = default;

BOOL EditGroupDialog::OnInitDialog()
{
    if (m_group) {
        m_color = m_group->fgColor();
        m_name = m_group->name();
    }
    return KestDialog::OnInitDialog();
}

// Works in both directions, so each exchange also repaints the sample with the current name and
// colour and keeps OK disabled while the name is empty.
void EditGroupDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, 1011, m_name);
    m_sample.SetBackgroundColor(kSampleBackground);
    m_sample.SetTextColor(m_color);
    m_sample.SetWindowText(m_name);
    EnableControl(IDOK, !m_name.empty());
}

void EditGroupDialog::OnButtonClicked(int id)
{
    // The typed name is read first; otherwise the write-back after a colour was picked would put
    // the old name over it.
    UpdateData(TRUE);
    if (id == 1017 && SelectColor(m_color, window()))
        UpdateData(FALSE);
}

void EditGroupDialog::OnOK()
{
    // An empty name keeps the dialog open and the group untouched.
    if (!UpdateData(TRUE) || m_name.empty())
        return;
    if (m_group) {
        // Remote clients read the groups' names under the app lock.
        vexa::VXThreadMutexGuard app(theMgrBase.appLock());
        m_group->name(m_name);
        m_group->fgColor(m_color);
    }
    theMgrBase.configChanged();
    EndDialog(IDOK);
}
