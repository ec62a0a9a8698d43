// The dialogs the show windows open, in one place: the scene editor, the
// group dialog and the order dialogs.
#pragma once
#include <cstdint>

class DMXScene;
class DMXSceneGroup;
class KestlibSceneListPanel;
class SceneWnd;

namespace showlaunch {
void editScene(DMXScene* scene, SceneWnd* wnd);
void createScene(KestlibSceneListPanel* list, bool effect);
void cloneScene(DMXScene* scene, KestlibSceneListPanel* list);
void createSceneFromEffect(DMXScene* effect, KestlibSceneListPanel* list);
void createEffectFromScene(DMXScene* scene, KestlibSceneListPanel* list);
// The dialog's result: 1 OK, 2 Cancel.
int64_t editGroup(DMXSceneGroup* group, void* parent);
// kind 1 scenes, 2 effects.
void orderScenes(int kind, KestlibSceneListPanel* list);
}
