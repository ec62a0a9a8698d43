// BeatWnd: the beat button. Each tap goes to the beat manager; the button
// shows the tempo ("%d bpm") and flashes a square for 200 ms on every beat.
//
// Beats from the beat manager's thread reach the button through the update
// bridge (showupdates): processBeat and the flash timer belong to the
// user-interface thread. The button is the bridge's beat window from its
// creation until it closes or is destroyed, whichever comes first.
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexaframe/GFont.h"
#include "ui/show/ChildWnd.h"

class BeatWnd : public ChildWnd {
public:
    static constexpr unsigned kFlashMs = 200;

    explicit BeatWnd(QWidget* parent);
    ~BeatWnd() override;

    void setFont(const vexa::VXString& face, double points);
    const vexa::VXString& fontFace() const { return m_fontFace; }
    double fontSize() const { return m_fontSize; }
    bool flashOn() const { return m_flashOn; }

    // User-interface thread: lights the square and (re)starts the 200 ms.
    void processBeat();
    void stopTimer();
    // The text the button shows: the beat manager's tempo, 120 without one.
    static vexa::VXString tempoText();

    int OnCreate() override;
    bool onClose() override;
    void onDraw(XDC& dc) override;
    void OnTimer(uintptr_t id) override;
    void OnLButtonDown(unsigned flags, CPoint point) override;
    void OnLButtonDblClk(unsigned flags, CPoint point) override;
    void OnRButtonDown(unsigned flags, CPoint point) override {}

private:
    static constexpr uintptr_t kFlashTimer = 1;
    void tap();

    GFont m_font;
    COLORREF m_bgColor = 0x640064;
    COLORREF m_frameColor = 0;
    uintptr_t m_flashTimer = 0;
    bool m_flashOn = false;
    vexa::VXString m_fontFace;
    double m_fontSize;
};
