/*
 * Keeps the live controllers in one list, the settings of those that could not work in a second,
 * and deleted ones in a third until shutdown. Loading and discovery both make drivers through the
 * factory, open them and tie each to a universe by a pair of pointers, one on either side, which
 * must agree before the binding is trusted. Discovery turns retained settings back into live
 * controllers when their device string is found. While output is held, controllers made meanwhile
 * are held too, until the release hands over whole universe states. Shutdown flushes all outputs
 * before it closes the first, then destroys everything.
 */
#include "interfaces/DMXControllerManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include "interfaces/DMXController.h"
#include "interfaces/clients/DMXServerController.h"
#include "interfaces/drivers/EnttecUSBProController.h"
#include "interfaces/drivers/K8062Controller.h"
#include "interfaces/drivers/OpenDMXController.h"
#include "interfaces/drivers/USBDMXController.h"
#include "model/DMXConfig.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXUUID.h"
#include "platform/vexamarkup/XmlNode.h"

using vexa::VXString;
using vexa::VXStringArray;
using vexa::VXValue;

namespace {

// The settings of a controller element that could not become a working
// controller; it is only written back.
class RetainedController : public DMXController {
public:
    explicit RetainedController(int type) : DMXController(1, type) {}
    ~RetainedController() override = default;
    // Nothing stands behind this object, so opening fails, closing succeeds and channel writes
    // report not open. Its use lies in the base class's load, save and named values.
    vexa::VXStatus open() override { return vexa::VX_E_NOT_FOUND; }
    vexa::VXStatus close() override { return vexa::VX_OK; }
    bool isOpen() override { return false; }
    bool verify() override { return false; }
    vexa::VXStatus setChannelValue(int, const VXValue&) override { return vexa::VX_E_NOT_OPEN; }
    vexa::VXStatus setMaxChannel(int) override { return vexa::VX_E_NOT_OPEN; }
};

// Copies the pointers so that a loop can call into controllers, or reach code that adds to or
// removes from the list, without holding an iterator on it. The controllers themselves are not
// copied and stay owned by the manager.
std::vector<DMXController*> snapshot(vexa::VXList<DMXController*>& list) {
    std::vector<DMXController*> out;
    for (auto it = list.iterator(false); it.hasNext();)
        out.push_back(it.next());
    return out;
}

std::vector<DMXUniverse*> universes() {
    std::vector<DMXUniverse*> out;
    for (auto it = DMXUniverse::iterator(); it.hasNext();)
        out.push_back(it.next());
    return out;
}

// True only for a non-null element that has the attribute and whose value getAttr accepts as an
// int. Callers must not rely on the output after false.
bool numericAttr(xml::XmlNode* e, const char* name, int& out) {
    return e && e->hasAttr(name) && e->getAttr(name, out);
}

} // namespace

// ---- DMXControllerFactory

DMXControllerFactory::~DMXControllerFactory() = default;

DMXController* DMXControllerFactory::create(int type) {
    switch (type) {
    case DMXController::TypeUSBDMX: return new USBDMXController();
    case DMXController::TypeK8062: return new K8062Controller();
    case DMXController::TypeDMXServer: return new DMXServerController();
    case DMXController::TypeEnttecUSBPro: return new EnttecUSBProController();
    case DMXController::TypeOpenDMX: return new OpenDMXController();
    default: return nullptr;
    }
}

// Static finders have no common object to dispatch on, hence a second switch beside create(). A
// driver type added to one has to be added to the other, or it can be made but not discovered, or
// the reverse.
bool DMXControllerFactory::findInstances(int type, VXStringArray& out) {
    switch (type) {
    case DMXController::TypeUSBDMX: return USBDMXController::findInstances(out);
    case DMXController::TypeK8062: return K8062Controller::findInstances(out);
    case DMXController::TypeDMXServer: return DMXServerController::findInstances(out);
    case DMXController::TypeEnttecUSBPro: return EnttecUSBProController::findInstances(out);
    case DMXController::TypeOpenDMX: return OpenDMXController::findInstances(out);
    // Cleared here because no driver does it for an unknown type: a caller that ignores the result
    // then sees no strings left from an earlier search.
    default: out.clear(); return false;
    }
}

