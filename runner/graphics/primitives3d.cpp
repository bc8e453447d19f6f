/*
 * Records 3D vertices one by one into a single global recording and hands the whole primitives to
 * the vertex batch, or to a model's cache while one is being captured. A begin sets the kind,
 * limit and texture and empties the recording, the vertex entries all go through Add, and an end
 * copies the recording out without emptying it. Add cuts a full recording, so one primitive can
 * have more vertices than the array holds. The ready-made shapes use the same three steps inside a
 * ShapeScope, so drawing one replaces whatever was being recorded.
 */
#include "runner/graphics/primitives3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/model.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/textures.h"

Graphics_Primitive3DRecord g_GraphicsPrimitive3D;

namespace {

constexpr float kPi = 3.1415927f;

// Bit 0 is the lowest bit of red, so marking the colour's origin there costs at most one step of
// red.
uint32_t DrawingColour() { return g_GraphicsDraw.Graphics_DrawColour & ~1u; }

// The alpha replaces the colour's top byte. Colour 0x0000FE with alpha 0.5 gives 0x7F0000FF: 0.5 *
// 255 truncates to 127 (0x7F), and bit 0 turns FE into FF.
uint32_t OwnColour(uint32_t colour, float alpha)
{
    return (colour & 0x00FFFFFFu) | 1u | (uint32_t(Graphics_AlphaByte(alpha)) << 24);
}

// Ends the recording so far and starts it again with what the primitive
// needs to go on without a gap: the last vertex of a line strip, the last
// two of a triangle strip (the second-last twice after an odd count, so
// that the winding stays), the first and last of a fan.
void Cut()
{
    Graphics_Primitive3DRecord& p = g_GraphicsPrimitive3D;
    Graphics_PrimitiveEnd3D();
    const int32_t n = p.count;
    // The carried vertices are copied out first, because the restart writes over the front of the
    // same array.
    const Graphics_Vertex36 first = p.vertices[0];
    const Graphics_Vertex36 secondLast = n >= 2 ? p.vertices[n - 2] : first;
    const Graphics_Vertex36 last = n >= 1 ? p.vertices[n - 1] : first;
    // The count goes back to 0 for every kind, even one the end refuses to draw; otherwise Add
    // would write past the array.
    p.count = 0;
    if (n == 0) return;
    switch (p.kind) {
    case kPrimLineStrip: p.vertices[p.count++] = last; break;
    case kPrimTriangleStrip:
        if (n < 2) break;
        p.vertices[p.count++] = secondLast;
        // Triangles of a strip alternate their winding, so the restart must keep the parity. After
        // 1000 vertices the next triangle is number 998, even like the first of a new strip, and
        // two vertices are enough. After an odd count the doubled vertex makes an empty triangle
        // 0, which puts the next real one at number 1.
        if (n % 2 != 0) p.vertices[p.count++] = secondLast;
        p.vertices[p.count++] = last;
        break;
    case kPrimTriangleFan:
        p.vertices[p.count++] = first;
        p.vertices[p.count++] = last;
        break;
    // Lists carry nothing over, as their limits fall between primitives: 1000 vertices are 500
    // whole lines, 999 are 333 whole triangles.
    default: break;
    }
}

void Add(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u, float v, bool map)
{
    Graphics_Primitive3DRecord& p = g_GraphicsPrimitive3D;
    // The cut waits for the vertex that no longer fits, so a primitive of exactly batchLimit
    // vertices goes out whole at its own end.
    if (p.count >= p.batchLimit) Cut();
    Graphics_Vertex36& out = p.vertices[p.count++];
    out.x = x;
    out.y = y;
    out.z = z;
    out.nx = nx;
    out.ny = ny;
    out.nz = nz;
    out.colour = colour;
    if (map) {
        Graphics_MapPrimitiveUV(u, v, &out.u, &out.v);
    } else {
        out.u = out.v = 0.0f;
    }
}

// Texture repeat on for the shape, and back as it was on every way out.
class ShapeScope {
public:
    ShapeScope()
    {
        // Vertices already batched belong to the old repeat setting and have to go out before it
        // changes.
        GR_D3D_FlushBatch();
        repeat_ = g_RenderStates.Graphics_TextureRepeat[0];
        Graphics_SetTextureRepeat(true);
    }
    ~ShapeScope()
    {
        // The shape's own vertices must be drawn while repeat is still on, so the flush comes
        // before the setting goes back.
        GR_D3D_FlushBatch();
        Graphics_SetTextureRepeat(repeat_);
    }
    ShapeScope(const ShapeScope&) = delete;
    ShapeScope& operator=(const ShapeScope&) = delete;

private:
    bool repeat_;
};

// Shape vertices take the drawing colour, so a captured shape counts as following it, and their u
// and v are mapped into the texture's page region if it has one.
void V(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    Graphics_Vertex3DNormalTexture(x, y, z, nx, ny, nz, u, v);
}

// The unit ring of a round shape: steps + 1 points, the last closing it.
struct Ring {
    int32_t steps;
    float c[129], s[129];
    // The upper clamp keeps steps + 1 points within the 129 entries, the lower one gives at least
    // a triangle. With 4 steps the points lie at 0, 90, 180, 270 and 360 degrees.
    explicit Ring(int32_t n) : steps(std::clamp(n, 3, 128))
    {
        for (int32_t j = 0; j <= steps; ++j) {
            const float a = float(j) * 2.0f * kPi / float(steps);
            c[j] = std::cos(a);
            s[j] = std::sin(a);
        }
    }
};

void BottomFan(const Ring& r, float cx, float cy, float rx, float ry, float z1, double texture)
{
    Graphics_PrimitiveBegin3D(kPrimTriangleFan, texture);
    V(cx, cy, z1, 0, 0, -1, 0, 0);
    // The ring is walked backwards, so that this cap winds the opposite way to the cylinder's top
    // cap and faces down. All its vertices share one u, v, so the cap shows a single spot of the
    // texture.
    for (int32_t j = r.steps; j >= 0; --j) V(cx + rx * r.c[j], cy + ry * r.s[j], z1, 0, 0, -1, 0, 0);
    Graphics_PrimitiveEnd3D();
}

} // namespace

