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
#include "platform/vexacore/VXString.h"

namespace xml { class XmlNode; }
class DMXController;
class DMXDevice;
class DMXScene;
class SceneWnd;

// The program's main window: it shows the title.
class KestlibMainWindow {
public:
    virtual ~KestlibMainWindow() = default;
    // Whether the window exists on the screen (has a window handle).
    virtual bool hasHandle() const { return true; }
    virtual void setTitle(const vexa::VXString& title) = 0;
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
};

// Questions, notices, file choosers, the editors and the wait cursor.
class KestlibDialogs {
public:
    virtual ~KestlibDialogs() = default;
    // A Yes/No question (HTML text, question icon); true for Yes.
    virtual bool askYesNo(const vexa::VXString& html) = 0;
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
