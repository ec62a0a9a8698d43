// VXDeviceTree: the machine's USB serial and HID devices as a registry-shaped
// tree (local-machine hive), read from sysfs. The port lookup reads it through
// the registry backend interface, as it would read a device enumeration tree:
//
//   SYSTEM/CurrentControlSet/Enum/
//     USB/VID_vvvv&PID_pppp/<instance>/Device Parameters   (tty devices)
//         PortName, SymbolicName = device path
//     FTDIBUS/VID_vvvv+PID_pppp+<serial>/0000/Device Parameters  (ftdi_sio)
//         PortName = device path
//     HID/VID_vvvv&PID_pppp/<instance>/Device Parameters   (hidraw devices)
//         SymbolicName = device path
//
// <instance> is the USB serial number, or the USB port name (such as "1-1.4")
// when the device has none, with "&MI_nn" for one interface of several, and
// "&<USB port>" for a further unit that reports a serial number already seen.
// Device paths are stable where udev made them so (<root>dev/serial/by-id/...),
// else <root>dev/<node>. Identifiers are upper-case hex, four digits.
#pragma once
#include <memory>
#include "platform/vexacore/VXRegistry.h"
#include "platform/vexacore/VXString.h"

namespace vexa {

class VXDeviceTree : public VXMemoryRegistryBackend {
public:
    static constexpr const char* kEnumPath = "SYSTEM/CurrentControlSet/Enum";

    VXDeviceTree() = default;

    // Reads <root>sys/class/tty and <root>sys/class/hidraw. `root` ends in
    // "/"; tests pass a temporary folder shaped like the real one.
    void build(const VXString& root = "/");

    // A tree of the devices attached now.
    static std::shared_ptr<VXDeviceTree> fromSysfs(const VXString& root = "/");

    // Number of device nodes put in the tree by the last build.
    int nodeCount() const { return m_nodes; }

private:
    void addNode(const VXString& root, const VXString& className, const VXString& node);
    int m_nodes = 0;
};

} // namespace vexa
