/*
 * Creates a number of devices from one template and places them in one universe until the number
 * is reached or the room runs out. OnInitDialog lists the universes and reloads the templates, and
 * fillTemplates narrows these to the class of the chosen universe, again after each change of
 * universe. The boxes and the pointer vectors are filled together, so a selected row indexes both.
 * OnOK adds the devices under the edit guard, then updates the device list and reports a
 * shortfall.
 */
#include "ui/dialogs/InsertDevicesDialog.h"

#include "manager/Kestlib.h"
#include "model/DMXConfig.h"
#include "model/DMXDevice.h"
#include "model/DMXDeviceTemplate.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "ui/dialogs/DeviceRules.h"
#include "ui/dialogs/ShowEditGuard.h"

using vexa::VXString;

namespace {

const DlgTemplate kInsertTemplate{
    806, "Insert Device(s)", 217, 111,
    {
        {-1, DlgKind::Label, "Universe:", 7, 9, 32, 8},
        {1011, DlgKind::DropList, "", 61, 7, 149, 123},
        {-1, DlgKind::Label, "Device Type:", 7, 27, 43, 8},
        {1010, DlgKind::DropList, "", 61, 25, 149, 123},
        {-1, DlgKind::Label, "No. of devices:", 7, 47, 50, 8},
        {1029, DlgKind::Edit, "", 60, 44, 40, 14, DLG_NUMBER},
        {InsertDevicesDialog::IdNoTemplateHint, DlgKind::Label, "", 7, 62, 203, 26, DLG_HIDDEN},
        {IDOK, DlgKind::DefButton, "OK", 53, 90, 50, 14},
        {IDCANCEL, DlgKind::Button, "Cancel", 110, 90, 50, 14},
    }};

// An unnamed universe or template shows its uuid, so its row is not blank.
VXString label(const VXString& name, const VXString& uuid) { return name.empty() ? uuid : name; }

} // namespace

const DlgTemplate& InsertDevicesDialog::layout() { return kInsertTemplate; }

InsertDevicesDialog::InsertDevicesDialog(QWidget* parent, KestlibDeviceListPanel* list)
    : KestDialog(kInsertTemplate, parent), m_list(list)
{
    routeFieldChanges({{1010, DlgEvent::SelChange}, {1029, DlgEvent::Changed}});
    // The universe needs its own handler because the type list depends on it; the other fields
    // only have to be read again.
    onNotify(1011, DlgEvent::SelChange, [this] { OnUniverseChanged(); });
}

InsertDevicesDialog::~InsertDevicesDialog() = default;

BOOL InsertDevicesDialog::OnInitDialog()
{
    m_universes.clear();
    m_universeBox.ResetContent();
    for (auto it = DMXUniverse::iterator(); it.hasNext();) {
        DMXUniverse* u = it.next();
        m_universeBox.AddString(label(u->name(), u->uuid()));
        m_universes.push_back(u);
    }
    m_universeIndex = 0;
    // The reload must come before fillTemplates, which keeps plain pointers to the loaded
    // templates; unloading afterwards would leave m_templates with pointers from the earlier load.
    DMXDeviceTemplate::unloadAll();
    DMXDeviceTemplate::loadAll(theAppConfig.getTemplateDir());
    DMXDeviceTemplate::loadAll(theAppConfig.getUserTemplateDir());
    fillTemplates();
    return KestDialog::OnInitDialog();
}

void InsertDevicesDialog::fillTemplates()
{
    m_templateBox.ResetContent();
    m_templates.clear();
    m_templateIndex = -1;
    // Without a valid universe the type list stays empty at index -1, which OnOK treats as nothing
    // to add.
    if (m_universeIndex < 0 || m_universeIndex >= int(m_universes.size()))
        return;
    const int classid = m_universes[size_t(m_universeIndex)]->classid();
    for (auto it = DMXDeviceTemplate::iterator(); it.hasNext();) {
        DMXDeviceTemplate* t = it.next();
        if (t->classid() != classid)
            continue;
        m_templateBox.AddString(label(t->name(), t->uuid()));
        m_templates.push_back(t);
    }
    if (!m_templates.empty())
        m_templateIndex = 0;
    showNoTemplateHint(m_templates.empty());
}

