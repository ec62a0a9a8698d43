/*
 * Turns lists of scenes and effects into a flat plan of headers, breaks, group labels and scenes,
 * in display order. Each part starts with the scenes shown outside any group; when viewing by
 * groups, the groups with members to show follow. The plan holds the callers' pointers, so it is
 * valid only as long as those objects live.
 */
#include "ui/show/SceneListPlan.h"
#include "model/DMXScene.h"
#include <algorithm>
#include <set>

namespace {
void planPart(std::vector<SceneListItem>& out, bool effects, bool embedded, bool viewGroups,
              const std::vector<DMXScene*>& scenes, const std::vector<DMXSceneGroup*>& groups)
{
    if (embedded)
        out.push_back({SceneListItem::Header, nullptr, nullptr, effects});
    out.push_back({SceneListItem::Break, nullptr, nullptr, effects});
    // Sets of addresses: a pointer from a group's member list is looked up here before it is
    // dereferenced, so one to a deleted scene is merely skipped.
    const std::set<DMXScene*> inList(scenes.begin(), scenes.end());
    const std::set<DMXSceneGroup*> listed(groups.begin(), groups.end());
    // A scene whose group is not among the given groups is listed here too, since no label below
    // would carry it.
    for (DMXScene* s : scenes)
        if (!viewGroups || !s->group() || !listed.count(s->group()))
            out.push_back({SceneListItem::Scene, s, nullptr, effects});
    if (!viewGroups)
        return;
    for (DMXSceneGroup* g : groups) {
        // Collected before anything is output, so that a group with nothing to show leaves neither
        // label nor breaks, and a scene entered twice appears once.
        std::vector<DMXScene*> members;
        for (int i = 0; i < g->count(); ++i) {
            DMXScene* s = g->scene(i);
            // Only scenes of this list that name this group: a stale member
            // is never shown (or followed).
            if (s && inList.count(s) && s->group() == g &&
                std::find(members.begin(), members.end(), s) == members.end())
                members.push_back(s);
        }
        if (members.empty())
            continue;
        // The breaks before and after the label give it a row of its own.
        out.push_back({SceneListItem::Break, nullptr, nullptr, effects});
        out.push_back({SceneListItem::Group, nullptr, g, effects});
        out.push_back({SceneListItem::Break, nullptr, nullptr, effects});
        for (DMXScene* s : members)
            out.push_back({SceneListItem::Scene, s, nullptr, effects});
    }
}
}

std::vector<SceneListItem> planSceneList(int kind, bool embedded, bool viewGroups, const SceneListInput& in)
{
    std::vector<SceneListItem> out;
    // Kind 0 plans scenes and then effects, 1 scenes alone, 2 effects alone; other values give an
    // empty plan.
    if (kind == 0 || kind == 1)
        planPart(out, false, embedded, viewGroups, in.scenes, in.sceneGroups);
    if (kind == 0 || kind == 2)
        planPart(out, true, embedded, viewGroups, in.effects, in.effectGroups);
    return out;
}
