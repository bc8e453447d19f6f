// The display, window and screen builtins. The runner has one window, which
// the app shell manages: most classic display and window settings are read
// and ignored, several getters give fixed values, and the requests the shell
// can honour (caption, cursor, full screen) go to it.

#include "runner/builtins/graphic/display_builtins.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/shell/shell_services.h"
#include "runner/gamefile/game_options.h"
#include "runner/gamefile/run_state.h"
#include "runner/foundation/array_results.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/png_write.h"
#include "runner/graphics/surface.h"
#include "runner/render/view_coords.h"
#include "runner/input/io_state.h"
#include "runner/objects/current_room.h"
#include "runner/assets/sprite_vector.h"

namespace {

// Orientation bits the shell stores: 1 landscape flipped, 2 landscape,
// 4 portrait, 8 portrait flipped.
constexpr int32_t kLandscapeBits = 0x1 | 0x2;

void SetReal(RValue& result, double value) { result = RValue_Real(value); }

int32_t MouseX() { return g_InputState.deviceX[0]; }
int32_t MouseY() { return g_InputState.deviceY[0]; }

// A new block of the rectangle's RGBA pixels from the current render target
// (colour slot 0 of the current render-target level; with none bound, the
// frame's back buffer), the pending drawing flushed first. Pixels outside
// the target are 0; null when the rectangle misses the target wholly or
// nothing can be read.
uint8_t* ReadCurrentTarget(int32_t x, int32_t y, int32_t w, int32_t h)
{
    const GR_D3D_TextureRecord& t = g_D3DTextures;
    if (GR_Texture* target = t.levels[t.currentLevel].colour[0]) return GR_D3D_ReadPixels(target, x, y, w, h);
    return GR_D3D_ReadBackBufferRegion(x, y, w, h);
}

// Reads the rectangle of the current render target and writes it, every
// alpha byte 255, as a PNG file under the name (mapped into the save area;
// a name outside it stores nothing).
void SaveRect(const char* name, int32_t x, int32_t y, int32_t w, int32_t h)
{
    uint8_t* pixels = ReadCurrentTarget(x, y, w, h);
    if (pixels == nullptr) return;
    const size_t count = size_t(w) * size_t(h);
    for (size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 0xFF;
    write_png_file(name, pixels, w, h);
    MemoryManager::Free(pixels);
}

void ApplicationSurfaceSize(double* w, double* h)
{
    const int32_t app = g_Surfaces.applicationSurface;
    if (Surface_Exists(app)) {
        *w = Surface_GetWidth(app);
        *h = Surface_GetHeight(app);
        return;
    }
    *w = g_D3DHost.appSurfaceWidth;
    *h = g_D3DHost.appSurfaceHeight;
}

} // namespace

ScreenRect Screen_VisibleRect()
{
    const int32_t W = g_D3DHost.windowWidth, H = g_D3DHost.windowHeight;
    ScreenRect r{0, 0, W, H};
    double sw = 0.0, sh = 0.0;
    ApplicationSurfaceSize(&sw, &sh);
    // Without a surface size there is no ratio to keep.
    if (!Graphics_KeepAspectRatio() || sw <= 0.0 || sh <= 0.0) return r;
    const double aspect = sw / sh;
    if (H > W / aspect) {
        // Fills the width, centred vertically.
        const double content = double(W) * sh / sw;
        r.top = static_cast<int32_t>((H - content) / 2.0);
        r.bottom = static_cast<int32_t>(content + r.top);
    } else {
        // Fills the height, centred horizontally.
        r.left = static_cast<int32_t>((W - H * aspect) / 2.0);
        r.right = static_cast<int32_t>(H * aspect + r.left);
    }
    return r;
}

// --- display -------------------------------------------------------------------

void F_DisplayGetWidth(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, g_D3DHost.displayWidth); }

void F_DisplayGetHeight(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_D3DHost.displayHeight);
}

void F_DisplayGetColourDepth(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, 32); }

void F_DisplayGetFrequency(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, 60); }

// 0 (landscape) for either landscape orientation, 1 (portrait) otherwise;
// the flipped constants are never given.
void F_DisplayGetOrientation(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, (g_D3DHost.currentOrientation & kLandscapeBits) != 0 ? 0 : 1);
}

// The display cannot change its mode: the settings are read, the display is
// reset at once and the answer is always yes.
void F_DisplaySetSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Arg_GetInt32(args, 0);
    Arg_GetInt32(args, 1);
    SetReal(result, 1);
    Graphics_ResetDisplay();
}

void F_DisplaySetOneSetting(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Arg_GetInt32(args, 0);
    SetReal(result, 1);
    Graphics_ResetDisplay();
}

void F_DisplaySetAll(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    for (int i = 0; i < 4; ++i) Arg_GetInt32(args, i);
    SetReal(result, 1);
    Graphics_ResetDisplay();
}

void F_DisplayTestAll(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    for (int i = 0; i < 4; ++i) Arg_GetInt32(args, i);
    SetReal(result, 1);
}

// The sample count takes effect in the render targets made after the reset,
// which the next frame carries out. Vsync is read when given and changes
// nothing: the pacing has its own setting.
void F_DisplayReset(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t samples = Arg_GetInt32(args, 0) & 0xFF;
    if (argc >= 2) Arg_GetBool(args, 1);
    g_D3DDisplay.GR_D3D_MultisampleCount =
        samples != 0 && (samples & g_D3DDisplay.GR_D3D_MultisampleMask) != 0 ? samples : 0;
    g_GraphicsCore.displayResetRequested = true;
}

void F_DrawEnableDrawEvent(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Run_AutomaticDraw = Arg_GetBool(args, 0);
}

