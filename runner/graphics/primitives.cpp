/*
 * Turns 2D shapes into vertices written directly into the batch through GR_D3D_AllocVertices, with
 * the white texture behind them so that the vertex colours decide the look. The shared state is
 * g_GraphicsDraw: the drawing colour, its alpha, the depth given to each vertex, and a unit-circle
 * table. The colour setters keep the alpha in the top byte of the drawing colour, and most shapes
 * with colour arguments add that alpha through Graphics_WithDrawAlpha. Round shapes read the
 * table, so Reset or Graphics_SetCirclePrecision has to run before them. Arrow, button and health
 * bar are composed from the simpler shapes.
 */
#include "runner/graphics/primitives.h"

#include <algorithm>
#include <cmath>

#include "runner/foundation/colours.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/graphics_frame.h"

Graphics_DrawRecord g_GraphicsDraw;

namespace {

// Clamps the precision to 4..64, rounds it down to a multiple of 4 and
// builds the unit circle at that many steps.
void SetPrecision(Graphics_DrawRecord& d, int32_t n)
{
    n = std::clamp(n, 4, kCirclePrecisionMax);
    // Four quarter arcs must start and end on table entries, hence the multiple of 4: 30 becomes
    // 28, and 7 becomes 4.
    n -= n % 4;
    d.circlePrecision = n;
    // The loop includes n, so the table holds n + 1 entries and the last repeats the first
    // direction. Callers can read entry i + 1 for the last segment without wrapping round.
    for (int32_t i = 0; i <= n; ++i) {
        const float angle = float(i) * 2.0f * 3.1415927f / float(n);
        d.circleCos[i] = std::cos(angle);
        d.circleSin[i] = std::sin(angle);
    }
}

// Its size must stay 16 bytes, the stride Alloc16 passes to the batch.
struct Vertex16 {
    float x, y, z;
    uint32_t colour;
};

Vertex16* Alloc16(int32_t kind, int32_t count)
{
    return static_cast<Vertex16*>(
        GR_D3D_AllocVertices(kind, g_GraphicsCore.Graphics_WhiteTexture, 16, count));
}

Graphics_Vertex24* Alloc24(int32_t kind, int32_t count)
{
    return static_cast<Graphics_Vertex24*>(
        GR_D3D_AllocVertices(kind, g_GraphicsCore.Graphics_WhiteTexture, 24, count));
}

void Put16(Vertex16* v, float x, float y, uint32_t colour) { *v = {x, y, g_GraphicsDraw.Graphics_Depth, colour}; }

// The field order differs from Vertex16: two zeros and the colour come before the position.
void Put24(Graphics_Vertex24* v, float x, float y, uint32_t colour)
{
    *v = {0.0f, 0.0f, colour, x, y, g_GraphicsDraw.Graphics_Depth};
}

uint32_t DrawColour() { return g_GraphicsDraw.Graphics_DrawColour; }

bool Whole(float value) { return std::floor(value) == value; }

// The four corners as a fan (filled) or a closed strip (outlined); the
// coordinates are used as they are.
void RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                     bool outline)
{
    // The fifth vertex closes the outline. In the fan it repeats the first corner and only adds a
    // triangle of no area, so both forms can share one layout.
    Graphics_Vertex24* v = Alloc24(outline ? kPrimLineStrip : kPrimTriangleFan, 5);
    Put24(v + 0, x1, y1, c1);
    Put24(v + 1, x2, y1, c2);
    Put24(v + 2, x2, y2, c3);
    Put24(v + 3, x1, y2, c4);
    Put24(v + 4, x1, y1, c1);
}

