/*
 * Turns INI text into sections of key and value pairs and back. load() reads the file and hands it
 * to parse(), which fills the sections line by line; save() writes the result of toString(). The
 * setters refuse names and values that would break the line format, while the reader appends
 * entries directly and so keeps duplicates. Comment lines are not stored, so loading and saving a
 * file drops them.
 */
#include "platform/vexacore/VXIniFile.h"

#include "platform/vexacore/VXFile.h"
#include "platform/vexacore/VXLog.h"

namespace vexa {

namespace {

bool hasLineBreak(const VXString& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Refuses keys that would read back differently: an '=' would end the key early, a leading ';' or
// '#' would make the line a comment, and outer blanks would be trimmed away.
bool validKey(const VXString& key) {
    VXString t = key.trimmed();
    return !t.empty() && t == key && key.find_first_of("=[]\r\n") == std::string::npos &&
           key.find('\0') == std::string::npos && key[0] != ';' && key[0] != '#';
}

bool validValue(const VXString& value) { return !hasLineBreak(value) && value.find('\0') == std::string::npos; }

bool validSectionName(const VXString& name) {
    return name.find_first_of("[]\r\n") == std::string::npos && name.find('\0') == std::string::npos &&
           name.trimmed() == name;
}

// Lets keyAt() and valueAt() return a reference even for an index out of range.
const VXString kEmpty;
} // namespace

bool VXConfigKey::getString(const VXString& key, VXString& out) const {
    for (const auto& e : m_entries) {
        if (vxEqualsNoCase(e.first, key)) {
            out = e.second;
            return true;
        }
    }
    return false;
}

// A key stored with an empty value counts as present and gives "", not the fallback.
VXString VXConfigKey::getString(const VXString& key, const VXString& fallback) const {
    VXString v;
    return getString(key, v) ? v : fallback;
}

int VXConfigKey::getInteger(const VXString& key, int fallback) const {
    VXString v;
    if (!getString(key, v)) return fallback;
    bool ok = false;
    int n = VXValue(v).toInt32(&ok);
    // Integers only: "1.5" or "true" are not integers here.
    int64_t whole = 0;
    // n comes from toInt32(); the second parse only confirms that the text is an integer, and
    // `whole` is not used.
    return ok && vxParseInt64(v, whole) ? n : fallback;
}

bool VXConfigKey::defined(const VXString& key) const {
    VXString v;
    return getString(key, v);
}

bool VXConfigKey::setString(const VXString& key, const VXString& value) {
    if (!validKey(key) || !validValue(value)) return false;
    // Replaces the entry that getString() would find; later duplicates stay. The stored spelling
    // of the key is kept: setting "MODE" to 2 over "Mode=1" gives "Mode=2".
    for (auto& e : m_entries) {
        if (vxEqualsNoCase(e.first, key)) {
            e.second = value;
            return true;
        }
    }
    m_entries.emplace_back(key, value);
    return true;
}

bool VXConfigKey::setInteger(const VXString& key, int value) { return setString(key, VXString::valueOf(value)); }

bool VXConfigKey::remove(const VXString& key) {
    size_t before = m_entries.size();
    std::erase_if(m_entries, [&](const auto& e) { return vxEqualsNoCase(e.first, key); });
    return m_entries.size() != before;
}

const VXString& VXConfigKey::keyAt(int index) const {
    return index >= 0 && size_t(index) < m_entries.size() ? m_entries[size_t(index)].first : kEmpty;
}

const VXString& VXConfigKey::valueAt(int index) const {
    return index >= 0 && size_t(index) < m_entries.size() ? m_entries[size_t(index)].second : kEmpty;
}

VXStringArray VXConfigKey::keys() const {
    VXStringArray out;
    for (const auto& e : m_entries) out.add(e.first);
    return out;
}

VXStringArray VXConfigKey::values() const {
    VXStringArray out;
    for (const auto& e : m_entries) out.add(e.second);
    return out;
}

VXIniFile::VXIniFile(const VXString& path) {
    if (!path.empty()) load(path);
}

VXStatus VXIniFile::load(const VXString& path) {
    // Cleared before reading, so a failed load leaves no sections and not the earlier contents.
    clear();
    std::string text;
    m_status = VXFile::readAll(path, text, kMaxFileSize);
    if (m_status == VX_E_TOO_LARGE)
        VXLog::platform().error("%s: larger than %zu bytes, not read", path.c_str(), kMaxFileSize);
    if (m_status != VX_OK) return m_status;
    return parse(text);
}

VXStatus VXIniFile::parse(const VXString& text) {
    clear();
    if (text.size() > kMaxFileSize) return m_status = VX_E_TOO_LARGE;
    std::string_view rest(text);
    // Null until a header is accepted; the first entry met while it is null goes to the section
    // "".
    VXConfigKey* section = nullptr;
    int lineNo = 0;
    int bad = 0;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        // For a last line without a line break nl is npos, and substr takes all that is left.
        std::string_view raw = rest.substr(0, nl);
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        ++lineNo;
        VXString line = VXString(raw).trimmed();
        // A byte-order mark (editors put one at the start; joined files
        // elsewhere) is not part of the line.
        while (line.startsWith("\xEF\xBB\xBF")) line = line.mid(3).trimmed();
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            // "[ a ]" gives "a", and "[]" gives the empty name, which is the unnamed section. A
            // header seen before returns its existing section, so entries of repeated headers are
            // joined.
            VXString name = close == std::string::npos ? VXString() : VXString(line.substr(1, close - 1)).trimmed();
            // Text after the ']' makes the header bad, even a comment as in "[a] ; note".
            if (close == std::string::npos || !VXString(line.substr(close + 1)).trimmed().empty() ||
                !(section = addSection(name))) {
                // The counter is shared with the warning for bad entries below, so one parse logs
                // at most ten lines in all.
                if (bad++ < 10) VXLog::platform().warning("INI line %d: bad section header", lineNo);
                // Keeps the entries that follow out of the section before the bad header; they go
                // to the section "".
                section = nullptr;
            }
            continue;
        }
        // Only the first '=' splits the line, so "a=b=c" is the key "a" with the value "b=c".
        size_t eq = line.find('=');
        VXString key = eq == std::string::npos ? VXString() : VXString(line.substr(0, eq)).trimmed();
        if (eq == std::string::npos || key.empty() || key.find_first_of("[]") != std::string::npos) {
            if (bad++ < 10) VXLog::platform().warning("INI line %d: not a key=value line", lineNo);
            continue;
        }
        VXString value = VXString(line.substr(eq + 1)).trimmed();
        // Takes off one pair of quotes, after trimming, so the blanks inside survive. The size
        // test keeps a value that is a single quote character as it is.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (!section) section = addSection("");
        // An entry holding a NUL is dropped without a warning and is not counted as bad.
        if (value.find('\0') == std::string::npos && key.find('\0') == std::string::npos) section->append(key, value);
    }
    return m_status = VX_OK;
}

