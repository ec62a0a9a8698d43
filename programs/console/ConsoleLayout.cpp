/*
 * Works out the console window's sizes and places as plain integer arithmetic. consoleGrid turns a
 * channel count into columns, rows and a scene list height, and the window size, pane fit and
 * button size build on that grid. No function touches a window; callers apply the results
 * themselves.
 */
#include "programs/console/ConsoleLayout.h"
#include <algorithm>

ConsoleGrid consoleGrid(int channels)
{
    switch (channels) {
    case 24: return {24, 86, 1};
    case 32: return {32, 86, 1};
    case 48: return {24, 128, 2};
    case 64: return {32, 128, 2};
    default: return {16, 86, 1};
    }
}

ConsoleSize consoleWindowSize(int channels, int frameWidth, int frameHeight, int captionHeight)
{
    const ConsoleGrid g = consoleGrid(channels);
    return {g.columns * 49 + 4 + 2 * frameWidth, g.sceneListHeight + g.rows * 416 + 84 + 2 * frameHeight + captionHeight};
}

ConsoleHeaderPlaces consoleHeaderPlaces(int paneWidth, const std::vector<int>& leftWidths,
                                        const std::vector<int>& rightWidths, int centreWidth)
{
    ConsoleHeaderPlaces p;
    int x = kConsoleHeaderMargin;
    for (int w : leftWidths) {
        p.left.push_back(x);
        x += w + kConsoleHeaderGap;
    }
    x = paneWidth - kConsoleHeaderMargin;
    for (int w : rightWidths) {
        // x moves left by the width before it is stored: in a 788 wide pane two 32 wide buttons
        // land at 746 and 710.
        x -= w;
        p.right.push_back(x);
        x -= kConsoleHeaderGap;
    }
    p.centre = (paneWidth - centreWidth) / 2;
    return p;
}

ConsolePoint consoleFitPlace(ConsolePoint stored, ConsoleSize size, ConsoleArea area, ConsoleFrame frame)
{
    // The client corner's range that keeps the framed window inside.
    const int minX = area.x + frame.left, minY = area.y + frame.top;
    const int maxX = area.x + area.width - frame.right - size.width;
    const int maxY = area.y + area.height - frame.bottom - size.height;
    // The minimum is applied last, so it wins when the window is larger than the area and maxX or
    // maxY falls below it.
    return {std::max(minX, std::min(stored.x, maxX)), std::max(minY, std::min(stored.y, maxY))};
}

ConsolePaneFit consolePaneFit(int channels, int clientHeight, int sceneContent, int deviceTop, int devicePitch,
                              int deviceRows)
{
    const ConsoleGrid g = consoleGrid(channels);
    const ConsoleSize designed = consoleWindowSize(channels);
    const int bars = 2 * kConsolePaneGap;
    const int pitch = std::max(1, devicePitch);
    const int rows = std::max(1, deviceRows);
    const int fixed = kConsoleHeaderHeight + bars;
    ConsolePaneFit f{};
    // At least one whole row of faders; the scene list gives way first.
    const int wanted = std::max(g.sceneListHeight, sceneContent);
    // 48 channels in 850 pixels, two rows 416 apart starting at 20, scene content 128: the scene
    // list keeps 128, 646 remain, one row shows, and the window becomes 56 + 128 + 436 = 620 high.
    f.sceneHeight = std::min(wanted, std::max(kConsoleMinSceneHeight, clientHeight - fixed - deviceTop - pitch));
    const int room = clientHeight - fixed - f.sceneHeight - deviceTop;
    f.deviceRowsShown = std::clamp(room / pitch, 1, rows);
    f.deviceHeight = deviceTop + f.deviceRowsShown * pitch;
    f.windowHeight = fixed + f.sceneHeight + f.deviceHeight;
    f.fits = f.deviceRowsShown == rows && sceneContent <= g.sceneListHeight && designed.height <= clientHeight;
    if (f.fits) {
        f.sceneHeight = g.sceneListHeight;
        f.windowHeight = designed.height;
        // The device pane takes the rest, so header, bars and panes add up to the designed height.
        f.deviceHeight = designed.height - fixed - f.sceneHeight;
    }
    return f;
}

bool consoleSmallHeaderButtons(int channels) { return consoleGrid(channels).columns == 16; }

const std::vector<int>& consoleModeValues()
{
    static const std::vector<int> values{16, 24, 32, 48, 64};
    return values;
}

int consoleModeIndex(int stored)
{
    int index = 0;
    // 64 is left out, so the index never passes 4, the last of consoleModeValues; 33 gives 3, the
    // 48 mode.
    for (int v : {16, 24, 32, 48})
        if (v < stored) ++index;
    return index;
}
