// A program run as a child process with its standard output and error on
// pipes, the way a user starts it; killed if it is still running at the end.
#pragma once
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <string>
#include <utility>
#include <vector>
#include "platform/vexacore/VXSignals.h"
#include "platform/vexacore/VXThread.h"
#include "tests/support/deadline.h"

extern char** environ;

namespace testsupport {

class Program {
public:
    // One owner of the pipes and the child: a copy would close them twice.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    Program(const std::string& path, const std::vector<std::string>& args,
            const std::vector<std::string>& env = {}) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> envText(env);
        for (char** e = environ; *e; ++e)
            envText.push_back(*e);
        std::vector<char*> argv{const_cast<char*>(path.c_str())}, envp;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (std::string& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            // SIGPIPE as a shell leaves it, whatever this test process does with it.
            vexa::vxChildSignalDefaults();
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        m_fd[0] = out[0];
        m_fd[1] = err[0];
    }
    ~Program() {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        for (int fd : m_fd)
            if (fd >= 0)
                close(fd);
    }
    // The next line of standard output (0) or error (1); empty after
    // `timeoutMs` (20 s on an idle machine) or at the end of the stream.
    std::string line(int stream, int timeoutMs = 20000) {
        return lineWithin(stream, std::chrono::milliseconds(patientMs(timeoutMs)));
    }
    // Reads lines of that stream until one is `wanted`, for up to
    // `timeoutMs` (20 s on an idle machine) in all, however many other lines
    // come first (a player writes more of them the faster the machine runs
    // it); false at the deadline, the end of the stream or an empty line.
    bool waitLine(int stream, const std::string& wanted, int timeoutMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patientMs(timeoutMs));
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            const std::string l = lineWithin(stream, left);
            if (l.empty()) return false;
            if (l == wanted) return true;
        }
    }
    // The exit status once it ended within `timeoutMs` (20 s on an idle
    // machine), else -1.
    int waitExit(int timeoutMs = 20000) {
        // Not started: waitpid(-1) would take another child's end.
        if (m_pid <= 0)
            return -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patientMs(timeoutMs));
        do {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            vexa::VXThread::sleep(10);
        } while (std::chrono::steady_clock::now() < end);
        return -1;
    }
    // Only to the child while it is there: never to a pid of -1 (every
    // process) after a failed start, nor to one reused after its end.
    void signal(int sig) {
        if (m_pid > 0 && !m_exited)
            kill(m_pid, sig);
    }
    // The test stops reading its standard output and error: what the program
    // writes there from now on meets a reader that is gone.
    void closeOutput() {
        for (int& fd : m_fd)
            if (fd >= 0) {
                close(fd);
                fd = -1;
            }
    }
    // Its process id: the windows it shows carry it (_NET_WM_PID).
    pid_t pid() const { return m_pid; }

private:
    std::string lineWithin(int stream, std::chrono::milliseconds wait) {
        std::string& buf = m_buf[stream];
        const auto end = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const size_t nl = buf.find('\n');
            if (nl != std::string::npos) {
                const std::string s = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                return s;
            }
            if (std::chrono::steady_clock::now() >= end)
                break;
            pollfd p{m_fd[stream], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char chunk[512];
            const ssize_t n = read(m_fd[stream], chunk, sizeof chunk);
            // A signal of the test's own (a child's end) is no end of stream.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return std::exchange(buf, std::string());
            buf.append(chunk, size_t(n));
        }
        return std::string();
    }
    pid_t m_pid = -1;
    bool m_exited = false;
    int m_fd[2] = {-1, -1};
    std::string m_buf[2];
};

}
