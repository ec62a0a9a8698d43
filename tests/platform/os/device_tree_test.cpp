// The registry-shaped device tree built from a temporary sysfs-shaped folder.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include "platform/os/VXDeviceTree.h"
#include "tests/platform/os/PtyPair.h"

using namespace vexa;
namespace fs = std::filesystem;

namespace {

// Builds the parts of /sys and /dev that the tree reads.
class FakeSysfs {
public:
    // The stored root ends in a slash, so paths are built as m_root + "sys/..." and the tests can
    // expect root() + "dev/...".
    explicit FakeSysfs(const std::string& root) : m_root(root + "/") {}
    const std::string& root() const { return m_root; }

    // A USB device folder under sys/devices with its identifiers.
    std::string usbDevice(const std::string& port, const std::string& vid, const std::string& pid,
                          const std::string& serial, int interfaces = 1) {
        std::string dir = m_root + "sys/devices/pci0000:00/usb1/" + port;
        fs::create_directories(dir);
        put(dir + "/idVendor", vid);
        put(dir + "/idProduct", pid);
        // The leading space copies sysfs, which pads this count to two columns, so " 2" has to
        // parse as 2.
        put(dir + "/bNumInterfaces", " " + std::to_string(interfaces));
        // An empty serial means no attribute file at all, which is how sysfs shows a device that
        // reports none.
        if (!serial.empty())
            put(dir + "/serial", serial);
        return dir;
    }
    // An interface folder with its driver, and the class entry of a node on it.
    void node(const std::string& cls, const std::string& name, const std::string& usbDir, int iface,
              const std::string& driver, bool nodeBelowInterface) {
        // The interface folder repeats the port name: port 1-2 with iface 1 gives 1-2/1-2:1.1.
        std::string intf = usbDir + "/" + fs::path(usbDir).filename().string() + ":1." + std::to_string(iface);
        fs::create_directories(intf);
        // Two digits as in sysfs; the fixed "0" prefix holds for interfaces 0 to 9 only.
        put(intf + "/bInterfaceNumber", "0" + std::to_string(iface));
        fs::create_directories(m_root + "sys/bus/usb/drivers/" + driver);
        link(m_root + "sys/bus/usb/drivers/" + driver, intf + "/driver");
        // With nodeBelowInterface the node has its own folder, such as 1-1:1.0/ttyUSB0, and the
        // tree must climb one level to reach the interface. Without it the class entry's device
        // link points at the interface folder directly.
        std::string dev = nodeBelowInterface ? intf + "/" + name : intf;
        fs::create_directories(dev);
        classEntry(cls, name, dev);
        touchDev(name);
    }
    // An empty deviceDir leaves out the device link, which is how a virtual terminal such as tty1
    // looks.
    void classEntry(const std::string& cls, const std::string& name, const std::string& deviceDir) {
        std::string entry = m_root + "sys/class/" + cls + "/" + name;
        fs::create_directories(entry);
        if (!deviceDir.empty())
            link(deviceDir, entry + "/device");
    }
    // The target is relative, as udev writes it: from dev/serial/by-id, "../../ttyUSB0" leads to
    // dev/ttyUSB0. The node name must match the one given to node().
    void byId(const std::string& linkName, const std::string& node) {
        fs::create_directories(m_root + "dev/serial/by-id");
        link("../../" + node, m_root + "dev/serial/by-id/" + linkName);
    }
    // The node is a regular file here, so a tree that accepted character devices only would find
    // nothing in these tests.
    void touchDev(const std::string& name) {
        fs::create_directories(m_root + "dev");
        put(m_root + "dev/" + name, "");
    }

private:
    // The newline matches real sysfs attributes, so the tree has to trim "0403\n" before it can
    // form a key. The temporary stream closes at the end of the statement, so the text is on disk
    // before build() runs.
    static void put(const std::string& path, const std::string& text) { std::ofstream(path) << text << "\n"; }
    // The target is stored unchecked and may dangle. Errors are dropped, so a second link at the
    // same place leaves the first one standing.
    static void link(const std::string& target, const std::string& at) {
        std::error_code ec;
        fs::create_symlink(target, at, ec);
    }
    std::string m_root;
};

// Reads one value below kEnumPath. The status of getString is dropped and out starts empty, so a
// missing key shows up as a mismatch with the expected path.
VXString value(VXDeviceTree& tree, const VXString& key, const VXString& name) {
    VXString out;
    tree.getString(VX_HIVE_LOCAL_MACHINE, VXString(VXDeviceTree::kEnumPath) + "/" + key, name, out);
    return out;
}

// Lists the direct children of a key below kEnumPath; an empty key asks for the enumeration key
// itself, with a trailing slash on the path.
VXStringArray subkeys(VXDeviceTree& tree, const VXString& key) {
    VXStringArray out;
    tree.subkeys(VX_HIVE_LOCAL_MACHINE, VXString(VXDeviceTree::kEnumPath) + "/" + key, out);
    return out;
}

} // namespace

