/*
 * Holds the scene editor's decisions apart from its windows: what is offered, which controls are
 * enabled, where a frame goes and which input is accepted. The functions work on plain values and
 * keep no state between calls, so the caller must pass the current selection and apply the result
 * itself.
 */
#include "ui/dialogs/SceneEditorRules.h"
#include <algorithm>
#include <cmath>
#include "model/DMXFrame.h"
#include "platform/vexacore/VXDouble.h"

namespace scene_editor {

using vexa::VXString;

std::vector<vexa::VXString> sequenceNames(int mainParts)
{
    std::vector<vexa::VXString> names{"Scene Start", "Scene Body"};
    // Numbering starts at 2 because the first body part is plain "Scene Body". With mainParts 3
    // the list has five names, and with 1 or less it has three; "Scene End" stays last, so its
    // index depends on mainParts.
    for (int part = 2; part <= mainParts; ++part) {
        vexa::VXString s;
        s.format("Scene Body part %d", part);
        names.push_back(s);
    }
    names.push_back("Scene End");
    return names;
}

std::vector<int> offeredActions(bool effect, bool managerMode)
{
    std::vector<int> a{DMXFrame::Delay, DMXFrame::Fade, DMXFrame::Save, DMXFrame::Restore};
    if (managerMode) {
        a.push_back(DMXFrame::EffectStart);
        a.push_back(DMXFrame::EffectStop);
        // An effect is not offered the action that stops all effects.
        if (!effect) a.push_back(DMXFrame::EffectStopAll);
        a.push_back(DMXFrame::EffectStopGroup);
    }
    return a;
}

std::vector<int> offeredTriggers(bool effect)
{
    std::vector<int> t{DMXFrame::Auto, DMXFrame::Beat};
    if (!effect) t.push_back(DMXFrame::Manual);
    return t;
}

std::vector<std::pair<int, bool>> enableRules(const EnableInput& in)
{
    const int a = in.action;
    const bool stops = a == DMXFrame::EffectStop || a == DMXFrame::EffectStopAll || a == DMXFrame::EffectStopGroup;
    // A negative first means no row is selected. Stopping all effects or a group keeps the
    // duration field enabled, in line with frameDuration, which keeps a typed value for them when
    // a frame is edited.
    return {
        {IDC_SELECT_DEVICES, in.effect},
        {IDC_ADD_FRAME, !in.effect || in.hasDevices},
        {1 /* Save */, !in.nameEmpty},
        {IDC_LOOPS, !in.loopForever},
        {IDC_REMOVE, in.first >= 0},
        {IDC_ACTION, in.first >= 0},
        {IDC_TRIGGER, in.first >= 0},
        {IDC_MOVE_UP, in.first >= 1},
        {IDC_MOVE_DOWN, in.last < in.frameCount - 1},
        {IDC_DURATION, in.first >= 0 && a != DMXFrame::Save && a != DMXFrame::EffectStart && a != DMXFrame::EffectStop},
        {IDC_SELECT_TARGETS, a == DMXFrame::EffectStart || a == DMXFrame::EffectStop || a == DMXFrame::EffectStopGroup},
        {IDC_WAIT, stops},
        {IDC_QUICK_STOP, stops},
        {IDC_GROUP_LABEL, in.managerMode},
        {IDC_GROUP, in.managerMode && in.groupEntries > 0},
    };
}

// The selection must be ascending, since front and back are taken as its lowest and highest rows.
// With rows 2 and 4 of 6 selected, above gives 2 and below gives 5; with none selected they give 0
// and 6, the latter meaning append.
int insertRow(int position, const std::vector<int>& selected, int frameCount)
{
    switch (position) {
    case PosTop: return 0;
    case PosAbove: return selected.empty() ? 0 : selected.front();
    case PosBelow: return selected.empty() ? frameCount : selected.back() + 1;
    default: return frameCount;
    }
}

bool parseSeconds(const VXString& text, double& seconds)
{
    const vexa::VXDouble d(text);
    // The finite test is needed besides the sign test, because NaN compares false with 0 and would
    // pass. On failure seconds keeps its old value.
    if (!d.isValid() || !std::isfinite(d.value()) || d.value() < 0) return false;
    seconds = d.value();
    return true;
}

VXString numberFieldProblem(const NumberField& field, const VXString& text)
{
    bool ok = false;
    if (field.seconds) {
        double s = 0;
        ok = parseSeconds(text, s);
    } else {
        const VXString t = text.trimmed();
        // Nine digits reach at most 999999999, which fits a 32-bit int. Signs and decimal points
        // are refused.
        ok = !t.empty() && t.size() <= 9 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    if (ok) return {};
    // The message is HTML, so the typed text is escaped. It is cut to 40 characters first, so that
    // the cut cannot split an escape sequence.
    return VXString("<b>") + field.label + "</b> must be " +
           (field.seconds ? "a number of seconds, 0 or more (such as 0.25)" : "a whole number, 0 or more") + ", not \"" +
           vexa::vxHtmlEscape(text.left(40)) + "\".";
}

double frameDuration(int action, double typed, bool adding)
{
    switch (action) {
    case DMXFrame::Save:
    case DMXFrame::EffectStart:
    case DMXFrame::EffectStop:
        return 0.0;
    case DMXFrame::EffectStopAll:
    case DMXFrame::EffectStopGroup:
        // A typed 2.5 becomes 0 when the frame is added but stays 2.5 when an existing frame is
        // edited.
        return adding ? 0.0 : typed;
    default:
        return typed;
    }
}

// 1 means the targets are effects, 2 means groups and 0 means the action takes none.
int targetKind(int action)
{
    if (action == DMXFrame::EffectStart || action == DMXFrame::EffectStop) return 1;
    if (action == DMXFrame::EffectStopGroup) return 2;
    return 0;
}

// Ids keep the order in which they are first met, without repeats: frames with 3, 5 and 5, 7 give
// 3, 5, 7. Rows outside the frame list are skipped.
std::vector<int> targetUnion(const std::vector<DMXFrame>& frames, const std::vector<int>& rows)
{
    std::vector<int> ids;
    for (int r : rows) {
        if (r < 0 || r >= int(frames.size())) continue;
        for (int id : frames[size_t(r)].effectIds())
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    return ids;
}

} // namespace scene_editor
