/*
 * Draws a two-state button and passes its clicks to the manager. OnCreate enters it in showupdates
 * and the destructor takes it out. setState stores the readiness and requests a repaint, in which
 * onDraw picks the matching look.
 */
#include "ui/show/TriggerWnd.h"
#include "manager/Kestlib.h"
#include "manager/engine/SceneManager.h"
#include "ui/show/ShowCommon.h"
#include "ui/show/ShowUpdates.h"

TriggerWnd::TriggerWnd(int triggerId, QWidget* parent) : ChildWnd(parent), m_triggerId(triggerId)
{
    const int w = showwnd::rootInteger("TriggerButtonWidth", 96, 8, 2048);
    const int h = showwnd::rootInteger("TriggerButtonHeight", 24, 8, 2048);
    setInitialSize(w, h);
    // The size setting is in tenths of a point: 80 gives 8.0.
    setFont(showwnd::rootString("TriggerButtonFontName", "Arial"),
            showwnd::rootInteger("TriggerButtonFontSize", 80, 10, 1000) / 10.0);
}

// Runs even if OnCreate never did, so removal must accept an unregistered button.
TriggerWnd::~TriggerWnd() { showupdates::removeTriggerWnd(this); }

void TriggerWnd::setFont(const vexa::VXString& face, double points)
{
    m_fontFace = face;
    m_fontSize = points;
    m_fonts[0] = GFont(face, points, 0, 0x646464);
    m_fonts[1] = GFont(face, points, 1, 0xFFFFFF);
    update();
}

int TriggerWnd::OnCreate()
{
    showupdates::addTriggerWnd(this);
    // Only the scene player has a trigger button: start from its state.
    if (SceneManager* sp = theMgrBase.scenePlayer(); sp && m_triggerId == 0)
        m_ready = sp->triggerReady();
    return ChildWnd::OnCreate();
}

void TriggerWnd::setState(bool ready)
{
    m_ready = ready;
    update();
}

// Fires whatever m_ready says and leaves it unchanged; the look changes only through setState.
void TriggerWnd::processClick() { theMgrBase.trigger(1, m_triggerId); }

void TriggerWnd::onDraw(XDC& dc)
{
    // One index selects text, font, fill and frame, so the arrays must keep the same order.
    const int i = m_ready ? 1 : 0;
    CRect r(0, 0, width(), height());
    dc.FillRect(r, m_fillColors[i]);
    dc.FrameRect(r, m_frameColors[i]);
    dc.SetBkMode(true);
    dc.drawText(m_texts[i], r, DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_SINGLELINE | DT_NOPREFIX, &m_fonts[i],
                VF_COLOR_DEFAULT, 4.0, nullptr);
}
