#include "platform/vexaframe/CVexaApp.h"
#include <QApplication>
#include <QWidget>

namespace {
CVexaApp* g_instance = nullptr;
char g_defaultName[] = "kestrom";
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
    if (!InitInstance()) {
        ExitInstance();
        return 1;
    }
    int rc = 0;
    if (m_pMainWnd)
        rc = QApplication::exec();
    int exitCode = ExitInstance();
    return rc != 0 ? rc : exitCode;
}

void CVexaApp::UpdateAllViews()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        w->update();
}
