/*
 * Keeps the table of render-target surfaces and switches drawing into and out of them. The
 * functions share g_Surfaces: an id is looked up there, and the record's texture id leads on to
 * the texture that is drawn, read or written. A slot-0 target pushes the present viewport, view
 * area and targets as one record, and the reset restores from the newest record, so sets and
 * resets must pair up. Freeing a texture and removing its entry are separate steps, in that order,
 * because the entry holds the texture id.
 */
#include "runner/graphics/surface.h"

#include <algorithm>
#include <cstring>

#include "runner/gamefile/game_header.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/data/buffer.h"
#include "runner/graphics/bitmap.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/graphics_hooks.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"

SurfaceRecord g_Surfaces;

// Dropping the records here does not free their textures, so Surface_FreeAll has to run first when
// the device textures still exist. The id counter restarts at 0.
void SurfaceRecord::Reset()
{
    surfaces.clear();
    nextId = 0;
    applicationSurface = kNoApplicationSurface;
    applicationWidth = applicationHeight = -1;
    applicationEnabled = applicationDrawEnabled = true;
    applicationInUse = false;
    keptWidth = keptHeight = -1;
    pendingWidth = pendingHeight = -1;
    for (int32_t& t : targets) t = -1;
    std::memset(stack, 0, sizeof stack);
    stackDepth = 0;
}

