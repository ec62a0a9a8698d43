// The context menus of the show windows: their tables (registered with
// VNPopupMenu) and the rules that pick a menu for a list or a button.
#pragma once

namespace showmenu {

// Menu resource numbers.
enum Menu : unsigned {
    ControllerAdd = 326, ControllerTile = 327, UniverseCreate = 324, UniverseTile = 323,
    ListAll = 318, ListScenes = 321, ListEffects = 322, ListScenesManager = 330, ListEffectsManager = 331,
    SceneButton = 315, EffectButton = 325, SceneButtonTheatre = 328, EffectButtonDJ = 329,
    ConsoleButton = 320, GroupLabel = 332
};

// Command ids.
enum Command : unsigned {
    CmdControllerEdit = 32784, CmdControllerRemove = 32785, CmdControllerAdd = 32787,
    CmdUniverseCreate = 32788, CmdUniverseEdit = 32789, CmdUniverseRemove = 32790,
    CmdSceneCreate = 32778, CmdSceneRemove = 32779, CmdSceneEdit = 32780,
    CmdEffectCreate = 40001, CmdSceneClone = 40008, CmdSceneOrder = 40009,
    CmdEffectFromScene = 40010, CmdSceneFromEffect = 40011, CmdViewGroups = 40013,
    CmdGroupCreate = 40015, CmdGroupEdit = 40016, CmdGroupRemove = 40017,
    CmdQuickSaveNoFade = 40020, CmdQuickSaveFade1 = 40021, CmdQuickSaveFade3 = 40022
};

// Registers every table above (once; later calls do nothing).
void registerShowMenus();

// Program kinds as the rules see them.
struct Mode {
    bool console = false;
    bool manager = false;
    int programKind = 0;
};

// The menu of a list of `kind` (0 scenes and effects, 1 scenes, 2 effects);
// 0 for none (consoles show no list menu).
unsigned listMenu(const Mode& mode, int kind);
// The menu of a scene or effect button.
unsigned buttonMenu(const Mode& mode, bool effect);

}
