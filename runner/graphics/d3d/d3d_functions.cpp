/*
 * Moves pixels between device textures and main memory, draws a rectangle of one texture into
 * another, and fills the light table. The read functions end in ReadTextureRegion, which clips the
 * rectangle, copies it through a staging texture and unpacks the rows into a new block. The pixel
 * and copy functions flush the batch first, so that drawing already queued reaches the device
 * before pixels are read or replaced. The light setters touch no device object: they change
 * g_D3DLights and raise kDirtyLights in the shared state mask.
 */
#include "runner/graphics/d3d/d3d_functions.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runner/foundation/memory_manager.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/view_state.h"

using namespace d3d11;

GR_D3D_LightRecord g_D3DLights;

namespace {

// A block larger than this is refused rather than attempted.
constexpr int64_t kMaxReadBytes = int64_t(1) << 31;

void SetLightColour(GR_D3D_Light& light, uint32_t colour)
{
    // Takes one byte per channel from the low end: 0x000080FF gives red 1.0, green 128/255 (about
    // 0.502) and blue 0. The top byte is ignored, since alpha is fixed at 1.
    for (int i = 0; i < 3; ++i) light.colour[i] = static_cast<float>((colour >> (8 * i)) & 0xFF) / 255.0f;
    light.colour[3] = 1.0f;
}

// Reads the rectangle of a device texture of texW x texH pixels through a
// staging texture of the rectangle's whole size; pixels outside the texture
// stay 0. The source is a back-end texture (its objects made when needed) or,
// without one, a texture of the host's in the given format (R8G8B8A8 or
// B8G8R8A8); the pixels come back as RGBA either way.
uint8_t* ReadTextureRegion(GR_Texture* texture, Texture2D source, int32_t texW, int32_t texH, int32_t x, int32_t y,
                           int32_t w, int32_t h, Format format = Format::R8G8B8A8_UNORM)
{
    if (w <= 0 || h <= 0 || int64_t(w) * int64_t(h) * 4 > kMaxReadBytes) return nullptr;
    int32_t ox = 0, oy = 0;
    int64_t readW = w, readH = h;
    // A rectangle that starts left of the texture loses its outside columns: with x = -10 and w =
    // 32, ox becomes 10, readW 22 and x 0, so texture column 0 lands in column 10 of the block.
    // The rows are treated alike below.
    if (x < 0) {
        ox = int32_t(std::min<int64_t>(-int64_t(x), w));
        readW += x;
        x = 0;
    }
    if (y < 0) {
        oy = int32_t(std::min<int64_t>(-int64_t(y), h));
        readH += y;
        y = 0;
    }
    // Cuts the far edges: x = 90 and w = 32 in a texture 100 wide leave 10 columns. A start beyond
    // the edge gives a count of zero or less, which returns null before any device object is made.
    readW = std::min<int64_t>(readW, int64_t(texW) - x);
    readH = std::min<int64_t>(readH, int64_t(texH) - y);
    if (readW <= 0 || readH <= 0) return nullptr;
    Device* device = g_D3DHost.GR_D3D_Device;
    Context* context = g_D3DHost.GR_D3D_Context;
    if (!device || !context) return nullptr;

    Texture2DDesc desc;
    desc.width = uint32_t(w);
    desc.height = uint32_t(h);
    desc.mipLevels = 1;
    desc.format = format;
    desc.usage = Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccess = kCpuRead;
    Texture2D staging = Texture2D::None;
    if (!GR_D3D_CHECK(device->CreateTexture2D(desc, nullptr, &staging), "GR_D3D_Device->CreateTexture2D"))
        return nullptr;
    // For a back-end texture the source argument is replaced by its own device texture, which is
    // looked up only after the objects have been ensured.
    if (texture) {
        GR_D3D_EnsureTextureObjects(texture, true, -1);
        source = texture->objects ? texture->objects->texture : Texture2D::None;
    }
    if (source != Texture2D::None)
        context->CopySubresourceRegion(staging, 0, 0, source, Rect{x, y, x + int32_t(readW), y + int32_t(readH)});
    MappedSubresource mapped;
    if (!GR_D3D_CHECK(context->Map(staging, MapKind::Read, &mapped), "GR_D3D_Context->Map")) {
        device->Release(staging);
        return nullptr;
    }
    // The block has the size asked for, not the clipped size, and starts as zeros, so the parts
    // the loop below does not reach stay 0.
    auto* block = static_cast<uint8_t*>(MemoryManager::AllocCleared(uint64_t(w) * uint64_t(h) * 4, true));
    if (block && mapped.data) {
        // Copied row by row because the mapped rows are rowPitch bytes apart while the block's
        // rows are packed at w x 4. The clipped part sits at the staging texture's top-left
        // corner; only the destination is shifted by ox and oy.
        for (int64_t row = 0; row < readH; ++row) {
            uint8_t* to = block + ((size_t(oy) + size_t(row)) * size_t(w) + size_t(ox)) * 4;
            std::memcpy(to, static_cast<const uint8_t*>(mapped.data) + size_t(row) * mapped.rowPitch, size_t(readW) * 4);
            if (format == Format::B8G8R8A8_UNORM)
                for (int64_t i = 0; i < readW; ++i) std::swap(to[i * 4], to[i * 4 + 2]);
        }
    }
    // Reached with or without a block, so a failed allocation still unmaps and releases the
    // staging texture before null is returned.
    context->Unmap(staging);
    device->Release(staging);
    return block;
}

} // namespace

