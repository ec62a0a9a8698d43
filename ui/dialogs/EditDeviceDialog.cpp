/*
 * Edits a device's settings and channels on working copies and applies them in one step on OK. The
 * constructor copies the channels, OnInitDialog() the other settings, and the handlers exchange
 * fields with the members before acting on them. m_universes runs parallel to the rows of the
 * universe box, but its pointers may outlive a universe, so they are checked against the show
 * before use. OnOK() builds the result in a scratch device, tests it against the target universe
 * and overwrites the real device only when it is accepted.
 */
#include "ui/dialogs/EditDeviceDialog.h"

#include "manager/Kestlib.h"
#include "model/DMXConfig.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "ui/dialogs/DeviceRules.h"
#include "ui/dialogs/FileChooser.h"
#include "ui/dialogs/ShowEditGuard.h"

#include <cctype>

using vexa::VXString;

namespace {

const DlgTemplate kDeviceTemplate{
    800, "Edit Device", 417, 184,
    {
        {-1, DlgKind::Label, "Device Name:", 6, 7, 52, 8},
        {1512, DlgKind::Edit, "", 66, 4, 194, 14},
        {-1, DlgKind::Label, "DMX Universe:", 6, 26, 54, 8},
        {1005, DlgKind::DropList, "", 66, 24, 194, 71},
        {-1, DlgKind::Label, "Channels:", 6, 43, 33, 8},
        {1013, DlgKind::List, "", 66, 43, 194, 135, DLG_MULTISEL},
        {-1, DlgKind::Label, "Base:", 6, 57, 19, 8},
        {1006, DlgKind::Edit, "", 30, 54, 30, 14, DLG_NUMBER},
        {-1, DlgKind::Label, "Count:", 6, 75, 23, 8},
        {1007, DlgKind::Edit, "", 30, 72, 30, 14, DLG_NUMBER},
        {1015, DlgKind::Button, "Set Channels", 6, 88, 54, 14},
        {1016, DlgKind::Button, "Find Free Slot", 6, 105, 54, 14},
        {1008, DlgKind::CheckBox, "Exclude this device from scenes", 270, 6, 141, 15, DLG_MULTILINE},
        {-1, DlgKind::Label, "Device Image:", 270, 26, 52, 8},
        {1014, DlgKind::Edit, "", 270, 36, 124, 14},
        {1011, DlgKind::Button, "...", 395, 36, 16, 14},
        {1012, DlgKind::Picture, "", 270, 57, 27, 26, DLG_BORDER},
        {1037, DlgKind::Radio, "Show device status when available", 306, 56, 101, 15, DLG_GROUP | DLG_MULTILINE},
        {1038, DlgKind::Radio, "Only show device image", 306, 74, 105, 10},
        {IDOK, DlgKind::DefButton, "OK", 306, 164, 50, 14, DLG_GROUP},
        {IDCANCEL, DlgKind::Button, "Cancel", 361, 164, 50, 14},
    }};

constexpr const char* kImageFilter = "Image Files (*.gif;*.jpg;*.png;*.bmp)|*.gif; *.jpg; *.png; *.bmp||";

// An unnamed universe is listed by its uuid, so its row is not blank.
VXString universeLabel(const DMXUniverse* u)
{
    return u->name().empty() ? u->uuid() : u->name();
}

// Compares the pointer, not just the id: a copy carrying the id of a registered device does not
// count as registered. Null gives false.
bool registered(const DMXDevice* d)
{
    return d && DMXDevice::find(d->id()) == d;
}

// Whether the universe is still in the show (the dialog lists them when it opens).
bool inShow(const DMXUniverse* u)
{
    // Compares addresses without dereferencing u, so a pointer to a universe that no longer exists
    // can be tested here.
    for (auto it = DMXUniverse::iterator(); it.hasNext();)
        if (it.next() == u)
            return true;
    return false;
}

} // namespace

const DlgTemplate& EditDeviceDialog::layout() { return kDeviceTemplate; }

EditDeviceDialog::EditDeviceDialog(DMXDevice* device, QWidget* parent)
    : KestDialog(kDeviceTemplate, parent), m_device(device)
{
    if (m_device) {
        // Channels are copied by value, so edits in the list leave the device alone until OK.
        const int n = m_device->getChannelCount(true);
        for (int i = 0; i < n; ++i)
            if (const DMXChannel* c = m_device->getChannel(i))
                m_channels.channels().push_back(*c);
    }
    // OK and Cancel have ids below 100 and so do not arrive here.
    onCommandRange(100, 9000, [this](int id) { OnButtonClicked(id); });
    routeFieldChanges({{1512, DlgEvent::Changed},
                       {1006, DlgEvent::Changed},
                       {1007, DlgEvent::Changed},
                       {1005, DlgEvent::SelChange}});
    onNotify(1014, DlgEvent::Changed, [this] { OnImageChanged(); });
    onNotify(1013, DlgEvent::ListDblClick, [this] { OnChannelDblClk(); });
}

