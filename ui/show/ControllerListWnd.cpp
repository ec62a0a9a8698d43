/*
 * Builds a panel of controller tiles and handles their menus. A tile holds either a live
 * controller or a record the manager merely retains, and the pointer that is set decides its
 * frame, its menu and how it is removed. The list rebuilds itself from the manager: it clears the
 * panel, then adds the live controllers and after them the retained ones. Adding a controller
 * refreshes at once, while a tile that removes its controller asks for a refresh from the event
 * loop.
 */
#include "ui/show/ControllerListWnd.h"
#include "interfaces/DMXController.h"
#include "manager/Kestlib.h"
#include "ui/show/ShowCommon.h"
#include "ui/show/ShowMenus.h"
#include "platform/vexawin/VNPopupMenu.h"

// ---- ControllerWnd -----------------------------------------------------------

ControllerWnd::ControllerWnd(DMXController* controller, QWidget* parent) : ChildWnd(parent), m_controller(controller)
{
    setInitialSize(200, 40);
}

ControllerWnd::ControllerWnd(const DMXController* retained, QWidget* parent) : ChildWnd(parent), m_retained(retained)
{
    setInitialSize(200, 40);
}

void ControllerWnd::onDraw(XDC& dc)
{
    CRect r(0, 0, width(), height());
    dc.FillRect(r, 0xC89600);
    // Discovery may revive a kept controller (the manager then drops its
    // record) before the list's next refresh: never draw a record gone.
    if (m_retained && !stillRetained())
        m_retained = nullptr;
    // For a record that has gone both pointers are null by now, so the tile shows just its
    // background and a black frame, without text.
    const DMXController* c = m_controller ? m_controller : m_retained;
    if (m_retained) {
        // Kept from the controllers file, not open: red, as a closed one.
        dc.FrameRect(r, 0x0000FF);
        // Framing again one pixel further in makes the red border two pixels thick.
        r.DeflateRect(1, 1);
        dc.FrameRect(r, 0x0000FF);
    } else {
        dc.FrameRect(r, 0x000000);
    }
    if (!c)
        return;
    dc.SelectFont(GFont("Arial", 8.0, 0, 0x000000));
    dc.SetTextColor(0x000000);
    dc.draw(c->description(), r, DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_NOPREFIX);
}

// Looks for the pointer among the manager's current records by address alone, so m_retained is not
// dereferenced and may point to a record already gone.
bool ControllerWnd::stillRetained() const
{
    DMXControllerManager& m = theMgrBase.controllerManager();
    for (int i = 0; i < m.retainedCount(); ++i)
        if (m.retained(i) == m_retained)
            return true;
    return false;
}

void ControllerWnd::OnRButtonDown(unsigned, CPoint point)
{
    // Both pointers are null once the controller was removed or its record vanished; such a tile
    // has nothing to edit or remove.
    if (!m_controller && !m_retained)
        return;
    showmenu::registerShowMenus();
    VNPopupMenu menu(showmenu::ControllerTile);
    // Only a live controller has settings the dialog can edit.
    menu.enableItem(showmenu::CmdControllerEdit, m_controller != nullptr);
    showwnd::trackMenu(this, menu, point);
}

bool ControllerWnd::onCommand(unsigned id)
{
    if (id == showmenu::CmdControllerEdit) {
        OnControllerEdit();
        return true;
    }
    if (id == showmenu::CmdControllerRemove) {
        OnControllerRemove();
        return true;
    }
    return false;
}

void ControllerWnd::OnControllerEdit()
{
    // A retained tile has no live controller, so the edit does nothing even if the command arrives
    // without the menu.
    if (!m_controller)
        return;
    theMgrBase.controllerEdit(m_controller);
    update();
}

void ControllerWnd::OnControllerRemove()
{
    if (m_controller) {
        DMXController* c = m_controller;
        // Cleared before the delete, so a paint or command that reaches this tile meanwhile finds
        // no controller instead of one being destroyed.
        m_controller = nullptr;
        theMgrBase.controllerDelete(c);
    } else if (m_retained) {
        const DMXController* r = m_retained;
        m_retained = nullptr;
        theMgrBase.controllerManager().deleteRetainedController(r);
        // Retained controllers come from the controllers file, so it is written again after the
        // record is dropped.
        theMgrBase.saveControllers();
    } else {
        return;
    }
    // Takes the tile's window away now; the tile object itself lives on until the posted refresh.
    DestroyWindow();
    // The refresh deletes this tile: not from inside its own handler.
    if (auto* list = dynamic_cast<ControllerListWnd*>(parentWnd()))
        list->refreshLater();
}

// ---- ControllerListWnd -------------------------------------------------------

ControllerListWnd::ControllerListWnd(QWidget* parent) : DisplayWnd("Controllers", "", parent) {}

bool ControllerListWnd::init()
{
    // The base sets itself up before the tiles are added, and its result alone is returned.
    const bool ok = DisplayWnd::init();
    onRefresh();
    return ok;
}

void ControllerListWnd::onRefresh()
{
    // The flag shared with refreshLater is reset by the refresh itself, so a direct call clears it
    // as well.
    m_refreshPosted = false;
    clear();
    DMXControllerManager& m = theMgrBase.controllerManager();
    for (auto it = m.controllers(); it.hasNext();)
        addControllerWnd(it.next());
    for (int i = 0; i < m.retainedCount(); ++i) {
        showwnd::placeChildWnd(this, new ControllerWnd(m.retained(i), this));
    }
    updateScrollBars();
}

void ControllerListWnd::refreshLater()
{
    showwnd::refreshFromEventLoop(this, m_refreshPosted, [this] { onRefresh(); });
}

void ControllerListWnd::addControllerWnd(DMXController* controller)
{
    if (!controller)
        return;
    showwnd::placeChildWnd(this, new ControllerWnd(controller, this));
}

void ControllerListWnd::OnRButtonDown(unsigned, CPoint point)
{
    showwnd::trackMenu(this, showmenu::ControllerAdd, point);
}

bool ControllerListWnd::onCommand(unsigned id)
{
    if (id != showmenu::CmdControllerAdd)
        return false;
    OnControllerCreate();
    return true;
}

void ControllerListWnd::OnControllerCreate()
{
    // The core runs the dialog and saves the controllers file on OK.
    if (theMgrBase.controllerCreate())
        onRefresh();
}
