/*
 * Sets the view, projection and world matrices and the viewport that drawing goes through, and
 * keeps the rectangles that tell which part of the room can be seen. View areas and projections
 * place a camera over the centre of a room rectangle; the world functions either replace the world
 * matrix or append a transform to it. Matrix changes made through SetMatrix mark the cull
 * rectangle stale, and Graphics_UpdateCullRect later rebuilds it from the view rectangle and the
 * inverse of the world matrix. Reading pixels back into a bitmap is limited by the same view
 * rectangle.
 */
#include "runner/graphics/view_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/foundation/matrix.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/bitmap.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/render_states.h"

Graphics_ViewRecord g_GraphicsView;

namespace {

constexpr float kDegToRad = 0.017453292f;

// Truncation toward zero that stays defined for values no int32 holds: they
// are held at the nearer end, and a value that is not a number gives 0.
int32_t TruncateToInt(float v)
{
    if (std::isnan(v)) return 0;
    // The bound is 2 to the 31st, which a float holds exactly; INT32_MAX would be rounded up to
    // it. With >= and <= the cast below only sees values that fit.
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The cull rectangle depends on the world matrix alone; a view or projection change merely costs
// one extra rebuild.
void SetMatrix(int32_t index, const float* m)
{
    GR_D3D_SetMatrix(index, m);
    Graphics_CullRectStale();
}

// The perspective under which the rectangle at z = 0, seen from a distance
// equal to its width, fills the view: a near plane one unit wide and h/w
// high. A width of 0 would make every entry not a number; it gives the
// identity, as a height of 0 does.
void BuildViewPerspective(float* out, float w, float h)
{
    if (w == 0.0f) {
        std::memcpy(out, kMatrixIdentity, sizeof kMatrixIdentity);
        return;
    }
    // For a 640 x 480 view the near plane is 1 x 0.75 at distance 1, so at distance 640 the
    // visible area is exactly 640 x 480.
    Matrix_BuildPerspective(out, w / w, h / w, 1.0f, 32000.0f);
}

// Puts the eye at z = -distance over (cx, cy), looking straight along +z. theta, in radians, turns
// the up vector and with it the picture; at 0 up is +y. Callers pass the view angle negated.
void LookDown(float* view, float cx, float cy, float distance, float theta)
{
    const float eye[3] = {cx, cy, -distance};
    const float at[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(theta), std::cos(theta), 0.0f};
    Matrix_BuildLookAt(view, eye, at, up);
}

// Matrices here are for row vectors, with the translation in entries 12 to 14. An angle of 90
// takes (0, 1, 0) to (0, 0, -1).
void RotationX(float* m, float angle)
{
    const float a = angle * kDegToRad, s = std::sin(a), c = std::cos(a);
    std::memcpy(m, kMatrixIdentity, sizeof kMatrixIdentity);
    m[5] = c;
    m[6] = -s;
    m[9] = s;
    m[10] = c;
}

// An angle of 90 takes (1, 0, 0) to (0, 0, 1).
void RotationY(float* m, float angle)
{
    const float a = angle * kDegToRad, s = std::sin(a), c = std::cos(a);
    std::memcpy(m, kMatrixIdentity, sizeof kMatrixIdentity);
    m[0] = c;
    m[2] = s;
    m[8] = -s;
    m[10] = c;
}

// An angle of 90 takes (1, 0) to (0, -1), which is a counterclockwise turn on screen where y grows
// downwards.
void RotationZ(float* m, float angle)
{
    const float a = angle * kDegToRad, s = std::sin(a), c = std::cos(a);
    std::memcpy(m, kMatrixIdentity, sizeof kMatrixIdentity);
    m[0] = c;
    m[1] = -s;
    m[4] = s;
    m[5] = c;
}

// world = world x m.
void AddToWorld(const float* m)
{
    float world[16];
    // With row vectors the new transform applies after those already in the world matrix, so the
    // order of calls matters: a translation by 10 followed by a scaling by 2 moves the origin to
    // 20, the other way round to 10.
    Matrix_Multiply(world, g_D3DDisplay.matrices[kMatrixWorld], m);
    SetMatrix(kMatrixWorld, world);
}

// The determinant of the 3 x 3 matrix left when row and col are struck out.
float Minor(const float* m, int row, int col)
{
    // Collects the nine remaining entries row by row, then expands along their first row.
    float e[9];
    int n = 0;
    for (int r = 0; r < 4; ++r) {
        if (r == row) continue;
        for (int c = 0; c < 4; ++c)
            if (c != col) e[n++] = m[4 * r + c];
    }
    return e[0] * (e[4] * e[8] - e[5] * e[7]) - e[1] * (e[3] * e[8] - e[5] * e[6]) +
           e[2] * (e[3] * e[7] - e[4] * e[6]);
}

} // namespace

// Only sets the mark, so several matrix changes in a row cost a single rebuild.
void Graphics_CullRectStale() { g_GraphicsView.Graphics_CullRectStale = true; }

void Graphics_SetViewLookAt(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup,
                            float yup, float zup)
{
    const float eye[3] = {xfrom, yfrom, zfrom}, at[3] = {xto, yto, zto}, up[3] = {xup, yup, zup};
    float view[16];
    Matrix_BuildLookAt(view, eye, at, up);
    SetMatrix(kMatrixView, view);
}

// Sets matrices only: the view area and view rectangle keep their values, so culling still follows
// the last Graphics_SetViewRect. The eye sits at z = -16000 with planes at 1 and 32000, which
// shows depths from -15999 to 16000. The negated height makes y grow downwards.
void Graphics_SetProjectionOrtho(float x, float y, float w, float h, float angle)
{
    float view[16], projection[16];
    LookDown(view, x + w / 2.0f, y + h / 2.0f, 16000.0f, angle * -3.1415927f / 180.0f);
    Matrix_BuildOrtho(projection, w, -h, 1.0f, 32000.0f);
    SetMatrix(kMatrixView, view);
    SetMatrix(kMatrixProjection, projection);
    g_GraphicsView.Graphics_OrthoProjectionSet = true;
}

void Graphics_SetProjectionPerspective(float x, float y, float w, float h, float angle)
{
    float view[16], projection[16];
    // The eye distance must equal the width given to BuildViewPerspective, or the rectangle at z =
    // 0 would no longer fill the view.
    LookDown(view, x + w / 2.0f, y + h / 2.0f, w, angle * -3.1415927f / 180.0f);
    BuildViewPerspective(projection, w, h);
    SetMatrix(kMatrixView, view);
    SetMatrix(kMatrixProjection, projection);
    g_GraphicsView.Graphics_OrthoProjectionSet = false;
}

// Replaces the whole world matrix, dropping any translation or scaling in it; the
// Graphics_AddWorld functions keep what is there.
void Graphics_SetWorldRotationX(float angle)
{
    float m[16];
    RotationX(m, angle);
    SetMatrix(kMatrixWorld, m);
}

void Graphics_SetWorldRotationY(float angle)
{
    float m[16];
    RotationY(m, angle);
    SetMatrix(kMatrixWorld, m);
}

void Graphics_SetWorldRotationZ(float angle)
{
    float m[16];
    RotationZ(m, angle);
    SetMatrix(kMatrixWorld, m);
}

void Graphics_AddWorldTranslation(float x, float y, float z)
{
    float m[16];
    std::memcpy(m, kMatrixIdentity, sizeof kMatrixIdentity);
    m[12] = x;
    m[13] = y;
    m[14] = z;
    AddToWorld(m);
}

void Graphics_AddWorldScaling(float x, float y, float z)
{
    float m[16];
    std::memcpy(m, kMatrixIdentity, sizeof kMatrixIdentity);
    m[0] = x;
    m[5] = y;
    m[10] = z;
    AddToWorld(m);
}

void Graphics_AddWorldRotationX(float angle)
{
    float m[16];
    RotationX(m, angle);
    AddToWorld(m);
}

void Graphics_AddWorldRotationY(float angle)
{
    float m[16];
    RotationY(m, angle);
    AddToWorld(m);
}

void Graphics_AddWorldRotationZ(float angle)
{
    float m[16];
    RotationZ(m, angle);
    AddToWorld(m);
}

void Graphics_AddWorldRotationAxis(float x, float y, float z, float angle)
{
    float axis[3] = {x, y, z};
    float m[16];
    Matrix_BuildRotationAxis(m, axis, -angle);
    AddToWorld(m);
}

// Inverts by cofactors over the determinant. A determinant of exactly 0 returns false with m
// untouched; a tiny one still divides and can give huge entries. For a scaling by 2, 4 and 1 the
// determinant is 8 and the first entry becomes 4 / 8 = 0.5.
bool Matrix_Invert(float* m)
{
    float cofactor[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) cofactor[4 * r + c] = ((r + c) & 1 ? -1.0f : 1.0f) * Minor(m, r, c);
    const float det = m[0] * cofactor[0] + m[1] * cofactor[1] + m[2] * cofactor[2] + m[3] * cofactor[3];
    if (det == 0.0f) return false;
    // The cofactors are read transposed, row and column swapped, as the inverse requires.
    float inverse[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) inverse[4 * r + c] = cofactor[4 * c + r] / det;
    std::memcpy(m, inverse, sizeof inverse);
    return true;
}

void Graphics_SetViewRect(float x, float y, float w, float h, float angle)
{
    float left, top, right, bottom;
    if (std::fabs(angle) < 0.001f) {
        // The margin makes the later truncation cover partly visible pixels: x = 10.5 and w = 100
        // give 9.501 and 111.499, stored as 9 and 111.
        left = x - 0.999f;
        top = y - 0.999f;
        right = x + w + 0.999f;
        bottom = y + h + 0.999f;
    } else {
        // The bounding box of the rectangle turned about its centre. A 200 x 100 view at (0, 0)
        // turned by 90 degrees gives a box of about 100 x 200, from (50, -50) to (150, 150). The
        // absolute values keep the box from shrinking in quadrants where sine or cosine is
        // negative.
        const float a = angle * kDegToRad;
        const float c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
        const float bw = c * w + s * h, bh = s * w + c * h;
        left = x + (w - bw) / 2.0f;
        right = x + (w + bw) / 2.0f;
        top = y + (h - bh) / 2.0f;
        bottom = y + (h + bh) / 2.0f;
    }
    g_GraphicsView.Graphics_ViewRect = {TruncateToInt(left), TruncateToInt(top), TruncateToInt(right),
                                        TruncateToInt(bottom)};
}

void Graphics_SetViewArea(float x, float y, float w, float h, float angle)
{
    g_GraphicsView.Graphics_ViewArea = {x, y, w, h, angle};
    Graphics_SetViewRect(x, y, w, h, angle);
    // The area and rectangle are recorded even without a device; only the matrices need one.
    if (!g_D3DDisplay.GR_D3D_DeviceReady) return;

    const float cx = x + w / 2.0f, cy = y + h / 2.0f, theta = -angle * kDegToRad;
    const Graphics_RenderStateRecord& r = g_RenderStates;
    float view[16], projection[16];
    if (r.Graphics_3DMode && r.Graphics_Perspective) {
        LookDown(view, cx, cy, w, theta);
        BuildViewPerspective(projection, w, h);
    } else {
        LookDown(view, cx, cy, 16000.0f, theta);
        // Room y grows downwards; 3D drawing keeps y upwards.
        Matrix_BuildOrtho(projection, w, r.Graphics_3DMode ? h : -h, 1.0f, 32000.0f);
    }
    GR_D3D_SetMatrices(nullptr, view, projection);
}

// Carries the view rectangle back through the inverse world matrix, so that untransformed
// positions can be compared with it. With a world scaled by 2, a view from 0 to 640 gives a cull
// range from 0 to 320. Corners are taken at z = 0.
void Graphics_UpdateCullRect()
{
    Graphics_ViewRecord& v = g_GraphicsView;
    if (!v.Graphics_CullRectStale) return;
    float m[16];
    std::memcpy(m, g_D3DDisplay.matrices[kMatrixWorld], sizeof m);
    Matrix_Invert(m);  // a singular world leaves the copy as it is
    const Graphics_RectI& r = v.Graphics_ViewRect;
    const float xs[2] = {static_cast<float>(r.left), static_cast<float>(r.right)};
    const float ys[2] = {static_cast<float>(r.top), static_cast<float>(r.bottom)};
    // Starts inside out so that the first corner sets all four sides. Minimum and maximum are
    // needed because a rotation or mirroring can swap which corner is leftmost or topmost.
    Graphics_RectI cull = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (float x : xs)
        for (float y : ys) {
            const int32_t cx = TruncateToInt(x * m[0] + y * m[4] + m[12]);
            const int32_t cy = TruncateToInt(x * m[1] + y * m[5] + m[13]);
            cull.left = std::min(cull.left, cx);
            cull.right = std::max(cull.right, cx);
            cull.top = std::min(cull.top, cy);
            cull.bottom = std::max(cull.bottom, cy);
        }
    v.Graphics_CullRect = cull;
    v.Graphics_CullRectStale = false;
}

void Graphics_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!g_D3DDisplay.GR_D3D_DeviceReady) return;
    // Vertices batched so far belong to the old viewport and must be drawn before it changes.
    GR_D3D_FlushBatch();
    g_GraphicsView.Graphics_Viewport = {x, y, w, h};
    GR_D3D_SetViewport(x, y, w, h);
}

