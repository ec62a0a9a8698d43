/*
 * Turns the plan made by planSceneList into child windows. onRefresh sorts the present children
 * into buttons to keep and windows to retire, then fillSlice places plan items and restarts its
 * timer until endFill clears the plan. A button sits in m_kept until it is placed and in
 * m_children afterwards; publishTable copies both into m_table, which findSceneWnd reads. Only
 * m_table has a lock, so the code that changes the plan, the children or the kept buttons has to
 * stay on the user-interface thread.
 */
#include "ui/show/SceneListWnd.h"
#include "manager/Kestlib.h"
#include "model/DMXConfig.h"
#include "model/DMXScene.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXLog.h"
#include "platform/vexawin/VNPopupMenu.h"
#include "platform/vexawin/VNWindowPlacement.h"
#include "ui/show/SceneGroupWnd.h"
#include "ui/show/SceneListPlan.h"
#include "ui/show/SceneWnd.h"
#include "ui/show/ShowCommon.h"
#include "ui/show/ShowMenus.h"
#include "ui/show/ShowUpdates.h"
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <unordered_set>

namespace {
// A slice places this many items at least, then stops once the budget is
// spent: a first screenful comes with the refresh, and the event loop gets
// its turn well within a frame.
int s_sliceMinItems = SceneListWnd::kSliceMinItems;
std::chrono::steady_clock::duration s_sliceBudget = std::chrono::milliseconds(SceneListWnd::kSliceBudgetMs);

double msBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

constexpr unsigned kVScroll = 0x00200000u;
constexpr unsigned kHScroll = 0x00100000u;
VNPlacementStore* s_placementStore = nullptr;

// The default store is built on the first call, not at program start. The override is looked up on
// each call, so setPlacementStore(nullptr) brings the default back.
VNPlacementStore& placementStore()
{
    static VNAppConfigPlacementStore appStore(theAppConfig);
    return s_placementStore ? *s_placementStore : appStore;
}

// Copies the pointers only; the scenes and groups stay with the show and can be deleted while a
// plan still names them, which is why fillSlice compares stamps.
template <class T> std::vector<T*> collect(vexa::VXIterator<T*> it)
{
    std::vector<T*> v;
    while (it.hasNext())
        v.push_back(it.next());
    return v;
}
}

SceneListWnd::SceneListWnd(int kind, bool embedded, QWidget* parent)
    : DisplayWnd(nameForKind(kind), "", parent), m_kind(kind), m_embedded(embedded)
{
    setMinSize(144, 40);
    setFlag(SB_VERT);
    m_fillTimer = new QTimer(this);
    m_fillTimer->setSingleShot(true);
    m_fillTimer->setInterval(0);
    QObject::connect(m_fillTimer, &QTimer::timeout, this, [this] { fillSlice(); });
    // Outside manager mode the stored setting is not read and m_viewGroups stays false.
    if (theMgrBase.isManagerMode())
        m_viewGroups = theAppConfig.getRegistryInteger(m_settingsKey, "viewgroups", 1) != 0;
    showupdates::addSceneList(this);
}

SceneListWnd::~SceneListWnd()
{
    // Leaves the update registry before anything is torn down. The table is then emptied under its
    // lock, so a lookup from another thread gets null instead of a button about to be deleted.
    showupdates::removeSceneList(this);
    {
        std::lock_guard<std::mutex> g(m_tableMutex);
        m_table.clear();
    }
    m_fillTimer->stop();
    for (const auto& [scene, kept] : m_kept)
        delete kept.wnd;
    m_kept.clear();
}

vexa::VXString SceneListWnd::nameForKind(int kind)
{
    switch (kind) {
    case 0: return "Scenes and Effects";
    case 1: return "Scenes";
    default: return "Effects";
    }
}