void Graphics_PrimitiveBegin3D(int32_t kind, double texture)
{
    Graphics_Primitive3DRecord& p = g_GraphicsPrimitive3D;
    p.count = 0;
    p.kind = kind;
    // 1000 is not a multiple of 3: a triangle list cut there would lose the first vertex of its
    // 334th triangle, as nothing is carried over for lists.
    p.batchLimit = kind == kPrimTriangleList ? 999 : kPrimitive3DMaxVertices;
    p.texture = Graphics_PrimitiveTakeTexture(texture);
}

// The eight vertex entries differ only in what they leave out. A missing normal is stored as 0, 0,
// 0, a missing colour becomes the drawing colour, and missing u, v stay 0, 0 without being mapped
// into the region.
void Graphics_Vertex3D(float x, float y, float z) { Add(x, y, z, 0, 0, 0, DrawingColour(), 0, 0, false); }

void Graphics_Vertex3DColour(float x, float y, float z, uint32_t colour, float alpha)
{
    Add(x, y, z, 0, 0, 0, OwnColour(colour, alpha), 0, 0, false);
}

void Graphics_Vertex3DTexture(float x, float y, float z, float u, float v)
{
    Add(x, y, z, 0, 0, 0, DrawingColour(), u, v, true);
}

void Graphics_Vertex3DTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha)
{
    Add(x, y, z, 0, 0, 0, OwnColour(colour, alpha), u, v, true);
}

void Graphics_Vertex3DNormal(float x, float y, float z, float nx, float ny, float nz)
{
    Add(x, y, z, nx, ny, nz, DrawingColour(), 0, 0, false);
}

void Graphics_Vertex3DNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour,
                                   float alpha)
{
    Add(x, y, z, nx, ny, nz, OwnColour(colour, alpha), 0, 0, false);
}

void Graphics_Vertex3DNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    Add(x, y, z, nx, ny, nz, DrawingColour(), u, v, true);
}

void Graphics_Vertex3DNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                          uint32_t colour, float alpha)
{
    Add(x, y, z, nx, ny, nz, OwnColour(colour, alpha), u, v, true);
}

void Graphics_PrimitiveEnd3D()
{
    const Graphics_Primitive3DRecord& p = g_GraphicsPrimitive3D;
    // The range test relies on the kinds being consecutive numbers from point list to triangle
    // fan.
    if (p.kind < kPrimPointList || p.kind > kPrimTriangleFan) return;
    if (p.capture != nullptr) {
        Graphics_AppendPrimitive3D(p.kind);
        return;
    }
    // A started but unfinished primitive is left out: a triangle list of 7 vertices draws 6.
    const int32_t count = Graphics_WholePrimitiveVertices(p.kind, p.count);
    if (count <= 0) return;
    // The id is resolved here and not at the begin, so a texture that is no longer valid by now
    // draws as none.
    GR_Texture* texture = Texture_Valid(p.texture) ? Texture_Get(p.texture) : nullptr;
    void* at = GR_D3D_AllocVertices(p.kind, texture, 36, count);
    if (at != nullptr) std::memcpy(at, p.vertices, sizeof(Graphics_Vertex36) * size_t(count));
}

