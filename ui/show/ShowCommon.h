// Small helpers the show windows share: their settings, context menus and
// notices.
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexaframe/GFont.h"
#include "platform/vexaframe/VFTypes.h"

#include <functional>

class ChildWnd;
class DisplayWnd;
class QObject;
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

// The panels' headings ("Universes", "Scenes", "Controls" ...).
GFont headingFont();

// A new child at the panel's next flow position; deleted (false) when its
// window could not be made.
bool placeChildWnd(DisplayWnd* panel, ChildWnd* child);

// Runs `refresh` once from the event loop, however often it is asked for
// before; `posted` is the asker's flag, which the refresh should clear.
// Nothing runs when the context went away.
void refreshFromEventLoop(QObject* context, bool& posted, std::function<void()> refresh);

// A notice through the application object's dialogs (nothing without them).
void notice(const vexa::VXString& html);

// A frame of `width` one-pixel rings, then one more pixel inward.
struct FrameStyle {
    COLORREF color;
    int width;
    bool operator==(const FrameStyle& o) const { return color == o.color && width == o.width; }
};

}
