// VXValue: a typed variant value. The text forms are locale-independent
// (to_chars/from_chars), so "2.5" stays "2.5" whatever setlocale says.
#pragma once
#include <cstdint>
#include "platform/vexacore/VXString.h"

namespace vexa {

class VXValue {
public:
    // The type tags double as the wire tags of the message codec (docs/protocol.md).
    enum Type : uint8_t { Null = 0, Int32 = 1, UInt32 = 2, Bool = 3, UInt8 = 4, Double = 5, String = 6 };

    VXValue() = default;
    VXValue(bool v) : m_type(Bool) { m_u.b = v; }
    VXValue(int v) : m_type(Int32) { m_u.i = v; }
    VXValue(unsigned v) : m_type(UInt32) { m_u.u = v; }
    VXValue(unsigned char v) : m_type(UInt8) { m_u.u8 = v; }
    VXValue(double v) : m_type(Double) { m_u.d = v; }
    VXValue(const char* v) : m_type(String), m_s(v) {}
    VXValue(const VXString& v) : m_type(String), m_s(v) {}
    VXValue(const std::string& v) : m_type(String), m_s(v) {}

    // The same as `*this = VXValue(v)`, in place: loaders fill millions of
    // these, and copying a fresh temporary stalls on its half-written union.
    void setInt32(int32_t v) {
        m_type = Int32;
        m_u.d = 0;
        m_u.i = v;
        m_s.clear();
    }

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Null; }
    bool isString() const { return m_type == String; }

    // Conversions. Text is parsed in the form toString writes; text that is not
    // a number converts to 0 (`ok`, when given, says whether it parsed).
    int32_t toInt32(bool* ok = nullptr) const;
    uint32_t toUInt32(bool* ok = nullptr) const;   // two's complement from negative ints
    double toDouble(bool* ok = nullptr) const;
    bool toBoolean(bool* ok = nullptr) const;      // "true"/"false", "1"/"0", numbers != 0
    uint8_t toUInt8(bool* ok = nullptr) const { return uint8_t(toUInt32(ok)); }
    VXString toString() const;

    bool operator==(const VXValue& other) const;
    bool operator!=(const VXValue& other) const { return !(*this == other); }

private:
    Type m_type = Null;
    union {
        bool b;
        int32_t i;
        uint32_t u;
        uint8_t u8;
        double d;
    } m_u{};
    VXString m_s;
};

// Shared text parsers (also used by the XML layer).
bool vxParseInt64(std::string_view text, int64_t& out);
bool vxParseDouble(std::string_view text, double& out);
VXString vxDoubleToString(double value);

} // namespace vexa