// ---- DMXControllerManager

DMXControllerManager::DMXControllerManager(std::shared_ptr<DMXControllerFactory> factory)
    : m_factory(factory ? std::move(factory) : std::make_shared<DMXControllerFactory>()) {}

DMXControllerManager::~DMXControllerManager() {
    shutdown();
}

// A null argument brings back the standard factory, so m_factory is never null and can be used
// unchecked. Controllers already in the list stay as they are; only later creations and searches
// use the new one.
void DMXControllerManager::factory(std::shared_ptr<DMXControllerFactory> factory) {
    m_factory = factory ? std::move(factory) : std::make_shared<DMXControllerFactory>();
}

vexa::VXIterator<DMXController*> DMXControllerManager::controllers() {
    return m_controllerList.iterator(false);
}

int DMXControllerManager::controllerCount() const {
    return int(m_controllerList.size());
}

void DMXControllerManager::getControllerList(vexa::VXIntegerArray& ids, int type) {
    ids.clear();
    for (DMXController* c : snapshot(m_controllerList))
        if (type <= 0 || c->type() == type)
            ids.add(c->id());
}

// The first match in list order wins, and an unknown id gives null, which deleteController(int)
// passes on and gets answered with not found.
DMXController* DMXControllerManager::getController(int id) {
    for (auto it = m_controllerList.iterator(false); it.hasNext();) {
        DMXController* c = it.next();
        if (c->id() == id)
            return c;
    }
    return nullptr;
}

// Retained ids count as taken as well: a retained controller comes back under its old id, and a
// new controller given that number meanwhile would clash with it and with the universe that
// records it.
bool DMXControllerManager::idTaken(int id) {
    if (getController(id))
        return true;
    return std::any_of(m_retained.begin(), m_retained.end(), [id](const auto& r) { return r->id() == id; });
}

// Compares addresses only and never looks inside the controller, so it may be asked about a
// pointer whose object is no longer there.
bool DMXControllerManager::inList(DMXController* c) {
    for (auto it = m_controllerList.iterator(false); it.hasNext();)
        if (it.next() == c)
            return true;
    return false;
}

// The one place where controllers enter the list. The new one is neither opened nor bound; the
// callers do that after giving it its settings.
DMXController* DMXControllerManager::createController(int type, int id) {
    theAppLog.info("Creating Controller ID %d - type %d\n", id, type);
    DMXController* c = m_factory->create(type);
    if (!c)
        return nullptr;
    // Only id 0 draws from the counter. If the counter yields 5 and a live or retained controller
    // has 5, the loop draws again until a number is free. Any other id is used as it stands, which
    // lets loading and reviving keep the recorded one.
    if (id == 0) {
        do
            id = theAppConfig.getNextID("controller", true);
        while (idTaken(id));
    }
    c->id(id);
    c->type(type);
    // A controller made between holdOutput and releaseOutput must start held, or it would send
    // while the others wait.
    c->holdOutput(m_holding);
    m_controllerList.add(c, true);
    return c;
}

// Looks for the address among the listed universes without dereferencing it. Callers ask this
// first, since a controller's back-pointer may outlive its universe.
bool DMXControllerManager::universeExists(DMXUniverse* u) {
    if (!u)
        return false;
    for (auto it = DMXUniverse::iterator(); it.hasNext();)
        if (it.next() == u)
            return true;
    return false;
}

// Goes by the id the universe has recorded, not by its controller pointer, so it finds the right
// universe before any binding has been made. The first one with that id wins.
DMXUniverse* DMXControllerManager::universeRecording(int controllerId) {
    for (auto it = DMXUniverse::iterator(); it.hasNext();) {
        DMXUniverse* u = it.next();
        if (u->controllerID() == controllerId)
            return u;
    }
    return nullptr;
}

// Leaves both pointers agreeing and no third party pointing at either side. Say U1 is bound to A
// and U2 to B: bind(U1, B) clears A's back-pointer, then U2's controller, and then joins U1 and B.
void DMXControllerManager::bind(DMXUniverse* u, DMXController* c) {
    // The controller the universe named before must not keep pointing at
    // it: deleting that one later would unbind this one.
    DMXController* old = u->controller();
    if (old && old != c && old->universe() == u)
        old->universe(nullptr);
    // The universe is checked for existence before it is dereferenced, and loses its controller
    // only if it still names this one; it may have been given another since.
    DMXUniverse* before = c->universe();
    if (before && before != u && universeExists(before) && before->controller() == c)
        before->controller(nullptr);
    u->controller(c);
    c->universe(u);
}

