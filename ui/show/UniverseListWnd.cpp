#include "ui/show/UniverseListWnd.h"
#include <algorithm>
#include "interfaces/DMXController.h"
#include "manager/Kestlib.h"
#include "model/DMXDevice.h"
#include "model/DMXUniverse.h"
#include "platform/vexaframe/HtmlMessageBox.h"
#include "platform/vexacore/VXThreadMutex.h"
#include "platform/vexacore/VXUUID.h"
#include "ui/devices/DeviceRules.h"
#include "ui/show/ShowMenus.h"
#include "ui/show/TextWnd.h"

namespace {
UniverseListWnd::Editor& editor()
{
    static UniverseListWnd::Editor e;
    return e;
}
}

void UniverseListWnd::setUniverseEditor(Editor e) { editor() = std::move(e); }

bool UniverseListWnd::editUniverse(DMXUniverse* universe, QWidget* parent)
{
    return editor() && universe ? editor()(universe, parent) : false;
}

// ---- UniverseWnd -------------------------------------------------------------

UniverseWnd::UniverseWnd(DMXUniverse* universe, QWidget* parent) : ChildWnd(parent), m_universe(universe)
{
    setInitialSize(96, 24);
}

showwnd::FrameStyle UniverseWnd::frameStyle(DMXUniverse* universe)
{
    DMXController* c = universe ? universe->controller() : nullptr;
    if (!c)
        return {0xC8C8C8, 1};
    return {c->reached() ? 0x00FF00u : 0x0000FFu, 2};
}

void UniverseWnd::onDraw(XDC& dc)
{
    CRect r(0, 0, width(), height());
    dc.FillRect(r, 0x646464);
    if (!m_universe)
        return;
    const showwnd::FrameStyle f = frameStyle(m_universe);
    for (int i = 0; i < f.width; ++i) {
        dc.FrameRect(r, f.color);
        r.DeflateRect(1, 1);
    }
    r.DeflateRect(1, 1);
    GFont font("Arial", 8.0, 2, 0xFFFFFF);
    const vexa::VXString text = m_universe->description();
    // Two lines do not fit the tile: from the top, as Win32 draws a
    // multi-line text it cannot centre, so the universe's name stays whole.
    unsigned format = DT_CENTER | DT_EXTERNALLEADING;
    if (XDC::measureText(text, font, DT_NOPREFIX, r.Width()).cy <= r.Height())
        format |= DT_VCENTER;
    dc.drawText(text, r, format, &font, VF_COLOR_DEFAULT, 4.0, nullptr);
}

void UniverseWnd::OnRButtonDown(unsigned, CPoint point)
{
    if (m_universe)
        showwnd::trackMenu(this, showmenu::UniverseTile, point);
}

bool UniverseWnd::onCommand(unsigned id)
{
    if (id == showmenu::CmdUniverseEdit) {
        OnUniverseEdit();
        return true;
    }
    if (id == showmenu::CmdUniverseRemove) {
        OnUniverseRemove();
        return true;
    }
    return false;
}

void UniverseWnd::OnUniverseEdit()
{
    if (m_universe && UniverseListWnd::editUniverse(m_universe, this)) {
        theMgrBase.configChanged();
        update();
    }
}

void UniverseWnd::OnUniverseRemove()
{
    DMXUniverse* u = m_universe;
    if (!u || theMgrBase.isConsoleMode())
        return;
    // Its devices go with it: the user sees which, and what they still play.
    const std::vector<DMXDevice*> devices = Kestlib::universeDevices(u);
    std::vector<devrules::PlacedDevice> named;
    for (const DMXDevice* d : devices)
        named.push_back(devrules::placedDevice(*d));
    if (HtmlMessageBox(devrules::removeUniverseQuestion(u->name(), named, theMgrBase.scenesUsingDevices(devices)),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, 0, 10.0, this) != IDYES)
        return;
    // Still the rig's after the question (a load may have replaced it).
    bool inRig = false;
    for (auto it = DMXUniverse::iterator(); it.hasNext() && !inRig;)
        inRig = it.next() == u;
    if (!inRig)
        return;
    m_universe = nullptr;
    theMgrBase.universeRemove(u);
    // The gap stays until the list's next refresh.
    DestroyWindow();
}

