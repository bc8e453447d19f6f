/*
 * Maps window positions to room positions and room positions to the ports' layout, and finds which
 * view lies under a window position. A window position first loses the letterbox bars and is
 * scaled to the application surface, then one view turns it into room coordinates, through its
 * camera's inverse matrix in the new format or by scaling and rotating in the legacy one. The
 * functions share g_GraphicsWindow, whose view entries count only while their used flag is set.
 * Several of them leave the caller's outputs unwritten when no mapping exists, so callers must set
 * those beforehand.
 */
#include "runner/render/view_coords.h"

#include <cmath>

#include "runner/gamefile/game_header.h"
#include "runner/foundation/saturate.h"
#include "runner/world/cameras.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/surface.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/current_room.h"
#include "runner/world/room.h"
#include "runner/render/room_draw.h"
#include "platform/shell/shell_services.h"

Graphics_WindowRecord g_GraphicsWindow;

namespace {

constexpr float kDegToRad = 3.14159265358979f / 180.0f;

// Every mapped position goes through these: a window or view of no size
// gives infinities or not-a-number, which are held at the int32 limits or
// taken as 0 instead of being converted undefined.
int32_t Trunc(float v) { return SaturateToInt32(v); }
// Under the default rounding mode nearbyint takes halves to the even neighbour: 2.5 gives 2 and
// 3.5 gives 4. The legacy view mappings end here, the camera mappings in Trunc.
int32_t Round(float v) { return SaturateToInt32(std::nearbyint(v)); }

// The size of the surface the room is drawn into: the application surface
// while one exists, else the back end's frame target.
void AppSurfaceSize(float* w, float* h)
{
    if (Surface_Exists(g_Surfaces.applicationSurface)) {
        *w = static_cast<float>(Surface_GetWidth(g_Surfaces.applicationSurface));
        *h = static_cast<float>(Surface_GetHeight(g_Surfaces.applicationSurface));
        return;
    }
    *w = static_cast<float>(g_D3DHost.appSurfaceWidth);
    *h = static_cast<float>(g_D3DHost.appSurfaceHeight);
}

// The position on the ports' layout under a window position; false when the
// window's layout has no extent.
bool PortPosition(int32_t wx, int32_t wy, float* px, float* py)
{
    const Graphics_WindowRecord& w = g_GraphicsWindow;
    int32_t ox = 0, oy = 0;
    Graphics_LetterboxOffsets(&ox, &oy);
    const float spanX = static_cast<float>(g_D3DHost.backBufferWidth - 2 * ox);
    const float spanY = static_cast<float>(g_D3DHost.backBufferHeight - 2 * oy);
    // These four are divisors below. With no bars, a 640 wide surface over a 1280 wide span at
    // port scale 1 puts window x 300 at port x 150.
    if (spanX == 0.0f || spanY == 0.0f || w.portScaleX == 0.0f || w.portScaleY == 0.0f) return false;
    float W, H;
    AppSurfaceSize(&W, &H);
    *px = static_cast<float>(Trunc(W / spanX / w.portScaleX * static_cast<float>(wx - ox)));
    *py = static_cast<float>(Trunc(H / spanY / w.portScaleY * static_cast<float>(wy - oy)));
    return true;
}

// Gives the room position under a window position as one view shows it. False means the outputs
// were not written; the position need not lie inside the port for the result to be true.
bool ToView(int32_t view, int32_t wx, int32_t wy, int32_t* outX, int32_t* outY)
{
    if (view < 0 || view >= kWindowViews) return false;
    const Graphics_WindowView& v = g_GraphicsWindow.views[view];
    if (!v.used || v.portWidth == 0.0f || v.portHeight == 0.0f) return false;
    float px = 0.0f, py = 0.0f;
    if (!PortPosition(wx, wy, &px, &py)) return false;
    // The port's origin is truncated just as PortPosition truncates its result, so x and y are
    // whole pixels from the port's corner.
    const float x = px - static_cast<float>(Trunc(v.portX));
    const float y = py - static_cast<float>(Trunc(v.portY));
    *outX = Trunc(x);
    *outY = Trunc(y);
    if (g_GameHeader.newFormat) {
        const CCamera* camera = CameraManager_GetCamera(v.camera);
        // Without a camera the conversion still counts as made, and the outputs keep the position
        // relative to the port.
        if (camera == nullptr) return true;
        // The port spans -1 to 1 on each axis: x 480 in a 640 wide port gives 0.5. The inverse
        // matrix is then applied at depth 0, so its third column is not needed.
        const float nx = x / v.portWidth * 2.0f - 1.0f, ny = y / v.portHeight * 2.0f - 1.0f;
        const float* I = camera->m_invViewProj;
        *outX = Trunc(I[0] * nx + I[4] * ny + I[12]);
        *outY = Trunc(I[1] * nx + I[5] * ny + I[13]);
        return true;
    }
    // Port pixels become view units: x 200 in a 640 wide port showing a 320 wide view gives d =
    // 100, to which viewX is added.
    const float d = x * v.viewWidth / v.portWidth, e = y * v.viewHeight / v.portHeight;
    if (std::fabs(v.angle) < 0.0001f) {
        *outX = Round(d + v.viewX);
        *outY = Round(e + v.viewY);
        return true;
    }
    // The turn is about the view's centre, in the opposite sense to Graphics_RoomToPortCoords. For
    // a 200 by 100 view at 0, 0 with angle 90, the point (150, 50) becomes (100, 100).
    const float a = -v.angle * kDegToRad;
    const float hw = v.viewWidth / 2.0f, hh = v.viewHeight / 2.0f;
    const float c = std::cos(a), s = std::sin(a);
    *outX = Round(c * (d - hw) + (hw + v.viewX) + s * (e - hh));
    *outY = Round(hh + v.viewY - s * (d - hw) + c * (e - hh));
    return true;
}

// Views 0-7 that are drawn, visible and drawn to the screen.
bool Candidate(const CRoom* room, int32_t n)
{
    const CView& view = room->m_views[n];
    return g_GraphicsWindow.views[n].used && view.visible && view.surfaceId == -1;
}

// Whether view n contains the window position; x, y get the conversion
// through it when one was made.
bool Contains(int32_t n, int32_t wx, int32_t wy, int32_t* x, int32_t* y, bool* converted)
{
    const Graphics_WindowView& v = g_GraphicsWindow.views[n];
    if (g_GameHeader.newFormat) {
        *converted = ToView(n, wx, wy, x, y);
        float px = 0.0f, py = 0.0f;
        // The new format tests the position on the port layout, because the converted one is
        // already in room space. A position outside the port can therefore return false with
        // converted set.
        if (!PortPosition(wx, wy, &px, &py)) return false;
        return v.portX <= px && px < v.portX + v.portWidth && v.portY <= py && py < v.portY + v.portHeight;
    }
    *converted = ToView(n, wx, wy, x, y);
    if (!*converted) return false;
    const float fx = static_cast<float>(*x), fy = static_cast<float>(*y);
    // The legacy test compares the converted room position with the view's area. Right and bottom
    // edges are excluded, so views that touch do not both claim the shared edge.
    return v.viewX <= fx && fx < v.viewX + v.viewWidth && v.viewY <= fy && fy < v.viewY + v.viewHeight;
}

} // namespace