// 0 waits for the frame by sleeping only, 1 also by the display's vertical
// sync; other values change nothing.
void F_DisplaySetTimingMethod(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t method = Arg_GetInt32(args, 0);
    if (method == 0 || method == 1) g_FrameTiming.timingMethod = method;
}

// 1 while frames wait by sleeping only.
void F_DisplayGetTimingMethod(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_FrameTiming.timingMethod == 0 ? 1 : 0);
}

void F_DisplaySetSleepMargin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_SleepMargin = Arg_GetInt32(args, 0);
}

// Read as an unsigned number: a margin of -1 gives 4294967295.
void F_DisplayGetSleepMargin(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, static_cast<uint32_t>(g_SleepMargin));
}

// --- window --------------------------------------------------------------------

void F_WindowSetFullscreen(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_SetFullscreen(Arg_GetBool(args, 0));
}

void F_WindowGetFullscreen(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, Shell_IsFullScreen() ? 1 : 0);
}

void F_WindowSetCaption(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_SetWindowCaption(Arg_GetString(args, 0));
}

void ZVTESL_window_set_caption(const char* caption) { Graphics_SetWindowCaption(caption); }

void F_WindowGetCaption(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ZVCreateString(&result, g_GraphicsWindow.caption.c_str());
}

void F_WindowSetCursor(RValue&, CInstance*, CInstance*, int, RValue* args) { Graphics_SetCursor(Arg_GetInt32(args, 0)); }

void F_WindowGetCursor(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Graphics_GetCursor()); }

void F_WindowSetColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_GraphicsWindow.windowColour = static_cast<uint32_t>(Arg_GetInt32(args, 0)) | 0xFF000000u;
}

void F_WindowGetColour(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_GraphicsWindow.windowColour & 0xFFFFFFu);
}

void F_WindowSetRectangle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    for (int i = 0; i < 4; ++i) Arg_GetInt32(args, i);
}

void F_WindowGetWidth(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, g_D3DHost.windowWidth); }

void F_WindowGetHeight(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_D3DHost.windowHeight);
}

// The window is never covered by others: no rectangle to give.
void F_WindowGetVisibleRects(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    for (int i = 0; i < 4; ++i) Arg_GetReal(args, i);
    Array_CreateFromReals(&result, std::span<const double>{});
}

void F_WindowMouseGetX(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, MouseX()); }

void F_WindowMouseGetY(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, MouseY()); }

namespace {

// The window mouse through view n; 0 where the view maps nothing (out of
// range, not drawn, no extent).
void ViewMouse(RValue& result, RValue* args, bool wantX)
{
    int32_t x = 0, y = 0;
    Graphics_WindowToViewCoords(Arg_GetInt32(args, 0), MouseX(), MouseY(), &x, &y);
    SetReal(result, wantX ? x : y);
}

// The window mouse in the room, through the first view that holds it; the
// window position itself while no room runs.
void ViewsMouse(RValue& result, bool wantX)
{
    int32_t x = MouseX(), y = MouseY();
    if (CurrentRoom != nullptr) Graphics_WindowToRoomCoords(MouseX(), MouseY(), &x, &y);
    SetReal(result, wantX ? x : y);
}

} // namespace

void F_WindowViewMouseGetX(RValue& result, CInstance*, CInstance*, int, RValue* args) { ViewMouse(result, args, true); }

void F_WindowViewMouseGetY(RValue& result, CInstance*, CInstance*, int, RValue* args) { ViewMouse(result, args, false); }

void F_WindowViewsMouseGetX(RValue& result, CInstance*, CInstance*, int, RValue*) { ViewsMouse(result, true); }

void F_WindowViewsMouseGetY(RValue& result, CInstance*, CInstance*, int, RValue*) { ViewsMouse(result, false); }

// --- screen and pixels ------------------------------------------------------------

void F_ScreenSave(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    const ScreenRect r = Screen_VisibleRect();
    SaveRect(name, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The rectangle is cut to the window; nothing is saved when none of it is
// left.
void F_ScreenSavePart(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    int64_t x = Arg_GetInt32(args, 1), y = Arg_GetInt32(args, 2);
    int64_t w = Arg_GetInt32(args, 3), h = Arg_GetInt32(args, 4);
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    w = std::min<int64_t>(w, int64_t(g_D3DHost.windowWidth) - x);
    if (w <= 0) return;
    h = std::min<int64_t>(h, int64_t(g_D3DHost.windowHeight) - y);
    if (h <= 0) return;
    SaveRect(name, int32_t(x), int32_t(y), int32_t(w), int32_t(h));
}

// The pixel that shows the room position through the current view, red in
// the low byte and alpha in the top one; 0 when it cannot be read.
void F_DrawGetPixelExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    int32_t px = 0, py = 0;
    Graphics_RoomToPortCoords(x, y, &px, &py);
    SetReal(result, 0);
    uint8_t* p = ReadCurrentTarget(px, py, 1, 1);
    if (p == nullptr) return;
    const uint32_t pixel = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    MemoryManager::Free(p);
    SetReal(result, pixel);
}

void F_DrawGetPixel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    F_DrawGetPixelExt(result, self, other, argc, args);
    SetReal(result, static_cast<uint32_t>(result.val) & 0xFFFFFFu);
}

// --- vector anti-aliasing ------------------------------------------------------------

void F_DrawEnableSwfAA(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_VectorSprites.VectorAA_Enabled = Arg_GetBool(args, 0);
}

void F_DrawSetSwfAALevel(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_VectorSprites.SetLevel(Arg_GetFloat(args, 0));
}

void F_DrawGetSwfAALevel(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_VectorSprites.VectorAA_Level);
}
