// Colour names: every 24-bit colour reloads as itself, no colour is not black.
#include <gtest/gtest.h>
#include "model/DMXColor.h"

TEST(ColorNames, EveryColourRoundTrips) {
#ifdef NDEBUG
    const COLORREF step = 1;
#else
    // Debug and sanitizer builds take every 13th colour to stay quick; the
    // optimised build checks them all.
    const COLORREF step = 13;
#endif
    for (COLORREF c = 0; c <= 0xFFFFFF; c += step) {
        vexa::VXString name = GetColorName(c, true);
        if (GetColorByName(name, 0xDEADBEEF) != c) {
            ADD_FAILURE() << std::hex << c << " wrote " << name << " and read back "
                          << GetColorByName(name, 0xDEADBEEF);
            return;
        }
    }
}

TEST(ColorNames, SpecialValuesAndTexts) {
    EXPECT_EQ(GetColorName(DMX_NO_COLOR, true), "none");
    EXPECT_EQ(GetColorByName("none", 0), DMX_NO_COLOR);
    EXPECT_EQ(GetColorByName(GetColorName(0x01020304, true), 0), 0x01020304u);
    EXPECT_EQ(GetColorName(0x0000FF, true), "red");
    EXPECT_EQ(GetColorByName("RED", 5), 0x0000FFu);
    EXPECT_EQ(GetColorByName("Aqua", 5), 0xFFFF00u);
    EXPECT_EQ(GetColorByName("#FF8000", 5), 0x0080FFu);
    EXPECT_EQ(GetColorByName("#ff8000", 5), 0x0080FFu);
    EXPECT_EQ(GetColorByName("255", 5), 255u);
    for (const char* bad : {"", "#12345", "#GG0000", "#1234567", "no such colour", "-4", "99999999999"})
        EXPECT_EQ(GetColorByName(bad, 5), 5u) << bad;
}