namespace {

// The map keeps ownership. The pointer stays good until the entry is erased; later inserts do not
// move it, because each record is its own heap object.
CSurface* Find(int32_t id)
{
    auto found = g_Surfaces.surfaces.find(id);
    return found != g_Surfaces.surfaces.end() ? found->second.get() : nullptr;
}

// The first id from the counter upward that names no surface, with an empty
// record under it; the counter moves past it.
CSurface* Insert()
{
    SurfaceRecord& s = g_Surfaces;
    while (s.surfaces.count(s.nextId) != 0) ++s.nextId;
    const int32_t id = s.nextId++;
    auto surface = std::make_unique<CSurface>();
    surface->id = id;
    // Taken before the move into the map, which leaves the local pointer empty.
    CSurface* result = surface.get();
    s.surfaces[id] = std::move(surface);
    return result;
}

// Copies the bits instead of converting the value, so a float survives a stay on the word stack:
// 0.5 is kept as 0x3F000000, where a cast would give 0.
uint32_t Word(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

float Float(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// The back-end texture of a surface, null when it has none.
GR_Texture* BackEndTexture(const CSurface* surface)
{
    return surface != nullptr ? Texture_Get(surface->texture) : nullptr;
}

// The view area that drawing into a surface, or back out of one, sets.
void SetViewArea(float x, float y, float w, float h, float angle)
{
    // Games without the new format set the area directly. The others go through the camera hook,
    // and while no hook is installed nothing is set.
    if (!g_GameHeader.newFormat) Graphics_SetViewArea(x, y, w, h, angle);
    else if (g_GraphicsHooks.setupViewCamera != nullptr) g_GraphicsHooks.setupViewCamera(x, y, w, h, angle);
}

} // namespace

// Making an existing entry again overwrites its texture id without freeing the old texture, so the
// caller must have freed it first, as Surface_Resize does.
int32_t Surface_Create(int32_t width, int32_t height, int32_t id)
{
    SurfaceRecord& s = g_Surfaces;
    CSurface* surface = id < 0 ? Insert() : Find(id);
    if (surface == nullptr) return -1;
    surface->texture = Texture_CreateRenderTarget(width, height, true, false, 0);
    surface->width = width;
    surface->height = height;
    // Compares the record's id, not the argument, which is still negative for a new surface.
    if (surface->id == s.applicationSurface) {
        s.applicationWidth = width;
        s.applicationHeight = height;
    }
    return surface->id;
}

// Goes through Insert each time, so it cannot remake an existing entry, and unlike Surface_Create
// it leaves the application surface's size alone.
int32_t Surface_CreateSpecial(int32_t width, int32_t height, int32_t formatKind)
{
    CSurface* surface = Insert();
    surface->texture = Texture_CreateRenderTarget(width, height, true, true, formatKind);
    surface->width = width;
    surface->height = height;
    return surface->id;
}

bool Surface_Exists(int32_t id) { return Find(id) != nullptr; }

// The returned record still carries the freed texture id. The caller must either remove the entry
// or give it a new texture.
CSurface* Surface_Free(int32_t id)
{
    CSurface* surface = Find(id);
    if (surface == nullptr) return nullptr;
    // The target is switched away before its texture goes, so that the device is not left drawing
    // into a freed one.
    if (std::find(std::begin(g_Surfaces.targets), std::end(g_Surfaces.targets), id) != std::end(g_Surfaces.targets))
        ZVTESL_surface_reset_target();
    Texture_Free(surface->texture);
    return surface;
}

bool Surface_RemoveEntry(int32_t id) { return g_Surfaces.surfaces.erase(id) != 0; }

void Surface_FreeAndRemove(int32_t id)
{
    // Only the room drawing frees the application surface.
    if (id == g_Surfaces.applicationSurface) return;
    // Draws waiting in the batch may still use this texture, so they go out before it is freed.
    GR_D3D_FlushBatch();
    if (Surface_Free(id) != nullptr) Surface_RemoveEntry(id);
}

// The id survives: the texture is freed, the record is blanked, and Surface_Create fills the same
// entry again. The contents are not carried over.
bool Surface_Resize(int32_t id, int32_t width, int32_t height)
{
    GR_D3D_FlushBatch();
    CSurface* surface = Surface_Free(id);
    if (surface == nullptr) return false;
    surface->texture = -1;
    surface->width = surface->height = 0;
    // Surface_Create replaces this with the real size once the new texture is made.
    if (id == g_Surfaces.applicationSurface) g_Surfaces.applicationWidth = g_Surfaces.applicationHeight = 1;
    return Surface_Create(width, height, id) >= 0;
}

void Surface_FreeAll()
{
    // Textures go first, since emptying the map loses their ids.
    for (auto& [id, surface] : g_Surfaces.surfaces) Texture_Free(surface->texture);
    Surface_ClearMap();
    g_Surfaces.applicationSurface = kNoApplicationSurface;
}

void Surface_ClearMap() { g_Surfaces.surfaces.clear(); }

int32_t Surface_GetWidth(int32_t id)
{
    // Answered without looking in the map, so the kept size is still given when the entry itself
    // has been cleared.
    if (id == g_Surfaces.applicationSurface) return g_Surfaces.applicationWidth;
    const CSurface* surface = Find(id);
    return surface != nullptr ? surface->width : -1;
}

int32_t Surface_GetHeight(int32_t id)
{
    if (id == g_Surfaces.applicationSurface) return g_Surfaces.applicationHeight;
    const CSurface* surface = Find(id);
    return surface != nullptr ? surface->height : -1;
}

int32_t Surface_GetTexture(int32_t id)
{
    const CSurface* surface = Find(id);
    return surface != nullptr ? surface->texture : -1;
}

// --- the surface stack -------------------------------------------------------

bool ZVTESL_surface_set_target_ext(int32_t slot, int32_t id)
{
    SurfaceRecord& s = g_Surfaces;
    if (slot < 0 || slot > 3) return false;
    // Waiting draws belong to the old target and must reach it before the switch. Setting the same
    // surface again needs neither the flush nor a ready device.
    if (id != s.targets[slot]) {
        if (!g_D3DDisplay.GR_D3D_DeviceReady) return false;
        GR_D3D_FlushBatch();
    }
    // A texture the device refused (a size it does not make) has no target
    // to draw into: the target change fails as for a missing texture.
    CSurface* surface = Find(id);
    GR_Texture* texture = BackEndTexture(surface);
    if (texture == nullptr || !GR_D3D_CanRenderInto(texture)) return false;
    // Slots 1 to 3 push no record of their own. The record of the next slot-0 set saves them, and
    // the matching reset puts them back.
    if (slot != 0) {
        if (id == s.targets[slot]) return true;
        s.targets[slot] = id;
        return GR_D3D_SetRenderTarget(slot, texture);
    }
    // Records are 14 words, so the last push accepted starts at word 490 and ends at 504, inside
    // the 512 words. With 504 in use the next one is refused, which allows 36 nested records.
    if (s.stackDepth > kSurfaceStackLimit) return false;
    const Graphics_ViewRecord& v = g_GraphicsView;
    // Words 0-3 hold the viewport, 4-8 the view area as float bits, 9 the projection flag and
    // 10-13 the targets. ZVTESL_surface_reset_target reads them by these positions, so both must
    // change together.
    const uint32_t record[kSurfaceStackRecordWords] = {
        static_cast<uint32_t>(v.Graphics_Viewport.x), static_cast<uint32_t>(v.Graphics_Viewport.y),
        static_cast<uint32_t>(v.Graphics_Viewport.w), static_cast<uint32_t>(v.Graphics_Viewport.h),
        Word(v.Graphics_ViewArea.x), Word(v.Graphics_ViewArea.y), Word(v.Graphics_ViewArea.w),
        Word(v.Graphics_ViewArea.h), Word(v.Graphics_ViewArea.angle), v.Graphics_OrthoProjectionSet ? 1u : 0u,
        static_cast<uint32_t>(s.targets[0]), static_cast<uint32_t>(s.targets[1]),
        static_cast<uint32_t>(s.targets[2]), static_cast<uint32_t>(s.targets[3])};
    std::memcpy(s.stack + s.stackDepth, record, sizeof record);
    s.stackDepth += kSurfaceStackRecordWords;
    // The record stays pushed even though nothing switches, so that this set still has a reset to
    // match it.
    if (id == s.targets[0]) return true;
    if (!GR_D3D_PushRenderTarget()) {
        Error_Report("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().",
                     false);
        return false;
    }
    if (!GR_D3D_SetRenderTarget(0, texture)) return false;
    // Drawing now covers the whole surface with one unit to a pixel. The old values are already in
    // the record pushed above.
    Graphics_SetViewport(0, 0, surface->width, surface->height);
    SetViewArea(0, 0, static_cast<float>(surface->width), static_cast<float>(surface->height), 0);
    s.targets[0] = id;
    Graphics_CullRectStale();
    return true;
}

bool ZVTESL_surface_reset_target()
{
    SurfaceRecord& s = g_Surfaces;
    if (s.stackDepth < kSurfaceStackRecordWords) {
        s.targets[0] = -1;
        return false;
    }
    // Points at the newest record. Lowering the depth further down leaves its words in place, so
    // they can still be read after that.
    const uint32_t* record = s.stack + s.stackDepth - kSurfaceStackRecordWords;
    bool differs = false;
    for (int32_t slot = 3; slot >= 0; --slot)
        if (static_cast<int32_t>(record[10 + slot]) != s.targets[slot]) differs = true;
    // When all four targets match, as after setting the same surface twice, the set pushed no
    // device target, so none is popped here.
    if (differs) {
        if (!g_D3DDisplay.GR_D3D_DeviceReady) return false;
        GR_D3D_FlushBatch();
        GR_D3D_PopRenderTarget();
    }
    s.stackDepth -= kSurfaceStackRecordWords;
    for (int32_t slot = 0; slot < 4; ++slot) s.targets[slot] = static_cast<int32_t>(record[10 + slot]);
    g_GraphicsView.Graphics_OrthoProjectionSet = record[9] != 0;
    // Once the outermost record is gone the hook may set up the projection itself. If it reports
    // that it did, the saved viewport and view area are not applied over it.
    if (s.stackDepth == 0 && g_GraphicsHooks.restoreGuiProjection != nullptr &&
        g_GraphicsHooks.restoreGuiProjection())
        return true;
    if (!differs) return true;
    if (g_D3DDisplay.GR_D3D_DeviceReady) {
        GR_D3D_FlushBatch();
        const Graphics_BoxI viewport{static_cast<int32_t>(record[0]), static_cast<int32_t>(record[1]),
                                     static_cast<int32_t>(record[2]), static_cast<int32_t>(record[3])};
        g_GraphicsView.Graphics_Viewport = viewport;
        GR_D3D_SetViewport(viewport.x, viewport.y, viewport.w, viewport.h);
    }
    SetViewArea(Float(record[4]), Float(record[5]), Float(record[6]), Float(record[7]), Float(record[8]));
    Graphics_CullRectStale();
    return true;
}

int32_t Surface_StackRecords() { return g_Surfaces.stackDepth / kSurfaceStackRecordWords; }

// --- drawing -------------------------------------------------------------------

void Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha)
{
    // The checks on the surface's own size also keep the divisions below from dividing by zero. A
    // surface 320 wide drawn 640 wide gets an x scale of 2.
    const CSurface* surface = Find(id);
    if (surface == nullptr || width <= 0 || height <= 0 || surface->width <= 0 || surface->height <= 0) return;
    Texture_DrawExt(surface->texture, 0, 0, x, y, width / static_cast<float>(surface->width),
                    height / static_cast<float>(surface->height), 0, colour, alpha);
}

bool ZVTESL_draw_surface_part_ext(int32_t id, float left, float top, float width, float height, float x, float y,
                                  float xscale, float yscale, uint32_t colour, float alpha)
{
    const CSurface* surface = Find(id);
    if (surface == nullptr) {
        Error_Report("Trying to use non-existing surface.", false);
        return false;
    }
    Texture_DrawPart(surface->texture, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
    return true;
}

void Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, float viewLeft, float viewTop,
                       float viewWidth, float viewHeight, uint32_t colour, float alpha)
{
    const CSurface* surface = Find(id);
    if (surface == nullptr) return;
    Texture_DrawTiled(surface->texture, 0, 0, x, y, xscale, yscale, true, true, viewLeft, viewTop, viewWidth,
                      viewHeight, colour, alpha);
}

// --- read-back -------------------------------------------------------------------

std::unique_ptr<TBitmap> Surface_ReadPixels(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!g_D3DDisplay.GR_D3D_DeviceReady) return nullptr;
    GR_D3D_FlushBatch();
    GR_Texture* texture = BackEndTexture(Find(id));
    if (texture == nullptr || width < 1 || height < 1) return nullptr;
    // Summed in 64 bits, so a large x plus width cannot wrap round and pass the bounds test.
    const int64_t right = int64_t{x} + width, bottom = int64_t{y} + height;
    uint8_t* pixels = nullptr;
    if (x >= 0 && y >= 0 && right <= texture->width && bottom <= texture->height) {
        pixels = GR_D3D_ReadPixels(texture, x, y, width, height);
    } else {
        DebugConsole->Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x,
                             y, width, height);
        pixels = static_cast<uint8_t*>(
            MemoryManager::AllocCleared(static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4, true));
        if (pixels == nullptr) return nullptr;
        // Clips the request to the texture. With x = -2 and width 5 on a texture at least 3 wide,
        // left is 0, insideW is 3, and the copy starts at column 2 of the result.
        const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
        const int64_t insideW = std::min<int64_t>(right, texture->width) - left;
        const int64_t insideH = std::min<int64_t>(bottom, texture->height) - top;
        if (insideW > 0 && insideH > 0) {
            uint8_t* inside = GR_D3D_ReadPixels(texture, static_cast<int32_t>(left), static_cast<int32_t>(top),
                                                static_cast<int32_t>(insideW), static_cast<int32_t>(insideH));
            if (inside != nullptr) {
                // Source rows are packed at insideW pixels and the result's at width pixels, so
                // each row is copied alone.
                for (int64_t row = 0; row < insideH; ++row)
                    std::memcpy(pixels + ((top - y + row) * width + (left - x)) * 4, inside + row * insideW * 4,
                                static_cast<size_t>(insideW) * 4);
                MemoryManager::Free(inside);
            }
        }
    }
    if (pixels == nullptr) return nullptr;
    std::unique_ptr<TBitmap> bitmap = TBitmap_Create();
    bitmap->SetPixelFormat(ePixelFormat_32);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    const bool written = Bitmap_WriteRows(bitmap.get(), pixels);
    MemoryManager::Free(pixels);
    // The move is needed because a unique_ptr cannot be copied out of a conditional expression.
    return written ? std::move(bitmap) : nullptr;
}

