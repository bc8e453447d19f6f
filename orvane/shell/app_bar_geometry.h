#pragma once
// Where the open app bar lies in the window, in the window's pixels from its
// top left corner: a strip along the bottom edge, the left panel's elements
// from its left end and the right panel's as a group at its right end, each
// panel in its own order. A button is a box with its label; a separator a
// narrow gap with a line. The drawing and the pointer's hit test read the
// same rectangles.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "orvane/shell/dialog_geometry.h"

namespace app_bar_geometry {

using dialog_geometry::Rect;

constexpr float kBarHeight = 64.0f;
constexpr float kInset = 8.0f;
constexpr float kButtonWidth = 96.0f;
constexpr float kButtonHeight = 48.0f;
constexpr float kSeparatorWidth = 16.0f;
constexpr float kGap = 4.0f;

struct Element {
    int32_t id = -1;
    bool separator = false;
};

struct Placed {
    int32_t id = -1;
    bool separator = false;
    Rect rect;
};

struct Layout {
    Rect bar;
    std::vector<Placed> elements;  // the left panel's, then the right panel's
};

inline float WidthOf(const Element& e) { return e.separator ? kSeparatorWidth : kButtonWidth; }

inline Layout Of(const std::vector<Element>& left, const std::vector<Element>& right, int32_t windowWidth,
                 int32_t windowHeight)
{
    Layout l;
    const float width = static_cast<float>(std::max(0, windowWidth));
    const float height = std::min(kBarHeight, static_cast<float>(std::max(0, windowHeight)));
    l.bar = {0.0f, static_cast<float>(std::max(0, windowHeight)) - height, width, height};
    const float y = l.bar.y + std::max(0.0f, (height - kButtonHeight) / 2.0f);
    float x = kInset;
    for (const Element& e : left) {
        l.elements.push_back({e.id, e.separator, {x, y, WidthOf(e), kButtonHeight}});
        x += WidthOf(e) + kGap;
    }
    float group = 0.0f;
    for (const Element& e : right) group += WidthOf(e) + kGap;
    x = width - kInset - std::max(0.0f, group - kGap);
    for (const Element& e : right) {
        l.elements.push_back({e.id, e.separator, {x, y, WidthOf(e), kButtonHeight}});
        x += WidthOf(e) + kGap;
    }
    return l;
}

} // namespace app_bar_geometry
