#pragma once
// The runner's side of the three matrices that place everything on the
// screen: the legacy projection and world-transform operations, the view
// area that rooms, views and surfaces set before they draw, the visible view
// rectangle and the world-space culling rectangle that sprite drawing tests
// against, the render size and viewport, and the grab of a screen rectangle
// into an image.
//
// The matrices themselves are the back end's (runner/graphics/d3d/
// d3d_display.h); every operation here that changes one goes through it.
// Angles are in degrees.

#include <cstdint>
#include <memory>

class TBitmap;

struct Graphics_AreaF {
    float x, y, w, h, angle;
};
struct Graphics_RectI {
    int32_t left, top, right, bottom;
};
struct Graphics_BoxI {
    int32_t x, y, w, h;
};

struct Graphics_ViewRecord {
    // The last view area set.
    Graphics_AreaF Graphics_ViewArea = {-1, -1, -1, -1, -1};
    // The visible view rectangle in room coordinates.
    Graphics_RectI Graphics_ViewRect = {};
    // The view rectangle seen through the inverse of the world matrix.
    Graphics_RectI Graphics_CullRect = {};
    // The culling rectangle must be worked out again before its next use.
    bool Graphics_CullRectStale = true;
    // A projection set by the scripts' orthographic call is in force; sprite
    // drawing then does not cull.
    bool Graphics_OrthoProjectionSet = false;
    // The viewport last given to the back end.
    Graphics_BoxI Graphics_Viewport = {-1, -1, -1, -1};
    // The render size last applied: width, height.
    int32_t Graphics_RenderSize[2] = {640, 480};
    // How long the last showing of the application surface took, in
    // microseconds, for the debug overlay's frame-rate figures.
    int64_t blitMicroseconds = 0;
    // The last frame's time in milliseconds (from the end of the frame
    // before to the end of this one), which the debugger's status reports,
    // and when that frame ended (microseconds; 0 before the first).
    float lastFrameTime = 0.0f;
    int64_t lastFrameEnd = 0;

    void Reset() { *this = Graphics_ViewRecord{}; }
};
extern Graphics_ViewRecord g_GraphicsView;

// Marks the culling rectangle stale; every change of the view, projection or
// world matrix calls it.
void Graphics_CullRectStale();

// Projection.
void Graphics_SetViewLookAt(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup,
                            float yup, float zup);
// An orthographic view of the rectangle (x, y, w, h) turned by angle, y
// growing downwards; sprite drawing stops culling while it is in force.
void Graphics_SetProjectionOrtho(float x, float y, float w, float h, float angle);
void Graphics_SetProjectionPerspective(float x, float y, float w, float h, float angle);

// World transforms. The "add" forms multiply on the right, so that they act
// after the transforms already in the world matrix.
void Graphics_SetWorldRotationX(float angle);
void Graphics_SetWorldRotationY(float angle);
void Graphics_SetWorldRotationZ(float angle);
void Graphics_AddWorldTranslation(float x, float y, float z);
void Graphics_AddWorldScaling(float x, float y, float z);
void Graphics_AddWorldRotationX(float angle);
void Graphics_AddWorldRotationY(float angle);
void Graphics_AddWorldRotationZ(float angle);
void Graphics_AddWorldRotationAxis(float x, float y, float z, float angle);

// Replaces m by its inverse; false, leaving m as it was, when its
// determinant is exactly 0.
bool Matrix_Invert(float* m);

// The visible rectangle of the view (x, y, w, h) turned by angle: widened by
// just under a pixel on each side when unrotated, else the bounding box of
// the turned rectangle.
void Graphics_SetViewRect(float x, float y, float w, float h, float angle);
// A camera looking straight down at the rectangle, turned by angle; without a
// ready device only the stored area and view rectangle change.
void Graphics_SetViewArea(float x, float y, float w, float h, float angle);
// Brings a stale culling rectangle up to date.
void Graphics_UpdateCullRect();
void Graphics_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h);
// Applies a render size cut to the application surface; the same size twice
// does nothing the second time.
void Graphics_SetRenderSize(int32_t w, int32_t h);

// A new 32-bit bitmap of the rectangle of the application surface, cut to
// the view rectangle's size; null for an empty rectangle. A failed read
// leaves the bitmap unfilled.
std::unique_ptr<TBitmap> Graphics_GrabScreenToBitmap(int32_t x, int32_t y, int32_t w, int32_t h);
