#pragma once
// Surfaces: off-screen images that scripts and the room drawing draw into
// and then draw like any other image. Each surface is named by a surface id
// and owns a render-target texture id; the application surface, into which
// the room is drawn every frame, is an ordinary surface whose id is kept
// here. Drawing is switched into a surface and back through the surface
// stack, which saves the viewport, view area and targets of each switch.

#include <cstdint>
#include <map>
#include <memory>

class IBuffer;
class TBitmap;

struct CSurface {
    int32_t id = -1;
    int32_t texture = -1;  // -1 while it has none
    int32_t width = 0, height = 0;
};

// The application surface's id while none exists.
constexpr int32_t kNoApplicationSurface = static_cast<int32_t>(0xFEEEDEAD);
// Words of the surface stack and of one record pushed by a slot-0 target.
constexpr int32_t kSurfaceStackWords = 512;
constexpr int32_t kSurfaceStackRecordWords = 14;
// A push is refused once the stack holds more words than this.
constexpr int32_t kSurfaceStackLimit = 496;

struct SurfaceRecord {
    std::map<int32_t, std::unique_ptr<CSurface>> surfaces;
    // New ids are searched from here upward; it never goes down.
    int32_t nextId = 0;
    int32_t applicationSurface = kNoApplicationSurface;
    // Kept apart from the application surface's record: a resize sets them
    // to 1 x 1 while the old texture goes.
    int32_t applicationWidth = -1, applicationHeight = -1;
    // The application surface's switches (application_surface_enable,
    // application_surface_draw_enable), whether it was in use last frame,
    // the size kept while it is not, and a resize waiting for the next room
    // draw (-1: none).
    bool applicationEnabled = true;
    bool applicationDrawEnabled = true;
    bool applicationInUse = false;
    int32_t keptWidth = -1, keptHeight = -1;
    int32_t pendingWidth = -1, pendingHeight = -1;
    // The surface in each colour target slot of the current level.
    int32_t targets[4] = {-1, -1, -1, -1};
    uint32_t stack[kSurfaceStackWords] = {};
    int32_t stackDepth = 0;  // in words

    void Reset();
};
extern SurfaceRecord g_Surfaces;

// A new surface (id below 0) or the existing entry of id made again, with a
// render-target texture of exactly width x height; the id, or -1 when id
// names no entry.
int32_t Surface_Create(int32_t width, int32_t height, int32_t id);
// A new surface whose texture has the special format of formatKind.
int32_t Surface_CreateSpecial(int32_t width, int32_t height, int32_t formatKind);
bool Surface_Exists(int32_t id);
// Frees the surface's texture (resetting the target once when it is one);
// the entry stays. Null when there is no such surface.
CSurface* Surface_Free(int32_t id);
// Removes and deletes the entry; false when there was none.
bool Surface_RemoveEntry(int32_t id);
// surface_free: any surface but the application surface is freed and removed.
void Surface_FreeAndRemove(int32_t id);
bool Surface_Resize(int32_t id, int32_t width, int32_t height);
// Frees every surface's texture and empties the map; no application surface.
void Surface_FreeAll();
// Deletes every entry without touching textures (the host dropped every
// device texture at a window-size change).
void Surface_ClearMap();
// The application surface's kept size for its id, else the record's; -1
// for no surface.
int32_t Surface_GetWidth(int32_t id);
int32_t Surface_GetHeight(int32_t id);
// The surface's texture id, -1 for none.
int32_t Surface_GetTexture(int32_t id);

// Draws into the surface through colour slot 0-3 (slot 0 pushes a record of
// the viewport, view area and targets); true on success.
bool ZVTESL_surface_set_target_ext(int32_t slot, int32_t id);
// Back to the targets, viewport and view area of the last slot-0 record;
// false with nothing pushed.
bool ZVTESL_surface_reset_target();
// Records on the surface stack.
int32_t Surface_StackRecords();

void Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha);
bool ZVTESL_draw_surface_part_ext(int32_t id, float left, float top, float width, float height, float x, float y,
                                  float xscale, float yscale, uint32_t colour, float alpha);
void Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, float viewLeft, float viewTop,
                       float viewWidth, float viewHeight, uint32_t colour, float alpha);

// A new 32-bit bitmap of the surface's width x height rectangle at (x, y);
// the parts outside the surface are zero and such a request is logged. Null
// without a ready device, surface or texture, or for an empty rectangle.
std::unique_ptr<TBitmap> Surface_ReadPixels(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);

// buffer_get_surface: the surface's pixels into the buffer at offset, rowGap
// bytes between rows (nothing when a row or gap would leave the buffer);
// buffer_set_surface: width x height pixels from the buffer at offset onto
// the surface.
void Buffer_GetSurface(IBuffer* buffer, int32_t surface, int32_t mode, int32_t offset, int32_t rowGap);
void Buffer_SetSurface(IBuffer* buffer, int32_t surface, int32_t offset);
