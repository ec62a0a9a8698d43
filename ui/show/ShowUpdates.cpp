/*
 * Keeps the scene lists, the trigger windows and one beat window in a single table and spreads an
 * update batch over them: scenes first, then triggers, then beats. The table holds bare pointers
 * and owns none of the windows, so a window has to be taken out before it is destroyed.
 */
#include "ui/show/ShowUpdates.h"
#include "ui/show/BeatWnd.h"
#include "ui/show/SceneListWnd.h"
#include "ui/show/TriggerWnd.h"
#include <algorithm>
#include <vector>

namespace showupdates {

namespace {
struct Table {
    std::vector<SceneListWnd*> lists;
    std::vector<TriggerWnd*> triggers;
    BeatWnd* beat = nullptr;
};
Table& table()
{
    static Table t;
    return t;
}
template <class T> void erase(std::vector<T*>& v, T* p) { v.erase(std::remove(v.begin(), v.end(), p), v.end()); }
}

void addSceneList(SceneListWnd* list)
{
    // Null and repeated entries are dropped; a list entered twice would redraw twice for one id.
    if (list && std::find(table().lists.begin(), table().lists.end(), list) == table().lists.end())
        table().lists.push_back(list);
}
void removeSceneList(SceneListWnd* list) { erase(table().lists, list); }
void setBeatWnd(BeatWnd* wnd) { table().beat = wnd; }
void unsetBeatWnd(BeatWnd* wnd)
{
    if (table().beat == wnd)
        table().beat = nullptr;
}
BeatWnd* beatWnd() { return table().beat; }
void addTriggerWnd(TriggerWnd* wnd)
{
    if (wnd && std::find(table().triggers.begin(), table().triggers.end(), wnd) == table().triggers.end())
        table().triggers.push_back(wnd);
}
void removeTriggerWnd(TriggerWnd* wnd) { erase(table().triggers, wnd); }

void handleShowUpdates(const VNUpdateBatch& batch)
{
    // Copies: a redraw may make or remove windows.
    const std::vector<SceneListWnd*> lists = table().lists;
    for (int id : batch.scenes)
        for (SceneListWnd* list : lists)
            list->redrawScene(id);
    const std::vector<TriggerWnd*> triggers = table().triggers;
    for (auto [id, ready] : batch.triggers)
        for (TriggerWnd* t : triggers)
            if (t->triggerId() == id)
                t->setState(ready);
    // Several beats in one batch count as one: with beats at 3, processBeat still runs once.
    if (batch.beats > 0 && table().beat)
        table().beat->processBeat();
}

}