namespace {

// The universe's slots up to its highest channel; their count.
int universeSlots(DMXUniverse* u, uint8_t (&slots)[DMXController::kSlots]) {
    // Limits the count to the array whatever the universe reports: a negative maximum copies
    // nothing, one above kSlots stops at kSlots. Slots past the count keep the zeros the callers
    // filled in.
    const int n = std::clamp(u->getMaxChannel(), 0, int(DMXController::kSlots));
    // Slot 0 is the start code: the universe yields 0 there.
    for (int s = 0; s < n; ++s)
        slots[s] = uint8_t(u->getChannelValue(s));
    return n;
}

} // namespace

// Does nothing for a closed controller, so callers may use it right after an open without looking
// at the status.
void DMXControllerManager::refreshUniverse(DMXUniverse* u, DMXController* c) {
    if (!u || !c || !c->isOpen())
        return;
    uint8_t slots[DMXController::kSlots] = {};
    const int n = universeSlots(u, slots);
    c->refreshChannels(slots, n);
}

vexa::VXStatus DMXControllerManager::openWithUniverse(DMXUniverse* u, DMXController* c) {
    if (!c)
        return vexa::VX_E_NOT_FOUND;
    // Without a universe there is no look to send first, so this is a plain open. The retake below
    // differs: it still goes through retakeWith, with a count of 0.
    if (!u)
        return c->open();
    uint8_t slots[DMXController::kSlots] = {};
    const int n = universeSlots(u, slots);
    return c->openWith(slots, n);
}

vexa::VXStatus DMXControllerManager::retakeWithUniverse(DMXUniverse* u, DMXController* c) {
    if (!c)
        return vexa::VX_E_NOT_FOUND;
    uint8_t slots[DMXController::kSlots] = {};
    const int n = u ? universeSlots(u, slots) : 0;
    return c->retakeWith(slots, n);
}

// An element without numeric type and id is dropped silently, since it could be neither matched
// nor revived later.
void DMXControllerManager::retain(xml::XmlNode* element) {
    int type = 0, id = 0;
    if (!numericAttr(element, "type", type) || !numericAttr(element, "id", id))
        return;
    auto r = std::make_unique<RetainedController>(type);
    r->load(element);
    theAppLog.info("Keeping the settings of controller ID %d - type %d for the controllers file\n", id, type);
    // One entry per id and type: loading the same element twice replaces the older settings in
    // place, so saving does not write the controller out twice.
    for (auto& e : m_retained)
        if (e->id() == r->id() && e->type() == r->type()) {
            e = std::move(r);
            return;
        }
    m_retained.push_back(std::move(r));
}

const DMXController* DMXControllerManager::retained(int index) const {
    return index >= 0 && index < int(m_retained.size()) ? m_retained[size_t(index)].get() : nullptr;
}

// The argument is only compared until a match proves that it is one of ours. The log line comes
// before the erase because the erase destroys the object it reads from.
unsigned DMXControllerManager::deleteRetainedController(const DMXController* retained) {
    for (auto it = m_retained.begin(); it != m_retained.end(); ++it)
        if (it->get() == retained) {
            theAppLog.info("Forgetting controller ID %d - type %d\n", retained->id(), retained->type());
            m_retained.erase(it);
            return 0;
        }
    return vexa::VX_E_NOT_FOUND;
}

