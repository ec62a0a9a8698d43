#include "ui/dialogs/EditControllerDialog.h"

#include "interfaces/DMXController.h"
#include "interfaces/DMXControllerManager.h"
#include "manager/Kestlib.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "ui/dialogs/EditUniverseDialog.h"

using vexa::VXString;

namespace {

const DlgTemplate kControllerTemplate{
    802, "Edit Controller", 262, 96,
    {
        {-1, DlgKind::Label, "Name:", 7, 10, 22, 8},
        {1011, DlgKind::Edit, "", 54, 7, 201, 14},
        {-1, DlgKind::Label, "Type:", 7, 26, 20, 8},
        {1002, DlgKind::DropList, "", 54, 24, 201, 113},
        {-1, DlgKind::Label, "Device:", 7, 44, 25, 8},
        {1010, DlgKind::DropList, "", 54, 42, 101, 57},
        {1005, DlgKind::Button, "Edit Device Settings", 168, 41, 87, 14, DLG_DISABLED},
        {IDOK, DlgKind::DefButton, "OK", 76, 75, 50, 14},
        {IDCANCEL, DlgKind::Button, "Cancel", 136, 75, 50, 14},
    }};

constexpr int kTypeCount = 7;

} // namespace

const DlgTemplate& EditControllerDialog::layout() { return kControllerTemplate; }

EditControllerDialog::EditControllerDialog(DMXController* controller, QWidget* parent)
    : KestDialog(kControllerTemplate, parent), m_controller(controller), m_existing(controller != nullptr)
{
    routeFieldChanges({{1011, DlgEvent::Changed}, {1010, DlgEvent::SelChange}});
    onNotify(1002, DlgEvent::SelChange, [this] { OnTypeChanged(); });
}

EditControllerDialog::~EditControllerDialog() = default;

BOOL EditControllerDialog::OnInitDialog()
{
    m_typeBox.ResetContent();
    for (int t = 0; t < kTypeCount; ++t)
        m_typeBox.AddString(DMXController::typeAsString(t));
    m_type = 0;
    if (m_controller) {
        m_type = m_controller->type();
        m_name = m_controller->name();
    }
    fillDevices();
    return KestDialog::OnInitDialog();
}

void EditControllerDialog::fillDevices()
{
    m_deviceBox.ResetContent();
    m_deviceIndex = -1;
    m_devicesFound = false;
    m_devices.clear();
    if (m_type == DMXController::TypeUSBDMX || m_type == DMXController::TypeK8062) {
        m_devicesFound = theMgrBase.controllerManager().factory().findInstances(m_type, m_devices);
        const VXString current = m_controller ? m_controller->getStringValue("device", "") : VXString();
        for (int i = 0; i < int(m_devices.size()); ++i) {
            m_deviceBox.AddString(m_devices[size_t(i)]);
            if (m_controller && m_devices[size_t(i)] == current)
                m_deviceIndex = i;
        }
    }
    EnableControl(1005, false);
}

void EditControllerDialog::OnTypeChanged()
{
    UpdateData(TRUE);
    fillDevices();
    UpdateData(FALSE);
}

void EditControllerDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, 1011, m_name);
    DDX_CBIndex(dx, 1002, m_type);
    DDX_CBIndex(dx, 1010, m_deviceIndex);
    if (m_existing)
        EnableControl(1002, false);
    EnableControl(1010, m_type > 0);
    const bool deviceOk = m_devices.isEmpty() || (m_deviceIndex >= 0 && m_deviceIndex < int(m_devices.size()));
    EnableControl(IDOK, !m_name.empty() && m_type >= 1 && m_devicesFound && deviceOk);
}

void EditControllerDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    DMXControllerManager& manager = theMgrBase.controllerManager();
    if (!m_controller)
        m_controller = manager.createController(m_type, 0);
    else
        m_controller->close();
    bool opened = true;
    if (m_controller) {
        m_controller->name(m_name);
        if (m_deviceIndex >= 0 && m_deviceIndex < int(m_devices.size())) {
            const VXString device = m_devices[size_t(m_deviceIndex)];
            m_controller->setValue("device", vexa::VXValue(device));
            // A kept entry for the same interface would come back as a second
            // controller on it.
            for (int i = manager.retainedCount() - 1; i >= 0; --i) {
                const DMXController* kept = manager.retained(i);
                if (kept->type() == m_controller->type() && kept->getStringValue("device", "") == device)
                    manager.deleteRetainedController(kept);
            }
        }
        opened = m_controller->open() == vexa::VX_OK;
        if (opened)
            resendUniverse(m_controller->universe());
    }
    const bool saved = theMgrBase.saveControllers() == 0;
    if (m_controller && !opened)
        HtmlMessageBox("<b>The controller could not be opened</b><p>" + htmlEscape(m_name) +
                           "</p><p>Its settings are kept; check that the interface is attached.</p>",
                       MB_ICONWARNING, 0, 10.0, window());
    if (!saved)
        HtmlMessageBox("<b>The controllers file could not be written</b>", MB_ICONWARNING, 0, 10.0, window());
    EndDialog(IDOK);
}
