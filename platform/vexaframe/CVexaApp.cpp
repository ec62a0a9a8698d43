#include "platform/vexaframe/CVexaApp.h"
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

namespace {
CVexaApp* g_instance = nullptr;
char g_defaultName[] = "kestrom";
int g_signalPipe[2] = {-1, -1};
// An end signal was taken since run() began.
bool g_endRequested = false;
// run() is in the main loop.
bool g_mainLoop = false;

void onEndSignal(int)
{
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
    errno = saved;
}
}

QSocketNotifier* CVexaApp::watchEndSignals(QObject* owner, std::function<void()> onEnd)
{
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [end = std::move(onEnd)] {
        char buf[16];
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {}
        g_endRequested = true;
        end();
        // Before the main loop a quit ends no loop: a question the start-up
        // still shows is closed as unanswered, so that the start-up ends.
        for (int guard = 0; !g_mainLoop && guard < 16; ++guard) {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) break;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
    });
    struct sigaction sa {};
    sa.sa_handler = onEndSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // A closed terminal or a lost session: the same end, not a silent death.
    sigaction(SIGHUP, &sa, nullptr);
    return notifier;
}

CVexaApp::CVexaApp(bool registerInstance) : m_registered(registerInstance)
{
    if (registerInstance)
        g_instance = this;
}

CVexaApp::~CVexaApp()
{
    if (m_registered && g_instance == this)
        g_instance = nullptr;
}

CVexaApp* CVexaApp::instance() { return g_instance; }

BOOL CVexaApp::InitInstance()
{
    if (!QApplication::instance()) {
        m_argv[0] = g_defaultName;
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    return TRUE;
}

int CVexaApp::ExitInstance() { return 0; }

int CVexaApp::run(int& argc, char** argv)
{
    if (!QApplication::instance())
        m_app = std::make_unique<QApplication>(argc, argv);
    g_endRequested = false;
    if (!InitInstance()) {
        ExitInstance();
        return 1;
    }
    int rc = 0;
    // Ended while a question of the start-up was open: its quit ended only
    // that question's loop, so no main loop is begun.
    if (m_pMainWnd && !g_endRequested) {
        g_mainLoop = true;
        rc = QApplication::exec();
        g_mainLoop = false;
    }
    int exitCode = ExitInstance();
    return rc != 0 ? rc : exitCode;
}

void CVexaApp::UpdateAllViews()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        w->update();
}
