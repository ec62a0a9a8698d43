// KestlibOutputState: what the windows show of the outputs. For every
// universe, its controller and whether that controller's output reaches the
// interface or the DMX server now (DMXController::isOpen: the drivers close
// on a failed write or a lost link, the DMX server controller reports its
// link; an output opened again after a failed write counts once a write has
// gone out, DMXController::writeFailed).
//
// The user-interface thread looks every few hundred milliseconds (check);
// each change is logged once, and a change tells the windows to redraw. Only
// that thread changes the rig, so it reads the universes without the lock.
#pragma once
#include <vector>
#include "platform/vexacore/VXString.h"

class DMXController;
class DMXUniverse;

class KestlibOutputState {
public:
    struct Output {
        const DMXUniverse* universe = nullptr;
        const DMXController* controller = nullptr;
        bool reached = false;   // the controller's output reaches its interface or server
        bool held = false;      // not reached: another program holds the interface
        bool refused = false;   // not reached: access to the interface was refused
        vexa::VXString universeName;
        vexa::VXString controllerName;
        bool operator==(const Output& o) const
        {
            return universe == o.universe && controller == o.controller && reached == o.reached && held == o.held &&
                   refused == o.refused;
        }
    };

    // Reads the state now; true when it differs from the last look. Logs a
    // line for every universe whose output changed.
    bool check();
    const std::vector<Output>& outputs() const { return m_outputs; }
    // One line for a window title: "Output: USB DMX #1", "No output: USB DMX
    // #1 not reached", "No output: USB DMX #1 held by another program", "No
    // output: USB DMX #1 access refused (...)", "No controller"; universes
    // joined by "; ".
    vexa::VXString text() const;
    // Whether every universe's output is reached (false without any).
    bool allReached() const;
    // Where a refused interface is allowed.
    static constexpr const char* kAllowAccess = "see \"Interface access\" in the README";

private:
    std::vector<Output> m_outputs;
    bool m_looked = false;
};