uint8_t* GR_D3D_ReadPixels(GR_Texture* texture, int32_t x, int32_t y, int32_t w, int32_t h)
{
    GR_D3D_FlushBatch();
    if (!texture) return nullptr;
    return ReadTextureRegion(texture, Texture2D::None, texture->width, texture->height, x, y, w, h);
}

uint8_t* GR_D3D_ReadBackBuffer()
{
    return GR_D3D_ReadBackBufferRegion(0, 0, g_D3DHost.backBufferWidth, g_D3DHost.backBufferHeight);
}

uint8_t* GR_D3D_ReadBackBufferRegion(int32_t x, int32_t y, int32_t w, int32_t h)
{
    GR_D3D_FlushBatch();
    const GR_D3D_HostState& host = g_D3DHost;
    if (host.backBufferTexture == Texture2D::None) return nullptr;
    return ReadTextureRegion(nullptr, host.backBufferTexture, host.backBufferWidth, host.backBufferHeight, x, y, w, h,
                             host.backBufferFormat);
}

void GR_D3D_WritePixels(const uint8_t* pixels, GR_Texture* texture, int32_t w, int32_t h)
{
    GR_D3D_FlushBatch();
    if (!pixels || !texture) return;
    // The part that fits: 100 x 50 pixels written into a 64 x 64 texture give writeW = 64 and
    // writeH = 50.
    const int32_t writeW = std::min(texture->width, w), writeH = std::min(texture->height, h);
    if (writeW <= 0 || writeH <= 0) return;
    GR_D3D_EnsureTextureObjects(texture, true, -1);
    Context* context = g_D3DHost.GR_D3D_Context;
    if (!context || !texture->objects || texture->objects->texture == Texture2D::None) return;
    const Texture2D target = texture->objects->texture;
    const uint32_t pitch = uint32_t(w) * 4;
    if (w <= texture->width && h <= texture->height) {
        const Rect box{0, 0, w, h};
        context->UpdateSubresource(target, 0, &box, pixels, pitch);
        return;
    }
    // Oversized input goes up one row at a time. Each row writes writeW pixels, but the source
    // still advances by the full pitch; in the 100 x 50 case that is 400 bytes a step for 256
    // bytes used.
    for (int32_t row = 0; row < writeH; ++row) {
        const Rect box{0, row, writeW, row + 1};
        context->UpdateSubresource(target, 0, &box, pixels + size_t(row) * pitch, pitch);
    }
}

GR_D3D_CopyQuad GR_D3D_CopyRegionQuad(const GR_Texture* source, int32_t x, int32_t y, int32_t sx, int32_t sy,
                                      int32_t w, int32_t h)
{
    GR_D3D_CopyQuad quad;
    quad.x0 = float(x);
    quad.y0 = float(y);
    quad.x1 = float(x) + float(w);
    quad.y1 = float(y) + float(h);
    // Without a usable source size the texture coordinates stay 0, which avoids a division by
    // zero; the positions are already filled in.
    if (!source || source->width <= 0 || source->height <= 0) return quad;
    const float sw = float(source->width), sh = float(source->height);
    // For a 64 x 32 source, the rectangle (16, 8, 32, 16) gives u from 0.25 to 0.75 and v from
    // 0.25 to 0.75.
    quad.u0 = float(sx) / sw;
    quad.v0 = float(sy) / sh;
    quad.u1 = (float(sx) + float(w)) / sw;
    quad.v1 = (float(sy) + float(h)) / sh;
    return quad;
}

