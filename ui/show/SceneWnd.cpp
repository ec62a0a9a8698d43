/*
 * Paints one scene's button and turns mouse presses and menu commands into calls on theMgrBase.
 * Most handlers first check m_scene, which becomes null when the scene is removed or the list
 * retires the button, so a button waiting for deletion does nothing. Quick save is the one
 * operation that spans several events: OnSceneQuickSave records the start, and quickSaveStep then
 * runs from the timer until the scene is rewritten, has gone or has outlasted the limit. The list
 * pointer may be null and is tested before it is followed.
 */
#include "ui/show/SceneWnd.h"
#include "manager/Kestlib.h"
#include "model/DMXFrame.h"
#include "model/DMXScene.h"
#include "platform/vexacore/VXThreadMutex.h"
#include "platform/vexaframe/GFont.h"
#include "platform/vexawin/VNPopupMenu.h"
#include "ui/show/SceneListWnd.h"
#include "ui/show/ShowMenus.h"

// Shared by all buttons, in milliseconds, and read at each step, so a change also affects a quick
// save already waiting.
int SceneWnd::s_quickSaveLimitMs = 5000;

// The id is copied, because it must stay readable after the scene pointer is dropped; a null scene
// gives 0. The font size is configured in tenths: 80 means 8.0, and the accepted range is 1.0 to
// 100.0.
SceneWnd::SceneWnd(DMXScene* scene, SceneListWnd* list)
    : ChildWnd(list), m_scene(scene), m_sceneId(scene ? scene->id() : 0), m_list(list)
{
    const int w = showwnd::rootInteger("SceneButtonWidth", 96, 8, 2048);
    const int h = showwnd::rootInteger("SceneButtonHeight", 24, 8, 2048);
    m_fontFace = showwnd::rootString("SceneButtonFontName", "Arial");
    m_fontSize = showwnd::rootInteger("SceneButtonFontSize", 80, 10, 1000) / 10.0;
    setInitialSize(w, h);
}

SceneWnd::~SceneWnd() = default;

showwnd::FrameStyle SceneWnd::frameStyle(int status)
{
    switch (status) {
    case 0: return {0xC8C8C8, 1};
    case 1: return {0x00FFFF, 2};
    case 2: return {0x00FF00, 2};
    case 3: return {0x0000FF, 2};
    default: return {0x000000, 1};
    }
}

void SceneWnd::onDraw(XDC& dc)
{
    CRect r(0, 0, width(), height());
    if (!m_scene) {
        dc.FillRect(r, 0x5A5A5A);
        return;
    }
    dc.FillRect(r, m_scene->bgColor());
    const showwnd::FrameStyle f = frameStyle(m_scene->status());
    // Draws a thick frame as nested one-pixel ones. On a 96 x 24 button with width 2 they measure
    // 96 x 24 and 94 x 22; one more pixel of margin leaves 90 x 18 for the name.
    for (int i = 0; i < f.width; ++i) {
        dc.FrameRect(r, f.color);
        r.DeflateRect(1, 1);
    }
    r.DeflateRect(1, 1);
    GFont font(m_fontFace, m_fontSize, 0, m_scene->fgColor());
    dc.drawText(m_scene->name(), r, DT_CENTER | DT_VCENTER | DT_EXTERNALLEADING, &font, VF_COLOR_DEFAULT, 4.0,
                nullptr);
}

void SceneWnd::OnLButtonDown(unsigned, CPoint) { OnScenePlay(); }
// The second press of a double click is a click of its own.
void SceneWnd::OnLButtonDblClk(unsigned, CPoint) { OnScenePlay(); }

// A null manager() means that no player holds the scene, so the press plays it; otherwise the
// press stops it.
void SceneWnd::OnScenePlay()
{
    if (!m_scene)
        return;
    if (m_scene->manager() == nullptr)
        theMgrBase.scenePlay(m_scene, this);
    else
        theMgrBase.sceneStop(m_scene, this, false);
}

void SceneWnd::OnRButtonDown(unsigned, CPoint point)
{
    if (!m_scene)
        return;
    showmenu::Mode mode{theMgrBase.isConsoleMode(), theMgrBase.isManagerMode(), theMgrBase.kind()};
    showmenu::registerShowMenus();
    VNPopupMenu menu(showmenu::buttonMenu(mode, m_scene->effect()));
    if (m_list)
        menu.checkItem(showmenu::CmdViewGroups, m_list->viewGroups());
    // The console's menu opens where the right click was: its first entry
    // under the pointer, not half the menu's width to the left of it.
    menu.openAtPoint(mode.console);
    showwnd::trackMenu(this, menu, point);
}

bool SceneWnd::onCommand(unsigned id)
{
    using namespace showmenu;
    switch (id) {
    case CmdQuickSaveNoFade: OnSceneQuickSave(0.0); return true;
    case CmdQuickSaveFade1: OnSceneQuickSave(1.0); return true;
    case CmdQuickSaveFade3: OnSceneQuickSave(3.0); return true;
    case CmdSceneEdit: OnSceneEdit(); return true;
    case CmdSceneRemove: OnSceneRemove(); return true;
    case CmdSceneClone: OnSceneClone(); return true;
    case CmdEffectFromScene: OnCreateEffectFromScene(); return true;
    case CmdSceneFromEffect: OnCreateSceneFromEffect(); return true;
    // The list's own commands, offered on the button too.
    case CmdSceneOrder:
    case CmdGroupCreate:
    case CmdViewGroups: return m_list ? m_list->onCommand(id) : false;
    default: return false;
    }
}

