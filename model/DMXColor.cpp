/*
 * Turns model colours into text and back. GetColorName looks a colour up in a fixed table and
 * falls back to hex digits or, above 24 bits, to a plain number; GetColorByName accepts these
 * forms as well as the aliases. The table is the only state the two share: it is constant and in
 * 0xRRGGBB order, so fromRgb converts an entry before it is compared with, or returned as, a
 * COLORREF.
 */
#include "model/DMXColor.h"

#include "platform/vexacore/VXValue.h"

using vexa::VXString;

namespace {

struct NamedColor {
    const char* name;
    unsigned rgb; // 0xRRGGBB as people write it
};

// One name per colour: the writer takes the first entry of a colour, the
// reader accepts every entry (the aliases come after their main name).
constexpr NamedColor kColors[] = {
    {"black", 0x000000},       {"white", 0xFFFFFF},       {"red", 0xFF0000},
    {"lime", 0x00FF00},        {"blue", 0x0000FF},        {"yellow", 0xFFFF00},
    {"cyan", 0x00FFFF},        {"magenta", 0xFF00FF},     {"silver", 0xC0C0C0},
    {"gray", 0x808080},        {"maroon", 0x800000},      {"olive", 0x808000},
    {"green", 0x008000},       {"purple", 0x800080},      {"teal", 0x008080},
    {"navy", 0x000080},        {"orange", 0xFFA500},      {"pink", 0xFFC0CB},
    {"brown", 0xA52A2A},       {"gold", 0xFFD700},        {"violet", 0xEE82EE},
    {"indigo", 0x4B0082},      {"darkred", 0x8B0000},     {"darkgreen", 0x006400},
    {"darkblue", 0x00008B},    {"lightblue", 0xADD8E6},   {"lightgreen", 0x90EE90},
    {"skyblue", 0x87CEEB},     {"turquoise", 0x40E0D0},   {"salmon", 0xFA8072},
    {"coral", 0xFF7F50},       {"crimson", 0xDC143C},     {"lavender", 0xE6E6FA},
    {"beige", 0xF5F5DC},       {"khaki", 0xF0E68C},       {"chocolate", 0xD2691E},
    {"tan", 0xD2B48C},         {"orchid", 0xDA70D6},      {"plum", 0xDDA0DD},
    {"darkorange", 0xFF8C00},  {"lightyellow", 0xFFFFE0}, {"steelblue", 0x4682B4},
    {"royalblue", 0x4169E1},   {"deepskyblue", 0x00BFFF}, {"limegreen", 0x32CD32},
    {"forestgreen", 0x228B22}, {"hotpink", 0xFF69B4},     {"deeppink", 0xFF1493},
    {"tomato", 0xFF6347},      {"lightgray", 0xD3D3D3},   {"darkgray", 0xA9A9A9},
    // aliases, read only
    {"aqua", 0x00FFFF},        {"fuchsia", 0xFF00FF},     {"grey", 0x808080},
    {"lightgrey", 0xD3D3D3},   {"darkgrey", 0xA9A9A9},
};
constexpr const char* kNoColorName = "none";

// Swaps red and blue: orange, 0xFFA500, becomes 0x0000A5FF. The shifted arguments still carry
// higher bits, which DMXRgb masks off.
constexpr COLORREF fromRgb(unsigned rgb) { return DMXRgb(rgb >> 16, rgb >> 8, rgb); }


} // namespace

VXString GetColorName(COLORREF color, bool forFile) {
    // Tested first, since DMX_NO_COLOR is itself above 0xFFFFFF and would otherwise be written as
    // a number.
    if (color == DMX_NO_COLOR) return forFile ? VXString(kNoColorName) : VXString();
    // Not a 24-bit colour: kept as its number so that it still reloads.
    if (color > 0xFFFFFFu) return vexa::vxFormat("0x%08X", color);
    for (const NamedColor& c : kColors)
        if (fromRgb(c.rgb) == color) return VXString(c.name);
    // Room for seven characters and the terminating zero. 0x0000A5FE, for example, has no table
    // entry and gives "#FEA500".
    char buf[8];
    static const char digits[] = "0123456789ABCDEF";
    unsigned r = DMXRed(color), g = DMXGreen(color), b = DMXBlue(color);
    buf[0] = '#';
    buf[1] = digits[r >> 4]; buf[2] = digits[r & 15];
    buf[3] = digits[g >> 4]; buf[4] = digits[g & 15];
    buf[5] = digits[b >> 4]; buf[6] = digits[b & 15];
    buf[7] = 0;
    return VXString(buf);
}

COLORREF GetColorByName(const VXString& name, COLORREF def) {
    VXString text = name.trimmed();
    if (text.isEmpty()) return def;
    if (text[0] == '#') {
        if (text.size() != 7) return def;
        unsigned rgb = 0;
        for (size_t i = 1; i < 7; ++i) {
            int d = vexa::vxHexDigit(text[i]);
            if (d < 0) return def;
            rgb = rgb << 4 | unsigned(d);
        }
        return fromRgb(rgb);
    }
    if (text.equalsNoCase(kNoColorName)) return DMX_NO_COLOR;
    for (const NamedColor& c : kColors)
        if (text.equalsNoCase(c.name)) return fromRgb(c.rgb);
    // Parsed in 64 bits, so that 0xFFFFFFFF fits while negative and larger numbers are refused.
    // The number is already in COLORREF order and is not swapped: "255" is red, while "#0000FF" is
    // blue.
    int64_t number = 0;
    if (vexa::vxParseInt64(text, number) && number >= 0 && number <= int64_t(DMX_NO_COLOR))
        return COLORREF(number);
    return def;
}
