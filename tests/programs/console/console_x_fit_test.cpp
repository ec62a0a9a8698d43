// Each console at each channel count, first start, on a 1024 x 768 and a
// 1600 x 900 screen: the window lies on the screen, no fader and no scene
// button is shown cut, and the mouse wheel over a fader brings every fader
// into full view, one turn of the wheel after the other. A right click on a
// fader opens the device menu centred on the pointer, its top at the pointer.
//
// Each case runs the program's own application in a child process of its
// own (one application per process) on an Xvfb of the case's size; what the
// child saw comes back as text, empty when all was well.
#include <QMenu>
#include <QScreen>
#include <set>
#include <sstream>
#include "ConsoleUnderX.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/x_session.h"
#include "ui/devices/DeviceWnd.h"
#include "ui/show/SceneListWnd.h"
#include "ui/show/SceneWnd.h"

namespace {

struct Case {
    const char* program;
    int kind;
    int channels;
    const char* screen;
};

std::ostream& operator<<(std::ostream& o, const Case& c)
{
    return o << c.program << " " << c.channels << " on " << c.screen;
}

// Children of type T in `panel`: those shown whole, and those cut by the
// panel's edges (named by their left, top in the panel).
template <class T>
void sortChildren(VNBaseWnd* panel, std::set<T*>* whole, std::vector<std::string>* cut)
{
    const CRect c = panel->getClientRect();
    const QRect view(c.left, c.top, c.right - c.left, c.bottom - c.top);
    for (QWidget* w : panel->findChildren<QWidget*>()) {
        auto* t = dynamic_cast<T*>(w);
        if (!t || t->parentWidget() != panel || t->isHidden()) continue;
        const QRect r = t->geometry();
        if (view.contains(r)) {
            if (whole) whole->insert(t);
        } else if (view.intersects(r)) {
            cut->push_back(std::to_string(r.x()) + "," + std::to_string(r.y()));
        }
    }
}

// What one console run shows; runs in the child.
std::string runCase(const Case& c, const std::string& display)
{
    setenv("DISPLAY", display.c_str() + std::string("DISPLAY=").size(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    Kestlib::followerFactory([](Kestlib&) -> KestlibFollowerServer* { return nullptr; });
    theMgrBase.controllerManager().factory(std::make_shared<NoHardwareFactory>());
    setHtmlMessageBoxResponder([](const vexa::VXString&, unsigned) { return IDYES; });

    static int argc = 1;
    static char arg0[] = "console-fit";
    static char* argv[] = {arg0, nullptr};
    QApplication qapp(argc, argv);
    Kestdesk app(c.program, c.kind);
    app.setArguments({"--channels", std::to_string(c.channels).c_str()});

    std::ostringstream problems;
    std::atomic<bool> up{false}, finished{false};
    QTimer::singleShot(0, [&] {
        MainWnd* w = app.mainWnd();
        if (!w || !QTest::qWaitForWindowExposed(w, 5000)) {
            problems << "no window; ";
            QApplication::quit();
            return;
        }
        up = true;
    });
    // Runs `f` on the UI thread and waits for it.
    auto onUi = [&](auto f) { QMetaObject::invokeMethod(&qapp, f, Qt::BlockingQueuedConnection); };

    std::thread user([&] {
        if (!consolex::waitFor([&] { return up.load() || finished.load(); }, 15000) || finished) return;
        std::set<DeviceWnd*> seen;
        int devices = 0, position = 0, last = 0;
        QPoint fader, middle;
        onUi([&] {
            MainWnd* w = app.mainWnd();
            const QRect frame = w->frameGeometry();
            const QRect screen = w->screen()->geometry();
            if (!screen.contains(frame))
                problems << "window " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                         << frame.height() << " passes the screen's edge; ";
            for (int i = 0; i < int(w->header()->rightButtons().size()); ++i) {
                ChildWnd* b = w->header()->rightButtons().get(i);
                if (!w->rect().contains(QRect(b->mapTo(w, QPoint(0, 0)), b->size())))
                    problems << "command-bar button " << i << " is cut; ";
            }
            std::vector<std::string> cut;
            sortChildren<SceneWnd>(w->sceneList(), nullptr, &cut);
            for (const std::string& s : cut) problems << "scene button at " << s << " is cut; ";
            cut.clear();
            sortChildren<DeviceWnd>(w->deviceList(), &seen, &cut);
            for (const std::string& s : cut) problems << "fader at " << s << " is cut; ";
            for (QWidget* d : w->deviceList()->findChildren<QWidget*>())
                if (auto* dw = dynamic_cast<DeviceWnd*>(d); dw && dw->parentWidget() == w->deviceList()) ++devices;
            last = w->deviceList()->getScrollMax(SB_VERT);
            position = w->deviceList()->getScrollPos(SB_VERT);
            // The wheel over any fader; the menu from one near the middle, so
            // the screen's edge does not push it aside.
            const int centre = w->mapToGlobal(QPoint(w->width() / 2, 0)).x();
            for (DeviceWnd* d : seen) {
                const QPoint p = d->mapToGlobal(QPoint(d->width() / 2, d->height() / 2));
                if (fader.isNull()) fader = p;
                if (middle.isNull() || std::abs(p.x() - centre) < std::abs(middle.x() - centre)) middle = p;
            }
        });
        // The menu at the pointer: the device's own, centred on it.
        if (!middle.isNull()) {
            const int mx = middle.x(), my = middle.y();
            consolex::xdotool("mousemove " + std::to_string(mx) + " " + std::to_string(my + 1) + " mousemove " +
                              std::to_string(mx) + " " + std::to_string(my) + " click 3");
            QRect menu;
            consolex::waitFor([&] {
                onUi([&] {
                    if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget()); m && m->isVisible())
                        menu = m->geometry();
                });
                return !menu.isNull();
            }, 10000);
            if (menu.isNull()) {
                problems << "no menu after a right click; ";
            } else {
                if (std::abs(menu.x() + menu.width() / 2 - mx) > 2 || menu.top() != my)
                    problems << "menu at " << menu.x() << "," << menu.y() << " " << menu.width()
                             << " wide for a click at " << mx << "," << my << "; ";
                consolex::xdotool("key Escape");
                consolex::waitFor([&] {
                    bool open = true;
                    onUi([&] { open = QApplication::activePopupWidget() != nullptr; });
                    return !open;
                }, 10000);
            }
        }
        // One turn of the wheel at a time over a fader, each waited for.
        while (position < last && !fader.isNull()) {
            consolex::xdotool("mousemove " + std::to_string(fader.x()) + " " + std::to_string(fader.y()) + " click 5");
            const int before = position;
            const bool moved = consolex::waitFor([&] {
                onUi([&] { position = app.mainWnd()->deviceList()->getScrollPos(SB_VERT); });
                return position > before;
            }, 5000);
            if (!moved) {
                problems << "the wheel does not scroll the faders (at " << position << " of " << last << "); ";
                break;
            }
            onUi([&] {
                std::vector<std::string> cut;
                sortChildren<DeviceWnd>(app.mainWnd()->deviceList(), &seen, &cut);
                for (const std::string& s : cut) problems << "fader at " << s << " is cut after a scroll; ";
            });
        }
        if (int(seen.size()) != devices || devices != c.channels)
            problems << seen.size() << " of " << devices << " faders came into full view; ";
        onUi([&] { app.mainWnd()->closeWithoutQuestion(); });
    });

    const int rc = app.run(argc, argv);
    finished = true;
    user.join();
    if (rc != 0) problems << "exit code " << rc << "; ";
    return problems.str();
}

class ConsoleFit : public ::testing::TestWithParam<Case> {};

TEST_P(ConsoleFit, EverythingIsOnTheScreenWholeOrScrolledIntoView)
{
    const Case c = GetParam();
    if (!consolex::haveTool("Xvfb") || !consolex::haveTool("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
    testsupport::XSession x(std::string(c.screen) + "x24");
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ScratchFolder scratch;
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        // Fresh settings and data: the first start.
        setenv("KEST_SETTINGS_ROOT", (scratch.path + "/config").c_str(), 1);
        setenv("KEST_DATA_ROOT", (scratch.path + "/data").c_str(), 1);
        setenv("HOME", scratch.path.c_str(), 1);
        setenv("KEST_ALLOW_SECOND_COPY", "1", 1);
        const std::string text = runCase(c, x.display());
        const std::string out = text.empty() ? "ok" : text;
        (void)!write(report[1], out.data(), out.size());
        close(report[1]);
        _exit(0);   // the parent's test state is not the child's to tear down
    }
    ASSERT_GT(pid, 0);
    close(report[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(report[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(text, "ok") << c;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c << ": status " << status;
}

std::vector<Case> cases()
{
    std::vector<Case> out;
    for (const char* screen : {"1024x768", "1600x900"})
        for (int channels : {16, 24, 32, 48, 64}) {
            out.push_back({"Kestdesk", 20001, channels, screen});
            out.push_back({"Kesthue", 20005, channels, screen});
        }
    return out;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string s = std::string(info.param.program) + "_" + std::to_string(info.param.channels) + "_" +
                    info.param.screen;
    for (char& ch : s)
        if (ch == 'x') ch = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Screens, ConsoleFit, ::testing::ValuesIn(cases()), caseName);

} // namespace
