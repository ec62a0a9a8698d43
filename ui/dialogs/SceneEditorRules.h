// The scene editor's rules that need no window: the sequence names, the
// actions and triggers offered, which controls are usable, where a new
// frame goes, which durations a frame keeps, the targets of the selected
// frames and moving the selected rows. EditSceneDialog applies them to its
// controls; tests drive them with tables.
#pragma once
#include <utility>
#include <vector>
#include "platform/vexacore/VXString.h"

class DMXFrame;

namespace scene_editor {

// Control ids of the editor (dialog resource 314).
enum : int {
    IDC_ADD_FRAME = 1001, IDC_TEXT_COLOR = 1002, IDC_BACK_COLOR = 1003, IDC_SEQUENCE = 1006,
    IDC_SELECT_TARGETS = 1007, IDC_SELECT_DEVICES = 1009, IDC_NAME = 1011, IDC_GROUP_LABEL = 1013,
    IDC_WAIT = 1014, IDC_QUICK_STOP = 1015, IDC_SAMPLE = 1020, IDC_DURATION = 1023, IDC_REMOVE = 1026,
    IDC_LOOP_FOREVER = 1030, IDC_SEQUENCE_LOOPS = 1031, IDC_MOVE_UP = 1032, IDC_MOVE_DOWN = 1033,
    IDC_FRAMES = 1034, IDC_ACTION = 1035, IDC_TRIGGER = 1036, IDC_POS_TOP = 1037, IDC_POS_ABOVE = 1038,
    IDC_POS_BELOW = 1039, IDC_POS_END = 1040, IDC_LOOPS = 1041, IDC_GROUP = 1042,
};

// Insert positions (radio group 1037..1040).
enum InsertPosition { PosTop = 0, PosAbove = 1, PosBelow = 2, PosEnd = 3 };

// "Scene Start", "Scene Body", "Scene Body part 2".., "Scene End"; at least
// one body entry.
std::vector<vexa::VXString> sequenceNames(int mainParts);

// Frame action and trigger codes offered, in box order.
std::vector<int> offeredActions(bool effect, bool managerMode);
std::vector<int> offeredTriggers(bool effect);

struct EnableInput {
    bool effect = false;
    bool hasDevices = false;    // the effect's device list is not empty
    bool nameEmpty = false;
    bool loopForever = false;
    int first = -1, last = -1;  // first and last selected rows
    int frameCount = 0;
    int action = -1;            // code of the selected action, -1 none
    bool managerMode = false;
    int groupEntries = 0;       // entries of the group box, "No Group" included
};
// (control id, enabled) for every control the rules govern.
std::vector<std::pair<int, bool>> enableRules(const EnableInput& in);

// Row a new frame is inserted at.
int insertRow(int position, const std::vector<int>& selected, int frameCount);

// Duration a frame gets from the typed text: 0 for actions that take none.
// A new frame (adding) gets 0 also for "EffectStopAll" and "EffectStopGroup".
double frameDuration(int action, double typed, bool adding);

// What an action's target list holds: 1 effect ids, 2 group ids, 0 nothing.
int targetKind(int action);

// Target ids of the frames of the given rows, in row order, each id once.
std::vector<int> targetUnion(const std::vector<DMXFrame>& frames, const std::vector<int>& rows);

// "Move Up" / "Move Down": each selected row swaps its item and selection
// state with its neighbour. False (nothing moved) when there is no selection
// or the move would leave the list.
template <class T>
bool moveSelected(std::vector<T>& items, std::vector<bool>& selected, bool up)
{
    const int n = int(items.size());
    int first = -1, last = -1;
    for (int i = 0; i < n; ++i)
        if (selected[size_t(i)]) {
            if (first < 0) first = i;
            last = i;
        }
    if (first < 0 || (up && first == 0) || (!up && last == n - 1))
        return false;
    auto swapRows = [&](int a, int b) {
        std::swap(items[size_t(a)], items[size_t(b)]);
        bool s = selected[size_t(a)];
        selected[size_t(a)] = selected[size_t(b)];
        selected[size_t(b)] = s;
    };
    if (up) {
        for (int r = first; r <= last; ++r)
            if (selected[size_t(r)]) swapRows(r, r - 1);
    } else {
        for (int r = last; r >= first; --r)
            if (selected[size_t(r)]) swapRows(r, r + 1);
    }
    return true;
}

} // namespace scene_editor