EditDeviceDialog::~EditDeviceDialog() = default;

VXString EditDeviceDialog::pictureFile() const
{
    // A relative name stays inside the folder; what is not there shows as
    // the device windows show it.
    return theMgrBase.getDeviceImageFilename(devicerules::pictureFile(theAppConfig.getDeviceImageDir(), m_image));
}

// Without a device the members keep their defaults. The image name has to be loaded before the
// picture, because pictureFile() resolves m_image.
BOOL EditDeviceDialog::OnInitDialog()
{
    if (m_device) {
        m_name = m_device->name();
        m_base = m_device->base();
        m_count = m_device->getChannelCount(true);
        m_exclude = m_device->excludeFromScenes() ? TRUE : FALSE;
        m_pictureMode = m_device->imageType();
        m_image = m_device->image();
    }
    m_universes.clear();
    m_universeBox.ResetContent();
    m_universeIndex = -1;
    for (auto it = DMXUniverse::iterator(); it.hasNext();) {
        DMXUniverse* u = it.next();
        m_universeBox.AddString(universeLabel(u));
        // Taken before the push, so the current size is the index this universe is about to get.
        if (m_device && m_device->universe() == u)
            m_universeIndex = int(m_universes.size());
        m_universes.push_back(u);
    }
    // A device without a listed universe starts on the first row. If the list is empty, 0 is out
    // of range and selectedUniverse() returns null.
    if (m_universeIndex < 0)
        m_universeIndex = 0;
    m_picture.LoadImageW(pictureFile());
    return KestDialog::OnInitDialog();
}

void EditDeviceDialog::DoDataExchange(CDataExchange* dx)
{
    m_channels.fillOnce();
    DDX_Text(dx, 1512, m_name);
    DDX_CBIndex(dx, 1005, m_universeIndex);
    DDX_Text(dx, 1006, m_base);
    DDX_Text(dx, 1007, m_count);
    // More channels than a universe has would only allocate.
    DDV_MinMaxInt(dx, 1007, m_count, 0, DMXDevice::kMaxChannels);
    DDX_Check(dx, 1008, m_exclude);
    DDX_Text(dx, 1014, m_image);
    // The radio pair gives 0 for 1037 and 1 for 1038; the group flag on OK in the template ends
    // the pair.
    DDX_Radio(dx, 1037, m_pictureMode);

    auto e = devicerules::deviceEnable(m_count, m_channels.count(), m_universeIndex, int(m_universes.size()), m_base,
                                       theMgrBase.isStdConsoleMode());
    // Enter presses Set Channels while that is the pending step, and OK otherwise.
    SetDefID(e.setChannelsDefault ? 1015 : IDOK);
    EnableControl(1016, e.findFree);
    EnableControl(1015, e.setChannels);
    EnableControl(IDOK, e.ok);
    EnableControl(1007, e.count);
}

// Returns null both when no valid row is selected and when the selected universe has left the show
// since the list was filled.
DMXUniverse* EditDeviceDialog::selectedUniverse() const
{
    if (m_universeIndex < 0 || m_universeIndex >= int(m_universes.size()))
        return nullptr;
    DMXUniverse* u = m_universes[size_t(m_universeIndex)];
    return inShow(u) ? u : nullptr;
}

void EditDeviceDialog::chooseImage()
{
    const VXString folder = theAppConfig.getDeviceImageDir();
    VXString chosen = chooseFileName(window(), false, kImageFilter, folder);
    if (chosen.empty())
        return;
    m_image = devicerules::pictureName(folder, chosen);
    // Writing the fields back loses no typed text, because OnButtonClicked() has read them before
    // calling this.
    UpdateData(FALSE);
    m_picture.LoadImageW(pictureFile());
}

void EditDeviceDialog::findFreeSlot()
{
    DMXUniverse* u = selectedUniverse();
    if (!u) {
        HtmlMessageBox("No universe selected", MB_ICONWARNING, 0, 10.0, window());
        return;
    }
    // Searches with the count typed in the field, which may differ from the channels listed. A
    // result of 0 means no room, and m_base then keeps its value.
    int base = u->findSpace(m_count);
    if (base == 0) {
        HtmlMessageBox("Not enough space in this universe for this device", MB_ICONWARNING, 0, 10.0, window());
        return;
    }
    m_base = base;
    UpdateData(FALSE);
}