bool Graphics_KeepAspectRatio()
{
    const int32_t mode = g_GraphicsWindow.screenScalingMode;
    // Mode 0 keeps the ratio and a positive mode does not; a negative mode defers to the display's
    // own setting.
    return mode >= 0 ? mode == 0 : g_D3DDisplay.keepAspectRatio;
}

void Graphics_LetterboxOffsets(int32_t* offsetX, int32_t* offsetY)
{
    *offsetX = *offsetY = 0;
    // Bars exist only while the application surface is in use and its ratio is kept; otherwise
    // both offsets stay 0.
    if (!Graphics_KeepAspectRatio() || !g_GraphicsWindow.appSurfaceInUse) return;
    float W, H;
    AppSurfaceSize(&W, &H);
    if (W == 0.0f || H == 0.0f) return;
    const float ww = static_cast<float>(g_D3DHost.windowWidth), wh = static_cast<float>(g_D3DHost.windowHeight);
    // Bars go on one axis only. A 640 by 360 surface in a 1920 by 1200 window needs 1080 rows, so
    // offsetY is 60 and offsetX stays 0.
    if (wh > ww * H / W)
        *offsetY = Trunc((wh - ww * H / W) / 2.0f);
    else
        *offsetX = Trunc((ww - wh * W / H) / 2.0f);
}

void Graphics_WindowToViewCoords(int32_t view, int32_t windowX, int32_t windowY, int32_t* outX, int32_t* outY)
{
    // The result is dropped: when the view cannot convert, outX and outY keep what the caller put
    // there.
    ToView(view, windowX, windowY, outX, outY);
}

