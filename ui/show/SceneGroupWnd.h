// SceneGroupWnd: the label of a scene or effect group in a list shown by
// group; its menu edits or removes the group.
#pragma once
#include "ui/show/TextWnd.h"

class DMXSceneGroup;
class SceneListWnd;

class SceneGroupWnd : public TextWnd {
public:
    SceneGroupWnd(DMXSceneGroup* group, const vexa::VXString& text, const GFont& font, SceneListWnd* list);

    DMXSceneGroup* group() const { return m_group; }
    void OnRButtonDown(unsigned flags, CPoint point) override;
    bool onCommand(unsigned id) override;
    void OnGroupEdit();
    void OnGroupRemove();

private:
    DMXSceneGroup* m_group;
    SceneListWnd* m_list;
};
