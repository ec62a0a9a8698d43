/*
 * Offers edit and remove on a group's label. An accepted edit recolours and refits the label in
 * place; a removal destroys its window, deletes the group and asks the list to rebuild later. A
 * null m_group marks a label without a group, which opens no menu and ignores both commands.
 */
#include "ui/show/SceneGroupWnd.h"
#include "manager/Kestlib.h"
#include "model/DMXScene.h"
#include "ui/show/SceneListWnd.h"
#include "ui/show/ShowCommon.h"
#include "ui/show/ShowMenus.h"

SceneGroupWnd::SceneGroupWnd(DMXSceneGroup* group, const vexa::VXString& text, const GFont& font, SceneListWnd* list)
    : TextWnd(text, font, list), m_group(group), m_list(list)
{
}

void SceneGroupWnd::OnRButtonDown(unsigned, CPoint point)
{
    if (m_group)
        showwnd::trackMenu(this, showmenu::GroupLabel, point);
}

bool SceneGroupWnd::onCommand(unsigned id)
{
    if (id == showmenu::CmdGroupEdit) {
        OnGroupEdit();
        return true;
    }
    if (id == showmenu::CmdGroupRemove) {
        OnGroupRemove();
        return true;
    }
    return false;
}

void SceneGroupWnd::OnGroupEdit()
{
    if (!m_group)
        return;
    if (theMgrBase.dlgEditGroup(m_group, nullptr) == 1) {
        fgColor(m_group->fgColor());
        resizeToFit();
    }
}

void SceneGroupWnd::OnGroupRemove()
{
    DMXSceneGroup* group = m_group;
    if (!group)
        return;
    // Forgotten before the group is deleted, so nothing that reaches this label during the delete
    // uses the old pointer.
    m_group = nullptr;
    DestroyWindow();
    theMgrBase.sceneGroupDelete(group);
    // The refresh deletes this label: not from inside its own handler.
    if (m_list)
        m_list->refreshLater();
}
