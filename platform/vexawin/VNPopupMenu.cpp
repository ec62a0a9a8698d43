/*
 * Holds a process-wide map of menu tables and turns copies of them into Qt menus. Constructing a
 * VNPopupMenu copies its table, so checking or greying entries affects that object alone and a
 * later registerMenu does not reach it. track() takes the choice from the installed chooser or
 * from a temporary QMenu made by build(), then dispatches it. One mutex guards both the tables and
 * the chooser.
 */
#include "platform/vexawin/VNPopupMenu.h"
#include "platform/vexawin/VNBaseWnd.h"
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <map>
#include <mutex>

namespace {
std::mutex g_mutex;
std::map<unsigned, std::vector<VNMenuItem>>& tables()
{
    // Built on first use, so a registration made during static initialisation already finds the
    // map.
    static std::map<unsigned, std::vector<VNMenuItem>> t;
    return t;
}
VNPopupMenu::Chooser g_chooser;
}

void VNPopupMenu::registerMenu(unsigned resourceId, std::vector<VNMenuItem> items)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    tables()[resourceId] = std::move(items);
}

bool VNPopupMenu::hasMenu(unsigned resourceId)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return tables().count(resourceId) != 0;
}

void VNPopupMenu::setChooser(Chooser chooser)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_chooser = std::move(chooser);
}

VNPopupMenu::VNPopupMenu(unsigned resourceId)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = tables().find(resourceId);
    if (it != tables().end()) {
        m_items = it->second;
        m_valid = true;
    }
}

void VNPopupMenu::checkItem(unsigned id, bool checked)
{
    for (VNMenuItem& i : m_items)
        if (i.id == id && !(i.flags & MF_SEPARATOR))
            i.flags = checked ? (i.flags | MF_CHECKED) : (i.flags & ~MF_CHECKED);
}

void VNPopupMenu::enableItem(unsigned id, bool enabled)
{
    for (VNMenuItem& i : m_items)
        if (i.id == id && !(i.flags & MF_SEPARATOR))
            i.flags = enabled ? (i.flags & ~MF_GRAYED) : (i.flags | MF_GRAYED);
}

bool VNPopupMenu::isChecked(unsigned id) const
{
    for (const VNMenuItem& i : m_items)
        if (i.id == id && !(i.flags & MF_SEPARATOR))
            return i.flags & MF_CHECKED;
    return false;
}

bool VNPopupMenu::isEnabled(unsigned id) const
{
    for (const VNMenuItem& i : m_items)
        if (i.id == id && !(i.flags & MF_SEPARATOR))
            return !(i.flags & MF_GRAYED);
    // An unknown id counts as disabled, which is how track() turns down a chooser's answer that is
    // not in the menu.
    return false;
}

QMenu* VNPopupMenu::build(QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    for (const VNMenuItem& i : m_items) {
        if (i.flags & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromUtf8(i.text ? i.text : ""));
        a->setData(i.id);
        if (i.flags & MF_CHECKED) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        a->setEnabled(!(i.flags & MF_GRAYED));
    }
    return menu;
}

unsigned VNPopupMenu::track(VNBaseWnd* owner, CPoint screenPoint, bool dispatch) const
{
    if (!m_valid)
        return 0;
    // The chooser is copied and run without the lock, since it may call registerMenu or
    // setChooser, which take the same non-recursive mutex.
    Chooser chooser;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        chooser = g_chooser;
    }
    unsigned chosen = 0;
    QPointer<VNBaseWnd> guard(owner);
    if (chooser) {
        chosen = chooser(*this);
        // Greyed entries and separators cannot be chosen.
        if (chosen && !isEnabled(chosen))
            chosen = 0;
    } else {
        // The owner may go while the menu is up (it owns the menu then).
        QPointer<QMenu> menu = build(owner);
        // Centring example: point x 300 and a hinted width of 120 give a left edge of 240.
        const int left = m_atPoint ? screenPoint.x : screenPoint.x - menu->sizeHint().width() / 2;
        QAction* a = menu->exec(QPoint(left, screenPoint.y));
        if (a && menu)
            chosen = a->data().toUInt();
        delete menu.data();
    }
    // The guard is null if the owner was destroyed meanwhile; the command is then returned but not
    // sent.
    if (chosen && dispatch && guard)
        guard->OnCommand(chosen);
    return chosen;
}
