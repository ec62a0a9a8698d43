/*
 * Fills VNPopupMenu with the command tables behind the menu numbers and picks the number that fits
 * a list or a button. registerShowMenus has to run before a number from listMenu or buttonMenu can
 * stand for one of these tables. The two pickers depend only on their arguments: console mode is
 * tested first, then the list kind or the effect flag, then the manager flag or the program kind.
 */
#include "ui/show/ShowMenus.h"
#include "platform/vexawin/VNPopupMenu.h"
#include <mutex>

namespace showmenu {

namespace {
// Id 0 is not in the Command enum, and trackMenu returns 0 for no choice, so a separator cannot be
// mistaken for a command.
const VNMenuItem kSeparator{0, "", MF_SEPARATOR};
}

void registerShowMenus()
{
    // The flag is static so that it outlives the call; call_once makes a second caller wait until
    // the first has registered everything.
    static std::once_flag once;
    std::call_once(once, [] {
        VNPopupMenu::registerMenu(ControllerAdd, {{CmdControllerAdd, "&Add Controller"}});
        VNPopupMenu::registerMenu(ControllerTile, {{CmdControllerEdit, "&Edit"}, {CmdControllerRemove, "&Remove"}});
        VNPopupMenu::registerMenu(UniverseCreate, {{CmdUniverseCreate, "Create Universe"}});
        VNPopupMenu::registerMenu(UniverseTile, {{CmdUniverseEdit, "&Edit"}, {CmdUniverseRemove, "&Remove"}});
        VNPopupMenu::registerMenu(ListAll, {{CmdSceneCreate, "&Create new scene"},
                                            {CmdEffectCreate, "&Create new effect"},
                                            {CmdSceneOrder, "&Order scenes and effects"}});
        VNPopupMenu::registerMenu(ListScenes, {{CmdSceneCreate, "&Create new scene"}, {CmdSceneOrder, "&Order scenes"}});
        VNPopupMenu::registerMenu(ListScenesManager,
                                  {{CmdSceneCreate, "&Create new scene"}, {CmdSceneOrder, "&Order scenes"}, kSeparator,
                                   {CmdGroupCreate, "Create &Group"}, {CmdViewGroups, "&View in groups"}});
        VNPopupMenu::registerMenu(ListEffects,
                                  {{CmdEffectCreate, "&Create new effect"}, {CmdSceneOrder, "&Order effects"}});
        VNPopupMenu::registerMenu(ListEffectsManager,
                                  {{CmdEffectCreate, "&Create new effect"}, {CmdSceneOrder, "&Order effects"}, kSeparator,
                                   {CmdGroupCreate, "Create &Group"}, {CmdViewGroups, "&View in groups"}});
        VNPopupMenu::registerMenu(SceneButton,
                                  {{CmdSceneEdit, "&Edit scene"}, {CmdSceneRemove, "&Delete scene"},
                                   {CmdSceneClone, "D&uplicate scene"}, kSeparator, {CmdSceneOrder, "&Order scenes"},
                                   {CmdEffectFromScene, "&Create effect from scene"}, kSeparator,
                                   {CmdGroupCreate, "Create &Group"}, {CmdViewGroups, "&View in groups"}});
        // Edit, delete, duplicate and order use the same command ids as the scene menu and only
        // the captions differ, so whoever handles the command has to know from the button whether
        // it concerns a scene or an effect.
        VNPopupMenu::registerMenu(EffectButton,
                                  {{CmdSceneEdit, "&Edit effect"}, {CmdSceneRemove, "&Delete effect"},
                                   {CmdSceneClone, "D&uplicate effect"}, kSeparator, {CmdSceneOrder, "&Order effects"},
                                   {CmdSceneFromEffect, "&Create scene from effect"}, kSeparator,
                                   {CmdGroupCreate, "Create &Group"}, {CmdViewGroups, "&View in groups"}});
        VNPopupMenu::registerMenu(SceneButtonTheatre,
                                  {{CmdSceneEdit, "&Edit scene"}, {CmdSceneRemove, "&Delete scene"},
                                   {CmdSceneClone, "D&uplicate scene"}, kSeparator, {CmdSceneOrder, "&Order scenes"}});
        VNPopupMenu::registerMenu(EffectButtonDJ,
                                  {{CmdSceneEdit, "&Edit effect"}, {CmdSceneRemove, "&Delete effect"},
                                   {CmdSceneClone, "D&uplicate effect"}, kSeparator, {CmdSceneOrder, "&Order effects"}});
        VNPopupMenu::registerMenu(ConsoleButton,
                                  {{CmdSceneEdit, "&Edit scene"}, kSeparator,
                                   {CmdQuickSaveNoFade, "Quick Save (no fade)"},
                                   {CmdQuickSaveFade1, "Quick Save (1 sec fade)"},
                                   {CmdQuickSaveFade3, "Quick Save (3 sec fade)"}});
        VNPopupMenu::registerMenu(GroupLabel, {{CmdGroupEdit, "&Edit"}, {CmdGroupRemove, "&Remove"}});
    });
}

unsigned listMenu(const Mode& mode, int kind)
{
    // Tested before kind, so a console gets 0 even for kind 0 with the manager flag set.
    if (mode.console)
        return 0;
    switch (kind) {
    // The mixed list has one table, so the manager flag makes no difference here.
    case 0: return ListAll;
    case 1: return mode.manager ? ListScenesManager : ListScenes;
    case 2: return mode.manager ? ListEffectsManager : ListEffects;
    default: return 0;
    }
}

unsigned buttonMenu(const Mode& mode, bool effect)
{
    // Console buttons share one menu; effect and programKind are ignored.
    if (mode.console)
        return ConsoleButton;
    // Each special program kind shortens only one of the two menus: with 20004 an effect gets
    // EffectButtonDJ while a scene still gets the full SceneButton, and with 20003 a scene gets
    // SceneButtonTheatre while an effect keeps the full EffectButton.
    if (effect)
        return mode.programKind == 20004 ? EffectButtonDJ : EffectButton;
    return mode.programKind == 20003 ? SceneButtonTheatre : SceneButton;
}

}