void GR_D3D_CopyTextureRegion(GR_Texture* dest, int32_t x, int32_t y, GR_Texture* source, int32_t sx, int32_t sy,
                              int32_t w, int32_t h)
{
    GR_D3D_FlushBatch();
    if (!dest || !source) return;
    GR_D3D_DisplayRecord& d = g_D3DDisplay;
    float saved[3][16];
    // The orthographic projection set next is for this one draw, so the first three matrices are
    // kept here; the two products that follow them in the record are not saved.
    std::memcpy(saved, d.matrices, sizeof saved);  // view, projection, world
    Graphics_SetProjectionOrtho(0.0f, 0.0f, float(dest->width), float(dest->height), 0.0f);

    const GR_D3D_CopyQuad q = GR_D3D_CopyRegionQuad(source, x, y, sx, sy, w, h);
    const float z = g_GraphicsDraw.Graphics_Depth;
    struct Vertex {
        float u, v;
        uint32_t colour;
        float x, y, z;
    };
    // The batch is told a stride of 24 bytes below, so the layout must stay exactly two floats, a
    // colour and three floats, without padding.
    static_assert(sizeof(Vertex) == 24);
    // Two triangles that share the diagonal from the top-left to the bottom-right corner, in
    // opaque white.
    const Vertex corners[6] = {
        {q.u0, q.v0, 0xFFFFFFFFu, q.x0, q.y0, z}, {q.u1, q.v0, 0xFFFFFFFFu, q.x1, q.y0, z},
        {q.u1, q.v1, 0xFFFFFFFFu, q.x1, q.y1, z}, {q.u1, q.v1, 0xFFFFFFFFu, q.x1, q.y1, z},
        {q.u0, q.v1, 0xFFFFFFFFu, q.x0, q.y1, z}, {q.u0, q.v0, 0xFFFFFFFFu, q.x0, q.y0, z},
    };
    if (void* vertices = GR_D3D_AllocVertices(kPrimTriangleList, source, 24, 6))
        std::memcpy(vertices, corners, sizeof corners);

    // The quad must be drawn while the copy's projection is in force; with the matrices put back
    // first, it would be drawn with the caller's. When no vertices could be had, the state is
    // restored all the same.
    GR_D3D_FlushBatch();
    GR_D3D_SetMatrix(kMatrixView, saved[kMatrixView]);
    GR_D3D_SetMatrix(kMatrixProjection, saved[kMatrixProjection]);
    GR_D3D_SetMatrix(kMatrixWorld, saved[kMatrixWorld]);
    const int32_t* v = d.viewport;
    GR_D3D_SetViewport(v[0], v[1], v[2], v[3]);
}

void GR_D3D_SetLightDirection(int32_t index, float dx, float dy, float dz, uint32_t colour)
{
    // The table holds eight lights, and an index outside it must not reach the array.
    if (index < 0 || index > 7) return;
    GR_D3D_Light& light = g_D3DLights.lights[index];
    light.kind = 0;
    light.vector[0] = dx;
    light.vector[1] = dy;
    light.vector[2] = dz;
    SetLightColour(light, colour);
    g_D3DStates.GR_D3D_DirtyMask |= kDirtyLights;
}

void GR_D3D_SetLightPoint(int32_t index, float x, float y, float z, float range, uint32_t colour)
{
    if (index < 0 || index > 7) return;
    GR_D3D_Light& light = g_D3DLights.lights[index];
    light.kind = 1;
    light.vector[0] = x;
    light.vector[1] = y;
    light.vector[2] = z;
    // Only point lights write the range, and neither setter changes the enabled flag.
    light.range = range;
    SetLightColour(light, colour);
    g_D3DStates.GR_D3D_DirtyMask |= kDirtyLights;
}
