/*
 * Turns the USB serial and HID devices that sysfs lists into registry keys and values. build()
 * goes through the nodes of two class folders; addNode() resolves a node's device folder,
 * findUsbDevice() climbs from there to the USB device for its identifiers, and the key names are
 * put together from these. Nodes without a USB device above them are left out. Node order matters:
 * the first unit with a given serial number gets the plain key, a later one its port as a suffix.
 */
#include "platform/os/VXDeviceTree.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "platform/vexacore/VXLog.h"

namespace vexa {

namespace {

constexpr size_t kMaxAttribute = 256;

bool exists(const VXString& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A sysfs attribute, trimmed; empty when absent or unreadable.
VXString readAttribute(const VXString& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return VXString();
    char buf[kMaxAttribute];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0)
        return VXString();
    return VXString(buf, size_t(n)).trimmed();
}

VXString baseName(const VXString& path) {
    size_t slash = path.rfind('/');
    return slash == VXString::npos ? path : path.mid(slash + 1);
}

VXString parentOf(const VXString& path) {
    size_t slash = path.rfind('/');
    return slash == VXString::npos || slash == 0 ? VXString("/") : path.left(slash);
}

// The target comes back as stored, often relative; the callers use only its last part. readlink()
// writes no end mark, hence the length.
VXString linkTarget(const VXString& path) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? VXString(buf, size_t(n)) : VXString();
}

VXString realPath(const VXString& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? VXString(buf) : VXString();
}

std::vector<VXString> listFolder(const VXString& path) {
    std::vector<VXString> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            VXString name(e->d_name);
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir() promises no order; sorting keeps the key suffixes and the choice of link the same
    // from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// Registry key names cannot hold the separators.
VXString keyName(const VXString& text) {
    VXString out;
    for (char c : text)
        out += (c == '/' || c == '\\' || c < 0x20) ? '_' : c;
    return out;
}

// Brings an identifier to the form used in key names: 403 becomes 0403, 1a86 becomes 1A86. Empty
// or malformed text, or a value above FFFF, gives an empty string, which makes findUsbDevice()
// reject the device.
VXString hex4(const VXString& text) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (text.isEmpty() || (end && *end) || v > 0xFFFF)
        return VXString();
    return vxFormat("%04lX", v);
}

struct UsbInfo {
    VXString vendor, product, serial, portName, driver;
    int interfaceNumber = -1;
    int interfaceCount = 1;
};

// Walks up from the device folder to the USB device that carries it.
bool findUsbDevice(const VXString& sysRoot, VXString dir, UsbInfo& info) {
    // sysRoot ends in a slash, so the climb stops at the sysfs root itself; 32 levels bound it in
    // any case.
    for (int depth = 0; depth < 32 && dir.startsWith(sysRoot) && dir.size() > sysRoot.size(); ++depth) {
        // The nearest driver is the one kept: the USB device folder higher up has a general driver
        // of its own, which must not replace it.
        if (info.driver.isEmpty()) {
            VXString drv = linkTarget(dir + "/driver");
            if (!drv.isEmpty())
                info.driver = baseName(drv);
        }
        if (info.interfaceNumber < 0) {
            VXString num = readAttribute(dir + "/bInterfaceNumber");
            if (!num.isEmpty())
                info.interfaceNumber = int(std::strtol(num.c_str(), nullptr, 16));
        }
        if (exists(dir + "/idVendor") && exists(dir + "/idProduct")) {
            info.vendor = hex4(readAttribute(dir + "/idVendor"));
            info.product = hex4(readAttribute(dir + "/idProduct"));
            info.serial = keyName(readAttribute(dir + "/serial"));
            info.portName = keyName(baseName(dir));
            VXString count = readAttribute(dir + "/bNumInterfaces");
            if (!count.isEmpty())
                info.interfaceCount = int(std::strtol(count.c_str(), nullptr, 10));
            return !info.vendor.isEmpty() && !info.product.isEmpty();
        }
        dir = parentOf(dir);
    }
    return false;
}

// The udev link of a tty in dev/serial/by-id, empty when there is none.
VXString stableLink(const VXString& root, const VXString& node) {
    VXString folder = root + "dev/serial/by-id";
    // With several links to one node the first in sorted order wins. A target such as
    // ../../ttyUSB0 is compared by its last part.
    for (const VXString& name : listFolder(folder))
        if (baseName(linkTarget(folder + "/" + name)) == node)
            return folder + "/" + name;
    return VXString();
}

} // namespace

