// EditSceneDialog: the one editor of scenes and effects. Modeless, made once
// and reused: each setup (edit, create, copy, scene from effect, effect from
// scene) discards the previous edit, pauses the players and loads the object
// into working copies of its sequences; the rig follows the frame being
// edited. Save writes the working copies back into the object (and files a
// new one with the application); Cancel drops them.
//
// The editor keeps plain pointers to the edited scene, its button, the
// groups and devices. The application tells it of every delete and clear
// (sceneDeleted ... showCleared): an edit whose object goes is cancelled.
#pragma once
#include <memory>
#include <vector>
#include "manager/KestlibWindows.h"
#include "model/DMXFrame.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexaframe/VFDialog.h"
#include "ui/dialogs/SceneEditorCore.h"
#include "ui/dialogs/SceneEditorRules.h"

class DMXDevice;
class DMXScene;
class DMXSceneGroup;

class EditSceneDialog : public CDialog {
public:
    enum { IDD = 314 };
    static const DlgTemplate& dialogResource();

    explicit EditSceneDialog(SceneEditorCore& core, QWidget* parent = nullptr);
    ~EditSceneDialog() override;

    // Setups; each replaces whatever the dialog held and pauses playback.
    // A null scene edits a new scene that the dialog owns.
    void editScene(DMXScene* scene, SceneWnd* wnd, KestlibSceneListPanel* list);
    void createScene(bool effect, KestlibSceneListPanel* list);
    void cloneScene(DMXScene* source, KestlibSceneListPanel* list);
    void createSceneFromEffect(DMXScene* source, KestlibSceneListPanel* list);
    void createEffectFromScene(DMXScene* source, KestlibSceneListPanel* list);

    // What the application tells the editor before it deletes or clears.
    void sceneDeleted(DMXScene* scene);
    void groupDeleted(DMXSceneGroup* group);
    void deviceDeleted(DMXDevice* device);
    void showCleared();

    // State, for the adapter and for tests.
    DMXScene* scene() const { return m_scene; }
    bool ownsScene() const { return m_ownsScene; }
    bool selectMode() const { return m_selectMode; }
    bool editing() const { return m_editing; }
    int currentFrame() const { return m_currentFrame; }
    int sequenceIndex() const { return m_sequenceIndex; }
    const std::vector<DMXFrameSet>& frameSets() const { return m_frameSets; }
    const std::vector<DMXFrame>& frames() const { return m_frames; }
    const std::vector<DMXDevice*>& devices() const { return m_devices; }
    const std::vector<DMXSceneGroup*>& groups() const { return m_groups; }
    const std::vector<int>& actionCodes() const { return m_actionCodes; }
    const std::vector<int>& triggerCodes() const { return m_triggerCodes; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void OnCancel() override;

private:
    // Setups and sequences.
    void beginSetup();
    void reset();
    void loadScene();
    void showSequence(int index);
    void storeSequence(int index);
    void OnSequenceChanged();
    void OnButtonClicked(int id);
    void OnFieldChanged();
    void toggleSelectDevices();   // enters select mode; OnButtonClicked leaves it
    void leaveSelectMode(bool readDevices);
    void enableChildren(bool enabled);
    void applyEnableRules();
    void finish(int result);
    void cancelEdit();
    void fillGroupBox(DMXSceneGroup* preselect);

    // Frames.
    void updateFrameRow(int row, const DMXFrame& frame);
    void insertFrame(int row, const DMXFrame& frame);
    int insertPosition() const;
    void showFrame(int row);
    void setRigToFrame(const DMXFrame& frame);
    void applyFrameDetails();
    void snapshotCurrentFrame();
    void OnFrameListClick();
    void OnDetailChanged();
    void addFrame();
    void removeFrames();
    void moveFrames(bool up);
    void selectEffects();
    void selectGroups();
    void chooseTargets(const char* title, const char* prompt, const std::vector<int>& ids,
                       const std::vector<vexa::VXString>& names);
    int selectedAction() const;
    int selectedTrigger() const;
    // The typed duration in seconds; -1 while the text is no duration (the
    // frames then keep theirs).
    double typedDuration() const;
    // Every usable number field (the duration too, with `withDuration`)
    // holds a number; else the first that does not is named in a notice and
    // false.
    bool numbersAccepted(bool withDuration = true);
    bool accepted(const scene_editor::NumberField& field, const vexa::VXString& text);
    std::vector<int> selectedRows() const;

    SceneEditorCore& m_core;
    DMXScene* m_scene = nullptr;
    bool m_ownsScene = false;
    bool m_editing = false;      // shown with a setup, neither saved nor cancelled
    SceneWnd* m_sceneWnd = nullptr;
    KestlibSceneListPanel* m_listWnd = nullptr;
    bool m_detailsChanged = false;
    vexa::VXString m_name;
    int m_loops = 1;
    int m_sequenceIndex = 1;
    int m_sequenceLoops = 1;
    BOOL m_loopForever = FALSE;
    std::vector<DMXFrameSet> m_frameSets;
    std::vector<DMXFrame> m_frames;
    int m_currentFrame = -1;
    BOOL m_wait = FALSE;
    BOOL m_quickStop = FALSE;
    vexa::VXString m_durationText = "0.25";
    std::vector<int> m_actionCodes;
    int m_actionIndex = 1;
    std::vector<int> m_triggerCodes;
    int m_triggerIndex = 0;
    int m_insertPosition = scene_editor::PosEnd;
    COLORREF m_textColor = 0x000000;
    COLORREF m_bgColor = 0x6496C8;
    std::vector<DMXDevice*> m_devices;
    int m_groupIndex = 0;
    std::vector<DMXSceneGroup*> m_groups;   // entry 0 is null ("No Group")
    DMXSceneGroup* m_sourceGroup = nullptr;  // a copy's group until it is saved
    bool m_selectMode = false;
    bool m_pausing = false;      // the players are paused by this editor

    DlgListCtrl m_frameList{*this, scene_editor::IDC_FRAMES};
    DlgComboBox m_sequenceBox{*this, scene_editor::IDC_SEQUENCE};
    DlgComboBox m_actionBox{*this, scene_editor::IDC_ACTION};
    DlgComboBox m_triggerBox{*this, scene_editor::IDC_TRIGGER};
    DlgComboBox m_groupBox{*this, scene_editor::IDC_GROUP};
    DlgColorStatic m_sample{*this, scene_editor::IDC_SAMPLE};
};

// The scene editor the application object opens: it makes the window at
// the first open and keeps it until it is deleted.
class SceneEditorWindow : public KestlibSceneEditor {
public:
    // `owner`: the window the editor stays above (the main window, whose
    // device windows the rig is set in).
    explicit SceneEditorWindow(std::unique_ptr<SceneEditorCore> core, QWidget* owner = nullptr);
    ~SceneEditorWindow() override;
    void open(Op op, DMXScene* scene, bool effect, SceneWnd* wnd, KestlibSceneListPanel* list) override;
    void sceneDeleted(DMXScene* scene) override;
    void groupDeleted(DMXSceneGroup* group) override;
    void deviceDeleted(DMXDevice* device) override;
    void showCleared() override;
    // Null until the first open.
    EditSceneDialog* dialog() const { return m_dialog.get(); }

private:
    std::unique_ptr<SceneEditorCore> m_core;
    QWidget* m_owner;
    std::unique_ptr<EditSceneDialog> m_dialog;
};

// The program's scene editor over theMgrBase.
KestlibSceneEditor* createSceneEditor(QWidget* owner = nullptr);
