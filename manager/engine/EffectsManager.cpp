#include "manager/engine/EffectsManager.h"
#include <algorithm>
#include "manager/engine/EngineHost.h"
#include "manager/engine/SceneManager.h"
#include "model/DMXScene.h"
#include "platform/vexacore/VXLog.h"

using vexa::VXThreadMutexGuard;

EffectsManager::EffectsManager(EngineHost& host, EngineClock& clock, bool startPlayers)
    : m_host(host), m_clock(clock), m_startPlayers(startPlayers)
{
    setName("EffectsManager");
}

EffectsManager::~EffectsManager()
{
    stop(true);
    std::vector<SceneManager*> left;
    {
        VXThreadMutexGuard guard(m_lock);
        left.swap(m_players);
    }
    for (SceneManager* p : left) delete p;   // each joins its thread
}

void EffectsManager::stop(bool wait)
{
    {
        VXThreadMutexGuard guard(m_lock);
        for (SceneManager* p : m_players) p->stop(false);
    }
    VXThread::stop(wait);
}

bool EffectsManager::startEffect(DMXScene* effect, SceneWnd* wnd)
{
    if (!effect || !effect->effect()) return false;
    VXThreadMutexGuard guard(m_lock);
    // Checked here, under the lock every start goes through, so that two
    // requests that both saw the effect stopped cannot both start it.
    if (effect->manager() != nullptr || effect->status() != SceneManager::Stopped) return false;
    for (SceneManager* p : m_players)
        if (p->scene() == effect) return false;
    auto* player = new SceneManager(SceneManager::EffectPlayer, m_host, m_clock);
    // An effect started while the scene editor has paused playback waits too.
    player->setEnabled(m_enabled);
    if (m_startPlayers && player->start() != vexa::VX_OK) {
        vexa::VXLog::platform().error("EffectsManager: cannot start a player for effect %d", effect->id());
        delete player;
        return false;
    }
    // Started before it plays: start() clears a stop request, and an effect
    // with nothing to play finishes (and asks its thread to stop) at once.
    player->playScene(effect, wnd);
    m_players.push_back(player);
    return true;
}

void EffectsManager::stopAll(std::vector<DMXScene*>* collect, bool quick)
{
    VXThreadMutexGuard guard(m_lock);
    for (SceneManager* p : m_players) {
        if (collect) {
            if (DMXScene* s = p->scene()) collect->push_back(s);
        }
        p->stopScene(quick);
    }
}

void EffectsManager::setEnabled(bool enabled)
{
    VXThreadMutexGuard guard(m_lock);
    m_enabled = enabled;
    for (SceneManager* p : m_players) p->setEnabled(enabled);
}

void EffectsManager::trigger(int kind)
{
    VXThreadMutexGuard guard(m_lock);
    for (SceneManager* p : m_players) p->trigger(kind);
}

size_t EffectsManager::playerCount() const
{
    VXThreadMutexGuard guard(m_lock);
    return m_players.size();
}

SceneManager* EffectsManager::findPlayer(const DMXScene* effect) const
{
    VXThreadMutexGuard guard(m_lock);
    for (SceneManager* p : m_players)
        if (p->scene() == effect) return p;
    return nullptr;
}

int64_t EffectsManager::pass()
{
    const int64_t start = m_clock.now();
    std::vector<SceneManager*> ended;
    {
        VXThreadMutexGuard guard(m_lock);
        auto keep = std::stable_partition(m_players.begin(), m_players.end(),
                                          [](SceneManager* p) { return !(p->finished() && p->stopped()); });
        ended.assign(keep, m_players.end());
        m_players.erase(keep, m_players.end());
    }
    // Deleted outside the lock: a destructor joins, and nothing that waits
    // for a lock should sit under this one.
    for (SceneManager* p : ended) delete p;
    return start + EngineClock::kReapNs;
}

void EffectsManager::passPlayers()
{
    if (m_startPlayers) return;
    std::vector<SceneManager*> players;
    {
        VXThreadMutexGuard guard(m_lock);
        players = m_players;
    }
    // Outside the lock: a pass may take the app lock for its frame actions.
    for (SceneManager* p : players) p->pass();
}

int EffectsManager::run()
{
    vexa::VXLog& log = vexa::VXLog::platform();
    log.info("EffectsManager: started");
    int64_t due = m_clock.now();
    for (;;) {
        if (!runnable() && playerCount() == 0) break;
        pass();
        if (!runnable() && playerCount() == 0) break;
        due = EngineClock::nextDue(due, EngineClock::kReapNs, m_clock.now());
        m_clock.sleepUntil(due);
    }
    log.info("EffectsManager: stopped");
    return 0;
}