// The shape common to both rounded rectangles; the corners arrive ordered.
void RoundRect(float x1, float y1, float x2, float y2, float rw, float rh, uint32_t c1, uint32_t c2, bool outline)
{
    const Graphics_DrawRecord& d = g_GraphicsDraw;
    const int32_t n = d.circlePrecision;
    // The centre carries the same one-unit shift as points and lines: edges 10 and 20 give 16.
    const float cx = ((x1 + 1.0f) + (x2 + 1.0f)) / 2.0f;
    const float cy = ((y1 + 1.0f) + (y2 + 1.0f)) / 2.0f;
    const float w = std::fabs(x2 - x1);
    const float h = std::fabs(y2 - y1);
    // rw and rh are full corner widths, not radii, and are capped at the rectangle's size. At the
    // cap dx and dy are 0, the four arc centres coincide, and the shape is an ellipse.
    const float cw = std::min(w, rw);
    const float ch = std::min(h, rh);
    // Distance from the middle to an arc centre. With w = 100 and rw = 20 it is 50 - 10 = 40, and
    // the arc's radius of 10 then reaches the edge at 50.
    const float dx = w / 2.0f - cw / 2.0f;
    const float dy = h / 2.0f - ch / 2.0f;

    // One centre, four arcs of n / 4 + 1 points and one closing vertex make n + 6. For n = 24 that
    // is 1 + 28 + 1 = 30.
    Graphics_Vertex24* v = Alloc24(outline ? kPrimLineStrip : kPrimTriangleFan, n + 6);
    Put24(v, cx, cy, c1);
    int32_t at = 1;
    const float centres[4][2] = {{cx + dx, cy + dy}, {cx - dx, cy + dy}, {cx - dx, cy - dy}, {cx + dx, cy - dy}};
    for (int32_t run = 0; run < 4; ++run) {
        // Neighbouring arcs share a table entry (0 to 6, then 6 to 12 for n = 24) but have
        // different centres, so joining the two points draws the straight side between the
        // corners.
        for (int32_t j = run * n / 4; j <= (run + 1) * n / 4; ++j) {
            Put24(v + at++, centres[run][0] + cw / 2.0f * d.circleCos[j], centres[run][1] + ch / 2.0f * d.circleSin[j],
                  c2);
        }
    }
    v[at] = v[1];
    // A line strip would otherwise start with a spoke from the centre; moving that vertex onto the
    // first arc point gives it no length.
    if (outline) v[0] = v[1];
}

// Orders the corners and nudges whole far edges off the pixel boundary.
void OrderRoundRect(float* x1, float* y1, float* x2, float* y2)
{
    // Swapping comes first so that the nudge lands on the larger coordinate: 20 and 10 become 10
    // and 20.01.
    if (*x1 > *x2) std::swap(*x1, *x2);
    if (*y1 > *y2) std::swap(*y1, *y2);
    if (Whole(*x2)) *x2 += 0.01f;
    if (Whole(*y2)) *y2 += 0.01f;
}

} // namespace

// Replaces the top byte whatever it held, so plain 24-bit colours and colours that already carry
// an alpha are both accepted.
uint32_t Graphics_WithDrawAlpha(uint32_t colour)
{
    return (colour & 0x00FFFFFFu) | (uint32_t(g_GraphicsDraw.Graphics_DrawAlpha) << 24);
}

int32_t Graphics_AlphaByte(float alpha)
{
    // The negated test also sends NaN to 0, which keeps it away from the integer conversion below.
    // Fractions are cut, not rounded: 0.5 gives 127.
    if (!(alpha > 0.0f)) return 0;
    if (alpha >= 1.0f) return 255;
    return static_cast<int32_t>(alpha * 255.0f);
}

void Graphics_ResetDrawColour()
{
    g_GraphicsDraw.Graphics_DrawAlpha = 255;
    g_GraphicsDraw.Graphics_DrawColour = 0xFF000000u;
}

void ZVTESL_draw_set_colour(uint32_t colour) { g_GraphicsDraw.Graphics_DrawColour = Graphics_WithDrawAlpha(colour); }

