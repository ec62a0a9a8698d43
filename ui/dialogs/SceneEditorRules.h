// The scene editor's rules that need no window: the sequence names, the
// actions and triggers offered, which controls are usable, where a new
// frame goes, which durations a frame keeps, the targets of the selected
// frames and moving the selected rows. EditSceneDialog applies them to its
// controls; tests drive them with tables.
#pragma once
#include <algorithm>
#include <utility>
#include <vector>
#include "platform/vexacore/VXString.h"
#include "ui/dialogs/RowMoves.h"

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

// The editor's number fields, named as the dialog labels them, so that a
// refusal says which field is wrong.
struct NumberField {
    int id;
    const char* label;
    bool seconds;   // a decimal number of seconds, else a whole count
};
constexpr NumberField kDurationField{IDC_DURATION, "Duration", true};
constexpr NumberField kNumberFields[] = {
    {IDC_LOOPS, "Main Sequence Loop Count", false},
    {IDC_SEQUENCE_LOOPS, "Loops", false},
    kDurationField,
};
// A duration typed in seconds: false for text that is no number, is negative
// or is not finite (the player cannot run such a frame).
bool parseSeconds(const vexa::VXString& text, double& seconds);
// Empty when the field takes the text; else the message (HTML) naming the
// field and what it takes.
vexa::VXString numberFieldProblem(const NumberField& field, const vexa::VXString& text);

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
    std::vector<int> rows;
    for (size_t i = 0; i < selected.size() && i < items.size(); ++i)
        if (selected[i]) rows.push_back(int(i));
    RowMovePlan plan = planRowMove(up ? RowMove::Up : RowMove::Down, int(items.size()), rows);
    if (!plan.changed) return false;
    items = applyRowOrder(items, plan.order);
    std::fill(selected.begin(), selected.end(), false);
    for (int r : plan.selected) selected[size_t(r)] = true;
    return true;
}

} // namespace scene_editor
