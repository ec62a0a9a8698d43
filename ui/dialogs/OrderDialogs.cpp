/*
 * Shows devices, scenes or effects as list rows and lets the user move the selected ones. The base
 * class owns the list and the buttons, while each derived class keeps a vector of pointers,
 * supplies the cell texts and permutes the vector. A button click passes through planRowMove to
 * reorder, and writeRows then shows the permuted vector. That vector is a working copy, so the new
 * order reaches the manager or the panel only in OnOK.
 */
#include "ui/dialogs/OrderDialogs.h"

#include "manager/Kestlib.h"
#include "model/DMXDevice.h"
#include "model/DMXScene.h"

using vexa::VXString;

namespace {

const DlgTemplate kOrderTemplate{
    807, "Order Devices", 292, 184,
    {
        {1034, DlgKind::List, "", 7, 7, 219, 170, DLG_MULTISEL},
        {1035, DlgKind::Button, "Top", 228, 7, 57, 14},
        {1032, DlgKind::Button, "Up", 228, 23, 57, 14},
        {1033, DlgKind::Button, "Down", 228, 39, 57, 14},
        {1036, DlgKind::Button, "Bottom", 228, 55, 57, 14},
        {IDOK, DlgKind::DefButton, "Save", 228, 145, 57, 14},
        {IDCANCEL, DlgKind::Button, "Cancel", 228, 163, 57, 14},
    }};

} // namespace

// ---- shared

const DlgTemplate& OrderDialogBase::layout() { return kOrderTemplate; }

OrderDialogBase::OrderDialogBase(QWidget* parent) : KestDialog(kOrderTemplate, parent)
{
    onCommandRange(1000, 2000, [this](int id) { OnButtonClicked(id); });
    onNotify(1034, DlgEvent::ListClick, [this] { OnListClick(); });
}

void OrderDialogBase::fillList(const std::vector<VXString>& columns)
{
    for (size_t c = 0; c < columns.size(); ++c)
        m_list.InsertColumn(int(c), columns[c]);
    m_list.SetExtendedStyle(0x80000);
    m_list.DeleteAllItems();
    // Rows are created empty first, because writeRows only fills and selects rows that exist.
    for (int r = 0; r < rowCount(); ++r)
        m_list.InsertItem(r, "");
    writeRows(rowCount() > 0 ? std::vector<int>{0} : std::vector<int>{});
}

void OrderDialogBase::writeRows(const std::vector<int>& selected)
{
    for (int r = 0; r < rowCount(); ++r) {
        std::vector<VXString> texts = rowTexts(r);
        for (size_t c = 0; c < texts.size(); ++c)
            m_list.SetItemText(r, int(c), texts[c]);
        // The old selection refers to positions before the move, so it is cleared on each row
        // before the planned one is set.
        m_list.SetItemSelected(r, false);
    }
    for (int r : selected)
        m_list.SetItemSelected(r, true);
    if (!selected.empty())
        m_list.SetSelectionMark(selected.front());
    m_list.SetColumnWidth(0, -2);
}

// Up and Down follow the rule in planRowMove, which refuses the whole step if a selected row is
// already at that end. With 5 rows and rows 1 and 4 selected, Up is enabled and Down is not.
void OrderDialogBase::DoDataExchange(CDataExchange*)
{
    const int first = m_list.firstSelected();
    const int last = m_list.lastSelected();
    EnableControl(1032, first >= 1);
    EnableControl(1033, last >= 0 && last < m_list.GetItemCount() - 1);
}

void OrderDialogBase::OnListClick()
{
    if (m_list.GetSelectedCount() > 0)
        UpdateData(FALSE);
}

void OrderDialogBase::OnButtonClicked(int id)
{
    UpdateData(TRUE);
    RowMove move;
    switch (id) {
    case 1032: move = RowMove::Up; break;
    case 1033: move = RowMove::Down; break;
    case 1035: move = RowMove::Top; break;
    case 1036: move = RowMove::Bottom; break;
    // Other ids in the registered range end here, so move has a value whenever the plan is made.
    default: return;
    }
    RowMovePlan plan = planRowMove(move, rowCount(), m_list.selectedRows());
    if (plan.changed) {
        // The vector must be permuted before the rows are written, because rowTexts reads from it.
        // With 4 rows and row 2 selected, Up gives the order 0, 2, 1, 3 and selects row 1.
        reorder(plan.order);
        writeRows(plan.selected);
    }
    // The selection may now touch an end of the list, so Up and Down are judged again.
    UpdateData(FALSE);
}

// ---- devices

OrderDevicesDialog::OrderDevicesDialog(QWidget* parent, KestlibDeviceListPanel* list)
    : OrderDialogBase(parent), m_panel(list ? list : theMgrBase.m_deviceListWnd)
{
}

BOOL OrderDevicesDialog::OnInitDialog()
{
    m_devices.clear();
    if (m_panel) {
        vexa::VXList<DMXDevice*> shown;
        m_panel->getDeviceList(shown);
        for (auto it = shown.iterator(false); it.hasNext();)
            m_devices.push_back(it.next());
    }
    // The vector must be complete by now, since fillList takes the row count and texts from it.
    fillList({"Device", "Base", "Channels"});
    return OrderDialogBase::OnInitDialog();
}

std::vector<VXString> OrderDevicesDialog::rowTexts(int row) const
{
    const DMXDevice* d = m_devices[size_t(row)];
    return {d->name(), VXString::valueOf(d->base()), VXString::valueOf(d->getChannelCount(true))};
}

void OrderDevicesDialog::reorder(const std::vector<int>& order) { m_devices = applyRowOrder(m_devices, order); }

void OrderDevicesDialog::OnOK()
{
    UpdateData(TRUE);
    if (m_panel) {
        // The panel keeps ids, not this vector, so its list is emptied and refilled in the new
        // order before onRefresh.
        m_panel->clearDeviceIDList();
        for (const DMXDevice* d : m_devices)
            m_panel->addDeviceID(d->id());
    }
    theMgrBase.configChanged();
    if (m_panel)
        m_panel->onRefresh();
    EndDialog(IDOK);
}

// ---- scenes and effects

OrderScenesDialog::OrderScenesDialog(int kind, QWidget* parent, KestlibSceneListPanel* list)
    : OrderDialogBase(parent), m_kind(kind),
      m_panel(list ? list : kind == 1 ? theMgrBase.m_sceneListWnd : theMgrBase.m_effectListWnd)
{
}

BOOL OrderScenesDialog::OnInitDialog()
{
    m_scenes.clear();
    // Any other kind leaves the vector empty, and the dialog then has no rows.
    if (m_kind == 1 || m_kind == 2)
        for (auto it = m_kind == 1 ? theMgrBase.scenes() : theMgrBase.effects(); it.hasNext();)
            m_scenes.push_back(it.next());
    fillList({"Name"});
    return OrderDialogBase::OnInitDialog();
}

std::vector<VXString> OrderScenesDialog::rowTexts(int row) const { return {m_scenes[size_t(row)]->name()}; }

void OrderScenesDialog::reorder(const std::vector<int>& order) { m_scenes = applyRowOrder(m_scenes, order); }

void OrderScenesDialog::OnOK()
{
    UpdateData(TRUE);
    // Here the manager takes the order itself, so it is stored even when there is no panel to
    // refresh.
    theMgrBase.sceneSetOrder(m_kind, m_scenes);
    theMgrBase.configChanged();
    if (m_panel)
        m_panel->onRefresh();
    EndDialog(IDOK);
}
