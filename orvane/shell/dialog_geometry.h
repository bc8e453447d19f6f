#pragma once
// Where a page dialog lies in the window, in the window's pixels from its top
// left corner: one panel in the middle, its rows (a line of text or a text
// box each) from its top, and its buttons at its foot, on the right. The
// drawing and the pointer's hit test read the same rectangles.
//
//   input      the prompt, the text box;            OK, Cancel
//   question   the question;                        Yes, No
//   login      the user-name box, the password box; OK, Cancel
//   message    the caption, the text;               OK
//
// A blocking message (a report, show_message's text) is a panel of its own,
// wider, as tall as its lines need (within the window), with OK at its foot.

#include <algorithm>
#include <cstdint>

namespace dialog_geometry {

enum Kind : int32_t { kInput = 0, kQuestion = 1, kLogin = 2, kMessage = 3 };

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    bool Contains(float px, float py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

struct Layout {
    Rect panel;
    int32_t rowCount = 0;
    Rect rows[2];
    // Whether a row is a text box (else a line of text).
    bool rowIsBox[2] = {};
    int32_t buttonCount = 0;
    // The first button answers yes (OK, Yes), the second no (Cancel, No).
    Rect buttons[2];
};

constexpr float kPanelWidth = 420.0f;
constexpr float kWindowMargin = 8.0f;
constexpr float kPadding = 16.0f;
constexpr float kGap = 10.0f;
constexpr float kTextRowHeight = 22.0f;
constexpr float kBoxHeight = 28.0f;
constexpr float kButtonWidth = 96.0f;
constexpr float kButtonHeight = 30.0f;

inline Layout Of(Kind kind, int32_t windowWidth, int32_t windowHeight)
{
    Layout l;
    l.rowCount = kind == kQuestion ? 1 : 2;
    l.rowIsBox[0] = kind == kLogin;
    l.rowIsBox[1] = kind == kLogin || kind == kInput;
    l.buttonCount = kind == kMessage ? 1 : 2;

    float height = kPadding;
    for (int32_t i = 0; i < l.rowCount; ++i) height += (l.rowIsBox[i] ? kBoxHeight : kTextRowHeight) + kGap;
    height += kGap + kButtonHeight + kPadding;
    const float width = std::max(0.0f, std::min(kPanelWidth, static_cast<float>(windowWidth) - 2.0f * kWindowMargin));
    l.panel = {std::max(0.0f, (static_cast<float>(windowWidth) - width) / 2.0f),
               std::max(0.0f, (static_cast<float>(windowHeight) - height) / 2.0f), width, height};

    float y = l.panel.y + kPadding;
    for (int32_t i = 0; i < l.rowCount; ++i) {
        const float h = l.rowIsBox[i] ? kBoxHeight : kTextRowHeight;
        l.rows[i] = {l.panel.x + kPadding, y, std::max(0.0f, width - 2.0f * kPadding), h};
        y += h + kGap;
    }
    const float buttonY = l.panel.y + height - kPadding - kButtonHeight;
    float right = l.panel.x + width - kPadding;
    for (int32_t i = l.buttonCount - 1; i >= 0; --i) {
        l.buttons[i] = {right - kButtonWidth, buttonY, kButtonWidth, kButtonHeight};
        right -= kButtonWidth + kGap;
    }
    return l;
}

// A blocking message of `lineCount` lines of `lineHeight` pixels: at most
// as many as the window's height holds (`lines` says how many show, at
// least one).
struct MessageLayout {
    Rect panel;
    Rect text;
    Rect ok;
    int32_t lines = 0;
};

constexpr float kMessagePanelWidth = 600.0f;

inline MessageLayout OfMessage(int32_t lineCount, float lineHeight, int32_t windowWidth, int32_t windowHeight)
{
    MessageLayout m;
    const float width =
        std::max(0.0f, std::min(kMessagePanelWidth, static_cast<float>(windowWidth) - 2.0f * kWindowMargin));
    const float line = std::max(1.0f, lineHeight);
    const float around = 2.0f * kPadding + kGap + kButtonHeight;
    const float room = static_cast<float>(windowHeight) - 2.0f * kWindowMargin - around;
    const int32_t fit = std::max(1, static_cast<int32_t>(room / line));
    m.lines = std::max(1, std::min(lineCount, fit));
    const float height = around + static_cast<float>(m.lines) * line;
    m.panel = {std::max(0.0f, (static_cast<float>(windowWidth) - width) / 2.0f),
               std::max(0.0f, (static_cast<float>(windowHeight) - height) / 2.0f), width, height};
    m.text = {m.panel.x + kPadding, m.panel.y + kPadding, std::max(0.0f, width - 2.0f * kPadding),
              static_cast<float>(m.lines) * line};
    m.ok = {m.panel.x + width - kPadding - kButtonWidth, m.panel.y + height - kPadding - kButtonHeight, kButtonWidth,
            kButtonHeight};
    return m;
}

} // namespace dialog_geometry
