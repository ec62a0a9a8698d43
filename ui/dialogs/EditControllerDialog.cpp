/*
 * Creates a controller on a detected interface, or renames an existing one and, for types with a
 * lookup, moves it to another interface. The chosen type drives the rest: fillDevices() rebuilds
 * the device list and the note from m_type, and DoDataExchange() decides from the result whether
 * OK is available. m_devices and m_deviceIndex belong together and have to be refreshed together.
 * The controller stays untouched until OnOK(), which closes or creates it, stores the name and
 * device, opens it and saves the controllers.
 */
#include "ui/dialogs/EditControllerDialog.h"

#include "interfaces/DMXController.h"
#include "interfaces/DMXControllerManager.h"
#include "manager/Kestlib.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "ui/dialogs/EditUniverseDialog.h"

using vexa::VXString;

namespace {

const DlgTemplate kControllerTemplate{
    802, "Edit Controller", 262, 112,
    {
        {-1, DlgKind::Label, "Name:", 7, 10, 22, 8},
        {1011, DlgKind::Edit, "", 54, 7, 201, 14},
        {-1, DlgKind::Label, "Type:", 7, 26, 20, 8},
        {1002, DlgKind::DropList, "", 54, 24, 201, 113},
        {-1, DlgKind::Label, "Device:", 7, 44, 25, 8},
        {1010, DlgKind::DropList, "", 54, 42, 101, 57},
        {1005, DlgKind::Button, "Edit Device Settings", 168, 41, 87, 14, DLG_DISABLED},
        // Why the device list is empty, or what a controller of its type is on.
        {1012, DlgKind::Label, "", 7, 58, 248, 27},
        {IDOK, DlgKind::DefButton, "OK", 76, 91, 50, 14},
        {IDCANCEL, DlgKind::Button, "Cancel", 136, 91, 50, 14},
    }};

// Types run from 0 to 6 and double as row numbers of the type box. Type 0 can be shown but not
// accepted, because OK requires a type of at least 1.
constexpr int kTypeCount = 7;

// True for the types whose interfaces are looked up and can be chosen here. The device box, the OK
// rule and the writing of the "device" value depend on it, so a new type with a lookup has to be
// added here.
bool hasLookup(int type)
{
    return type == DMXController::TypeUSBDMX || type == DMXController::TypeK8062;
}

// Where an existing controller of a type without a lookup sends its output.
VXString outputOf(const DMXController& c)
{
    if (c.type() == DMXController::TypeDMXServer) {
        VXString s;
        // Host "desk" with port 9 is shown as "desk:9".
        s.format("%s:%d", c.getStringValue("hostname", "").c_str(), c.getInt32Value("port", 0));
        return s;
    }
    return c.getStringValue("device", "");
}

} // namespace

const DlgTemplate& EditControllerDialog::layout() { return kControllerTemplate; }

// A null controller means a new one. m_existing records this once, because OnOK() later stores the
// created controller in m_controller.
EditControllerDialog::EditControllerDialog(DMXController* controller, QWidget* parent)
    : KestDialog(kControllerTemplate, parent), m_controller(controller), m_existing(controller != nullptr)
{
    routeFieldChanges({{1011, DlgEvent::Changed}, {1010, DlgEvent::SelChange}});
    // A new type needs its device list rebuilt, not just the fields read, so it has its own
    // handler.
    onNotify(1002, DlgEvent::SelChange, [this] { OnTypeChanged(); });
}

EditControllerDialog::~EditControllerDialog() = default;

BOOL EditControllerDialog::OnInitDialog()
{
    m_typeBox.ResetContent();
    // Rows are added in type order because the selected row index is used directly as m_type.
    for (int t = 0; t < kTypeCount; ++t)
        m_typeBox.AddString(DMXController::typeAsString(t));
    m_type = 0;
    if (m_controller) {
        m_type = m_controller->type();
        m_name = m_controller->name();
    }
    // m_type must be set by now, since the fill branches on it.
    fillDevices();
    return KestDialog::OnInitDialog();
}

void EditControllerDialog::fillDevices()
{
    m_deviceBox.ResetContent();
    // Stays -1 when no row matches, as it does for a new controller, so the user has to pick an
    // interface from the list.
    m_deviceIndex = -1;
    m_devicesFound = false;
    m_devices.clear();
    if (hasLookup(m_type)) {
        m_devicesFound = theMgrBase.controllerManager().factory().findInstances(m_type, m_devices);
        const VXString current = m_controller ? m_controller->getStringValue("device", "") : VXString();
        for (int i = 0; i < int(m_devices.size()); ++i) {
            m_deviceBox.AddString(m_devices[size_t(i)]);
            if (m_controller && m_devices[size_t(i)] == current)
                m_deviceIndex = i;
        }
    } else if (m_existing && m_controller) {
        // Shown only: its output is not chosen here.
        const VXString output = outputOf(*m_controller);
        // m_devices stays empty in this branch: the row is for display and has no entry behind it.
        if (!output.empty()) {
            m_deviceBox.AddString(output);
            m_deviceIndex = 0;
        }
    }
    EnableControl(1005, false);
    // Comes last because the note depends on m_devicesFound as set above.
    if (host()) host()->setText(1012, note());
}