void EditDeviceDialog::OnButtonClicked(int id)
{
    // A bad number keeps the fields (and the dialog) as they were.
    if (!UpdateData(TRUE))
        return;
    switch (id) {
    case 1011:
        chooseImage();
        break;
    case 1015:
        if (theMgrBase.isStdConsoleMode())
            break;
        // Brings the channel list to the typed count; until the two agree, OnOK() does not go on.
        m_channels.setCount(m_count);
        UpdateData(FALSE);
        break;
    case 1016:
        findFreeSlot();
        break;
    default:
        break;
    }
}

// Compares the resolved files rather than the typed text, so a keystroke that still leads to the
// same picture does not load it again.
void EditDeviceDialog::OnImageChanged()
{
    const VXString before = pictureFile();
    UpdateData(TRUE);
    const VXString after = pictureFile();
    if (before != after)
        m_picture.LoadImageW(after);
}

void EditDeviceDialog::OnChannelDblClk()
{
    if (m_channels.editSelected(window()))
        UpdateData(FALSE);
}

void EditDeviceDialog::OnOK()
{
    if (!UpdateData(TRUE) || !m_device)
        return;
    // A typed count of 8 with 6 channels listed stops here. The copy loop below indexes the list
    // up to m_count, so it relies on the two being equal.
    if (m_count != m_channels.count() || m_count < 1 || m_base < 1)
        return;
    DMXDevice* d = m_device;
    DMXUniverse* target = selectedUniverse();
    bool refused = false;
    VXString why;   // what the new place collides with, for the box
    {
        // The guard's block ends before the message box and the window updates, so neither runs
        // with the players held.
        ShowEditGuard guard(theMgrBase);
        DMXUniverse* old = d->universe();
        // A universe that has left the show is treated as none, so it is not called below.
        if (old && !inShow(old))
            old = nullptr;
        const bool isNew = !registered(d);
        const bool moves = isNew || devicerules::deviceMoves(target, old, m_base, d->base(), m_count,
                                                             d->getChannelCount(true));
        // Taken out before the test, or the device would collide with itself: six channels at base
        // 10 moved to base 12 overlap their old place in 12 to 15.
        if (moves && old)
            old->removeDevice(d, false);

        // Changes go to a copy first, so a refusal leaves the real device as it was.
        DMXDevice scratch(*d);
        scratch.name(m_name);
        scratch.base(m_base);
        // The count is set before the channels are copied, since the loop below writes into the
        // channels it provides.
        scratch.setChannelCount(m_count);
        scratch.excludeFromScenes(m_exclude != FALSE);
        scratch.imageType(m_pictureMode);
        scratch.image(m_image);
        for (int i = 0; i < m_count; ++i)
            if (DMXChannel* c = scratch.getChannel(i))
                *c = m_channels.channels()[size_t(i)];
        scratch.notifyChannelsChanged();

        // The device was not taken out of its universe in this case, so overwriting it is enough.
        if (!moves) {
            *d = scratch;
        } else if (!target || !target->canAddDevice(&scratch)) {
            refused = true;
            why = target ? target->refusalReason(&scratch) : VXString("no universe is selected");
            // Turns "no universe is selected" into "No universe is selected". The cast is needed
            // because toupper() is undefined for negative char values.
            if (!why.empty())
                why[0] = char(std::toupper(static_cast<unsigned char>(why[0])));
            // Still unchanged, the device goes back to its old place. A new device without a
            // universe stays unattached.
            if (old)
                old->addDevice(d);
        } else {
            *d = scratch;
            d->universe(nullptr);
            if (isNew) {
                // The id is assigned after the copy and before the registration, because the
                // registry is searched by id.
                d->id(theMgrBase.newDeviceId());
                DMXDevice::add(d);
            }
            target->addDevice(d);
        }
        if (!refused) {
            const int master = theMgrBase.masterLevel(0);
            for (int i = 0; i < d->getChannelCount(true); ++i) {
                int v = d->getChannelValue(i);
                // Sets the current values again at the device's final place; negative ones are
                // skipped.
                if (v >= 0)
                    d->setChannelValue(i, vexa::VXValue(v), master);
            }
        }
    }
    if (refused) {
        HtmlMessageBox("Can't add/move device - check settings for conflict<p>" + htmlEscape(why), 0, 0, 10.0,
                       window());
        // The dialog stays open with the entries as typed, so the user can correct the conflict.
        return;
    }
    for (int i = 0; i < d->getChannelCount(true); ++i)
        theMgrBase.deviceUpdateWindows(d, i);
    theMgrBase.configChanged();
    EndDialog(IDOK);
}
