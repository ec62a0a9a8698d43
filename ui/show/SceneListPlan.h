// What a scene list shows, in order: headers, paragraph breaks, group labels
// and buttons. A pure rule over the show's lists, so the grouping is tested
// without windows.
#pragma once
#include <vector>

class DMXScene;
class DMXSceneGroup;

struct SceneListItem {
    enum Kind { Header, Break, Group, Scene };
    Kind kind;
    DMXScene* scene = nullptr;
    DMXSceneGroup* group = nullptr;
    bool effects = false;   // the effect part of the list
    bool operator==(const SceneListItem& o) const
    {
        return kind == o.kind && scene == o.scene && group == o.group && effects == o.effects;
    }
};

struct SceneListInput {
    std::vector<DMXScene*> scenes, effects;
    std::vector<DMXSceneGroup*> sceneGroups, effectGroups;
};

// kind 0 both parts, 1 scenes, 2 effects. With view groups on, a scene of a
// listed group shows only under its group's label, a group without scenes of
// this list gets no label, and a scene whose group is not listed shows with
// the ungrouped ones: every scene of the list shows exactly once.
std::vector<SceneListItem> planSceneList(int kind, bool embedded, bool viewGroups, const SceneListInput& in);