// ---- UniverseListWnd ---------------------------------------------------------

UniverseListWnd::UniverseListWnd(QWidget* parent) : DisplayWnd("Universes", "", parent)
{
    // Tiles past the rows in view are reached by scrolling; small steps, so
    // that a list as high as its rows needs no bar (the bar counts whole
    // steps).
    setFlag(SB_VERT);
    scrollStep(4);
}

int UniverseListWnd::contentsHeight() const
{
    const int h = m_flow.y + m_flow.rowHeight + m_margin.bottom;
    return (h + scrollStep() - 1) / scrollStep() * scrollStep();
}

void UniverseListWnd::tellHeight()
{
    if (m_heightWatch) m_heightWatch(contentsHeight());
}

void UniverseListWnd::onLayoutChildren()
{
    DisplayWnd::onLayoutChildren();
    tellHeight();
}

int UniverseListWnd::onCreate()
{
    onRefresh();
    return 0;
}

void UniverseListWnd::onRefresh()
{
    clear();
    showwnd::placeChildWnd(this, new TextWnd("Universes", showwnd::headingFont(), this));
    newlineChildWndPlacement();
    for (auto it = DMXUniverse::iterator(); it.hasNext();)
        if (DMXUniverse* u = it.next()) showwnd::placeChildWnd(this, new UniverseWnd(u, this));
    updateScrollBars();
    tellHeight();
    showSilentTile();
}

void UniverseListWnd::showSilentTile()
{
    // A universe whose output goes nowhere is seen without searching the
    // list: when none such is in view, the first is scrolled into it.
    const CRect view = getClientRect();
    UniverseWnd* first = nullptr;
    for (int i = 0; i < childCount(); ++i) {
        auto* tile = dynamic_cast<UniverseWnd*>(childAt(i));
        if (!tile || !tile->hasWindow() || !tile->universe() ||
            UniverseWnd::frameStyle(tile->universe()).color == 0x00FF00)
            continue;
        if (tile->y() >= view.top && tile->y() + tile->height() <= view.bottom) return;
        if (!first) first = tile;
    }
    if (!first) return;
    const int bottom = first->y() - m_scrollOrigin.y + first->height() + m_margin.bottom;
    setScrollPos(SB_VERT, std::max(0, (bottom - view.Height() + scrollStep() - 1) / scrollStep()));
}

void UniverseListWnd::addUniverseWnd(DMXUniverse* universe)
{
    if (!universe)
        return;
    showwnd::placeChildWnd(this, new UniverseWnd(universe, this));
    // Laid out again: a removed tile's gap would put the new one in a row
    // out of view.
    onLayoutChildren();
}

void UniverseListWnd::redrawTiles()
{
    // The tiles declare no meta-object of their own: picked by their type.
    for (QWidget* w : findChildren<QWidget*>())
        if (auto* tile = dynamic_cast<UniverseWnd*>(w)) tile->update();
    showSilentTile();
}

void UniverseListWnd::OnRButtonDown(unsigned, CPoint point)
{
    showwnd::trackMenu(this, showmenu::UniverseCreate, point);
}

bool UniverseListWnd::onCommand(unsigned id)
{
    if (id != showmenu::CmdUniverseCreate)
        return false;
    OnUniverseCreate();
    return true;
}

void UniverseListWnd::OnUniverseCreate()
{
    auto* u = new DMXUniverse();
    u->name("DMX Universe");
    u->uuid(vexa::VXUUID::create().toString());
    if (!editUniverse(u, this)) {
        delete u;
        return;
    }
    {
        vexa::VXThreadMutexGuard guard(theMgrBase.appLock());
        DMXUniverse::add(u);
    }
    theMgrBase.configChanged();
    addUniverseWnd(u);
}
