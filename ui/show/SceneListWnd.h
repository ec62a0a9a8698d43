// SceneListWnd: a panel of scene and effect buttons (kind 0 both, 1 scenes,
// 2 effects), in list order or, in the manager, under their group labels.
// The manager floats one list of each kind as a top-level window with a
// stored placement; a console embeds one scene list in its main window.
//
// A refresh keeps the buttons of the scenes still shown (their windows and
// identity survive) and deletes the others. findSceneWnd is answered from a
// table of its own under a lock: player and remote-control threads call it
// while the user interface may be refreshing.
#pragma once
#include "manager/KestlibWindows.h"
#include "ui/show/DisplayWnd.h"
#include "vexa/VXVector.h"
#include <mutex>
#include <utility>
#include <vector>

class DMXScene;
class SceneWnd;
class VNPlacementStore;

class SceneListWnd : public DisplayWnd, public KestlibSceneListPanel {
public:
    SceneListWnd(int kind, bool embedded, QWidget* parent = nullptr);
    ~SceneListWnd() override;

    static vexa::VXString nameForKind(int kind);
    int kind() const { return m_kind; }
    bool embedded() const { return m_embedded; }
    bool viewGroups() const { return m_viewGroups; }

    using DisplayWnd::create;
    // Top level: centred on the desktop; placement and first refresh follow.
    bool create();

    void getCreateStyle(unsigned& style, unsigned& exStyle, CSize& size) override;
    bool onClose() override;
    int onCreate() override;
    void onDraw(XDC& dc) override;
    void onRefresh() override;
    void clear() override;
    // A refresh from the event loop (after the handler that asked for it).
    void refreshLater();

    void addSceneWnd(DMXScene* scene);
    // Any thread: the button shown for the scene, or null. The pointer is a
    // handle for the engine; only the user-interface thread uses it.
    SceneWnd* findSceneWnd(DMXScene* scene) override;
    // User-interface thread.
    SceneWnd* findSceneWndById(int sceneId) const;
    void redrawScene(int sceneId);
    // A button whose scene is being deleted leaves the table at once.
    void buttonGone(SceneWnd* wnd);

    void OnRButtonDown(unsigned flags, CPoint point) override;
    bool onCommand(unsigned id) override;
    void OnSceneCreate();
    void OnEffectCreate();
    void OnSceneOrder();
    void OnSceneViewGroups();
    void OnGroupCreate();

    // Where a floating list keeps its placement; null: the application
    // configuration's settings.
    static void setPlacementStore(VNPlacementStore* store);
    vexa::VXString placementKey() const;

private:
    void publishTable();

    int m_kind;
    bool m_embedded;
    bool m_viewGroups = false;
    bool m_refreshPosted = false;
    vexa::VXVector<VNChildWnd*> m_previous;
    mutable std::mutex m_tableMutex;
    std::vector<std::pair<DMXScene*, SceneWnd*>> m_table;
};