void Graphics_RoomToPortCoords(float x, float y, int32_t* outX, int32_t* outY)
{
    *outX = Round(x);
    *outY = Round(y);
    // The view being drawn (view_current).
    const int32_t current = g_RoomDraw.currentView;
    // From here on, every early return without a usable view, camera or w leaves the rounded room
    // position as the answer.
    if (current < 0 || current >= kWindowViews) return;
    const Graphics_WindowView& v = g_GraphicsWindow.views[current];
    if (!v.used || v.viewWidth == 0.0f || v.viewHeight == 0.0f) return;
    if (g_GameHeader.newFormat) {
        const CCamera* camera = CameraManager_GetCamera(v.camera);
        if (camera == nullptr) return;
        const float* M = camera->m_viewProj;
        const float cx = M[0] * x + M[4] * y + M[12], cy = M[1] * x + M[5] * y + M[13];
        const float w = M[3] * x + M[7] * y + M[15];
        // The division by w below needs this. Afterwards -1 to 1 is mapped onto the port: 0 lands
        // at its middle, portX + portWidth / 2.
        if (w == 0.0f) return;
        *outX = Trunc((cx / w * 0.5f + 0.5f) * v.portWidth + v.portX);
        *outY = Trunc((cy / w * 0.5f + 0.5f) * v.portHeight + v.portY);
        return;
    }
    const float a = (x - v.viewX) * v.portWidth / v.viewWidth, b = (y - v.viewY) * v.portHeight / v.viewHeight;
    if (std::fabs(v.angle) < 0.01f) {
        *outX = Round(a + v.portX);
        *outY = Round(b + v.portY);
        return;
    }
    // Scaling to port pixels came first, so the rotation is about the port's centre, half its
    // width and height from its corner.
    const float A = v.angle * kDegToRad, hw = v.portWidth / 2.0f, hh = v.portHeight / 2.0f;
    const float c = std::cos(A), s = std::sin(A);
    *outX = Round(c * (a - hw) + (hw + v.portX) + s * (b - hh));
    *outY = Round(hh + v.portY - s * (a - hw) + c * (b - hh));
}

int32_t Graphics_ViewAtWindowPos(int32_t windowX, int32_t windowY)
{
    const CRoom* room = CurrentRoom;
    if (room == nullptr) return -1;
    // Going down from the highest number lets the higher-numbered view win where views overlap.
    for (int32_t n = kRoomViews - 1; n >= 0; --n) {
        if (!Candidate(room, n)) continue;
        int32_t x = 0, y = 0;
        bool converted = false;
        if (Contains(n, windowX, windowY, &x, &y, &converted)) return n;
    }
    return -1;
}

void Graphics_WindowToRoomCoords(int32_t windowX, int32_t windowY, int32_t* roomX, int32_t* roomY)
{
    const CRoom* room = CurrentRoom;
    if (room != nullptr) {
        bool any = false;
        for (int32_t n = kRoomViews - 1; n >= 0; --n) {
            if (!Candidate(room, n)) continue;
            any = true;
            int32_t x = 0, y = 0;
            bool converted = false;
            const bool inside = Contains(n, windowX, windowY, &x, &y, &converted);
            // Each converted candidate overwrites the last, even when the position lies outside
            // it. If no view contains the position, the lowest-numbered one that converted decides
            // the result.
            if (converted) {
                *roomX = x;
                *roomY = y;
            }
            if (inside) return;
        }
        // One candidate view is enough to rule out the whole-room mapping below, even if none
        // could convert and the outputs were never written.
        if (any) return;
    }
    int32_t ox = 0, oy = 0;
    Graphics_LetterboxOffsets(&ox, &oy);
    const float spanX = static_cast<float>(g_D3DHost.backBufferWidth - 2 * ox);
    const float spanY = static_cast<float>(g_D3DHost.backBufferHeight - 2 * oy);
    if (spanX == 0.0f || spanY == 0.0f) return;
    // Without a room the extent is 1, so positions inside the span truncate to 0.
    const float rw = room != nullptr ? static_cast<float>(room->m_width) : 1.0f;
    const float rh = room != nullptr ? static_cast<float>(room->m_height) : 1.0f;
    *roomX = Trunc(static_cast<float>(windowX - ox) * rw / spanX);
    *roomY = Trunc(static_cast<float>(windowY - oy) * rh / spanY);
}

void Graphics_ClearWindowViews()
{
    // Only the flag is cleared; the other fields keep their old values, which is why the mappings
    // test used before reading them.
    for (Graphics_WindowView& v : g_GraphicsWindow.views) v.used = false;
    g_GraphicsWindow.count = 0;
}

void Graphics_SetWindowCaption(const char* text)
{
    // A null text becomes an empty caption.
    g_GraphicsWindow.caption = text != nullptr ? text : "";
    // The window's title follows.
    Shell_SetWindowCaption(g_GraphicsWindow.caption.c_str());
}


