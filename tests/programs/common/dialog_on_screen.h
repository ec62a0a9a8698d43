// A dialog of a program the test drives on its display server, with the
// screen points of its controls: the template's dialog units scaled to the
// size the dialog came out at.
#pragma once
#include <algorithm>
#include <string>
#include <utility>
#include "platform/vexaframe/VFDialog.h"
#include "tests/support/x_session.h"

namespace testsupport {

struct DialogOnScreen {
    std::string id;
    WindowBox box;
    const DlgTemplate* layout = nullptr;

    // The first window of that title (of `pid`; 0: of any program), within `ms`.
    static DialogOnScreen find(const XSession& x, pid_t pid, const std::string& title, const DlgTemplate& layout,
                               int ms = 5000)
    {
        DialogOnScreen d;
        d.id = x.waitWindowOf(pid, "^" + title + "$", ms);
        d.layout = &layout;
        if (!d.id.empty()) d.box = x.geometry(d.id);
        return d;
    }
    // A control's centre.
    std::pair<int, int> centre(int control) const
    {
        const DlgControl* c = layout->find(control);
        if (!c) return {box.x, box.y};
        // A drop-down list's height holds its open list: its box is the
        // top line, one edit field high.
        const int high = c->kind == DlgKind::DropList ? std::min(c->cy, 14) : c->cy;
        return {box.x + (c->x + c->cx / 2) * box.width / layout->cx,
                box.y + (c->y + high / 2) * box.height / layout->cy};
    }
    // A point of a list control, `down` pixels below its top.
    std::pair<int, int> inList(int control, int down) const
    {
        const DlgControl* c = layout->find(control);
        return {box.x + (c->x + c->cx / 4) * box.width / layout->cx, box.y + c->y * box.height / layout->cy + down};
    }
};

// Replaces the text of the edit field at `p`.
inline void fillField(const XSession& x, std::pair<int, int> p, const std::string& text)
{
    x.click(p.first, p.second);
    x.keys({"ctrl+a"});
    x.type(text);
}

} // namespace testsupport
