// The core's questions, notices, file choosers and dialogs (KestlibDialogs)
// as Qt windows. The program makes one, gives it its main window as the
// parent of every dialog and sets it as theMgrBase.m_dialogs.
//
// The scene editor is made by a factory the program sets, so that this class
// does not depend on the editor's code; it is made at the first request and
// kept until destroyEditors.
#pragma once
#include <functional>
#include <memory>
#include "manager/KestlibWindows.h"

class DMXDeviceTemplate;
class QWidget;

class QtKestlibDialogs : public KestlibDialogs {
public:
    using SceneEditorFactory = std::function<KestlibSceneEditor*()>;

    explicit QtKestlibDialogs(QWidget* parent = nullptr);
    ~QtKestlibDialogs() override;

    void setParentWindow(QWidget* parent) { m_parent = parent; }
    QWidget* parentWindow() const { return m_parent; }
    void setSceneEditorFactory(SceneEditorFactory factory) { m_editorFactory = std::move(factory); }

    bool askYesNo(const vexa::VXString& html) override;
    bool askYesNoDefaultNo(const vexa::VXString& html) override;
    SaveAnswer askSave(const vexa::VXString& html) override;
    void showMessage(const vexa::VXString& html) override;
    // Show files: the chooser starts in the folder of the show last opened
    // or saved, else in the user's documents folder.
    vexa::VXString chooseFile(bool save, const vexa::VXString& filter,
                              const vexa::VXString& defaultExtension) override;
    vexa::VXString showFolder();
    DMXController* editController(DMXController* controller) override;
    void destroyEditors() override;
    KestlibSceneEditor* sceneEditor(bool create) override;
    int64_t about() override;
    // The dialogs open over the parent window; the core's `parent` handle
    // is not a widget the layer could use.
    int64_t editGroup(DMXSceneGroup* group, void* parent) override;
    void orderScenes(int kind, KestlibSceneListPanel* list) override;
    void orderDevices(KestlibDeviceListPanel* list) override;
    void insertDevices(KestlibDeviceListPanel* list) override;
    bool editDevice(DMXDevice* device) override;
    // The universe dialog and the template dialog; true on OK. The windows
    // reach them through the hooks the program wiring installs.
    bool editUniverse(DMXUniverse* universe, QWidget* parent);
    bool editTemplate(DMXDeviceTemplate* tmpl, QWidget* parent);
    // Nested begin/end pairs show one wait cursor.
    void beginWaitCursor() override;
    void endWaitCursor() override;

private:
    QWidget* m_parent;
    SceneEditorFactory m_editorFactory;
    std::unique_ptr<KestlibSceneEditor> m_editor;
    int m_waits = 0;
    vexa::VXString m_lastShowFolder;
};
