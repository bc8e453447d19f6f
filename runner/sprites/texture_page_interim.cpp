/*
 * Stands in for texture-page drawing by recording each accepted request in g_TexturePageDrawLog;
 * no pixels are produced here. The TPageEntry functions take a page entry and the Texture
 * functions a bare texture id, but both funnel into Note, which settles the id, checks its range
 * and appends one record. The returned bool tells the caller whether the request was recorded.
 * Textures must be registered first, since the range check depends on the current Texture_Count().
 */
#include "runner/sprites/texture_page_interim.h"

#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"

// interim: replaced by the graphics core's texture-page drawing and drawing
// state.

TexturePageDrawLog g_TexturePageDrawLog;
SpriteDrawState g_SpriteDrawState;

namespace {

// With a count of 3, ids 0 to 2 pass while -1 and 3 fail; with a count of 0 nothing passes.
bool ValidId(int32_t id) { return id >= 0 && id < Texture_Count(); }

bool Note(TexturePageCall call, const TPageEntry* entry, int32_t id, float x, float y, float xs = 1.0f,
          float ys = 1.0f, float angle = 0.0f, uint32_t colour = 0xFFFFFF, float alpha = 1.0f, float left = 0.0f,
          float top = 0.0f, float width = 0.0f, float height = 0.0f)
{
    // The entry's own texture wins over the id argument, which is why the entry-based callers can
    // pass -1.
    if (entry != nullptr) id = entry->texture;
    if (!ValidId(id)) return false;
    // The initialiser is positional, so its order must match the record's field order; a rejected
    // id returns earlier and leaves the log untouched.
    g_TexturePageDrawLog.calls.push_back({call, entry, id, x, y, xs, ys, angle, colour, alpha, left, top, width, height});
    return true;
}

} // namespace

// Only clears the stale flag; no rectangle is computed.
void Graphics_UpdateCullRect() { g_GraphicsView.Graphics_CullRectStale = false; }

bool TPageEntry_Draw(TPageEntry* entry, float x, float y)
{
    // The null test short-circuits, so a null entry yields false without reaching Note.
    return entry != nullptr && Note(TexturePageCall::Draw, entry, -1, x, y);
}

bool TPageEntry_DrawPos(const TPageEntry* entry, float x1, float y1, float, float, float, float, float, float,
                        float alpha)
{
    // Only the first corner and alpha are kept; scale, angle and colour are spelled out as neutral
    // values because alpha comes after them in Note's parameters.
    return entry != nullptr && Note(TexturePageCall::DrawPos, entry, -1, x1, y1, 1.0f, 1.0f, 0.0f, 0xFFFFFF, alpha);
}

bool TPageEntry_DrawExt(TPageEntry* entry, float, float, float x, float y, float xscale, float yscale,
                        float angle, uint32_t colour, float alpha)
{
    return entry != nullptr && Note(TexturePageCall::DrawExt, entry, -1, x, y, xscale, yscale, angle, colour, alpha);
}

bool TPageEntry_DrawPart(const TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    return entry != nullptr && Note(TexturePageCall::DrawPart, entry, -1, x, y, xscale, yscale, angle, colour, alpha,
                                    left, top, width, height);
}

bool TPageEntry_DrawGeneral(const TPageEntry* entry, float left, float top, float width, float height, float x,
                            float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t, uint32_t,
                            uint32_t, float alpha)
{
    // Of the four colours, only the first reaches the record.
    return entry != nullptr && Note(TexturePageCall::DrawGeneral, entry, -1, x, y, xscale, yscale, angle, c1, alpha,
                                    left, top, width, height);
}

bool TPageEntry_DrawTiled(TPageEntry* entry, float, float, float x, float y, float xscale, float yscale, bool,
                          bool, uint32_t colour, float alpha)
{
    // Zero, negative and tiny scales are refused before logging: 0.00005 returns false, 0.5 goes
    // on.
    if (entry == nullptr || xscale < 0.0001f || yscale < 0.0001f) return false;
    return Note(TexturePageCall::DrawTiled, entry, -1, x, y, xscale, yscale, 0.0f, colour, alpha);
}

// A null entry makes Note keep the id given here, so ValidId judges the caller's value directly.
bool Texture_Draw(int32_t id, float x, float y) { return Note(TexturePageCall::Draw, nullptr, id, x, y); }

bool Texture_DrawExt(int32_t id, float, float, float x, float y, float xscale, float yscale, float angle,
                     uint32_t colour, float alpha)
{
    return Note(TexturePageCall::DrawExt, nullptr, id, x, y, xscale, yscale, angle, colour, alpha);
}

bool Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, float angle, uint32_t colour, float alpha)
{
    return Note(TexturePageCall::DrawPart, nullptr, id, x, y, xscale, yscale, angle, colour, alpha, left, top, width,
                height);
}

bool Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t c1, uint32_t, uint32_t, uint32_t,
                         float alpha)
{
    return Note(TexturePageCall::DrawGeneral, nullptr, id, x, y, xscale, yscale, angle, c1, alpha, left, top, width,
                height);
}

bool Texture_DrawTiled(int32_t id, float, float, float x, float y, float xscale, float yscale, bool, bool, float,
                       float, float, float, uint32_t colour, float alpha)
{
    // Tiled records carry a fixed angle of 0, and the unnamed arguments, including both flags, are
    // dropped.
    return Note(TexturePageCall::DrawTiled, nullptr, id, x, y, xscale, yscale, 0.0f, colour, alpha);
}
