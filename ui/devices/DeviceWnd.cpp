/*
 * Shows one DMX device as a child window: a picture with its lamp on top, the name below, then the
 * grids, pads and sliders of its channels. The constructor turns the channels into a plan and a
 * window size, and onCreate later builds the child windows from that plan, so the plan must exist
 * first. The picture and name windows hold no device of their own; they read it through their
 * owner and hand mouse clicks back to it. A changed channel value comes in through
 * updateChannelSliders, which repaints the lamp and the control or slider concerned. Menu commands
 * arrive in onCommand, and the handlers change the device through theMgrBase or directly, then
 * have the windows that show it updated.
 */
#include "ui/devices/DeviceWnd.h"
#include "manager/Kestlib.h"
#include "model/DMXDevice.h"
#include "model/DMXDeviceTemplate.h"
#include "model/DMXConfig.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "platform/vexaframe/SelectColor.h"
#include "platform/vexaframe/VFColor.h"
#include "platform/vexaframe/XImage.h"
#include "platform/vexawin/VNPopupMenu.h"
#include "ui/devices/ControlWnd.h"
#include "ui/devices/DeviceListWnd.h"
#include "ui/devices/GridWnd.h"
#include "ui/devices/PanTiltWnd.h"
#include <cmath>
#include <filesystem>
#include <mutex>

using namespace devrules;
using vexa::VXString;

namespace {
DeviceWnd::TemplateEditor& templateEditor()
{
    // Built on the first call, so setTemplateEditor works even during the static initialisation of
    // another source file. It stays empty until set, which OnDeviceSaveAsTemplate tests for.
    static DeviceWnd::TemplateEditor editor;
    return editor;
}

// A lamp: one colour fills an ellipse, more are pie segments from the top,
// anticlockwise, each outlined in black. The pen and brush are put back by
// hand: a save and restore of the painter's state cost more than the lamp.
void drawLamp(XDC& dc, const CRect& box, const std::vector<COLORREF>& colors)
{
    // Callers may pass an empty list, as the corner lamp of a device with a shutter but no lit
    // colour does; nothing is drawn then.
    if (colors.empty())
        return;
    QPainter& p = dc.painter();
    const QPen pen = p.pen();
    const QBrush brush = p.brush();
    p.setPen(Qt::black);
    // A one-pixel outline covers one pixel more than the rectangle's size in each direction. The
    // 10 by 10 corner box thus gives a 9 by 9 rectangle, whose outline ends on the box's last
    // pixel.
    const QRect r(box.left, box.top, box.Width() - 1, box.Height() - 1);
    // One colour needs its own branch because pieSegments returns nothing for fewer than two.
    if (colors.size() == 1) {
        p.setBrush(colorToQt(colors[0]));
        p.drawEllipse(r);
    } else {
        std::vector<PieSegment> segments = pieSegments(int(colors.size()), box);
        for (size_t i = 0; i < segments.size(); ++i) {
            p.setBrush(colorToQt(colors[i]));
            // drawPie counts in sixteenths of a degree, anticlockwise from three o'clock, while
            // the segments start from the top, hence the added 90. A segment from 120 degrees
            // spanning 120 becomes 3360 and 1920.
            p.drawPie(r, int(std::lround((90.0 + segments[i].startDeg) * 16)), int(std::lround(segments[i].spanDeg * 16)));
        }
    }
    p.setPen(pen);
    p.setBrush(brush);
}

// The lit lamp colours into `out` ("no colour" entries dropped); the
// arrays are the caller's, kept from paint to paint.
void lanternColors(const DMXDevice* d, bool dimmed, int master, vexa::VXArray<COLORREF>& colors,
                   std::vector<COLORREF>& out)
{
    d->getLanternColors(colors, dimmed, master);
    // Clearing keeps the vector's capacity, so repainting with no more colours than before
    // allocates nothing here.
    out.clear();
    for (int i = 0; i < int(colors.size()); ++i)
        if (colors.get(i) != VF_COLOR_NONE)
            out.push_back(colors.get(i));
}
}

// ---- DeviceImageWnd ----------------------------------------------------------------

