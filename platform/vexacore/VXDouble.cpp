/*
 * Parses the text as it stands first, and only on failure tries a single comma as the decimal
 * point.
 */
#include "platform/vexacore/VXDouble.h"

#include <algorithm>
#include "platform/vexacore/VXValue.h"

namespace vexa {

VXDouble::VXDouble(const VXString& text) {
    double d = 0;
    if (vxParseDouble(text, d)) {
        m_value = d;
        m_valid = true;
        return;
    }
    // "1,5" is retried as 1.5, while "1,2,3" and "1.234,5" stay invalid.
    if (text.find('.') == std::string::npos && std::count(text.begin(), text.end(), ',') == 1) {
        VXString dotted(text);
        dotted[dotted.find(',')] = '.';
        if (vxParseDouble(dotted, d)) {
            m_value = d;
            m_valid = true;
        }
    }
}

VXString VXDouble::toString() const {
    return vxDoubleToString(m_value);
}

} // namespace vexa
