#include "platform/vexaframe/CVexaApp.h"
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <QApplication>
#include <QEvent>
#include <QDialog>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include "platform/vexacore/VXLog.h"

namespace {
CVexaApp* g_instance = nullptr;
char g_defaultName[] = "kestrom";
int g_signalPipe[2] = {-1, -1};
// An end signal was taken since the watch began.
bool g_endRequested = false;
// The signal that began the end (0 before one came).
int g_endSignal = 0;
// run() is in the main loop.
bool g_mainLoop = false;
// A logout that allows no question is under way.
bool g_logoutWithoutQuestion = false;

void onEndSignal(int sig)
{
    const int saved = errno;
    const char c = char(sig);
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
    errno = saved;
}

// Qt's X11 session management (libSM over libICE, which the xcb platform
// loads) keeps libICE's own handler of a broken link, which calls exit(): a
// session manager that went away would end the program on the spot, lit and
// with nothing kept. The link is let go of instead: ICE marks it broken and
// writes nothing more to it, and its descriptor becomes one that is never
// readable, so that the event loop does not wake for it again. The program
// goes on without a session.
using IceConnPtr = void*;
using IceIOErrorHandler = void (*)(IceConnPtr);
int (*g_iceConnectionNumber)(IceConnPtr) = nullptr;

void onSessionLinkLost(IceConnPtr conn)
{
    const int fd = g_iceConnectionNumber ? g_iceConnectionNumber(conn) : -1;
    const int quiet = ::eventfd(0, EFD_CLOEXEC);
    if (fd >= 0 && quiet >= 0) ::dup3(quiet, fd, O_CLOEXEC);
    if (quiet >= 0) ::close(quiet);
    vexa::VXLog::platform().warning("the link to the session manager broke; going on without a session");
}

void keepSessionLinkLoss()
{
    // Only where Qt loaded it; the handle is kept while libICE holds the handler.
    void* ice = ::dlopen("libICE.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!ice) return;
    auto setHandler = reinterpret_cast<IceIOErrorHandler (*)(IceIOErrorHandler)>(::dlsym(ice, "IceSetIOErrorHandler"));
    g_iceConnectionNumber = reinterpret_cast<int (*)(IceConnPtr)>(::dlsym(ice, "IceConnectionNumber"));
    if (setHandler && g_iceConnectionNumber) setHandler(&onSessionLinkLost);
}

// Closes every question, dialog and menu open now, unanswered: their loops
// end and the code that asked gets Cancel.
void closeQuestions()
{
    for (int guard = 0; guard < 16; ++guard) {
        QWidget* open = QApplication::activePopupWidget();
        if (!open) open = QApplication::activeModalWidget();
        if (!open) break;
        if (auto* dialog = qobject_cast<QDialog*>(open)) {
            dialog->reject();
            // A dialog whose Cancel keeps it open is ended all the same.
            if (dialog->isVisible()) dialog->done(QDialog::Rejected);
        } else {
            open->close();
        }
    }
}
}

bool CVexaApp::endRequested() { return g_endRequested; }

void CVexaApp::endAtLogout() { g_logoutWithoutQuestion = true; }

namespace {
// The session manager's word to go arrives as a quit of the application,
// which would close the windows and so ask "Exit program?". After a logout
// that allows no question it takes the end signal's path instead. The
// program's own quit comes once its main window has closed, and passes.
class LogoutQuit : public QObject {
public:
    LogoutQuit(QObject* parent, QObject* owner) : QObject(parent), m_owner(owner) {}
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (event->type() != QEvent::Quit || target != QCoreApplication::instance()) return false;
        if (!g_logoutWithoutQuestion || g_endRequested) return false;
        auto* window = qobject_cast<QWidget*>(m_owner);
        if (!window || !window->isVisible()) return false;
        onEndSignal(0);
        return true;
    }

private:
    QObject* m_owner;
};
}
int CVexaApp::endSignal() { return g_endSignal; }

QSocketNotifier* CVexaApp::watchEndSignals(QObject* owner, std::function<void()> onEnd)
{
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    g_endRequested = false;
    g_logoutWithoutQuestion = false;
    g_endSignal = 0;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QObject::destroyed, [] {
        g_endRequested = false;
        g_logoutWithoutQuestion = false;
    });
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(new LogoutQuit(notifier, owner));
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [notifier, end = std::move(onEnd)] {
        char buf[16];
        int first = 0;
        for (ssize_t n; (n = ::read(g_signalPipe[0], buf, sizeof buf)) > 0;)
            if (!first) first = static_cast<unsigned char>(buf[0]);
        if (!g_endRequested) g_endSignal = first;
        // The end runs once; a later signal only closes what opened since.
        if (g_endRequested) {
            closeQuestions();
            return;
        }
        g_endRequested = true;
        if (!g_mainLoop) {
            // Before the main loop a quit ends no loop: a question the
            // start-up still shows is closed as unanswered, so that the
            // start-up ends.
            end();
            closeQuestions();
            return;
        }
        // A question open in the main loop (the exit's own, the save
        // question, any dialog or menu) is closed unanswered. The end waits
        // until the code that asked has taken its Cancel and the main loop
        // runs again: run from inside the question, the exit would go while
        // the old path is still on the stack, and that path would go on.
        closeQuestions();
        if (QThread::currentThread()->loopLevel() <= 1) {
            end();
            return;
        }
        auto* wait = new QTimer(notifier);
        wait->setInterval(10);
        QObject::connect(wait, &QTimer::timeout, notifier, [wait, end] {
            // What the old path still asks on its way back is not answered either.
            closeQuestions();
            if (QThread::currentThread()->loopLevel() > 1) return;
            wait->stop();
            wait->deleteLater();
            end();
        });
        wait->start();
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
    keepSessionLinkLoss();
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
