/*
 * Passes requests from the show windows for a scene, effect, group or order dialog on to
 * theMgrBase, so that callers need not know the application object. Nothing is stored here, and
 * the arguments go through unchanged.
 */
#include "ui/show/ShowLaunch.h"
#include "manager/Kestlib.h"

// The application object's launchers: one modeless scene editor for the
// program's life, the modal dialogs through its dialogs.
namespace showlaunch {

void editScene(DMXScene* scene, SceneWnd* wnd) { theMgrBase.dlgEditScene(scene, wnd); }
void createScene(KestlibSceneListPanel* list, bool effect) { theMgrBase.dlgCreateScene(list, effect); }
void cloneScene(DMXScene* scene, KestlibSceneListPanel* list) { theMgrBase.dlgCloneScene(scene, list); }
void createSceneFromEffect(DMXScene* effect, KestlibSceneListPanel* list)
{
    theMgrBase.dlgCreateSceneFromEffect(effect, list);
}
void createEffectFromScene(DMXScene* scene, KestlibSceneListPanel* list)
{
    theMgrBase.dlgCreateEffectFromScene(scene, list);
}
int64_t editGroup(DMXSceneGroup* group, void* parent) { return theMgrBase.dlgEditGroup(group, parent); }
void orderScenes(int kind, KestlibSceneListPanel* list)
{
    // Any kind other than 2 opens the scene order dialog, so 0 and 1 act alike.
    if (kind == 2) theMgrBase.dlgOrderEffects(list);
    else theMgrBase.dlgOrderScenes(list);
}

}
