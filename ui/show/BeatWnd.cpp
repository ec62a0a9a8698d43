/*
 * Draws a tempo button whose square lights up for a moment on each beat. A click goes only to the
 * beat manager; the flash comes back separately through processBeat, which lights the square and
 * starts a timer, and OnTimer puts it out. The window registers with the update bridge in OnCreate
 * and unregisters both on close and in the destructor. The flash flag and the timer id are shared
 * state that stopTimer resets together.
 */
#include "ui/show/BeatWnd.h"
#include "manager/Kestlib.h"
#include "manager/engine/BeatManager.h"
#include "ui/show/ShowCommon.h"
#include "ui/show/ShowUpdates.h"

BeatWnd::BeatWnd(QWidget* parent) : ChildWnd(parent)
{
    const int w = showwnd::rootInteger("BeatButtonWidth", 96, 8, 2048);
    const int h = showwnd::rootInteger("BeatButtonHeight", 24, 8, 2048);
    setInitialSize(w, h);
    // The size setting counts tenths of a point: a value of 80 gives an 8.0 point font.
    setFont(showwnd::rootString("BeatButtonFontName", "Arial"),
            showwnd::rootInteger("BeatButtonFontSize", 80, 10, 1000) / 10.0);
}

BeatWnd::~BeatWnd()
{
    // Also when a panel's clear destroyed it without closing it.
    showupdates::unsetBeatWnd(this);
}

void BeatWnd::setFont(const vexa::VXString& face, double points)
{
    m_fontFace = face;
    m_fontSize = points;
    m_font = GFont(face, points, 0, 0xFFFFFF);
    update();
}

int BeatWnd::OnCreate()
{
    showupdates::setBeatWnd(this);
    return ChildWnd::OnCreate();
}

bool BeatWnd::onClose()
{
    showupdates::unsetBeatWnd(this);
    stopTimer();
    return true;
}

void BeatWnd::processBeat()
{
    // Ends a flash still running, so a beat 150 ms after the last one gets its full 200 ms instead
    // of being cut off by the old timer.
    stopTimer();
    if (!hasWindow())
        return;
    m_flashOn = true;
    m_flashTimer = SetTimer(kFlashTimer, kFlashMs);
    update();
}

void BeatWnd::stopTimer()
{
    if (m_flashTimer)
        KillTimer(m_flashTimer);
    m_flashTimer = 0;
    m_flashOn = false;
}

void BeatWnd::OnTimer(uintptr_t)
{
    // Killing the timer here makes each flash end once; stopTimer also clears m_flashOn, so the
    // repaint draws the square black.
    stopTimer();
    update();
}

vexa::VXString BeatWnd::tempoText()
{
    BeatManager* bm = theMgrBase.beatManager();
    return vexa::vxFormat("%d bpm", bm ? bm->bpm() : 120);
}

void BeatWnd::onDraw(XDC& dc)
{
    CRect r(0, 0, width(), height());
    dc.FillRect(r, m_bgColor);
    dc.FrameRect(r, m_frameColor);
    // Centres the 16 pixel square vertically: in a button 24 high it runs from 4 to 20.
    const int top = r.top + (r.Height() - 16) / 2;
    dc.FillRect(CRect(r.left + 4, top, r.left + 20, top + 16), m_flashOn ? 0xFFFFFF : 0x000000);
    CRect text = r;
    text.left += 24;
    dc.drawText(tempoText(), text, DT_CENTER | DT_VCENTER, &m_font, VF_COLOR_DEFAULT, 4.0, nullptr);
}

void BeatWnd::tap()
{
    // The beat manager sends the tap's beat through the bridge.
    if (BeatManager* bm = theMgrBase.beatManager())
        bm->tap();
}

void BeatWnd::OnLButtonDown(unsigned, CPoint) { tap(); }
void BeatWnd::OnLButtonDblClk(unsigned, CPoint) { tap(); }
