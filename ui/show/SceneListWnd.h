// SceneListWnd: a panel of scene and effect buttons (kind 0 both, 1 scenes,
// 2 effects), in list order or, in the manager, under their group labels.
// The manager floats one list of each kind as a top-level window with a
// stored placement; a console embeds one scene list in its main window.
//
// A refresh keeps the buttons of the scenes still shown (their windows and
// identity survive) and deletes the others at once. findSceneWnd is answered
// from a table of its own under a lock: player and remote-control threads
// call it while the user interface may be refreshing.
//
// A refresh fills the list in slices: the first runs inside onRefresh, the
// rest from the event loop, each within a few milliseconds, so a show of
// thousands of scenes neither holds up the first paint nor freezes the
// window. Until the fill reaches them, kept buttons wait hidden; a change of
// the show's scene or group lists during the fill starts it over.
#pragma once
#include "manager/KestlibWindows.h"
#include "ui/show/DisplayWnd.h"
#include "ui/show/SceneListPlan.h"
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

class DMXScene;
class QTimer;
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
    // A fill started by a refresh has items left to place.
    bool filling() const { return m_next < m_plan.size(); }
    // Each slice places at least minItems items, then stops once budgetMs
    // have passed (tests make slices small to look inside a fill).
    static constexpr int kSliceMinItems = 64, kSliceBudgetMs = 3;
    static void setFillSlice(int minItems, int budgetMs);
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
    using Clock = std::chrono::steady_clock;
    // The modification counts of the show's scene, effect and group lists.
    using ShowStamp = std::array<uint64_t, 4>;
    static ShowStamp showStamp();
    struct Kept {
        SceneWnd* wnd;
        bool hidden;
    };
    void fillSlice();
    void placeItem(const SceneListItem& item);
    void endFill();
    void retire(VNChildWnd* w);
    void publishTable();

    int m_kind;
    bool m_embedded;
    bool m_viewGroups = false;
    bool m_refreshPosted = false;
    // The fill: the plan, the next item to place, the kept buttons by scene.
    std::vector<SceneListItem> m_plan;
    size_t m_next = 0;
    std::unordered_map<DMXScene*, Kept> m_kept;
    ShowStamp m_stamp{};
    QTimer* m_fillTimer = nullptr;
    // Its figures for the log: start, the last slice's start, the slices
    // from the event loop and the longest time between their starts.
    Clock::time_point m_fillStart, m_sliceStart;
    double m_firstSliceMs = 0, m_longestGapMs = 0, m_longestSliceMs = 0;
    int m_slices = 0;
    mutable std::mutex m_tableMutex;
    std::vector<std::pair<DMXScene*, SceneWnd*>> m_table;
};