void Graphics_SetRenderSize(int32_t w, int32_t h)
{
    w = std::min(g_D3DHost.appSurfaceWidth, w);
    h = std::min(g_D3DHost.appSurfaceHeight, h);
    int32_t* size = g_GraphicsView.Graphics_RenderSize;
    // An unchanged size, compared after clamping to the application surface, returns here and
    // leaves the viewport and view area as they are.
    if (size[0] == w && size[1] == h) return;
    size[0] = w;
    size[1] = h;
    if (g_D3DDisplay.GR_D3D_DeviceReady) {
        GR_D3D_FlushBatch();
        g_GraphicsView.Graphics_Viewport = {0, 0, w, h};
        GR_D3D_SetViewport(0, 0, w, h);
    }
    Graphics_SetViewArea(0, 0, static_cast<float>(w), static_cast<float>(h), 0);
}

// Returns a bitmap the caller owns, or null when no pixel of the request is left after clamping. A
// negative x or y moves to 0 without reducing the size asked for.
std::unique_ptr<TBitmap> Graphics_GrabScreenToBitmap(int32_t x, int32_t y, int32_t w, int32_t h)
{
    const Graphics_RectI& r = g_GraphicsView.Graphics_ViewRect;
    x = std::max(x, 0);
    y = std::max(y, 0);
    // Widths in 64 bits: a view rectangle or request near the int32 limits
    // must not wrap.
    const int64_t viewW = int64_t(r.right) - r.left, viewH = int64_t(r.bottom) - r.top;
    int64_t width = w, height = h;
    // Cuts the request at the view's extent: in a view 640 wide, x = 600 and w = 100 leave a width
    // of 40. An x past the extent gives a negative width, caught below.
    if (x + width > viewW) width = viewW - x;
    if (y + height > viewH) height = viewH - y;
    if (width < 1 || height < 1) return nullptr;
    w = static_cast<int32_t>(width);
    h = static_cast<int32_t>(height);

    std::unique_ptr<TBitmap> bitmap = TBitmap_Create();
    bitmap->SetWidth(w);
    bitmap->SetHeight(h);
    bitmap->SetPixelFormat(ePixelFormat_32);
    // Drawing still held in the batch has to reach the surface before its pixels are read.
    GR_D3D_FlushBatch();
    uint8_t* pixels = GR_D3D_ReadPixels(g_D3DDisplay.appSurface, x, y, w, h);
    // When the read fails the bitmap is still returned at its full size, with no rows written to
    // it.
    if (pixels != nullptr) {
        Bitmap_WriteRows(bitmap.get(), pixels);
        MemoryManager::Free(pixels);
    }
    return bitmap;
}
