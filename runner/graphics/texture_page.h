#pragma once
// Texture-page regions and the drawing of texture ids and regions as quads
// in the vertex batch, and the embedded-image table.

#include <cstdint>
#include <vector>

struct GR_Texture;
struct ChunkBody;

// A region of a texture page, 22 bytes as the game data stores it; entries of
// the game data are used in place, run-time sprites make their own.
struct TPageEntry {
    int16_t x, y;                   // source rectangle on the page
    int16_t w, h;
    int16_t xOffset, yOffset;       // where the region sits in the full frame
    int16_t cropWidth, cropHeight;  // the size it covers in the frame
    int16_t fullWidth, fullHeight;  // the whole frame
    int16_t texture;                // the page index in the file, its texture id once loaded
};
static_assert(sizeof(TPageEntry) == 22, "page regions are stored as 22 bytes");

struct EmbeddedImage {
    const char* name = nullptr;         // in the game data, or null
    const TPageEntry* entry = nullptr;  // in the game data, or null
};

struct TexturePageRecord {
    std::vector<EmbeddedImage> embeddedImages;
    // Number each quad corner in the low colour bits, for shaders.
    bool cornerIds = false;
    void Reset() { *this = TexturePageRecord{}; }
};
extern TexturePageRecord g_TexturePages;

// Replaces the embedded-image table from the chunk; false, leaving the table
// as it was, for a version other than 1 or a damaged chunk (then
// *damaged is set).
bool EmbeddedImages_Load(const ChunkBody& body, bool* damaged);
// The image of that name, or null.
const EmbeddedImage* EmbeddedImages_Find(const char* name);

// Every form returns true when it drew or had nothing to draw, and false,
// drawing nothing, when the id or region is not valid (or the region is
// null). Angles are radians; positions are in world space.
bool Texture_Draw(int32_t id, float x, float y);
bool TPageEntry_Draw(TPageEntry* entry, float x, float y);
bool TPageEntry_DrawPos(const TPageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                        float y4, float alpha);
bool Texture_DrawExt(int32_t id, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha);
// The colour's low 24 bits with an alpha byte of trunc(alpha x 255) clamped
// to 0 .. 255 (vector sprites and the page drawing build their colours so).
uint32_t Colour_WithAlpha(uint32_t colour, float alpha);
bool TPageEntry_DrawExt(TPageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                        float angle, uint32_t colour, float alpha);
bool Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, float angle, uint32_t colour, float alpha);
bool TPageEntry_DrawPart(const TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha);
bool TPageEntry_DrawGeneral(const TPageEntry* entry, float left, float top, float width, float height, float x,
                            float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha);
bool Texture_DrawTiled(int32_t id, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                       bool tileH, bool tileV, float viewLeft, float viewTop, float viewWidth, float viewHeight,
                       uint32_t colour, float alpha);
bool TPageEntry_DrawTiled(TPageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                          float yscale, bool tileH, bool tileV, uint32_t colour, float alpha);
// One quad: corners top-left, top-right, bottom-right, bottom-left; texture
// coordinates already divided by the texture's size; a colour per corner.
void Texture_EmitQuad(GR_Texture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, float u0, float v0, float u1, float v1, uint32_t c1, uint32_t c2, uint32_t c3,
                      uint32_t c4);
