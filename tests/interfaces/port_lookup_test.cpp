// The port lookup of the drivers: "controllers.ini" entries over a fake
// registry tree and over a device tree built from a sysfs-shaped folder.
#include <gtest/gtest.h>
#include <errno.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include "interfaces/drivers/DMXPortLookup.h"
#include "interfaces/drivers/EnttecUSBProController.h"
#include "interfaces/drivers/K8062Controller.h"
#include "interfaces/drivers/OpenDMXController.h"
#include "interfaces/drivers/USBDMXController.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/os/VXDeviceTree.h"
#include "tests/platform/os/PtyPair.h"

using vexa::VXString;
using vexa::VXStringArray;
namespace fs = std::filesystem;

namespace {

// Backend writes below go to this hive, apart from the one in the current user's hive that stands
// for an unrelated backend.
constexpr int kHive = vexa::VX_HIVE_LOCAL_MACHINE;
// Ends in a slash because the tests append device keys directly, as in kEnum +
// "USB/VID_0403&PID_6001/B2".
const VXString kEnum = "SYSTEM/CurrentControlSet/Enum/";

// Copies into standard strings so that one EXPECT_EQ compares order, count and duplicates
// together.
std::vector<std::string> list(const VXStringArray& a) {
    return std::vector<std::string>(a.begin(), a.end());
}

// Gives each test its own temporary folder, an empty in-memory registry and a context that joins
// them with a scripted probe. A test writes the data file with ini(), adds devices with port() or
// setString(), then passes the context to a driver's findInstances and compares the list. No real
// hardware or installed registry is involved as long as the context keeps this registry and probe.
class PortLookupTest : public testing::Test {
protected:
    // The context shares the registry object with the fixture, so keys added after this point are
    // visible to the lookup. A test that puts another registry into the context cuts that link:
    // port() would go on filling the old one.
    void SetUp() override {
        registry = std::make_shared<vexa::VXMemoryRegistryBackend>();
        context.registry = registry;
        context.dataFile = tmp.path() + "/controllers.ini";
        // Every path exists unless the test says otherwise.
        context.probe = [this](const VXString& path) {
            // Noted before the result is looked up, so rejected paths are recorded too, in call
            // order and with repeats.
            probed.push_back(path);
            // Looked up at call time, which lets a test fill probeResult after SetUp has run. The
            // result is 0 for a usable path and otherwise an errno value.
            auto it = probeResult.find(path);
            return it == probeResult.end() ? 0 : it->second;
        };
    }
    // Opening the stream truncates the file, so a second call replaces the earlier entries instead
    // of adding to them. The temporary stream closes at the end of the statement, so the text is
    // on disk before any lookup reads it.
    void ini(const std::string& text) { std::ofstream(context.dataFile) << text; }
    // The key is given as a data file entry spells it, plus the instance:
    // "USB/VID_0403&PID_6001/A" puts PortName under
    // "SYSTEM/CurrentControlSet/Enum/USB/VID_0403&PID_6001/A/Device Parameters".
    void port(const VXString& key, const VXString& name) {
        registry->setString(kHive, kEnum + key + "/Device Parameters", "PortName", name);
    }
    TempFolder tmp;
    std::shared_ptr<vexa::VXMemoryRegistryBackend> registry;
    DMXPortLookup::Context context;
    std::map<std::string, int> probeResult;
    std::vector<std::string> probed;
};

} // namespace

