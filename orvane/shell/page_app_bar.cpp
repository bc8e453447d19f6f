// The page's app bar in the window. The bar's model (its visibility, its
// panels and their elements) is the runner's, read through the tiles' model
// (tiles_service.h); the page opens it where a player sees the page, draws
// it along the bottom edge of the
// frame (app_bar_geometry.h) and turns a click on a button into the
// button's script call through the runner (app_bar.h).
//
// It opens as the page's bar opens for a mouse user: a right click or the
// menu key, when the game enabled the bar and gave it an element (the game
// still gets that click or key, as it gets every other). While open it takes
// the clicks: one on a button runs the button's script in the runner's next
// frame and closes the bar, one elsewhere (or a right click) only closes it;
// Escape closes it too, the menu key again as well.

#include "orvane/shell/page.h"

#include <cmath>
#include <string>
#include <vector>

#include "orvane/shell/app_bar.h"
#include "orvane/shell/app_bar_geometry.h"
#include "orvane/shell/uwp_messages.h"
#include "platform/shell/tiles_service.h"
#include "runner/render/frame_overlay.h"

namespace {

constexpr int32_t kEscape = 27;
constexpr int32_t kMenuKey = 93;

// Colours (0xRRGGBB).
constexpr uint32_t kBarColour = 0x1F1F1F;
constexpr uint32_t kBarEdge = 0x5A5A5A;
constexpr uint32_t kButtonColour = 0x3A3A3A;
constexpr uint32_t kButtonEdge = 0x8A8A8A;
constexpr uint32_t kTextColour = 0xFFFFFF;

bool HasElements(const ShellAppBar& bar)
{
    return bar.present && bar.visible && (!bar.leftPanel.empty() || !bar.rightPanel.empty());
}

std::vector<app_bar_geometry::Element> PanelOf(const ShellAppBar& bar, const std::vector<int32_t>& ids)
{
    std::vector<app_bar_geometry::Element> out;
    for (int32_t id : ids) {
        const auto it = bar.elements.find(id);
        if (it != bar.elements.end()) out.push_back({id, it->second.separator});
    }
    return out;
}

app_bar_geometry::Layout Place(const ShellAppBar& bar, int32_t width, int32_t height)
{
    return app_bar_geometry::Of(PanelOf(bar, bar.leftPanel), PanelOf(bar, bar.rightPanel), width, height);
}

} // namespace

bool DirectXPage::AppBarCanOpen() { return m_options.playerAnswersDialogs && HasElements(Tiles_Model().AppBar()); }

bool DirectXPage::AppBarKeyDown(int32_t virtualKey)
{
    if (virtualKey == kMenuKey) {
        m_appBarOpen.store(!m_appBarOpen.load() && AppBarCanOpen());
        return false;
    }
    if (virtualKey != kEscape || !m_appBarOpen.load()) return false;
    m_appBarOpen.store(false);
    // Its release is the bar's too.
    m_keysToDialog.set(kEscape);
    return true;
}

bool DirectXPage::AppBarPointerPressed(uint32_t pointerId, int32_t button, float x, float y)
{
    if (!m_appBarOpen.load()) {
        if (button == 1 && AppBarCanOpen()) m_appBarOpen.store(true);
        return false;
    }
    const ShellAppBar bar = Tiles_Model().AppBar();
    if (!HasElements(bar)) {
        m_appBarOpen.store(false);
        return false;
    }
    int32_t width = 0, height = 0;
    {
        std::lock_guard<std::mutex> lock(m_layout.mutex);
        OverlaySizeLocked(&width, &height);
    }
    const float scale = m_game->logicalDpi.load() / 96.0f;
    const float px = x * scale, py = y * scale;
    const app_bar_geometry::Layout l = Place(bar, width, height);
    // The press and its release are the bar's.
    m_pointersToDialog.push_back(pointerId);
    int32_t clicked = -1;
    if (button == 0)
        for (const app_bar_geometry::Placed& e : l.elements)
            if (!e.separator && e.rect.Contains(px, py)) clicked = e.id;
    // A press on the bar between its buttons leaves it open.
    if (button == 0 && clicked < 0 && l.bar.Contains(px, py)) return true;
    m_appBarOpen.store(false);
    if (clicked >= 0) AppBar_OnClick(clicked);
    return true;
}

void DirectXPage::DrawAppBar(int32_t width, int32_t height)
{
    const ShellAppBar bar = Tiles_Model().AppBar();
    if (!HasElements(bar)) return;
    const app_bar_geometry::Layout l = Place(bar, width, height);
    const float line = FrameOverlay_LineHeight();
    FrameOverlay_FillRect(l.bar.x, l.bar.y, l.bar.width, l.bar.height, kBarColour, 1.0f);
    FrameOverlay_FillRect(l.bar.x, l.bar.y, l.bar.width, 1.0f, kBarEdge, 1.0f);
    for (const app_bar_geometry::Placed& e : l.elements) {
        const dialog_geometry::Rect& r = e.rect;
        if (e.separator) {
            FrameOverlay_FillRect(std::floor(r.x + r.width / 2.0f), r.y + 8.0f, 1.0f, r.height - 16.0f, kButtonEdge,
                                  1.0f);
            continue;
        }
        FrameOverlay_FillRect(r.x, r.y, r.width, r.height, kButtonColour, 1.0f);
        FrameOverlay_FrameRect(r.x, r.y, r.width, r.height, 1.0f, kButtonEdge);
        // Its label, or the symbol's name where the game gave none.
        const ShellAppBarElement& element = bar.elements.at(e.id);
        const std::string& text = element.label.empty() ? element.symbol : element.label;
        std::u16string label = UWP_ToUTF16(text.c_str());
        label = label.substr(0, FrameOverlay_FittingUnits(label, r.width - 8.0f));
        FrameOverlay_DrawText(std::floor(r.x + (r.width - FrameOverlay_TextWidth(label)) / 2.0f),
                              std::floor(r.y + (r.height - line) / 2.0f), label, kTextColour);
    }
}
