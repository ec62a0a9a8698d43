// A display server of the test's own (Xvfb) and the user's hands on it
// (xdotool): windows are waited for by title with a deadline, never by a
// fixed pause, so a window that does not come fails the test in seconds.
// Every deadline here is one of an idle machine, stretched in one place
// (deadline.h) for the sanitizer builds and the machine's load.
#pragma once
#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <vector>
#include "platform/vexacore/VXThread.h"
#include "tests/support/child_program.h"
#include "tests/support/deadline.h"

namespace testsupport {

struct WindowBox {
    int x = 0, y = 0, width = 0, height = 0;
};

class XSession {
public:
    // -noreset: the server resets when its last client goes (each xdotool
    // call is one), and a program connecting meanwhile finds no display.
    explicit XSession(const std::string& size = "1280x800x24")
        : m_server("/usr/bin/env",
                   {"Xvfb", "-displayfd", "1", "-screen", "0", size, "-nolisten", "tcp", "-noreset"})
    {
        const std::string number = m_server.line(0);
        if (!number.empty()) m_display = "DISPLAY=:" + number;
    }
    ~XSession() { m_server.signal(SIGTERM); }

    // "DISPLAY=:N" for a program's environment; empty when Xvfb did not start.
    const std::string& display() const { return m_display; }

    // xdotool's exit status.
    int xdotool(std::vector<std::string> args) const
    {
        args.insert(args.begin(), "xdotool");
        Program p("/usr/bin/env", args, {m_display});
        return p.waitExit();
    }
    // xdotool's standard output, one entry per line.
    std::vector<std::string> xdotoolLines(std::vector<std::string> args) const
    {
        args.insert(args.begin(), "xdotool");
        Program p("/usr/bin/env", args, {m_display});
        std::vector<std::string> out;
        for (std::string l = p.line(0); !l.empty(); l = p.line(0)) out.push_back(l);
        p.waitExit();
        return out;
    }

    // The mapped windows whose title matches the (extended) pattern (xdotool
    // ignores case); with a `pid`, only that process's windows.
    std::vector<std::string> windows(const std::string& title, pid_t pid = 0) const
    {
        if (pid > 0)
            return xdotoolLines({"search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", title});
        return xdotoolLines({"search", "--onlyvisible", "--name", title});
    }

    // The first mapped window whose title matches and that is not one of
    // `known`, waiting up to `ms`; empty when none came.
    std::string waitWindow(const std::string& title, int ms = 10000, const std::set<std::string>& known = {}) const
    {
        return waitWindowOf(0, title, ms, known);
    }
    // The same among the windows of one process (0: any): a question of the
    // program the test drives, not one another program shows at that time.
    std::string waitWindowOf(pid_t pid, const std::string& title, int ms = 10000,
                             const std::set<std::string>& known = {}) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patientMs(ms));
        do {
            for (const std::string& w : windows(title, pid))
                if (!known.count(w)) return w;
            vexa::VXThread::sleep(50);
        } while (std::chrono::steady_clock::now() < end);
        return std::string();
    }

    // Whether the window is unmapped or gone within `ms`.
    bool waitGone(const std::string& id, int ms = 10000) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patientMs(ms));
        do {
            const auto names = xdotoolLines({"search", "--onlyvisible", "--name", "."});
            bool there = false;
            for (const std::string& w : names) there = there || w == id;
            if (!there) return true;
            vexa::VXThread::sleep(50);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    // Where a window is on the screen (its client area).
    WindowBox geometry(const std::string& id) const
    {
        WindowBox box;
        static const std::regex pos(R"(Position: (-?\d+),(-?\d+))"), size(R"(Geometry: (\d+)x(\d+))");
        for (const std::string& l : xdotoolLines({"getwindowgeometry", id})) {
            std::smatch m;
            if (std::regex_search(l, m, pos)) {
                box.x = std::stoi(m[1]);
                box.y = std::stoi(m[2]);
            } else if (std::regex_search(l, m, size)) {
                box.width = std::stoi(m[1]);
                box.height = std::stoi(m[2]);
            }
        }
        return box;
    }

    // A click at a point of the screen: over it first, so that the widget
    // under the pointer has seen it before the press.
    bool click(int x, int y, int button = 1) const
    {
        return xdotool({"mousemove", std::to_string(x), std::to_string(y + 1), "mousemove", std::to_string(x),
                        std::to_string(y), "click", std::to_string(button)}) == 0;
    }
    // Keys (xdotool names) to the window that has the focus.
    bool keys(const std::vector<std::string>& names) const
    {
        std::vector<std::string> args{"key", "--delay", "30"};
        args.insert(args.end(), names.begin(), names.end());
        return xdotool(args) == 0;
    }
    bool type(const std::string& text) const { return xdotool({"type", "--delay", "20", text}) == 0; }
    // Gives the window the keyboard (no window manager does it here) and
    // waits, up to `ms`, until it is mapped and holds the input focus: a
    // window just found may not be mapped yet, and the program's own
    // activation of another window may take the focus back meanwhile.
    bool focus(const std::string& id, int ms = 5000) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patientMs(ms));
        do {
            if (mapped(id) && xdotool({"windowfocus", "--sync", id}) == 0) {
                const auto now = xdotoolLines({"getwindowfocus"});
                if (!now.empty() && now[0] == id) return true;
            }
            vexa::VXThread::sleep(50);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    // Keys to that window once it takes them (see focus).
    bool keysTo(const std::string& id, const std::vector<std::string>& names) const
    {
        return focus(id) && keys(names);
    }
    // Whether the window is mapped now.
    bool mapped(const std::string& id) const
    {
        for (const std::string& w : xdotoolLines({"search", "--onlyvisible", "--name", ""}))
            if (w == id) return true;
        return false;
    }

    // The screen (or one window) to a PNG through the grab tool.
    bool grab(const std::string& tool, const std::string& path, const std::string& window = {}) const
    {
        std::vector<std::string> args{path};
        if (!window.empty()) args.push_back(window);
        Program p(tool, args, {m_display});
        return p.waitExit() == 0;
    }

private:
    Program m_server;
    std::string m_display;
};

} // namespace testsupport
