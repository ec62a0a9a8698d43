/*
 * Runs a window of faders that set the master levels held by theMgrBase. A moved fader hands its
 * value to the window, which stores the level, pushes it into every device and asks for their
 * pictures to be updated; the fader is then repainted. The faders are made in onCreate and live
 * until the window is destroyed, because closing only saves the placement and hides the window.
 */
#include "ui/devices/MasterDeviceWnd.h"
#include "manager/Kestlib.h"
#include "model/DMXDevice.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "ui/devices/DeviceRules.h"
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

using vexa::VXString;

// ---- MasterSliderWnd ---------------------------------------------------------------

MasterSliderWnd::MasterSliderWnd(MasterDeviceWnd* owner, int index, int minimum, int maximum, int width, int height)
    : SliderWnd(nullptr, index, minimum, maximum, width, height), m_master(owner)
{
    // The base class gets no device window, so the master window is set as parent here, and values
    // go through m_master and theMgrBase instead of a device.
    setParentWnd(owner);
    m_value = theMgrBase.masterLevel(index);
}

int MasterSliderWnd::readValue() const { return theMgrBase.masterLevel(m_channel); }

void MasterSliderWnd::applyValue(int value)
{
    if (!m_master)
        return;
    // The level must be stored before the repaint, because readValue fetches it from theMgrBase.
    m_master->setChannelValue(m_channel, vexa::VXValue(value));
    m_master->updateChannelSlider(m_channel);
}

// The "Dimmer" knob (image 35) for the master, image 39 for a group.
int MasterSliderWnd::knobSlot() const { return m_channel == 0 ? devrules::Dimmer : 6; }

VXString MasterSliderWnd::title() const { return m_channel == 0 ? VXString("Master") : vexa::vxFormat("Group %d", m_channel); }

void MasterSliderWnd::OnRButtonDown(unsigned flags, CPoint point)
{
    if (m_master)
        m_master->OnRButtonDown(flags, point);
}

// ---- MasterDeviceWnd ---------------------------------------------------------------

MasterDeviceWnd::MasterDeviceWnd(unsigned flags, QWidget* parent, VNPlacementStore* store)
    : DisplayWnd("Master Faders", "", parent), m_flags(flags), m_store(store)
{
    // A store passed in is not owned and must outlive the window, since onClose still writes to
    // it. Only the default one is kept in m_ownStore.
    if (!m_store) {
        m_ownStore = std::make_unique<VNAppConfigPlacementStore>(theAppConfig);
        m_store = m_ownStore.get();
    }
}

MasterDeviceWnd::~MasterDeviceWnd()
{
    for (MasterSliderWnd* f : m_faders)
        delete f;
}

COLORREF MasterDeviceWnd::bgColor() const { return devrules::bgColor(m_enabled, m_selected); }

// Restoring and saving must use this same key, or the saved place would not be found again.
VXString MasterDeviceWnd::placementKey() const { return placementSection(theAppConfig.programName(), m_name); }

// The size is the client area (Qt adds the frame and caption itself), fixed.
void MasterDeviceWnd::getCreateStyle(unsigned& style, unsigned& exStyle, CSize& size)
{
    style = WS_CAPTION;
    exStyle = 0;
    // The extra 2 leaves one pixel on each side of the faders, matching the x of 1 where onCreate
    // starts. Equal minimum and maximum sizes prevent resizing.
    size = CSize(2 + devrules::kControlWidth * m_faderCount, devrules::kWindowHeight);
    m_size = size;
    setMinSize(size);
    setMaxSize(size);
}

bool MasterDeviceWnd::create()
{
    unsigned style = 0, exStyle = 0;
    CSize size;
    getCreateStyle(style, exStyle, size);
    // Centres the window: a 1920 wide screen and a 100 wide window give x = 910. Without a screen
    // the rectangle is empty.
    QRect desk = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 0, 0);
    if (!VNBaseWnd::create(nullptr, (desk.width() - size.cx) / 2, (desk.height() - size.cy) / 2, "", false))
        return false;
    setFixedSize(size.cx, size.cy);
    VXString icon = theAppConfig.resolvePath(theAppConfig.getResourceFolder() + "/icons/" + m_name + ".ico");
    QIcon loaded(QString::fromStdString(icon));
    // A QIcon made from a missing file is not null, so the available sizes are checked as well.
    if (!loaded.isNull() && !loaded.availableSizes().isEmpty())
        setWindowIcon(loaded);
    return true;
}

int MasterDeviceWnd::onCreate()
{
    restoreWindowPlacement(this, *m_store, placementKey());
    setWindowTitle(QString::fromStdString(m_name));
    int x = 1;
    for (int i = 0; i < m_faderCount; ++i) {
        // The loop index becomes the fader's master level number, with 0 as the grand master.
        auto* f = new MasterSliderWnd(this, i, 0, 255, devrules::kControlWidth, devrules::kControlHeight);
        m_faders.push_back(f);
        f->create(this, x, 1);
        x += devrules::kControlWidth;
    }
    return 0;
}

bool MasterDeviceWnd::onClose()
{
    // Saved before hiding, while the window still stands at its place on the screen.
    saveWindowPlacement(this, *m_store, placementKey());
    hide();
    return false;
}

void MasterDeviceWnd::onDraw(XDC& dc) { dc.FillRect(getClientRect(), 0x5A5A5A); }

void MasterDeviceWnd::setChannelValue(int index, const vexa::VXValue& value)
{
    // Converted once, so the stored level and the one sent to the devices are the same integer.
    const int level = value.toInt32();
    theMgrBase.setMasterLevel(index, level);
    for (auto it = DMXDevice::iterator(); it.hasNext();) {
        DMXDevice* d = it.next();
        d->updateMasterChannelValue(index, vexa::VXValue(level));
        theMgrBase.deviceUpdateImages(d);
    }
}

void MasterDeviceWnd::updateChannelSlider(int index)
{
    // Matches by the fader's own index, not its list position; an unknown index changes nothing.
    for (MasterSliderWnd* f : m_faders)
        if (f->index() == index) {
            f->Invalidate(false);
            break;
        }
}
