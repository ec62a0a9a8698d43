// Kestrom: the manager's application. Start-up: the log, the frame, the
// configuration, the core, the background threads with the remote-control
// server and its announcement, the windows, the last show (with its
// questions), then the follower server; until then remote commands are
// refused (Kestlib::beginStartUp). Shut-down: the
// remote-control server first, then the players (bounded), the master level
// stored, the windows, then the core.
#pragma once
#include <memory>
#include "platform/vexaframe/CVexaApp.h"
#include "platform/vexakit/VXAppInfo.h"
#include "programs/common/KestInstanceGuard.h"
#include "programs/manager/KestromServices.h"

class KestlibProgram;
class MainWnd;
class KestlibDeviceWatch;
class QSocketNotifier;


class Kestrom : public CVexaApp {
public:
    explicit Kestrom(const KestromServices::Options& options = {});
    ~Kestrom() override;
    // The program's name and version, as About and --version show them.
    static util::VXAppInfo programInfo() { return util::VXAppInfo("Kestrom", 1, 4, 1, 100); }

    BOOL InitInstance() override;
    int ExitInstance() override;
    int isProgramApp() override { return 1; }

    bool startServerThreads();
    bool createWindows();

    // The session asked the program to end (SIGTERM, SIGINT): the exit
    // sequence without the question; unsaved changes stay unsaved.
    void terminate();

    MainWnd* mainWnd() const { return m_mainWnd; }
    KestromServices& services() { return m_services; }
    KestlibProgram* program() const { return m_program.get(); }

private:
    void watchDeviceNodes();
    // A notice over the main window when remote control could not start.
    void tellServerProblems();
    void watchSignals();

    KestromServices::Options m_options;
    KestromServices m_services;
    std::unique_ptr<KestlibProgram> m_program;
    MainWnd* m_mainWnd = nullptr;
    std::unique_ptr<KestlibDeviceWatch> m_deviceWatch;
    QSocketNotifier* m_signalNotifier = nullptr;
    // Another running copy is asked about before anything is opened.
    KestInstanceGuard m_instance;
    bool m_exited = false;
};