TEST_F(PortLookupTest, PrefixEntryTakesTheMatchingSubkeysOnly) {
    // The star stands for the rest of one key name: "+EN1" and "+EN2" match, "+A77" does not. All
    // instances below a matching key count, so EN1 alone yields two ports.
    ini("[ENTTECPRO]\na=FTDIBUS/VID_0403+PID_6001+EN*\n");
    port("FTDIBUS/VID_0403+PID_6001+EN1/0000", "/dev/ttyUSB0");
    port("FTDIBUS/VID_0403+PID_6001+EN1/0001", "/dev/ttyUSB1");
    port("FTDIBUS/VID_0403+PID_6001+A77/0000", "/dev/ttyUSB2");
    port("FTDIBUS/VID_0403+PID_6001+EN2/0000", "/dev/ttyUSB3");
    port("FTDIBUS/VID_0403+PID_6001+en3/0000", "/dev/ttyUSB4");  // case matters
    VXStringArray out;
    EXPECT_TRUE(EnttecUSBProController::findInstances(out, context));
    EXPECT_EQ(list(out), (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB3"}));
}

TEST_F(PortLookupTest, PlainAndDuplicateEntries) {
    // Every value is an entry, whatever its key: the same key twice too.
    ini("[OpenDMX]\none=USB/VID_0403&PID_6001\ntwo=USB/VID_0403&PID_6001\nthree=USB/VID_9999&PID_0001\n"
        "one=USB/VID_0403&PID_6001\n");
    port("USB/VID_0403&PID_6001/A1", "ttyUSB5");
    registry->addKey(kHive, kEnum + "USB/VID_0403&PID_6001/B2");  // no "Device Parameters": empty, skipped
    VXStringArray out;
    EXPECT_TRUE(OpenDMXController::findInstances(out, context));
    // Three of the four entries name the same device, so it is listed three times: repeats within
    // one file are kept. The list holds the name as the registry has it, while the probe gets the
    // path below /dev.
    EXPECT_EQ(list(out), (std::vector<std::string>{"ttyUSB5", "ttyUSB5", "ttyUSB5"}));
    EXPECT_EQ(probed, (std::vector<std::string>{"/dev/ttyUSB5", "/dev/ttyUSB5", "/dev/ttyUSB5"}))
        << "bare names below /dev";
}

TEST_F(PortLookupTest, AbsentDevicesAreLeftOutBusyOnesListed) {
    ini("[OpenDMX]\nx=USB/VID_0403&PID_6001\n");
    port("USB/VID_0403&PID_6001/A", "/dev/gone");
    port("USB/VID_0403&PID_6001/B", "/dev/busy");
    port("USB/VID_0403&PID_6001/C", "/dev/denied");
    port("USB/VID_0403&PID_6001/D", "/dev/free");
    // Only ENOENT drops a port. Busy and denied ones stay in the list because the device is there,
    // even if it cannot be opened now. /dev/free has no entry and so probes as 0.
    probeResult = {{"/dev/gone", ENOENT}, {"/dev/busy", EBUSY}, {"/dev/denied", EACCES}};
    VXStringArray out;
    EXPECT_TRUE(OpenDMXController::findInstances(out, context));
    EXPECT_EQ(list(out), (std::vector<std::string>{"/dev/busy", "/dev/denied", "/dev/free"}));
}

TEST_F(PortLookupTest, UsbDmxReadsTheSymbolicNameOfDeviceParameters) {
    ini("[USBDMX]\nunits=USB/VID_16C0&PID_05DC/*\n");
    // The lower-case key name is deliberate: "Device Parameters" is found whatever its case,
    // unlike the prefix of a data file entry.
    registry->setString(kHive, kEnum + "USB/VID_16C0&PID_05DC/1-3/device parameters", "SymbolicName",
                        "/dev/ttyACM0");
    // Has the right value name under the wrong subkey. The 1-4 instance is visited, as the log
    // check below shows, but adds no port.
    registry->setString(kHive, kEnum + "USB/VID_16C0&PID_05DC/1-4/Other", "SymbolicName", "/dev/ttyACM9");
    vexa::VXLogCapture capture(theAppLog);
    VXStringArray out;
    EXPECT_TRUE(USBDMXController::findInstances(out, context));
    EXPECT_EQ(list(out), (std::vector<std::string>{"/dev/ttyACM0"}));
    EXPECT_TRUE(capture.contains(("USBDMXController::findInstances - trying to read " + context.dataFile).c_str()));
    EXPECT_TRUE(capture.contains("Testing SYSTEM/CurrentControlSet/Enum/USB/VID_16C0&PID_05DC"));
    EXPECT_TRUE(capture.contains("Checking SYSTEM/CurrentControlSet/Enum/USB/VID_16C0&PID_05DC/1-4"));
    EXPECT_TRUE(capture.contains("Trying SymbolicName in"));
    EXPECT_TRUE(capture.contains("Adding /dev/ttyACM0"));
}

TEST_F(PortLookupTest, MissingDataFileOrSectionFindsNothing) {
    port("USB/VID_0403&PID_6001/A", "/dev/ttyUSB0");
    VXStringArray out;
    // A leftover from an earlier search must not survive, even when the lookup fails before it
    // reads any entry.
    out.add("stale");
    EXPECT_FALSE(OpenDMXController::findInstances(out, context)) << "no data file";
    EXPECT_TRUE(out.isEmpty());
    ini("[ENTTECPRO]\nx=USB/VID_0403&PID_6001\n");
    EXPECT_FALSE(OpenDMXController::findInstances(out, context)) << "no section";
    EXPECT_FALSE(USBDMXController::findInstances(out, context));
    // Replaces the file with one that has the section. The device was in the registry throughout,
    // so the earlier failures came from the data file alone.
    ini("[OpenDMX]\nx=USB/VID_0403&PID_6001\n");
    EXPECT_TRUE(OpenDMXController::findInstances(out, context));
}

TEST_F(PortLookupTest, K8062IsFoundByItsHidIdentifiers) {
    // No data file is written in this test: this driver's identifiers do not come from one. The
    // lower-case "vid_10cf&pid_8062" matches as well, and the other HID device is passed over.
    registry->setString(kHive, kEnum + "HID/vid_10cf&pid_8062/1-5/Device Parameters", "SymbolicName", "/dev/hidraw3");
    registry->setString(kHive, kEnum + "HID/VID_046D&PID_C52B/1-6/Device Parameters", "SymbolicName", "/dev/hidraw0");
    VXStringArray out;
    EXPECT_TRUE(K8062Controller::findInstances(out, context));
    EXPECT_EQ(list(out), (std::vector<std::string>{"/dev/hidraw3"}));
    auto empty = std::make_shared<vexa::VXMemoryRegistryBackend>();
    context.registry = empty;
    EXPECT_FALSE(K8062Controller::findInstances(out, context));
}

TEST_F(PortLookupTest, ShippedDataFileOverASysfsTree) {
    // The controllers.ini beside the program, and a machine with a DMX USB Pro
    // and an Open DMX on FTDI chips and a K8062.
    fs::path shipped = fs::path(util::VXAppConfig::executableFolder()) / "controllers.ini";
    ASSERT_TRUE(fs::exists(shipped)) << shipped;
    context.dataFile = shipped.string();
    std::string root = tmp.path() + "/root/";
    // Builds one USB device as sysfs shows it: the device folder with its identifiers, an
    // interface folder below it, and links from the interface to its driver and from the class
    // entry back to the node. For port "1-1" the node folder is
    // sys/devices/usb1/1-1/1-1:1.0/ttyUSB0 under the root.
    auto usb = [&](const std::string& port, const std::string& vid, const std::string& pid, const std::string& serial,
                   const std::string& cls, const std::string& node, const std::string& driver) {
        std::string dev = root + "sys/devices/usb1/" + port;
        std::string intf = dev + "/" + port + ":1.0";
        // Creates the device and interface folders on the way. It has to come first, since an
        // ofstream does not create missing folders and would fail silently.
        fs::create_directories(intf + "/" + node);
        std::ofstream(dev + "/idVendor") << vid;
        std::ofstream(dev + "/idProduct") << pid;
        std::ofstream(dev + "/serial") << serial;
        std::ofstream(intf + "/bInterfaceNumber") << "00";
        fs::create_directories(root + "drivers/" + driver);
        fs::create_directory_symlink(root + "drivers/" + driver, intf + "/driver");
        fs::create_directories(root + "sys/class/" + cls + "/" + node);
        fs::create_directory_symlink(intf + "/" + node, root + "sys/class/" + cls + "/" + node + "/device");
    };
    usb("1-1", "0403", "6001", "EN055555", "tty", "ttyUSB0", "ftdi_sio");
    usb("1-2", "0403", "6001", "A6XYZ", "tty", "ttyUSB1", "ftdi_sio");
    usb("1-3", "10cf", "8062", "", "hidraw", "hidraw2", "usbhid");
    // Built after the three devices are in place. Node paths in the results carry the root as a
    // prefix, hence root + "dev/ttyUSB0" in the checks.
    context.registry = vexa::VXDeviceTree::fromSysfs(root);
    VXStringArray out;
    EXPECT_TRUE(EnttecUSBProController::findInstances(out, context));
    // Both FTDI devices share vendor 0403 and product 6001; the serial tells them apart here.
    // EN055555 is taken and A6XYZ is not, while the Open DMX lookup below lists both.
    EXPECT_EQ(list(out), (std::vector<std::string>{root + "dev/ttyUSB0"}));
    EXPECT_TRUE(OpenDMXController::findInstances(out, context));
    EXPECT_EQ(list(out), (std::vector<std::string>{root + "dev/ttyUSB0", root + "dev/ttyUSB1"}));
    EXPECT_TRUE(K8062Controller::findInstances(out, context));
    EXPECT_EQ(list(out), (std::vector<std::string>{root + "dev/hidraw2"}));
    EXPECT_FALSE(USBDMXController::findInstances(out, context)) << "no USB DMX entries are shipped";
    // With the real probe, the paths of this tree do not exist.
    context.probe = nullptr;
    EXPECT_FALSE(OpenDMXController::findInstances(out, context));
}

TEST_F(PortLookupTest, TheUsersOwnDataFileAddsInterfacesAndComesFirst) {
    // The shipped file names no USB DMX interface; the user's names one, and
    // an Open DMX entry of its own before the shipped one it repeats.
    ini("[OpenDMX]\ndevice1=USB/VID_0403&PID_6001\n[USBDMX]\n");
    context.userDataFile = tmp.path() + "/user-controllers.ini";
    std::ofstream(context.userDataFile) << "[USBDMX]\nmine=USB/VID_16C0&PID_088B/*\n"
                                        << "[OpenDMX]\nmine=USB/VID_1234&PID_0001\nsame=USB/VID_0403&PID_6001\n";
    registry->setString(kHive, kEnum + "USB/VID_16C0&PID_088B/1-4/Device Parameters", "SymbolicName",
                        "/dev/ttyACM0");
    port("USB/VID_0403&PID_6001/A1", "ttyUSB5");
    port("USB/VID_1234&PID_0001/B1", "ttyUSB6");
    VXStringArray out;
    EXPECT_TRUE(USBDMXController::findInstances(out, context));
    EXPECT_EQ(list(out), (std::vector<std::string>{"/dev/ttyACM0"}));
    EXPECT_TRUE(OpenDMXController::findInstances(out, context));
    // The user's entries give ttyUSB6 and then ttyUSB5; the shipped device1 names the same key as
    // the user's "same" and adds nothing. This differs from repeats inside one file, which are
    // kept.
    EXPECT_EQ(list(out), (std::vector<std::string>{"ttyUSB6", "ttyUSB5"})) << "the user's entries come first";
    EXPECT_EQ(std::count(out.begin(), out.end(), VXString("ttyUSB5")), 1) << "the shipped repeat is not added";
    // Without the shipped file the user's alone serves.
    context.dataFile = tmp.path() + "/missing.ini";
    EXPECT_TRUE(USBDMXController::findInstances(out, context));
    EXPECT_EQ(list(out), (std::vector<std::string>{"/dev/ttyACM0"}));
    EXPECT_TRUE(OpenDMXController::findInstances(out, context));
    EXPECT_EQ(list(out), (std::vector<std::string>{"ttyUSB6", "ttyUSB5"}));
}

TEST(PortLookupDefaults, TheUsersDataFileIsTheOneInTheDataFolder) {
    TempFolder tmp;
    // The configuration is global to the test program, so the folder is put back at the end. The
    // checks here are EXPECTs, which let the test run on to that point after a failure.
    const VXString saved = theAppConfig.getUserDataFolder();
    theAppConfig.setUserDataFolder(tmp.path());
    // The path is empty until the file exists; it is looked for anew on each call, so creating the
    // file is enough to change the answer below.
    EXPECT_EQ(DMXPortLookup::userDataFilePath(), "");
    EXPECT_EQ(DMXPortLookup::current().userDataFile, "");
    std::ofstream(tmp.path() + "/controllers.ini") << "[USBDMX]\nmine=USB/VID_16C0&PID_088B/*\n";
    EXPECT_EQ(DMXPortLookup::userDataFilePath(), tmp.path() + "/controllers.ini");
    EXPECT_EQ(DMXPortLookup::current().userDataFile, tmp.path() + "/controllers.ini");
    // As the dialog asks: the machine's tree (here a fake one) and the
    // user's identifiers find the interface the shipped file does not name.
    const std::string node = tmp.path() + "/ttyACM0";
    // An empty file serves as the device node. It must exist because this lookup runs without the
    // fixture's scripted probe.
    std::ofstream(node) << "";
    auto fake = std::make_shared<vexa::VXMemoryRegistryBackend>();
    fake->setString(kHive, kEnum + "USB/VID_16C0&PID_088B/1-4/Device Parameters", "SymbolicName", node);
    // Installs the backend for the whole process. The nullptr call further down takes it out
    // again, so later tests do not see this fake device.
    vexa::VXRegistryKey::setBackend(fake);
    VXStringArray out;
    EXPECT_TRUE(USBDMXController::findInstances(out));
    EXPECT_EQ(list(out), (std::vector<std::string>{node}));
    vexa::VXRegistryKey::setBackend(nullptr);
    theAppConfig.setUserDataFolder(saved);
}

TEST(PortLookupDefaults, InstalledRegistryWinsOnlyWithTheEnumerationKey) {
    auto fake = std::make_shared<vexa::VXMemoryRegistryBackend>();
    fake->setString(kHive, kEnum + "HID/VID_10CF&PID_8062/X/Device Parameters", "SymbolicName", "/dev/hidraw9");
    vexa::VXRegistryKey::setBackend(fake);
    VXStringArray out;
    EXPECT_TRUE(K8062Controller::findInstances(out));
    EXPECT_EQ(list(out), (std::vector<std::string>{"/dev/hidraw9"}));
    // A backend for something else leaves the lookups on the machine's tree.
    auto other = std::make_shared<vexa::VXMemoryRegistryBackend>();
    other->setString(vexa::VX_HIVE_CURRENT_USER, "Kestrom", "x", "1");
    vexa::VXRegistryKey::setBackend(other);
    // This backend has no enumeration key, only a value in the current user's hive, so it must not
    // hide the machine's devices from the lookup.
    EXPECT_NE(DMXPortLookup::current().registry, other);
    vexa::VXRegistryKey::setBackend(nullptr);
}

TEST(PortLookupDefaults, DataFileInTheResourceFolderOrItsParent) {
    TempFolder tmp;
    fs::create_directories(tmp.path() + "/bin");
    VXString saved = theAppConfig.getProgramFolder();
    theAppConfig.setProgramFolder(tmp.path() + "/bin");
    // Neither bin nor its parent holds the file yet, which gives an empty path.
    EXPECT_EQ(DMXPortLookup::dataFilePath(), "");
    std::ofstream(tmp.path() + "/controllers.ini") << "[OpenDMX]\n";
    EXPECT_EQ(DMXPortLookup::dataFilePath(), tmp.path() + "/controllers.ini");
    std::ofstream(tmp.path() + "/bin/controllers.ini") << "[OpenDMX]\n";
    // With the file in both places the program folder wins over its parent.
    EXPECT_EQ(DMXPortLookup::dataFilePath(), tmp.path() + "/bin/controllers.ini");
    theAppConfig.setProgramFolder(saved);
}