VXString VXIniFile::toString() const {
    VXString out;
    auto entries = [&out](const VXConfigKey& s) {
        for (int i = 0; i < s.size(); ++i) {
            const VXString& v = s.valueAt(i);
            // Quotes a value that the reader would otherwise change: one with outer blanks, or one
            // that starts with a quote. The value "a" with its own quotes is written as ""a"", and
            // the reader takes off just the outer pair.
            bool quote = !v.empty() && (v.trimmed() != v || v.front() == '"');
            out += s.keyAt(i) + "=" + (quote ? "\"" + v + "\"" : v) + "\n";
        }
    };
    // The unnamed section is the text before the first header: it goes first
    // and never gets a "[]" header, which a reader would take as a section.
    for (const auto& s : m_sections)
        if (s->name().empty()) entries(*s);
    for (const auto& s : m_sections) {
        if (s->name().empty()) continue;
        // Puts a blank line between sections but none at the top of the file.
        if (!out.empty()) out += '\n';
        out += "[" + s->name() + "]\n";
        entries(*s);
    }
    return out;
}

VXStatus VXIniFile::save(const VXString& path) const { return VXFile::writeAtomic(path, toString()); }

VXConfigKey* VXIniFile::getSection(int index) {
    return index >= 0 && size_t(index) < m_sections.size() ? m_sections[size_t(index)].get() : nullptr;
}

VXConfigKey* VXIniFile::getSection(const VXString& name) {
    for (auto& s : m_sections)
        if (vxEqualsNoCase(s->name(), name)) return s.get();
    return nullptr;
}

const VXConfigKey* VXIniFile::getSection(const VXString& name) const {
    // Casting const away is allowed here because the lookup changes nothing.
    return const_cast<VXIniFile*>(this)->getSection(name);
}

// The pointer stays valid while other sections are added, since the vector holds each section
// through its own unique_ptr. It ends with removeSection() of that name, clear(), load() or
// parse().
VXConfigKey* VXIniFile::addSection(const VXString& name) {
    // The lookup ignores case, so adding "Main" when "main" exists returns "main" with its
    // entries.
    if (VXConfigKey* s = getSection(name)) return s;
    if (!validSectionName(name)) return nullptr;
    m_sections.push_back(std::make_unique<VXConfigKey>(name));
    return m_sections.back().get();
}

bool VXIniFile::removeSection(const VXString& name) {
    size_t before = m_sections.size();
    std::erase_if(m_sections, [&](const auto& s) { return vxEqualsNoCase(s->name(), name); });
    return m_sections.size() != before;
}

VXStringArray VXIniFile::sectionNames() const {
    VXStringArray out;
    for (const auto& s : m_sections) out.add(s->name());
    return out;
}

VXString VXIniFile::getString(const VXString& section, const VXString& key, const VXString& fallback) const {
    const VXConfigKey* s = getSection(section);
    return s ? s->getString(key, fallback) : fallback;
}

int VXIniFile::getInteger(const VXString& section, const VXString& key, int fallback) const {
    const VXConfigKey* s = getSection(section);
    return s ? s->getInteger(key, fallback) : fallback;
}

bool VXIniFile::setString(const VXString& section, const VXString& key, const VXString& value) {
    // Checked before addSection(), so that a refused key or value does not leave a new empty
    // section behind.
    if (!validKey(key) || !validValue(value)) return false;
    VXConfigKey* s = addSection(section);
    return s && s->setString(key, value);
}

bool VXIniFile::setInteger(const VXString& section, const VXString& key, int value) {
    return setString(section, key, VXString::valueOf(value));
}

} // namespace vexa
