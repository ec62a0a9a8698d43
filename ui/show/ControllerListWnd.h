// ControllerListWnd: the controllers of the controller manager as tiles
// (ControllerWnd); its menu adds a controller, a tile's menu edits or
// removes one. Controllers kept in the controllers file because they did
// not open are listed too, framed red, so the user sees them and can
// remove them.
#pragma once
#include "ui/show/ChildWnd.h"
#include "ui/show/DisplayWnd.h"

class DMXController;

class ControllerWnd : public ChildWnd {
public:
    // `retained`: a controller the manager only keeps the settings of.
    ControllerWnd(DMXController* controller, QWidget* parent);
    ControllerWnd(const DMXController* retained, QWidget* parent);
    DMXController* controller() const { return m_controller; }
    const DMXController* retained() const { return m_retained; }

    void onDraw(XDC& dc) override;
    void OnLButtonDown(unsigned flags, CPoint point) override {}
    void OnRButtonDown(unsigned flags, CPoint point) override;
    bool onCommand(unsigned id) override;
    void OnControllerEdit();
    void OnControllerRemove();

private:
    bool stillRetained() const;

    DMXController* m_controller = nullptr;
    const DMXController* m_retained = nullptr;
};

class ControllerListWnd : public DisplayWnd {
public:
    explicit ControllerListWnd(QWidget* parent = nullptr);

    bool init() override;
    void onRefresh() override;
    void refreshLater();
    void addControllerWnd(DMXController* controller);
    void OnRButtonDown(unsigned flags, CPoint point) override;
    bool onCommand(unsigned id) override;
    void OnControllerCreate();

private:
    bool m_refreshPosted = false;
};
