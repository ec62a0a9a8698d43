// Colours of the model (0x00BBGGRR, 0xFFFFFFFF = no colour) and their text
// forms in show, template and controller files.
#pragma once
#include <cstdint>
#include "platform/vexacore/VXString.h"

#ifndef KEST_COLORREF_DEFINED
#define KEST_COLORREF_DEFINED
typedef uint32_t COLORREF;
#endif

constexpr COLORREF DMX_NO_COLOR = 0xFFFFFFFFu;

constexpr COLORREF DMXRgb(unsigned r, unsigned g, unsigned b) {
    return COLORREF((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr unsigned DMXRed(COLORREF c) { return c & 0xFF; }
constexpr unsigned DMXGreen(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr unsigned DMXBlue(COLORREF c) { return (c >> 16) & 0xFF; }

// Name of a colour: a table name ("red", "white" ...) when the colour has
// one, else "#RRGGBB". No colour (0xFFFFFFFF) is "none" when `forFile` is set
// (so it does not reload as black) and an empty text otherwise. Every 24-bit
// colour comes back unchanged through GetColorByName.
vexa::VXString GetColorName(COLORREF color, bool forFile = true);

// Colour of a name: table names without regard to case, "none", "#RRGGBB"
// and plain numbers (decimal or 0x...) as older files hold them; `def` for
// anything else.
COLORREF GetColorByName(const vexa::VXString& name, COLORREF def = 0);
