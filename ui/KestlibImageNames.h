// The pictures the windows draw: file names by image slot and program kind,
// the other picture files the programs read, and the pixel size each is made
// in. Plain C++ (no Qt, no vexa) so that the picture generator in resources/
// and the tests share the one list with the image table.
//
// The windows take each picture's size as it loads or stretch it into their
// own rectangles; the sizes here are the rectangles those windows draw into,
// so the pictures are drawn 1:1 wherever the layout allows.
#pragma once

namespace kestpictures {

struct Size {
    int width;
    int height;
};

inline constexpr int kSlotCount = 53;
inline constexpr int kTitleSlot = 13;
inline constexpr int kKnobSlot = 33;
inline constexpr int kChannelTypeCount = 20;

// Slots 0..32; slot 13 (the title) depends on the program kind.
inline constexpr const char* kFixedSlotFiles[kKnobSlot] = {
    "Fader.jpg", "Dimmer.jpg", "NoTrigger.jpg", "Trigger.jpg",
    "Button-Settings.jpg", "Button-Power.jpg", "Button-Help.jpg", "Button-About.jpg",
    "Button-New.jpg", "Button-Open.jpg", "Button-Save.jpg", "Button-SaveAs.jpg", "Button-Map.jpg",
    nullptr,
    "Switch-Off.jpg", "Switch-On.jpg", "Color-Variable.jpg",
    "Button-Value-Left-Off.jpg", "Button-Value-Left-Fast-Off.jpg",
    "Button-Value-Right-Off.jpg", "Button-Value-Right-Fast-Off.jpg",
    "Button-Value-Up-Off.jpg", "Button-Value-Up-Fast-Off.jpg",
    "Button-Value-Down-Off.jpg", "Button-Value-Down-Fast-Off.jpg",
    "Button-Value-Left-On.jpg", "Button-Value-Left-Fast-On.jpg",
    "Button-Value-Right-On.jpg", "Button-Value-Right-Fast-On.jpg",
    "Button-Value-Up-On.jpg", "Button-Value-Up-Fast-On.jpg",
    "Button-Value-Down-On.jpg", "Button-Value-Down-Fast-On.jpg",
};

// Knob of each channel type (slot 33 + type).
inline constexpr const char* kKnobFiles[kChannelTypeCount] = {
    "Knob-Grey.jpg",     "Knob-Grey.jpg",      "Knob-White.jpg",  "Knob-Black.jpg",   "Knob-Cyan.jpg",
    "Knob-DarkCyan.jpg", "Knob-SkyBlue.jpg",   "Knob-Orange.jpg", "Knob-Lillac.jpg",  "Knob-Cyan.jpg",
    "Knob-DarkGreen.jpg", "Knob-Red.jpg",      "Knob-Green.jpg",  "Knob-Blue.jpg",    "Knob-White.jpg",
    "Knob-Cyan.jpg",     "Knob-DarkCyan.jpg",  "Knob-SkyBlue.jpg", "Knob-Cyan.jpg",   "Knob-DarkCyan.jpg",
};

// Title picture by program kind; any kind not listed is the manager's.
struct KindTitle {
    int kind;
    const char* file;
};
inline constexpr KindTitle kTitleFiles[] = {
    {20001, "TitleConsole.jpg"}, {20005, "TitleRGBConsole.jpg"}, {20003, "TitleTheatre.jpg"},
    {20004, "TitleDJ.jpg"},      {20002, "TitleManager.jpg"},
};
inline constexpr const char* kDefaultTitleFile = "TitleManager.jpg";

inline constexpr const char* titleFile(int kind)
{
    for (const KindTitle& t : kTitleFiles)
        if (t.kind == kind) return t.file;
    return kDefaultTitleFile;
}

// The file of a slot for a program kind; null outside 0..52.
inline constexpr const char* slotFile(int slot, int kind)
{
    if (slot < 0 || slot >= kSlotCount) return nullptr;
    if (slot == kTitleSlot) return titleFile(kind);
    if (slot >= kKnobSlot) return kKnobFiles[slot - kKnobSlot];
    return kFixedSlotFiles[slot];
}

// The size a slot's picture is made in ({0, 0} outside 0..52).
inline constexpr Size slotSize(int slot)
{
    if (slot < 0 || slot >= kSlotCount) return {0, 0};
    if (slot <= 1) return {45, 335};             // the whole slider, as a device window builds it
    if (slot <= 3) return {96, 24};              // the trigger button's default size
    if (slot <= 12) return {32, 32};             // command bar: 36-pixel pitch, 44-pixel bar
    if (slot == kTitleSlot) return {200, 32};
    if (slot <= 15) return {45, 45};             // full width of a switch control, square
    if (slot == 16) return {129, 42};            // a variable colour-mode cell
    if (slot < kKnobSlot) {
        // Pad buttons: left and right 30 x 16, up and down 16 x 30.
        int dir = ((slot - 17) % 8) / 2;         // 0 left, 1 right, 2 up, 3 down
        return dir < 2 ? Size{30, 16} : Size{16, 30};
    }
    return {19, 45};                             // the slider's knob rectangle
}

// Other pictures of the image folder.
inline constexpr const char* kAboutFile = "about.jpg";
inline constexpr Size kAboutSize = {400, 300};

// Window icons: resource folder + "icons/" + window or program name + ".ico".
inline constexpr const char* kIconFolder = "icons";
inline constexpr const char* kIconFiles[] = {
    "Master Faders.ico", "Scenes.ico", "Effects.ico", "Scenes and Effects.ico",
    "Kestrom.ico", "Kestdesk.ico", "Kesthue.ico", "Kestpilot.ico",
};
inline constexpr Size kIconSize = {32, 32};

// Device pictures (the device image folder); "Unknown.jpg" is the fallback.
inline constexpr const char* kUnknownDeviceFile = "Unknown.jpg";
inline constexpr const char* kDeviceFiles[] = {
    "Unknown.jpg", "ParCan.jpg", "MovingHead.jpg", "Scanner.jpg", "Dimmer.jpg", "LEDBar.jpg",
};
inline constexpr Size kDeviceSize = {88, 88};

// Masks (the mask folder), white where light passes.
inline constexpr const char* kMaskFiles[] = {
    "Spot.png", "Wash.png", "Beam.png", "Star.png",
};
inline constexpr Size kMaskSize = {64, 64};

} // namespace kestpictures
