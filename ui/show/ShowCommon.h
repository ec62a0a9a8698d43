// Small helpers the show windows share: their settings, context menus and
// notices.
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexaframe/VFTypes.h"

class VNBaseWnd;
class VNPopupMenu;

namespace showwnd {

// The program's root section of the settings (the application object's).
vexa::VXString rootSection();
// An integer setting of the root section, bounded to lo..hi (a damaged value
// gives the default).
int rootInteger(const char* name, int def, int lo, int hi);
vexa::VXString rootString(const char* name, const char* def);

// Shows the menu at a point of the owner's client area; the choice goes to
// the owner's OnCommand. Returns the command (0 for none).
unsigned trackMenu(VNBaseWnd* owner, const VNPopupMenu& menu, CPoint clientPoint);
unsigned trackMenu(VNBaseWnd* owner, unsigned menuId, CPoint clientPoint);

// A notice through the application object's dialogs (nothing without them).
void notice(const vexa::VXString& html);

// A frame of `width` one-pixel rings, then one more pixel inward.
struct FrameStyle {
    COLORREF color;
    int width;
    bool operator==(const FrameStyle& o) const { return color == o.color && width == o.width; }
};

}