VXString InsertDevicesDialog::noTemplateHint()
{
    return "No device template fits this universe. To make one, right-click a device in the device list "
           "and choose \"Save as template\".";
}

void InsertDevicesDialog::showNoTemplateHint(bool show)
{
    DlgHost* h = host();
    if (!h || !h->hasControl(IdNoTemplateHint))
        return;
    h->setText(IdNoTemplateHint, show ? noTemplateHint() : VXString());
    h->showControl(IdNoTemplateHint, show);
}

void InsertDevicesDialog::OnUniverseChanged()
{
    // The order matters: the read brings in the new universe index, fillTemplates uses it and
    // resets the template index, and the last call shows that index in the refilled box.
    UpdateData(TRUE);
    fillTemplates();
    UpdateData(FALSE);
}

void InsertDevicesDialog::DoDataExchange(CDataExchange* dx)
{
    DDX_CBIndex(dx, 1011, m_universeIndex);
    DDX_CBIndex(dx, 1010, m_templateIndex);
    DDX_Text(dx, 1029, m_number);
    // No universe holds more devices than it has channels.
    DDV_MinMaxInt(dx, 1029, m_number, 0, DMXUniverse::kChannels);
    EnableControl(IDOK, devicerules::insertEnable(m_templateIndex, m_universeIndex, m_number));
}

void InsertDevicesDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    // An incomplete choice or a number below 1 closes the dialog with nothing added, and added()
    // stays 0.
    if (m_templateIndex < 0 || m_templateIndex >= int(m_templates.size()) || m_universeIndex < 0 ||
        m_universeIndex >= int(m_universes.size()) || m_number < 1) {
        EndDialog(IDOK);
        return;
    }
    DMXUniverse* u = m_universes[size_t(m_universeIndex)];
    const DMXDeviceTemplate* t = m_templates[size_t(m_templateIndex)];
    KestlibDeviceListPanel* list = m_list ? m_list : theMgrBase.m_deviceListWnd;
    std::vector<DMXDevice*> added;
    {
        // The players walk the universes' device lists.
        ShowEditGuard guard(theMgrBase);
        // Gathered once for the whole batch and passed to each newDeviceId call, rather than built
        // again per device.
        const std::unordered_set<int> named = theMgrBase.namedDeviceIds();
        for (int i = 0; i < m_number; ++i) {
            // Each device is in the universe before the next search, so the search sees the places
            // already taken. A result below 1 means no room: with 10 wanted and room for 4, the
            // fifth pass breaks and the four stay.
            int base = u->findSpace(t->channelCount());
            if (base < 1)
                break;
            auto* d = new DMXDevice();
            // The channels and the base are set before canAddDevice is asked, so it judges the
            // device as it would be placed.
            d->load(*t);
            d->base(base);
            if (!u->canAddDevice(d)) {
                // Neither the device registry nor the universe has been given the device yet, so
                // this code still owns it.
                delete d;
                break;
            }
            // Only an accepted device takes an id, and it has one before it is registered and
            // joins the universe.
            d->id(theMgrBase.newDeviceId(&named));
            DMXDevice::add(d);
            u->addDevice(d);
            d->notifyChannelsChanged();
            added.push_back(d);
        }
    }
    // The panel is filled after the guard's block has ended, and only with devices that were
    // really added.
    m_added = int(added.size());
    if (list)
        for (DMXDevice* d : added)
            list->addDevice(d);
    theMgrBase.configChanged();
    if (m_added < m_number) {
        VXString text;
        if (m_added >= 1)
            text.format("Only added %d devices to the selected universe", m_added);
        else
            text = "Could not add any devices to the selected universe";
        // Shown before EndDialog, while the dialog's window can still be its parent.
        HtmlMessageBox(text, MB_ICONWARNING, 0, 10.0, window());
    }
    EndDialog(IDOK);
}
