/*
 * Keeps surfaces wholly in memory: one map holds the records by surface id, another the RGBA
 * pixels by texture id. Surface_Create fills both together, and a pixel copy needs both, since the
 * pixels are a flat array whose row length is known only from the surface record.
 * Surface_ReadPixels builds on SurfacePixels_Read and turns its block into a bitmap.
 */
#include "runner/graphics/surface_pixels.h"

#include <cstring>

#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/bitmap.h"
#include "runner/graphics/d3d/d3d_batch.h"

// interim: replaced by the surface table over render-target texture ids
// and the device's read-back (see surface_pixels.h).
SurfaceTableState g_SurfaceTable;

int32_t Surface_Create(int32_t w, int32_t h, int32_t id)
{
    // The product is taken in 64 bits and capped at 2^26 pixels, or 256 MiB: 8192 x 8192 just
    // fits, 8193 x 8192 does not.
    if (w < 1 || h < 1 || static_cast<int64_t>(w) * h > (int64_t{1} << 26)) return -1;
    SurfaceTableState& t = g_SurfaceTable;
    // An id given by the caller does not move the counter, so the search has to skip ids already
    // taken that way.
    if (id < 0) {
        while (t.surfaces.count(t.nextSurfaceId) != 0) ++t.nextSurfaceId;
        id = t.nextSurfaceId++;
    }
    // Makes a blank record when the id is unknown. Its texture is -1, so there are no old pixels
    // to erase.
    CSurface& surface = t.surfaces[id];
    if (surface.texture >= 0) t.textures.erase(surface.texture);
    // A remade surface gets a new texture id, so an id held from before finds no pixels instead of
    // the new ones.
    surface = CSurface{id, t.nextTextureId++, w, h};
    t.textures[surface.texture].assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    if (id == t.applicationSurface) {
        t.applicationWidth = w;
        t.applicationHeight = h;
    }
    return id;
}

bool Surface_Exists(int32_t id)
{
    return g_SurfaceTable.surfaces.count(id) != 0;
}

void Surface_ClearMap()
{
    g_SurfaceTable.surfaces.clear();
    g_SurfaceTable.textures.clear();
}

// The pointer is into the map: inserts leave it good, but Surface_ClearMap ends it.
CSurface* SurfaceTable_Find(int32_t id)
{
    auto found = g_SurfaceTable.surfaces.find(id);
    return found != g_SurfaceTable.surfaces.end() ? &found->second : nullptr;
}

int32_t Surface_GetWidth(int32_t id)
{
    if (id == g_SurfaceTable.applicationSurface) return g_SurfaceTable.applicationWidth;
    const CSurface* s = SurfaceTable_Find(id);
    return s != nullptr ? s->width : -1;
}

int32_t Surface_GetHeight(int32_t id)
{
    if (id == g_SurfaceTable.applicationSurface) return g_SurfaceTable.applicationHeight;
    const CSurface* s = SurfaceTable_Find(id);
    return s != nullptr ? s->height : -1;
}

// Needs the pixels as well as the record. After Surface_ClearMap the application surface still
// reports its size but gives -1 here.
int32_t Surface_GetTexture(int32_t id)
{
    const CSurface* s = SurfaceTable_Find(id);
    if (s == nullptr || g_SurfaceTable.textures.count(s->texture) == 0) return -1;
    return s->texture;
}

namespace {

// The texture's size from its surface.
const CSurface* SurfaceOfTexture(int32_t texture)
{
    // A plain search is enough to be exact, because the counter gives no two surfaces the same
    // texture id.
    for (const auto& [id, surface] : g_SurfaceTable.surfaces)
        if (surface.texture == texture) return &surface;
    return nullptr;
}

} // namespace

// The caller owns the block and releases it with MemoryManager::Free.
uint8_t* SurfacePixels_Read(int32_t texture, int32_t x, int32_t y, int32_t w, int32_t h)
{
    auto found = g_SurfaceTable.textures.find(texture);
    const CSurface* surface = SurfaceOfTexture(texture);
    if (found == g_SurfaceTable.textures.end() || surface == nullptr || w < 1 || h < 1) return nullptr;
    auto* block = static_cast<uint8_t*>(
        MemoryManager::AllocCleared(static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4, true));
    if (block == nullptr) return nullptr;
    for (int64_t row = 0; row < h; ++row) {
        for (int64_t col = 0; col < w; ++col) {
            const int64_t sx = x + col, sy = y + row;
            // Pixels outside are skipped and stay zero from the cleared block. With x = -1, column
            // 0 stays zero and column 1 takes the surface's column 0.
            if (sx < 0 || sy < 0 || sx >= surface->width || sy >= surface->height) continue;
            std::memcpy(block + (row * w + col) * 4, found->second.data() + (sy * surface->width + sx) * 4, 4);
        }
    }
    return block;
}

// The source must hold w * h packed pixels even where the rectangle is clipped, as its offsets
// follow the full width. A width or height below 1 writes nothing.
void SurfacePixels_Write(const uint8_t* pixels, int32_t texture, int32_t x, int32_t y, int32_t w, int32_t h)
{
    auto found = g_SurfaceTable.textures.find(texture);
    const CSurface* surface = SurfaceOfTexture(texture);
    if (pixels == nullptr || found == g_SurfaceTable.textures.end() || surface == nullptr) return;
    for (int64_t row = 0; row < h; ++row) {
        for (int64_t col = 0; col < w; ++col) {
            const int64_t dx = x + col, dy = y + row;
            if (dx < 0 || dy < 0 || dx >= surface->width || dy >= surface->height) continue;
            std::memcpy(found->second.data() + (dy * surface->width + dx) * 4, pixels + (row * w + col) * 4, 4);
        }
    }
}

std::unique_ptr<TBitmap> Surface_ReadPixels(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h)
{
    const int32_t texture = Surface_GetTexture(surface);
    if (!Surface_Exists(surface) || texture < 0 || w < 1 || h < 1) return nullptr;
    const int32_t sw = Surface_GetWidth(surface), sh = Surface_GetHeight(surface);
    // Only reports; the read goes on and leaves the outside parts zero.
    if (x < 0 || y < 0 || static_cast<int64_t>(x) + w > sw || static_cast<int64_t>(y) + h > sh)
        DebugConsole->Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y,
                             w, h);
    // Draws still waiting in the batch may go into the surface.
    GR_D3D_FlushBatch();
    uint8_t* read = SurfacePixels_Read(texture, x, y, w, h);
    if (read == nullptr) return nullptr;
    std::unique_ptr<TBitmap> bitmap = TBitmap_Create();
    bitmap->SetPixelFormat(ePixelFormat_32);
    bitmap->SetWidth(w);
    bitmap->SetHeight(h);
    const bool written = Bitmap_WriteRows(bitmap.get(), read);
    // The rows have been handed to the bitmap by now, so the block is released whether or not that
    // worked.
    MemoryManager::Free(read);
    return written ? std::move(bitmap) : nullptr;
}
