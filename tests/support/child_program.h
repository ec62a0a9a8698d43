// A program run as a child process with its standard output and error on
// pipes, the way a user starts it; killed if it is still running at the end.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <string>
#include <utility>
#include <vector>
#include "platform/vexacore/VXThread.h"
#include "tests/support/deadline.h"

extern char** environ;

namespace testsupport {

class Program {
public:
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
        std::string& buf = m_buf[stream];
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patientMs(timeoutMs));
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
            if (n <= 0)
                return std::exchange(buf, std::string());
            buf.append(chunk, size_t(n));
        }
        return std::string();
    }
    // The exit status once it ended within `timeoutMs` (20 s on an idle
    // machine), else -1.
    int waitExit(int timeoutMs = 20000) {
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
    void signal(int sig) { kill(m_pid, sig); }
    // Its process id: the windows it shows carry it (_NET_WM_PID).
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_exited = false;
    int m_fd[2] = {-1, -1};
    std::string m_buf[2];
};

}
