// VXAppConfig: product values, the program's folders and its settings.
//
// Settings (the "registry") are an INI file per program:
//     <config root>/<product folder>/<program>.ini
// with sections named by the callers ("idcontrol", "windows/Manager" ...: "/"
// separates sub-sections) holding "name=value" lines. The config root is
// $KEST_SETTINGS_ROOT, else $XDG_CONFIG_HOME, else ~/.config; the product
// folder is the name given to init() (the product's short name); the program
// is the executable's name. Every change is written at once, atomically; the
// values are also kept in memory, so a settings file that cannot be written
// (logged once) does not make the program forget what it set. A settings
// file that is there but cannot be read is left untouched for the run.
//
// Folders: the program folder is where the executable lies (/proc/self/exe);
// the user data folder is $KEST_DATA_ROOT, else $XDG_DATA_HOME, else
// ~/.local/share. The resource folder (pictures, templates, help,
// controllers.ini) is the product value "RESOURCE_FOLDER" when set; else the
// first folder holding Images/ or controllers.ini of: the program folder (the
// build tree), the installed data folder beside it (bin/../share/kestrom),
// $XDG_DATA_HOME/kestrom, each $XDG_DATA_DIRS entry's kestrom/. Where it was
// found is logged once, and once clearly when nowhere (the program folder is
// used then). Relative folders are taken relative to the program folder,
// never to the working directory.
#pragma once
#include <memory>
#include <mutex>
#include <vector>
#include "platform/vexacore/VXAssocArray.h"
#include "platform/vexacore/VXIniFile.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXValue.h"
#include "platform/vexacore/vexaroot.h"
#include "platform/vexakit/VXAppInfo.h"

namespace util {

class VXAppConfig {
public:
    // The hive of every setting of the system; other hives share its file.
    static constexpr int kUserHive = 1;

    explicit VXAppConfig(const vexa::VXString& name = "");
    VXAppConfig(const VXAppConfig& other);
    VXAppConfig& operator=(const VXAppConfig& other);
    virtual ~VXAppConfig();

    // Names the product folder of the settings (the product's short name)
    // and forgets settings read before. True.
    virtual bool init(const vexa::VXString& productFolder);

    const vexa::VXString& name() const { return m_name; }

    // Product values.
    void setProductValue(const vexa::VXString& name, const vexa::VXValue& value);
    vexa::VXString getProductString(const vexa::VXString& name, const vexa::VXString& def = "") const;
    int getProductInteger(const vexa::VXString& name, int def = 0) const;
    bool hasProductValue(const vexa::VXString& name) const;
    // Reads a product file: "NAME=value" lines (an INI file; every section
    // counts) whose values replace the product values of those names.
    // VX_E_NOT_FOUND when it cannot be read.
    vexa::VXStatus loadProductInfo(const vexa::VXString& path);
    void setProductInfo(const VXAppInfo& info) { m_info = info; }
    const VXAppInfo& getProductInfo() const { return m_info; }

    // Folders (absolute paths).
    vexa::VXString getProgramFolder() const;
    vexa::VXString getResourceFolder() const;
    vexa::VXString getUserDataFolder() const;
    vexa::VXString getConfigRoot() const;
    // The settings file in use.
    vexa::VXString getSettingsFile() const;
    // An absolute path as it is; a relative one joined to the program folder;
    // "." and ".." steps are folded.
    vexa::VXString resolvePath(const vexa::VXString& path) const;

    // Tests and programs may move the roots and the program name; each drops
    // the settings held in memory and reads them again from the new file.
    void setConfigRoot(const vexa::VXString& root);
    void setUserDataFolder(const vexa::VXString& folder);
    void setProgramFolder(const vexa::VXString& folder);
    void setProgramName(const vexa::VXString& name);
    const vexa::VXString& programName() const { return m_programName; }

    // Settings. `section` as the callers name it; a failed read gives `def`.
    int getRegistryInteger(const vexa::VXString& section, const vexa::VXString& name, int def,
                           int hive = kUserHive);
    vexa::VXString getRegistryString(const vexa::VXString& section, const vexa::VXString& name,
                                     const vexa::VXString& def, int hive = kUserHive);
    // True when stored and written to the file; false when it could not be
    // written (the value is still kept in memory) or the name is unusable.
    bool setRegistryInteger(const vexa::VXString& section, const vexa::VXString& name, int value,
                            int hive = kUserHive);
    bool setRegistryString(const vexa::VXString& section, const vexa::VXString& name,
                           const vexa::VXString& value, int hive = kUserHive);

    // The folder of the running executable (/proc/self/exe).
    static vexa::VXString executableFolder();
    static vexa::VXString executableName();
    // Folds "." and ".." steps and repeated "/" of an absolute path.
    static vexa::VXString normalizePath(const vexa::VXString& path);

    // The folders the resources are looked for in, in order.
    std::vector<vexa::VXString> resourceCandidates() const;
    static bool holdsResources(const vexa::VXString& folder);

private:
    void ensureLoaded();
    void dropSettings();
    bool store();

    vexa::VXString m_name;
    vexa::VXString m_productFolder;
    vexa::VXString m_programName;
    vexa::VXString m_programFolder;
    vexa::VXString m_configRoot;
    vexa::VXString m_dataRoot;
    vexa::VXValueAssocArray m_product{true};
    VXAppInfo m_info;

    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<vexa::VXIniFile> m_settings;
    bool m_writeFailed = false;
    // The file was there but could not be read: it is never written over.
    bool m_readFailed = false;
    // The last lookup of the resource folder and the folders it looked in.
    mutable vexa::VXString m_resourceKey;
    mutable vexa::VXString m_resourceFolder;
};

} // namespace util
