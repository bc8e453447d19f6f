/*
 * Turns textures and page regions into textured quads for the Direct3D vertex batch, and loads and
 * searches the table of named embedded images. A drawing form finds the texture entry, works out
 * four corners, texture coordinates and colours, and hands them to Quad; tiled and plain upright
 * draws write to the batch directly. For partial draws of a region, CropPart first removes what
 * lies in the trimmed margin of the frame. Depth and draw alpha are read from shared graphics
 * state during the call, and g_TexturePages holds the image table and the corner-numbering switch.
 */
#include "runner/graphics/texture_page.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/graphics_hooks.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"

TexturePageRecord g_TexturePages;

namespace {

// The 24-byte vertex of textured quads.
struct QuadVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
// The draw code passes 24 as the vertex size and casts the returned memory to QuadVertex, so a
// changed field would put the vertices out of step with the batch.
static_assert(sizeof(QuadVertex) == 24, "textured quads use the 24-byte format");

int32_t DrawAlpha() { return g_GraphicsDraw.Graphics_DrawAlpha; }
float Depth() { return g_GraphicsDraw.Graphics_Depth; }
// In new-format data a perspective camera shows tiles only once.
bool PerspectiveCamera() { return g_GameHeader.newFormat && Graphics_PerspectiveCamera(); }

constexpr float kAngleEpsilon = 0.001f;
constexpr float kGeneralAngleEpsilon = 0.0001f;
constexpr uint32_t kCornerBits = 0x10001u;
// The id of corners top-left, top-right, bottom-right, bottom-left.
constexpr uint32_t kCornerId[4] = {0x0u, 0x1u, 0x10000u, 0x10001u};

// alpha x 255 truncated, clamped to a byte.
uint32_t AlphaByte(float alpha)
{
    const float a = alpha * 255.0f;
    // The negated test sends NaN to 0 as well, so the cast below is reached only with a value from
    // 0 to just under 255.
    if (!(a >= 0.0f)) return 0;
    if (a >= 255.0f) return 255;
    return static_cast<uint32_t>(a);
}
// alpha x 255 clamped, then rounded to nearest.
uint32_t AlphaByteRounded(float alpha)
{
    const float a = alpha * 255.0f;
    if (!(a >= 0.0f)) return 0;
    if (a >= 255.0f) return 255;
    return static_cast<uint32_t>(std::lround(a));
}
// The draw alpha taken through 0..1 and back, as the plain forms take it.
uint32_t DrawAlphaByte()
{
    const float unit = static_cast<float>(DrawAlpha()) / 255.0f;
    return AlphaByte(unit);
}
uint32_t Colour(uint32_t colour, uint32_t alphaByte) { return (alphaByte << 24) | (colour & 0xFFFFFFu); }
uint32_t WithCorner(uint32_t colour, int corner)
{
    if (!g_TexturePages.cornerIds) return colour;
    // Bits 0 and 16 are cleared before the number goes in, or a bit already set in the colour
    // would read as another corner. White 0xFFFFFFFF at corner 1 becomes 0xFFFEFFFF.
    return (colour & ~kCornerBits) | kCornerId[corner];
}

// Four corners of a box from (x, y) offset by (l, t)..(r, b), turned about
// (x, y) unless the angle is below the threshold. Order: top-left,
// top-right, bottom-right, bottom-left.
struct Corners {
    float x[4], y[4];
};
Corners Box(float x, float y, float l, float t, float r, float b, float angle, float epsilon)
{
    const float px[4] = {l, r, r, l}, py[4] = {t, t, b, b};
    Corners c;
    if (std::fabs(angle) < epsilon) {
        for (int i = 0; i < 4; ++i) {
            c.x[i] = x + px[i];
            c.y[i] = y + py[i];
        }
        return c;
    }
    // With y growing downwards a positive angle turns the box anticlockwise: at a quarter turn the
    // offset (10, 0) lands at (x, y - 10). CropPart moves the place with the same signs, so the
    // two must change together.
    const float s = std::sin(angle), co = std::cos(angle);
    for (int i = 0; i < 4; ++i) {
        c.x[i] = x + px[i] * co + py[i] * s;
        c.y[i] = y - px[i] * s + py[i] * co;
    }
    return c;
}

void Put(QuadVertex& v, float x, float y, float z, float u, float vv, uint32_t colour)
{
    v.u = u;
    v.v = vv;
    v.colour = colour;
    v.x = x;
    v.y = y;
    v.z = z;
}

// Writes one quad of six vertices in the given corner order.
constexpr int kOrderDefault[6] = {0, 1, 2, 2, 3, 0};

// When the batch returns null the quad is dropped and the caller is not told. Corners, colours and
// texture coordinates all run top-left, top-right, bottom-right, bottom-left, so index k means the
// same corner in each array.
void Quad(GR_Texture* texture, const Corners& c, float u0, float v0, float u1, float v1, const uint32_t colours[4],
          const int order[6])
{
    auto* at = static_cast<QuadVertex*>(GR_D3D_AddVertices(kPrimTriangleList, texture, 24, 6));
    if (at == nullptr) return;
    const float z = Depth();
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    QuadVertex corner[4];
    for (int k = 0; k < 4; ++k) Put(corner[k], c.x[k], c.y[k], z, us[k], vs[k], colours[k]);
    // The default order (most quads) without the table.
    if (order == kOrderDefault) {
        at[0] = corner[0];
        at[1] = corner[1];
        at[2] = corner[2];
        at[3] = corner[2];
        at[4] = corner[3];
        at[5] = corner[0];
        return;
    }
    for (int i = 0; i < 6; ++i) at[i] = corner[order[i]];
}

// An upright quad from (x0, y0) to (x1, y1) of one colour in the default
// order: the vertices Box and Quad give for it without a turn or corner ids.
void UprightQuad(GR_Texture* texture, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                 uint32_t colour)
{
    auto* at = static_cast<QuadVertex*>(GR_D3D_AddVertices(kPrimTriangleList, texture, 24, 6));
    if (at == nullptr) return;
    const float z = Depth();
    at[0] = QuadVertex{u0, v0, colour, x0, y0, z};
    at[1] = QuadVertex{u1, v0, colour, x1, y0, z};
    at[2] = QuadVertex{u1, v1, colour, x1, y1, z};
    at[3] = at[2];
    at[4] = QuadVertex{u0, v1, colour, x0, y1, z};
    at[5] = at[0];
}

// These triangles share the top-right to bottom-left diagonal, while the default order splits the
// quad from top-left to bottom-right. Box corners cover the same area either way.
constexpr int kOrderPart[6] = {0, 1, 3, 1, 2, 3};

// Four colours, each with its corner id when those are on.
void CornerColours(uint32_t colour, bool ids, uint32_t out[4])
{
    for (int i = 0; i < 4; ++i) out[i] = ids ? WithCorner(colour, i) : colour;
}

const CTextureEntry* PageOf(const TPageEntry* entry)
{
    return entry != nullptr ? Texture_Entry(entry->texture) : nullptr;
}

// Steps 1 to 4 of the part forms: the requested part of the full frame cut
// to the stored region, moving the place by what was cut off on the left and
// top. False when nothing is left.
bool CropPart(const TPageEntry* e, float& left, float& top, float& width, float& height, float& x, float& y,
              float xscale, float yscale, float angle, float epsilon)
{
    // Box must be given the same threshold afterwards, or the place would be moved as for a turned
    // box while the box itself is drawn upright, or the reverse.
    const bool turned = std::fabs(angle) >= epsilon;
    const float s = turned ? std::sin(angle) : 0.0f, c = turned ? std::cos(angle) : 1.0f;
    // left counts from the edge of the full frame, but the stored region begins at xOffset. Asking
    // for left 0 and width 10 with xOffset 4, xscale 2 and no turn cuts off 4: width becomes 6, x
    // moves right by 8 and left becomes 0 within the region.
    if (left < e->xOffset) {
        const float d = e->xOffset - left;
        width -= d;
        x += std::trunc(d * c * xscale);
        y -= std::trunc(d * s * yscale);
        left = 0.0f;
    } else {
        left -= e->xOffset;
    }
    if (top < e->yOffset) {
        const float d = e->yOffset - top;
        height -= d;
        x += std::trunc(d * s * xscale);
        y += std::trunc(d * c * yscale);
        top = 0.0f;
    } else {
        top -= e->yOffset;
    }
    // left is now relative to the region and at least 0. The far side is cut without moving the
    // place: a width of 6 with cropWidth 5 becomes 5. A part wholly outside ends with a zero or
    // negative size, hence the final test.
    if (left + width > e->cropWidth) width = e->cropWidth - left;
    if (top + height > e->cropHeight) height = e->cropHeight - top;
    return width > 0.0f && height > 0.0f;
}

void StoreOneForZeroSize(TPageEntry* e)
{
    // This writes into the region itself, so the size of 1 stays for later draws and the caller's
    // region must be writable. w and h keep their values.
    if (e->cropWidth == 0) e->cropWidth = 1;
    if (e->cropHeight == 0) e->cropHeight = 1;
}

} // namespace

