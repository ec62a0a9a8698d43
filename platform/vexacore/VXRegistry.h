// The registry stand-in. VXRegistryKey reads a registry-shaped tree of keys
// ("/"-separated paths; "\" is accepted too) holding named string values,
// through a backend that a platform layer installs. Until one is installed
// the registry is empty: every key fails to open and every value reads as
// its default. Key paths and value names are matched without regard to case,
// as the registry does.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXValueArray.h"
#include "platform/vexacore/vexaroot.h"

namespace vexa {

enum VXRegistryHive : int {
    VX_HIVE_CURRENT_USER = 1,  // settings (the programs use VXAppConfig for these)
    VX_HIVE_LOCAL_MACHINE = 2, // the machine's device tree
};

class VXRegistryBackend {
public:
    virtual ~VXRegistryBackend() = default;
    // True when the key exists.
    virtual bool keyExists(int hive, const VXString& path) = 0;
    // Names of the subkeys, in the backend's order; false when the key is missing.
    virtual bool subkeys(int hive, const VXString& path, VXStringArray& out) = 0;
    // True and `out` set when the key has that value.
    virtual bool getString(int hive, const VXString& path, const VXString& name, VXString& out) = 0;
    // Names of the values of a key; false when the key is missing.
    virtual bool valueNames(int hive, const VXString& path, VXStringArray& out) { return false; }
};

// A tree held in memory: for tests, and for platform layers that build the
// tree once (subkeys keep the order they were added in).
class VXMemoryRegistryBackend : public VXRegistryBackend {
public:
    VXMemoryRegistryBackend();
    ~VXMemoryRegistryBackend() override;
    // Creates the key and its missing parents.
    void addKey(int hive, const VXString& path);
    // Creates the key as needed and sets the value.
    void setString(int hive, const VXString& path, const VXString& name, const VXString& value);

    bool keyExists(int hive, const VXString& path) override;
    bool subkeys(int hive, const VXString& path, VXStringArray& out) override;
    bool getString(int hive, const VXString& path, const VXString& name, VXString& out) override;
    bool valueNames(int hive, const VXString& path, VXStringArray& out) override;

private:
    struct Node;
    Node* walk(int hive, const VXString& path, bool create);
    std::mutex m_mutex;
    std::map<int, std::unique_ptr<Node>> m_hives;
};

class VXRegistryKey {
public:
    // Installs the backend every key reads through (null = the empty registry).
    // Keys opened earlier keep the backend they were opened with.
    static void setBackend(std::shared_ptr<VXRegistryBackend> backend);
    static std::shared_ptr<VXRegistryBackend> backend();

    VXRegistryKey() = default;
    VXRegistryKey(int hive, const VXString& path) { open(hive, path); }

    // VX_OK, or VX_E_NOT_FOUND when the key does not exist.
    VXStatus open(int hive, const VXString& path);
    void close();
    bool isOpen() const { return m_backend != nullptr; }
    const VXString& path() const { return m_path; }
    int hive() const { return m_hive; }

    // True and `out` set when the value exists.
    bool getString(const VXString& name, VXString& out) const;
    VXString getString(const VXString& name, const VXString& fallback) const;
    // Subkey names in registry order (empty when not open).
    VXStringArray subkeys() const;
    int getSubkeyCount() const { return subkeys().size(); }
    VXStringArray valueNames() const;
    // Opens a subkey of this key.
    VXStatus openSubkey(const VXString& name, VXRegistryKey& out) const;

private:
    std::shared_ptr<VXRegistryBackend> m_backend;
    int m_hive = 0;
    VXString m_path;
};

// The string value `valueName` of the key, or `fallback` when the key or the
// value is missing.
VXString vx_registry_getString(int hive, const VXString& key, const VXString& valueName,
                               const VXString& fallback);

} // namespace vexa