// Raises a size below the minimum, for example 100 x 30 to 144 x 40, and centres it: on an
// available width of 1920 a list 144 wide starts 888 from the left edge. m_size has to be set
// before the window is created, because getCreateStyle reports it.
bool SceneListWnd::create()
{
    CSize s = m_size;
    if (s.cx < 144 || s.cy < 40)
        s = CSize(std::max<int>(s.cx, 144), std::max<int>(s.cy, 40));
    int x = 0, y = 0;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect a = screen->availableGeometry();
        x = a.x() + (a.width() - s.cx) / 2;
        y = a.y() + (a.height() - s.cy) / 2;
    }
    m_size = s;
    const vexa::VXString icon = theAppConfig.getResourceFolder() + "/icons/" + m_name + ".ico";
    if (!create(nullptr, x, y, m_name, false))
        return false;
    setWindowIcon(QIcon(QString::fromStdString(icon)));
    return true;
}

void SceneListWnd::getCreateStyle(unsigned& style, unsigned& exStyle, CSize& size)
{
    style = m_embedded ? (WS_CHILD | WS_VISIBLE) : WS_OVERLAPPEDWINDOW;
    if (isFlagSet(SB_VERT))
        style |= kVScroll;
    if (isFlagSet(SB_HORZ))
        style |= kHScroll;
    exStyle = 0;
    size = m_size;
}

vexa::VXString SceneListWnd::placementKey() const { return placementSection(showwnd::rootSection(), m_name); }

void SceneListWnd::setPlacementStore(VNPlacementStore* store) { s_placementStore = store; }

int SceneListWnd::onCreate()
{
    if (!m_embedded) {
        // The placement comes before the first refresh, because the fill works out the scroll
        // range from the window's height.
        restoreWindowPlacement(this, placementStore(), placementKey());
        setWindowTitle(QString::fromStdString(m_name));
    }
    onRefresh();
    return 0;
}

bool SceneListWnd::onClose()
{
    if (m_embedded)
        return true;
    saveWindowPlacement(this, placementStore(), placementKey());
    hide();
    // The floating list stays: it only hides.
    return false;
}

void SceneListWnd::onDraw(XDC& dc) { dc.FillRect(CRect(0, 0, width(), height()), 0x5A5A5A); }

// Rebuilds the list and may be called at any point of a running fill: buttons still waiting in
// m_kept are gathered together with the placed children, so none is lost or built twice.
void SceneListWnd::onRefresh()
{
    // Also cancels a refresh still waiting in the event loop: its callback finds the flag false
    // and does nothing.
    m_refreshPosted = false;
    m_fillTimer->stop();
    // What the list holds now: its children and the buttons a fill cut short
    // had not reached yet (perhaps hidden).
    std::vector<std::pair<VNChildWnd*, bool>> old;
    for (size_t i = 0; i < m_children.size(); ++i)
        old.emplace_back(m_children.get(int(i)), false);
    for (const auto& [scene, kept] : m_kept)
        old.emplace_back(kept.wnd, kept.hidden);
    // From here to the sorting loop below, old is the only record of the windows that must be kept
    // or retired.
    m_children.clear();
    m_kept.clear();
    resetChildWndPlacement();

    // Taken before the lists are read, so a later change to them shows up as a different stamp in
    // the next slice.
    m_stamp = showStamp();
    SceneListInput in;
    in.scenes = collect(theMgrBase.scenes());
    in.effects = collect(theMgrBase.effects());
    in.sceneGroups = collect(theMgrBase.sceneGroups());
    in.effectGroups = collect(theMgrBase.effectGroups());
    const bool groups = m_viewGroups && theMgrBase.isManagerMode();
    m_plan = planSceneList(m_kind, m_embedded, groups, in);
    m_next = 0;

    // A button is kept when the plan shows its scene; everything else goes
    // now, before the scenes of a replaced show are freed.
    std::unordered_set<DMXScene*> planned;
    for (const SceneListItem& item : m_plan)
        if (item.kind == SceneListItem::Scene)
            planned.insert(item.scene);
    std::vector<VNChildWnd*> gone;
    for (const auto& [w, hidden] : old) {
        // The lookup in planned comes before b->scene() is followed: only a pointer found in the
        // current lists is dereferenced, since the button's own may be stale. A second button for
        // the same scene fails the emplace and is retired.
        auto* b = dynamic_cast<SceneWnd*>(w);
        // The id too: a new scene may have the address of one deleted.
        if (b && b->hasWindow() && planned.count(b->scene()) && b->sceneId() == b->scene()->id() &&
            m_kept.emplace(b->scene(), Kept{b, hidden}).second)
            continue;
        gone.push_back(w);
    }
    // The table drops the retired buttons before their windows close, so no other thread can still
    // be handed one of them.
    publishTable();
    for (VNChildWnd* w : gone)
        retire(w);

    m_fillStart = Clock::now();
    m_slices = 0;
    m_firstSliceMs = m_longestGapMs = m_longestSliceMs = 0;
    fillSlice();
}