DeviceImageWnd::DeviceImageWnd(DeviceWnd* owner) : m_owner(owner)
{
    setParentWnd(owner);
    setAttribute(Qt::WA_OpaquePaintEvent);   // it fills all of itself
}

// Defaulted here rather than in the class because destroying m_picture needs the complete XImage
// type.
DeviceImageWnd::~DeviceImageWnd() = default;

// Straight onto the window's context: the window layer's paint is already
// double-buffered (the backing store), and a buffer of our own per lamp
// costs more than the lamp.
void DeviceImageWnd::onDraw(XDC& dc)
{
    const CRect client = getClientRect();
    // Because of WA_OpaquePaintEvent Qt does not erase the widget first, so this fill has to cover
    // the whole client area, and has to come before the return for a missing device.
    dc.FillRect(client, m_owner->bgColor());
    const DMXDevice* d = m_owner->device();
    if (!d)
        return;
    std::vector<COLORREF>& lit = m_lit;
    // These are the colours as dimmed by the device and the grand master. Both the choice between
    // lamp and picture and the corner lamp below depend on this list.
    lanternColors(d, true, theMgrBase.grandMaster(), m_colors, lit);
    // Image type 1 shows the picture whatever is lit. The other types show the lamp while at least
    // one colour is lit and fall back to the picture when none is.
    if (d->imageType() != 1 && !lit.empty()) {
        drawLamp(dc, lampBox(client), lit);
    } else {
        VXString file = devpics::deviceImageFile(d->image());
        if (!file.isEmpty()) {
            // The loaded picture is kept from paint to paint and replaced only when the device's
            // image file is a different one.
            if (!m_picture || m_picture->path() != file) {
                m_picture = std::make_unique<XImage>();
                m_picture->load(file, 0);
            }
            m_picture->draw(dc, client, 0xC0000A, 255, nullptr);
        }
    }
    // The corner lamp shows the colours undimmed, with a master of 255, so the set colour can be
    // told apart from its dimmed look. A shutter channel asks for it even when the main list is
    // empty.
    if ((!lit.empty() && d->hasChannelType(Dimmer)) || d->hasChannelType(Shutter)) {
        lanternColors(d, false, 255, m_colors, m_corner);
        drawLamp(dc, CRect(client.left, client.top, client.left + 10, client.top + 10), m_corner);
    }
    // The mark comes last so that it lies over the picture, the lamp and the corner lamp.
    if (m_owner->chosenMark())
        drawChosenMark(dc, client);
}

namespace {
// The chosen frame round the picture; the painter is left with the
// selection brush.
void drawChosenFrame(QPainter& p, const CRect& client)
{
    constexpr int kFrame = 3;
    p.setRenderHint(QPainter::Antialiasing, false);
    // Without a pen the rectangles fill exactly their given size. In a picture 44 high, the bottom
    // bar starts at 41 and covers rows 41 to 43.
    p.setPen(Qt::NoPen);
    p.setBrush(colorToQt(kSelectionColor));
    p.drawRect(client.left, client.top, client.Width(), kFrame);
    p.drawRect(client.left, client.bottom - kFrame, client.Width(), kFrame);
    p.drawRect(client.left, client.top, kFrame, client.Height());
    p.drawRect(client.right - kFrame, client.top, kFrame, client.Height());
}
} // namespace

