/*
 * Polls the controller of each universe and compares the answers with those of the look before, so
 * that a lasting state is logged once and the caller learns whether anything differs. check
 * replaces the stored list; text and allReached only read it, so they are as fresh as the last
 * check.
 */
#include "manager/KestlibOutputState.h"

#include <algorithm>
#include "interfaces/DMXController.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"

namespace {

KestlibOutputState::Output look(DMXUniverse* u)
{
    KestlibOutputState::Output o;
    o.universe = u;
    o.universeName = u->name();
    DMXController* c = u->controller();
    o.controller = c;
    if (c) {
        o.reached = c->reached();
        // Each question is asked only when those before it said no, so at most one of the three
        // flags is set; none set means plainly not reached.
        o.held = !o.reached && c->heldElsewhere();
        o.refused = !o.reached && !o.held && c->accessRefused();
        o.controllerName = c->name().empty() ? c->typeAsString() : c->name();
    }
    return o;
}

void logChange(const KestlibOutputState::Output& now)
{
    const char* u = now.universeName.c_str();
    if (!now.controller)
        theAppLog.warning("Universe %s: no controller, its output goes nowhere", u);
    else if (now.reached)
        theAppLog.info("Universe %s: output reaches %s", u, now.controllerName.c_str());
    else if (now.held)
        theAppLog.warning("Universe %s: no output, %s is held by another program", u, now.controllerName.c_str());
    else if (now.refused)
        theAppLog.warning("Universe %s: no output, access to %s was refused (%s)", u, now.controllerName.c_str(),
                          KestlibOutputState::kAllowAccess);
    else
        theAppLog.warning("Universe %s: output lost, %s is not reached", u, now.controllerName.c_str());
}

} // namespace

bool KestlibOutputState::check()
{
    std::vector<Output> now;
    for (auto it = DMXUniverse::iterator(); it.hasNext();)
        if (DMXUniverse* u = it.next()) now.push_back(look(u));
    // The first look counts as a change even without universes, when both lists are empty. Names
    // are not compared, so a rename alone returns false.
    const bool changed = !m_looked || now != m_outputs;
    for (const Output& o : now) {
        auto before = std::find_if(m_outputs.begin(), m_outputs.end(),
                                   [&](const Output& b) { return b.universe == o.universe; });
        // The first look logs only what is wrong; later looks every change.
        const bool fresh = before == m_outputs.end();
        // A universe that appears after the first look is logged even when reached; one that went
        // away changes the result but gets no line.
        if ((fresh && (m_looked || !o.reached)) || (!fresh && !(*before == o))) logChange(o);
    }
    // Replaced only after the loop, which still needs the old list.
    m_outputs = std::move(now);
    m_looked = true;
    return changed;
}

bool KestlibOutputState::allReached() const
{
    // all_of is true for an empty list, hence the separate test.
    return !m_outputs.empty() && std::all_of(m_outputs.begin(), m_outputs.end(),
                                             [](const Output& o) { return o.reached; });
}

vexa::VXString KestlibOutputState::text() const
{
    // Also the answer before the first check.
    if (m_outputs.empty()) return "No controller";
    vexa::VXString out;
    for (const Output& o : m_outputs) {
        if (!out.empty()) out += "; ";
        if (!o.controller) out += "No controller";
        else if (o.reached) out += "Output: " + o.controllerName;
        else if (o.held) out += "No output: " + o.controllerName + " held by another program";
        else if (o.refused) out += "No output: " + o.controllerName + " access refused (" + kAllowAccess + ")";
        else out += "No output: " + o.controllerName + " not reached";
    }
    return out;
}
