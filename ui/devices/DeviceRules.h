// The numbers behind the device windows, without Qt: the plan of a device
// window, the value <-> pixel mappings of the sliders, the grids' layouts
// (text measured by a function the caller passes), the pan/tilt pad's
// arithmetic, the lamp's pie and the RGB presets. The widgets only draw and
// forward the mouse to these.
#pragma once
#include "manager/Kestlib.h"
#include "platform/vexacore/VXString.h"
#include "platform/vexaframe/VFTypes.h"
#include <functional>
#include <vector>

namespace devrules {

// Flag word of a device window.
constexpr unsigned kPicture = 0x1, kName = 0x2, kSliders = 0x4, kSpecial = 0x8, kNoSelect = 0x80000000u;

// Channel types the windows look at.
enum ChannelType {
    Fixed = 1, Dimmer = 2, Mode = 3, Pan = 4, Tilt = 5, Switch = 7, ColorMode = 8, Shutter = 9,
    Red = 11, Green = 12, Blue = 13, PanFine = 15, TiltFine = 16, PanTiltSpeed = 17, PanSpeed = 18, TiltSpeed = 19
};

constexpr int kControlWidth = 45, kControlHeight = 335, kWindowHeight = 337;
constexpr int kModeColumn = 135, kColorModeColumn = 45, kPadWidth = 180, kRGBWidth = 135;
constexpr int kControlsTop = 77;

// Background of a device (and master) window by state. While the devices
// of a scene or effect are chosen (`choosing`), a chosen (enabled) device is
// drawn in the selection colour and marked, the others plain grey.
constexpr COLORREF kSelectionColor = 0xC85A5A, kPlainColor = 0x646464, kCheckColor = 0xFFFFFF;
COLORREF bgColor(bool enabled, bool selected, bool choosing = false);
// The chosen mark in a picture area of that client rectangle: a badge in
// the selection colour in its top right corner, a white tick inside.
CRect chosenBadge(const CRect& client);

// ---- window plan ---------------------------------------------------------

// One channel as the plan sees it: its type and, for "Mode" and "Color Mode",
// the column count of its grid.
struct PlanChannel {
    int type = 0;
    int columns = 1;
};

enum class ControlKind { RGB, Mode, Switch, ColorMode, PanTilt };

struct PlannedControl {
    ControlKind kind;
    std::vector<int> channels;
    int x = 0;       // left edge inside the device window (top is kControlsTop)
    CSize size;
};

struct PlannedSlider {
    int channel;
    int x;
};

struct WindowPlan {
    CSize size;
    std::vector<PlannedControl> controls;   // in creation order
    std::vector<PlannedSlider> sliders;
    std::vector<bool> handled;              // per channel
};

// Channels as DMXDevice::getChannelCount(false) counts them (a virtual
// master is the last one, of type Dimmer). Every pan/tilt pad takes 180 and
// every unpaired pan, tilt (and, without a pad, extra) channel 45, so each
// control lands inside the window.
WindowPlan planDeviceWindow(const std::vector<PlanChannel>& channels, unsigned flags, bool console);

// ---- sliders -----------------------------------------------------------------

constexpr int kTrackLength = 249, kKnobHeight = 45, kKnobWidth = 19;

// The track of a tall slider in its client rectangle.
CRect sliderTrack(const CRect& client);
// Knob offset above the track bottom; 0 for an empty range, kept on the track.
int sliderKnobOffset(int value, int minimum, int maximum);
CRect sliderKnobRect(const CRect& client, int value, int minimum, int maximum);
// The value for a pointer at y while dragging with the grab offset.
int sliderDragValue(int pointerY, int grabOffset, const CRect& track, int minimum, int maximum);

// Small sliders (minimum 0). Horizontal when width > height.
constexpr int kSmallKnob = 5;
CRect smallSliderKnob(const CRect& client, int value, int maximum);
int smallSliderValue(CPoint point, const CRect& client, int maximum);

// A switch click: 0 when on, else 255.
int switchToggle(int value);

// ---- grids -------------------------------------------------------------------

struct GridRange {
    int start = 0, end = 255, type = 0;   // type 1 "Variable"
    vexa::VXString name;
    std::vector<COLORREF> colors;
    int select() const;
};

// Height of a text word-wrapped in the given width.
using MeasureText = std::function<int(const vexa::VXString& text, int width)>;

constexpr int kModeSliderHeight = 18, kModeGap = 1, kGridTop = 26;
constexpr int kColorModeGap = 3, kColorModeSliderHeight = 12;

struct GridCell {
    CRect cell;    // the text (mode) or colour (colour mode) cell
    CRect outer;   // mode: the cell with the bar below it; colour mode: the cell
    CRect bar;     // empty for a static range
};

int modeColumnCount(const std::vector<GridRange>& ranges, const MeasureText& measure);
// Cells of the mode grid in a client rectangle.
std::vector<GridCell> modeLayout(const std::vector<GridRange>& ranges, const CRect& client, const MeasureText& measure);

int colorModeColumnCount(const std::vector<GridRange>& ranges);
// Cells of the colour-mode grid below the header (area = client minus header).
std::vector<GridCell> colorModeLayout(const std::vector<GridRange>& ranges, const CRect& area, int columns);
// Strips of a static colour cell: one per colour (one without colours).
std::vector<CRect> colorStrips(const CRect& cell, int colorCount);

// Knob x of a variable range's bar; the bar's left for an empty range.
int gridKnobX(const CRect& bar, int value, int start, int end);
// The value for a pointer x on a variable range's bar (start for an empty range).
int gridDragValue(int pointerX, const CRect& bar, int start, int end);
// The entry under a point: first whose rectangle holds it, -1 when none.
int gridHit(const std::vector<GridCell>& cells, CPoint point, bool bars);

// ---- pan/tilt pad ------------------------------------------------------------

struct PadLayout {
    CRect pad, left, right, up, down, invertPan, invertTilt;
};
PadLayout padLayout(const CRect& client);
// 16-bit position of a point in the pad.
void padPosition(CPoint point, const CRect& pad, int& x16, int& y16);
// Coarse and fine into 16 bits; 32768 without the coarse channel.
int pad16(bool hasCoarse, int coarse, bool hasFine, int fine);
CRect padMarker(const CRect& pad, int pan16, int tilt16);
// One step of a button: the new value (kept in 0..65535); dir -1 or +1.
int padStep(int value16, int step, int dir);
int padNextStep(int step);
// The first step of a button.
inline int padFirstStep(bool hasFine) { return hasFine ? 1 : 256; }

// ---- lamp ------------------------------------------------------------------

struct PieSegment {
    double startDeg, spanDeg;   // from the top, anticlockwise
    CPoint start, end;          // the radial points on the box's rim
};
// The segments of n colours in a box; empty for n < 2.
std::vector<PieSegment> pieSegments(int n, const CRect& box);
// The lamp box in a picture area of the given client rectangle.
CRect lampBox(const CRect& client);
// The lamp's colours: the lit ones ("no colour" entries dropped).
std::vector<COLORREF> litColors(const std::vector<COLORREF>& colors);

// ---- RGB picker -------------------------------------------------------------

constexpr int kPresetCount = 18;
extern const COLORREF kPresets[kPresetCount];
CRect swatchRect(const CRect& client, int index);
// Top of slider k (0 red, 1 green, 2 blue) for a label font of text height h.
int rgbSliderTop(int k, int h);

// ---- save as template -----------------------------------------------------

// The first free file for a template name in a folder: the safe file name,
// then "-1", "-2" ... before ".xml".
vexa::VXString templatePath(const vexa::VXString& folder, const vexa::VXString& name,
                            const std::function<bool(const vexa::VXString& path)>& exists);

// ---- slider texts ----------------------------------------------------------

// Over a fader: the channel's name; a device's virtual master (the intensity
// of a device with colours and no dimmer) is the device's own master unless
// named, never taken for the grand master: it starts at 0, and a colour
// alone gives no light.
constexpr const char* kVirtualMasterTitle = "Dev. Master";
vexa::VXString sliderTitle(const vexa::VXString& channelName, bool virtualMaster);
// Under it: the DMX address, base + channel; the virtual master sends on no
// address of its own and says "virtual".
vexa::VXString sliderAddress(int base, int channel, bool virtualMaster);

// ---- remove ---------------------------------------------------------------

// The removal question (HTML): the device, then the scenes and effects that
// use it, playing ones marked, so that the user knows what the removal
// changes. At most kUsesShown are named, then how many more.
constexpr size_t kUsesShown = 12;
// `place` tells devices of the same name apart (devicePlace).
vexa::VXString removeDeviceQuestion(const vexa::VXString& name, const vexa::VXString& place,
                                    const std::vector<Kestlib::DeviceUse>& uses);
// A device as the removal questions name it: its name and the DMX channels
// it sends on (its real ones: the virtual master sends on none).
struct PlacedDevice {
    vexa::VXString name;
    bool patched = true;   // false: kept unpatched, driven on no channel
    int base = 0, channels = 0;
};
PlacedDevice placedDevice(const DMXDevice& device);
// "channel 5", "channels 5-12"; empty for none.
vexa::VXString deviceChannels(int base, int channels);
// Where a device is patched, as HTML: its universe and DMX channels
// ("universe <b>Stage</b>, channels 5-12").
vexa::VXString devicePlace(const vexa::VXString& universe, int base, int channels);
// The same for a universe: the devices that go with it (named with their
// channels, at most kUsesShown), then the scenes and effects that use any
// of them.
vexa::VXString removeUniverseQuestion(const vexa::VXString& name, const std::vector<PlacedDevice>& devices,
                                      const std::vector<Kestlib::DeviceUse>& uses);

}
