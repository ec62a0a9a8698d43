/*
 * Converts, compares, searches, formats and parses strings held as UTF-8 bytes, and keeps a
 * process-wide table of texts looked up by number. Wide text comes in through appendUtf8 and goes
 * out through w_str, with U+FFFD put in place of what cannot be converted. The format functions
 * all end in vformat, which replaces the whole string. The table has its own mutex, while the
 * strings themselves have no lock.
 */
#include "platform/vexacore/VXString.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace vexa {

namespace {

bool equalRange(std::string_view a, std::string_view b, VXString::CaseMode mode) {
    if (a.size() != b.size()) return false;
    if (mode == VXString::CaseSensitive) return a == b;
    for (size_t i = 0; i < a.size(); ++i)
        if (vxLowerAscii(a[i]) != vxLowerAscii(b[i])) return false;
    return true;
}

// Mutex and table are built on first use, so setResource() also works from static initialisers in
// other files, whatever their order.
std::mutex& resourceMutex() { static std::mutex m; return m; }
std::map<unsigned, std::string>& resources() { static std::map<unsigned, std::string> r; return r; }

// The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
// Values above 0x10FFFF are written as U+FFFD.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) out.push_back(char(cp));
    else if (cp < 0x800) { out.push_back(char(0xC0 | (cp >> 6))); out.push_back(char(0x80 | (cp & 0x3F))); }
    else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12))); out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp <= 0x10FFFF) {
        out.push_back(char(0xF0 | (cp >> 18))); out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F))); out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        appendUtf8(out, 0xFFFD);
    }
}
} // namespace

VXString::VXString(const wchar_t* text) {
    if (!text) return;
    for (; *text; ++text) appendUtf8(*this, uint32_t(*text));
}

VXString::VXString(const std::wstring& text) {
    for (wchar_t c : text) appendUtf8(*this, uint32_t(c));
}

VXString& VXString::operator+=(int value) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    append(buf, r.ptr);
    return *this;
}