// A frame in the selection colour round the picture and a tick in its
// corner: which devices are chosen shows at a glance, over any picture.
void DeviceImageWnd::drawChosenMark(XDC& dc, const CRect& client)
{
    QPainter& p = dc.painter();
    // The frame and the tick change pen, brush and antialiasing, so the painter's state is saved
    // here and restored at the end.
    p.save();
    drawChosenFrame(p, client);
    const CRect badge = chosenBadge(client);
    // Filled with the selection brush that drawChosenFrame leaves set, so the frame must be drawn
    // before the badge.
    p.drawRect(badge.left, badge.top, badge.Width(), badge.Height());
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(colorToQt(kCheckColor), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF tick[] = {{badge.left + 3.5, badge.top + 8.0}, {badge.left + 6.5, badge.top + 11.5},
                            {badge.left + 12.5, badge.top + 4.0}};
    p.drawPolyline(tick, 3);
    p.restore();
}

void DeviceImageWnd::OnLButtonDown(unsigned flags, CPoint point) { m_owner->OnLButtonDown(flags, point); }

// Passes itself along because the point is in this child's coordinates, and contextMenu needs the
// widget to map it to the screen.
void DeviceImageWnd::OnRButtonDown(unsigned, CPoint point) { m_owner->contextMenu(this, point); }

bool DeviceImageWnd::OnSetCursor(int)
{
    SetCursor(Qt::ArrowCursor);
    return true;
}

// ---- DeviceNameWnd -----------------------------------------------------------------

DeviceNameWnd::DeviceNameWnd(DeviceWnd* owner) : m_owner(owner) { setParentWnd(owner); }

void DeviceNameWnd::onDraw(XDC& dc)
{
    CRect client = getClientRect();
    // A chosen device's frame goes on round the name as its background: a
    // bar over the text would cut the last of its three lines.
    dc.FillRect(client, m_owner->chosenMark() ? kSelectionColor : m_bgColor);
    dc.drawText(m_text, client, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX, &m_font, VF_COLOR_DEFAULT, 4.0, nullptr);
}

void DeviceNameWnd::OnLButtonDown(unsigned flags, CPoint point) { m_owner->OnLButtonDown(flags, point); }

void DeviceNameWnd::OnRButtonDown(unsigned, CPoint point) { m_owner->contextMenu(this, point); }

// ---- DeviceWnd ---------------------------------------------------------------------

void DeviceWnd::registerMenus()
{
    // Each DeviceWnd constructor calls this function, but the menus are registered once per
    // process. The device list's own menu is registered along with them.
    static std::once_flag once;
    std::call_once(once, [] {
        VNPopupMenu::registerMenu(kMenuManager, {{IdEdit, "&Edit"},
                                                 {IdRemove, "&Remove"},
                                                 {0, "", MF_SEPARATOR},
                                                 {IdFilterColor, "Set &Filter Colour"},
                                                 {IdRGBColor, "Set RG&B Colour"},
                                                 {0, "", MF_SEPARATOR},
                                                 {IdSaveAsTemplate, "&Save as template"},
                                                 {0, "", MF_SEPARATOR},
                                                 {IdOrder, "&Order devices"}});
        VNPopupMenu::registerMenu(kMenuStdConsole, {{IdEdit, "&Edit"}, {IdFilterColor, "Set &Filter Colour"}});
        VNPopupMenu::registerMenu(kMenuRGBConsole,
                                  {{IdEdit, "&Edit"}, {IdFilterColor, "Set &Filter Colour"}, {IdRGBColor, "Set RG&B Colour"}});
        VNPopupMenu::registerMenu(DeviceListWnd::kMenu, {{DeviceListWnd::IdAdd, "Create new device"},
                                                         {DeviceListWnd::IdAddFromTemplate, "Insert device(s)"},
                                                         {DeviceListWnd::IdOrder, "&Order devices"}});
    });
}

void DeviceWnd::setTemplateEditor(TemplateEditor editor) { templateEditor() = std::move(editor); }

// Gives one entry per channel in channel order, so an index in the plan is also the channel's
// index in the device. A null device gives an empty plan list.
std::vector<PlanChannel> DeviceWnd::planChannels(DMXDevice* device)
{
    std::vector<PlanChannel> out;
    if (!device)
        return out;
    for (int i = 0; i < device->getChannelCount(false); ++i) {
        const DMXChannel* c = device->getChannel(i);
        // A channel that cannot be fetched keeps its place with type 0, which is none of the
        // ChannelType values; dropping it would shift the indexes of the channels after it.
        PlanChannel p{c ? c->type() : 0, 1};
        if (p.type == Mode)
            p.columns = ModeWnd::calcColumnCount(c);
        else if (p.type == ColorMode)
            p.columns = ColorModeWnd::calcColumnCount(c);
        out.push_back(p);
    }
    return out;
}

DeviceWnd::DeviceWnd(DMXDevice* device, unsigned flags, QWidget* parent)
    : ChildWnd(parent), m_device(device), m_flags(flags)
{
    registerMenus();
    m_channelCount = device ? device->getChannelCount(false) : 0;
    m_plan = planDeviceWindow(planChannels(device), flags, theMgrBase.isConsoleMode());
    setInitialSize(m_plan.size.cx, m_plan.size.cy);
}

DeviceWnd::~DeviceWnd()
{
    // The children are deleted by hand before the QWidget base is destroyed. A deleted child
    // leaves its parent's list, so Qt does not delete it a second time.
    for (ControlWnd* c : m_controls)
        delete c;
    for (SliderWnd* s : m_sliders)
        delete s;
    delete m_image;
    delete m_name;
}

int DeviceWnd::onCreate()
{
    for (const PlannedControl& pc : m_plan.controls) {
        ControlWnd* c = nullptr;
        // Each ControlKind needs a case here: without one, c stays null and the create call below
        // would go through a null pointer.
        switch (pc.kind) {
        case ControlKind::RGB: c = new RGBColorWnd(this, pc.channels); break;
        case ControlKind::Mode: c = new ModeWnd(this, pc.channels); break;
        case ControlKind::Switch: c = new SwitchWnd(this, pc.channels); break;
        case ControlKind::ColorMode: c = new ColorModeWnd(this, pc.channels); break;
        case ControlKind::PanTilt: c = new PanTiltWnd(this, pc.channels); break;
        }
        m_controls.push_back(c);
        c->create(this, pc.x, kControlsTop);
    }
    for (const PlannedSlider& ps : m_plan.sliders) {
        const DMXChannel* ch = m_device ? m_device->getChannel(ps.channel) : nullptr;
        // The slider takes the channel's own value range, or 0 to 255 when there is no channel to
        // ask.
        auto* s = new SliderWnd(this, ps.channel, ch ? ch->minValue() : 0, ch ? ch->maxValue() : 255, kControlWidth,
                                kControlHeight);
        m_sliders.push_back(s);
        s->create(this, ps.x, kControlsTop);
    }
    // The rows join without a gap: the picture fills rows 1 to 44, the name rows 45 to 76, and the
    // controls start at kControlsTop, 77. The width less 2 leaves a one-pixel border at each side.
    const int w = m_size.cx;
    if (m_flags & kPicture) {
        m_image = new DeviceImageWnd(this);
        m_image->setInitialSize(w - 2, 44);
        m_image->create(this, 1, 1);
    }
    if (m_flags & kName) {
        m_name = new DeviceNameWnd(this);
        m_name->setInitialSize(w - 2, 32);
        m_name->setText(m_device ? m_device->description() : VXString());
        m_name->create(this, 1, 45);
    }
    return 0;
}

void DeviceWnd::onDraw(XDC& dc) { dc.FillRect(getClientRect(), bgColor()); }

void DeviceWnd::setChannelValue(int channel, const vexa::VXValue& value)
{
    // The value goes to the device together with the current grand master, unlike in
    // OnDeviceRGBColor, which passes 255.
    if (m_device)
        m_device->setChannelValue(channel, value, theMgrBase.grandMaster());
}

void DeviceWnd::updateChannelSlider(int channel) { updateChannelSliders(&channel, 1); }

void DeviceWnd::updateChannelSliders(const int* channels, size_t count)
{
    // The lamp is invalidated once for the whole batch, since its colours may depend on the
    // changed channels. An empty batch repaints nothing.
    if (m_image && count)
        m_image->Invalidate(false);
    updateControls(channels, count);
}

// Updates the controls and sliders alone and leaves the picture as it is; updateChannelSliders
// adds that part.
void DeviceWnd::updateControls(const int* channels, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        updateControlOf(channels[i]);
}

void DeviceWnd::updateControlOf(int channel)
{
    for (ControlWnd* c : m_controls)
        if (c->handlesChannel(channel)) {
            c->updateChannel(channel);
            // Leaves only this loop, so the sliders are still searched after a control has taken
            // the channel. At most one control and one slider are updated per call.
            break;
        }
    for (SliderWnd* s : m_sliders)
        if (s->channel() == channel) {
            s->Invalidate(false);
            break;
        }
}

void DeviceWnd::updateImage()
{
    if (m_image)
        m_image->Invalidate(false);
}

void DeviceWnd::refresh()
{
    if (!m_device)
        return;
    if (m_flags & kSliders)
        for (SliderWnd* s : m_sliders)
            s->Invalidate(true);
    if (m_name)
        m_name->Invalidate(true);
    if (m_image)
        m_image->Invalidate(true);
}

void DeviceWnd::OnLButtonDown(unsigned, CPoint)
{
    if (!m_device)
        return;
    // Outside the console modes a click selects, unless kNoSelect is set, and passes 3 for a
    // device already selected and 1 otherwise. In the RGB console it opens the colour dialog
    // instead, if the device has RGB colour.
    if (!theMgrBase.isConsoleMode() && !(m_flags & kNoSelect))
        theMgrBase.deviceSelect(m_device, m_selected ? 3 : 1);
    else if (theMgrBase.isRGBConsoleMode() && m_device->hasRGBColor())
        OnDeviceRGBColor();
}

void DeviceWnd::OnRButtonDown(unsigned, CPoint point) { contextMenu(this, point); }

void DeviceWnd::contextMenu(QWidget* from, CPoint point)
{
    if (!m_device)
        return;
    // The RGB console is asked for first, so its menu wins even if isConsoleMode is true at the
    // same time.
    unsigned id = theMgrBase.isRGBConsoleMode() ? kMenuRGBConsole
                  : theMgrBase.isConsoleMode()  ? kMenuStdConsole
                                                : kMenuManager;
    VNPopupMenu menu(id);
    menu.enableItem(IdFilterColor, m_device->hasOwnColor());
    menu.enableItem(IdRGBColor, m_device->hasRGBColor());
    // The point is relative to the widget that was clicked, or to this window when from is null,
    // while the menu is tracked in screen coordinates.
    QPoint screen = (from ? from : this)->mapToGlobal(QPoint(point.x, point.y));
    menu.track(this, CPoint(screen.x(), screen.y()));
}

bool DeviceWnd::onCommand(unsigned id)
{
    switch (id) {
    case IdEdit: OnDeviceEdit(); return true;
    case IdRemove: OnDeviceRemove(); return true;
    case IdOrder: OnDeviceOrder(); return true;
    case IdSaveAsTemplate: OnDeviceSaveAsTemplate(); return true;
    case IdFilterColor: OnDeviceFilterColor(); return true;
    case IdRGBColor: OnDeviceRGBColor(); return true;
    default: return false;
    }
}

void DeviceWnd::OnDeviceEdit()
{
    DMXDevice* d = m_device;
    if (!d)
        return;
    // Counted before the dialog because deviceEdit works on the device itself; afterwards the old
    // count could no longer be had.
    const int before = d->getChannelCount(false);
    if (!theMgrBase.deviceEdit(d))
        return;
    // Both panels may show the device: a changed channel count rebuilds
    // both windows (this one included, deleted later by its panel), else
    // each takes the new name.
    const bool rebuild = d->getChannelCount(false) != before;
    // The cast gives null for a panel that does not exist, which is then skipped.
    if (auto* list = dynamic_cast<DeviceListWnd*>(theMgrBase.m_deviceListWnd))
        list->refreshDevice(d, rebuild);
    if (auto* sel = dynamic_cast<SelectedDeviceWnd*>(theMgrBase.m_selectedDeviceWnd))
        sel->refreshDevice(d, rebuild);
}

void DeviceWnd::OnDeviceRemove()
{
    if (!m_device || theMgrBase.isConsoleMode())
        return;
    // Named by where it is patched too: two devices may share a name.
    const DMXUniverse* u = m_device->universe();
    const devrules::PlacedDevice d = devrules::placedDevice(*m_device);
    // A device without a universe has no place to name, so the question gets an empty text.
    const VXString place = u ? devrules::devicePlace(u->name(), d.base, d.channels) : VXString();
    // The removal takes its steps out of every scene and effect: a stray
    // Enter answers No.
    if (HtmlMessageBox(devrules::removeDeviceQuestion(m_device->name(), place, theMgrBase.scenesUsingDevice(m_device)),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, 0, 10.0, this) == IDYES)
        theMgrBase.deviceRemove(m_device);   // this window goes later, with the list's refresh
}

void DeviceWnd::OnDeviceOrder()
{
    if (theMgrBase.isManagerMode())
        theMgrBase.dlgOrderDevices(theMgrBase.m_deviceListWnd);
}

void DeviceWnd::OnDeviceSaveAsTemplate()
{
    if (!m_device || theMgrBase.isConsoleMode())
        return;
    // The message box renders HTML, so a name holding "<" or "&" must be escaped to appear as
    // typed.
    const VXString name = htmlEscape(m_device->name());
    if (HtmlMessageBox("Save device <b>" + name + "</b> as a device template?", MB_YESNO | MB_ICONQUESTION, 0, 10.0,
                       this) != IDYES)
        return;
    // The unique_ptr owns the template until it has been saved, so each early return below frees
    // it.
    auto tmpl = std::make_unique<DMXDeviceTemplate>();
    tmpl->load(*m_device);
    // With no editor set, the template is saved just as loaded from the device. An editor that
    // returns false ends the command before anything is written.
    if (templateEditor() && !templateEditor()(tmpl.get(), this))
        return;
    const VXString folder = theAppConfig.getUserTemplateDir();
    std::error_code ec;
    // The overloads taking an error_code do not throw on a file system error, so a folder that
    // cannot be made does not end the command here with an exception.
    if (!std::filesystem::is_directory(folder.c_str(), ec))
        std::filesystem::create_directories(folder.c_str(), ec);
    // Uses the template's name as it stands after the editor, which may have changed it. If
    // "Par.xml" is taken, "Par-1.xml" is tried next. A path whose check fails with an error counts
    // as free.
    VXString path = templatePath(folder, tmpl->name(), [](const VXString& p) {
        std::error_code e;
        return std::filesystem::exists(p.c_str(), e);
    });
    if (path.isEmpty() || tmpl->save(path) != 0) {
        HtmlMessageBox("The device template <b>" + htmlEscape(tmpl->name()) + "</b> could not be saved.",
                       MB_OK | MB_ICONWARNING, 0, 10.0, this);
        return;
    }
    // Only a saved template gets here. release gives up the ownership, so the unique_ptr no longer
    // deletes what add receives.
    DMXDeviceTemplate::add(tmpl.release());
}

void DeviceWnd::OnDeviceFilterColor()
{
    if (!m_device || !(m_device->hasOwnColor() || m_device->hasRGBColor()))
        return;
    COLORREF c = m_device->color();
    if (!SelectColor(c, this) || !m_device->hasOwnColor())
        return;
    // The colour is set before deviceUpdateImages, so that the lamps repaint with the new one.
    m_device->color(c);
    theMgrBase.configChanged();
    theMgrBase.deviceUpdateImages(m_device);
}

void DeviceWnd::OnDeviceRGBColor()
{
    DMXDevice* d = m_device;
    if (!d || !d->hasRGBColor())
        return;
    COLORREF c = d->color();
    if (!SelectColor(c, this))
        return;
    for (int i = 0; i < d->getChannelCount(); ++i) {
        int type = d->getChannel(i)->type();
        // A COLORREF keeps red in its lowest byte, so 0xC85A5A gives red 90, green 90 and blue
        // 200. The -1 marks a channel of another type, which is left untouched. A device with
        // several red channels gets the same red on each.
        int v = type == Red ? GetRValue(c) : type == Green ? GetGValue(c) : type == Blue ? GetBValue(c) : -1;
        if (v < 0)
            continue;
        d->setChannelValue(i, vexa::VXValue(v), 255);
        // Called after the value is set, once per changed channel, so that the windows draw the
        // new value.
        theMgrBase.deviceUpdateWindows(d, i);
    }
}
