// CVexaApp: the program's application object over QApplication.
// A program defines one global instance (it may be built before main) and
// calls run() from main: run creates the QApplication when none exists yet,
// calls InitInstance (0 ends the program at once), runs the event loop while
// a main window is up, then calls ExitInstance and returns its code.
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexaframe/VFTypes.h"
#include <functional>
#include <memory>

class QApplication;
class QWidget;

class QObject;
class QSocketNotifier;

class CVexaApp {
public:
    explicit CVexaApp(bool registerInstance = true);
    CVexaApp(const CVexaApp&) = delete;
    CVexaApp& operator=(const CVexaApp&) = delete;
    virtual ~CVexaApp();

    int run(int& argc, char** argv);

    // Base: makes sure the QApplication exists; true.
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // Repaints every top-level window.
    virtual void UpdateAllViews();
    virtual void SetHelpFile(const vexa::VXString& path) { m_helpFile = path; }
    // Every program answers 1; the library's own default is 0.
    virtual int isProgramApp() { return 0; }

    const vexa::VXString& helpFile() const { return m_helpFile; }
    // The program's name as its windows carry it ("Kestrom"): the title of
    // its question boxes. Empty until the program sets it.
    void displayName(const vexa::VXString& name) { m_displayName = name; }
    const vexa::VXString& displayName() const { return m_displayName; }
    QWidget* m_pMainWnd = nullptr;   // the program's main window, not owned

    static CVexaApp* instance();

    // The session asks the program to end (SIGTERM, SIGINT, SIGHUP): `onEnd` runs on
    // the UI thread, as long as `owner` lives. The handler only writes to a
    // pipe the event loop watches. The watch (owned by `owner`), or null
    // when the pipe cannot be made.
    // A question or dialog open when the signal comes (the exit's own, the
    // save question, any other) is closed unanswered, and `onEnd` runs once
    // the code that asked has taken its Cancel and the main loop runs again:
    // once, whatever number of signals come.
    static QSocketNotifier* watchEndSignals(QObject* owner, std::function<void()> onEnd);
    // An end signal came and the watch's owner still lives: nothing is to be
    // asked any more.
    static bool endRequested();
    // The session's logout allows no question (XSMP, interaction style
    // None): when it then tells the program to go (a quit while the watch's
    // owner is still shown), the program ends as at an end signal instead of
    // asking "Exit program?".
    static void endAtLogout();
    // The signal that began the end (SIGTERM, SIGINT, SIGHUP); 0 before one came.
    static int endSignal();

private:
    std::unique_ptr<QApplication> m_app;
    vexa::VXString m_helpFile;
    vexa::VXString m_displayName;
    bool m_registered;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
};
