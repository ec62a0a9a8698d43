#include "ui/show/ShowLaunch.h"
#include "manager/Kestlib.h"

namespace showlaunch {

namespace {
void openEditor(KestlibSceneEditor::Op op, DMXScene* scene, bool effect, SceneWnd* wnd, KestlibSceneListPanel* list)
{
    if (KestlibDialogs* d = theMgrBase.m_dialogs)
        if (KestlibSceneEditor* e = d->sceneEditor())
            e->open(op, scene, effect, wnd, list);
}
}

void editScene(DMXScene* scene, SceneWnd* wnd) { openEditor(KestlibSceneEditor::Edit, scene, false, wnd, nullptr); }
void createScene(KestlibSceneListPanel* list, bool effect)
{
    openEditor(KestlibSceneEditor::Create, nullptr, effect, nullptr, list);
}
void cloneScene(DMXScene* scene, KestlibSceneListPanel* list)
{
    openEditor(KestlibSceneEditor::Clone, scene, false, nullptr, list);
}
void createSceneFromEffect(DMXScene* effect, KestlibSceneListPanel* list)
{
    openEditor(KestlibSceneEditor::SceneFromEffect, effect, false, nullptr, list);
}
void createEffectFromScene(DMXScene* scene, KestlibSceneListPanel* list)
{
    openEditor(KestlibSceneEditor::EffectFromScene, scene, true, nullptr, list);
}
int64_t editGroup(DMXSceneGroup* group, void* parent)
{
    return theMgrBase.m_dialogs ? theMgrBase.m_dialogs->editGroup(group, parent) : 2;
}
void orderScenes(int kind, KestlibSceneListPanel* list)
{
    if (theMgrBase.m_dialogs)
        theMgrBase.m_dialogs->orderScenes(kind, list);
}

}
