/*
 * Fills two panels with DeviceWnd children: a list of the show's devices and a panel for one
 * selected device. Changes from playback enter through applyDeviceUpdates, which groups them by
 * device, hands them to both panels and then lets the list redraw a share of its pictures. The
 * list redraws controls at once but queues pictures, and a timer works off what one batch leaves
 * over. The id map and the picture queue hold bare window pointers, so an entry has to go before
 * its window is deleted.
 */
#include "ui/devices/DeviceListWnd.h"
#include "manager/Kestlib.h"
#include "model/DMXDevice.h"
#include "model/DMXUniverse.h"
#include "platform/vexamarkup/XmlNode.h"
#include "platform/vexawin/VNPopupMenu.h"
#include "ui/devices/DeviceWnd.h"
#include "ui/show/TextWnd.h"
#include <QTimer>
#include <algorithm>
#include <unordered_set>

namespace {
const GFont& titleFont()
{
    static const GFont font("Arial", 7.0, 2, 0xDCDCDC);
    return font;
}

void placeTitle(DisplayWnd& panel, const char* text)
{
    // The parent given here does not settle ownership: when makeChildWnd refuses the window, the
    // caller still has to delete it. addDevice follows the same rule.
    auto* title = new TextWnd(text, titleFont(), &panel);
    if (!panel.makeChildWnd(title))
        delete title;
    panel.newlineChildWndPlacement();
}

void openPanelMenu(VNBaseWnd* target, CPoint point)
{
    DeviceWnd::registerMenus();
    QPoint screen = target->mapToGlobal(QPoint(point.x, point.y));
    VNPopupMenu(DeviceListWnd::kMenu).track(target, CPoint(screen.x(), screen.y()));
}
}

// ---- DeviceListWnd -----------------------------------------------------------------

DeviceListWnd::DeviceListWnd(QWidget* parent) : DisplayWnd("Devices", "", parent) { setFlag(SB_VERT); }

DeviceListWnd::~DeviceListWnd()
{
    // Runs this class's own clear, so the map and the picture queue let go of their pointers
    // before the base destroys the children.
    clear();
    m_ids.clear();
}

unsigned DeviceListWnd::windowFlags()
{
    return theMgrBase.isConsoleMode() ? devrules::kPicture | devrules::kName | devrules::kSliders
                                      : devrules::kPicture | devrules::kName;
}

std::vector<DeviceWnd*> DeviceListWnd::deviceWnds() const
{
    // The cast leaves out the title, which is a child too. The result is a copy in child order,
    // the order saveConfig writes.
    std::vector<DeviceWnd*> out;
    for (int i = 0; i < int(m_children.size()); ++i)
        if (auto* w = dynamic_cast<DeviceWnd*>(m_children.get(i)))
            out.push_back(w);
    return out;
}

void DeviceListWnd::addDevice(DMXDevice* device)
{
    if (!device)
        return;
    auto* w = new DeviceWnd(device, windowFlags(), this);
    // Set before the window is placed, so a device added while choosing is on appears in that mode
    // like the others.
    w->choosing(m_choosing);
    if (!makeChildWnd(w)) {
        delete w;
        return;
    }
    // A second device with the same id takes over this entry; the first one is then found by the
    // scan in findDeviceWnd.
    m_byId[device->id()] = w;
    // The windows never overlap, so their stacking shows nowhere; but each
    // redrawn lamp costs Qt a walk over the siblings stacked above its
    // window. Stacking each new window below the others puts the first
    // devices, those in view when the list opens, near the top of the stack.
    w->lower();
}

DeviceWnd* DeviceListWnd::findDeviceWnd(int deviceId) const
{
    auto it = m_byId.find(deviceId);
    return it == m_byId.end() ? nullptr : it->second;
}

DeviceWnd* DeviceListWnd::findDeviceWnd(DMXDevice* device) const
{
    if (!device)
        return nullptr;
    // The device is compared as well as the id, because the entry may belong to another device
    // that has the same number.
    if (DeviceWnd* w = findDeviceWnd(device->id()); w && w->device() == device)
        return w;
    // The id changed since the window was made (a save numbers new devices).
    for (DeviceWnd* w : deviceWnds())
        if (w->device() == device)
            return w;
    return nullptr;
}

