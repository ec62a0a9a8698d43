// Window placement of top-level windows through the settings store.
//
// Values (integers) under "windows/" + program name, + "/" + window title for
// a secondary window: "visible", "xpos", "ypos", "width", "height", "state"
// (1 normal, 3 maximised; a minimised window is stored as 1).
// Restore: with width and height non-zero and state 1 or 3, the window gets
// the stored normal rectangle and is shown in that state when "visible" is
// set, else hidden; otherwise it is shown normally when "visible" is set,
// else hidden. Stored sizes beyond 16384 pixels are refused as damaged, and a
// rectangle that lies on no screen is moved onto the primary screen.
//
// Difference from Win32: the rectangle is the window's client geometry
// (frame and caption not included), as Qt reports it.
#pragma once
#include "platform/vexacore/VXString.h"
#include "platform/vexakit/VXAppConfig.h"
#include <functional>
#include <map>
#include <vector>

class QWidget;
class QSize;

// The settings the placement goes through (the application configuration's
// registry in the programs).
class VNPlacementStore {
public:
    virtual ~VNPlacementStore() = default;
    virtual int getInteger(const vexa::VXString& section, const vexa::VXString& name, int defaultValue) = 0;
    virtual void setInteger(const vexa::VXString& section, const vexa::VXString& name, int value) = 0;
};

// Over two functions, e.g. the application configuration's
// getRegistryInteger and setRegistryInteger.
class VNFunctionPlacementStore : public VNPlacementStore {
public:
    using Getter = std::function<int(const vexa::VXString& section, const vexa::VXString& name, int defaultValue)>;
    using Setter = std::function<void(const vexa::VXString& section, const vexa::VXString& name, int value)>;
    VNFunctionPlacementStore(Getter getter, Setter setter) : m_get(std::move(getter)), m_set(std::move(setter)) {}
    int getInteger(const vexa::VXString& s, const vexa::VXString& n, int d) override { return m_get ? m_get(s, n, d) : d; }
    void setInteger(const vexa::VXString& s, const vexa::VXString& n, int v) override { if (m_set) m_set(s, n, v); }

private:
    Getter m_get;
    Setter m_set;
};

// Over the application configuration's settings (the programs' store).
class VNAppConfigPlacementStore : public VNPlacementStore {
public:
    explicit VNAppConfigPlacementStore(util::VXAppConfig& config) : m_config(config) {}
    int getInteger(const vexa::VXString& s, const vexa::VXString& n, int d) override {
        return m_config.getRegistryInteger(s, n, d);
    }
    void setInteger(const vexa::VXString& s, const vexa::VXString& n, int v) override {
        m_config.setRegistryInteger(s, n, v);
    }

private:
    util::VXAppConfig& m_config;
};

class VNMemoryPlacementStore : public VNPlacementStore {
public:
    int getInteger(const vexa::VXString& section, const vexa::VXString& name, int defaultValue) override;
    void setInteger(const vexa::VXString& section, const vexa::VXString& name, int value) override;
    bool has(const vexa::VXString& section, const vexa::VXString& name) const;
    std::map<vexa::VXString, int> values;   // section + "\\" + name
};

// "windows/" + program [+ "/" + title].
vexa::VXString placementSection(const vexa::VXString& program, const vexa::VXString& title = {});

void restoreWindowPlacement(QWidget* window, VNPlacementStore& store, const vexa::VXString& section);
// Whether restoreWindowPlacement finds a rectangle to apply (a first start
// has none).
bool hasStoredPlacement(VNPlacementStore& store, const vexa::VXString& section);
// First show: at least `wanted` (but no larger than the screen's available
// area), centred in that area.
void placeCentred(QWidget* window, int wantedWidth, int wantedHeight);
// First show of a secondary window: beside `anchor` (right of it, else left
// of it), below `above` when given (the previous window of the same column),
// always inside the available area of the anchor's screen (a window larger
// than that area is made smaller first, so its bottom edge stays on it).
void placeBeside(QWidget* window, const QWidget* anchor, const QWidget* above = nullptr);
// The gap placeBeside leaves between windows.
constexpr int kPlacementGap = 8;
// First show of a program's floating windows: each one without a stored
// placement opens beside `main` (placeBeside), one below the other in the
// given order; a `main` without a stored placement either is moved over
// first, so that the column fits beside it on the screen.
struct VNFloatingWindow {
    QWidget* window;
    bool stored;
};
void placeFloatingColumn(QWidget* main, bool mainStored, const std::vector<VNFloatingWindow>& column);
// The frame around a top-level window, or, before a window manager framed
// it, the caption it is expected to get (so that windows placed one below
// the other leave room for the lower one's caption).
class QMargins;
QMargins expectedFrame(const QWidget* window);
// The client size a top-level window may have so that it, framed, fits the
// available area of the primary screen: `wanted` where it fits, else as much
// as fits (the frame estimated from the style when none is known yet).
QSize fitToScreen(const QSize& wanted);
void saveWindowPlacement(QWidget* window, VNPlacementStore& store, const vexa::VXString& section);
