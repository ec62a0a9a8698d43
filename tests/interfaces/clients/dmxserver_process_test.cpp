// The stand-in DMX server as a program: it serves on the port of its
// command line, prints the channels that change (and goes on serving when
// nothing reads them any more), announces itself through the discovery
// service and ends on a shutdown request.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "interfaces/clients/DMXServerClient.h"
#include "interfaces/clients/DMXServerController.h"
#include "interfaces/clients/KestromProtocol.h"
#include "link_support.h"
#include "platform/vexacore/VXSignals.h"
#ifdef KEST_HAVE_DISCOVERY
#include "platform/vexanet/AdvertClient.h"
#include "services/discovery/DiscoveryService.h"
#endif

namespace {

// The program with its standard output on a pipe; killed if still running.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            vexa::vxChildSignalDefaults();
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv{const_cast<char*>(KEST_DMXSERVER_PROGRAM)};
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        m_out = fds[0];
    }
    ~ServerProcess() {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }
    // The test stops reading the output.
    void closeOutput() {
        if (m_out >= 0)
            close(m_out);
        m_out = -1;
    }
    // The next line of output, or empty after ~20 s or at the end.
    std::string line() {
        std::string s;
        for (int waited = 0; waited < 200;) {
            auto nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                s = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return s;
            }
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                ++waited;
                continue;
            }
            char buf[256];
            ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0)
                return s;
            m_buffer.append(buf, size_t(n));
        }
        return s;
    }
    // The exit status once it ended by itself within ~20 s, else -1.
    int waitExit() {
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(100 * 1000);
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_exited = false;
    std::string m_buffer;
};

int portOf(const std::string& line) {
    const std::string prefix = "listening on port ";
    return line.rfind(prefix, 0) == 0 ? std::stoi(line.substr(prefix.size())) : 0;
}

TEST(DMXServerProcessTest, ServesPrintsAndShutsDown) {
    ServerProcess server({"--port", "0", "--bind", "127.0.0.1", "--controllers", "2", "--print"});
    const int port = portOf(server.line());
    ASSERT_GT(port, 0);

    DMXServerController c;
    c.setValue("hostname", vexa::VXValue("127.0.0.1"));
    c.setValue("port", vexa::VXValue(port));
    c.setValue("controller", vexa::VXValue(2));
    ASSERT_EQ(c.open(), 0u);
    ASSERT_TRUE(linktest::eventually([&] { return c.isOpen(); }));
    c.setChannelValue(5, vexa::VXValue(200));
    c.setChannelValue(5, vexa::VXValue(200));
    c.setChannelValue(6, vexa::VXValue(1));
    EXPECT_EQ(server.line(), "controller 2 channel 5 = 200");
    EXPECT_EQ(server.line(), "controller 2 channel 6 = 1");
    c.close();

    DMXServerClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", port));
    int v = 0;
    EXPECT_TRUE(client.getChannelValue(2, 5, v));
    EXPECT_EQ(v, 200);
    EXPECT_TRUE(client.shutdownServer());
    EXPECT_EQ(server.waitExit(), 0);
}

// The reader of its --print lines goes away (a pipe into a program that
// ended): the next change it prints meets a reader that is gone, and the
// server goes on serving.
TEST(DMXServerProcessTest, ServesOnWhenNothingReadsWhatItPrints) {
    ServerProcess server({"--port", "0", "--bind", "127.0.0.1", "--print"});
    const int port = portOf(server.line());
    ASSERT_GT(port, 0);
    server.closeOutput();

    DMXServerClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", port));
    ASSERT_TRUE(client.setChannelValue(1, 3, 90));
    ASSERT_TRUE(client.setChannelValue(1, 3, 91));
    int v = 0;
    EXPECT_TRUE(client.getChannelValue(1, 3, v)) << "the server did not answer after printing";
    EXPECT_EQ(v, 91);
    EXPECT_TRUE(client.shutdownServer());
    EXPECT_EQ(server.waitExit(), 0);
}

TEST(DMXServerProcessTest, RefusesBadCommandLines) {
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"--port", "70000"}, {"--port", "0", "--controllers", "0"},
                                           {"--port", "0", "--bogus"}}) {
        ServerProcess server(args);
        EXPECT_EQ(server.waitExit(), 2);
    }
}

#ifdef KEST_HAVE_DISCOVERY
TEST(DMXServerProcessTest, AnnouncesItself) {
    discovery::ServiceOptions options;
    options.host = "127.0.0.1";
    options.queryPort = 0;
    options.notifyPort = 0;
    discovery::DiscoveryService service(options);
    ASSERT_EQ(service.start(), vexa::VX_OK);
    ServerProcess server({"--port", "0", "--bind", "127.0.0.1", "--advertise", "--discovery-port",
                          std::to_string(service.queryPort())});
    const int port = portOf(server.line());
    ASSERT_GT(port, 0);

    vexa::VXUUID uuid;
    ASSERT_TRUE(uuid.parse(kestrom::kDMXServerServiceUUID));
    EXPECT_TRUE(linktest::eventually([&] {
        AdvertClient adverts;
        std::vector<util::VXAdvert> found;
        if (adverts.connect("127.0.0.1", service.queryPort()) != vexa::VX_OK || adverts.getAdverts(found) != vexa::VX_OK)
            return false;
        for (const auto& a : found)
            if (a.uuid().compareTo(uuid) == 0 && a.port() == port)
                return true;
        return false;
    }));
}
#endif

} // namespace
