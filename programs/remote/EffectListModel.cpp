/*
 * Keeps the button groups of one remote window, places them in rows and finds the button under a
 * point; RemoteScroll does the arithmetic of a scroll bar. Adding or updating entries does not
 * place them: rectangles and content size hold the result of the last layout(), which hit() relies
 * on.
 */
#include "programs/remote/EffectListModel.h"

int EffectListModel::setGroup(int id, const vexa::VXString& name, COLORREF text, COLORREF bg, bool updateExisting)
{
    for (size_t i = 0; i < m_groups.size(); ++i) {
        Group& g = m_groups[i];
        if (g.id != id) continue;
        if (updateExisting) {
            g.name = name;
            g.textColour = text;
            g.bgColour = bg;
        }
        return int(i);
    }
    // New groups alternate their backgrounds, whatever colour was passed,
    // so neighbouring groups stay apart.
    Group g;
    g.id = id;
    g.name = name;
    g.textColour = text;
    // Chosen before the push, so the count is the new group's index: the first group gets
    // kEvenGroup, the second kOddGroup.
    g.bgColour = alternating();
    m_groups.push_back(g);
    return int(m_groups.size() - 1);
}

// The reference points into m_groups and holds only until the next group is added.
EffectListModel::Group& EffectListModel::groupFor(int id)
{
    for (Group& g : m_groups)
        if (g.id == id) return g;
    Group g;
    g.id = id;
    g.textColour = 0xFFFFFF;
    g.bgColour = alternating();
    m_groups.push_back(g);
    return m_groups.back();
}

int EffectListModel::setButton(int groupId, int id, const vexa::VXString& name, int state, COLORREF text, COLORREF bg)
{
    // The id is looked up in this group only, so the same id in another group is a separate
    // button.
    Group& g = groupFor(groupId);
    size_t i = 0;
    while (i < g.buttons.size() && g.buttons[i].id != id) ++i;
    if (i == g.buttons.size()) {
        Button b;
        b.id = id;
        g.buttons.push_back(b);
    }
    Button& b = g.buttons[i];
    b.name = name;
    b.textColour = text;
    b.bgColour = bg;
    b.state = state;
    return int(i);
}

void EffectListModel::removeButton(int id)
{
    for (Group& g : m_groups) {
        for (auto it = g.buttons.begin(); it != g.buttons.end(); ++it) {
            if (it->id == id) {
                g.buttons.erase(it);
                // Leaves at once, as the erase invalidated the iterator; only the first match
                // goes.
                return;
            }
        }
    }
}

void EffectListModel::clear()
{
    m_groups.clear();
    m_contentWidth = 0;
    m_contentHeight = 0;
}

void EffectListModel::layout(const RemoteRect& client, int lineHeight)
{
    const int L = client.left, R = client.right;
    int y = client.top;
    for (Group& g : m_groups) {
        if (g.buttons.empty()) {
            g.rect = RemoteRect();
            continue;
        }
        g.rect.left = L;
        g.rect.right = R;
        g.rect.top = y;
        y += lineHeight + 2 * kGapY;
        int x = L + kGapX;
        for (Button& b : g.buttons) {
            // A client from 0 to 300 takes buttons at x = 4 and 104; the third would end at 300,
            // past 296, and wraps to x = 4, 27 pixels lower. The first of a row never wraps, so a
            // very narrow window still gets one column.
            if (x > L + kGapX && x + kButtonWidth > R - kGapX) {
                x = L + kGapX;
                y += kGapY + kButtonHeight;
            }
            b.rect = {x, y, x + kButtonWidth, y + kButtonHeight};
            x += kGapX + kButtonWidth;
        }
        if (x > L + kGapX) y += kButtonHeight;
        y += kGapY;
        g.rect.bottom = y;
    }
    m_contentWidth = R - L;
    m_contentHeight = y;
}

const EffectListModel::Button* EffectListModel::hit(int x, int y, int scrollX, int scrollY) const
{
    const Button* found = nullptr;
    for (const Group& g : m_groups)
        for (const Button& b : g.buttons)
            if (b.rect.contains(x + scrollX, y + scrollY)) found = &b;
    return found;
}

const EffectListModel::Button* EffectListModel::find(int id) const
{
    for (const Group& g : m_groups)
        for (const Button& b : g.buttons)
            if (b.id == id) return &b;
    return nullptr;
}

COLORREF EffectListModel::frameColour(int state)
{
    switch (state) {
    case 1: return 0x00FFFF;
    case 2: return 0x00FF00;
    case 3: return 0x0000FF;
    default: return 0x000000;
    }
}

void RemoteScroll::update(int content, int client)
{
    if (content < 0) content = 0;
    if (client < 0) client = 0;
    // Keeps the range below 32768. Content 100000 gives scale 4 and range 25000; a client of 800
    // gives page 200, so the last position is 24800, an offset of 99200 pixels.
    m_scale = content / 32768 + 1;
    m_range = content / m_scale;
    m_page = client / m_scale;
    // Clamps the old position again, since the content may have shrunk or the window grown.
    setPosition(m_pos);
}

int RemoteScroll::setPosition(int pos)
{
    // Content shorter than the page scrolls nowhere: never below 0.
    if (pos > maxPosition()) pos = maxPosition();
    if (pos < 0) pos = 0;
    m_pos = pos;
    return m_pos;
}
