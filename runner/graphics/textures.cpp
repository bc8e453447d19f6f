#include "runner/graphics/textures.h"

#include <vector>

#include "runner/graphics/d3d/d3d_textures.h"

// interim: replaced by the graphics layer's textures.

namespace {
struct TextureRecord {
    const uint8_t* data;
    uint32_t available;
    uint32_t extra;
    GR_Texture* texture = nullptr;
};
std::vector<TextureRecord> g_textures;
} // namespace

int32_t Texture_Create(const uint8_t* data, uint32_t available, uint32_t extra)
{
    g_textures.push_back({data, available, extra});
    return static_cast<int32_t>(g_textures.size()) - 1;
}

void Texture_FreeAll() { g_textures.clear(); }

int32_t Texture_Count() { return static_cast<int32_t>(g_textures.size()); }

int32_t Texture_CreateFromRGBA(int32_t width, int32_t height, const uint8_t* data, int32_t size)
{
    if (width <= 0 || height <= 0 || !data || int64_t{size} != int64_t{width} * height * 4) return -1;
    GR_Texture* texture = GR_D3D_CreateTexture(width, height, 0, 0, 6);
    GR_D3D_SetPixels(texture, width, height, data);
    g_textures.push_back({nullptr, 0, 0, texture});
    return static_cast<int32_t>(g_textures.size()) - 1;
}

bool Texture_Valid(int32_t id) { return id >= 0 && id < static_cast<int32_t>(g_textures.size()); }

GR_Texture* Texture_Get(int32_t id) { return Texture_Valid(id) ? g_textures[size_t(id)].texture : nullptr; }

void Texture_ClearTable() { g_textures.clear(); }