// Returns 0 on every path, also when the controller ends up retained; the result says nothing
// about success. Look at the live list and the retained one for that.
unsigned DMXControllerManager::loadController(xml::XmlNode* element) {
    int type = 0, id = 0;
    if (!numericAttr(element, "type", type) || !numericAttr(element, "id", id))
        return 0;
    DMXController* c = createController(type, id);
    // No driver for this type: the settings are kept so that the next save does not lose them.
    if (!c) {
        retain(element);
        return 0;
    }
    theAppLog.info("Loading Controller ID %d - type %d\n", id, type);
    // The settings must be in place before open(), which is called without arguments and has only
    // them to go by.
    c->load(element);
    if (c->open() != vexa::VX_OK) {
        // Two kinds of failure part here. When an open may still follow, the controller stays live
        // and gets bound below; otherwise it leaves the list and only its settings remain, built
        // afresh from the element.
        if (!c->openMayFollow()) {
            deleteController(c);
            retain(element);
            return 0;
        }
        // The interface is there, another program holds it or access to it
        // is refused: kept closed and bound, so the windows say so and it is
        // taken once it can be opened.
        theAppLog.warning("Controller ID %d: its interface is %s\n", id,
                          c->heldElsewhere() ? "held by another program" : "there, but access to it was refused");
    }
    if (DMXUniverse* u = universeRecording(c->id()))
        bind(u, c);
    return 0;
}

unsigned DMXControllerManager::loadAllControllers(xml::XmlNode* element, bool all) {
    if (!element)
        return 0;
    for (xml::XmlNode* child : element->elements()) {
        // Without `all`, server and relay elements go straight to the retained list, so no
        // connection is tried but saving still writes them. With `all` they take the normal way,
        // where a relay has no driver and ends up retained too.
        if (!all) {
            int type = 0;
            if (!numericAttr(child, "type", type))
                continue;
            if (type == DMXController::TypeDMXServer || type == DMXController::TypeRelay) {
                retain(child);
                continue;
            }
        }
        loadController(child);
    }
    return 0;
}

// Matches on type and device string together. When it returns false nothing was added to the list,
// so the caller can carry on with the list copy it took before.
bool DMXControllerManager::revive(int type, const VXString& device, std::vector<DMXController*>& given) {
    for (auto it = m_retained.begin(); it != m_retained.end(); ++it) {
        DMXController* r = it->get();
        if (r->type() != type || r->getStringValue("device", "") != device)
            continue;
        // Made under its recorded id, not a new one, because the universe lookup below depends on
        // it.
        DMXController* c = createController(type, r->id());
        if (!c)
            return false;
        c->classid(r->classid());
        // Copies every stored value, "device" among them, before the open needs it and before the
        // erase destroys the source.
        for (const VXString& name : r->valueNames()) {
            VXValue v;
            r->getValue(name, v);
            c->setValue(name, v);
        }
        // From here on `r` is gone; the lines below read the id from the new controller.
        m_retained.erase(it);
        theAppLog.info("Controller ID %d is attached again at %s\n", c->id(), device.c_str());
        c->open();
        DMXUniverse* u = universeRecording(c->id());
        // A universe already served by an open controller is left alone. The revived controller
        // then stays unbound here and can get another universe in the second checking pass.
        if (u && (!u->controller() || !u->controller()->isOpen())) {
            bind(u, c);
            refreshUniverse(u, c);
            given.push_back(c);
        }
        return true;
    }
    return false;
}

