// The contents of one button window of the remote: groups of scene or
// effect buttons in order of arrival, their layout, hit test and scroll
// range. No Qt: the window draws what this computes, and tests drive it
// with tables.
#pragma once
#include <vector>
#include "model/DMXColor.h"
#include "platform/vexacore/VXString.h"

struct RemoteRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const RemoteRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

class EffectListModel {
public:
    struct Button {
        int id = 0;
        vexa::VXString name;
        COLORREF textColour = 0;
        COLORREF bgColour = 0;
        int state = 0;   // 0 stopped, 1 starting, 2 running, 3 stopping
        RemoteRect rect;
    };
    struct Group {
        int id = 0;
        vexa::VXString name;
        COLORREF textColour = 0;
        COLORREF bgColour = 0;
        RemoteRect rect;
        std::vector<Button> buttons;
    };

    static constexpr int kGapX = 4;
    static constexpr int kGapY = 3;
    static constexpr int kButtonWidth = 96;
    static constexpr int kButtonHeight = 24;
    static constexpr int kFrameWidth = 2;
    static constexpr COLORREF kEvenGroup = 0x646464;
    static constexpr COLORREF kOddGroup = 0x505050;

    // Returns the group's index.
    int setGroup(int id, const vexa::VXString& name, COLORREF text, COLORREF bg, bool updateExisting);
    // Returns the button's index in its group; an unknown group is made
    // nameless with white text.
    int setButton(int groupId, int id, const vexa::VXString& name, int state, COLORREF text, COLORREF bg);
    // The group stays, even when it is left empty.
    void removeButton(int id);
    void clear();

    // Lays out the groups that have buttons in the client rectangle;
    // `lineHeight` is the height of one line of the names' font.
    void layout(const RemoteRect& client, int lineHeight);
    int contentWidth() const { return m_contentWidth; }
    int contentHeight() const { return m_contentHeight; }

    // The button under a client point at the given scroll offsets (the last
    // one found wins), or null.
    const Button* hit(int x, int y, int scrollX, int scrollY) const;
    const Button* find(int id) const;

    const std::vector<Group>& groups() const { return m_groups; }

    // The frame colour of a button state: 1 yellow, 2 green, 3 red, else black.
    static COLORREF frameColour(int state);

private:
    Group& groupFor(int id);
    COLORREF alternating() const { return m_groups.size() % 2 == 0 ? kEvenGroup : kOddGroup; }

    std::vector<Group> m_groups;
    int m_contentWidth = 0;
    int m_contentHeight = 0;
};

// A scroll bar's state: the range is 0 .. content / scale, the page the
// client extent / scale, and the position always within 0 .. max(0, range - page).
class RemoteScroll {
public:
    void update(int content, int client);
    // Sets the position, clamped; returns the position taken.
    int setPosition(int pos);
    int scrollBy(int delta) { return setPosition(m_pos + delta); }
    void reset() { m_pos = 0; }
    int position() const { return m_pos; }
    // In content pixels.
    int offset() const { return m_pos * m_scale; }
    int range() const { return m_range; }
    int page() const { return m_page; }
    int scale() const { return m_scale; }
    int maxPosition() const { return m_range - m_page > 0 ? m_range - m_page : 0; }

private:
    int m_scale = 1;
    int m_range = 0;
    int m_page = 0;
    int m_pos = 0;
};