// A minimum of 1 makes each slice advance; a budget of 0 ends a slice right at the minimum. With
// setFillSlice(2, 0) a plan of 5 items is placed as 2, 2 and 1.
void SceneListWnd::setFillSlice(int minItems, int budgetMs)
{
    s_sliceMinItems = std::max(1, minItems);
    s_sliceBudget = std::chrono::milliseconds(std::max(0, budgetMs));
}

// A list without a collection counts as 0. Scenes, effects and both group lists are compared
// together, so a change in any of them restarts the fill, even one this list does not show.
SceneListWnd::ShowStamp SceneListWnd::showStamp()
{
    auto count = [](const vexa::VXAbstractIterator& it) {
        const vexa::VXCollectionIterator* i = it.getIterator();
        return i && i->getCollection() ? i->getCollection()->getModCount() : 0;
    };
    return {count(theMgrBase.scenes()), count(theMgrBase.effects()), count(theMgrBase.sceneGroups()),
            count(theMgrBase.effectGroups())};
}

// Runs directly from onRefresh with m_next at 0, then from the timer. Only timer slices compare
// the stamp, so the restart through onRefresh cannot recurse further: the nested call is a first
// slice again.
void SceneListWnd::fillSlice()
{
    const Clock::time_point start = Clock::now();
    const bool first = m_next == 0;
    if (!first) {
        // A scene or group was added or deleted since the plan was made: its
        // pointers may be stale, so the fill starts over.
        if (showStamp() != m_stamp) {
            onRefresh();
            return;
        }
        // The gap before the first timer slice is left out. With slices starting at 0, 20, 26 and
        // 35 ms the longest gap is 9, not 20.
        if (++m_slices > 1)
            m_longestGapMs = std::max(m_longestGapMs, msBetween(m_sliceStart, start));
    }
    m_sliceStart = start;
    // Both conditions must hold to stop: if the minimum of 64 items is placed after 1 ms, the
    // slice goes on until 3 ms have passed or the plan ends.
    for (int placed = 0; m_next < m_plan.size();) {
        placeItem(m_plan[m_next]);
        // Advanced only after the item is placed, so filling() is still true inside addSceneWnd
        // even for the last item, and the table is not published once per button.
        ++m_next;
        if (++placed >= s_sliceMinItems && Clock::now() - start >= s_sliceBudget)
            break;
    }
    const double ms = msBetween(start, Clock::now());
    if (first)
        m_firstSliceMs = ms;
    else
        m_longestSliceMs = std::max(m_longestSliceMs, ms);
    publishTable();
    if (filling()) {
        // Kept buttons not placed yet would stand at their old places.
        for (auto& [scene, kept] : m_kept)
            if (!kept.hidden) {
                // The flag keeps later slices from hiding the button again and tells addSceneWnd
                // to show it once it has its new place.
                kept.wnd->setVisible(false);
                kept.hidden = true;
            }
        m_fillTimer->start();
    } else {
        endFill();
    }
    // While the list fills, its range only grows: the place the user had
    // scrolled to stays, and the bar does not come and go.
    const int total = (getContentsSize().cy + m_scrollStep - 1) / m_scrollStep;
    // Total is the content height in scroll steps, rounded up. With a height of 250, a step of 24
    // and a window 100 high, that is 11 steps less 4 visible ones: the bar is updated during the
    // fill only if its maximum is below 7.
    if (!filling() || total - std::max(1, height() / m_scrollStep) > getScrollMax(SB_VERT))
        updateScrollBars();
}

