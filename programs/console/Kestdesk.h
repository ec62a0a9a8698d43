// Kestdesk: the application of both console programs. The same sources are
// built twice; the program's name and kind come from the build
// (KEST_CONSOLE_NAME, KEST_CONSOLE_KIND): "Kestdesk" 20001, "Kesthue" 20005.
#pragma once
#include <memory>
#include <vector>
#include "platform/vexacore/VXString.h"
#include "platform/vexakit/VXAppInfo.h"
#include "platform/vexaframe/CVexaApp.h"
#include "programs/common/KestInstanceGuard.h"

class MainWnd;
class KestlibProgram;

class KestlibDeviceWatch;

class Kestdesk : public CVexaApp {
public:
    Kestdesk(const vexa::VXString& programName, int kind);
    ~Kestdesk() override;
    // The program's name and version, as About and --version show them.
    static util::VXAppInfo programInfo(const vexa::VXString& programName)
    {
        return util::VXAppInfo(programName, 1, 1, 4, 100);
    }

    BOOL InitInstance() override;
    int ExitInstance() override;
    void PreLoadState();
    int isProgramApp() override { return 1; }

    // The words of the command line after the program name.
    void setArguments(std::vector<vexa::VXString> args) { m_args = std::move(args); }
    int kind() const { return m_kind; }
    MainWnd* mainWnd() const { return m_mainWnd; }

    bool createDefaultShow();
    bool createWindows();

private:
    int m_kind;
    std::vector<vexa::VXString> m_args;
    std::unique_ptr<KestlibProgram> m_program;
    MainWnd* m_mainWnd = nullptr;
    std::unique_ptr<KestlibDeviceWatch> m_deviceWatch;
    // Another running copy is asked about before anything is opened.
    KestInstanceGuard m_instance;
    bool m_declined = false;   // the user chose not to start beside another copy
};
