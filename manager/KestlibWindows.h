// What the application object needs of the program's windows and dialogs.
// The window layer implements these; the core holds plain pointers and a
// null pointer means "no such window", so the core runs without a display.
// Every call comes from the user-interface thread, except where a comment
// says otherwise.
//
// Scene buttons cross this boundary as opaque SceneWnd handles: the core
// passes them on to the players (which hand them back through the engine
// observer) and never looks into them.
#pragma once
#include <cstdint>
#include "platform/vexacore/VXString.h"
#include "vexa/VXList.h"

namespace xml { class XmlNode; }
class DMXController;
class DMXDevice;
class DMXScene;
class DMXSceneGroup;
class DMXUniverse;
class SceneWnd;

// The program's main window: it shows the title.
class KestlibMainWindow {
public:
    virtual ~KestlibMainWindow() = default;
    // Whether the window exists on the screen (has a window handle).
    virtual bool hasHandle() const { return true; }
    virtual void setTitle(const vexa::VXString& title) = 0;
    // The outputs' state changed (KestlibOutputState::text); a window that
    // has no other place for it shows it here.
    virtual void outputStateChanged(const vexa::VXString& state) {}
};

// A panel that redraws its contents from the show (onRefresh).
class KestlibPanel {
public:
    virtual ~KestlibPanel() = default;
    virtual void onRefresh() = 0;
};

// The device list: it also keeps the order of the devices in the show file
// (the "devicelist" element).
class KestlibDeviceListPanel : public KestlibPanel {
public:
    virtual void loadConfig(xml::XmlNode* element) = 0;
    virtual void saveConfig(xml::XmlNode* element) = 0;
    // Redraws the controls of one channel of the device's window, if it has
    // one (user-interface thread only; players go through the observer).
    virtual void updateChannel(DMXDevice* device, int channel) {}
    // Redraws the device's picture.
    virtual void updateImage(DMXDevice* device) {}
    // Selects the device (actions as in SelectedDevicePanel); true when the
    // selected-device panel should follow.
    virtual bool selectDevice(DMXDevice* device, int action) { return true; }
    // Sets, clears or (action 4) toggles the device's enabled mark.
    virtual void enableDevice(DMXDevice* device, int action) {}
    // While on, the enabled marks are a scene's or effect's chosen devices:
    // the chosen ones are drawn marked, the others plain.
    virtual void setChoosing(bool on) {}
    // Takes the device's window out of the list (before the device goes).
    virtual void removeDevice(DMXDevice* device) {}
    // Appends the devices whose enabled mark is set, in list order.
    virtual void getEnabledDevices(vexa::VXList<DMXDevice*>& out) {}
    // Appends every device in the order the list shows them.
    virtual void getDeviceList(vexa::VXList<DMXDevice*>& out) {}
    // The list's order of device ids (the "devicelist" order): emptied,
    // then refilled one id at a time; the caller refreshes.
    virtual void clearDeviceIDList() {}
    virtual void addDeviceID(int id) {}
    // Gives a device the dialogs filed a window of its own.
    virtual void addDevice(DMXDevice* device) { onRefresh(); }
};

// The list of scenes or of effects.
class KestlibSceneListPanel : public KestlibPanel {
public:
    // The button of a scene, null when it has none. Called from player and
    // remote-control threads too: an implementation only looks up its own
    // table.
    virtual SceneWnd* findSceneWnd(DMXScene* scene) { return nullptr; }
};

// The selected-device panel.
class KestlibSelectedDevicePanel : public KestlibPanel {
public:
    // Null device with action 1 clears the panel.
    virtual void selectDevice(DMXDevice* device, int action) = 0;
    virtual void updateChannel(DMXDevice* device, int channel) {}
    virtual void updateImage(DMXDevice* device) {}
    virtual bool isShown() const { return true; }
    virtual void show() {}
};

