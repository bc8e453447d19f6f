#include "runner/graphics/textures.h"

#include <vector>

// interim: replaced by the graphics layer's textures.

namespace {
struct TextureRecord {
    const uint8_t* data;
    uint32_t available;
    uint32_t extra;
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
