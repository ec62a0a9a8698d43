// DMXControllerManager: the registry of a program's controllers. It creates
// drivers by interface type, loads them from controller elements, discovers
// the attached interfaces and binds controllers to universes, and deletes
// and shuts them down.
//
// Drivers and their lookups come from a DMXControllerFactory, so tests give
// the manager fake drivers and finders.
//
// Controllers whose element could not become a working controller at load
// (no driver for the type, skipped by the console, or failed to open) keep
// their element as a retained controller: saveControllers() writes them
// back, so an interface that is unplugged today keeps its settings, and
// discovery revives one when its device string shows up again.
//
// A deleted controller is unbound and closed at once but destroyed only at
// shutdown(): a player thread that read the universe's controller pointer a
// moment before may still be inside its setChannelValue.
#pragma once
#include <memory>
#include <vector>
#include "platform/vexacore/VXValueArray.h"
#include "platform/vexacore/vexaroot.h"
#include "vexa/VXIterator.h"
#include "vexa/VXList.h"

namespace xml { class XmlNode; }
class DMXController;
class DMXUniverse;

class DMXControllerFactory {
public:
    virtual ~DMXControllerFactory();
    // A new driver of the interface type (its type and class set), or null
    // for a type without driver (4 relay, unknown types).
    virtual DMXController* create(int type);
    // The device strings of the attached interfaces of a hardware type
    // (the driver's findInstances).
    virtual bool findInstances(int type, vexa::VXStringArray& out);
};

class DMXControllerManager {
public:
    explicit DMXControllerManager(std::shared_ptr<DMXControllerFactory> factory = nullptr);
    ~DMXControllerManager();   // shutdown()
    // The manager owns its controllers: a copy would delete them twice.
    DMXControllerManager(const DMXControllerManager&) = delete;
    DMXControllerManager& operator=(const DMXControllerManager&) = delete;

    void factory(std::shared_ptr<DMXControllerFactory> factory);
    DMXControllerFactory& factory() const { return *m_factory; }

    vexa::VXIterator<DMXController*> controllers();
    int controllerCount() const;
    // Clears `ids`; every controller for type <= 0, else those of the type.
    void getControllerList(vexa::VXIntegerArray& ids, int type);
    DMXController* getController(int id);
    // A new driver with that id (0: the next free value of the "controller"
    // counter), appended; null for a type without driver.
    DMXController* createController(int type, int id);
    // Creates, loads, opens and binds one controller from its element; 0.
    unsigned loadController(xml::XmlNode* element);
    // loadController for the children; with `all` false the DMX server (3)
    // and relay (4) elements are kept aside unopened. 0.
    unsigned loadAllControllers(xml::XmlNode* element, bool all);
    // Finds attached interfaces, creates or reuses controllers, opens,
    // verifies and binds. True when a device string was newly assigned or a
    // controller created or revived.
    bool discoverControllers(bool console = false);
    // Gives `c` the universe's whole state (its highest channel and every
    // slot), sent whatever the driver believes the interface holds: every
    // new binding and reopened interface gets it at once, and each pass of
    // the check refreshes each bound interface that was open before the
    // check with it (one the check opened got it once already).
    static void refreshUniverse(DMXUniverse* u, DMXController* c);
    // Opens a closed `c` with the universe's whole state as the first thing
    // its interface gets (DMXController::openWith); the open's status.
    static vexa::VXStatus openWithUniverse(DMXUniverse* u, DMXController* c);
    // The same without waiting on the interface (DMXController::retakeWith).
    static vexa::VXStatus retakeWithUniverse(DMXUniverse* u, DMXController* c);
    // Holds the output of every controller, those made meanwhile too
    // (DMXController::holdOutput), until releaseOutput, which gives each
    // bound open one its universe's whole state: a start that loads and
    // completes a show sends the finished look once, not each step of it.
    void holdOutput();
    void releaseOutput();
    // Unbinds, closes and removes; 0, or 0xC1001007 when not in the list.
    unsigned deleteController(DMXController* controller);
    unsigned deleteController(int id);
    // Lets every controller send what it was given last (all of them within
    // kFlushMs together; an output that gave up on a stalled reader is
    // opened again with the dark look until it takes it, and named on
    // standard error and in the log when it did not in that time), closes
    // each, then destroys every controller (deleted ones included) and
    // forgets the retained ones.
    static constexpr int kFlushMs = 3000;
    void shutdown();
    void showControllers();

    // The elements of every controller, then of every retained one, under
    // `parent` (the "controllers" element). False for a null parent.
    bool saveControllers(xml::XmlNode* parent);
    // Controllers loaded from the file that are not working now.
    int retainedCount() const { return int(m_retained.size()); }
    const DMXController* retained(int index) const;
    // Forgets a retained controller (the user deleted it): it is no longer
    // written back or revived. 0, or 0xC1001007 when it is not retained.
    unsigned deleteRetainedController(const DMXController* retained);

private:
    bool idTaken(int id);
    bool inList(DMXController* c);
    // Binds `c` to `u`, clearing the back-pointer of a controller the
    // universe named before.
    static void bind(DMXUniverse* u, DMXController* c);
    static bool universeExists(DMXUniverse* u);
    static DMXUniverse* universeRecording(int controllerId);
    void retain(xml::XmlNode* element);
    // A retained controller of that type whose "device" is `device`: made
    // live again, opened and bound by its recorded id. False when none.
    bool revive(int type, const vexa::VXString& device, std::vector<DMXController*>& given);
    // Takes `c` out of the list; destroyed at shutdown.
    void retire(DMXController* c);
    // The flush of shutdown, within kFlushMs.
    static void flushAll(const std::vector<DMXController*>& list);

    std::shared_ptr<DMXControllerFactory> m_factory;
    vexa::VXList<DMXController*> m_controllerList;
    std::vector<std::unique_ptr<DMXController>> m_retained;
    std::vector<std::unique_ptr<DMXController>> m_deleted;
    bool m_holding = false;
};
