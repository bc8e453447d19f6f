// Glyph runs: one line of 16-bit text drawn with a font, as glyph quads in
// the vertex batch, or one sprite frame a character for sprite fonts.

#include <algorithm>
#include <cmath>

#include "runner/foundation/colours.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/assets/font.h"
#include "runner/assets/sprite.h"

namespace {

// The 24-byte vertex of textured quads.
struct GlyphVertex {
    // Texture coordinates, colour, then position: 8 + 4 + 12 bytes. EmitGlyph writes these
    // straight into the batch's memory, so the order and the absence of padding are part of the
    // format.
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(GlyphVertex) == 24, "glyph quads use the 24-byte format");

// In degrees. The angle is not reduced first, so 360 counts as turned although it looks like 0.
constexpr float kAngleEpsilon = 0.001f;
constexpr double kDegrees = 0.017453292;
constexpr uint32_t kCornerBits = 0x10001u;
// Indexed by corner in the order top-left, top-right, bottom-right, bottom-left: the low bit of
// the index goes to bit 0 and the high bit to bit 16, so corner 2 gives 0x10000.
constexpr uint32_t kCornerId[4] = {0x0u, 0x1u, 0x10000u, 0x10001u};

// Truncates rather than rounds: 0.5 gives 127.5 and so 127. The negated comparison also sends NaN
// to 0, and values of 256 and up are caught before the cast, which is undefined for a float too
// large for the integer type.
uint32_t AlphaByte(float alpha)
{
    const float a = alpha * 255.0f;
    if (!(a >= 0.0f)) return 0;
    if (a >= 256.0f) return 255;
    return std::min<uint32_t>(static_cast<uint32_t>(a), 255);
}

// The top byte of the given colour is dropped and replaced by the alpha.
uint32_t VertexColour(uint32_t colour, float alpha) { return (AlphaByte(alpha) << 24) | (colour & 0xFFFFFFu); }

// The texture a font's glyph quads read, with its reciprocal size; null
// when the font has neither a page region nor a texture.
struct GlyphSource {
    GR_Texture* texture = nullptr;
    float inverseWidth = 0, inverseHeight = 0;
    float baseX = 0, baseY = 0;  // the region's corner on the page
};

// A page region takes precedence over the font's own texture id. Without a region the base corner
// keeps its zeroes, as glyph positions then count from the texture's own corner. The output is
// complete only when this returns true.
bool SourceOf(const CFontQL* font, GlyphSource* out)
{
    const CTextureEntry* t = nullptr;
    if (font->m_Entry != nullptr) {
        t = Texture_Entry(font->m_Entry->texture);
        out->baseX = font->m_Entry->x;
        out->baseY = font->m_Entry->y;
    } else {
        t = Texture_Entry(font->m_TextureId);
    }
    if (t == nullptr || t->texture == nullptr) return false;
    out->texture = t->texture;
    out->inverseWidth = t->inverseWidth;
    out->inverseHeight = t->inverseHeight;
    return true;
}

// One glyph quad: corners top-left, top-right, bottom-right, bottom-left;
// false when the batch has no room.
bool EmitGlyph(const GlyphSource& src, const CFontQL* font, const FontGlyph* g, const float xs[4], const float ys[4],
               const uint32_t colours[4])
{
    // Six vertices, since a quad is sent as two separate triangles.
    auto* v = static_cast<GlyphVertex*>(GR_D3D_AllocVertices(kPrimTriangleList, src.texture, 24, 6));
    if (v == nullptr) return false;
    const float e = font->m_EdgeExtension;
    float u0, v0, u1, v1;
    // On a page region the texture rectangle grows by the edge extension on each side, matching
    // the growth the callers give the quad. With the region at x 100, a glyph at x 10 of width 8
    // and an extension of 1, u runs from 109 to 119 texels. The other branch adds nothing; file
    // fonts set their extension to 0.
    if (font->m_Entry != nullptr) {
        u0 = (src.baseX + g->x - e) * src.inverseWidth;
        u1 = (src.baseX + g->x + g->width + e) * src.inverseWidth;
        v0 = (src.baseY + g->y - e) * src.inverseHeight;
        v1 = (src.baseY + g->y + g->height + e) * src.inverseHeight;
    } else {
        u0 = g->x * src.inverseWidth;
        u1 = (g->x + g->width) * src.inverseWidth;
        v0 = g->y * src.inverseHeight;
        v1 = (g->y + g->height) * src.inverseHeight;
    }
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    uint32_t c[4];
    // With corner ids on, bits 0 and 16 of the colour carry the corner's number, which changes the
    // two colour bytes they sit in by one step at most.
    for (int i = 0; i < 4; ++i)
        c[i] = g_TexturePages.cornerIds ? (colours[i] & ~kCornerBits) | kCornerId[i] : colours[i];
    const float z = g_GraphicsDraw.Graphics_Depth;
    // Top-left, top-right, bottom-right, then bottom-right, bottom-left, top-left: both triangles
    // share the diagonal and wind the same way.
    static constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int k = 0; k < 6; ++k) {
        const int i = kOrder[k];
        v[k] = GlyphVertex{us[i], vs[i], c[i], xs[i], ys[i], z};
    }
    return true;
}