void DeviceListWnd::clear()
{
    // The pointers go before the windows do. A flush timer still running finds the queue empty and
    // draws nothing. m_ids stays, so the order survives a rebuild.
    m_byId.clear();
    m_dirtyLamps.clear();
    m_dirtySet.clear();
    DisplayWnd::clear();
}

int DeviceListWnd::onCreate()
{
    onRefresh();
    return 0;
}

void DeviceListWnd::onDraw(XDC& dc) { dc.FillRect(getClientRect(), 0x5A5A5A); }

void DeviceListWnd::onRefresh()
{
    clear();
    if (!hasWindow())
        return;   // onCreate builds it
    resetChildWndPlacement();
    placeTitle(*this, "Devices");
    std::vector<DMXDevice*> order;
    std::unordered_set<DMXDevice*> seen;
    // Saved ids come first, then the remaining devices in their own order; ids without a device
    // are dropped for good. With ids 5, 9, 3 and devices 3, 5, 7 the order becomes 5, 3, 7 and
    // m_ids keeps 5, 3.
    for (auto it = m_ids.begin(); it != m_ids.end();) {
        DMXDevice* d = DMXDevice::find(*it);
        if (!d) {
            it = m_ids.erase(it);
            continue;
        }
        order.push_back(d);
        seen.insert(d);
        ++it;
    }
    for (auto it = DMXDevice::iterator(); it.hasNext();) {
        DMXDevice* d = it.next();
        if (seen.insert(d).second)
            order.push_back(d);
    }
    for (DMXDevice* d : order) {
        DeviceWnd* w = findDeviceWnd(d->id());
        // The map was emptied above, so a match means the device stands twice in the order, from
        // an id listed twice. Its window is placed again instead of being made a second time.
        if (w && w->device() == d) {
            w->refresh();
            relocateChildWnd(w);
        } else {
            addDevice(d);
        }
    }
    updateScrollBars();
}

bool DeviceListWnd::selectDevice(DMXDevice* device, int action)
{
    bool found = false;
    for (DeviceWnd* w : deviceWnds()) {
        // A disabled window keeps its selection whatever the action, and does not count as found.
        if (!w->enabled())
            continue;
        const bool before = w->selected();
        bool after = before;
        if (w->device() == device) {
            found = true;
            // Action 1 selects this device and deselects the other enabled ones, 2 adds it to the
            // selection, 3 deselects it, 4 toggles it. Other values change nothing but still
            // report whether the device was found.
            after = action == 1 || action == 2 ? true : action == 3 ? false : action == 4 ? !before : before;
        } else if (action == 1) {
            after = false;
        }
        if (after != before) {
            w->selected(after);
            w->Invalidate(true);
            w->updateImage();
        }
    }
    return found;
}

void DeviceListWnd::enableDevice(DMXDevice* device, int action)
{
    // The codes match selectDevice: 1 turns on, 3 off, 4 toggles. Code 2 has no meaning here and
    // is ignored with the rest.
    if (action != 1 && action != 3 && action != 4)
        return;
    for (DeviceWnd* w : deviceWnds()) {
        if (w->device() != device)
            continue;
        bool on = action == 1 ? true : action == 3 ? false : !w->enabled();
        if (on != w->enabled()) {
            w->enabled(on);
            w->Invalidate(true);
            w->updateImage();
        }
    }
}

void DeviceListWnd::setChoosing(bool on)
{
    if (on == m_choosing)
        return;
    m_choosing = on;
    for (DeviceWnd* w : deviceWnds()) {
        w->choosing(on);
        w->Invalidate(true);
        w->updateImage();
    }
}

void DeviceListWnd::enableAllDevices(bool enabled)
{
    for (DeviceWnd* w : deviceWnds()) {
        w->enabled(enabled);
        w->Invalidate(true);
        w->updateImage();
    }
}

