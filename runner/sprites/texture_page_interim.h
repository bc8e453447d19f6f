#pragma once
// interim: replaced by the graphics core's texture-page drawing (texture ids,
// page regions and their quads in the vertex batch). Until it exists the
// draw calls that sprites make check the region or texture id as that
// drawing does and note each call in a log, so that what a sprite asks to
// draw can be seen; nothing reaches the device.

#include <cstdint>
#include <vector>

// A region of a texture page, 22 bytes as the game data stores it; sprites of
// the game data point into the loaded file.
struct TPageEntry {
    int16_t x, y;                    // source rectangle on the page
    int16_t w, h;
    int16_t xOffset, yOffset;        // where the region sits in the full frame
    int16_t cropWidth, cropHeight;   // size it covers in the frame
    int16_t fullWidth, fullHeight;   // the whole frame
    int16_t texture;                 // the page's texture id once loaded
};
static_assert(sizeof(TPageEntry) == 22, "page regions are stored as 22 bytes");

// The draw calls, by their form.
enum class TexturePageCall : int32_t { Draw, DrawPos, DrawExt, DrawPart, DrawGeneral, DrawTiled };

// One noted call: the region (or null) or the texture id, and its main
// arguments.
struct TexturePageDraw {
    TexturePageCall call;
    const TPageEntry* entry;
    int32_t textureId;
    float x, y;
    float xscale, yscale;
    float angle;  // radians
    uint32_t colour;
    float alpha;
    float left, top, width, height;  // the part forms
};

struct TexturePageDrawLog {
    std::vector<TexturePageDraw> calls;
    void Reset() { calls.clear(); }
};
extern TexturePageDrawLog g_TexturePageDrawLog;

// The forms return false, drawing nothing, when the region is null or its
// texture id is not valid (or the id itself is not valid).
bool TPageEntry_Draw(const TPageEntry* entry, float x, float y);
bool TPageEntry_DrawPos(const TPageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                        float y4, float alpha);
bool TPageEntry_DrawExt(const TPageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                        float yscale, float angle, uint32_t colour, float alpha);
bool TPageEntry_DrawPart(const TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool TPageEntry_DrawGeneral(const TPageEntry* entry, float left, float top, float width, float height, float x,
                            float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha);
bool TPageEntry_DrawTiled(const TPageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                          float yscale, bool tileH, bool tileV, uint32_t colour, float alpha);
bool Texture_Draw(int32_t id, float x, float y);
bool Texture_DrawExt(int32_t id, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha);
bool Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, float angle, uint32_t colour, float alpha);
bool Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha);
bool Texture_DrawTiled(int32_t id, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                       bool tileH, bool tileV, float viewLeft, float viewTop, float viewWidth, float viewHeight,
                       uint32_t colour, float alpha);
