// The order of the scene and effect lists (the order dialogs' Save).
#include <algorithm>
#include "manager/Kestlib.h"

// The given order is merged into the list and never decides what it holds: unknown pointers and
// repeats are skipped, left-out scenes follow in their present order. With A, B, C listed, an
// order of C, X, C gives C, A, B.
unsigned Kestlib::sceneSetOrder(int kind, const std::vector<DMXScene*>& order)
{
    if (kind != 1 && kind != 2) return vexa::VX_E_INVALID;
    vexa::VXList<DMXScene*>& list = kind == 1 ? m_scenes : m_effects;
    vexa::VXThreadMutexGuard app(m_appLock);
    std::vector<DMXScene*> now;
    for (auto it = list.iterator(false); it.hasNext();) now.push_back(it.next());
    std::vector<DMXScene*> next;
    for (DMXScene* s : order)
        if (std::find(now.begin(), now.end(), s) != now.end() && std::find(next.begin(), next.end(), s) == next.end())
            next.push_back(s);
    for (DMXScene* s : now)
        if (std::find(next.begin(), next.end(), s) == next.end()) next.push_back(s);
    // Emptied and refilled under one write lock.
    list.lockForWriting(-1);
    list.clear();
    for (DMXScene* s : next) list.add(s, true);
    list.unlock();
    return 0;
}