// Headers and group labels are built anew in each fill; only scene buttons are reused, through
// addSceneWnd.
void SceneListWnd::placeItem(const SceneListItem& item)
{
    switch (item.kind) {
    case SceneListItem::Header:
        showwnd::placeChildWnd(this, new TextWnd(item.effects ? "Effects" : "Scenes", showwnd::headingFont(), this));
        break;
    case SceneListItem::Break: newlineChildWndPlacement(); break;
    case SceneListItem::Group:
        showwnd::placeChildWnd(this, new SceneGroupWnd(item.group, item.group->name(),
                                                       GFont("Arial", 8.0, 2, item.group->fgColor()), this));
        break;
    case SceneListItem::Scene: addSceneWnd(item.scene); break;
    }
}

void SceneListWnd::endFill()
{
    // Left over only when the plan named a scene twice.
    std::vector<SceneWnd*> left;
    for (const auto& [scene, kept] : m_kept)
        left.push_back(kept.wnd);
    // Emptied before publishing, so the leftover buttons are out of the table when they are
    // retired below.
    m_kept.clear();
    if (!left.empty())
        publishTable();
    for (SceneWnd* b : left)
        retire(b);
    const size_t items = m_plan.size();
    // An empty plan makes filling() false and leaves no scene or group pointers behind that could
    // go stale. The item count for the log is taken just before.
    m_plan.clear();
    m_next = 0;
    theAppLog.debug("Scene list %s filled: %zu items in %.1f ms, first slice %.1f ms, then %d slices from the "
                    "event loop, longest %.1f ms, longest gap between their starts %.1f ms",
                    m_name.c_str(), items, msBetween(m_fillStart, Clock::now()), m_firstSliceMs, m_slices,
                    m_longestSliceMs, m_longestGapMs);
}

// The scene is forgotten first: deletion is deferred, and until then the button must not reach a
// scene that may already be freed. Without a scene it paints a plain background and ignores
// clicks.
void SceneListWnd::retire(VNChildWnd* w)
{
    if (auto* b = dynamic_cast<SceneWnd*>(w))
        b->forgetScene();
    if (w->hasWindow())
        w->close();
    w->deleteWindowLater();
}

// Ends a running fill as well. Buttons in m_kept are not among m_children, so they are collected
// and retired here on their own.
void SceneListWnd::clear()
{
    m_fillTimer->stop();
    m_plan.clear();
    m_next = 0;
    std::vector<SceneWnd*> left;
    for (const auto& [scene, kept] : m_kept)
        left.push_back(kept.wnd);
    m_kept.clear();
    DisplayWnd::clear();
    publishTable();
    for (SceneWnd* b : left)
        retire(b);
}

// Requests made before the event loop runs collapse into one refresh through m_refreshPosted.
void SceneListWnd::refreshLater()
{
    showwnd::refreshFromEventLoop(this, m_refreshPosted, [this] { onRefresh(); });
}

void SceneListWnd::addSceneWnd(DMXScene* scene)
{
    if (!scene)
        return;
    if (auto it = m_kept.find(scene); it != m_kept.end()) {
        // Copied because the erase invalidates the iterator.
        const Kept kept = it->second;
        m_kept.erase(it);
        // Appended at the end, so the order of m_children follows the plan. The button is moved
        // before it is shown, so it does not appear at its old place.
        m_children.insert(kept.wnd, int(m_children.size()));
        relocateChildWnd(kept.wnd);
        if (kept.hidden)
            kept.wnd->show();
        return;
    }
    if (!showwnd::placeChildWnd(this, new SceneWnd(scene, this)))
        return;
    // A button added outside a fill (the scene editor's new scene) is found
    // at once; a fill publishes once per slice.
    if (!filling())
        publishTable();
}

// Builds the new table without the lock and holds the lock only for the swap. The old contents are
// freed after the lock is released, because t is declared before the guard. A placed button that
// has forgotten its scene is left out.
void SceneListWnd::publishTable()
{
    std::vector<std::pair<DMXScene*, SceneWnd*>> t;
    t.reserve(m_children.size() + m_kept.size());
    for (size_t i = 0; i < m_children.size(); ++i)
        if (auto* b = dynamic_cast<SceneWnd*>(m_children.get(int(i))))
            if (b->scene())
                t.emplace_back(b->scene(), b);
    for (const auto& [scene, kept] : m_kept)
        t.emplace_back(scene, kept.wnd);
    std::lock_guard<std::mutex> g(m_tableMutex);
    m_table.swap(t);
}