void ZVTESL_draw_set_alpha(float alpha)
{
    // The alpha has to be stored first, because Graphics_WithDrawAlpha reads it to rebuild the
    // colour's top byte.
    g_GraphicsDraw.Graphics_DrawAlpha = Graphics_AlphaByte(alpha);
    g_GraphicsDraw.Graphics_DrawColour = Graphics_WithDrawAlpha(g_GraphicsDraw.Graphics_DrawColour);
}

void ZVTESL_draw_point(float x, float y) { Put16(Alloc16(kPrimPointList, 1), x + 1.0f, y + 1.0f, DrawColour()); }

void ZVTESL_draw_point_ext(float x, float y, uint32_t colour)
{
    Put16(Alloc16(kPrimPointList, 1), x + 1.0f, y + 1.0f, Graphics_WithDrawAlpha(colour));
}

void ZVTESL_draw_rectangle(float x1, float y1, float x2, float y2, bool outline)
{
    const float l = std::min(x1, x2), r = std::max(x1, x2);
    const float t = std::min(y1, y2), b = std::max(y1, y2);
    const uint32_t c = DrawColour();
    if (!outline) {
        // Only the far edges move by one, so corners 10 and 20 fill from 10 to 21 and include both
        // end pixels. The outline below shifts all its corners instead.
        Graphics_Vertex24* v = Alloc24(kPrimTriangleList, 6);
        Put24(v + 0, l, t, c);
        Put24(v + 1, r + 1.0f, t, c);
        Put24(v + 2, r + 1.0f, b + 1.0f, c);
        Put24(v + 3, r + 1.0f, b + 1.0f, c);
        Put24(v + 4, l, b + 1.0f, c);
        Put24(v + 5, l, t, c);
        return;
    }
    const float corners[5][2] = {
        {l + 1.0f, t + 1.0f}, {r + 1.0f, t + 1.0f}, {r + 1.0f, b + 1.0f}, {l + 1.0f, b + 1.0f}, {l + 1.0f, t + 1.0f}};
    Graphics_Vertex24* strip = Alloc24(kPrimLineStrip, 5);
    for (int i = 0; i < 5; ++i) Put24(strip + i, corners[i][0], corners[i][1], c);
    // Line rasterisation may leave a corner out; the points light them all.
    Graphics_Vertex24* points = Alloc24(kPrimPointList, 4);
    for (int i = 0; i < 4; ++i) Put24(points + i, corners[i][0], corners[i][1], c);
}

void Graphics_DrawLine(float x1, float y1, float x2, float y2)
{
    Vertex16* v = Alloc16(kPrimLineList, 2);
    Put16(v + 0, x1 + 1.0f, y1 + 1.0f, DrawColour());
    Put16(v + 1, x2 + 1.0f, y2 + 1.0f, DrawColour());
}

void Graphics_DrawLineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    Vertex16* v = Alloc16(kPrimLineList, 2);
    Put16(v + 0, x1 + 1.0f, y1 + 1.0f, Graphics_WithDrawAlpha(c1));
    Put16(v + 1, x2 + 1.0f, y2 + 1.0f, Graphics_WithDrawAlpha(c2));
}

// The colours go into the vertices as given, top byte included, so the caller supplies the alpha;
// Graphics_DrawLineWidth passes the drawing colour, which already has it.
void Graphics_DrawLineWidthColour(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2)
{
    const float px1 = x1 + 1.0f, py1 = y1 + 1.0f, px2 = x2 + 1.0f, py2 = y2 + 1.0f;
    const float length = std::sqrt((px2 - px1) * (px2 - px1) + (py2 - py1) * (py2 - py1));
    // Stops a line without length, or with NaN coordinates, before the division.
    if (!(length > 0.0f)) return;
    const float k = w / (2.0f * length);
    // The line's direction turned by a quarter and scaled to half the width. From (0, 0) to (10,
    // 0) with w = 4, k is 0.2 and the offset is (0, 2), two units to either side.
    const float nx = -(y2 - y1) * k, ny = (x2 - x1) * k;
    Vertex16* v = Alloc16(kPrimTriangleFan, 4);
    Put16(v + 0, px1 + nx, py1 + ny, c1);
    Put16(v + 1, px2 + nx, py2 + ny, c2);
    Put16(v + 2, px2 - nx, py2 - ny, c2);
    Put16(v + 3, px1 - nx, py1 - ny, c1);
}