// Six faces of two triangles make 36 vertices, far below the cut. Corners are repeated because
// each face needs its own normal and u, v. The normals are constants, so they point outwards only
// when x1 < x2, y1 < y2 and z1 < z2. On the four sides u runs on around the block and v rises from
// z1 to z2.
void Graphics_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float hrep,
                        float vrep)
{
    const ShapeScope scope;
    const float h = hrep, v = vrep;
    Graphics_PrimitiveBegin3D(kPrimTriangleList, texture);
    // z = z1
    V(x1, y1, z1, 0, 0, -1, 0, 0), V(x1, y2, z1, 0, 0, -1, 0, v), V(x2, y2, z1, 0, 0, -1, h, v);
    V(x2, y2, z1, 0, 0, -1, h, v), V(x2, y1, z1, 0, 0, -1, h, 0), V(x1, y1, z1, 0, 0, -1, 0, 0);
    // z = z2
    V(x1, y1, z2, 0, 0, 1, 0, 0), V(x2, y1, z2, 0, 0, 1, h, 0), V(x2, y2, z2, 0, 0, 1, h, v);
    V(x2, y2, z2, 0, 0, 1, h, v), V(x1, y2, z2, 0, 0, 1, 0, v), V(x1, y1, z2, 0, 0, 1, 0, 0);
    // y = y2
    V(x1, y2, z1, 0, 1, 0, 0, 0), V(x1, y2, z2, 0, 1, 0, 0, v), V(x2, y2, z2, 0, 1, 0, h, v);
    V(x2, y2, z2, 0, 1, 0, h, v), V(x2, y2, z1, 0, 1, 0, h, 0), V(x1, y2, z1, 0, 1, 0, 0, 0);
    // x = x2
    V(x2, y2, z1, 1, 0, 0, 0, 0), V(x2, y2, z2, 1, 0, 0, 0, v), V(x2, y1, z2, 1, 0, 0, h, v);
    V(x2, y1, z2, 1, 0, 0, h, v), V(x2, y1, z1, 1, 0, 0, h, 0), V(x2, y2, z1, 1, 0, 0, 0, 0);
    // y = y1
    V(x2, y1, z1, 0, -1, 0, 0, 0), V(x2, y1, z2, 0, -1, 0, 0, v), V(x1, y1, z2, 0, -1, 0, h, v);
    V(x1, y1, z2, 0, -1, 0, h, v), V(x1, y1, z1, 0, -1, 0, h, 0), V(x2, y1, z1, 0, -1, 0, 0, 0);
    // x = x1
    V(x1, y1, z1, -1, 0, 0, 0, 0), V(x1, y1, z2, -1, 0, 0, 0, v), V(x1, y2, z2, -1, 0, 0, h, v);
    V(x1, y2, z2, -1, 0, 0, h, v), V(x1, y2, z1, -1, 0, 0, h, 0), V(x1, y1, z1, -1, 0, 0, 0, 0);
    Graphics_PrimitiveEnd3D();
}

void Graphics_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float hrep,
                           float vrep, bool closed, int32_t steps)
{
    const ShapeScope scope;
    const Ring r(steps);
    // The round shapes fill the box's ellipse: x from 0 to 10 gives centre 5 and radius 5.
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    if (closed) {
        Graphics_PrimitiveBegin3D(kPrimTriangleFan, texture);
        V(cx, cy, z2, 0, 0, 1, 0, vrep);
        for (int32_t j = 0; j <= r.steps; ++j) V(cx + rx * r.c[j], cy + ry * r.s[j], z2, 0, 0, 1, 0, vrep);
        Graphics_PrimitiveEnd3D();
    }
    Graphics_PrimitiveBegin3D(kPrimTriangleStrip, texture);
    // Each step adds a top and a bottom vertex, at most 258 in all. The closing point repeats the
    // first position but needs its own u: with 4 steps and hrep 2, u goes 0, 0.5, 1, 1.5, 2.
    for (int32_t j = 0; j <= r.steps; ++j) {
        const float u = float(j) * hrep / float(r.steps);
        const float px = cx + rx * r.c[j], py = cy + ry * r.s[j];
        V(px, py, z2, r.c[j], r.s[j], 0, u, vrep);
        V(px, py, z1, r.c[j], r.s[j], 0, u, 0);
    }
    Graphics_PrimitiveEnd3D();
    if (closed) BottomFan(r, cx, cy, rx, ry, z1, texture);
}