// The pointer is only compared, not followed, so the lookup itself does not touch the scene.
SceneWnd* SceneListWnd::findSceneWnd(DMXScene* scene)
{
    if (!scene)
        return nullptr;
    std::lock_guard<std::mutex> g(m_tableMutex);
    for (const auto& [s, w] : m_table)
        if (s == scene)
            return w;
    return nullptr;
}

// Searches placed buttons only. During a fill a button still in m_kept is not found, and
// redrawScene then does nothing.
SceneWnd* SceneListWnd::findSceneWndById(int sceneId) const
{
    for (size_t i = 0; i < m_children.size(); ++i)
        if (auto* b = dynamic_cast<SceneWnd*>(m_children.get(int(i))))
            if (b->scene() && b->sceneId() == sceneId && b->hasWindow())
                return b;
    return nullptr;
}

void SceneListWnd::redrawScene(int sceneId)
{
    if (SceneWnd* b = findSceneWndById(sceneId))
        b->update();
}

// Called from SceneWnd::OnSceneRemove, which then drops its scene pointer, so a later publishTable
// does not put the placed button back.
void SceneListWnd::buttonGone(SceneWnd* wnd)
{
    std::lock_guard<std::mutex> g(m_tableMutex);
    for (auto it = m_table.begin(); it != m_table.end(); ++it)
        if (it->second == wnd) {
            m_table.erase(it);
            return;
        }
}

void SceneListWnd::OnRButtonDown(unsigned, CPoint point)
{
    showmenu::Mode mode{theMgrBase.isConsoleMode(), theMgrBase.isManagerMode(), theMgrBase.kind()};
    const unsigned id = showmenu::listMenu(mode, m_kind);
    if (!id)
        return;
    showmenu::registerShowMenus();
    VNPopupMenu menu(id);
    menu.checkItem(showmenu::CmdViewGroups, m_viewGroups);
    showwnd::trackMenu(this, menu, point);
}

// Also reached from SceneWnd::onCommand, which passes on the order, group and view commands of a
// button's menu.
bool SceneListWnd::onCommand(unsigned id)
{
    using namespace showmenu;
    switch (id) {
    case CmdSceneCreate: OnSceneCreate(); return true;
    case CmdEffectCreate: OnEffectCreate(); return true;
    case CmdSceneOrder: OnSceneOrder(); return true;
    case CmdViewGroups: OnSceneViewGroups(); return true;
    case CmdGroupCreate: OnGroupCreate(); return true;
    default: return false;
    }
}

void SceneListWnd::OnSceneCreate() { theMgrBase.dlgCreateScene(this, false); }
void SceneListWnd::OnEffectCreate() { theMgrBase.dlgCreateScene(this, true); }

// A kind-0 list does nothing here: scenes and effects are ordered in separate dialogs.
void SceneListWnd::OnSceneOrder()
{
    if (m_kind == 1)
        theMgrBase.dlgOrderScenes(this);
    else if (m_kind == 2)
        theMgrBase.dlgOrderEffects(this);
}

void SceneListWnd::OnSceneViewGroups()
{
    if (!theMgrBase.isManagerMode())
        return;
    m_viewGroups = !m_viewGroups;
    theAppConfig.setRegistryInteger(m_settingsKey, "viewgroups", m_viewGroups ? 1 : 0);
    // Deferred because the command may come from a button's own menu, and a direct refresh could
    // close that button inside its handler.
    refreshLater();
}

void SceneListWnd::OnGroupCreate()
{
    if (!theMgrBase.isManagerMode())
        return;
    // The handler owns the group until release(), so any dialog result other than 1 frees it on
    // return.
    auto group = std::make_unique<DMXSceneGroup>();
    if (theMgrBase.dlgEditGroup(group.get(), this) != 1)
        return;
    // A kind-0 list has no group list of its own.
    if (m_kind != 1 && m_kind != 2)
        return;
    // The core numbers it, skipping ids that a loaded show already holds.
    theMgrBase.sceneGroupCreate(group.release(), m_kind == 2);
    if (m_viewGroups)
        refreshLater();
}