void VXDeviceTree::build(const VXString& rootIn) {
    VXString root = rootIn.isEmpty() ? VXString("/") : rootIn;
    if (!root.endsWith("/"))
        root += '/';
    m_nodes = 0;
    addKey(VX_HIVE_LOCAL_MACHINE, kEnumPath);
    for (const char* cls : {"tty", "hidraw"})
        for (const VXString& node : listFolder(root + "sys/class/" + cls))
            addNode(root, cls, node);
}

void VXDeviceTree::addNode(const VXString& root, const VXString& className, const VXString& node) {
    // Resolved like the device path below, because findUsbDevice() tests one as a prefix of the
    // other; a symbolic link within root would otherwise make them differ.
    VXString sysRoot = realPath(root + "sys");
    if (sysRoot.isEmpty())
        return;
    VXString device = realPath(root + "sys/class/" + className + "/" + node + "/device");
    if (device.isEmpty())
        return; // a virtual terminal
    UsbInfo usb;
    if (!findUsbDevice(sysRoot + "/", device, usb))
        return; // not on USB (a built-in port)

    bool tty = className == "tty";
    VXString path = tty ? stableLink(root, node) : VXString();
    if (path.isEmpty())
        path = root + "dev/" + node;

    VXString instance = usb.serial.isEmpty() ? usb.portName : usb.serial;
    // Serial A1 on interface 1 of 2 gives A1&MI_01; a second such unit on port 1-1.4 becomes
    // A1&MI_01&1-1.4. The interface part is added before the check for a repeated serial, so two
    // interfaces of one unit do not count as one.
    if (usb.interfaceCount > 1 && usb.interfaceNumber >= 0)
        instance += vxFormat("&MI_%02X", usb.interfaceNumber);
    VXString ids = "VID_" + usb.vendor + "&PID_" + usb.product;
    const VXString branch = VXString(kEnumPath) + (tty ? "/USB/" : "/HID/") + ids + "/";
    // Units that report the same serial number (cheap clones do) keep a key
    // each, told apart by their USB port.
    const bool sameSerial = keyExists(VX_HIVE_LOCAL_MACHINE, branch + instance);
    if (sameSerial)
        instance += "&" + usb.portName;
    VXString base = branch + instance + "/Device Parameters";
    if (tty)
        setString(VX_HIVE_LOCAL_MACHINE, base, "PortName", path);
    setString(VX_HIVE_LOCAL_MACHINE, base, "SymbolicName", path);

    if (tty && usb.driver == "ftdi_sio") {
        VXString serial = usb.serial.isEmpty() ? usb.portName : usb.serial;
        // The letter stands for the interface, 0 as A and 1 as B, held within Z: serial A1 on
        // interface 1 of 2 becomes A1B, and A1B&1-1.4 when the serial is repeated.
        if (usb.interfaceCount > 1 && usb.interfaceNumber >= 0)
            serial += char('A' + std::clamp(usb.interfaceNumber, 0, 25));
        if (sameSerial)
            serial += "&" + usb.portName;
        setString(VX_HIVE_LOCAL_MACHINE,
                  VXString(kEnumPath) + "/FTDIBUS/VID_" + usb.vendor + "+PID_" + usb.product + "+" + serial +
                      "/0000/Device Parameters",
                  "PortName", path);
    }
    // Counts nodes, not keys: an ftdi_sio tty gets two keys and counts once.
    ++m_nodes;
    VXLog& log = VXLog::platform();
    if (log.isEnabled(VXLog::Debug))
        log.debug("VXDeviceTree: %s %s/%s -> %s", node.c_str(), ids.c_str(), instance.c_str(), path.c_str());
}

std::shared_ptr<VXDeviceTree> VXDeviceTree::fromSysfs(const VXString& root) {
    // A new tree for each scan, so keys of an earlier one cannot pass for a repeated serial
    // number.
    auto tree = std::make_shared<VXDeviceTree>();
    tree->build(root);
    return tree;
}

} // namespace vexa