int VXString::compareNoCase(std::string_view other) const {
    size_t n = std::min(size(), other.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes of non-ASCII characters sort after ASCII ones. When one
        // text is the start of the other, the shorter comes first.
        unsigned char a = (unsigned char)vxLowerAscii((*this)[i]);
        unsigned char b = (unsigned char)vxLowerAscii(other[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    if (size() == other.size()) return 0;
    return size() < other.size() ? -1 : 1;
}

bool VXString::startsWith(std::string_view prefix, CaseMode mode) const {
    return size() >= prefix.size() && equalRange(std::string_view(*this).substr(0, prefix.size()), prefix, mode);
}

bool VXString::endsWith(std::string_view suffix, CaseMode mode) const {
    return size() >= suffix.size() &&
           equalRange(std::string_view(*this).substr(size() - suffix.size()), suffix, mode);
}

bool VXString::contains(std::string_view text, CaseMode mode) const {
    if (mode == CaseSensitive) return find(text) != npos;
    if (text.empty()) return true;
    if (text.size() > size()) return false;
    for (size_t i = 0; i + text.size() <= size(); ++i)
        if (equalRange(std::string_view(*this).substr(i, text.size()), text, mode)) return true;
    return false;
}

VXString& VXString::remove(size_t index, size_t count) {
    // erase() throws for an index beyond the end; the test turns that into no change. A count that
    // runs past the end is cut to what is there.
    if (index < size()) erase(index, count);
    return *this;
}

VXString VXString::trimmed() const {
    size_t b = find_first_not_of(" \t\r\n");
    if (b == npos) return VXString();
    size_t e = find_last_not_of(" \t\r\n");
    return VXString(substr(b, e - b + 1));
}

VXString VXString::toLower() const {
    VXString r(*this);
    for (char& c : r) c = vxLowerAscii(c);
    return r;
}

VXString VXString::toUpper() const {
    VXString r(*this);
    for (char& c : r) if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
}

// The result is built in a separate buffer and assigned last, so the format and its arguments may
// point into this string's own text.
VXString& VXString::vformat(const char* fmt, va_list args) {
    if (!fmt) { clear(); return *this; }
    char buf[512];
    va_list copy;
    // The first pass uses up its argument list, and a long result needs a second pass over `args`.
    va_copy(copy, args);
    int n = std::vsnprintf(buf, sizeof buf, fmt, copy);
    va_end(copy);
    if (n < 0) { clear(); return *this; }
    // `n` leaves out the terminator: 511 characters still fit the 512-byte buffer, while 512 need
    // the second pass with 513 bytes.
    if (size_t(n) < sizeof buf) { assign(buf, size_t(n)); return *this; }
    std::vector<char> big(size_t(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    assign(big.data(), size_t(n));
    return *this;
}

VXString& VXString::format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vformat(fmt, args);
    va_end(args);
    return *this;
}

VXString& VXString::format(unsigned resourceId, ...) {
    VXString fmt;
    // The text is copied out, so the table is not locked while formatting. An unknown id leaves
    // the format empty, and so the result.
    fmt.load(resourceId);
    va_list args;
    va_start(args, resourceId);
    vformat(fmt.c_str(), args);
    va_end(args);
    return *this;
}

bool VXString::load(unsigned resourceId) {
    std::lock_guard<std::mutex> lock(resourceMutex());
    auto it = resources().find(resourceId);
    if (it == resources().end()) { clear(); return false; }
    assign(it->second);
    return true;
}

void VXString::setResource(unsigned resourceId, const char* text) {
    std::lock_guard<std::mutex> lock(resourceMutex());
    resources()[resourceId] = text ? text : "";
}

VXString VXString::valueOf(int value) { VXString s; s += value; return s; }

VXString VXString::valueOf(unsigned value) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return VXString(buf, size_t(r.ptr - buf));
}

VXString VXString::valueOf(double value) {
    char buf[64];
    // Without a precision to_chars writes the shortest text that reads back as the same value,
    // whatever the locale: 0.1 gives "0.1".
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return VXString(buf, size_t(r.ptr - buf));
}

// The result and `ok` are separate answers: "12abc" returns 12 with ok false, and "3000000000"
// returns INT32_MAX with ok false. Text with no number, or one too big for 64 bits, returns 0.
int32_t VXString::toInt32(bool* ok) const {
    std::string_view v(*this);
    size_t b = v.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) { if (ok) *ok = false; return 0; }
    size_t e = v.find_last_not_of(" \t\r\n");
    v = v.substr(b, e - b + 1);
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    // Parsed in 64 bits so that values just outside the 32-bit range can be recognised and
    // clamped.
    int64_t value = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), value);
    bool good = r.ec == std::errc() && r.ptr == v.data() + v.size() && value >= INT32_MIN && value <= INT32_MAX;
    if (ok) *ok = good;
    if (r.ec != std::errc()) return 0;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

std::wstring VXString::w_str() const {
    std::wstring out;
    const unsigned char* p = (const unsigned char*)data();
    const unsigned char* end = p + size();
    while (p < end) {
        uint32_t cp = *p++;
        int extra = 0;
        if (cp >= 0xF0) { cp &= 0x07; extra = 3; }
        else if (cp >= 0xE0) { cp &= 0x0F; extra = 2; }
        else if (cp >= 0xC0) { cp &= 0x1F; extra = 1; }
        else if (cp >= 0x80) { out.push_back(wchar_t(0xFFFD)); continue; }
        bool bad = false;
        for (int i = 0; i < extra; ++i) {
            // The byte that breaks a sequence is not consumed and is decoded afresh: C3 41 gives
            // U+FFFD and then "A". A sequence cut off by the end gives one U+FFFD.
            if (p >= end || (*p & 0xC0) != 0x80) { bad = true; break; }
            cp = (cp << 6) | (*p++ & 0x3F);
        }
        out.push_back(bad ? wchar_t(0xFFFD) : wchar_t(cp));
    }
    return out;
}

VXString vxHtmlEscape(std::string_view text) {
    VXString out;
    out.reserve(text.size());
    // A single pass over the input, so the ampersands it writes are not escaped again.
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

VXString vxFormat(const char* fmt, ...) {
    VXString s;
    va_list args;
    va_start(args, fmt);
    s.vformat(fmt, args);
    va_end(args);
    return s;
}

} // namespace vexa
