/*
 * Finds the ports of attached interfaces by walking a registry-shaped device tree. current()
 * gathers what a lookup needs into a Context: the tree, the two data file paths and the probe.
 * lookup() merges a section's entries from both files, expands them into device keys, reads a port
 * value below each key and keeps those that present() accepts. lookupK8062() needs no data file
 * and matches the HID branch by name instead. Both give false with an empty list whether the tree
 * is missing or nothing matched.
 */
#include "interfaces/drivers/DMXPortLookup.h"

#include <sys/stat.h>
#include "interfaces/drivers/DMXDriverSupport.h"
#include "model/DMXConfig.h"
#include "model/Kestcore.h"
#include "platform/os/VXDeviceFile.h"
#include "platform/os/VXDeviceTree.h"
#include "platform/vexacore/VXIniFile.h"

using vexa::VXRegistryBackend;
using vexa::VXString;
using vexa::VXStringArray;

namespace DMXPortLookup {

namespace {

constexpr int kHive = vexa::VX_HIVE_LOCAL_MACHINE;
const VXString kEnum = VXString(vexa::VXDeviceTree::kEnumPath) + "/";

bool isFile(const VXString& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Trailing slashes go first, or the cut would remove just them: "/opt/app/" gives "/opt", "/app"
// gives "/", and a name without a slash gives an empty string.
VXString parentFolder(VXString folder) {
    while (folder.size() > 1 && folder.endsWith("/"))
        folder.pop_back();
    size_t slash = folder.rfind('/');
    if (slash == VXString::npos)
        return VXString();
    return slash == 0 ? VXString("/") : folder.left(slash);
}

VXString join(const VXString& folder, const char* name) {
    // An unset folder stays empty, so that it does not turn into a search for "/controllers.ini"
    // in the root.
    if (folder.isEmpty())
        return VXString();
    return folder.endsWith("/") ? folder + name : folder + "/" + name;
}

// The device keys an entry names.
void deviceKeys(VXRegistryBackend& reg, const VXString& entry, bool log, VXStringArray& keys) {
    // A plain entry is taken without asking whether its key exists; lookup() passes over it when
    // the subkeys cannot be read.
    if (!entry.endsWith("*")) {
        keys.add(kEnum + entry);
        return;
    }
    // For "A/B*" the stem is "A/B", so the subkeys of kEnum + "A" that begin with "B" are taken.
    // "B*" has no parent and searches directly below the enumeration key, for which the closing
    // slash of kEnum is cut off.
    VXString stem = entry.left(entry.size() - 1);
    size_t slash = stem.rfind('/');
    VXString parent = slash == VXString::npos ? VXString() : stem.left(slash);
    VXString prefix = slash == VXString::npos ? stem : stem.mid(slash + 1);
    VXString parentKey = parent.isEmpty() ? kEnum.left(kEnum.size() - 1) : kEnum + parent;
    VXStringArray subkeys;
    if (!reg.subkeys(kHive, parentKey, subkeys))
        return;
    if (log)
        theAppLog.info("Testing %s\n", parentKey.c_str());
    for (const VXString& name : subkeys)
        if (name.startsWith(prefix))
            keys.add(parentKey + "/" + name);
}

// Listed unless the device does not exist.
bool present(const Context& context, const VXString& path) {
    // A context without a probe falls back on the device-file one. An error that isAbsentError()
    // does not count as absence keeps the port in the list.
    int err = context.probe ? context.probe(path) : vexa::VXDeviceFile::probe(path);
    return !vexa::VXDeviceFile::isAbsentError(err);
}

} // namespace

VXString dataFilePath() {
    VXString folder = theAppConfig.getResourceFolder();
    VXString path = join(folder, "controllers.ini");
    if (!path.isEmpty() && isFile(path))
        return path;
    path = join(parentFolder(folder), "controllers.ini");
    return !path.isEmpty() && isFile(path) ? path : VXString();
}

VXString userDataFilePath() {
    VXString path = join(theAppConfig.getUserDataFolder(), "controllers.ini");
    return !path.isEmpty() && isFile(path) ? path : VXString();
}

Context current() {
    Context c;
    std::shared_ptr<VXRegistryBackend> installed = vexa::VXRegistryKey::backend();
    // An installed backend without the enumeration key has nothing for the lookups to walk, so the
    // tree from sysfs takes its place.
    if (installed && installed->keyExists(kHive, vexa::VXDeviceTree::kEnumPath))
        c.registry = installed;
    else
        c.registry = vexa::VXDeviceTree::fromSysfs("/");
    c.dataFile = dataFilePath();
    c.userDataFile = userDataFilePath();
    c.probe = [](const VXString& path) { return vexa::VXDeviceFile::probe(path); };
    return c;
}

bool lookup(const Context& context, const VXString& section, Form form, VXStringArray& out) {
    out.clear();
    const bool log = form == SymbolicName;
    if (!context.registry)
        return false;
    // The user's entries first; the shipped file adds those the user's lacks
    // (one file's repeats are kept, as they stand).
    VXStringArray entries;
    for (const VXString& file : {context.userDataFile, context.dataFile}) {
        if (file.isEmpty())
            continue;
        if (log)
            theAppLog.info("USBDMXController::findInstances - trying to read %s", file.c_str());
        vexa::VXIniFile ini;
        if (ini.load(file) != vexa::VX_OK)
            continue;
        const vexa::VXConfigKey* section_ = ini.getSection(section);
        if (!section_)
            continue;
        // Entries are compared only with those of the file read before. If the user's file has A,
        // A and the shipped one A, B, B, before is 2 on the second pass and the result is A, A, B,
        // B.
        const int before = entries.size();
        for (int e = 0; e < section_->size(); ++e) {
            const VXString entry = section_->valueAt(e);
            bool known = false;
            for (int k = 0; k < before && !known; ++k)
                known = entries[k] == entry;
            if (!known)
                entries.add(entry);
        }
    }
    VXRegistryBackend& reg = *context.registry;
    for (const VXString& entry : entries) {
        VXStringArray keys;
        deviceKeys(reg, entry, log, keys);
        for (const VXString& key : keys) {
            VXStringArray instances;
            if (!reg.subkeys(kHive, key, instances))
                continue;
            if (log)
                theAppLog.info("Checking %s\n", key.c_str());
            for (const VXString& instance : instances) {
                VXString value;
                if (form == PortName) {
                    reg.getString(kHive, key + "/" + instance + "/Device Parameters", "PortName", value);
                } else {
                    if (!instance.equalsNoCase("Device Parameters"))
                        continue;
                    VXString params = key + "/" + instance;
                    if (log)
                        theAppLog.info("Trying SymbolicName in %s\n", params.c_str());
                    reg.getString(kHive, params, "SymbolicName", value);
                }
                // The probe gets the converted device path, but the list gets the value as it was
                // read; the drivers convert it again when they open it.
                if (value.isEmpty() || !present(context, dmxdriver::devicePath(value)))
                    continue;
                if (log)
                    theAppLog.info("Adding %s\n", value.c_str());
                out.add(value);
            }
        }
    }
    return !out.isEmpty();
}

bool lookupK8062(const Context& context, VXStringArray& out) {
    out.clear();
    if (!context.registry)
        return false;
    VXRegistryBackend& reg = *context.registry;
    const VXString hid = kEnum + "HID";
    VXStringArray devices;
    if (!reg.subkeys(kHive, hid, devices))
        return false;
    for (const VXString& device : devices) {
        VXStringArray instances;
        if (!reg.subkeys(kHive, hid + "/" + device, instances))
            continue;
        for (const VXString& instance : instances) {
            // Both ids are looked for in the joined name, so each may come from the device key or
            // from the instance.
            VXString name = "HID#" + device + "#" + instance;
            if (!name.startsWith("HID#", VXString::CaseInsensitive) ||
                !name.contains("VID_10CF", VXString::CaseInsensitive) ||
                !name.contains("PID_8062", VXString::CaseInsensitive))
                continue;
            // Unlike lookup(), this lists the path without probing it.
            VXString path;
            if (reg.getString(kHive, hid + "/" + device + "/" + instance + "/Device Parameters", "SymbolicName", path) &&
                !path.isEmpty())
                out.add(path);
        }
    }
    return !out.isEmpty();
}

} // namespace DMXPortLookup