TEST(DeviceTree, UsbSerialAndHidDevicesBecomeRegistryKeys) {
    TempFolder tmp;
    FakeSysfs sys(tmp.path());
    // An FTDI port with a serial number and a udev link.
    std::string ftdi = sys.usbDevice("1-1", "0403", "6001", "EN123456");
    sys.node("tty", "ttyUSB0", ftdi, 0, "ftdi_sio", true);
    sys.byId("usb-ENTTEC_DMX_USB_PRO_EN123456-if00-port0", "ttyUSB0");
    // A two-port FTDI chip without a link.
    std::string dual = sys.usbDevice("1-2", "0403", "6010", "FT9", 2);
    sys.node("tty", "ttyUSB1", dual, 0, "ftdi_sio", true);
    sys.node("tty", "ttyUSB2", dual, 1, "ftdi_sio", true);
    // A CDC device without a serial number: the node is the interface itself.
    std::string acm = sys.usbDevice("1-3.4", "16c0", "05dc", "");
    sys.node("tty", "ttyACM0", acm, 0, "cdc_acm", false);
    // The K8062 as a hidraw node below its HID device.
    std::string k8062 = sys.usbDevice("1-5", "10cf", "8062", "");
    sys.node("hidraw", "hidraw3", k8062, 0, "usbhid", true);
    // A built-in port and a virtual terminal are not USB devices.
    fs::create_directories(tmp.path() + "/sys/devices/platform/serial8250/tty/ttyS0");
    sys.classEntry("tty", "ttyS0", tmp.path() + "/sys/devices/platform/serial8250/tty/ttyS0");
    sys.classEntry("tty", "tty1", "");

    VXDeviceTree tree;
    tree.build(sys.root());
    // ttyUSB0, ttyUSB1, ttyUSB2, ttyACM0 and hidraw3 count; ttyS0 and tty1 have no USB device
    // above them.
    EXPECT_EQ(tree.nodeCount(), 5);

    const VXString root = sys.root();
    // The by-id link wins over dev/ttyUSB0, since it keeps its name when the kernel numbers the
    // ports differently.
    EXPECT_EQ(value(tree, "USB/VID_0403&PID_6001/EN123456/Device Parameters", "PortName"),
              root + "dev/serial/by-id/usb-ENTTEC_DMX_USB_PRO_EN123456-if00-port0");
    // The same port appears a second time under FTDIBUS, where the identifiers and serial are
    // joined by plus signs and a 0000 level follows.
    EXPECT_EQ(value(tree, "FTDIBUS/VID_0403+PID_6001+EN123456/0000/Device Parameters", "PortName"),
              root + "dev/serial/by-id/usb-ENTTEC_DMX_USB_PRO_EN123456-if00-port0");
    // A device with two interfaces gets an &MI_ suffix per interface, so its ports do not share
    // one key; EN123456 above has a single interface and no suffix.
    EXPECT_EQ(value(tree, "USB/VID_0403&PID_6010/FT9&MI_00/Device Parameters", "PortName"), root + "dev/ttyUSB1");
    EXPECT_EQ(value(tree, "USB/VID_0403&PID_6010/FT9&MI_01/Device Parameters", "PortName"), root + "dev/ttyUSB2");
    // Under FTDIBUS the second port is told apart by a letter instead: serial FT9 on interface 1
    // becomes FT9B.
    EXPECT_EQ(value(tree, "FTDIBUS/VID_0403+PID_6010+FT9B/0000/Device Parameters", "PortName"), root + "dev/ttyUSB2");
    // Without a serial number the port folder name 1-3.4 takes its place, and the identifiers are
    // put in upper case, 16c0 to 16C0.
    EXPECT_EQ(value(tree, "USB/VID_16C0&PID_05DC/1-3.4/Device Parameters", "SymbolicName"), root + "dev/ttyACM0");
    EXPECT_EQ(subkeys(tree, "FTDIBUS").size(), 3) << "cdc_acm is not an FTDI port";
    EXPECT_EQ(value(tree, "HID/VID_10CF&PID_8062/1-5/Device Parameters", "SymbolicName"), root + "dev/hidraw3");
    EXPECT_EQ(value(tree, "HID/VID_10CF&PID_8062/1-5/Device Parameters", "PortName"), "");
    // Three identifier pairs: 0403/6001, 0403/6010 and 16C0/05DC. Both ports of the dual chip sit
    // under one pair, and the hidraw device is listed under HID only.
    EXPECT_EQ(subkeys(tree, "USB").size(), 3);
}