void DeviceListWnd::getEnabledDevices(vexa::VXList<DMXDevice*>& out)
{
    // Adds to what the caller's list already holds, whereas getDeviceList empties it first.
    for (DeviceWnd* w : deviceWnds())
        if (w->enabled())
            out.add(w->device(), true);
}

void DeviceListWnd::getDeviceList(vexa::VXList<DMXDevice*>& out)
{
    out.clear();
    for (DeviceWnd* w : deviceWnds())
        out.add(w->device(), true);
}

void DeviceListWnd::removeDevice(DMXDevice* device)
{
    DeviceWnd* w = findDeviceWnd(device);
    if (!w)
        return;
    // Searched by window and not by id, since the device's id may have changed after the entry was
    // made.
    for (auto it = m_byId.begin(); it != m_byId.end(); ++it)
        if (it->second == w) {
            m_byId.erase(it);
            break;
        }
    // Must come before the deletion, or flushLamps would later call a window that is gone.
    forgetLamp(w);
    deleteChildWnd(w);
}

void DeviceListWnd::refreshDevice(DMXDevice* device, bool rebuild)
{
    if (rebuild) {
        onRefresh();
        return;
    }
    if (DeviceWnd* w = findDeviceWnd(device)) {
        if (w->nameWnd())
            w->nameWnd()->setText(device->description());
        w->refresh();
    }
}

// One channel from the user interface (a control, a command): drawn now.
void DeviceListWnd::updateChannel(DMXDevice* device, int channel)
{
    if (DeviceWnd* w = findDeviceWnd(device))
        w->updateChannelSlider(channel);
}

void DeviceListWnd::updateChannels(DMXDevice* device, const int* channels, size_t count)
{
    DeviceWnd* w = findDeviceWnd(device);
    // Both rectangles are in this panel's coordinates, so a window scrolled out of view fails the
    // test and costs no more than the lookup.
    if (!w || !count || !w->geometry().intersects(rect()))
        return;
    w->updateControls(channels, count);
    // A window already waiting keeps its place in the queue, so several changes between two
    // flushes cost one redraw.
    if (w->imageWnd() && m_dirtySet.insert(w).second)
        m_dirtyLamps.push_back(w);
}

void DeviceListWnd::flushLamps()
{
    m_lastFlush.start();
    for (size_t n = 0; n < kLampsPerFlush && !m_dirtyLamps.empty(); ++n) {
        DeviceWnd* w = m_dirtyLamps.front();
        m_dirtyLamps.pop_front();
        // Taken out of the set as well as the queue, so that the next change can queue the window
        // again. With 150 windows waiting, one call draws 64, the next 64 and the third 22.
        m_dirtySet.erase(w);
        w->updateImage();
    }
    if (!m_dirtyLamps.empty() && !m_flushPending) {
        m_flushPending = true;
        // The flag keeps one timer under way at a time. Passing this as context makes Qt drop the
        // timer when the list is destroyed, so the callback cannot reach a dead object.
        QTimer::singleShot(kLampTickMs, this, [this] { flushLater(); });
    }
}

// The rest of the lamps one tick after the last batch, unless the next
// pass's batch came first and drew its share.
void DeviceListWnd::flushLater()
{
    m_flushPending = false;
    const qint64 since = m_lastFlush.isValid() ? m_lastFlush.elapsed() : kLampTickMs;
    if (since >= kLampTickMs) {
        flushLamps();
    } else if (!m_dirtyLamps.empty()) {
        // A batch drew its share in the meantime, so wait out the rest of the tick: 10 ms after
        // that flush the timer is set to 15 ms.
        m_flushPending = true;
        QTimer::singleShot(int(kLampTickMs - since), this, [this] { flushLater(); });
    }
}

void DeviceListWnd::forgetLamp(DeviceWnd* w)
{
    // The set and the queue hold the same windows, so a hit here guarantees that find succeeds;
    // erasing the end iterator would be undefined.
    if (m_dirtySet.erase(w))
        m_dirtyLamps.erase(std::find(m_dirtyLamps.begin(), m_dirtyLamps.end(), w));
}