void Buffer_GetSurface(IBuffer* buffer, int32_t surface, int32_t /*mode*/, int32_t offset, int32_t rowGap)
{
    const int32_t texture = Surface_GetTexture(surface);
    if (texture < 0) return;
    const int64_t w = Surface_GetWidth(surface), h = Surface_GetHeight(surface);
    if (w < 1 || h < 1 || offset < 0 || rowGap < 0) return;
    // Every row and every gap between rows lies inside the buffer.
    const int64_t row = w * 4;
    // The last row has no gap after it. For 2 x 3 pixels, offset 4 and gap 8, rows start at 4, 20
    // and 36, and end is 44.
    const int64_t end = offset + h * row + (h - 1) * rowGap;
    if (end > buffer->m_Size) return;
    uint8_t* pixels = GR_D3D_ReadPixels(Texture_Get(texture), 0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h));
    if (pixels == nullptr) return;
    for (int64_t y = 0; y < h; ++y)
        std::memcpy(buffer->m_pData + offset + y * (row + rowGap), pixels + y * row, static_cast<size_t>(row));
    MemoryManager::Free(pixels);
    // The used size is raised only after the copy, so a failed read leaves the buffer as it was.
    buffer->RaiseUsed(end);
}

void Buffer_SetSurface(IBuffer* buffer, int32_t surface, int32_t offset)
{
    const int32_t texture = Surface_GetTexture(surface);
    if (texture < 0) return;
    const int64_t w = Surface_GetWidth(surface), h = Surface_GetHeight(surface);
    // Rows are read packed, without gaps. If the buffer holds fewer than w * h * 4 bytes from
    // offset, nothing is written at all.
    if (w < 1 || h < 1 || offset < 0 || offset + w * h * 4 > buffer->m_Size) return;
    GR_D3D_WritePixels(buffer->m_pData + offset, Texture_Get(texture), static_cast<int32_t>(w), static_cast<int32_t>(h));
}
