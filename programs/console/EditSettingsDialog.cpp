/*
 * Lets the user pick the controller bound to the first universe and the channel mode. OnInitDialog
 * fills the two lists, and DoDataExchange moves the selections between the boxes and
 * m_controllerIndex and m_modeIndex. Add, Edit and Remove act on the manager at once and rebuild
 * the controller list, while the binding and the mode wait for OnOK. An index means something only
 * together with the array filled beside its box, so box and array must be filled in step.
 */
#include "programs/console/EditSettingsDialog.h"

#include "interfaces/DMXController.h"
#include "manager/Kestlib.h"
#include "model/DMXUniverse.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXThreadMutex.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "programs/console/ConsoleLayout.h"
#include "ui/dialogs/EditUniverseDialog.h"

namespace {

const DlgTemplate kSettingsTemplate{
    802, "Edit Settings", 250, 118,
    {
        {-1, DlgKind::Label, "Mode:", 7, 9, 40, 8},
        {EditSettingsDialog::IdMode, DlgKind::DropList, "", 50, 7, 193, 80},
        {-1, DlgKind::Label, "Select the controller to be used with the console:", 7, 30, 236, 8},
        {-1, DlgKind::Label, "Controller:", 7, 45, 40, 8},
        {EditSettingsDialog::IdController, DlgKind::DropList, "", 50, 43, 193, 80},
        {EditSettingsDialog::IdAddController, DlgKind::Button, "Add Controller", 50, 62, 58, 14},
        {EditSettingsDialog::IdEditController, DlgKind::Button, "Edit Controller", 111, 62, 58, 14},
        {EditSettingsDialog::IdRemoveController, DlgKind::Button, "Remove Controller", 172, 62, 71, 14},
        {IDOK, DlgKind::DefButton, "OK", 68, 95, 50, 14},
        {IDCANCEL, DlgKind::Button, "Cancel", 128, 95, 50, 14},
    }};

DMXUniverse* firstUniverse()
{
    auto it = DMXUniverse::iterator();
    return it.hasNext() ? it.next() : nullptr;
}

} // namespace

const DlgTemplate& EditSettingsDialog::layout() { return kSettingsTemplate; }

EditSettingsDialog::EditSettingsDialog(QWidget* parent) : CDialog(kSettingsTemplate, parent)
{
    onNotify(IdController, DlgEvent::SelChange, [this] { OnSelChangeController(); });
    // The range is wider than the three buttons and also spans the ids of both drop lists;
    // OnControllerCommand leaves through its default case for those.
    onCommandRange(1000, 2000, [this](int id) { OnControllerCommand(id); });
}

// Lists and indexes are filled before the base call at the end, so the values are ready when it
// runs.
BOOL EditSettingsDialog::OnInitDialog()
{
    fillControllerList();
    m_storedChannels = theMgrBase.storedConsoleChannels(16);
    m_modeBox.ResetContent();
    m_modeValues.clear();
    for (int v : consoleModeValues()) {
        m_modeBox.AddString(vexa::VXString::valueOf(v) + "-channel mode");
        m_modeValues.add(v);
    }
    m_modeIndex = consoleModeIndex(m_storedChannels);
    return CDialog::OnInitDialog();
}

// Rebuilds the box and m_controllers row by row, with a null at row 0. Controllers held by another
// universe are left out, so a row is not the manager's position: with A on another universe, B
// free and C on this one, the rows are "Not assigned", B, C, and m_controllerIndex becomes 2.
// Without a universe only free controllers are listed.
void EditSettingsDialog::fillControllerList()
{
    m_universe = firstUniverse();
    m_bound = nullptr;
    m_controllers.clear();
    m_controllerBox.ResetContent();
    m_controllerIndex = 0;
    m_controllerBox.AddString("Not assigned");
    m_controllers.add(nullptr);
    for (auto it = theMgrBase.controllerManager().controllers(); it.hasNext();) {
        DMXController* c = it.next();
        DMXUniverse* on = c->universe();
        if (on && on != m_universe) continue;
        if (on && on == m_universe) {
            m_controllerIndex = int(m_controllers.size());
            m_bound = c;
        }
        m_controllerBox.AddString(c->name());
        m_controllers.add(c);
    }
}

void EditSettingsDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_CBIndex(dx, IdController, m_controllerIndex);
    DDX_CBIndex(dx, IdMode, m_modeIndex);
    // Row 0 and a missing selection name no controller, so Edit and Remove are disabled for them.
    // This runs in both directions of the exchange, which is why OnSelChangeController needs no
    // more than UpdateData(TRUE).
    const bool real = m_controllerIndex >= 1 && m_controllerIndex < int(m_controllers.size());
    EnableControl(IdEditController, real);
    EnableControl(IdRemoveController, real);
}

DMXController* EditSettingsDialog::selectedController() const
{
    if (m_controllerIndex < 1 || m_controllerIndex >= int(m_controllers.size())) return nullptr;
    return m_controllers.get(m_controllerIndex);
}

void EditSettingsDialog::OnSelChangeController() { UpdateData(TRUE); }

void EditSettingsDialog::OnControllerCommand(int id)
{
    // Reads the boxes first: the refresh at the end writes both indexes back, and a mode picked
    // but not yet confirmed would otherwise be lost.
    UpdateData(TRUE);
    switch (id) {
    case IdEditController:
        if (DMXController* c = selectedController()) theMgrBase.controllerEdit(c);
        break;
    case IdAddController:
        theMgrBase.controllerCreate();
        break;
    case IdRemoveController:
        if (DMXController* c = selectedController()) theMgrBase.controllerDelete(c);
        m_controllerIndex = 0;
        break;
    default:
        return;
    }
    fillControllerList();
    UpdateData(FALSE);
}

void EditSettingsDialog::OnOK()
{
    UpdateData(TRUE);
    m_chosen = selectedController();
    // The console normally has its universe; without one there is nothing
    // to bind, and the bound controller (of no universe) stays as it is.
    if (m_universe && m_chosen != m_bound) {
        // The rig changes under the app lock, as the players walk it.
        vexa::VXThreadMutexGuard guard(theMgrBase.appLock());
        if (m_bound) {
            m_bound->close();
            m_bound->universe(nullptr);
        }
        // A null choice leaves the universe without a controller. One that fails to open is still
        // bound, so a later OK with the same choice reaches the retry branch below.
        m_universe->controller(m_chosen);
        if (m_chosen) {
            if (!m_chosen->isOpen() && m_chosen->open() != vexa::VX_OK)
                theAppLog.warning("Settings: controller %s did not open", m_chosen->name().c_str());
            m_chosen->universe(m_universe);
            // Its maximum channel and the universe's values, or it would send
            // nothing until the next change.
            resendUniverse(m_universe);
        }
    } else if (m_universe && m_chosen && !m_chosen->isOpen()) {
        // The same controller, closed (unplugged, or held by another program
        // then): OK tries it again.
        if (m_chosen->open() == vexa::VX_OK) resendUniverse(m_universe);
        else theAppLog.warning("Settings: controller %s did not open", m_chosen->name().c_str());
    }
    theMgrBase.configChanged();
    const int mode = m_modeIndex >= 0 && m_modeIndex < int(m_modeValues.size()) ? m_modeValues.get(m_modeIndex) : 16;
    theMgrBase.storeConsoleChannels(mode);
    // Compared with the value read when the dialog opened: with 16 stored, picking 32 shows the
    // message and keeping 16 does not.
    if (mode != m_storedChannels) HtmlMessageBox(kRestartText, 0x40, 0, 10.0, window());
    EndDialog(IDOK);
}
