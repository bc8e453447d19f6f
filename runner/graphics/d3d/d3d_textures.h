#pragma once
// Back-end textures: the record behind every texture id and surface, which
// keeps its pixels in memory and makes its device objects lazily (and again
// after a device change), and the stack of render-target levels.

#include <cstdint>
#include <vector>

#include "platform/d3d11/d3d11.h"

struct GR_TextureObjects {
    d3d11::Texture2DDesc desc;
    d3d11::Texture2D texture = d3d11::Texture2D::None;
    d3d11::ShaderResourceView view = d3d11::ShaderResourceView::None;
    d3d11::Texture2D multisampled = d3d11::Texture2D::None;
    d3d11::RenderTargetView targetView = d3d11::RenderTargetView::None;
    d3d11::Texture2D depth = d3d11::Texture2D::None;
    d3d11::DepthStencilView depthView = d3d11::DepthStencilView::None;
    int32_t generation = 0;
    // 0x1 unresolved multisampled content, 0x2 multisampled, 0x4 mipmaps
    // possible, 0x8 mipmaps made.
    int32_t flags = 0;
    // The depth and stencil still hold what a full clear wrote: no draw with
    // a depth or stencil test into them since (a new buffer's content is
    // not known).
    bool depthCleared = false;
};

struct GR_Texture {
    int32_t format = 0;
    int32_t width = 0, height = 0;
    int32_t mipLimit = 0;
    // 0x10 mipmaps allowed on a conditional request, 0x40 kept by flushing,
    // 0x80 single-sampled whatever the display's sample count.
    int32_t flags = 0;
    GR_TextureObjects* objects = nullptr;
    // RGBA pixels, width x height x 4 + 16 bytes; empty for render targets.
    std::vector<uint8_t> pixels;
    // "RAW " or PNG data the pixels are decoded from whenever device objects
    // are made; it lies in the loaded game data, which outlives the texture.
    const uint8_t* encoded = nullptr;
    int32_t encodedSize = 0;
    GR_Texture* next = nullptr;
};

constexpr int32_t kTextureRenderTarget = 0x2;
// A render target that is only copied or drawn from whole (a turned frame):
// never multisampled.
constexpr int32_t kTextureSingleSampled = 0x80;

struct GR_D3D_TextureRecord {
    GR_Texture* all = nullptr;  // newest first
    // Render-target levels: four colour slots and a depth slot each.
    struct Level {
        GR_Texture* colour[4] = {};
        GR_Texture* depth = nullptr;
    };
    Level levels[8];
    int32_t currentLevel = 0;
    // The texture bound to each pixel-shader stage (the pending vertex
    // batch keeps its own texture, g_D3DBatch.texture).
    GR_Texture* stages[8] = {};

    // Frees every texture (and its device objects) and empties the levels.
    void Reset();
};
extern GR_D3D_TextureRecord g_D3DTextures;

GR_Texture* GR_D3D_CreateTexture(int32_t w, int32_t h, int32_t mipLimit, int32_t flags, int32_t format);
// The pixel memory GR_D3D_CreateTexture makes for a w x h request without
// flags, in bytes: 0 for an empty side.
uint64_t GR_D3D_TexturePixelBytes(int32_t w, int32_t h);

struct GR_TextureDescription {
    int32_t width = 0, height = 0, bitsPerPixel = 0, format = 0;
};
// A texture over "RAW " or PNG data (nothing is decoded yet); null for any
// other data.
GR_Texture* GR_D3D_CreateTextureFromData(const uint8_t* data, int32_t size, GR_TextureDescription* out);
bool GR_D3D_SetPixels(GR_Texture* texture, int32_t w, int32_t h, const uint8_t* pixels);
// mipRequest: -1 as it comes, 0 none, 1 a full chain when possible, 2 a full
// chain when the texture allows conditional mipmaps.
void GR_D3D_CreateTextureObjects(GR_Texture* texture, int32_t mipRequest);
void GR_D3D_EnsureTextureObjects(GR_Texture* texture, bool resolve, int32_t mipRequest);
void GR_D3D_ReleaseTextureObjects(GR_Texture* texture);
void GR_D3D_FreeTexture(GR_Texture* texture);
// Mip levels of a chain from a side down to 1.
int32_t GR_D3D_FullMipLevels(int32_t w, int32_t h);
// Render-target stack.
bool GR_D3D_PushRenderTarget();

// A texture of the rounded size filled with w x h RGBA pixels: the same
// texture as GR_D3D_CreateTexture then GR_D3D_SetPixels, without clearing
// the pixel memory the image then covers.
GR_Texture* GR_D3D_CreateTextureFromPixels(const uint8_t* pixels, int32_t w, int32_t h, GR_TextureDescription* out,
                                           int32_t mipLimit = 0);
// Uploads a rectangle of the pixel memory again (a glyph drawn into it);
// false without texture or pixel memory.
bool GR_D3D_UpdateTextureRect(GR_Texture* texture, int32_t x, int32_t y, int32_t w, int32_t h);
void GR_D3D_PrefetchTexture(GR_Texture* texture);
// Takes the texture off the batch and the render-target levels and releases
// its device objects; its pixels stay for a later re-creation.
void GR_D3D_FlushTexture(GR_Texture* texture);
// Binds a texture (null: none, which shows the default texture) to a stage.
void GR_D3D_SetTexture(int32_t stage, GR_Texture* texture, bool forced);
// Puts a texture into a colour slot of the current level (slot 0 also into
// the depth slot) and applies the targets; false for a slot above 3.
bool GR_D3D_SetRenderTarget(int32_t slot, GR_Texture* texture);
// Binds the current level's targets, or the back buffer when it has none.
void GR_D3D_ApplyRenderTargets();
// Whether the device can draw into the texture: its device objects are made
// (when they are not yet) and hold a target view. False for a texture the
// device refused (a size it does not make); true without a device, where
// nothing is drawn and nothing is refused.
bool GR_D3D_CanRenderInto(GR_Texture* texture);
// Lowers the current level by one when it is above 0 and applies the
// targets: how the frame and the surfaces pop what they pushed.
void GR_D3D_PopRenderTarget();
