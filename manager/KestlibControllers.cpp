// The controllers file "controllers.xml" and the controller check.
#include "manager/Kestlib.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>
#include "interfaces/DMXController.h"
#include "interfaces/clients/DMXServerClient.h"
#include "model/DMXConfig.h"
#include "model/DMXXml.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXFileLock.h"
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

using ControllerKey = std::pair<int, int>;   // (type, id)
// What Kestlib::ControllerValues is: a controller's values by name.
using ControllerValues = std::map<VXString, VXString>;

bool controllerKey(const xml::XmlNode* e, ControllerKey& key)
{
    int type = 0, id = 0;
    if (!e->getAttr("type", type) || !e->getAttr("id", id)) return false;
    key = {type, id};
    return true;
}

ControllerValues valuesOf(const xml::XmlNode* e)
{
    ControllerValues v;
    for (const xml::XmlNode* c : e->elements()) v.emplace(c->name, c->toString());
    return v;
}

const VXString* valueOf(const ControllerValues& v, const char* name)
{
    auto it = v.find(name);
    return it == v.end() ? nullptr : &it->second;
}

// Two elements for one interface: a DMX server's by its host, port and
// number there, any other by its device.
bool sameInterface(int type, const ControllerValues& a, int otherType, const ControllerValues& b)
{
    if (type != otherType) return false;
    auto same = [&](const char* name) {
        const VXString *x = valueOf(a, name), *y = valueOf(b, name);
        return x && y && !x->empty() && *x == *y;
    };
    if (type == DMXController::TypeDMXServer) return same("hostname") && same("port") && same("controller");
    return same("device");
}

