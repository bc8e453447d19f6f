/*
 * Keeps the table that maps texture ids to back-end textures; an id is an index into
 * g_TextureTable.entries. The create functions obtain a texture from the GR_D3D calls and pass it
 * to Fill, which takes a slot from Texture_AllocSlot and records the size, the reciprocals and the
 * in-use mark. Freed slots are reused, so a kept id may later mean another texture; the serial
 * given out with each slot tells the two apart.
 */
#include "runner/graphics/textures.h"

#include <algorithm>
#include <vector>

#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"

TextureTableRecord g_TextureTable;

namespace {

// Clamps instead of wrapping, so a side of 40000 is stored as 32767 and not as a negative size.
int16_t Side(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// 1 / the back end's size of the texture; 1 without one.
void SetReciprocals(CTextureEntry& e, const GR_Texture* texture)
{
    e.inverseWidth = texture != nullptr && texture->width > 0 ? 1.0f / static_cast<float>(texture->width) : 1.0f;
    e.inverseHeight = texture != nullptr && texture->height > 0 ? 1.0f / static_cast<float>(texture->height) : 1.0f;
}

int32_t Fill(GR_Texture* texture, int32_t width, int32_t height)
{
    const int32_t id = Texture_AllocSlot();
    CTextureEntry& e = *g_TextureTable.entries[static_cast<size_t>(id)];
    e.texture = texture;
    e.width = Side(width);
    e.height = Side(height);
    SetReciprocals(e, texture);
    // Texture_AllocSlot leaves this mark to its caller; until it is set, the next call could hand
    // out the same slot.
    e.inUse = 1;
    return id;
}

} // namespace

int32_t Texture_AllocSlot()
{
    auto& entries = g_TextureTable.entries;
    for (size_t i = 0; i < entries.size(); ++i)
        if (!entries[i]->inUse) {
            *entries[i] = CTextureEntry{};
            entries[i]->serial = g_TextureTable.nextSerial++;
            return static_cast<int32_t>(i);
        }
    entries.push_back(std::make_unique<CTextureEntry>());
    entries.back()->serial = g_TextureTable.nextSerial++;
    return static_cast<int32_t>(entries.size()) - 1;
}

int32_t Texture_CreateRenderTarget(int32_t width, int32_t height, bool renderTarget, bool option, int32_t formatKind)
{
    int32_t flags = 0;
    if (renderTarget) {
        flags = 2;
        if (g_TextureTable.surfaceDepthBuffers) flags |= 4;
        if (option) flags |= 8;
    }
    const int32_t format = formatKind == 1 ? 12 : formatKind == 2 ? 13 : 6;
    return Fill(GR_D3D_CreateTexture(width, height, 1, flags, format), width, height);
}

int32_t Texture_CreateFromRGBA(int32_t width, int32_t height, const uint8_t* data, int32_t size)
{
    if (width <= 0 || height <= 0 || data == nullptr || size <= 0) return -1;
    GR_TextureDescription description;
    // A size of exactly four bytes per pixel means raw pixels, such as 1024 bytes for 16 x 16;
    // other sizes go to the data loader. Either way the table keeps the caller's width and height.
    GR_Texture* texture = int64_t{size} == int64_t{width} * height * 4
                              ? GR_D3D_CreateTextureFromPixels(data, width, height, &description)
                              : GR_D3D_CreateTextureFromData(data, size, &description);
    if (texture == nullptr) return -1;
    return Fill(texture, width, height);
}

int32_t Texture_CreateFromData(const uint8_t* data, int32_t size)
{
    GR_TextureDescription description;
    GR_Texture* texture = GR_D3D_CreateTextureFromData(data, size, &description);
    if (texture == nullptr) return -1;
    return Fill(texture, description.width, description.height);
}

int32_t Texture_CreateFromAlpha8(int32_t width, int32_t height, const uint8_t* coverage)
{
    if (width <= 0 || height <= 0 || coverage == nullptr || int64_t{width} * height > INT32_MAX / 4) return -1;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0xFF);
    // The colour bytes stay 0xFF and only the fourth is set, so a coverage of 128 becomes white
    // with alpha 128.
    for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); ++i) pixels[i * 4 + 3] = coverage[i];
    return Fill(GR_D3D_CreateTextureFromPixels(pixels.data(), width, height, nullptr, 1), width, height);
}

void Texture_Free(int32_t id)
{
    CTextureEntry* e = Texture_Entry(id);
    if (e == nullptr) return;
    if (e->texture != nullptr) GR_D3D_FreeTexture(e->texture);
    e->texture = nullptr;
    // The entry stays in the table, so the ids of other textures do not shift.
    e->inUse = 0;
}

void Texture_FreeAll()
{
    for (auto& e : g_TextureTable.entries)
        if (e->inUse && e->texture != nullptr) GR_D3D_FreeTexture(e->texture);
    // Ids start again from 0 after this, but nextSerial is not set back, so old serials are not
    // repeated.
    g_TextureTable.entries.clear();
    // No region of the game's pages stays reachable from a script value, nor
    // from the embedded-image table.
    TextureHandle_ForgetAll();
    g_TexturePages.embeddedImages.clear();
}

// Makes no GR_D3D_FreeTexture call and leaves script handles and embedded images alone, unlike
// Texture_FreeAll.
void Texture_ClearTable() { g_TextureTable.entries.clear(); }

void Texture_FlushAll()
{
    // The list is walked to its end before the first flush, so a flush that changes the links
    // cannot upset the walk.
    std::vector<GR_Texture*> all;
    for (GR_Texture* t = g_D3DTextures.all; t != nullptr; t = t->next)
        if ((t->flags & 0x40) == 0) all.push_back(t);
    for (GR_Texture* t : all) GR_D3D_FlushTexture(t);
}

bool Texture_Valid(int32_t id)
{
    return id >= 0 && id < Texture_Count() && g_TextureTable.entries[static_cast<size_t>(id)]->inUse != 0;
}

int32_t Texture_Count() { return static_cast<int32_t>(g_TextureTable.entries.size()); }

GR_Texture* Texture_Get(int32_t id)
{
    const CTextureEntry* e = Texture_Entry(id);
    // Null can also mean a valid id whose texture could not be created.
    return e != nullptr ? e->texture : nullptr;
}

uint64_t Texture_Serial(int32_t id)
{
    const CTextureEntry* e = Texture_Entry(id);
    return e != nullptr ? e->serial : 0;
}
