/*
 * Takes the app lock first and then switches both players off; the destructor switches them on
 * again before it releases the lock, so the lock covers the whole time they are paused.
 */
#include "ui/dialogs/ShowEditGuard.h"

#include "manager/Kestlib.h"
#include "manager/engine/EffectsManager.h"
#include "manager/engine/SceneManager.h"

ShowEditGuard::ShowEditGuard(Kestlib& app) : m_app(app)
{
    // The lock comes before the players are read, so the saved enabled state is taken under it.
    m_app.appLock().acquire(-1);
    if (SceneManager* s = m_app.scenePlayer()) {
        m_sceneEnabled = s->enabled();
        s->setEnabled(false);
    }
    if (EffectsManager* e = m_app.effectsManager())
        e->setEnabled(false);
}

ShowEditGuard::~ShowEditGuard()
{
    if (SceneManager* s = m_app.scenePlayer())
        s->setEnabled(m_sceneEnabled);
    if (EffectsManager* e = m_app.effectsManager())
        e->setEnabled(m_sceneEnabled);
    m_app.appLock().release();
}