bool DMXControllerManager::discoverControllers(bool) {
    theAppLog.info("Attempting to discover controllers...");
    bool result = false;
    // Opened by this check and given its universe's state since: the
    // interface holds the look, a second pass would only repeat it.
    std::vector<DMXController*> given;
    auto gotItAlready = [&](DMXController* c) { return std::find(given.begin(), given.end(), c) != given.end(); };
    static const struct {
        int type;
        const char* line;
    } kinds[] = {
        {DMXController::TypeK8062, "Looking for K8062 instances"},
        {DMXController::TypeUSBDMX, "Looking for USBDMX instances"},
        {DMXController::TypeEnttecUSBPro, "Looking for ENTTECPRO instances"},
        {DMXController::TypeOpenDMX, "Looking for OpenDMX instances"},
    };
    for (const auto& kind : kinds) {
        theAppLog.info("%s", kind.line);
        VXStringArray found;
        m_factory->findInstances(kind.type, found);
        // A closed controller takes one found interface per discovery: the
        // next interface gets a controller of its own, not the same one.
        std::vector<DMXController*> assigned;
        for (const VXString& device : found) {
            // Taken anew for each device, so that controllers made or revived for the previous one
            // are seen.
            std::vector<DMXController*> list = snapshot(m_controllerList);
            if (std::any_of(list.begin(), list.end(),
                            [&](DMXController* c) { return c->getStringValue("device", "") == device; }))
                continue;
            // Retained settings come before any closed controller: the exact device string
            // identifies them, while a closed controller is matched by type alone.
            if (revive(kind.type, device, given)) {
                result = true;
                continue;
            }
            auto closed = std::find_if(list.begin(), list.end(), [&](DMXController* c) {
                return c->type() == kind.type && !c->isOpen() &&
                       std::find(assigned.begin(), assigned.end(), c) == assigned.end();
            });
            if (closed != list.end()) {
                (*closed)->setValue("device", VXValue(device));
                // The controller stays closed until the first checking pass, so without this note
                // it would be picked again. With one closed controller and found devices A and B,
                // A goes to it and B gets a new controller.
                assigned.push_back(*closed);
                result = true;
                continue;
            }
            DMXController* c = createController(kind.type, 0);
            if (!c)
                continue;
            // The device is set before the open so that this interface is the one opened. The
            // status is not looked at: a controller that stays closed is tried again in the first
            // pass.
            c->setValue("device", VXValue(device));
            c->name(vexa::vxFormat("%s #%d", c->typeAsString().c_str(), c->id()));
            c->open();
            result = true;
        }
    }

    // Two passes because a universe whose controller is closed counts as free. Pass 1 lets every
    // closed controller try to open and keep its universe; only pass 2 hands free universes to
    // unbound controllers. In one pass, an early unbound controller could take the universe of a
    // later one that was about to open.
    for (int pass = 1; pass <= 2; ++pass) {
        theAppLog.info("Checking controllers pass %d", pass);
        for (DMXController* c : snapshot(m_controllerList)) {
            // Noted before the open, as isOpen() afterwards no longer tells whether this check did
            // it.
            const bool opening = pass == 1 && !c->isOpen();
            if (opening)
                c->open();
            if (c->isOpen())
                c->verify();
            // Asked again after open and verify: a controller that is still or again closed takes
            // no universe in this pass.
            if (!c->isOpen())
                continue;
            DMXUniverse* u = c->universe();
            // The existence test has to come first, as the second half dereferences the universe.
            // A universe that names another controller counts as lost too, and in pass 2 this
            // controller looks for a new one.
            if (u && (!universeExists(u) || u->controller() != c)) {
                c->universe(nullptr);   // a stale back-pointer
                u = nullptr;
            }
            if (u) {
                // An interface open from the start is refreshed in both passes. One opened in pass
                // 1 gets its state once, is noted, and is skipped in pass 2.
                if (!gotItAlready(c)) {
                    refreshUniverse(u, c);
                    if (opening)
                        given.push_back(c);
                }
                continue;
            }
            if (pass != 2)
                continue;
            // Takes the first universe of the same class that has no controller or only a closed
            // one.
            for (DMXUniverse* e : universes())
                if (e->classid() == c->classid() && (!e->controller() || !e->controller()->isOpen())) {
                    u = e;
                    break;
                }
            if (!u) {
                const int max = DMXUniverse::getMaxUniverseCount();
                const int count = DMXUniverse::getUniverseCount();
                // A maximum of 0 means no limit. With a maximum of 2 and two universes present,
                // the controller stays open but unbound.
                if (max != 0 && count >= max)
                    continue;
                u = new DMXUniverse();
                u->uuid(vexa::VXUUID::create().toString());
                // The count was read before the new universe is added, hence the plus one: with
                // two present it becomes "Universe #3".
                u->name(vexa::vxFormat("Universe #%d", count + 1));
                u->classid(c->classid());
                // Listed before it is bound, because universeExists() treats an unlisted universe
                // as a stale pointer.
                DMXUniverse::add(u);
            }
            // The maximum with the values: the universe may be lit already
            // (its last controller failed), and it must not wait for the
            // next change to be seen.
            bind(u, c);
            refreshUniverse(u, c);
        }
    }
    return result;
}

void DMXControllerManager::holdOutput() {
    m_holding = true;
    for (DMXController* c : snapshot(m_controllerList))
        c->holdOutput(true);
}

