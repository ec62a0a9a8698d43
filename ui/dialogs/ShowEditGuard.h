// Held while a dialog rewrites what the players write to (a device's
// channels and place): the app lock, and the scene player and effect players
// paused, as the scene editor does around its changes. Restores the players'
// state when it goes. Never show a window while holding one: the players
// would wait for the user.
#pragma once

class Kestlib;

class ShowEditGuard {
public:
    explicit ShowEditGuard(Kestlib& app);
    ~ShowEditGuard();
    ShowEditGuard(const ShowEditGuard&) = delete;
    ShowEditGuard& operator=(const ShowEditGuard&) = delete;

private:
    Kestlib& m_app;
    bool m_sceneEnabled = true;
};