uint32_t Colour_WithAlpha(uint32_t colour, float alpha) { return Colour(colour, AlphaByte(alpha)); }

void Texture_EmitQuad(GR_Texture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, float u0, float v0, float u1, float v1, uint32_t c1, uint32_t c2, uint32_t c3,
                      uint32_t c4)
{
    const Corners c = {{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    const uint32_t colours[4] = {c1, c2, c3, c4};
    Quad(texture, c, u0, v0, u1, v1, colours, kOrderDefault);
}

bool Texture_Draw(int32_t id, float x, float y)
{
    const CTextureEntry* t = Texture_Entry(id);
    if (t == nullptr) return false;
    const Corners c = Box(x, y, 0, 0, t->width, t->height, 0.0f, kAngleEpsilon);
    uint32_t colours[4];
    CornerColours(Colour(0xFFFFFF, DrawAlphaByte()), true, colours);
    // The image may fill only part of the back end's texture. inverseWidth comes from the
    // texture's own size, so an image 100 wide in a texture 128 wide ends at u = 0.78125.
    Quad(t->texture, c, 0, 0, t->width * t->inverseWidth, t->height * t->inverseHeight, colours, kOrderDefault);
    return true;
}

bool TPageEntry_Draw(TPageEntry* entry, float x, float y)
{
    const CTextureEntry* t = PageOf(entry);
    if (t == nullptr) return false;
    StoreOneForZeroSize(entry);
    // (x, y) is the corner of the full frame, so the trimmed margin is added back. The quad takes
    // the crop size while the texture coordinates take w and h, which stretches a region stored
    // smaller than the area it covers.
    const float l = x + entry->xOffset, tp = y + entry->yOffset;
    const Corners c = Box(l, tp, 0, 0, entry->cropWidth, entry->cropHeight, 0.0f, kAngleEpsilon);
    uint32_t colours[4];
    CornerColours(Colour(0xFFFFFF, DrawAlphaByte()), true, colours);
    Quad(t->texture, c, entry->x * t->inverseWidth, entry->y * t->inverseHeight,
         (entry->x + entry->w) * t->inverseWidth, (entry->y + entry->h) * t->inverseHeight, colours, kOrderDefault);
    return true;
}

bool TPageEntry_DrawPos(const TPageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                        float y4, float alpha)
{
    const CTextureEntry* t = PageOf(entry);
    if (t == nullptr) return false;
    const Corners c = {{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    uint32_t colours[4];
    CornerColours(Colour_WithAlpha(0xFFFFFF, alpha), true, colours);
    Quad(t->texture, c, entry->x * t->inverseWidth, entry->y * t->inverseHeight,
         (entry->x + entry->w) * t->inverseWidth, (entry->y + entry->h) * t->inverseHeight, colours, kOrderDefault);
    return true;
}

bool Texture_DrawExt(int32_t id, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha)
{
    CTextureEntry* t = Texture_Entry(id);
    if (t == nullptr) return false;
    if (t->width == 0 || t->height == 0) {
        // The replacement size goes into the texture table and outlasts this draw. Size and
        // reciprocal change together so that their product is still 1.
        t->width = t->height = 8;
        t->inverseWidth = t->inverseHeight = 0.125f;
    }
    // The origin is the image point that lands on (x, y), and Box turns the quad about it. With
    // xorigin 16 and xscale 2 the left edge lies 32 to the left of x.
    const float l = -(xorigin * xscale), tp = -(yorigin * yscale);
    const Corners c = Box(x, y, l, tp, l + t->width * xscale, tp + t->height * yscale, angle, kAngleEpsilon);
    uint32_t colours[4];
    CornerColours(Colour_WithAlpha(colour, alpha), false, colours);
    Quad(t->texture, c, 0, 0, t->width * t->inverseWidth, t->height * t->inverseHeight, colours, kOrderDefault);
    return true;
}

bool TPageEntry_DrawExt(TPageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                        float angle, uint32_t colour, float alpha)
{
    const CTextureEntry* t = PageOf(entry);
    if (t == nullptr) return false;
    StoreOneForZeroSize(entry);
    // The origin is measured in the full frame, so the margin is counted before scaling. With
    // xOffset 4, xorigin 10, cropWidth 20 and xscale 2 the quad runs from x - 12 to x + 28.
    const float l = (entry->xOffset - xorigin) * xscale, tp = (entry->yOffset - yorigin) * yscale;
    const float r = l + entry->cropWidth * xscale, b = tp + entry->cropHeight * yscale;
    // The short path needs corner ids to be off, because UprightQuad takes a single colour for all
    // four corners.
    if (std::fabs(angle) < kAngleEpsilon && !g_TexturePages.cornerIds) {
        UprightQuad(t->texture, x + l, y + tp, x + r, y + b, entry->x * t->inverseWidth, entry->y * t->inverseHeight,
                    (entry->x + entry->w) * t->inverseWidth, (entry->y + entry->h) * t->inverseHeight,
                    Colour_WithAlpha(colour, alpha));
        return true;
    }
    const Corners c = Box(x, y, l, tp, r, b, angle, kAngleEpsilon);
    uint32_t colours[4];
    CornerColours(Colour_WithAlpha(colour, alpha), true, colours);
    Quad(t->texture, c, entry->x * t->inverseWidth, entry->y * t->inverseHeight,
         (entry->x + entry->w) * t->inverseWidth, (entry->y + entry->h) * t->inverseHeight, colours, kOrderDefault);
    return true;
}

bool Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, float angle, uint32_t colour, float alpha)
{
    const CTextureEntry* t = Texture_Entry(id);
    if (t == nullptr) return false;
    const Corners c = Box(x, y, 0, 0, width * xscale, height * yscale, angle, kAngleEpsilon);
    uint32_t colours[4];
    CornerColours(Colour_WithAlpha(colour, alpha), false, colours);
    Quad(t->texture, c, left * t->inverseWidth, top * t->inverseHeight, (left + width) * t->inverseWidth,
         (top + height) * t->inverseHeight, colours, kOrderDefault);
    return true;
}

bool TPageEntry_DrawPart(const TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    const CTextureEntry* t = PageOf(entry);
    if (t == nullptr) return false;
    // CropPart rewrites this function's own copies of the part and the place, so the code below
    // works relative to the region. A part with nothing left still counts as success.
    if (!CropPart(entry, left, top, width, height, x, y, xscale, yscale, angle, kAngleEpsilon)) return true;
    const Corners c = Box(x, y, 0, 0, width * xscale, height * yscale, angle, kAngleEpsilon);
    // A stored region may be smaller than the frame it covers.
    const float rx = static_cast<float>(entry->w) / entry->cropWidth;
    const float ry = static_cast<float>(entry->h) / entry->cropHeight;
    uint32_t colours[4];
    CornerColours(Colour_WithAlpha(colour, alpha), true, colours);
    Quad(t->texture, c, (entry->x + left * rx) * t->inverseWidth, (entry->y + top * ry) * t->inverseHeight,
         (entry->x + (left + width) * rx) * t->inverseWidth, (entry->y + (top + height) * ry) * t->inverseHeight,
         colours, kOrderPart);
    return true;
}

bool Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha)
{
    const CTextureEntry* t = Texture_Entry(id);
    if (t == nullptr) return false;
    const Corners c = Box(x, y, 0, 0, width * xscale, height * yscale, angle, kGeneralAngleEpsilon);
    const uint32_t a = AlphaByte(alpha);
    const uint32_t colours[4] = {Colour(c1, a), Colour(c2, a), Colour(c3, a), Colour(c4, a)};
    Quad(t->texture, c, left * t->inverseWidth, top * t->inverseHeight, (left + width) * t->inverseWidth,
         (top + height) * t->inverseHeight, colours, kOrderDefault);
    return true;
}

bool TPageEntry_DrawGeneral(const TPageEntry* entry, float left, float top, float width, float height, float x,
                            float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha)
{
    const CTextureEntry* t = PageOf(entry);
    if (t == nullptr) return false;
    // The finer threshold goes to both CropPart and Box, as the two must agree on whether the part
    // is turned.
    if (!CropPart(entry, left, top, width, height, x, y, xscale, yscale, angle, kGeneralAngleEpsilon)) return true;
    const Corners c = Box(x, y, 0, 0, width * xscale, height * yscale, angle, kGeneralAngleEpsilon);
    const uint32_t a = AlphaByteRounded(alpha);
    const uint32_t given[4] = {c1, c2, c3, c4};
    uint32_t colours[4];
    for (int i = 0; i < 4; ++i) colours[i] = WithCorner(Colour(given[i], a), i);
    Texture_EmitQuad(t->texture, c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3],
                     (entry->x + left) * t->inverseWidth, (entry->y + top) * t->inverseHeight,
                     (entry->x + left + width) * t->inverseWidth, (entry->y + top + height) * t->inverseHeight,
                     colours[0], colours[1], colours[2], colours[3]);
    return true;
}

namespace {

// The first tile position at or before start that covers from the view's
// edge on, for the tiled texture-id form.
float FirstTile(float start, float step, float viewStart)
{
    // step must be at least 1, which Texture_DrawTiled checks first. fmod keeps the phase of
    // start, and the subtraction brings the result below 1: start 100 with step 32 gives 4, then
    // -28.
    const float r = std::fmod(start, step);
    float s = r < 1.0f ? r : r - step;
    if (s + step < viewStart) {
        // Whole steps at once: a view far from the place would take long one
        // step at a time.
        const float skip = std::floor((viewStart - s - step) / step);
        // For a view starting at 200, -28 skips six steps to 164, whose tile ends at 196. The loop
        // then adds the last step, and the tile at 196 reaches into the view.
        if (skip > 0.0f) s += skip * step;
        while (s + step < viewStart) s += step;
    }
    return s;
}

} // namespace

bool Texture_DrawTiled(int32_t id, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                       bool tileH, bool tileV, float viewLeft, float viewTop, float viewWidth, float viewHeight,
                       uint32_t colour, float alpha)
{
    const CTextureEntry* t = Texture_Entry(id);
    if (t == nullptr) return false;
    // Steps are cut to whole units while the quads keep the full scaled size. Width 10 at scale
    // 1.25 steps by 12 but draws 12.5, so neighbours overlap slightly instead of leaving a gap.
    const float tw = std::trunc(t->width * xscale), th = std::trunc(t->height * yscale);
    // A step of 0 would keep the loops below from advancing. The negated tests also turn away NaN
    // and negative steps.
    if (!(tw >= 1.0f) || !(th >= 1.0f)) return false;
    const uint32_t c = Colour(colour, AlphaByteRounded(alpha));
    float sx = std::nearbyint(x);
    if (tileH) sx = FirstTile(sx, tw, viewLeft);
    const float sy0 = tileV ? FirstTile(std::nearbyint(y), th, viewTop) : std::nearbyint(y);
    const float w = t->width * xscale, h = t->height * yscale;
    const float u1 = t->width * t->inverseWidth, v1 = t->height * t->inverseHeight;
    for (; sx < viewLeft + viewWidth; sx += tw) {
        for (float sy = sy0; sy < viewTop + viewHeight; sy += th) {
            auto* at = static_cast<QuadVertex*>(GR_D3D_AllocVertices(kPrimTriangleFan, t->texture, 24, 4));
            if (at == nullptr) return true;
            const float l = sx - xorigin * xscale, tp = sy - yorigin * yscale, z = Depth();
            Put(at[0], l, tp, z, 0, 0, c);
            Put(at[1], l + w, tp, z, u1, 0, c);
            Put(at[2], l + w, tp + h, z, u1, v1, c);
            Put(at[3], l, tp + h, z, 0, v1, c);
            if (!tileV) break;
        }
        if (!tileH) break;
    }
    return true;
}

bool TPageEntry_DrawTiled(TPageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                          float yscale, bool tileH, bool tileV, uint32_t colour, float alpha)
{
    const CTextureEntry* t = PageOf(entry);
    if (t == nullptr) return false;
    if (xscale < 0.0001f || yscale < 0.0001f) return false;
    if ((!tileH && !tileV) || PerspectiveCamera()) {
        TPageEntry_DrawExt(entry, xorigin, yorigin, x, y, xscale, yscale, 0.0f, colour, alpha);
        return true;
    }
    const Graphics_RectI& view = g_GraphicsView.Graphics_ViewRect;
    const auto L = static_cast<float>(view.left), T = static_cast<float>(view.top);
    const auto R = static_cast<float>(view.right), B = static_cast<float>(view.bottom);
    const float tw = entry->fullWidth * xscale, th = entry->fullHeight * yscale;
    // A frame without a size has no step to tile by.
    if (!(tw > 0.0f) || !(th > 0.0f)) return true;
    float coveredW = tw, coveredH = th;
    if (tileH) {
        // fmod lies between -tw and tw, so the first column starts before the left edge, by less
        // than two tiles. With L 100, x 130 and tw 64 it starts at 30 + 100 - 64 = 66.
        x = std::fmod(x - L, tw) + L - tw;
        // This is the view's width in tiles, rounded up once truncated below, plus two for the
        // early start. With R 420 it gives 383 / 64 + 2, about 7.98, so 7 columns reach from 66 to
        // 514.
        coveredW = ((R - L + tw - 1.0f) / tw + 2.0f) * tw;
    }
    if (tileV) {
        y = std::fmod(y - T, th) + T - th;
        coveredH = ((B - T + th - 1.0f) / th + 2.0f) * th;
    }
    const double colsF = std::trunc(static_cast<double>(coveredW / tw));
    const double rowsF = std::trunc(static_cast<double>(coveredH / th));
    if (!(rowsF >= 1.0) || !(colsF >= 1.0)) return true;
    // The limit of 1e9 keeps the casts in range and holds cols * rows * 6 to at most 6e18, which
    // fits in an int64_t.
    const int64_t cols = static_cast<int64_t>(std::min(colsF, 1e9)), rows = static_cast<int64_t>(std::min(rowsF, 1e9));

    const uint32_t c = Colour_WithAlpha(colour, alpha);
    uint32_t colours[4];  // bottom-left, top-left, top-right, bottom-right
    for (int i = 0; i < 4; ++i) colours[i] = g_TexturePages.cornerIds ? (c & ~kCornerBits) | kCornerId[i] : c;
    const float u0 = entry->x * t->inverseWidth, v0 = entry->y * t->inverseHeight;
    const float u1 = (entry->x + entry->w) * t->inverseWidth, v1 = (entry->y + entry->h) * t->inverseHeight;
    const float left0 = x + entry->xOffset * xscale, top0 = y + entry->yOffset * yscale;
    const float w = entry->cropWidth * xscale, h = entry->cropHeight * yscale;

    int64_t remaining = cols * rows * 6;
    int64_t tile = 0;
    while (remaining > 0) {
        int64_t run = std::min<int64_t>(remaining, kBatchMaxVertices);
        // A run has to end on a whole quad, since the loop below writes six vertices at a time.
        // What is cut off here goes into the next run.
        if (run > 6) run -= run % 6;
        auto* at = static_cast<QuadVertex*>(GR_D3D_AllocVertices(kPrimTriangleList, t->texture, 24, int32_t(run)));
        if (at == nullptr) return true;
        const float z = Depth();
        for (int64_t k = 0; k < run; k += 6, ++tile) {
            // tile keeps counting across runs, so a new allocation carries on where the last one
            // stopped. Tiles go down one column before the next: with 5 rows, tile 7 is column 1,
            // row 2. Positions are multiplied out, not summed, so rounding does not build up.
            const int64_t i = tile / rows, j = tile % rows;
            const float l = left0 + static_cast<float>(i) * tw, tp = top0 + static_cast<float>(j) * th;
            const float r = l + w, b = tp + h;
            QuadVertex* q = at + k;
            Put(q[0], l, b, z, u0, v1, colours[0]);
            Put(q[1], l, tp, z, u0, v0, colours[1]);
            Put(q[2], r, tp, z, u1, v0, colours[2]);
            Put(q[3], r, tp, z, u1, v0, colours[2]);
            Put(q[4], r, b, z, u1, v1, colours[3]);
            Put(q[5], l, b, z, u0, v1, colours[0]);
        }
        remaining -= run;
    }
    return true;
}

bool EmbeddedImages_Load(const ChunkBody& body, bool* damaged)
{
    *damaged = false;
    uint32_t version, count;
    if (!body.U32(0, &version)) {
        *damaged = true;
        return false;
    }
    // Another version is not treated as damage: the result is false while *damaged stays false, so
    // the caller can tell the two cases apart.
    if (version != 1) return false;
    // The count is checked before the vector is sized from it, so a bad count cannot ask for a
    // huge allocation. A chunk of 40 bytes has room for (40 - 8) / 8 = 4 pairs of offsets. The
    // same bound covers the pair reads in the loop, whose results are not tested.
    if (!body.U32(4, &count) || count > (body.length - 8) / 8) {
        *damaged = true;
        return false;
    }
    // The images are gathered apart from the live table and moved in at the end, so damage found
    // halfway leaves the old table as it was.
    std::vector<EmbeddedImage> images(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameAt = 0, entryAt = 0;
        body.U32(8 + 8 * i, &nameAt);
        body.U32(12 + 8 * i, &entryAt);
        const char* name = nullptr;
        // Entries are read in place, so they must lie whole and aligned in the file.
        if (!GameFile_String(nameAt, &name) ||
            (entryAt != 0 && (entryAt % alignof(TPageEntry) != 0 || !GameFile_Has(entryAt, sizeof(TPageEntry))))) {
            *damaged = true;
            return false;
        }
        images[i].name = name;
        // The pointer leads into the loaded file image and owns nothing, so the table must not be
        // used after that image goes. Offset 0 stands for an image without a region.
        images[i].entry = entryAt != 0 ? reinterpret_cast<const TPageEntry*>(g_GameFile.image.get() + entryAt) : nullptr;
    }
    g_TexturePages.embeddedImages = std::move(images);
    return true;
}

const EmbeddedImage* EmbeddedImages_Find(const char* name)
{
    if (name == nullptr) return nullptr;
    // The search is linear and case-sensitive, and the first of two equal names wins. The result
    // points into the vector, so it is no longer valid once EmbeddedImages_Load replaces the table
    // or Texture_FreeAll clears it.
    for (const EmbeddedImage& image : g_TexturePages.embeddedImages)
        if (image.name != nullptr && std::strcmp(image.name, name) == 0) return &image;
    return nullptr;
}
