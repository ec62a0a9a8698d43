// SceneWnd: the button of one scene or effect. A click plays it, or stops it
// when a player holds it; its frame shows the play state; its context menu
// edits, deletes, duplicates or converts it, and in the consoles stores the
// current output into it (quick save).
//
// The button keeps the scene's id beside the pointer: the update bridge
// finds it by id, and a button whose scene was deleted forgets the pointer.
#pragma once
#include "platform/vexacore/VXString.h"
#include "ui/show/ChildWnd.h"
#include "ui/show/ShowCommon.h"
#include <chrono>

class DMXScene;
class SceneListWnd;

class SceneWnd : public ChildWnd {
public:
    SceneWnd(DMXScene* scene, SceneListWnd* list);
    ~SceneWnd() override;

    DMXScene* scene() const { return m_scene; }
    int sceneId() const { return m_sceneId; }
    SceneListWnd* list() const { return m_list; }
    const vexa::VXString& fontFace() const { return m_fontFace; }
    double fontSize() const { return m_fontSize; }

    // Frame by play state: 0 stopped, 1 starting, 2 running, 3 stopping.
    static showwnd::FrameStyle frameStyle(int status);

    void onDraw(XDC& dc) override;
    void OnLButtonDown(unsigned flags, CPoint point) override;
    void OnLButtonDblClk(unsigned flags, CPoint point) override;
    void OnRButtonDown(unsigned flags, CPoint point) override;
    bool onCommand(unsigned id) override;
    void onTimer(uintptr_t id) override;

    void OnScenePlay();
    void OnSceneEdit();
    void OnSceneRemove();
    void OnSceneClone();
    void OnCreateEffectFromScene();
    void OnCreateSceneFromEffect();
    // Stops the scene (quick) and, once no player holds it, replaces its
    // content by one fade frame of the current output. The wait runs on a
    // timer of this window and gives up with a notice after the limit.
    void OnSceneQuickSave(double fadeSeconds);
    bool quickSavePending() const { return m_quickSave; }
    static void setQuickSaveLimit(int ms) { s_quickSaveLimitMs = ms; }
    static int quickSaveLimit() { return s_quickSaveLimitMs; }

    // The list's refresh found the scene gone (or this button replaced).
    void forgetScene() { m_scene = nullptr; }

private:
    static constexpr uintptr_t kQuickSaveTimer = 2;
    // One step of the wait; true when the quick save is over.
    bool quickSaveStep();
    void endQuickSave();

    DMXScene* m_scene;
    int m_sceneId;
    SceneListWnd* m_list;
    vexa::VXString m_fontFace;
    double m_fontSize;
    bool m_quickSave = false;
    double m_quickFade = 0.0;
    std::chrono::steady_clock::time_point m_quickStart;
    static int s_quickSaveLimitMs;
};
