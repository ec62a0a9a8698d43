// The console window's fixed geometry, without Qt: its size per channel
// count, the command bar's button places and the settings dialog's modes.
#pragma once
#include <vector>

struct ConsoleGrid {
    int columns;
    int sceneListHeight;
    int rows;
};

// 16, 24 and 32 channels in one row, 48 and 64 in two; any other count is
// laid out as 16.
ConsoleGrid consoleGrid(int channels);

struct ConsoleSize {
    int width;
    int height;
};

// The pane heights of the main window, top to bottom.
constexpr int kConsoleHeaderHeight = 44;
constexpr int kConsoleDeviceListHeight = 200;

// The window's outer size: columns x 49 + 4 wide, scene list + rows x 416 +
// 84 high, plus the frame on both sides and the caption. Under Qt the window
// manager draws frame and caption outside the client area, so the programs
// pass 0 for them and get the client size.
ConsoleSize consoleWindowSize(int channels, int frameWidth = 0, int frameHeight = 0, int captionHeight = 0);

// Where the command bar's children go (all at y = kConsoleHeaderTop): the
// left ones from x 10 rightwards, the right ones from the right edge - 10
// leftwards (the first of `rightWidths` is the rightmost), 4 apart; the
// centre one centred.
constexpr int kConsoleHeaderTop = 10;
constexpr int kConsoleHeaderMargin = 10;
constexpr int kConsoleHeaderGap = 4;

struct ConsoleHeaderPlaces {
    std::vector<int> left;
    std::vector<int> right;
    int centre;
};

ConsoleHeaderPlaces consoleHeaderPlaces(int paneWidth, const std::vector<int>& leftWidths,
                                        const std::vector<int>& rightWidths, int centreWidth);

// A stored place for a window of `width` x `height` (client area), moved by
// the least that puts the whole framed window inside the screen's available
// area (the window's left, top, right and bottom frame given); a window
// larger than the area keeps its top-left corner at the area's.
struct ConsolePoint {
    int x;
    int y;
};
struct ConsoleArea {
    int x, y, width, height;
};
struct ConsoleFrame {
    int left, top, right, bottom;
};
ConsolePoint consoleFitPlace(ConsolePoint stored, ConsoleSize size, ConsoleArea area, ConsoleFrame frame);

// Pane heights for a screen lower than the window the channel count wants:
// the scene list gets the rows of buttons it holds at the window's width
// (`sceneContent`, never less than its table height), the device list whole
// rows of faders (`deviceTop` above the first row, `deviceRows` rows
// `devicePitch` apart), as many as fit below in `clientHeight`, at least one.
// `fits` tells whether everything is shown; then the table sizes stand.
struct ConsolePaneFit {
    bool fits;
    int sceneHeight;
    int deviceHeight;
    int deviceRowsShown;
    int windowHeight;   // client height: header + panes + the bars between them
};
constexpr int kConsolePaneGap = 6;
constexpr int kConsoleMinSceneHeight = 40;   // the title and one row of buttons
ConsolePaneFit consolePaneFit(int channels, int clientHeight, int sceneContent, int deviceTop, int devicePitch,
                              int deviceRows);

// Whether the trigger and beat buttons are made small (80 x 32, Arial 6):
// only in the 16-column window, where they would not fit otherwise.
bool consoleSmallHeaderButtons(int channels);
constexpr int kConsoleSmallButtonWidth = 80;
constexpr int kConsoleSmallButtonHeight = 32;
constexpr double kConsoleSmallButtonPoints = 6.0;

// The settings dialog's channel modes: 16, 24, 32, 48 and 64.
const std::vector<int>& consoleModeValues();
// The mode a stored count selects: how many of 16, 24, 32 and 48 lie below
// it (a stored 20 selects the 24-channel mode, anything up to 16 the first).
int consoleModeIndex(int storedChannels);