void DMXControllerManager::releaseOutput() {
    // Cleared first, so that a controller created from now on starts unheld.
    m_holding = false;
    for (DMXController* c : snapshot(m_controllerList)) {
        DMXUniverse* u = c->universe();
        // Only a binding that both sides agree on supplies a look. The other controllers, closed
        // ones included, are simply let go, or they would stay held for good.
        if (!u || !universeExists(u) || u->controller() != c || !c->isOpen()) {
            c->holdOutput(false);
            continue;
        }
        uint8_t slots[DMXController::kSlots] = {};
        const int n = universeSlots(u, slots);
        c->releaseOutputWith(slots, n);
    }
}

// Takes over ownership: the entry is a unique_ptr, so the object lives until shutdown clears
// m_deleted.
void DMXControllerManager::retire(DMXController* c) {
    m_deleted.emplace_back(c);
}

unsigned DMXControllerManager::deleteController(DMXController* c) {
    // The list is searched by address before anything is read from the pointer, so null, an
    // unknown controller or one deleted earlier all end here.
    if (!c || !inList(c)) {
        theAppLog.info("deleteController returning status %d\n", int(vexa::VX_E_NOT_FOUND));
        return vexa::VX_E_NOT_FOUND;
    }
    theAppLog.info("Deleting Controller ID %d - type %d\n", c->id(), c->type());
    // Only a universe that names this controller is unbound: one that was
    // rebound to another controller keeps it.
    for (DMXUniverse* u : universes())
        if (u->controller() == c) {
            theAppLog.debug("Disconnecting universe from controller\n");
            u->controller(nullptr);
        }
    // Unbound on both sides before the close, so that no universe hands out a controller that is
    // being closed.
    c->universe(nullptr);
    theAppLog.debug("Closing controller\n");
    c->close();
    theAppLog.debug("Removing controller from list\n");
    for (auto it = m_controllerList.iterator(false); it.hasNext();)
        if (it.next() == c) {
            it.remove();
            break;
        }
    theAppLog.debug("Deleting controller object\n");
    retire(c);
    theAppLog.info("deleteController returning status %d\n", 0);
    return 0;
}

unsigned DMXControllerManager::deleteController(int id) {
    return deleteController(getController(id));
}

// May run twice, as the destructor calls it again after an explicit call: the lists are empty by
// then and the second run finds nothing to close or delete.
void DMXControllerManager::shutdown() {
    theAppLog.info("Shutting down controller manager\n");
    std::vector<DMXController*> list = snapshot(m_controllerList);
    // All outputs are flushed before the first close. Flushing and closing one by one would let an
    // early slow output use up time while later ones still show old values.
    flushAll(list);
    for (DMXController* c : list) {
        theAppLog.info("Closing controller %d\n", c->id());
        c->close();
    }
    // Universes normally are gone by now; any left must not point at
    // controllers about to be destroyed.
    for (DMXUniverse* u : universes())
        if (std::find(list.begin(), list.end(), u->controller()) != list.end())
            u->controller(nullptr);
    // Emptied before the objects are destroyed, so the list never holds a pointer to a deleted
    // controller. The list holds plain pointers, which is why the loop below deletes by hand.
    m_controllerList.clear();
    for (DMXController* c : list) {
        theAppLog.info("Deleting controller %d\n", c->id());
        delete c;
    }
    m_deleted.clear();
    m_retained.clear();
}

namespace {

using Clock = std::chrono::steady_clock;

// The longest single wait of the exit's flush: the outputs wait side by side,
// and one that gave up is opened again soon after.
constexpr auto kFlushSlice = std::chrono::milliseconds(50);
// At most one opening of an output that gave up, in this time.
constexpr auto kRetakeGap = std::chrono::milliseconds(100);

// Whole milliseconds left, rounded down and never negative: 0.9 ms left gives 0, and so does a
// deadline already past.
int msUntil(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return int(std::max<int64_t>(left, 0));
}

// An interface as the windows name it: its name and type.
VXString nameOf(const DMXController& c) {
    return c.name().isEmpty() ? c.typeAsString() : c.name() + " (" + c.typeAsString() + ")";
}

} // namespace