// Sprite fonts draw each glyph but the space as the glyph's frame.
CSprite* SpriteOf(const CFontQL* font) { return font->m_SpriteIndex >= 0 ? Sprite_Data(font->m_SpriteIndex) : nullptr; }

// Draws a line whose baseline is level. The angle reaches sprite frames only; glyph quads ignore
// it, so callers pass 0 or an angle too small to matter.
void DrawScaled(CFontQL* font, float x, float y, const uint16_t* text, float sx, float sy, float spriteAngle,
                uint32_t colour, float alpha)
{
    if (font->m_SpriteIndex >= 0) {
        CSprite* sprite = SpriteOf(font);
        for (const uint16_t* p = text; *p != 0; ++p) {
            const FontGlyph* g = font->GetGlyph(*p);
            if (g == nullptr) continue;
            // A space, or a sprite that no longer exists, draws nothing but still advances the
            // pen, so the spacing of the line holds.
            if (g->code != ' ' && sprite != nullptr)
                sprite->Draw(g->width, x + g->offset * sx, y, sx, sy, spriteAngle, colour, alpha);
            x += g->shift * sx;
        }
        return;
    }
    const uint32_t c = VertexColour(colour, alpha);
    const uint32_t colours[4] = {c, c, c, c};
    const float e = font->m_EdgeExtension;
    for (const uint16_t* p = text; *p != 0; ++p) {
        // A file font may render the glyph now, which can flush the batch:
        // the texture is looked up after it.
        const FontGlyph* g = font->GetGlyph(*p);
        if (g == nullptr) continue;
        GlyphSource src;
        if (!SourceOf(font, &src)) return;
        // With x 100, offset 1, width 8, scale 2 and no extension the quad spans 102 to 118; a
        // shift of 10 then moves the pen to 120. The extension itself is not scaled.
        const float left = x + g->offset * sx - e, right = x + g->offset * sx + g->width * sx + e;
        const float top = y - e, bottom = y + g->height * sy + e;
        const float xs[4] = {left, right, right, left}, ys[4] = {top, top, bottom, bottom};
        // Without room in the batch the rest of the line is dropped.
        if (!EmitGlyph(src, font, g, xs, ys, colours)) return;
        x += g->shift * sx;
    }
}

// The sum of the unscaled shifts of a line's glyphs.
float LineShift(CFontQL* font, const uint16_t* text)
{
    // Characters without a glyph add nothing, just as the drawing loop skips them without
    // advancing, so the two sums agree and the last glyph ends at the full width.
    float total = 0;
    for (const uint16_t* p = text; *p != 0; ++p)
        if (const FontGlyph* g = font->GetGlyph(*p)) total += g->shift;
    return total;
}

// A glyph's four corner colours from the line's gradient position.
void GradientCorners(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float p, float shift, float total,
                     uint32_t out[4])
{
    // Glyphs with shifts 10 and 30 make a total of 40: the first spans 0 to 0.25 of the gradient,
    // the second 0.25 to 1. A line of no width stays at fraction 0 instead of dividing by zero.
    const float a = total > 0 ? p / total : 0.0f, b = total > 0 ? (p + shift) / total : 0.0f;
    out[0] = MergeColour(c1, c2, a);
    out[1] = MergeColour(c1, c2, b);
    // The bottom edge runs from c4 to c3, because the corners go round the line and c4 is the left
    // one.
    out[2] = MergeColour(c4, c3, b);
    out[3] = MergeColour(c4, c3, a);
}

// The colour forms; angle in degrees, 0 for the plain form.
void DrawColoured(CFontQL* font, float x, float y, const uint16_t* text, float sx, float sy, float angle,
                  bool transformed, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    // Needed before the first glyph is drawn, hence a separate pass over the text. Both it and p
    // are unscaled, so the gradient does not depend on scale or angle.
    const float total = LineShift(font, text);
    const double a = angle * kDegrees;
    const float s = transformed ? static_cast<float>(std::sin(a)) : 0.0f;
    const float c = transformed ? static_cast<float>(std::cos(a)) : 1.0f;
    const float radians = transformed ? static_cast<float>(a) : 0.0f;
    CSprite* sprite = SpriteOf(font);
    float p = 0;
    for (const uint16_t* q = text; *q != 0; ++q) {
        const FontGlyph* g = font->GetGlyph(*q);
        if (g == nullptr) continue;
        uint32_t corners[4];
        GradientCorners(c1, c2, c3, c4, p, g->shift, total, corners);
        // Screen y grows downwards, so subtracting the sine turns the line counter-clockwise: at
        // 90 degrees an offset of 5 at scale 2 moves the glyph up by 10.
        const float gx = x + g->offset * c * sx, gy = y - g->offset * s * sx;
        if (font->m_SpriteIndex >= 0) {
            if (g->code != ' ' && sprite != nullptr)
                sprite->DrawGeneral(g->width, 0, 0, static_cast<float>(sprite->m_Width),
                                    static_cast<float>(sprite->m_Height), gx, gy, sx, sy, transformed ? angle : 0.0f,
                                    corners[0], corners[1], corners[2], corners[3], alpha);
        } else if (font->m_Entry != nullptr) {
            // The region and texture calls take the angle in radians, while the sprite call above
            // takes degrees.
            TPageEntry_DrawGeneral(font->m_Entry, g->x, g->y, g->width, g->height, gx, gy, sx, sy, radians,
                                   corners[0], corners[1], corners[2], corners[3], alpha);
        } else {
            const float scaleX = transformed ? sx : 1.0f, scaleY = transformed ? sy : 1.0f;
            Texture_DrawGeneral(font->m_TextureId, g->x, g->y, g->width, g->height, gx, gy, scaleX, scaleY, radians,
                                corners[0], corners[1], corners[2], corners[3], alpha);
        }
        p += g->shift;
        x += g->shift * c * sx;
        y -= g->shift * s * sx;
    }
}

} // namespace

