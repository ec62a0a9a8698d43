// UniverseListWnd: the universes of the rig as tiles (UniverseWnd), each
// framed by the state of its controller; its menu creates a universe, a
// tile's menu edits or removes one.
//
// The universe dialog is the program's: its wiring (KestlibProgram) sets an
// editor (OK: true) that both the list and its tiles use. Without one,
// creating a universe does nothing and editing changes nothing.
#pragma once
#include "manager/KestlibWindows.h"
#include "ui/show/ChildWnd.h"
#include "ui/show/DisplayWnd.h"
#include "ui/show/ShowCommon.h"
#include <functional>

class DMXUniverse;

class UniverseWnd : public ChildWnd {
public:
    UniverseWnd(DMXUniverse* universe, QWidget* parent);
    DMXUniverse* universe() const { return m_universe; }

    // Frame by the controller: none, open, closed.
    static showwnd::FrameStyle frameStyle(DMXUniverse* universe);

    void onDraw(XDC& dc) override;
    void OnRButtonDown(unsigned flags, CPoint point) override;
    bool onCommand(unsigned id) override;
    void OnUniverseEdit();
    void OnUniverseRemove();

private:
    DMXUniverse* m_universe;
};

class UniverseListWnd : public DisplayWnd, public KestlibUniverseListPanel {
public:
    using Editor = std::function<bool(DMXUniverse* universe, QWidget* parent)>;
    static void setUniverseEditor(Editor editor);
    static bool editUniverse(DMXUniverse* universe, QWidget* parent);

    explicit UniverseListWnd(QWidget* parent = nullptr);

    // The height the heading and every row of tiles take at the list's
    // width (whole scroll steps: no bar at that height); the watch hears it after each layout (the main window makes
    // room for the rows; what finds no room scrolls).
    int contentsHeight() const;
    using HeightWatch = std::function<void(int height)>;
    void setHeightWatch(HeightWatch watch) { m_heightWatch = std::move(watch); }

    int onCreate() override;
    void onRefresh() override;
    void onLayoutChildren() override;
    void addUniverseWnd(DMXUniverse* universe) override;
    // Each tile draws its frame and text again from its controller's state.
    // A universe whose output goes nowhere is kept in view (the first such
    // is scrolled into view when none is).
    void redrawTiles() override;
    void OnRButtonDown(unsigned flags, CPoint point) override;
    bool onCommand(unsigned id) override;
    void OnUniverseCreate();

private:
    void tellHeight();
    void showSilentTile();
    HeightWatch m_heightWatch;
};
