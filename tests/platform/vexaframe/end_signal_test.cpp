// An end signal in the program's main loop (CVexaApp::run) closes the dialog
// that is open, unanswered: also one whose Cancel keeps it open, and also
// one that opened after an earlier signal had ended the program already.
// The end runs once.
#include "platform/vexaframe/CVexaApp.h"
#include "tests/support/deadline.h"
#include "tests/ui/QtTestEnv.h"
#include <QCoreApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Its Cancel (Escape, the close box) keeps it open, as a dialog that checks
// its fields first may do.
class StubbornDialog : public QDialog {
public:
    using QDialog::QDialog;
    void reject() override {}
};

struct Case {
    const char* name;
    bool stubborn;
    int signalsBefore;   // end signals taken before the dialog opens
};

struct Outcome {
    int ends = 0;
    int result = -1;
    bool leftOpen = false;
};

// The program: a main window, the watch, and the case played in its main loop.
class Script : public CVexaApp {
public:
    explicit Script(const Case& c) : CVexaApp(false), m_case(c) {}
    BOOL InitInstance() override
    {
        m_window = new QWidget;
        m_window->show();
        m_pMainWnd = m_window;
        // The end only counts: the case quits when it is played.
        watchEndSignals(m_window, [this] { ++outcome.ends; });
        QTimer::singleShot(0, m_window, [this] { play(); });
        return TRUE;
    }
    int ExitInstance() override
    {
        delete m_window;
        m_window = nullptr;
        return 0;
    }
    Outcome outcome;

private:
    void play()
    {
        const int wait = testsupport::patientMs(5000);
        for (int i = 0; i < m_case.signalsBefore; ++i) {
            ::raise(SIGTERM);
            EXPECT_TRUE(QTest::qWaitFor([this] { return outcome.ends == 1; }, wait));
        }
        std::unique_ptr<QDialog> dialog(m_case.stubborn ? new StubbornDialog(m_window) : new QDialog(m_window));
        QDialog* d = dialog.get();
        QTimer::singleShot(0, d, [d, wait] {
            if (QTest::qWaitFor([d] { return d->isVisible(); }, wait)) ::raise(SIGTERM);
        });
        // Past the deadline the dialog is taken as left open and ended here.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, d, [this, d] {
            outcome.leftOpen = d->isVisible();
            d->done(QDialog::Accepted);
        });
        guard.start(2 * wait);
        outcome.result = d->exec();
        guard.stop();
        EXPECT_TRUE(QTest::qWaitFor([this] { return outcome.ends == 1; }, wait));
        QCoreApplication::quit();
    }

    Case m_case;
    QWidget* m_window = nullptr;
};

TEST(EndSignal, ClosesTheDialogOpenAtTheSignalUnansweredAndEndsOnce)
{
    qtTestApp();
    const Case cases[] = {
        {"a plain dialog", false, 0},
        {"a dialog whose Cancel keeps it open", true, 0},
        {"a dialog opened after the first signal, closed by the second", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script program(c);
        int argc = 1;
        char name[] = "end_signal_test";
        char* argv[] = {name, nullptr};
        EXPECT_EQ(program.run(argc, argv), 0);
        EXPECT_FALSE(program.outcome.leftOpen);
        EXPECT_EQ(program.outcome.result, QDialog::Rejected);
        EXPECT_EQ(program.outcome.ends, 1);
    }
}

} // namespace