void DeviceListWnd::updateImage(DMXDevice* device)
{
    // The master fader asks this for every device: those out of sight paint
    // when they come into view.
    if (DeviceWnd* w = findDeviceWnd(device); w && w->geometry().intersects(rect()))
        w->updateImage();
}

void DeviceListWnd::saveConfig(xml::XmlNode* element)
{
    if (!element)
        return;
    // The order saved is that of the windows on screen, not that of m_ids, which lacks devices
    // added since loading.
    std::vector<DeviceWnd*> windows = deviceWnds();
    for (DeviceWnd* w : windows) {
        element->addString("\n\t");
        element->addNode("device")->setAttr("id", w->device() ? w->device()->id() : 0);
    }
    if (!windows.empty())
        element->addString("\n");
}

void DeviceListWnd::loadConfig(xml::XmlNode* element)
{
    // Fills the ids alone; the windows follow at the next onRefresh. An id that is missing or 0,
    // as saveConfig writes for a window without a device, is skipped.
    m_ids.clear();
    if (!element)
        return;
    for (xml::XmlNode* child : element->elements()) {
        int id = 0;
        if (child->getAttr("id", id) && id != 0)
            m_ids.push_back(id);
    }
}

void DeviceListWnd::OnRButtonDown(unsigned, CPoint point)
{
    if (!theMgrBase.isConsoleMode())
        openPanelMenu(this, point);
}

bool DeviceListWnd::onCommand(unsigned id)
{
    switch (id) {
    case IdAdd: OnDeviceAdd(); return true;
    case IdAddFromTemplate: OnDeviceAddFromTemplate(); return true;
    case IdOrder: OnDeviceOrder(); return true;
    default: return false;
    }
}

void DeviceListWnd::OnDeviceAdd()
{
    // The device exists before the dialog opens so that it can be edited in place, and is deleted
    // here if the edit is declined.
    auto* device = new DMXDevice();
    if (theMgrBase.deviceEdit(device))
        addDevice(device);
    else
        delete device;
}

void DeviceListWnd::OnDeviceAddFromTemplate() { theMgrBase.dlgInsertDeviceFromTemplate(this); }

void DeviceListWnd::OnDeviceOrder() { theMgrBase.dlgOrderDevices(this); }

// ---- SelectedDeviceWnd -------------------------------------------------------------

SelectedDeviceWnd::SelectedDeviceWnd(QWidget* parent)
    : DisplayWnd("No Device Selected", "Selected Device", parent), m_caption("No Device Selected")
{
    setFlag(SB_VERT);
    setFlag(SB_HORZ);
}

SelectedDeviceWnd::~SelectedDeviceWnd() { clear(); }

bool SelectedDeviceWnd::init()
{
    bool ok = ManagerWnd::init();
    onRefresh();
    return ok;
}

int SelectedDeviceWnd::onCreate()
{
    onRefresh();
    return 0;
}

void SelectedDeviceWnd::onRefresh()
{
    // The mutex is recursive because these methods call each other with it held: refreshDevice
    // calls removeDevice, which calls findDeviceWnd.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    clear();
    if (!hasWindow())
        return;
    resetChildWndPlacement();
    placeTitle(*this, "Selected Device");
    updateScrollBars();
}

void SelectedDeviceWnd::addDevice(DMXDevice* device)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!device)
        return;
    auto* w = new DeviceWnd(device, devrules::kPicture | devrules::kName | devrules::kSliders | devrules::kSpecial, this);
    if (!makeChildWnd(w))
        delete w;
    updateScrollBars();
}

DeviceWnd* SelectedDeviceWnd::findDeviceWnd(DMXDevice* device) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!device)
        return nullptr;
    for (int i = 0; i < int(m_children.size()); ++i)
        if (auto* w = dynamic_cast<DeviceWnd*>(m_children.get(i)); w && w->device() == device)
            return w;
    return nullptr;
}

