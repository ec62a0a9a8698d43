// Moving the selected rows of an ordered list one step or to either end, as
// the order dialogs and the scene editor's frame lists do. Pure: the caller
// applies the new order to its elements and rewrites its rows.
#pragma once
#include <algorithm>
#include <vector>

enum class RowMove { Up, Down, Top, Bottom };

struct RowMovePlan {
    // order[i] is the old row of the element that is now at row i.
    std::vector<int> order;
    // Rows selected afterwards, ascending.
    std::vector<int> selected;
    bool changed = false;
};

// `selected` may be in any order; rows outside 0 .. count-1 are ignored.
// Up/Down do nothing when a selected row is already at that end; the
// selection moves with its rows, Top and Bottom keep the rows' order.
inline RowMovePlan planRowMove(RowMove move, int count, std::vector<int> selected)
{
    RowMovePlan plan;
    if (count < 0)
        count = 0;
    selected.erase(std::remove_if(selected.begin(), selected.end(), [count](int r) { return r < 0 || r >= count; }),
                   selected.end());
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());

    std::vector<int> order(size_t(count), 0);
    std::vector<bool> mark(size_t(count), false);
    for (int i = 0; i < count; ++i)
        order[size_t(i)] = i;
    for (int r : selected)
        mark[size_t(r)] = true;

    auto swapRows = [&](int a, int b) {
        std::swap(order[size_t(a)], order[size_t(b)]);
        bool t = mark[size_t(a)];
        mark[size_t(a)] = mark[size_t(b)];
        mark[size_t(b)] = t;
        plan.changed = true;
    };
    auto moveRow = [&](int from, int to) {
        if (from == to)
            return;
        int element = order[size_t(from)];
        order.erase(order.begin() + from);
        mark.erase(mark.begin() + from);
        order.insert(order.begin() + to, element);
        mark.insert(mark.begin() + to, true);
        plan.changed = true;
    };

    if (!selected.empty()) {
        const int k = int(selected.size());
        switch (move) {
        case RowMove::Up:
            if (selected.front() >= 1)
                for (int r : selected)
                    swapRows(r, r - 1);
            break;
        case RowMove::Down:
            if (selected.back() < count - 1)
                for (int i = k - 1; i >= 0; --i)
                    swapRows(selected[size_t(i)], selected[size_t(i)] + 1);
            break;
        case RowMove::Top:
            // Moving the k-th selected row up to row k leaves every later
            // selected row where it was.
            for (int i = 0; i < k; ++i)
                moveRow(selected[size_t(i)], i);
            break;
        case RowMove::Bottom:
            for (int i = 0; i < k; ++i)
                moveRow(selected[size_t(k - 1 - i)], count - 1 - i);
            break;
        }
    }
    plan.order = std::move(order);
    for (int i = 0; i < count; ++i)
        if (mark[size_t(i)])
            plan.selected.push_back(i);
    return plan;
}

// Puts the elements into the plan's order (sizes must match).
template <class T>
std::vector<T> applyRowOrder(const std::vector<T>& elements, const std::vector<int>& order)
{
    std::vector<T> out;
    out.reserve(order.size());
    for (int from : order)
        out.push_back(elements[size_t(from)]);
    return out;
}