void Graphics_DrawLineWidth(float x1, float y1, float x2, float y2, float w)
{
    Graphics_DrawLineWidthColour(x1, y1, x2, y2, w, DrawColour(), DrawColour());
}

void Graphics_DrawTriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1,
                                 uint32_t c2, uint32_t c3, bool outline)
{
    c1 = Graphics_WithDrawAlpha(c1);
    c2 = Graphics_WithDrawAlpha(c2);
    c3 = Graphics_WithDrawAlpha(c3);
    Graphics_Vertex24* v = Alloc24(outline ? kPrimLineStrip : kPrimTriangleList, outline ? 4 : 3);
    Put24(v + 0, x1 + 1.0f, y1 + 1.0f, c1);
    Put24(v + 1, x2 + 1.0f, y2 + 1.0f, c2);
    Put24(v + 2, x3 + 1.0f, y3 + 1.0f, c3);
    if (outline) Put24(v + 3, x1 + 1.0f, y1 + 1.0f, c1);
}

void Graphics_DrawTriangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline)
{
    const uint32_t c = DrawColour();
    Graphics_DrawTriangleColour(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void Graphics_DrawRectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                                  uint32_t c4, bool outline)
{
    // Corners 10 and 20 give a far edge of 21, which is whole and so becomes 21.01; 20.5 gives
    // 21.5 and stays there.
    x2 += 1.0f;
    y2 += 1.0f;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (Whole(x2)) x2 += 0.01f;
    if (Whole(y2)) y2 += 0.01f;
    RectangleColour(x1, y1, x2, y2, Graphics_WithDrawAlpha(c1), Graphics_WithDrawAlpha(c2),
                    Graphics_WithDrawAlpha(c3), Graphics_WithDrawAlpha(c4), outline);
}

// Both colours are used as given, including their alpha; the outline ignores the centre colour.
void Graphics_DrawEllipse(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline)
{
    const Graphics_DrawRecord& d = g_GraphicsDraw;
    const int32_t n = d.circlePrecision;
    const float cx = ((x1 + 1.0f) + (x2 + 1.0f)) / 2.0f;
    const float cy = ((y1 + 1.0f) + (y2 + 1.0f)) / 2.0f;
    const float rx = std::fabs(x1 - x2) / 2.0f;
    const float ry = std::fabs(y1 - y2) / 2.0f;
    if (outline) {
        Vertex16* v = Alloc16(kPrimLineStrip, n + 1);
        for (int32_t i = 0; i <= n; ++i) Put16(v + i, cx + rx * d.circleCos[i], cy + ry * d.circleSin[i], edge);
        return;
    }
    // A separate triangle per step, 72 vertices for n = 24; the last one reads table entry n to
    // close the ellipse.
    Vertex16* v = Alloc16(kPrimTriangleList, 3 * n);
    for (int32_t i = 0; i < n; ++i) {
        Put16(v + 3 * i, cx, cy, centre);
        Put16(v + 3 * i + 1, cx + rx * d.circleCos[i], cy + ry * d.circleSin[i], edge);
        Put16(v + 3 * i + 2, cx + rx * d.circleCos[i + 1], cy + ry * d.circleSin[i + 1], edge);
    }
}

void Graphics_DrawRoundRect(float x1, float y1, float x2, float y2, float rw, float rh, bool outline)
{
    OrderRoundRect(&x1, &y1, &x2, &y2);
    RoundRect(x1, y1, x2, y2, rw, rh, DrawColour(), DrawColour(), outline);
}

void Graphics_DrawRoundRectColour(float x1, float y1, float x2, float y2, float rw, float rh, uint32_t c1,
                                  uint32_t c2, bool outline)
{
    OrderRoundRect(&x1, &y1, &x2, &y2);
    RoundRect(x1, y1, x2, y2, rw, rh, Graphics_WithDrawAlpha(c1), Graphics_WithDrawAlpha(c2), outline);
}

void Graphics_DrawArrow(float x1, float y1, float x2, float y2, float size)
{
    const float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    if (!(length > 0.0f)) return;
    Graphics_DrawLine(x1, y1, x2, y2);
    // The head is never longer than the line. From (0, 0) to (10, 0) with size 6, a = 6 and b = 0,
    // so the triangle is (4, 2), (10, 0), (4, -2).
    const float s = std::min(length, size);
    const float a = (x2 - x1) * s / length;
    const float b = (y2 - y1) * s / length;
    Graphics_DrawTriangle(x2 - a - b / 3.0f, y2 - b + a / 3.0f, x2, y2, x2 - a + b / 3.0f, y2 - b - a / 3.0f, false);
}

void Graphics_DrawButton(float x1, float y1, float x2, float y2, bool up)
{
    const uint32_t light = 0xFFFFFF, dark = 0x808080;
    const uint32_t first = up ? light : dark, second = up ? dark : light;
    // The two triangles meet on the diagonal from top right to bottom left. The rectangle drawn
    // last covers their middle in the drawing colour and leaves a bevelled rim.
    Graphics_DrawTriangleColour(x1, y1, x2, y1, x1, y2, first, first, first, false);
    Graphics_DrawTriangleColour(x1, y2, x2, y1, x2, y2, second, second, second, false);
    ZVTESL_draw_rectangle(x1 + 2.0f, y1 + 2.0f, x2 - 2.0f, y2 - 2.0f, false);
}

void Graphics_DrawHealthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t cmin,
                            uint32_t cmid, uint32_t cmax, int32_t direction, bool showback, bool showborder)
{
    // Comes before the test of the amount, so an empty bar still shows its background and border.
    if (showback) {
        Graphics_DrawRectangleColour(x1, y1, x2, y2, back, back, back, back, false);
        if (showborder) Graphics_DrawRectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    if (!(amount > 0.0f)) return;
    if (amount > 100.0f) amount = 100.0f;
    const float part = amount / 100.0f;
    // The direction picks the edge that stays fixed: 1 the right, 2 the top, 3 the bottom,
    // otherwise the left. For x from 0 to 100 and an amount of 25, direction 1 fills 75 to 100.
    switch (direction) {
    case 1: x1 = x2 - part * (x2 - x1); break;
    case 2: y2 = y1 + part * (y2 - y1); break;
    case 3: y1 = y2 - part * (y2 - y1); break;
    default: x2 = x1 + part * (x2 - x1); break;
    }
    // Each half of the range has its own blend: 25 mixes cmin and cmid with weight 0.5, 75 mixes
    // cmid and cmax with 0.5, and exactly 50 takes the lower blend with weight 1.
    const uint32_t colour = amount > 50.0f ? MergeColour(cmid, cmax, (amount - 50.0f) / 50.0f)
                                           : MergeColour(cmin, cmid, amount / 50.0f);
    Graphics_DrawRectangleColour(x1, y1, x2, y2, colour, colour, colour, colour, false);
    if (showborder) Graphics_DrawRectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

void Graphics_DrawRecord::Reset()
{
    *this = Graphics_DrawRecord{};
    // Must follow the assignment, which replaces the whole record, circle table included.
    SetPrecision(*this, 24);
}

void Graphics_SetCirclePrecision(int32_t n) { SetPrecision(g_GraphicsDraw, n); }
