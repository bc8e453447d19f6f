#include "runner/render/virtual_buttons_draw.h"

#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/surface.h"
#include "runner/input/virtual_buttons.h"
#include "runner/render/room_draw.h"
#include "runner/render/view_coords.h"

GuiPlacement Render_GuiInWindow()
{
    // The GUI as the GUI pass places it (Gui_ComputeTransform), so that a
    // finger's GUI position is where the GUI is drawn.
    GuiPlacement g;
    const RoomDrawRecord& d = g_RoomDraw;
    const float windowW = static_cast<float>(g_D3DHost.backBufferWidth);
    const float windowH = static_cast<float>(g_D3DHost.backBufferHeight);
    // The size display_set_gui_size set, else the application surface's
    // while it is in use: a letterboxed window is wider or taller than that.
    g.refW = d.guiWidth, g.refH = d.guiHeight;
    if (g.refW < 0 || g.refH < 0) {
        const SurfaceRecord& s = g_Surfaces;
        const bool appSurface = s.applicationInUse && Surface_Exists(s.applicationSurface);
        g.refW = appSurface ? static_cast<float>(s.applicationWidth) : windowW;
        g.refH = appSurface ? static_cast<float>(s.applicationHeight) : windowH;
    }
    if (d.guiMaximise) {
        // Scaled by the maximise scales from the offset given (0 when none).
        g.mx = d.guiMaximiseOffsetX;
        g.my = d.guiMaximiseOffsetY;
        g.spanW = g.refW * d.guiMaximiseScaleX, g.spanH = g.refH * d.guiMaximiseScaleY;
    } else {
        // Spread over the window inside its letterbox bars.
        int32_t marginX = 0, marginY = 0;
        Graphics_LetterboxOffsets(&marginX, &marginY);
        g.mx = static_cast<float>(marginX), g.my = static_cast<float>(marginY);
        g.spanW = windowW - 2 * g.mx, g.spanH = windowH - 2 * g.my;
    }
    g.usable = g.refW > 0 && g.refH > 0 && g.spanW > 0 && g.spanH > 0;
    return g;
}

void IO_DrawVirtualButtons()
{
    VirtualButtonTable& t = g_VirtualButtons;
    if (t.buttons == nullptr) return;
    const int32_t limit = t.count < kVirtualButtonCount ? t.count : kVirtualButtonCount;
    int32_t visible = 0;
    for (int32_t i = 0; i < limit; ++i)
        if ((t.buttons[i].flags & kVirtualButtonVisible) != 0) ++visible;
    if (visible == 0) return;
    const GuiPlacement gui = VirtualButtons_GuiInWindow();
    if (gui.refW <= 0.0f || gui.refH <= 0.0f) return;
    auto wx = [&](int32_t x) { return static_cast<float>(x) / gui.refW * gui.spanW + gui.mx; };
    auto wy = [&](int32_t y) { return static_cast<float>(y) / gui.refH * gui.spanH + gui.my; };
    DebugOverlay_Begin();
    auto* v = static_cast<Graphics_Vertex24*>(GR_D3D_AllocVertices(kPrimTriangleList, nullptr, 24, visible * 6));
    if (v != nullptr) {
        for (int32_t i = 0; i < limit; ++i) {
            const VirtualButton& b = t.buttons[i];
            if ((b.flags & kVirtualButtonVisible) == 0) continue;
            const float l = wx(b.x), r = wx(b.right), top = wy(b.y), bottom = wy(b.bottom);
            const float corners[6][2] = {{l, top}, {r, top}, {r, bottom}, {r, bottom}, {l, bottom}, {l, top}};
            for (const auto& c : corners) *v++ = Graphics_Vertex24{0.0f, 0.0f, 0xFFFFFFFFu, c[0], c[1], 0.5f};
        }
    }
    DebugOverlay_End();
}
