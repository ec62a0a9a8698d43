/*
 * Starts and stops the manager's remote-control services, and words what the user is told when
 * they fail. startServerThreads() starts the core's threads, then the listener, and creates the
 * advertiser only once a port is open, so remotes are not sent to a dead address.
 * stopRemoteControl() ends listener and advertiser, and serverNotice() later asks the servers what
 * went wrong. The log helpers stand apart and rest on theAppConfig alone.
 */
#include "programs/manager/KestromServices.h"

#include "interfaces/clients/KestromProtocol.h"
#include "manager/Kestlib.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexacore/VXSocket.h"
#include "platform/vexakit/VXAdvertiser.h"
#include "programs/manager/ClientListener.h"
#include <cerrno>
#include <cstring>

vexa::VXString kestromLogFile()
{
    const vexa::VXString folder = vexa::VXFilename::concatPaths(theAppConfig.getUserDataFolder(),
                                                                theAppConfig.getProductString("PRODUCT_NAME"));
    // The log is opened first at start-up, so no earlier step can be relied on to have made the
    // folder.
    vexa::VXFolder::create(folder, true);
    return vexa::VXFilename::concatPaths(folder, "Kestrom.log");
}

bool kestromOpenLog()
{
    const bool opened = theAppLog.setHandler("file:" + kestromLogFile() + ";32768;2") == vexa::VX_OK;
    // KEST_LOG_LEVEL wins; else the setting; else info (the log's own).
    vexa::VXLog::Level level;
    if (!vexa::VXLog::environmentLevel(level)) {
        const vexa::VXString setting = theAppConfig.getRegistryString(theAppConfig.programName(), kLogLevelSetting, "");
        // An empty setting leaves the level alone without a word; only a text that names no level
        // earns the warning.
        if (vexa::VXLog::parseLevel(setting, level))
            theAppLog.setLevel(level);
        else if (!setting.isEmpty())
            theAppLog.warning("Kestrom: setting %s: '%s' is no log level", kLogLevelSetting, setting.c_str());
    }
    return opened;
}

// For port 10405 on a host called desk the address reads tcp:desk:10405.
util::VXAdvert kestromAdvert(int port)
{
    vexa::VXUUID uuid;
    uuid.parse(kestrom::kManagerServiceUUID);
    const util::VXAppInfo& info = theAppConfig.getProductInfo();
    return util::VXAdvert(uuid, info.name(), info.description(),
                          "tcp:" + vx_net_localhostname() + ":" + vexa::VXString::valueOf(port));
}

bool KestromServices::startServerThreads(Kestlib& app, const Options& options)
{
    app.startThreads();
    m_listener = new ClientListener(app, options.port);
    if (options.allowedNetworksSet) m_listener->setAllowedNetworks(options.allowedNetworks);
    const bool started = m_listener->start() == vexa::VX_OK;
    // Added even when the start failed: serverNotice() still asks m_listener for its port and
    // error number.
    app.threads().add(m_listener, true);
    // A thread that never started would never report, so started is tested first to spare the full
    // wait.
    if (!started || !m_listener->waitUntilListening(options.listenWaitMs)) {
        theAppLog.error("Kestrom: remote control is off (port %d could not be listened on); not announced",
                        options.port);
        return false;
    }
    m_advertiser = new util::VXAdvertiser(options.discoveryHost, options.discoveryPort);
    if (options.autoStart) {
        util::VXDiscoveryLaunch launch;
        launch.notifyPort = options.discoveryNotifyPort;
        m_advertiser->setAutoStart(launch);
    }
    // Announces the port really listened on, which differs from options.port when that is 0.
    m_advertiser->add(kestromAdvert(m_listener->listenPort()));
    if (m_advertiser->start() != vexa::VX_OK) theAppLog.error("Kestrom: the announcement could not be started");
    app.threads().add(m_advertiser, true);
    m_announced = true;
    return true;
}

// Called by both the main window's before-stop hook and ExitInstance(), so it must bear a second
// call.
void KestromServices::stopRemoteControl()
{
    if (m_listener) m_listener->stop(true);
    if (m_advertiser) m_advertiser->stop(true);
}

vexa::VXString kestromPortProblem(int port, int error)
{
    const vexa::VXString p = "port " + vexa::VXString::valueOf(port);
    switch (error) {
    case EADDRINUSE: return p + " is already in use on this PC, most likely by another Kestrom";
    case EACCES: return p + " may not be used by this program";
    // No system error was recorded, so strerror() would have nothing useful to add.
    case 0: return p + " could not be listened on";
    default: return p + " could not be listened on (" + vexa::VXString(std::strerror(error)) + ")";
    }
}

vexa::VXString KestromServices::serverNotice(Kestlib& app, int waitMs) const
{
    vexa::VXString text;
    if (m_listener && m_listener->listenPort() == 0)
        text += "<p>The remote-control server could not start: " +
                kestromPortProblem(m_listener->port(), m_listener->listenError()) +
                ". Remotes cannot reach this manager, and it is not announced.";
    KestlibFollowerServer* followers = app.followerServer();
    // This server opens only after the start-up's questions, so it may still be coming up and is
    // waited for here; the listener had its wait in startServerThreads().
    if (followers && !followers->waitUntilListening(waitMs))
        text += "<p>The follower server could not start: " +
                kestromPortProblem(followers->port(), followers->listenError()) +
                ". Remotes cannot follow this manager's scenes.";
    // An empty text means no problem, and the caller then shows no notice.
    if (text.empty()) return text;
    return "<b>Remote control is off.</b>" + text +
           "<p>Another Kestrom on this PC may drive the same DMX outputs: close one of them.";
}
