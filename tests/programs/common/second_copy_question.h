// A second copy of a program that drives an interface (a simulated Enttec
// Pro widget), started beside the first on a display server of its own:
// Enter on its question - a stray key - answers No: the copy ends with 0
// without having opened the interface, which the first copy still holds and
// names in its record as its own.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <chrono>
#include <string>
#include <vector>
#include "tests/interfaces/FakeDevices.h"
#include "tests/support/child_program.h"
#include "tests/support/program_files.h"
#include "tests/support/deadline.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/x_session.h"

namespace secondcopy {

// The opens of a device file since the last count (inotify).
class OpenCount {
public:
    explicit OpenCount(const std::string& path) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        m_watching = m_fd >= 0 && ::inotify_add_watch(m_fd, path.c_str(), IN_OPEN) >= 0;
    }
    ~OpenCount()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool watching() const { return m_watching; }
    int take()
    {
        int n = 0;
        alignas(inotify_event) char buf[4096];
        for (ssize_t got; (got = ::read(m_fd, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + got; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                n += (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) != 0;
        return n;
    }

private:
    int m_fd;
    bool m_watching = false;
};

// Up to 20 s (on an idle machine) for `what` to hold.
template <class F>
bool waitFor(F what)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::patientMs(20000));
    do {
        if (what()) return true;
        vexa::VXThread::sleep(100);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// The question of the copy `pid`, titled with the program's name as its
// windows carry it (the search ignores case, so the name is compared as it
// stands): a window
// another copy shows at that time is never taken for it. Empty when none came.
inline std::string waitQuestion(const testsupport::XSession& x, pid_t pid, const std::string& title)
{
    std::string box;
    waitFor([&] {
        for (const std::string& id : x.windows("^" + title + "$", pid)) {
            const auto name = x.xdotoolLines({"getwindowname", id});
            if (!name.empty() && name[0] == title) box = id;
        }
        return !box.empty();
    });
    return box;
}

struct Program {
    const char* binary;
    const char* settings;   // its settings' name: the lock file's
    const char* title;      // the question's title: the program's name ("Kestrom")
    std::vector<std::string> env;   // its own ports
};

inline void enterAnswersNo(const Program& program)
{
    testsupport::XSession x;
    ASSERT_FALSE(x.display().empty());
    ScratchFolder scratch;
    const std::string d = scratch.path;
    FakeEnttecPro widget;
    testsupport::writeFile(d + "/data/controllers.xml",
                           "<controllers><controller id=\"1\" type=\"5\"><device>" + widget.path() +
                               "</device><name>Desk</name></controller></controllers>");
    std::vector<std::string> env = {"KEST_ALLOW_SECOND_COPY=", x.display(), "QT_QPA_PLATFORM=xcb", "HOME=" + d,
                                    "XDG_CONFIG_HOME=" + d + "/config", "XDG_DATA_HOME=" + d + "/data",
                                    "KEST_DATA_ROOT=" + d + "/data", "KEST_SETTINGS_ROOT=" + d + "/config",
                                    testsupport::displayLeakSuppressions(d)};
    env.insert(env.end(), program.env.begin(), program.env.end());
    const std::string lock = d + "/config/DMXGlimmerhall/" + program.settings + ".lock";

    testsupport::Program first(program.binary, {}, env);
    ASSERT_TRUE(waitFor([&] { return testsupport::readFile(lock).find("interface=Desk") != std::string::npos; }))
        << testsupport::readFile(lock);
    // Opened by the program's own driver, alone: the question says the copy
    // waits for it, not that it darkens it.
    EXPECT_NE(testsupport::readFile(lock).find("own=Desk"), std::string::npos) << testsupport::readFile(lock);
    OpenCount opens(widget.path());
    ASSERT_TRUE(opens.watching());

    testsupport::Program second(program.binary, {}, env);
    const std::string box = waitQuestion(x, second.pid(), program.title);
    ASSERT_FALSE(box.empty()) << "no question";
    ASSERT_TRUE(x.keysTo(box, {"Return"}));
    EXPECT_EQ(second.waitExit(), 0) << program.title << ": Enter did not answer No";
    EXPECT_EQ(opens.take(), 0) << program.title << ": the second copy opened the first copy's interface";
    EXPECT_NE(testsupport::readFile(lock).find("interface=Desk"), std::string::npos) << testsupport::readFile(lock);
    first.signal(SIGTERM);
    EXPECT_EQ(first.waitExit(), 0) << program.title;
}

} // namespace secondcopy
