/*
 * Names a universe and chooses its controller, keeping the pointers between the two in step.
 * OnInitDialog builds the drop list and m_controllers row by row, OnOK turns the chosen row back
 * into a pointer, and bindUniverseController releases the former partners, links the new pair and
 * sends the universe's values. Nothing reaches the universe before OnOK.
 */
#include "ui/dialogs/EditUniverseDialog.h"

#include "interfaces/DMXController.h"
#include "interfaces/DMXControllerManager.h"
#include "manager/Kestlib.h"
#include "model/DMXUniverse.h"

namespace {

const DlgTemplate kUniverseTemplate{
    803, "Edit DMX Universe", 262, 68,
    {
        {-1, DlgKind::Label, "Name:", 7, 10, 22, 8},
        {1011, DlgKind::Edit, "", 54, 7, 201, 14},
        {-1, DlgKind::Label, "Controller:", 7, 26, 35, 8},
        {1024, DlgKind::DropList, "", 54, 24, 201, 113},
        {IDOK, DlgKind::DefButton, "OK", 76, 47, 50, 14},
        {IDCANCEL, DlgKind::Button, "Cancel", 136, 47, 50, 14},
    }};

} // namespace

void resendUniverse(DMXUniverse* u)
{
    // Under the app lock: a pass of the players (which holds it) must not
    // set a newer value between the read of the universe and the send.
    vexa::VXThreadMutexGuard guard(theMgrBase.appLock());
    DMXControllerManager::refreshUniverse(u, u ? u->controller() : nullptr);
}

void bindUniverseController(DMXUniverse* u, DMXController* c)
{
    if (!u)
        return;
    DMXController* old = u->controller();
    // Choosing the controller that is already bound changes nothing and sends nothing.
    if (old == c)
        return;
    // The old controller is released only if it still points here; one that carries another
    // universe keeps it.
    if (old && old->universe() == u)
        old->universe(nullptr);
    if (c) {
        // If c carried universe A and now goes to B, A must drop its pointer, or two universes
        // would claim one controller. An A that already has a different controller is left alone.
        DMXUniverse* before = c->universe();
        if (before && before != u && before->controller() == c)
            before->controller(nullptr);
    }
    u->controller(c);
    if (c) {
        c->universe(u);
        // Must follow both assignments, since resendUniverse takes the controller from the
        // universe.
        resendUniverse(u);
    }
}

const DlgTemplate& EditUniverseDialog::layout() { return kUniverseTemplate; }

EditUniverseDialog::EditUniverseDialog(DMXUniverse* universe, QWidget* parent)
    : KestDialog(kUniverseTemplate, parent), m_universe(universe)
{
    routeFieldChanges({{1011, DlgEvent::Changed}, {1024, DlgEvent::SelChange}});
}

EditUniverseDialog::~EditUniverseDialog() = default;

BOOL EditUniverseDialog::OnInitDialog()
{
    // Row 0 is the null controller, matching "Not assigned", so a row number is also the index
    // into m_controllers.
    m_controllers.assign(1, nullptr);
    m_controllerBox.ResetContent();
    m_controllerBox.AddString("Not assigned");
    m_controllerIndex = 0;
    for (auto it = theMgrBase.controllerManager().controllers(); it.hasNext();) {
        DMXController* c = it.next();
        DMXUniverse* bound = c->universe();
        if (bound && bound != m_universe)
            continue;
        m_controllerBox.AddString(c->name());
        // Taken before the push_back, so the size is the row just added: the first controller
        // offered gets 1.
        if (m_universe && bound == m_universe)
            m_controllerIndex = int(m_controllers.size());
        m_controllers.push_back(c);
    }
    if (m_universe)
        m_name = m_universe->name();
    return KestDialog::OnInitDialog();
}

void EditUniverseDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, 1011, m_name);
    DDX_CBIndex(dx, 1024, m_controllerIndex);
    // Row 0 is a valid choice that unbinds; only a negative index, no selection, disables OK.
    EnableControl(IDOK, !m_name.empty() && m_controllerIndex >= 0);
}

void EditUniverseDialog::OnOK()
{
    if (!UpdateData(TRUE) || m_name.empty() || m_controllerIndex < 0 ||
        m_controllerIndex >= int(m_controllers.size()))
        return;
    if (m_universe) {
        m_universe->name(m_name);
        bindUniverseController(m_universe, m_controllers[size_t(m_controllerIndex)]);
    }
    EndDialog(IDOK);
}
