// The controllers file "controllers.xml" and the controller check.
#include "manager/Kestlib.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include "interfaces/DMXController.h"
#include "interfaces/clients/DMXServerClient.h"
#include "model/DMXConfig.h"
#include "model/DMXXml.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexacore/VXTime.h"
#include "platform/vexacore/VXUUID.h"
#include "platform/vexakit/VXAdvert.h"
#include "platform/vexamarkup/XmlFile.h"
#include "platform/vexanet/AdvertClient.h"

using vexa::VXString;
using vexa::VXValue;

namespace {

// Interfaces taken from one DMX server at most: a server listing thousands
// must not flood the controller list.
constexpr int kMaxServerControllers = 64;

bool sameServerController(const DMXController* c, const VXString& host, int port, int number)
{
    return c && c->type() == DMXController::TypeDMXServer && c->getStringValue("hostname", "") == host &&
           c->getIntegerValue("port", 0) == port && c->getIntegerValue("controller", 0) == number;
}

int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

VXString Kestlib::controllersFilePath() const
{
    return vexa::VXFilename::concatPaths(theAppConfig.getUserDataFolder(), "controllers.xml");
}

void Kestlib::setAdvertService(const VXString& host, int port)
{
    m_advertHost = host;
    m_advertPort = port;
}

void Kestlib::loadControllers()
{
    const VXString path = controllersFilePath();
    // What an earlier file held is not this file's.
    m_keptControllers.clearChildren();
    m_keptControllerPlaces.clear();
    // A file there from an earlier run's look is judged again.
    m_controllersGuarded = false;
    if (vexa::VXFileInfo(path).exists()) {
        theAppLog.info("Loading controllers from %s\n", path.c_str());
        xml::XmlFile doc(path);
        if (xml::XmlNode* root = doc.status() == vexa::VX_OK ? doc.findNode("controllers") : nullptr) {
            m_controllerOrder.clear();
            for (xml::XmlNode* e : root->elements()) {
                int type = 0, id = 0;
                if (e->getAttr("type", type) && e->getAttr("id", id)) {
                    m_controllerOrder.emplace_back(type, id);
                } else {
                    // No controller can be made from it, and it must not
                    // vanish at the next rewrite either.
                    dmxxml::appendCopy(&m_keptControllers, e);
                    m_keptControllerPlaces.push_back(m_controllerOrder.size());
                }
            }
            m_controllers.loadAllControllers(root, isManagerMode());
            if (const size_t n = m_keptControllerPlaces.size()) {
                theAppLog.warning("controllers file - %s - %d elements without a numeric type and id kept aside\n",
                                  path.c_str(), int(n));
                if (m_dialogs)
                    m_dialogs->showMessage(
                        "<b>Not all of the controllers file could be used</b><p>" + vexa::vxHtmlEscape(path) +
                        "</p><p>" +
                        vexa::vxFormat("%d %s no numeric type and id, so no controller is made from %s. ", int(n),
                                       n == 1 ? "element has" : "elements have", n == 1 ? "it" : "them") +
                        "They are kept aside as they were read, and the file is written with them in their "
                        "place.</p>");
            }
        } else {
            keepUnusableControllersFile(path, doc);
        }
        theAppLog.info("All controllers loaded\n");
    } else {
        theAppLog.warning("controllers file - %s - not found\n", path.c_str());
    }
    controllerCheck(0);
}

void Kestlib::keepUnusableControllersFile(const VXString& path, const xml::XmlFile& doc)
{
    // As the show's own file: one that could not be read at all (no
    // permission, a folder) may be whole, so it stays and this run writes
    // nothing over it; one that was read and is damaged (a hand edit with one
    // typo) is kept under another name, and a new file takes its place.
    const bool unread = doc.status() == vexa::VX_E_NOT_FOUND;
    const VXString what = fileProblem(doc, "controllers");
    theAppLog.error("controllers file - %s - could not be read: the file %s\n", path.c_str(), what.c_str());
    VXString aside;
    if (!unread) aside = moveAside(path);
    if (!aside.empty())
        theAppLog.warning("controllers file - %s - could not be read and was kept as %s\n", path.c_str(),
                          aside.c_str());
    else
        m_controllersGuarded = true;
    if (!m_dialogs) return;
    m_dialogs->showMessage(
        "<b>The controllers file could not be loaded</b><p>" + vexa::vxHtmlEscape(path) + "</p><p>The file " +
        vexa::vxHtmlEscape(what) + ".</p>" +
        (!aside.empty() ? "<p>It was moved aside and kept as " + vexa::vxHtmlEscape(aside) +
                              ". The interfaces are saved in a new file.</p>"
         : unread ? VXString("<p>It is left where it is, and nothing is saved over it: interfaces added or "
                             "changed in this run are not kept.</p>")
                  : VXString("<p>It could not be moved aside, so it is not written over: interfaces added or "
                             "changed in this run are not kept.</p>")));
}

void Kestlib::saveControllerConfig(xml::XmlNode* node)
{
    if (!node) return;
    // The elements that could not be loaded are written back too, so an
    // interface that is missing today keeps its settings; and every element
    // stays where the file had it (the manager lists the working controllers
    // first), new ones after, in the manager's order.
    std::vector<const DMXController*> all;
    for (auto it = m_controllers.controllers(); it.hasNext();) all.push_back(it.next());
    for (int i = 0; i < m_controllers.retainedCount(); ++i) all.push_back(m_controllers.retained(i));
    std::vector<bool> taken(m_controllerOrder.size(), false);
    std::vector<std::pair<size_t, const DMXController*>> ranked;
    for (const DMXController* c : all) {
        size_t rank = m_controllerOrder.size() + ranked.size();
        for (size_t i = 0; i < m_controllerOrder.size(); ++i)
            if (!taken[i] && m_controllerOrder[i] == std::make_pair(c->type(), c->id())) {
                taken[i] = true;
                rank = i;
                break;
            }
        ranked.emplace_back(rank, c);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_controllerOrder.clear();
    // A kept element goes back before the controller that followed it in the
    // file (or before one in that place), its new place counted as it is written.
    const std::vector<xml::XmlNode*> kept = m_keptControllers.elements();
    std::vector<size_t> places;
    size_t next = 0;
    auto writeKept = [&](size_t upTo) {
        for (; next < kept.size() && m_keptControllerPlaces[next] <= upTo; ++next) {
            places.push_back(m_controllerOrder.size());
            dmxxml::appendCopy(node, kept[next]);
        }
    };
    for (const auto& [rank, c] : ranked) {
        writeKept(rank);
        c->save(node);
        m_controllerOrder.emplace_back(c->type(), c->id());
    }
    writeKept(SIZE_MAX);
    m_keptControllerPlaces = std::move(places);
}

unsigned Kestlib::saveControllers()
{
    xml::XmlFile doc;
    saveControllerConfig(doc.addNode("controllers"));
    const VXString path = controllersFilePath();
    vexa::VXFolder::create(vexa::VXFilename::dirname(path), true);
    if (m_controllersGuarded && vexa::VXFileInfo(path).exists()) {
        theAppLog.error("controllers file - %s - could not be read at the start; not written over\n", path.c_str());
        return vexa::VX_E_FAILED;
    }
    m_controllersGuarded = false;
    if (doc.save(path) != vexa::VX_OK) {
        theAppLog.error("controllers file - %s - could not be written\n", path.c_str());
        return vexa::VX_E_FAILED;
    }
    return 0;
}

VXString Kestlib::moveAside(const VXString& path)
{
    const VXString base = vexa::vxFormat("%s.unreadable-%lld", path.c_str(), (long long)vexa::VXTime::now(vexa::VXTime::Wall));
    VXString aside = base;
    for (int n = 2; vexa::VXFileInfo(aside).exists() && n < 1000; ++n) aside = vexa::vxFormat("%s-%d", base.c_str(), n);
    if (vexa::VXFileInfo(aside).exists()) {
        theAppLog.error("%s could not be moved aside: no free name beside it\n", path.c_str());
        return VXString();
    }
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
        theAppLog.error("%s could not be moved aside: %s\n", path.c_str(), std::strerror(errno));
        return VXString();
    }
    return aside;
}

DMXController* Kestlib::controllerCreate()
{
    if (!m_dialogs) return nullptr;
    DMXController* c = m_dialogs->editController(nullptr);
    if (c) saveControllers();
    return c;
}

void Kestlib::controllerEdit(DMXController* controller)
{
    if (!controller || !m_dialogs) return;
    if (m_dialogs->editController(controller)) saveControllers();
}

void Kestlib::controllerDelete(DMXController* controller)
{
    {
        // Unbinding changes the rig the players step under the app lock.
        vexa::VXThreadMutexGuard guard(m_appLock);
        m_controllers.deleteController(controller);
    }
    saveControllers();
}

void Kestlib::controllerCheck(int hint)
{
    theAppLog.info("running controller check with hint %d", hint);
    if (hint == 0 || hint == 7) {
        const bool imported = hint == 0 && isManagerMode() && importDMXServers();
        bool discovered = false;
        {
            // Discovery adds universes and binds controllers to them while
            // the players walk and step the rig under the app lock.
            vexa::VXThreadMutexGuard guard(m_appLock);
            discovered = m_controllers.discoverControllers(!isConsoleMode());
        }
        if (discovered || imported) saveControllers();
    }
    if (m_universeListWnd) m_universeListWnd->onRefresh();
}

bool Kestlib::importDMXServers()
{
    // Runs on the user-interface thread (at start, and when a DMX server is
    // announced while the program runs): every network step is bounded, and
    // so is the whole import.
    const CheckTimeouts t = m_checkTimeouts;
    const int64_t start = steadyMs();
    theAppLog.info("Connecting to local advert server");
    std::vector<util::VXAdvert> adverts;
    {
        AdvertClient advertClient;
        if (advertClient.connect(m_advertHost, m_advertPort, t.advertConnectMs) != vexa::VX_OK) {
            theAppLog.warning("failed to connect to local advert server");
            return false;
        }
        theAppLog.info("Connected to local advert server successfully");
        if (advertClient.getAdverts(adverts, t.advertQueryMs) != vexa::VX_OK || adverts.empty()) return false;
    }

    vexa::VXUUID serverUuid;
    serverUuid.parse(kDMXServerUUID);
    bool added = false;
    for (const util::VXAdvert& advert : adverts) {
        if (advert.uuid().compareTo(serverUuid) != 0) continue;
        const VXString host = advert.connectHost();
        const int port = advert.port();
        if (host.empty() || port <= 0) continue;
        const int64_t left = t.totalMs - (steadyMs() - start);
        if (left <= 0) {
            theAppLog.warning("controller check: no time left for the DMX server at %s:%d", host.c_str(), port);
            continue;
        }
        vexa::VXIntegerArray numbers;
        {
            DMXServerClient client;
            client.connectTimeout(int(std::min<int64_t>(t.serverConnectMs, left)));
            client.requestTimeout(int(std::min<int64_t>(t.serverRequestMs, left)));
            if (!client.connect(host, port)) continue;
            client.enumerateControllers(numbers);
        }
        int taken = 0;
        for (int number : numbers) {
            if (taken >= kMaxServerControllers) {
                theAppLog.warning("DMX server at %s:%d lists more than %d interfaces; the rest are ignored",
                                  host.c_str(), port, kMaxServerControllers);
                break;
            }
            ++taken;
            bool known = false;
            for (auto it = m_controllers.controllers(); it.hasNext() && !known;)
                known = sameServerController(it.next(), host, port, number);
            for (int i = 0; i < m_controllers.retainedCount() && !known; ++i)
                known = sameServerController(m_controllers.retained(i), host, port, number);
            if (known) continue;
            // Each open may wait for its first connection: past the bound of
            // the whole import the rest waits for the next check.
            if (steadyMs() - start >= t.totalMs) {
                theAppLog.warning("controller check: no time left for interface %d of the DMX server at %s:%d",
                                  number, host.c_str(), port);
                break;
            }
            DMXController* c = nullptr;
            {
                // The network waits stay outside the app lock; the list
                // changes under it. The new controller is bound to no
                // universe yet, so its open needs no lock either.
                vexa::VXThreadMutexGuard guard(m_appLock);
                c = m_controllers.createController(DMXController::TypeDMXServer, 0);
                if (!c) continue;
                c->setValue("hostname", VXValue(host));
                c->setValue("port", VXValue(port));
                c->setValue("controller", VXValue(number));
                c->name(vexa::vxFormat("%s #%d", c->typeAsString().c_str(), c->id()));
            }
            // A server that appeared on the network is never taken on silently.
            theAppLog.info("Adding controller %d for interface %d of the DMX server at %s:%d", c->id(), number,
                           host.c_str(), port);
            c->open();
            added = true;
        }
    }
    return added;
}
