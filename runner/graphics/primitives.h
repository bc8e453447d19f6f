#pragma once
// The drawing colour, alpha and depth of 2D drawing, and the plain shapes:
// points, lines, triangles, rectangles, ellipses, rounded rectangles,
// arrows, buttons, health bars and the primitives a script builds vertex by
// vertex. Every shape writes its vertices straight into the vertex batch, so
// that consecutive shapes of one kind, texture and format share a draw.

#include <cstdint>

struct TPageEntry;

constexpr int32_t kCirclePrecisionMax = 64;
constexpr int32_t kPrimitiveMaxVertices = 1001;

struct Graphics_DrawRecord {
    // Red in the low byte; the top byte always holds Graphics_DrawAlpha.
    uint32_t Graphics_DrawColour = 0xFF000000u;
    int32_t Graphics_DrawAlpha = 255;
    // The options' drawing colour ("@@DrawColour"), to which a new-format
    // game's start returns the draw colour.
    uint32_t Draw_DefaultColour = 0;
    // The z of everything drawn in 2D.
    float Graphics_Depth = 0.0f;
    // Segments of a full circle, and the unit circle at that many steps
    // (entry n equals entry 0).
    int32_t circlePrecision = 0;
    float circleCos[kCirclePrecisionMax + 1] = {};
    float circleSin[kCirclePrecisionMax + 1] = {};

    // A fresh process: opaque black, depth 0, precision 24.
    void Reset();
};
extern Graphics_DrawRecord g_GraphicsDraw;

// A vertex of the 24-byte format, as the batch lays it out.
struct Graphics_Vertex24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

// The primitive a script is building, from its begin to the next begin.
struct Graphics_PrimitiveRecord {
    int32_t kind = 0;
    int32_t count = 0;
    int32_t texture = -1;
    const TPageEntry* pageEntry = nullptr;
    float pageWidth = 0.0f, pageHeight = 0.0f;
    Graphics_Vertex24 vertices[kPrimitiveMaxVertices] = {};

    void Reset() { *this = Graphics_PrimitiveRecord{}; }
};
extern Graphics_PrimitiveRecord g_GraphicsPrimitive;

// The colour's low 24 bits with the draw alpha in the top byte.
uint32_t Graphics_WithDrawAlpha(uint32_t colour);
// An alpha from 0 to 1 as a byte: clamped, times 255, truncated.
int32_t Graphics_AlphaByte(float alpha);
// The game's stop and the end of a run: opaque black, alpha 255.
void Graphics_ResetDrawColour();

// Typed entries for compiled game code.
void ZVTESL_draw_set_colour(uint32_t colour);
void ZVTESL_draw_set_alpha(float alpha);
void ZVTESL_draw_point(float x, float y);
void ZVTESL_draw_point_ext(float x, float y, uint32_t colour);
void ZVTESL_draw_rectangle(float x1, float y1, float x2, float y2, bool outline);

void Graphics_DrawLine(float x1, float y1, float x2, float y2);
void Graphics_DrawLineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
void Graphics_DrawLineWidth(float x1, float y1, float x2, float y2, float w);
void Graphics_DrawLineWidthColour(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2);
void Graphics_DrawTriangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void Graphics_DrawTriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1,
                                 uint32_t c2, uint32_t c3, bool outline);
void Graphics_DrawRectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                                  uint32_t c4, bool outline);
// The colours are taken as they are (callers give them their alpha).
void Graphics_DrawEllipse(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
void Graphics_DrawRoundRect(float x1, float y1, float x2, float y2, float rw, float rh, bool outline);
void Graphics_DrawRoundRectColour(float x1, float y1, float x2, float y2, float rw, float rh, uint32_t c1,
                                  uint32_t c2, bool outline);
void Graphics_DrawArrow(float x1, float y1, float x2, float y2, float size);
void Graphics_DrawButton(float x1, float y1, float x2, float y2, bool up);
void Graphics_DrawHealthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t cmin,
                            uint32_t cmid, uint32_t cmax, int32_t direction, bool showback, bool showborder);
// Clamped to 4..64 and rounded down to a multiple of 4.
void Graphics_SetCirclePrecision(int32_t n);

// Scripted primitives: begin without a texture or with one, add vertices
// (those past the 1001st are dropped), end. The end copies whole primitives
// only and keeps the vertices, so a second end draws them again.
void Graphics_PrimitiveBegin(int32_t kind);
// texture is a script's texture value: a valid texture id draws with that
// texture, -1 with none, the number of a live page region with the region's
// page, its u and v mapped into the region. Anything else is the fatal
// "Illegal texture supplied." (the builder stays begun without a texture).
void Graphics_PrimitiveBeginTexture(int32_t kind, double texture);
// The texture part of either begin (2D or 3D): the region of the shared
// u, v mapping is replaced, and the result is the texture id to draw with
// (-1 none); an illegal value is reported fatally and gives -1.
int32_t Graphics_PrimitiveTakeTexture(double texture);
// Vertices of whole primitives among count of the kind; 0 when there is not
// one primitive or the kind is unknown.
int32_t Graphics_WholePrimitiveVertices(int32_t kind, int32_t count);
void Graphics_PrimitiveVertex(float x, float y, float u, float v, uint32_t colour, float alpha);
// A vertex whose colour word (alpha on top) is given whole; u and v are
// mapped into the begun region when mapUV is set, else stored as given.
void Graphics_PrimitiveVertexWord(float x, float y, float u, float v, uint32_t colour, bool mapUV);
// u and v of 0..1 across the begun region, as page coordinates; unchanged
// without a region.
void Graphics_MapPrimitiveUV(float u, float v, float* outU, float* outV);
void Graphics_PrimitiveEnd();
// The region is going away: a primitive mapping into it maps no more.
void Graphics_PrimitiveForgetEntry(const TPageEntry* entry);
