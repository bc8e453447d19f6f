#pragma once
// Pixels read back from a texture and written into one, a rectangle of one
// texture copied into another, and the table of the eight lights the lit
// built-in shaders read.

#include <cstdint>

struct GR_Texture;

struct GR_D3D_Light {
    bool enabled = false;
    // 0 directional, 1 point.
    int32_t kind = 0;
    // The direction of a directional light, the position of a point light.
    float vector[3] = {};
    // Point lights set it; a directional light keeps what the entry had.
    float range = 0.0f;
    float colour[4] = {};
};

struct GR_D3D_LightRecord {
    GR_D3D_Light lights[8];
    // Red, green and blue from 0 to 1, alpha 1 once defined.
    float ambient[4] = {};

    void Reset() { *this = GR_D3D_LightRecord{}; }
};
extern GR_D3D_LightRecord g_D3DLights;

// A new block of w x h RGBA pixels (red in the low byte) from the memory
// manager, which the caller frees; pixels outside the texture are 0. Null
// when the rectangle lies wholly outside or the device fails.
uint8_t* GR_D3D_ReadPixels(GR_Texture* texture, int32_t x, int32_t y, int32_t w, int32_t h);
// The presented frame: the host's back buffer read at its full size
// (backBufferWidth x backBufferHeight), the pending drawing flushed first.
// Null without a device or a back buffer.
uint8_t* GR_D3D_ReadBackBuffer();
// A rectangle of the presented frame, as GR_D3D_ReadPixels reads a texture's.
uint8_t* GR_D3D_ReadBackBufferRegion(int32_t x, int32_t y, int32_t w, int32_t h);
// Writes w x h RGBA pixels (rows w x 4 bytes apart) into level 0 of the
// texture's device texture from its top-left corner, cut to the texture.
// The texture's kept pixel memory does not change.
void GR_D3D_WritePixels(const uint8_t* pixels, GR_Texture* texture, int32_t w, int32_t h);

// The quad that draws source's rectangle (sx, sy, w, h) at (x, y) of the
// destination: positions in destination pixels, texture coordinates over
// the source's whole (rounded) size.
struct GR_D3D_CopyQuad {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};
GR_D3D_CopyQuad GR_D3D_CopyRegionQuad(const GR_Texture* source, int32_t x, int32_t y, int32_t sx, int32_t sy,
                                      int32_t w, int32_t h);
// Draws source's rectangle (sx, sy, w, h) at (x, y) of the destination, the
// current render target.
void GR_D3D_CopyTextureRegion(GR_Texture* dest, int32_t x, int32_t y, GR_Texture* source, int32_t sx, int32_t sy,
                              int32_t w, int32_t h);

// Define a light (index 0 to 7; others are ignored) without enabling it.
// colour: red in the low byte.
void GR_D3D_SetLightDirection(int32_t index, float dx, float dy, float dz, uint32_t colour);
void GR_D3D_SetLightPoint(int32_t index, float x, float y, float z, float range, uint32_t colour);