// The universe list: shows a universe created by the core.
class KestlibUniverseListPanel : public KestlibPanel {
public:
    virtual void addUniverseWnd(DMXUniverse* universe) { onRefresh(); }
    // A controller's state changed: the tiles draw again as they are.
    virtual void redrawTiles() {}
};

// The modeless scene editor (made once, reused). The core tells it of every
// scene, group and device that goes and of every clear and load, so it never
// edits an object that was deleted under it.
class KestlibSceneEditor {
public:
    enum Op { Edit, Create, Clone, SceneFromEffect, EffectFromScene };
    virtual ~KestlibSceneEditor() = default;
    // Prepares the editor for the operation and shows it. `scene` is the
    // scene to edit or copy (null for Create), `effect` the kind for Create,
    // `wnd` the button to redraw, `list` the list window that gets the new one.
    virtual void open(Op op, DMXScene* scene, bool effect, SceneWnd* wnd, KestlibSceneListPanel* list) = 0;
    virtual void sceneDeleted(DMXScene* scene) {}
    virtual void groupDeleted(DMXSceneGroup* group) {}
    virtual void deviceDeleted(DMXDevice* device) {}
    // The show is cleared or replaced: whatever is being edited is cancelled.
    virtual void showCleared() {}
};

// Questions, notices, file choosers, the editors and the wait cursor.
class KestlibDialogs {
public:
    virtual ~KestlibDialogs() = default;
    // A Yes/No question (HTML text, question icon); true for Yes.
    virtual bool askYesNo(const vexa::VXString& html) = 0;
    // The same for a question whose Yes replaces something: No is the
    // default, so a stray Enter keeps it.
    virtual bool askYesNoDefaultNo(const vexa::VXString& html) { return askYesNo(html); }
    // The question before unsaved changes would go: Save, Don't Save or
    // Cancel. Windows answer Cancel for Escape and the close box.
    enum class SaveAnswer { Save, DontSave, Cancel };
    virtual SaveAnswer askSave(const vexa::VXString& html)
    {
        return askYesNo(html) ? SaveAnswer::Save : SaveAnswer::DontSave;
    }
    // A notice (HTML text), e.g. a file that could not be read or written.
    virtual void showMessage(const vexa::VXString& html) = 0;
    // The open or save-as file dialog with a filter ("Name (*.ext)|*.ext||")
    // and, for save, a default extension. Empty when cancelled.
    virtual vexa::VXString chooseFile(bool save, const vexa::VXString& filter,
                                      const vexa::VXString& defaultExtension) = 0;
    // The controller dialog, modal: null edits a new controller. The
    // controller edited (for null, the one the dialog created) on OK, else null.
    virtual DMXController* editController(DMXController* controller) { return nullptr; }
    // Closes and deletes the scene editor, if one is open (shut-down).
    virtual void destroyEditors() {}
    // The scene editor, made at the first call with `create` and kept for
    // the dialogs' life; without `create` only an editor already made (the
    // core's notifications). Null without windows.
    virtual KestlibSceneEditor* sceneEditor(bool create) { return nullptr; }
    // Modal dialogs; `parent` is the calling window (may be null). Results
    // are the dialog's DoModal result (IDOK 1, IDCANCEL 2).
    virtual int64_t about() { return 2; }
    virtual int64_t editGroup(DMXSceneGroup* group, void* parent) { return 2; }
    // kind 1 scenes, 2 effects.
    virtual void orderScenes(int kind, KestlibSceneListPanel* list) {}
    virtual void orderDevices(KestlibDeviceListPanel* list) {}
    virtual void insertDevices(KestlibDeviceListPanel* list) {}
    // True when the dialog ended with OK.
    virtual bool editDevice(DMXDevice* device) { return false; }
    virtual void beginWaitCursor() {}
    virtual void endWaitCursor() {}
};

// The picture tables of the windows (loaded by init, freed by shutdown).
class KestlibImages {
public:
    virtual ~KestlibImages() = default;
    virtual void loadImages() = 0;
    virtual void unloadImages() = 0;
};
