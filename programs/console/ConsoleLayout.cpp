#include "programs/console/ConsoleLayout.h"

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
        x -= w;
        p.right.push_back(x);
        x -= kConsoleHeaderGap;
    }
    p.centre = (paneWidth - centreWidth) / 2;
    return p;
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
    for (int v : {16, 24, 32, 48})
        if (v < stored) ++index;
    return index;
}
