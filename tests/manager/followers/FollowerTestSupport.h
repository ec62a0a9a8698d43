// A show source and a remote for the follower tests: the source stands in
// for the application object (its own lock around its lists), the remote
// reads the notification stream as a remote program would.
#pragma once
#include <gtest/gtest.h>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include "manager/followers/Follower.h"
#include "manager/followers/FollowerManager.h"
#include "model/DMXScene.h"
#include "platform/vexacore/VXMsgSocket.h"
#include "platform/vexacore/VXSocket.h"

class FakeShow {
public:
    std::recursive_mutex lock;   // the app lock
    std::vector<std::unique_ptr<DMXSceneGroup>> sceneGroups, effectGroups;
    std::vector<std::unique_ptr<DMXScene>> scenes, effects;

    // As Kestlib::snapshot: records copied under the app lock.
    void snapshot(KestlibShowSnapshot& out)
    {
        std::lock_guard<std::recursive_mutex> held(lock);
        out = KestlibShowSnapshot();
        for (auto& g : sceneGroups) out.sceneGroups.push_back(Follower::groupRecord(*g));
        for (auto& g : effectGroups) out.effectGroups.push_back(Follower::groupRecord(*g));
        for (auto& s : scenes) out.scenes.push_back(Follower::sceneRecord(*s));
        for (auto& s : effects) out.effects.push_back(Follower::sceneRecord(*s));
    }
    FollowerSnapshotFn snapshotFn()
    {
        return [this](KestlibShowSnapshot& out) { snapshot(out); };
    }

    DMXSceneGroup* addGroup(int id, bool effect, const char* name = "group")
    {
        auto g = std::make_unique<DMXSceneGroup>();
        g->id(id);
        g->name(name);
        auto& list = effect ? effectGroups : sceneGroups;
        list.push_back(std::move(g));
        return list.back().get();
    }

    DMXScene* addScene(int id, bool effect, const char* name = "scene", int group = 0)
    {
        auto s = std::make_unique<DMXScene>();
        s->id(id);
        s->effect(effect);
        s->name(name);
        s->groupid(group);
        auto& list = effect ? effects : scenes;
        list.push_back(std::move(s));
        return list.back().get();
    }
};

inline int fieldInt(const vexa::VXMsg& m, uint32_t number, int def = -999)
{
    const vexa::VXMsgField* f = m.findField(number);
    return f ? f->toInt32() : def;
}

inline vexa::VXString fieldText(const vexa::VXMsg& m, uint32_t number)
{
    const vexa::VXMsgField* f = m.findField(number);
    return f ? f->toString() : vexa::VXString("<none>");
}

inline int actionOf(const vexa::VXMsg& m) { return fieldInt(m, Follower::FIELD_ACTION); }

class Remote {
public:
    vexa::VXTcpSocket socket;
    vexa::VXMsgSocket link{&socket, false};

    bool connect(int port) { return socket.connect(vexa::VXSocketAddress("127.0.0.1", port), 5000) == vexa::VX_OK; }

    // The next message; false when the link failed or nothing came in time.
    bool next(vexa::VXMsg& m, int timeoutMs = 5000) { return link.receive(m, timeoutMs) == vexa::VX_OK; }

    // The next message that is not a keep-alive.
    bool nextNews(vexa::VXMsg& m, int timeoutMs = 5000)
    {
        for (;;) {
            if (!next(m, timeoutMs)) return false;
            if (actionOf(m) != Follower::ActionKeepAlive) return true;
        }
    }

    // Reads the initial dump up to action 8; the actions in order.
    std::vector<int> readDump(std::vector<vexa::VXMsg>* messages = nullptr)
    {
        std::vector<int> actions;
        vexa::VXMsg m;
        while (nextNews(m)) {
            actions.push_back(actionOf(m));
            if (messages) messages->push_back(m);
            if (actions.back() == Follower::ActionLoaded) break;
        }
        return actions;
    }
};

// A server on an ephemeral loopback port, checked for loopback peers only.
class FollowerServerTest : public ::testing::Test {
protected:
    FakeShow show;
    std::unique_ptr<FollowerManager> server;

    void startServer(const FollowerManager::Limits& limits = {}, const char* allowed = "127.0.0.0/8")
    {
        server = std::make_unique<FollowerManager>(show.snapshotFn(), 0);
        server->setAllowedNetworks(allowed);
        server->setLimits(limits);
        ASSERT_EQ(server->start(), vexa::VX_OK);
        ASSERT_TRUE(server->waitUntilListening(10000));
    }

    void TearDown() override
    {
        if (server) {
            server->shutdown();
            server->stop(true);
        }
    }

    // Polls (no time limit asserted) until the server lists `n` followers.
    bool waitForFollowers(size_t n, int limitMs = 20000)
    {
        for (int waited = 0; waited < limitMs; waited += 10) {
            if (server->followerCount() == n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return server->followerCount() == n;
    }
};
