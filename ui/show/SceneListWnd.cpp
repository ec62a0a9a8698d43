#include "ui/show/SceneListWnd.h"
#include "manager/Kestlib.h"
#include "model/DMXConfig.h"
#include "model/DMXScene.h"
#include "model/Kestcore.h"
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
#include <memory>

namespace {
constexpr unsigned kVScroll = 0x00200000u;
constexpr unsigned kHScroll = 0x00100000u;
VNPlacementStore* s_placementStore = nullptr;

VNPlacementStore& placementStore()
{
    static VNAppConfigPlacementStore appStore(theAppConfig);
    return s_placementStore ? *s_placementStore : appStore;
}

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
    if (theMgrBase.isManagerMode())
        m_viewGroups = theAppConfig.getRegistryInteger(m_settingsKey, "viewgroups", 1) != 0;
    showupdates::addSceneList(this);
}

SceneListWnd::~SceneListWnd()
{
    showupdates::removeSceneList(this);
    {
        std::lock_guard<std::mutex> g(m_tableMutex);
        m_table.clear();
    }
    for (size_t i = 0; i < m_previous.size(); ++i)
        delete m_previous.get(int(i));
    m_previous.clear();
}

vexa::VXString SceneListWnd::nameForKind(int kind)
{
    switch (kind) {
    case 0: return "Scenes and Effects";
    case 1: return "Scenes";
    default: return "Effects";
    }
}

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

void SceneListWnd::onRefresh()
{
    m_refreshPosted = false;
    // The current children wait in m_previous; buttons found again move back.
    for (size_t i = 0; i < m_children.size(); ++i)
        m_previous.insert(m_children.get(int(i)), int(m_previous.size()));
    m_children.clear();
    resetChildWndPlacement();

    SceneListInput in;
    in.scenes = collect(theMgrBase.scenes());
    in.effects = collect(theMgrBase.effects());
    in.sceneGroups = collect(theMgrBase.sceneGroups());
    in.effectGroups = collect(theMgrBase.effectGroups());
    const bool groups = m_viewGroups && theMgrBase.isManagerMode();
    for (const SceneListItem& item : planSceneList(m_kind, m_embedded, groups, in)) {
        switch (item.kind) {
        case SceneListItem::Header:
            showwnd::placeChildWnd(this,
                                   new TextWnd(item.effects ? "Effects" : "Scenes", showwnd::headingFont(), this));
            break;
        case SceneListItem::Break: newlineChildWndPlacement(); break;
        case SceneListItem::Group:
            showwnd::placeChildWnd(this, new SceneGroupWnd(item.group, item.group->name(),
                                           GFont("Arial", 8.0, 2, item.group->fgColor()), this));
            break;
        case SceneListItem::Scene: addSceneWnd(item.scene); break;
        }
    }

    // What is left over goes: buttons of scenes that are gone, old labels.
    std::vector<VNChildWnd*> gone;
    for (size_t i = 0; i < m_previous.size(); ++i)
        gone.push_back(m_previous.get(int(i)));
    m_previous.clear();
    publishTable();
    for (VNChildWnd* w : gone) {
        if (auto* b = dynamic_cast<SceneWnd*>(w))
            b->forgetScene();
        if (w->hasWindow())
            w->close();
        w->deleteWindowLater();
    }
    updateScrollBars();
}

void SceneListWnd::clear()
{
    DisplayWnd::clear();
    publishTable();
}

void SceneListWnd::refreshLater()
{
    showwnd::refreshFromEventLoop(this, m_refreshPosted, [this] { onRefresh(); });
}

void SceneListWnd::addSceneWnd(DMXScene* scene)
{
    if (!scene)
        return;
    for (size_t i = 0; i < m_previous.size(); ++i) {
        auto* b = dynamic_cast<SceneWnd*>(m_previous.get(int(i)));
        // The id too: a new scene may have the address of one deleted.
        if (b && b->scene() == scene && b->sceneId() == scene->id() && b->hasWindow()) {
            m_previous.removeRange(int(i), 1);
            m_children.insert(b, int(m_children.size()));
            relocateChildWnd(b);
            return;
        }
    }
    if (!showwnd::placeChildWnd(this, new SceneWnd(scene, this)))
        return;
    // A button added outside a refresh (the scene editor's new scene) is
    // found at once.
    if (m_previous.size() == 0)
        publishTable();
}

void SceneListWnd::publishTable()
{
    std::vector<std::pair<DMXScene*, SceneWnd*>> t;
    for (size_t i = 0; i < m_children.size(); ++i)
        if (auto* b = dynamic_cast<SceneWnd*>(m_children.get(int(i))))
            if (b->scene())
                t.emplace_back(b->scene(), b);
    std::lock_guard<std::mutex> g(m_tableMutex);
    m_table.swap(t);
}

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
    refreshLater();
}

void SceneListWnd::OnGroupCreate()
{
    if (!theMgrBase.isManagerMode())
        return;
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