void Font_DrawLine(CFontQL* font, float x, float y, const uint16_t* text, uint32_t colour, float alpha)
{
    if (font == nullptr || text == nullptr) return;
    DrawScaled(font, x, y, text, font->m_XScale, font->m_YScale, 0.0f, colour, alpha);
}

void Font_DrawLineTransformed(CFontQL* font, float x, float y, const uint16_t* text, float xscale, float yscale,
                              float angle, uint32_t colour, float alpha)
{
    if (font == nullptr || text == nullptr) return;
    // Nearly level text skips the trigonometry and keeps its quads aligned to the axes.
    if (std::fabs(angle) < kAngleEpsilon) {
        DrawScaled(font, x, y, text, xscale, yscale, angle, colour, alpha);
        return;
    }
    const double a = angle * kDegrees;
    const float s = static_cast<float>(std::sin(a)), c = static_cast<float>(std::cos(a));
    if (font->m_SpriteIndex >= 0) {
        CSprite* sprite = SpriteOf(font);
        for (const uint16_t* p = text; *p != 0; ++p) {
            const FontGlyph* g = font->GetGlyph(*p);
            if (g == nullptr) continue;
            if (g->code != ' ' && sprite != nullptr)
                sprite->Draw(g->width, x + g->offset * c * xscale, y - g->offset * s * xscale, xscale, yscale, angle,
                             colour, alpha);
            x += g->shift * c * xscale;
            y -= g->shift * s * xscale;
        }
        return;
    }
    const uint32_t vc = VertexColour(colour, alpha);
    const uint32_t colours[4] = {vc, vc, vc, vc};
    const float e = font->m_EdgeExtension;
    for (const uint16_t* p = text; *p != 0; ++p) {
        const FontGlyph* g = font->GetGlyph(*p);
        if (g == nullptr) continue;
        // Fetched after GetGlyph for the same reason as in DrawScaled.
        GlyphSource src;
        if (!SourceOf(font, &src)) return;
        // Along the baseline (c, -s) per pixel, down the glyph (s, c).
        const float lx = x + g->offset * c * xscale, ly = y - g->offset * s * xscale;
        const float w = g->width * xscale, h = g->height * yscale;
        // At 90 degrees, a glyph 8 wide and 12 high has its top-right corner 8 above its top-left,
        // and its bottom edge 12 to the right.
        float xs[4] = {lx, lx + w * c, lx + w * c + h * s, lx + h * s};
        float ys[4] = {ly, ly - w * s, ly - w * s + h * c, ly + h * c};
        xs[0] -= e;
        ys[0] -= e;
        xs[1] -= e;
        ys[1] -= e;
        xs[2] += e;
        ys[2] += e;
        xs[3] += e;
        ys[3] += e;
        if (!EmitGlyph(src, font, g, xs, ys, colours)) return;
        x += g->shift * c * xscale;
        y -= g->shift * s * xscale;
    }
}

void Font_DrawLineColour(CFontQL* font, float x, float y, const uint16_t* text, uint32_t c1, uint32_t c2,
                         uint32_t c3, uint32_t c4, float alpha)
{
    if (font == nullptr || text == nullptr) return;
    // The plain form takes its scale from the font; the transformed one takes the caller's and
    // ignores the font's.
    DrawColoured(font, x, y, text, font->m_XScale, font->m_YScale, 0.0f, false, c1, c2, c3, c4, alpha);
}

void Font_DrawLineTransformedColour(CFontQL* font, float x, float y, const uint16_t* text, float xscale,
                                    float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                    float alpha)
{
    if (font == nullptr || text == nullptr) return;
    // There is no shortcut for small angles here: an angle of 0 goes through the sine and cosine
    // as well.
    DrawColoured(font, x, y, text, xscale, yscale, angle, true, c1, c2, c3, c4, alpha);
}