// The element as the file has it, with this copy's changes to its values
// since `base`: a value the other copy changed and this one did not stays.
void writeChanged(xml::XmlNode* out, const xml::XmlNode* file, const ControllerValues& base,
                  const ControllerValues& ours)
{
    xml::XmlNode* e = out->addNode(file->name);
    for (int i = 0; i < file->attributeCount(); ++i) e->setAttr(file->attributeName(i), file->attributeValue(i));
    std::vector<std::pair<VXString, VXString>> changed;
    for (const auto& [name, text] : ours)
        if (const VXString* was = valueOf(base, name.c_str()); !was || *was != text) changed.emplace_back(name, text);
    auto value = [&](const VXString& name, const VXString& text) {
        dmxxml::addText(e, "\n\t\t");
        dmxxml::addChild(e, name.c_str())->addString(text);
    };
    std::set<VXString> done;
    for (const xml::XmlNode* c : file->elements()) {
        if (!done.insert(c->name).second) continue;
        auto mine = std::find_if(changed.begin(), changed.end(), [&](const auto& v) { return v.first == c->name; });
        if (mine != changed.end()) {
            value(mine->first, mine->second);
        } else if (ours.count(c->name) || !base.count(c->name)) {
            // Unchanged here, or one this copy never had: as the file has it.
            dmxxml::addText(e, "\n\t\t");
            dmxxml::appendCopy(e, c);
        }
    }
    for (const auto& [name, text] : changed)
        if (!done.count(name)) value(name, text);
    if (!e->elements().empty()) dmxxml::addText(e, "\n\t");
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
    m_controllersBase.clear();
    // A file there from an earlier run's look is judged again.
    m_controllersGuarded = false;
    if (vexa::VXFileInfo(path).exists()) {
        theAppLog.info("Loading controllers from %s\n", path.c_str());
        xml::XmlFile doc(path);
        if (xml::XmlNode* root = doc.status() == vexa::VX_OK ? doc.findNode("controllers") : nullptr) {
            takeControllerOrder(root);
            m_controllers.loadAllControllers(root, isManagerMode());
            // What the check and the user change from here on is this copy's.
            m_controllersBase = controllerValues();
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

void Kestlib::takeControllerOrder(const xml::XmlNode* root)
{
    m_controllerOrder.clear();
    m_keptControllers.clearChildren();
    m_keptControllerPlaces.clear();
    for (const xml::XmlNode* e : root->elements()) {
        ControllerKey key;
        if (controllerKey(e, key)) {
            m_controllerOrder.push_back(key);
        } else {
            // No controller can be made from it, and it must not vanish at
            // the next rewrite either.
            dmxxml::appendCopy(&m_keptControllers, e);
            m_keptControllerPlaces.push_back(m_controllerOrder.size());
        }
    }
}

std::map<std::pair<int, int>, Kestlib::ControllerValues> Kestlib::controllerValues(xml::XmlNode* elements)
{
    xml::XmlNode own("controllers");
    xml::XmlNode& saved = elements ? *elements : own;
    m_controllers.saveControllers(&saved);
    std::map<ControllerKey, ControllerValues> out;
    for (const xml::XmlNode* e : saved.elements())
        if (ControllerKey key; controllerKey(e, key)) out.emplace(key, valuesOf(e));
    return out;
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
    const VXString path = controllersFilePath();
    vexa::VXFolder::create(vexa::VXFilename::dirname(path), true);
    if (m_controllersGuarded && vexa::VXFileInfo(path).exists()) {
        // Said at the start, with what it means for this run.
        theAppLog.error("controllers file - %s - could not be read at the start; not written over\n", path.c_str());
        return vexa::VX_E_FAILED;
    }
    m_controllersGuarded = false;
    VXString reason;
    if (writeControllersFile(path, &reason) != 0) {
        theAppLog.error("controllers file - %s - could not be written: %s\n", path.c_str(), reason.c_str());
        // Once, not at every rewrite that fails the same way.
        if (m_dialogs && reason != m_controllersWriteProblem)
            m_dialogs->showMessage("<b>The controllers file could not be written</b><p>" + vexa::vxHtmlEscape(path) +
                                   "</p><p>" + vexa::vxHtmlEscape(reason) +
                                   ".</p><p>Interfaces added or changed are not kept while it cannot be written.</p>");
        m_controllersWriteProblem = reason;
        return vexa::VX_E_FAILED;
    }
    m_controllersWriteProblem.clear();
    return 0;
}

unsigned Kestlib::writeControllersFile(const VXString& path, VXString* reason)
{
    // Another running copy rewrites the file too: from the read of what is
    // there to the rename over it, no rewrite of another copy comes between.
    const vexa::VXFileLock lock(path + ".lock", m_checkTimeouts.controllersLockMs);
    if (lock.busy()) {
        *reason = "Another program kept it locked for too long";
        return vexa::VX_E_FAILED;
    }
    xml::XmlFile doc;
    xml::XmlNode* root = doc.addNode("controllers");
    if (vexa::VXFileInfo(path).exists()) {
        const xml::XmlFile now(path);
        const xml::XmlNode* theirs = now.status() == vexa::VX_OK ? now.findNode("controllers") : nullptr;
        if (theirs) {
            mergeControllerConfig(theirs, root);
        } else if (now.status() == vexa::VX_E_NOT_FOUND) {
            *reason = "The file there " + fileProblem(now, "controllers") + ", so it is not written over";
            return vexa::VX_E_FAILED;
        } else {
            // Damaged since this copy read it: kept, as at the start.
            const VXString aside = moveAside(path);
            if (aside.empty()) {
                *reason = "The file there " + fileProblem(now, "controllers") +
                          " and could not be moved aside, so it is not written over";
                return vexa::VX_E_FAILED;
            }
            theAppLog.warning("controllers file - %s - %s; kept as %s\n", path.c_str(),
                              fileProblem(now, "controllers").c_str(), aside.c_str());
            saveControllerConfig(root);
        }
    } else {
        saveControllerConfig(root);
    }
    if (doc.save(path, reason) != vexa::VX_OK) {
        if (reason->empty()) *reason = "The file could not be written";
        return vexa::VX_E_FAILED;
    }
    takeControllerOrder(root);
    m_controllersBase = controllerValues();
    return 0;
}

void Kestlib::mergeControllerConfig(const xml::XmlNode* file, xml::XmlNode* out)
{
    std::map<ControllerKey, const xml::XmlNode*> theirs;
    std::set<int> fileIds;
    for (const xml::XmlNode* e : file->elements())
        if (ControllerKey key; controllerKey(e, key)) {
            theirs.emplace(key, e);
            fileIds.insert(key.second);
        }
    // New ids follow every one the file holds: the other copy's counter ran
    // apart from this one's.
    if (!fileIds.empty() && *fileIds.rbegin() < INT_MAX &&
        *fileIds.rbegin() >= theAppConfig.getNextID("controller", false))
        theAppConfig.setNextID("controller", *fileIds.rbegin() + 1);

    // A controller this copy made since it last wrote (found, imported,
    // added by the user) whose id the other copy gave one of its own: the
    // other copy's controller of the same interface lends it its id, any
    // other gets a new one, so that no two elements share one.
    std::set<int> ours;
    std::vector<DMXController*> live;
    for (auto it = m_controllers.controllers(); it.hasNext();) live.push_back(it.next());
    for (const DMXController* c : live) ours.insert(c->id());
    for (int i = 0; i < m_controllers.retainedCount(); ++i) ours.insert(m_controllers.retained(i)->id());
    std::set<ControllerKey> skipped;
    for (DMXController* c : live) {
        const ControllerKey key(c->type(), c->id());
        if (m_controllersBase.count(key)) continue;
        xml::XmlNode saved("c");
        const ControllerValues mine = valuesOf(c->save(&saved));
        auto twin = std::find_if(theirs.begin(), theirs.end(), [&](const auto& t) {
            return !m_controllersBase.count(t.first) && sameInterface(t.first.first, valuesOf(t.second), c->type(), mine);
        });
        int to = 0;
        if (twin != theirs.end()) {
            if (twin->first == key) continue;   // the file's stands
            if (ours.count(twin->first.second)) {
                // Its id is another of this copy's: the file keeps the other's.
                skipped.insert(key);
                continue;
            }
            to = twin->first.second;
        } else if (fileIds.count(c->id())) {
            do
                to = theAppConfig.getNextID("controller", true);
            while (ours.count(to) || fileIds.count(to));
        } else {
            continue;
        }
        theAppLog.warning("Controller %d is written as controller %d: another copy of the program gave %d to %s\n",
                          c->id(), to, twin != theirs.end() ? to : c->id(),
                          twin != theirs.end() ? "the same interface" : "another interface");
        ours.erase(c->id());
        ours.insert(to);
        c->id(to);
        // The show names the universe's controller by its id.
        if (DMXUniverse* u = c->universe(); u && u->controller() == c) {
            u->controller(c);
            configChanged();
        }
    }

    xml::XmlNode saved("controllers");
    const std::map<ControllerKey, ControllerValues> now = controllerValues(&saved);
    std::set<ControllerKey> written;
    for (const xml::XmlNode* e : file->elements()) {
        ControllerKey key;
        if (!controllerKey(e, key) || !written.insert(key).second) {
            dmxxml::appendCopy(out, e);
            continue;
        }
        const auto base = m_controllersBase.find(key);
        const auto mine = now.find(key);
        if (mine == now.end() || skipped.count(key)) {
            // Deleted here since; anything else is the other copy's.
            if (base == m_controllersBase.end()) dmxxml::appendCopy(out, e);
        } else if (base == m_controllersBase.end() || base->second == mine->second) {
            // Unchanged here, or the other copy's of the same interface.
            dmxxml::appendCopy(out, e);
        } else {
            writeChanged(out, e, base->second, mine->second);
        }
    }
    // What the file lacks, in the controller manager's order: added here,
    // or changed here after the other copy deleted it.
    for (const xml::XmlNode* e : saved.elements()) {
        ControllerKey key;
        if (!controllerKey(e, key) || written.count(key) || skipped.count(key)) continue;
        const auto base = m_controllersBase.find(key);
        if (base == m_controllersBase.end() || base->second != now.at(key)) dmxxml::appendCopy(out, e);
    }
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
