// Where the interfaces are attached: the port lookup of the drivers'
// findInstances. The sections of "controllers.ini" name keys of the device
// tree (a registry-shaped view of sysfs, VXDeviceTree) below
// "SYSTEM/CurrentControlSet/Enum/"; an entry ending in "*" names every
// subkey of its parent key that begins with the rest of its last component.
#pragma once
#include <functional>
#include <memory>
#include "platform/vexacore/VXRegistry.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXValueArray.h"

namespace DMXPortLookup {

// Opens a device path as the probe does: 0 when it opened, else the errno.
using Prober = std::function<int(const vexa::VXString& path)>;

struct Context {
    std::shared_ptr<vexa::VXRegistryBackend> registry;  // local-machine hive
    vexa::VXString dataFile;                             // path of "controllers.ini"
    // The user's own "controllers.ini" (empty: none): its entries come
    // before the shipped file's, which adds only entries it does not have.
    vexa::VXString userDataFile;
    Prober probe;
};

// What the lookups use by default: an installed registry backend that holds
// the enumeration key (tests install one), else the device tree read from
// sysfs now; the data file found by dataFilePath(); the device-file probe.
Context current();

// "controllers.ini" in the resource folder, else in its parent folder;
// empty when neither exists.
vexa::VXString dataFilePath();
// "controllers.ini" in the user data folder (beside "controllers.xml");
// empty when there is none. Interfaces the shipped file does not name are
// added there.
vexa::VXString userDataFilePath();

enum Form {
    PortName,     // every subkey of a device key is an instance with "PortName"
    SymbolicName, // the "Device Parameters" subkey of a device key, "SymbolicName"
};

// The registry lookup over one section. Clears `out`; true when it found any.
bool lookup(const Context& context, const vexa::VXString& section, Form form, vexa::VXStringArray& out);

// The HID lookup: the device names "HID#<device key>#<instance>" of the HID
// branch that carry "HID#", "VID_10CF" and "PID_8062" (without regard to
// case) give their "SymbolicName". Clears `out`; true when it found any.
bool lookupK8062(const Context& context, vexa::VXStringArray& out);

} // namespace DMXPortLookup
