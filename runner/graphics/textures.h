#pragma once
// Texture ids: the table of images the runner draws. Everything outside the
// back end holds an id (an index into this table) instead of a back-end
// texture; -1 stands for none.

#include <cstdint>
#include <memory>
#include <vector>

struct GR_Texture;

struct CTextureEntry {
    GR_Texture* texture = nullptr;  // null after the id was freed
    int16_t width = 0, height = 0;  // the image's logical size
    // 1 / the back-end texture's size, which may be rounded up to powers of
    // two: pixel positions times these are texture coordinates.
    float inverseWidth = 0.0f, inverseHeight = 0.0f;
    uint8_t inUse = 0;
    // Which texture the id names: every allocation of a slot takes a new
    // number, so a holder of an id can tell the texture it knew from one made
    // later under the same id (a freed texture's address may be reused).
    uint64_t serial = 0;
};

// Slots are never shrunk and their records never freed one by one: a freed
// id only clears its record, and the next allocation reuses the first free
// slot.
struct TextureTableRecord {
    std::vector<std::unique_ptr<CTextureEntry>> entries;
    // Whether render targets made for surfaces ask for depth buffers.
    bool surfaceDepthBuffers = true;
    // The serial the next allocated slot takes.
    uint64_t nextSerial = 1;
    // Drops every record without touching back-end textures.
    void Reset() { *this = TextureTableRecord{}; }
};
extern TextureTableRecord g_TextureTable;

// The first free slot, or a new zeroed one at the end, with a new serial;
// the caller fills the record and marks it in use.
int32_t Texture_AllocSlot();
// A back-end texture to draw into (surfaces). formatKind 1 and 2 choose the
// back end's formats 12 and 13, anything else 32-bit RGBA. A failed back-end
// creation keeps the id with a null texture and reciprocals of 1.
int32_t Texture_CreateRenderTarget(int32_t width, int32_t height, bool renderTarget, bool option, int32_t formatKind);
// Raw RGBA pixels when size is width x height x 4, else an encoded image
// (PNG or "RAW ") decoded on first use. -1 when nothing could be made.
int32_t Texture_CreateFromRGBA(int32_t width, int32_t height, const uint8_t* data, int32_t size);
// An encoded image (a texture page of the game data); its size comes from
// the image's header. -1 for data that is neither PNG nor "RAW ".
int32_t Texture_CreateFromData(const uint8_t* data, int32_t size);
// White pixels with the coverage bytes as alpha (glyph pages); -1 when the
// upload fails.
int32_t Texture_CreateFromAlpha8(int32_t width, int32_t height, const uint8_t* coverage);
// Frees a valid id's back-end texture and its slot; anything else is ignored.
void Texture_Free(int32_t id);
// Game end: frees every back-end texture in use and empties the table.
void Texture_FreeAll();
// Graphics start-up: empties the table without touching back-end textures.
void Texture_ClearTable();
// Releases the device objects of every texture not kept by flushing; their
// pixels stay, so they are made again on next use.
void Texture_FlushAll();

// At least 0, below the slot count and in use.
bool Texture_Valid(int32_t id);
// The slot count.
int32_t Texture_Count();
// A valid id's record and back-end texture; null otherwise.
// The record of a texture in use; null for any other id. Inline: every
// textured draw looks its page up.
inline CTextureEntry* Texture_Entry(int32_t id)
{
    const auto& entries = g_TextureTable.entries;
    if (id < 0 || static_cast<size_t>(id) >= entries.size()) return nullptr;
    CTextureEntry* e = entries[static_cast<size_t>(id)].get();
    return e->inUse != 0 ? e : nullptr;
}
GR_Texture* Texture_Get(int32_t id);
// A valid id's serial; 0 otherwise.
uint64_t Texture_Serial(int32_t id);
