/*
 * Converts a tagged value between numbers, booleans and text, with m_type choosing the union
 * member to read. Text goes through the two parsers here, which allow blanks around the number but
 * nothing left over after it. The caller's ok flag is optional, so each write to it is guarded.
 */
#include "platform/vexacore/VXValue.h"

#include <charconv>
#include <cmath>

namespace vexa {

namespace {
std::string_view trim(std::string_view v) {
    // The result is a view into the caller's text, valid only as long as that text is.
    size_t b = v.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    size_t e = v.find_last_not_of(" \t\r\n");
    return v.substr(b, e - b + 1);
}
} // namespace

bool vxParseInt64(std::string_view text, int64_t& out) {
    std::string_view v = trim(text);
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty()) return false;
    int base = 10;
    bool neg = false;
    if (v[0] == '-') { neg = true; v.remove_prefix(1); }
    // The length test keeps a bare "0x" out; it is then read as decimal, stops at the "x" and
    // fails. "-0x10" gives -16.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) { base = 16; v.remove_prefix(2); }
    uint64_t mag = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), mag, base);
    // Overflow shows in ec, leftover characters in ptr: "12ab" stops at the "a" and is refused.
    if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return false;
    if (neg) {
        // The negative range reaches one further than the positive one. That lowest value is
        // returned directly, because its magnitude does not fit int64_t and could not be negated.
        if (mag > uint64_t(INT64_MAX) + 1) return false;
        out = mag == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(mag);
    } else {
        if (mag > uint64_t(INT64_MAX)) return false;
        out = int64_t(mag);
    }
    return true;
}

bool vxParseDouble(std::string_view text, double& out) {
    std::string_view v = trim(text);
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty()) return false;
    double d = 0;
    // Also accepts "inf" and "nan", so callers that need an ordinary number test isfinite()
    // themselves.
    auto r = std::from_chars(v.data(), v.data() + v.size(), d);
    if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return false;
    out = d;
    return true;
}

VXString vxDoubleToString(double value) {
    char buf[64];
    // Writes the shortest text that reads back as the same double, whatever the locale: 0.1 gives
    // "0.1".
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return VXString(buf, size_t(r.ptr - buf));
}

int32_t VXValue::toInt32(bool* ok) const {
    if (ok) *ok = true;
    switch (m_type) {
    case Null: if (ok) *ok = false; return 0;
    case Bool: return m_u.b ? 1 : 0;
    case Int32: return m_u.i;
    // Keeps the bits, so 4294967295 becomes -1 and toUInt32() can turn it back unchanged.
    case UInt32: return int32_t(m_u.u);
    case UInt8: return m_u.u8;
    case Double:
        if (!std::isfinite(m_u.d)) { if (ok) *ok = false; return 0; }
        // Casting a double outside the target range is undefined, so it is clamped first, with ok
        // left true. Inside the range the fraction is cut: -2.9 gives -2.
        if (m_u.d >= 2147483647.0) return INT32_MAX;
        if (m_u.d <= -2147483648.0) return INT32_MIN;
        return int32_t(m_u.d);
    case String: {
        int64_t v = 0;
        if (vxParseInt64(m_s, v)) {
            // Text in the upper unsigned half behaves like a UInt32: "4294967295" gives -1.
            if (v > INT32_MAX && v <= int64_t(UINT32_MAX)) return int32_t(uint32_t(v));
            if (v > INT32_MAX || v < INT32_MIN) { if (ok) *ok = false; return v > 0 ? INT32_MAX : INT32_MIN; }
            return int32_t(v);
        }
        double d = 0;
        // Catches text with a fraction or exponent: "1e3" gives 1000 and "2.7" gives 2.
        if (vxParseDouble(m_s, d) && std::isfinite(d)) return VXValue(d).toInt32(ok);
        if (m_s.equalsNoCase("true")) return 1;
        if (m_s.equalsNoCase("false")) return 0;
        if (ok) *ok = false;
        return 0;
    }
    }
    return 0;
}