VXString EditControllerDialog::note() const
{
    switch (m_type) {
    case DMXController::TypeUSBDMX:
        if (m_devicesFound) return VXString();
        return "No USB DMX interface was found: the shipped controllers.ini names none. Add your interface's "
               "identifier under [USBDMX] in " +
               vexa::VXFilename::concatPaths(theAppConfig.getUserDataFolder(), "controllers.ini") + ".";
    case DMXController::TypeK8062:
        return m_devicesFound ? VXString() : VXString("No K8062 interface is attached.");
    case DMXController::TypeDMXServer:
        if (m_existing && m_controller) {
            VXString s;
            s.format("Interface %d of the DMX server at %s port %d, as the server announced it; only the name can "
                     "be changed here.",
                     m_controller->getInt32Value("controller", 0),
                     m_controller->getStringValue("hostname", "").c_str(), m_controller->getInt32Value("port", 0));
            return s;
        }
        return "DMX servers are not added here: each interface of a server announced on the network becomes a "
               "controller by itself.";
    case DMXController::TypeEnttecUSBPro:
    case DMXController::TypeOpenDMX:
        return m_existing ? VXString("Its interface was found when it was attached; only the name can be changed "
                                     "here.")
                          : VXString("Interfaces of this type are not added here: each one attached becomes a "
                                     "controller by itself.");
    default:
        return VXString();
    }
}

// Reads the new type first, together with any name typed so far, then rebuilds the list for it.
// The final exchange shows the new device selection and recomputes which controls are enabled.
void EditControllerDialog::OnTypeChanged()
{
    UpdateData(TRUE);
    fillDevices();
    UpdateData(FALSE);
}

// Runs in both directions, so the enabling below follows the members after a read as well as after
// a write.
void EditControllerDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, 1011, m_name);
    DDX_CBIndex(dx, 1002, m_type);
    DDX_CBIndex(dx, 1010, m_deviceIndex);
    if (m_existing)
        EnableControl(1002, false);
    EnableControl(1010, hasLookup(m_type));
    // With two devices found, rows 0 and 1 pass and -1 fails. An empty list passes here and leaves
    // the decision to m_devicesFound.
    const bool deviceOk = m_devices.isEmpty() || (m_deviceIndex >= 0 && m_deviceIndex < int(m_devices.size()));
    // An existing controller of a type without a lookup keeps its output and
    // can be renamed.
    const bool renameOnly = m_existing && m_type >= 1 && !hasLookup(m_type);
    // A new controller of a type without a lookup fails both alternatives: it is not a rename, and
    // m_devicesFound is false. OK then stays disabled whatever the name.
    EnableControl(IDOK, !m_name.empty() && (renameOnly || (m_type >= 1 && m_devicesFound && deviceOk)));
}

void EditControllerDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    DMXControllerManager& manager = theMgrBase.controllerManager();
    // An existing controller is closed before its name and device change, so that open() below
    // starts from the new values. Creation may yield null, which the code below checks for.
    if (!m_controller)
        m_controller = manager.createController(m_type, 0);
    else
        m_controller->close();
    // Stays true when there is no controller, so the warning at the end concerns a failed open
    // only.
    bool opened = true;
    if (m_controller) {
        m_controller->name(m_name);
        if (hasLookup(m_type) && m_deviceIndex >= 0 && m_deviceIndex < int(m_devices.size())) {
            const VXString device = m_devices[size_t(m_deviceIndex)];
            m_controller->setValue("device", vexa::VXValue(device));
            // A kept entry for the same interface would come back as a second
            // controller on it.
            for (int i = manager.retainedCount() - 1; i >= 0; --i) {
                // Walking down from the last entry keeps a deletion from shifting the entries
                // still to be visited.
                const DMXController* kept = manager.retained(i);
                if (kept->type() == m_controller->type() && kept->getStringValue("device", "") == device)
                    manager.deleteRetainedController(kept);
            }
        }
        // A failed open undoes nothing: the new name and device stay in the controller and are
        // saved below.
        opened = m_controller->open() == vexa::VX_OK;
        if (opened)
            resendUniverse(m_controller->universe());
    }
    // A file that cannot be written is named by the core, once.
    theMgrBase.saveControllers();
    if (m_controller && !opened)
        HtmlMessageBox("<b>The controller could not be opened</b><p>" + htmlEscape(m_name) +
                           "</p><p>Its settings are kept; check that the interface is attached.</p>",
                       MB_ICONWARNING, 0, 10.0, window());
    EndDialog(IDOK);
}