void SceneWnd::OnSceneEdit()
{
    if (m_scene)
        theMgrBase.dlgEditScene(m_scene, this);
}

void SceneWnd::OnSceneRemove()
{
    DMXScene* scene = m_scene;
    if (!scene)
        return;
    // Out of the list's table first, so no other thread is handed this
    // button for a scene that is going; the core's delete takes the scene
    // off its player before freeing it.
    if (m_list)
        m_list->buttonGone(this);
    // Dropped before the window is destroyed, so events arriving from now on find no scene. The
    // local copy is what gets deleted.
    m_scene = nullptr;
    DestroyWindow();
    theMgrBase.sceneDelete(scene);
    // Not from inside this handler: the refresh deletes this button.
    if (m_list)
        m_list->refreshLater();
}

void SceneWnd::OnSceneClone()
{
    if (m_scene)
        theMgrBase.dlgCloneScene(m_scene, m_list);
}

// Needs the effect list's window as well as a scene, and does nothing without it;
// OnCreateSceneFromEffect likewise needs the scene list's.
void SceneWnd::OnCreateEffectFromScene()
{
    if (m_scene && theMgrBase.m_effectListWnd)
        theMgrBase.dlgCreateEffectFromScene(m_scene, theMgrBase.m_effectListWnd);
}

void SceneWnd::OnCreateSceneFromEffect()
{
    if (m_scene && theMgrBase.m_sceneListWnd)
        theMgrBase.dlgCreateSceneFromEffect(m_scene, theMgrBase.m_sceneListWnd);
}

// A request made while another is pending is ignored. The first step runs at once, so a scene that
// is not playing is saved without the timer; otherwise a step follows every 10 ms or so.
void SceneWnd::OnSceneQuickSave(double fadeSeconds)
{
    if (!m_scene || m_quickSave)
        return;
    m_quickSave = true;
    m_quickFade = fadeSeconds;
    m_quickStart = std::chrono::steady_clock::now();
    if (quickSaveStep())
        return;
    if (!SetTimer(kQuickSaveTimer, 10)) {
        endQuickSave();
        showwnd::notice("<b>Quick save</b><p>The scene could not be saved.</p>");
    }
}

void SceneWnd::onTimer(uintptr_t id)
{
    // The pending flag is tested too, so a timer event that arrives after the end has no effect.
    if (id == kQuickSaveTimer && m_quickSave)
        quickSaveStep();
}

void SceneWnd::endQuickSave()
{
    m_quickSave = false;
    KillTimer(kQuickSaveTimer);
}

// Each step checks anew that the scene exists, since it may be deleted between two timer events;
// in that case the quick save ends without a notice.
bool SceneWnd::quickSaveStep()
{
    bool saved = false, gaveUp = false;
    vexa::VXString name;
    {
        // Under the app lock: no remote client can start the scene between
        // the check and the rewrite.
        vexa::VXThreadMutexGuard guard(theMgrBase.appLock());
        if (!m_scene || !theMgrBase.sceneExists(m_scene)) {
            endQuickSave();
            return true;
        }
        if (m_scene->manager() != nullptr) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - m_quickStart);
            // Time counts from the request, not from the last step, and matters only while a
            // player still holds the scene: one released late is still saved.
            if (waited.count() >= s_quickSaveLimitMs) {
                gaveUp = true;
                // Copied under the lock, because the notice is built after the lock is released,
                // when the scene may no longer exist.
                name = m_scene->name();
            } else {
                // Repeated: a second stop releases a trigger that holds the
                // end sequence.
                theMgrBase.sceneStop(m_scene, this, true);
                // The stop may take effect at once; the rewrite then follows in this same step
                // under the same lock.
                if (m_scene->manager() != nullptr)
                    return false;
            }
        }
        if (!gaveUp) {
            // The old content must go first, since addFrameSet adds to what is there. The result
            // is a single frame set, played once, that fades to the snapshot in m_quickFade
            // seconds.
            m_scene->clearFrameSets();
            m_scene->clearDevices();
            DMXFrame frame;
            frame.takeDeviceSnapshot();
            frame.duration(m_quickFade);
            frame.action(DMXFrame::Fade);
            frame.trigger(0);
            frame.waitForEffectCompletion(false);
            frame.quickEffectStop(false);
            DMXFrameSet set;
            set.addFrame(frame);
            set.loopcount(1);
            m_scene->addFrameSet(set);
            m_scene->loopcount(1);
            saved = true;
        }
    }
    // Ended before the notice, so timer events that arrive while it is up do not start another
    // step. The app lock is already released here, so the message does not hold it.
    endQuickSave();
    if (saved) {
        theMgrBase.configChanged();
        update();
    } else {
        // Rounds up to whole seconds: 5000 ms reads as 5 and 1500 ms as 2.
        showwnd::notice(vexa::vxFormat("<b>Quick save</b><p>The scene <b>%s</b> did not stop within %d seconds; "
                                       "nothing was saved.</p>",
                                       vexa::vxHtmlEscape(name).c_str(), (s_quickSaveLimitMs + 999) / 1000));
    }
    return true;
}
