// VXIniFile: an INI file of sections ("[name]") holding "key=value" lines.
// Lines starting with ';' or '#' are comments. Keys and values are trimmed; a
// value in double quotes keeps its blanks (the quotes are removed). Section
// and key names are matched without regard to ASCII case. A section keeps its
// entries in file order, duplicates included (the data file "controllers.ini"
// lists one entry per value whatever the key); getString gives the first.
// Text before the first section header belongs to the section "".
// save() is atomic: a temporary file in the same folder renamed over the old one.
#pragma once
#include <memory>
#include <utility>
#include <vector>
#include "platform/vexacore/VXString.h"
#include "platform/vexacore/VXValueArray.h"
#include "platform/vexacore/vexaroot.h"

namespace vexa {

class VXConfigKey {
public:
    explicit VXConfigKey(const VXString& name = "") : m_name(name) {}

    const VXString& name() const { return m_name; }
    int size() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }

    // True and `out` set when the key is present (first match).
    bool getString(const VXString& key, VXString& out) const;
    VXString getString(const VXString& key, const VXString& fallback) const;
    // The fallback also when the value is not a decimal (or 0x) integer.
    int getInteger(const VXString& key, int fallback) const;
    bool defined(const VXString& key) const;

    // Replaces the first entry of the key, or appends one. False (nothing
    // stored) when the key is empty or holds '=', '[', ']' or a line break,
    // or the value holds a line break or a NUL.
    bool setString(const VXString& key, const VXString& value);
    bool setInteger(const VXString& key, int value);
    // Removes every entry of the key; false when there was none.
    bool remove(const VXString& key);
    void clear() { m_entries.clear(); }

    // Entries in file order.
    const VXString& keyAt(int index) const;
    const VXString& valueAt(int index) const;
    VXStringArray keys() const;
    VXStringArray values() const;

    // Appends without replacing (used by the reader).
    void append(const VXString& key, const VXString& value) { m_entries.emplace_back(key, value); }

private:
    VXString m_name;
    std::vector<std::pair<VXString, VXString>> m_entries;
};

class VXIniFile {
public:
    static constexpr size_t kMaxFileSize = 4u << 20;

    VXIniFile() = default;
    // Loads at once when the path is not empty (see status()).
    explicit VXIniFile(const VXString& path);

    // VX_OK; VX_E_NOT_FOUND when it cannot be read; VX_E_TOO_LARGE over
    // kMaxFileSize. Replaces the contents. Malformed lines are skipped and
    // logged (VXLog::platform()).
    VXStatus load(const VXString& path);
    VXStatus parse(const VXString& text);
    // Writes every section; VX_E_FAILED (old file untouched) when it cannot.
    VXStatus save(const VXString& path) const;
    VXString toString() const;
    VXStatus status() const { return m_status; }
    void clear() { m_sections.clear(); }

    int getSectionCount() const { return int(m_sections.size()); }
    VXConfigKey* getSection(int index);
    // Null when missing.
    VXConfigKey* getSection(const VXString& name);
    const VXConfigKey* getSection(const VXString& name) const;
    // Creates a missing section at the end. Null for a name with '[', ']' or a
    // line break.
    VXConfigKey* addSection(const VXString& name);
    bool removeSection(const VXString& name);
    VXStringArray sectionNames() const;

    // Shortcuts over getSection/addSection.
    VXString getString(const VXString& section, const VXString& key, const VXString& fallback) const;
    int getInteger(const VXString& section, const VXString& key, int fallback) const;
    bool setString(const VXString& section, const VXString& key, const VXString& value);
    bool setInteger(const VXString& section, const VXString& key, int value);

private:
    std::vector<std::unique_ptr<VXConfigKey>> m_sections;
    VXStatus m_status = VX_OK;
};

} // namespace vexa