uint32_t VXValue::toUInt32(bool* ok) const {
    if (m_type == String) {
        int64_t v = 0;
        if (vxParseInt64(m_s, v)) {
            // Signed and unsigned 32-bit ranges both count as good, so "-1" gives 4294967295.
            // Beyond them the low 32 bits are still returned, with ok false: "4294967296" gives 0.
            if (ok) *ok = v >= INT32_MIN && v <= int64_t(UINT32_MAX);
            return uint32_t(v);
        }
    }
    if (m_type == Double) {
        if (ok) *ok = std::isfinite(m_u.d);
        if (!std::isfinite(m_u.d)) return 0;
        if (m_u.d >= 4294967295.0) return UINT32_MAX;
        // A negative double must not be cast straight to unsigned, so it passes through int32_t:
        // -1.0 gives 4294967295.
        if (m_u.d < 0) return uint32_t(int32_t(std::max(m_u.d, -2147483648.0)));
        return uint32_t(m_u.d);
    }
    return uint32_t(toInt32(ok));
}

double VXValue::toDouble(bool* ok) const {
    if (ok) *ok = true;
    switch (m_type) {
    case Null: if (ok) *ok = false; return 0;
    case Bool: return m_u.b ? 1 : 0;
    case Int32: return m_u.i;
    case UInt32: return m_u.u;
    case UInt8: return m_u.u8;
    case Double: return m_u.d;
    case String: {
        double d = 0;
        if (vxParseDouble(m_s, d)) return d;
        int64_t v = 0;
        // Reached by hexadecimal text, where the double parser stops at the "x": "0x10" gives 16.
        if (vxParseInt64(m_s, v)) return double(v);
        if (ok) *ok = false;
        return 0;
    }
    }
    return 0;
}

bool VXValue::toBoolean(bool* ok) const {
    if (ok) *ok = true;
    switch (m_type) {
    case Null: if (ok) *ok = false; return false;
    case Bool: return m_u.b;
    case Int32: return m_u.i != 0;
    case UInt32: return m_u.u != 0;
    case UInt8: return m_u.u8 != 0;
    case Double: return m_u.d != 0;
    case String: {
        // The words are tried before the number, and blanks around them are ignored.
        if (m_s.trimmed().equalsNoCase("true")) return true;
        if (m_s.trimmed().equalsNoCase("false")) return false;
        double d = 0;
        if (vxParseDouble(m_s, d)) return d != 0;
        if (ok) *ok = false;
        return false;
    }
    }
    return false;
}

VXString VXValue::toString() const {
    switch (m_type) {
    case Null: return VXString();
    case Bool: return VXString(m_u.b ? "true" : "false");
    case Int32: return VXString::valueOf(int(m_u.i));
    case UInt32: return VXString::valueOf(unsigned(m_u.u));
    case UInt8: return VXString::valueOf(unsigned(m_u.u8));
    case Double: return vxDoubleToString(m_u.d);
    case String: return m_s;
    }
    return VXString();
}

bool VXValue::operator==(const VXValue& other) const {
    // No conversion takes place: an Int32 of 1 and a UInt32 of 1 are unequal.
    if (m_type != other.m_type) return false;
    switch (m_type) {
    case Null: return true;
    case Bool: return m_u.b == other.m_u.b;
    case Int32: return m_u.i == other.m_u.i;
    case UInt32: return m_u.u == other.m_u.u;
    case UInt8: return m_u.u8 == other.m_u.u8;
    // Two NaNs count as equal here, unlike in plain C++, so a value holding NaN equals its own
    // copy.
    case Double: return m_u.d == other.m_u.d || (std::isnan(m_u.d) && std::isnan(other.m_u.d));
    case String: return m_s == other.m_s;
    }
    return false;
}

} // namespace vexa
