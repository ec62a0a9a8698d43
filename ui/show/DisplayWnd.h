// DisplayWnd: a panel that lays its children (ChildWnds) out in a flow of
// rows and paragraphs (FlowLayout.h). The flow state stays between calls,
// so a subclass may add children one by one and break paragraphs while it
// refreshes; onLayoutChildren later reproduces the same breaks from the
// paragraph each child recorded.
#pragma once
#include "platform/vexacore/VXString.h"
#include "ui/show/ChildWnd.h"
#include "ui/show/FlowLayout.h"
#include "ui/show/ManagerWnd.h"

class DisplayWnd : public ManagerWnd {
public:
    // Settings key: "windows/" + key, or + name when key is empty.
    DisplayWnd(const vexa::VXString& name, const vexa::VXString& key, QWidget* parent = nullptr);

    const vexa::VXString& name() const { return m_name; }
    const vexa::VXString& settingsKey() const { return m_settingsKey; }

    // Creates a new child at the next flow position.
    bool makeChildWnd(ChildWnd* child);
    // Moves an existing child to the next flow position.
    void relocateChildWnd(ChildWnd* child);
    bool createChildWndAt(ChildWnd* child, int x, int y) { return createChildWnd(child, x, y); }
    void placeChildWndAt(ChildWnd* child, int x, int y) { placeChildWnd(child, x, y); }
    void resetChildWndPlacement();
    void newlineChildWndPlacement();

    void clear() override;
    void onRefresh() override {}
    void onLayoutChildren() override;
    bool OnSetCursor(int hitTest) override;
    // No border. (Window-class settings have no counterpart: the layer
    // erases nothing by itself, always delivers double clicks and leaves the
    // cursor to OnSetCursor.)
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    const FlowState& flowState() const { return m_flow; }
    FlowParams flowParams() const;

protected:
    vexa::VXString m_name;
    vexa::VXString m_settingsKey;
    FlowState m_flow;
    GMargin m_margin{4, 4, 4, 4};
    int m_gapX = 2;
    int m_gapY = 2;
};
