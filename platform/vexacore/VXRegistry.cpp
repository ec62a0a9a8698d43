/*
 * Keeps registry hives as trees of named nodes in memory and reads them through key handles. A
 * process-wide backend is installed with setBackend(); open() takes a shared reference to it, so
 * an open key keeps its backend alive even after another is installed. A key stores hive and path
 * rather than a node, and each read walks the tree again from the hive's root. The memory backend
 * does every walk under its own mutex.
 */
#include "platform/vexacore/VXRegistry.h"

#include <mutex>
#include <utility>

namespace vexa {

namespace {
std::mutex g_backendMutex;
std::shared_ptr<VXRegistryBackend> g_backend;


// Splits at either slash and drops empty parts: "/A//B\" gives A and B. An empty path gives no
// parts, which walk() resolves to the hive's root.
std::vector<VXString> components(const VXString& path) {
    std::vector<VXString> out;
    VXString part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!part.empty()) out.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) out.push_back(std::move(part));
    return out;
}

VXString joinPath(const VXString& a, const VXString& b) {
    if (a.empty()) return b;
    return a + "/" + b;
}
} // namespace

struct VXMemoryRegistryBackend::Node {
    VXString name;
    std::vector<std::unique_ptr<Node>> children;
    std::vector<std::pair<VXString, VXString>> values;
};

VXMemoryRegistryBackend::VXMemoryRegistryBackend() = default;
VXMemoryRegistryBackend::~VXMemoryRegistryBackend() = default;

// The caller must hold m_mutex, also while it uses the returned node. Without `create` a missing
// hive or part gives null and the tree is unchanged; with it the result is never null.
VXMemoryRegistryBackend::Node* VXMemoryRegistryBackend::walk(int hive, const VXString& path, bool create) {
    auto it = m_hives.find(hive);
    if (it == m_hives.end()) {
        if (!create) return nullptr;
        it = m_hives.emplace(hive, std::make_unique<Node>()).first;
    }
    Node* node = it->second.get();
    for (const VXString& part : components(path)) {
        Node* next = nullptr;
        for (auto& child : node->children)
            if (vxEqualsNoCase(child->name, part)) { next = child.get(); break; }
        if (!next) {
            if (!create) return nullptr;
            // Children are held by pointer, so growth of this vector does not move existing nodes.
            node->children.push_back(std::make_unique<Node>());
            next = node->children.back().get();
            // The first spelling stays: after "Audio" is created, "audio" finds the same node.
            next->name = part;
        }
        node = next;
    }
    return node;
}

void VXMemoryRegistryBackend::addKey(int hive, const VXString& path) {
    std::lock_guard<std::mutex> g(m_mutex);
    walk(hive, path, true);
}

void VXMemoryRegistryBackend::setString(int hive, const VXString& path, const VXString& name, const VXString& value) {
    std::lock_guard<std::mutex> g(m_mutex);
    Node* node = walk(hive, path, true);
    // Names match without regard to case, so a second write replaces the value but keeps the
    // name's first spelling.
    for (auto& v : node->values)
        if (vxEqualsNoCase(v.first, name)) { v.second = value; return; }
    node->values.emplace_back(name, value);
}

bool VXMemoryRegistryBackend::keyExists(int hive, const VXString& path) {
    std::lock_guard<std::mutex> g(m_mutex);
    return walk(hive, path, false) != nullptr;
}

bool VXMemoryRegistryBackend::subkeys(int hive, const VXString& path, VXStringArray& out) {
    std::lock_guard<std::mutex> g(m_mutex);
    Node* node = walk(hive, path, false);
    if (!node) return false;
    // Names are appended to whatever `out` already holds.
    for (auto& child : node->children) out.add(child->name);
    return true;
}

bool VXMemoryRegistryBackend::getString(int hive, const VXString& path, const VXString& name, VXString& out) {
    std::lock_guard<std::mutex> g(m_mutex);
    Node* node = walk(hive, path, false);
    if (!node) return false;
    for (auto& v : node->values)
        if (vxEqualsNoCase(v.first, name)) { out = v.second; return true; }
    return false;
}

bool VXMemoryRegistryBackend::valueNames(int hive, const VXString& path, VXStringArray& out) {
    std::lock_guard<std::mutex> g(m_mutex);
    Node* node = walk(hive, path, false);
    if (!node) return false;
    for (auto& v : node->values) out.add(v.first);
    return true;
}

void VXRegistryKey::setBackend(std::shared_ptr<VXRegistryBackend> backend) {
    std::lock_guard<std::mutex> g(g_backendMutex);
    g_backend = std::move(backend);
}

std::shared_ptr<VXRegistryBackend> VXRegistryKey::backend() {
    std::lock_guard<std::mutex> g(g_backendMutex);
    return g_backend;
}

VXStatus VXRegistryKey::open(int hive, const VXString& path) {
    // Closing first means that a failed open leaves the key closed, not on its former path.
    close();
    std::shared_ptr<VXRegistryBackend> b = backend();
    if (!b || !b->keyExists(hive, path)) return VX_E_NOT_FOUND;
    m_backend = std::move(b);
    m_hive = hive;
    m_path = path;
    return VX_OK;
}

void VXRegistryKey::close() {
    m_backend.reset();
    m_hive = 0;
    m_path.clear();
}

bool VXRegistryKey::getString(const VXString& name, VXString& out) const {
    return m_backend && m_backend->getString(m_hive, m_path, name, out);
}

VXString VXRegistryKey::getString(const VXString& name, const VXString& fallback) const {
    VXString v;
    // The fallback stands in only for a missing value or a closed key; a stored empty string is
    // returned as it is.
    return getString(name, v) ? v : fallback;
}

VXStringArray VXRegistryKey::subkeys() const {
    VXStringArray out;
    // The result is ignored: a closed key, or one whose path is not found, gives an empty array.
    if (m_backend) m_backend->subkeys(m_hive, m_path, out);
    return out;
}

VXStringArray VXRegistryKey::valueNames() const {
    VXStringArray out;
    if (m_backend) m_backend->valueNames(m_hive, m_path, out);
    return out;
}

VXStatus VXRegistryKey::openSubkey(const VXString& name, VXRegistryKey& out) const {
    if (!m_backend) {
        out.close();
        return VX_E_NOT_OPEN;
    }
    // The joined path is built before open() closes `out`, so a key can be passed as its own `out`
    // to step down a level.
    return out.open(m_hive, joinPath(m_path, name));
}

VXString vx_registry_getString(int hive, const VXString& key, const VXString& valueName, const VXString& fallback) {
    VXRegistryKey k;
    if (k.open(hive, key) != VX_OK) return fallback;
    return k.getString(valueName, fallback);
}

} // namespace vexa