// Goes round the outputs that are not finished, giving each a short wait in turn, until all are
// done or the common deadline has passed. One stalled output thus cannot use up the others' time.
void DMXControllerManager::flushAll(const std::vector<DMXController*>& list) {
    // What the show set last (at exit: every channel at 0) reaches each
    // interface before any closes; a close must never leave part of the rig
    // at older values. The controllers send side by side: one deadline.
    const auto end = Clock::now() + std::chrono::milliseconds(kFlushMs);
    const uint8_t dark[DMXController::kSlots] = {};
    struct Pending {
        DMXController* c;
        // When this output was last opened again. It starts at the clock's epoch, which normally
        // lies far enough back for the first retake not to wait for the gap.
        Clock::time_point retaken;
        vexa::VXStatus st;
    };
    std::vector<Pending> pending;
    for (DMXController* c : list)
        pending.push_back({c, Clock::time_point(), vexa::VX_E_TIMEOUT});
    while (!pending.empty()) {
        // The start of the round, to notice below that it took less than 5 ms. Without the pause
        // there, flushes that return at once would keep the loop spinning.
        const auto round = Clock::now();
        for (auto p = pending.begin(); p != pending.end();) {
            DMXController* c = p->c;
            // An output that gave up on a stalled reader is opened again with
            // the dark look (the zeros given it while it was closed never
            // went out), each time it gives up, until it takes it or the time
            // is up.
            if (!c->isOpen() && c->writeFailed() && Clock::now() - p->retaken >= kRetakeGap) {
                // Stamped before the attempt and whatever its outcome, so failing retakes are
                // spaced by the gap as well.
                p->retaken = Clock::now();
                c->retakeWith(dark, c->getMaxChannel());
            }
            const int left = msUntil(end);
            // Waits one slice at most, and less near the end: with 20 ms left the wait is 20, not
            // 50. With nothing left each output still gets one flush with a wait of 0 before it is
            // dropped.
            p->st = c->flush(std::min(left, int(kFlushSlice.count())));
            // Finished means everything went out, or the output is closed without a failed write
            // and so has nothing to wait for. Closed after a failed write is not finished: it may
            // yet be retaken.
            const bool done = p->st == vexa::VX_OK || (p->st == vexa::VX_E_NOT_OPEN && !c->writeFailed());
            if (!done && left > 0) {
                ++p;
                continue;
            }
            // Reached when the output is finished or the time is up. A failed write is reported as
            // an error for the user; a mere timeout is only a warning in the log.
            if (!done && c->writeFailed()) {
                const VXString line = vexa::vxFormat("%s did not take the dark look within %d s of the exit: "
                                                     "it keeps the last look it took",
                                                     nameOf(*c).c_str(), kFlushMs / 1000);
                theAppLog.error("%s\n", line.c_str());
                // Once on standard error: the log's own copy there names it already.
                if (!theAppLog.reachesStderr()) {
                    const VXString program = theAppConfig.programName();
                    // The program name goes in front in lower case; with an empty name the
                    // separator is left out too, so the line does not begin with a colon.
                    std::fprintf(stderr, "%s%s%s\n", program.toLower().c_str(), program.isEmpty() ? "" : ": ",
                                 line.c_str());
                }
            } else if (p->st == vexa::VX_E_TIMEOUT) {
                theAppLog.warning("Controller %d: its last values did not all go out within %d ms\n", c->id(),
                                  kFlushMs);
            }
            // erase() yields the next entry, so the loop goes on without advancing the iterator
            // itself.
            p = pending.erase(p);
        }
        // Every flush returned at once (outputs waiting to be opened again).
        if (!pending.empty() && Clock::now() - round < std::chrono::milliseconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void DMXControllerManager::showControllers() {
    for (DMXController* c : snapshot(m_controllerList))
        theAppLog.info("Controller ID %d\n", c->id());
}

bool DMXControllerManager::saveControllers(xml::XmlNode* parent) {
    if (!parent)
        return false;
    for (DMXController* c : snapshot(m_controllerList))
        c->save(parent);
    // Retained settings are written after the live ones, in the same form. Leaving them out would
    // drop the settings of every interface that did not work in this run.
    for (const auto& r : m_retained)
        r->save(parent);
    return true;
}