void SelectedDeviceWnd::removeDevice(DMXDevice* device)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (DeviceWnd* w = findDeviceWnd(device)) {
        deleteChildWnd(w);
        onLayoutChildren();
    }
}

void SelectedDeviceWnd::selectDevice(DMXDevice* device, int action)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The old window goes first whichever device is named, so the panel holds one device at most.
    // An action other than 1 therefore empties it.
    if (m_device) {
        removeDevice(m_device);
        m_device = nullptr;
    }
    if (!device || action != 1) {
        m_caption = "No Device Selected";
        // Hides the panel if a selection or show() had opened it; one that was already visible
        // stays open, empty.
        if (m_shownBySelection) {
            hide();
            m_shownBySelection = false;
        }
        return;
    }
    addDevice(device);
    m_device = device;
    m_caption = device->name() + " on " + (device->universe() ? device->universe()->name() : vexa::VXString());
    // The flag stays once set, so that selecting another device in the
    // panel it opened still hides it again on deselection.
    if (!isVisible()) {
        DisplayWnd::show();
        m_shownBySelection = true;
    }
}

void SelectedDeviceWnd::show()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_device && !isVisible()) {
        // The qualified call reaches the base; a plain show() would enter this override again
        // without end.
        DisplayWnd::show();
        m_shownBySelection = true;
    }
}

void SelectedDeviceWnd::refreshDevice(DMXDevice* device, bool rebuild)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!device || device != m_device)
        return;
    if (rebuild) {
        // m_device is untouched by both calls, so the rebuilt window still counts as the current
        // one.
        removeDevice(device);
        addDevice(device);
    } else if (DeviceWnd* w = findDeviceWnd(device)) {
        if (w->nameWnd())
            w->nameWnd()->setText(device->description());
        w->refresh();
    }
}

void SelectedDeviceWnd::updateChannel(DMXDevice* device, int channel) { updateChannels(device, &channel, 1); }

void SelectedDeviceWnd::updateChannels(DMXDevice* device, const int* channels, size_t count)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!device || device != m_device)
        return;
    if (DeviceWnd* w = findDeviceWnd(device))
        w->updateChannelSliders(channels, count);
}

void SelectedDeviceWnd::updateImage(DMXDevice* device)
{
    if (DeviceWnd* w = findDeviceWnd(device))
        w->updateImage();
}

void SelectedDeviceWnd::OnRButtonDown(unsigned, CPoint point)
{
    // The device list's commands; the list carries them out.
    if (!theMgrBase.isConsoleMode())
        if (auto* list = dynamic_cast<DeviceListWnd*>(theMgrBase.m_deviceListWnd)) {
            DeviceWnd::registerMenus();
            // The point is in this panel's coordinates, so it is converted here although the
            // menu's target is the list.
            QPoint screen = mapToGlobal(QPoint(point.x, point.y));
            VNPopupMenu(DeviceListWnd::kMenu).track(list, CPoint(screen.x(), screen.y()));
        }
}

// ---- the update bridge -------------------------------------------------------------

void applyDeviceUpdates(const VNUpdateBatch& batch, DeviceListWnd* list, SelectedDeviceWnd* selected)
{
    // The pairs are ascending: a device's channels come together, so each
    // device is looked up once and its windows hear of all its channels at once.
    const auto& all = batch.channels;
    std::vector<int> channels;
    for (size_t i = 0; i < all.size();) {
        const int id = all[i].first;
        channels.clear();
        // Takes at least one pair, which is what moves the outer loop on. The pairs (3,0), (3,4),
        // (7,1) give device 3 the channels 0 and 4, then device 7 channel 1.
        for (; i < all.size() && all[i].first == id; ++i)
            channels.push_back(all[i].second);
        DMXDevice* device = DMXDevice::find(id);
        if (!device)
            continue;
        if (list)
            list->updateChannels(device, channels.data(), channels.size());
        if (selected)
            selected->updateChannels(device, channels.data(), channels.size());
    }
    // Once per batch, after the last device, so the limit on pictures applies to the whole batch
    // and not to each device.
    if (list)
        list->flushLamps();
}
