/*
 * Looks up images in the pack that g_DebugOverlay points at and turns the font image into an entry
 * of the texture table. Graphics_BuiltinImage checks each size and offset against the pack and
 * hands out a pointer into the pack itself, with no copy.
 */
#include "runner/graphics/debug_font.h"

#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/textures.h"

extern const unsigned char kDebugFontMetrics[];

namespace {
constexpr int32_t kFontEntry = 16;
}

bool Graphics_BuiltinImage(int32_t n, const uint8_t** data, uint32_t* size)
{
    const DebugOverlayState& d = g_DebugOverlay;
    if (d.builtinImageData == nullptr || d.builtinImageSize < 4 || n < 0) return false;
    uint32_t count = 0;
    const uint8_t* p = d.builtinImageData;
    auto word = [p](uint64_t at) {
        return uint32_t{p[at]} | uint32_t{p[at + 1]} << 8 | uint32_t{p[at + 2]} << 16 | uint32_t{p[at + 3]} << 24;
    };
    count = word(0);
    // The pair follows the 4-byte count: for n = 16 it starts at byte 4 + 8 * 16 = 132 and ends at
    // 140. The 64-bit sum cannot wrap for a large n.
    const uint64_t pair = 4 + 8ull * static_cast<uint32_t>(n);
    if (static_cast<uint32_t>(n) >= count || pair + 8 > d.builtinImageSize) return false;
    const uint32_t bytes = word(pair), offset = word(pair + 4);
    if (bytes == 0 || uint64_t{offset} + bytes > d.builtinImageSize) return false;
    *data = p + offset;
    *size = bytes;
    return true;
}

const uint8_t* Graphics_DebugFontMetrics() { return kDebugFontMetrics; }

int32_t Texture_CreateDebugFontEntry()
{
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // The overlay takes the font only from a pack of more than 15 entries.
    if (!Graphics_BuiltinImage(kFontEntry, &data, &size)) return -1;
    GR_TextureDescription description;
    GR_Texture* texture = GR_D3D_CreateTextureFromData(data, static_cast<int32_t>(size), &description);
    if (texture == nullptr) return -1;
    // The slot is taken only once the texture exists, so a failure above leaves the table
    // unchanged.
    const int32_t id = Texture_AllocSlot();
    CTextureEntry& e = *g_TextureTable.entries[static_cast<size_t>(id)];
    e.texture = texture;
    e.width = 256;
    e.height = 128;
    e.inverseWidth = 1.0f / 256.0f;
    e.inverseHeight = 1.0f / 128.0f;
    e.inUse = 1;
    return id;
}
