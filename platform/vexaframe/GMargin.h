// Four-sided margins (outside) and paddings (inside) in pixels.
#pragma once

struct GMargin {
    int left = 0, top = 0, right = 0, bottom = 0;
    constexpr GMargin() = default;
    constexpr GMargin(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    constexpr bool operator==(const GMargin&) const = default;
};

struct GPadding : GMargin {
    using GMargin::GMargin;
};
