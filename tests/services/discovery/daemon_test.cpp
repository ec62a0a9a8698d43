// kestdiscoveryd as programs meet it: started on demand by the launcher, one
// copy per machine, with a publisher in another process that gets killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include "platform/vexacore/VXThread.h"
#include "platform/vexakit/VXDiscoveryLauncher.h"
#include "platform/vexanet/AdvertClient.h"
#include "tests/services/discovery/NotifyCollector.h"
#include "tests/support/port_reservation.h"

extern char** environ;

using namespace testing_discovery;

namespace {

bool gone(pid_t pid) {
    if (kill(pid, 0) != 0)
        return true;
    // A zombie nobody reaped yet (the daemon is not our child) counts as gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

pid_t spawn(const std::vector<std::string>& args, int* stdoutFd = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (stdoutFd) {
        EXPECT_EQ(pipe(pipeFds), 0);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    }
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (stdoutFd) {
        close(pipeFds[1]);
        *stdoutFd = pipeFds[0];
    }
    return pid;
}

// Exit code of a child, or -1 when it did not end within the patience.
int waitExit(pid_t pid) {
    for (int i = 0; i < 1500; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        vexa::VXThread::sleep(10);
    }
    return -1;
}

class DaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/kest-discovery-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        launch.program = KEST_DISCOVERYD_PATH;
        // Held for the whole test: nothing else answers on them, and the
        // daemon (another process) can still listen on them.
        launch.queryPort = m_queryPort.port();
        launch.notifyPort = m_notifyPort.port();
        ASSERT_TRUE(launch.queryPort > 0 && launch.notifyPort > 0);
        launch.extraArgs = {"--pid-file", pidFile()};
    }
    void TearDown() override {
        const pid_t pid = daemonPid();
        if (pid > 0) {
            kill(pid, SIGTERM);
            for (int i = 0; i < 500 && !gone(pid); ++i)
                vexa::VXThread::sleep(10);
            if (!gone(pid)) {
                ADD_FAILURE() << "daemon ignored SIGTERM";
                kill(pid, SIGKILL);
            }
        }
        unlink(pidFile().c_str());
        rmdir(m_dir.c_str());
    }
    std::string pidFile() const { return m_dir + "/kestdiscoveryd.pid"; }
    pid_t daemonPid() const {
        std::ifstream in(pidFile());
        pid_t pid = 0;
        in >> pid;
        return pid;
    }

    testsupport::PortReservation m_queryPort, m_notifyPort;
    util::VXDiscoveryLaunch launch;
    std::string m_dir;
};

} // namespace

TEST_F(DaemonTest, StartedOnDemandOnceAndFoundAcrossProcesses) {
    ASSERT_FALSE(util::vxDiscoveryServiceAnswers(launch.queryPort));
    ASSERT_EQ(util::vxEnsureDiscoveryService(launch), vexa::VX_OK);
    // The daemon writes its pid file once it answers: the file may come a
    // moment after the service does.
    pid_t daemon = daemonPid();
    for (int i = 0; i < 300 && daemon <= 0; ++i) {
        vexa::VXThread::sleep(10);
        daemon = daemonPid();
    }
    ASSERT_GT(daemon, 0);
    // Already running: nothing new is started.
    ASSERT_EQ(util::vxEnsureDiscoveryService(launch), vexa::VX_OK);
    EXPECT_EQ(daemonPid(), daemon);
    // A copy started by hand finds the ports taken and ends.
    const pid_t second = spawn({KEST_DISCOVERYD_PATH, "--query-port", std::to_string(launch.queryPort),
                                "--notify-port", std::to_string(launch.notifyPort)});
    EXPECT_EQ(waitExit(second), 3);

    NotifyCollector watch(launch.notifyPort);
    ASSERT_EQ(watch.connectStatus(), vexa::VX_OK);
    int out = -1;
    const pid_t publisher = spawn({KEST_TEST_PUBLISHER_PATH, std::to_string(launch.queryPort), kDmxServerUuid,
                                   "tcp:dmx-box:9010"},
                                  &out);
    char line[32] = {};
    ASSERT_GT(read(out, line, sizeof line - 1), 0);
    close(out);
    ASSERT_TRUE(watch.waitForNotice(proto::kMsgAppeared, "tcp:dmx-box:9010"));

    // What the controller check does: the current adverts from the query port.
    AdvertClient client;
    ASSERT_EQ(client.connect("localhost", launch.queryPort, 1000), vexa::VX_OK);
    std::vector<util::VXAdvert> adverts;
    ASSERT_EQ(client.getAdverts(adverts), vexa::VX_OK);
    ASSERT_EQ(adverts.size(), 1u);
    EXPECT_EQ(adverts[0].uuid().toString(), kDmxServerUuid);
    EXPECT_EQ(adverts[0].hostname(), "dmx-box");
    EXPECT_EQ(adverts[0].port(), 9010);

    kill(publisher, SIGKILL);
    EXPECT_EQ(waitExit(publisher), 128 + SIGKILL);
    ASSERT_TRUE(watch.waitForNotice(proto::kMsgWithdrawn, "tcp:dmx-box:9010"));
    ASSERT_EQ(client.getAdverts(adverts), vexa::VX_OK);
    EXPECT_TRUE(adverts.empty());
}

TEST_F(DaemonTest, MissingProgramIsReported) {
    launch.program = m_dir + "/no-such-daemon";
    EXPECT_EQ(util::vxEnsureDiscoveryService(launch), vexa::VX_E_NOT_FOUND);
    EXPECT_FALSE(util::vxDiscoveryServiceAnswers(launch.queryPort));
}
