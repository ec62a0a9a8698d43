// VXString: the system's string, UTF-8 text on top of std::string.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexa {

class VXString : public std::string {
public:
    enum CaseMode { CaseSensitive = 0, CaseInsensitive = 1 };

    VXString() = default;
    VXString(const char* text) : std::string(text ? text : "") {}
    VXString(const char* text, size_t n) : std::string(text ? text : "", text ? n : 0) {}
    VXString(const std::string& s) : std::string(s) {}
    VXString(std::string&& s) : std::string(std::move(s)) {}
    VXString(std::string_view s) : std::string(s) {}
    // Wide text is converted to UTF-8.
    VXString(const wchar_t* text);
    VXString(const std::wstring& text);
    VXString(const VXString&) = default;
    VXString(VXString&&) noexcept = default;
    VXString& operator=(const VXString&) = default;
    VXString& operator=(VXString&&) noexcept = default;
    VXString& operator=(const char* text) { assign(text ? text : ""); return *this; }
    VXString& operator=(const std::string& s) { assign(s); return *this; }

    VXString& operator+=(const char* text) { if (text) append(text); return *this; }
    VXString& operator+=(const std::string& s) { append(s); return *this; }
    VXString& operator+=(char c) { push_back(c); return *this; }
    VXString& operator+=(int value);

    // 0 when equal without regard to ASCII case; <0 / >0 as strcmp.
    int compareNoCase(std::string_view other) const;
    bool equalsNoCase(std::string_view other) const { return compareNoCase(other) == 0; }
    bool startsWith(std::string_view prefix, CaseMode mode = CaseSensitive) const;
    bool endsWith(std::string_view suffix, CaseMode mode = CaseSensitive) const;
    bool contains(std::string_view text, CaseMode mode = CaseSensitive) const;
    bool isEmpty() const { return empty(); }

    VXString left(size_t n) const { return VXString(substr(0, n)); }
    VXString mid(size_t start, size_t n = npos) const {
        return start >= size() ? VXString() : VXString(substr(start, n));
    }
    VXString& remove(size_t index, size_t count);
    VXString trimmed() const;
    VXString toLower() const;
    VXString toUpper() const;

    // printf-style; replaces the contents. Returns *this.
    VXString& format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    VXString& vformat(const char* fmt, va_list args);
    // Format taken from the string-resource table (see VXString::setResource).
    VXString& format(unsigned resourceId, ...);
    // Loads a string resource; false when the number has no text.
    bool load(unsigned resourceId);
    // Registers resource text (programs fill their tables at start-up).
    static void setResource(unsigned resourceId, const char* text);

    static VXString valueOf(int value);
    static VXString valueOf(unsigned value);
    static VXString valueOf(double value);
    // Base-10 parse; `ok` (when given) tells whether the whole text was a number.
    int32_t toInt32(bool* ok = nullptr) const;

    std::wstring w_str() const;
};

inline VXString operator+(const VXString& a, const VXString& b) { VXString r(a); r.append(b); return r; }
inline VXString operator+(const VXString& a, const char* b) { VXString r(a); r += b; return r; }
inline VXString operator+(const char* a, const VXString& b) { VXString r(a); r.append(b); return r; }

// ASCII helpers shared by the parsers (names in files are matched without
// regard to ASCII case only).
inline char vxLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
inline bool vxEqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && vxLowerAscii(a[i]) != vxLowerAscii(b[i])) return false;
    return true;
}
// 0-15 for a hexadecimal digit, -1 otherwise.
inline int vxHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Format helper returning a new string.
VXString vxFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Text made safe to stand in HTML (message boxes, the channel map): names
// from files show as written and cannot add markup.
VXString vxHtmlEscape(std::string_view text);

} // namespace vexa

template <>
struct std::hash<vexa::VXString> {
    size_t operator()(const vexa::VXString& s) const noexcept { return std::hash<std::string>()(s); }
};
