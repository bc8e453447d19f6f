#pragma once
// Surfaces as far as the buffers' pixel copies need them: a table of
// surfaces by id (width, height, texture), the application surface's id and
// size, and pixel reads and writes of a surface's texture.
//
// interim: a stand-in for surfaces. A surface's texture here is only its
// pixels kept in memory (RGBA, 4 bytes a pixel), which nothing draws into:
// the device's own read-back (GR_D3D_ReadPixels of a GR_Texture) is another
// thing, and SurfacePixels_Read and SurfacePixels_Write touch only this
// map. Replaced by the surface table over render-target texture ids
// (Surface_Create and Surface_CreateSpecial through Texture_AllocSlot and
// GR_D3D_CreateTexture, Surface_Free, Surface_Resize, Surface_FreeAll, and
// Surface_ReadPixels reading the surface's back-end texture with
// GR_D3D_ReadPixels; buffer_get_surface and buffer_set_surface then read and
// write that texture).

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class TBitmap;

struct CSurface {
    int32_t id = -1;
    int32_t texture = -1;  // -1: no texture
    int32_t width = 0;
    int32_t height = 0;
};

// The application surface's id while none exists.
constexpr int32_t kNoApplicationSurface = static_cast<int32_t>(0xFEEEDEAD);

struct SurfaceTableState {
    std::map<int32_t, CSurface> surfaces;
    std::map<int32_t, std::vector<uint8_t>> textures;  // texture id -> pixels
    int32_t nextSurfaceId = 0;
    int32_t nextTextureId = 1;
    int32_t applicationSurface = kNoApplicationSurface;
    int32_t applicationWidth = 0;
    int32_t applicationHeight = 0;

    void Reset() { *this = SurfaceTableState{}; }
};
extern SurfaceTableState g_SurfaceTable;

// A new w x h surface with a cleared texture (id -1: the next free id);
// the id, or -1 for a size below 1.
int32_t Surface_Create(int32_t w, int32_t h, int32_t id);
bool Surface_Exists(int32_t id);
// Deletes every surface of the map with its kept pixels (the host's window
// size change); the application surface's id and size stay.
void Surface_ClearMap();
// The surface's record; null when there is none.
CSurface* SurfaceTable_Find(int32_t id);
// The application surface's size for its id, else the record's, else -1.
int32_t Surface_GetWidth(int32_t id);
int32_t Surface_GetHeight(int32_t id);
// The texture of a surface (the application surface included); -1 for none.
int32_t Surface_GetTexture(int32_t id);

// A new memory-manager block of w x h pixels of the kept texture from
// (x, y), parts outside it zero; null for an unknown texture or an empty
// rectangle.
uint8_t* SurfacePixels_Read(int32_t texture, int32_t x, int32_t y, int32_t w, int32_t h);
// Writes w x h pixels into the kept texture at (x, y), clipped to it.
void SurfacePixels_Write(const uint8_t* pixels, int32_t texture, int32_t x, int32_t y, int32_t w, int32_t h);

// A new 32-bit bitmap of the surface's w x h rectangle from (x, y), drawn
// up to date first; parts outside the surface are zero and such a request
// is reported. Null for no surface or an empty rectangle.
std::unique_ptr<TBitmap> Surface_ReadPixels(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h);
