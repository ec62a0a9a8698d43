// The show windows' end of the update bridge. Players and the beat clock
// post scene ids, trigger readiness and beats to the VNUpdateQueue
// (UiEngineObserver); the program's VNUpdatePump handler passes each batch
// to handleShowUpdates on the user-interface thread, which finds the scene
// buttons by scene id, the trigger buttons by trigger id and the beat button
// and redraws them. The windows enter and leave this table themselves, so a
// window that went away is never reached.
//
// User-interface thread only.
#pragma once
#include "platform/vexawin/VNUpdateQueue.h"

class BeatWnd;
class SceneListWnd;
class TriggerWnd;

namespace showupdates {

void addSceneList(SceneListWnd* list);
void removeSceneList(SceneListWnd* list);
// The beat button the beats go to: the last one registered. Unregistering
// another one leaves the current one in place.
void setBeatWnd(BeatWnd* wnd);
void unsetBeatWnd(BeatWnd* wnd);
BeatWnd* beatWnd();
void addTriggerWnd(TriggerWnd* wnd);
void removeTriggerWnd(TriggerWnd* wnd);

void handleShowUpdates(const VNUpdateBatch& batch);

}
