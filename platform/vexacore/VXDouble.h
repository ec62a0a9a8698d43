// VXDouble: a number parsed from text, locale-independent. The text is taken
// whole (blanks around it allowed); "2,5" is read as 2.5 when the text holds
// no '.', since people type the decimal comma of their locale. Anything else
// that is not a number gives 0 with isValid() false.
#pragma once
#include "platform/vexacore/VXString.h"

namespace vexa {

class VXDouble {
public:
    VXDouble() = default;
    explicit VXDouble(double value) : m_value(value), m_valid(true) {}
    explicit VXDouble(const VXString& text);
    explicit VXDouble(const char* text) : VXDouble(VXString(text)) {}

    double value() const { return m_value; }
    operator double() const { return m_value; }
    bool isValid() const { return m_valid; }
    // Shortest text that reads back to the same number.
    VXString toString() const;

private:
    double m_value = 0;
    bool m_valid = false;
};

} // namespace vexa
