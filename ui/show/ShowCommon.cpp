/*
 * Gives the show windows their shared helpers for checked settings, menus, child placement,
 * deferred refreshes and notices.
 */
#include "ui/show/ShowCommon.h"
#include "manager/Kestlib.h"
#include "model/Kestcore.h"
#include "model/DMXConfig.h"
#include "platform/vexawin/VNBaseWnd.h"
#include "platform/vexawin/VNPopupMenu.h"
#include "ui/show/DisplayWnd.h"
#include "ui/show/ShowMenus.h"
#include <QTimer>

namespace showwnd {

vexa::VXString rootSection() { return theAppConfig.getProductInfo().name(); }

// A value out of range gives the default, not the nearest bound: a SceneButtonWidth of 4, with
// limits 8 to 2048, becomes 96.
int rootInteger(const char* name, int def, int lo, int hi)
{
    const int v = theAppConfig.getRegistryInteger(rootSection(), name, def);
    return v < lo || v > hi ? def : v;
}

vexa::VXString rootString(const char* name, const char* def)
{
    vexa::VXString v = theAppConfig.getRegistryString(rootSection(), name, def);
    return v.empty() || v.size() > 128 ? vexa::VXString(def) : v;
}

unsigned trackMenu(VNBaseWnd* owner, const VNPopupMenu& menu, CPoint clientPoint)
{
    if (!owner || !menu.isValid())
        return 0;
    const QPoint global = owner->mapToGlobal(QPoint(clientPoint.x, clientPoint.y));
    return menu.track(owner, CPoint(global.x(), global.y()));
}

unsigned trackMenu(VNBaseWnd* owner, unsigned menuId, CPoint clientPoint)
{
    showmenu::registerShowMenus();
    return trackMenu(owner, VNPopupMenu(menuId), clientPoint);
}

GFont headingFont() { return GFont("Arial", 7.0, 2, 0xDCDCDC); }

// Takes over the child in either case: the panel gets it, or it is deleted here, so after false
// the caller must not use the pointer.
bool placeChildWnd(DisplayWnd* panel, ChildWnd* child)
{
    if (!child)
        return false;
    if (panel && panel->makeChildWnd(child))
        return true;
    delete child;
    return false;
}

void refreshFromEventLoop(QObject* context, bool& posted, std::function<void()> refresh)
{
    if (posted)
        return;
    posted = true;
    // posted is held by reference and must live as long as context, whose destruction cancels the
    // call. The refresh itself has to reset posted, as SceneListWnd::onRefresh does; otherwise
    // later requests are ignored.
    QTimer::singleShot(0, context, [&posted, refresh = std::move(refresh)] {
        if (posted)
            refresh();
    });
}

void notice(const vexa::VXString& html)
{
    if (theMgrBase.m_dialogs)
        theMgrBase.m_dialogs->showMessage(html);
}

}