TEST(DeviceTree, MissingSysfsGivesAnEmptyEnumerationKey) {
    TempFolder tmp;
    VXDeviceTree tree;
    tree.build(tmp.path());
    EXPECT_EQ(tree.nodeCount(), 0);
    // The key must exist even with no devices, so a caller can open it and find an empty list.
    EXPECT_TRUE(tree.keyExists(VX_HIVE_LOCAL_MACHINE, VXDeviceTree::kEnumPath));
    EXPECT_TRUE(subkeys(tree, "").isEmpty());
}

TEST(DeviceTree, OddAttributesAreSkippedOrMadeSafe) {
    TempFolder tmp;
    FakeSysfs sys(tmp.path());
    // A serial number with path separators must not make extra key levels.
    std::string dev = sys.usbDevice("2-1", "0403", "6001", "A/B\\C");
    sys.node("tty", "ttyUSB7", dev, 0, "ftdi_sio", true);
    // Identifiers that are not hex: the device is left out.
    std::string bad = sys.usbDevice("2-2", "zzzz", "6001", "X");
    sys.node("tty", "ttyUSB8", bad, 0, "ftdi_sio", true);
    VXDeviceTree tree;
    tree.build(sys.root());
    EXPECT_EQ(tree.nodeCount(), 1);
    // Each separator in A/B\C turns into an underscore, which keeps the serial a single key level.
    EXPECT_EQ(value(tree, "USB/VID_0403&PID_6001/A_B_C/Device Parameters", "PortName"), sys.root() + "dev/ttyUSB7");
}

TEST(DeviceTree, UnitsWithTheSameSerialNumberKeepAKeyEach) {
    // Clones of one interface often all report one serial number.
    TempFolder tmp;
    FakeSysfs sys(tmp.path());
    // Only the port folder, 3-1 against 3-2, tells the two units apart.
    std::string a = sys.usbDevice("3-1", "0403", "6001", "A50285BI");
    sys.node("tty", "ttyUSB3", a, 0, "ftdi_sio", true);
    std::string b = sys.usbDevice("3-2", "0403", "6001", "A50285BI");
    sys.node("tty", "ttyUSB4", b, 0, "ftdi_sio", true);
    VXDeviceTree tree;
    tree.build(sys.root());
    EXPECT_EQ(tree.nodeCount(), 2);
    // The test does not fix how the second key is named. It asks for two distinct keys and then
    // collects their ports, in whatever order they come.
    VXStringArray units = subkeys(tree, "USB/VID_0403&PID_6001");
    ASSERT_EQ(units.size(), 2);
    VXStringArray ports;
    for (const VXString& unit : units)
        ports.add(value(tree, "USB/VID_0403&PID_6001/" + unit + "/Device Parameters", "PortName"));
    EXPECT_TRUE(ports.contains(sys.root() + "dev/ttyUSB3"));
    EXPECT_TRUE(ports.contains(sys.root() + "dev/ttyUSB4"));
    EXPECT_EQ(subkeys(tree, "FTDIBUS").size(), 2);
}
