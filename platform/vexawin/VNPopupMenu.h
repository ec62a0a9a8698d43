// Context menus from static tables, one per menu resource number.
//
// A table lists the entries of the menu as shown (what a Win32 resource
// holds as its first sub-menu): command id, text with & mnemonics, and
// flags (separator, checked, greyed). A VNPopupMenu is made from a table for
// one showing; the caller may check, enable or grey entries first, then
// track() shows it at a screen point, centred horizontally on it (or with
// its left edge there, see openAtPoint), and sends the chosen command to the
// owner's OnCommand after the menu has closed.
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexaframe/VFTypes.h"
#include <functional>
#include <vector>

class QMenu;
class QWidget;
class VNBaseWnd;

constexpr unsigned MF_GRAYED = 0x1;
constexpr unsigned MF_CHECKED = 0x8;
constexpr unsigned MF_SEPARATOR = 0x800;

struct VNMenuItem {
    unsigned id;        // 0 for a separator
    const char* text;
    unsigned flags = 0;
};

class VNPopupMenu {
public:
    // Registers (or replaces) the table of a menu resource number.
    static void registerMenu(unsigned resourceId, std::vector<VNMenuItem> items);
    static bool hasMenu(unsigned resourceId);

    explicit VNPopupMenu(unsigned resourceId);
    bool isValid() const { return m_valid; }
    const std::vector<VNMenuItem>& items() const { return m_items; }

    void checkItem(unsigned id, bool checked);
    void enableItem(unsigned id, bool enabled);
    bool isChecked(unsigned id) const;
    bool isEnabled(unsigned id) const;
    // The menu's top-left corner at the point instead of its top centre.
    void openAtPoint(bool atPoint) { m_atPoint = atPoint; }
    bool opensAtPoint() const { return m_atPoint; }

    // The Qt menu for these entries (the caller owns it).
    QMenu* build(QWidget* parent) const;
    // Shows the menu and waits for a choice; the chosen command (0 for none)
    // goes to owner->OnCommand when dispatch is set, and is returned.
    unsigned track(VNBaseWnd* owner, CPoint screenPoint, bool dispatch = true) const;

    // Tests pick an entry without showing a menu: while set, track() asks the
    // chooser for the command to take (0 for none).
    using Chooser = std::function<unsigned(const VNPopupMenu& menu)>;
    static void setChooser(Chooser chooser);

private:
    std::vector<VNMenuItem> m_items;
    bool m_valid = false;
    bool m_atPoint = false;
};