void Graphics_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float hrep,
                       float vrep, bool closed, int32_t steps)
{
    const ShapeScope scope;
    const Ring r(steps);
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    Graphics_PrimitiveBegin3D(kPrimTriangleStrip, texture);
    for (int32_t j = 0; j <= r.steps; ++j) {
        const float u = float(j) * hrep / float(r.steps);
        // The apex is repeated at every step to carry that step's u. Of the two triangles a step
        // adds to the strip, the one holding the apex twice is empty.
        V(cx, cy, z2, 0, 0, 1, u, vrep);
        V(cx + rx * r.c[j], cy + ry * r.s[j], z1, r.c[j], r.s[j], 0, u, 0);
    }
    Graphics_PrimitiveEnd3D();
    if (closed) BottomFan(r, cx, cy, rx, ry, z1, texture);
}

void Graphics_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float hrep,
                            float vrep, int32_t steps)
{
    const ShapeScope scope;
    const Ring r(steps);
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, cz = (z1 + z2) / 2;
    const float rx = (x2 - x1) / 2, ry = (y2 - y1) / 2, rz = (z2 - z1) / 2;
    // Half as many bands as steps, rounded up: 24 steps give 12 bands, 3 give 2. Each band is a
    // strip of its own.
    const int32_t half = (r.steps + 1) / 2;
    for (int32_t b = 0; b < half; ++b) {
        // The angle runs from 0 at z2 to pi at z1, and v with it, so here v is 0 at the z2 end,
        // the reverse of the cylinder. A band's t1 is computed just like the next band's t0, so
        // the edges meet without cracks.
        const float t0 = float(b) * kPi / float(half), t1 = float(b + 1) * kPi / float(half);
        const float v0 = float(b) * vrep / float(half), v1 = float(b + 1) * vrep / float(half);
        Graphics_PrimitiveBegin3D(kPrimTriangleStrip, texture);
        for (int32_t j = 0; j <= r.steps; ++j) {
            const float u = float(j) * hrep / float(r.steps);
            for (const auto& [t, v] : {std::pair{t0, v0}, std::pair{t1, v1}}) {
                const float st = std::sin(t), ct = std::cos(t);
                V(cx + rx * r.c[j] * st, cy + ry * r.s[j] * st, cz + rz * ct, r.c[j] * st, r.s[j] * st, ct, u, v);
            }
        }
        Graphics_PrimitiveEnd3D();
    }
}

void Graphics_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float hrep,
                       float vrep)
{
    const ShapeScope scope;
    const float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // Only the x, y extent counts. Without this return the normal would divide by zero; the scope
    // still puts texture repeat back.
    if (length == 0.0f) return;
    // The wall's direction turned a quarter: from (0, 0) to (10, 0) the normal is (0, -1).
    const float nx = (y2 - y1) / length, ny = -(x2 - x1) / length;
    Graphics_PrimitiveBegin3D(kPrimTriangleFan, texture);
    V(x1, y1, z1, nx, ny, 0, 0, 0);
    V(x2, y2, z1, nx, ny, 0, hrep, 0);
    V(x2, y2, z2, nx, ny, 0, hrep, vrep);
    V(x1, y1, z2, nx, ny, 0, 0, vrep);
    Graphics_PrimitiveEnd3D();
}

void Graphics_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float hrep,
                        float vrep)
{
    const ShapeScope scope;
    // The floor slopes along x only, from z1 at x1 to z2 at x2, so y plays no part in the length
    // or the normal. With x from 0 to 3 and z from 0 to 4 the length is 5 and the normal (-0.8, 0,
    // 0.6).
    const float length = std::sqrt((x2 - x1) * (x2 - x1) + (z2 - z1) * (z2 - z1));
    if (length == 0.0f) return;
    const float nx = -(z2 - z1) / length, nz = (x2 - x1) / length;
    Graphics_PrimitiveBegin3D(kPrimTriangleFan, texture);
    V(x1, y1, z1, nx, 0, nz, 0, 0);
    V(x1, y2, z1, nx, 0, nz, 0, vrep);
    V(x2, y2, z2, nx, 0, nz, hrep, vrep);
    V(x2, y1, z2, nx, 0, nz, hrep, 0);
    Graphics_PrimitiveEnd3D();
}
