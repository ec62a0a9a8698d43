// What a running manager or console holds, for its instance lock (see
// VXInstanceLock): the lock file beside the program's settings, and the
// record of its command port, show file and open interfaces. No Qt; header
// only, so that every program takes it without a library of its own.
#pragma once
#include <unistd.h>
#include <string>
#include "interfaces/DMXController.h"
#include "interfaces/DMXControllerManager.h"
#include "manager/Kestlib.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXLog.h"
#include "platform/vexakit/VXInstanceLock.h"

// <settings folder>/<program>.lock: per user, per settings folder, per program.
inline std::string kestInstanceLockPath()
{
    std::string path = theAppConfig.getSettingsFile().c_str();
    const size_t dot = path.rfind(".ini");
    if (dot != std::string::npos && dot + 4 == path.size()) path.resize(dot);
    return path + ".lock";
}

// `port`: the command port listened on, 0 for none.
inline util::VXInstanceLock::Record kestInstanceRecord(Kestlib& app, const std::string& program, int port)
{
    util::VXInstanceLock::Record r;
    r.pid = long(::getpid());
    r.program = program;
    r.port = port;
    r.show = app.fileName().c_str();
    // A console's show is its fixed file.
    if (r.show.empty() && theAppConfig.getClientID() != DMXConfig::Manager) r.show = app.consoleConfigLoadPath().c_str();
    for (auto it = app.controllerManager().controllers(); it.hasNext();) {
        DMXController* c = it.next();
        if (!c || !c->isOpen()) continue;
        r.interfaces.push_back(std::string(c->name().c_str()) + " (" + c->typeAsString().c_str() + ")");
        // A DMX server is shared with every copy; the device drivers open
        // their interface alone.
        if (c->type() != DMXController::TypeDMXServer && c->type() != DMXController::TypeRelay)
            r.own.push_back(r.interfaces.back());
    }
    return r;
}
