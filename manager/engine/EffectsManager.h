// EffectsManager: owns one effect player (a SceneManager in mode 2) per
// running effect, hands triggers and the pause switch to all of them, stops
// them on request and deletes every player whose effect has ended, checking
// every 100 ms.
#pragma once
#include <cstdint>
#include <unordered_set>
#include <vector>
#include "manager/engine/EngineClock.h"
#include "platform/vexacore/VXThread.h"
#include "platform/vexacore/VXThreadMutex.h"

class DMXDevice;
class DMXScene;
class EngineHost;
class SceneManager;
class SceneWnd;

class EffectsManager : public vexa::VXThread {
public:
    // With startPlayers false the players' threads are not started: the
    // caller steps them with passPlayers() (tests and benchmarks).
    explicit EffectsManager(EngineHost& host, EngineClock& clock = EngineClock::steady(),
                            bool startPlayers = true);
    // Stops and deletes every player that is left.
    ~EffectsManager() override;

    // Requests the stop of every player (they end where they stand), then of
    // this thread, which leaves once its last player has been deleted.
    void stop(bool wait) override;

    // A new player for the effect. False (and nothing started) for a null
    // scene, a scene that is not an effect, or one that a player already
    // runs or that has not stopped: an effect never plays twice at once.
    bool startEffect(DMXScene* effect, SceneWnd* wnd);
    // Sends every effect into its end sequence; with `collect` the scenes of
    // the players that were playing are appended to it.
    void stopAll(std::vector<DMXScene*>* collect, bool quick);
    // Pauses (false) or resumes every player, and the players started later.
    void setEnabled(bool enabled);
    void trigger(int kind);

    // ---- Detach (used by the application object; EngineDetach.cpp) ----
    // SceneManager::detach on every player: no effect refers to the show
    // afterwards; the players end and are deleted by the next passes.
    void detachAll();
    // SceneManager::forget on every player.
    void forget(DMXScene* scene);
    // SceneManager::forgetDevice on every player.
    void forgetDevice(DMXDevice* device);
    // SceneManager::endsWithout of the player running `effect`; false when
    // none runs it.
    bool endsWithout(const DMXScene* effect, const std::unordered_set<int>& gone) const;
    // Stops the player running `effect`, under this manager's lock so the
    // player cannot be deleted meanwhile; false when none runs it.
    bool stopEffect(DMXScene* effect, bool quick);

    // Players in the list, the ended ones not yet deleted included.
    size_t playerCount() const;
    // The player running `effect`, or null.
    SceneManager* findPlayer(const DMXScene* effect) const;

    // One pass: deletes the players whose thread has ended. Returns when the
    // next pass should start.
    int64_t pass();
    // Runs one pass of every player (only when their threads are not started).
    void passPlayers();

protected:
    int run() override;

private:
    EngineHost& m_host;
    EngineClock& m_clock;
    const bool m_startPlayers;
    mutable vexa::VXThreadMutex m_lock{true};
    std::vector<SceneManager*> m_players;   // guarded by m_lock, in creation order
    bool m_enabled = true;                  // guarded by m_lock; given to new players
};
