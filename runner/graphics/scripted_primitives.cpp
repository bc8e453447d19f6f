// The primitive a script builds vertex by vertex.

#include <cstring>

#include "runner/foundation/error.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"

// Holds the one primitive being built. Starting another drops whatever vertices it had gathered,
// whether or not they were ever ended.
Graphics_PrimitiveRecord g_GraphicsPrimitive;

// A stray vertex past the last whole primitive of a list would join the next
// shape of the same batch and shift every later primitive of it, so it is
// left out.
int32_t Graphics_WholePrimitiveVertices(int32_t kind, int32_t count)
{
    // Seven vertices give 7 / 3 * 3 = 6 for a triangle list, while a triangle strip of seven keeps
    // them all and a strip of two gives 0. A kind not listed here also gives 0, so ending such a
    // primitive draws nothing.
    switch (kind) {
    case kPrimPointList: return count;
    case kPrimLineList: return count / 2 * 2;
    case kPrimLineStrip: return count >= 2 ? count : 0;
    case kPrimTriangleList: return count / 3 * 3;
    case kPrimTriangleStrip:
    case kPrimTriangleFan: return count >= 3 ? count : 0;
    default: return 0;
    }
}

void Graphics_PrimitiveBegin(int32_t kind)
{
    Graphics_PrimitiveRecord& p = g_GraphicsPrimitive;
    p.count = 0;
    p.kind = kind;
    p.texture = -1;
    p.pageEntry = nullptr;
    p.pageWidth = p.pageHeight = 0.0f;
}

int32_t Graphics_PrimitiveTakeTexture(double texture)
{
    Graphics_PrimitiveRecord& p = g_GraphicsPrimitive;
    // Cleared before the argument is resolved, so that no failing path leaves the previous region
    // mapping the new vertices.
    p.pageEntry = nullptr;
    p.pageWidth = p.pageHeight = 0.0f;
    const TextureArg arg = TextureHandle_Resolve(texture);
    switch (arg.kind) {
    case TextureArg::None: return -1;
    case TextureArg::Id:
        if (!Texture_Valid(arg.id)) break;
        return arg.id;
    case TextureArg::Entry: {
        // A region whose page is gone draws untextured and maps nothing.
        const CTextureEntry* page = Texture_Entry(arg.entry->texture);
        if (page == nullptr) return -1;
        p.pageEntry = arg.entry;
        // The page keeps the reciprocal of its size, so an inverse width of 1/1024 turns back into
        // 1024.
        p.pageWidth = 1.0f / page->inverseWidth;
        p.pageHeight = 1.0f / page->inverseHeight;
        return arg.entry->texture;
    }
    case TextureArg::Illegal: break;
    }
    Error_Report("Illegal texture supplied.", true);
    return -1;
}

void Graphics_PrimitiveBeginTexture(int32_t kind, double texture)
{
    // Must come first, because it sets the texture back to -1.
    Graphics_PrimitiveBegin(kind);
    g_GraphicsPrimitive.texture = Graphics_PrimitiveTakeTexture(texture);
}

void Graphics_MapPrimitiveUV(float u, float v, float* outU, float* outV)
{
    const Graphics_PrimitiveRecord& p = g_GraphicsPrimitive;
    const TPageEntry* e = p.pageEntry;
    // Without a region the coordinates pass through unchanged. With one, u = 0.5 on a crop 50 wide
    // at x = 100 of a page 1000 wide becomes (25 + 100) / 1000 = 0.125.
    if (e == nullptr) {
        *outU = u;
        *outV = v;
        return;
    }
    *outU = (static_cast<float>(e->cropWidth) * u + static_cast<float>(e->x)) / p.pageWidth;
    *outV = (static_cast<float>(e->cropHeight) * v + static_cast<float>(e->y)) / p.pageHeight;
}

void Graphics_PrimitiveForgetEntry(const TPageEntry* entry)
{
    // Later vertices then pass their coordinates through instead of reading the forgotten entry;
    // the texture id is kept.
    if (g_GraphicsPrimitive.pageEntry == entry) g_GraphicsPrimitive.pageEntry = nullptr;
}

void Graphics_PrimitiveVertexWord(float x, float y, float u, float v, uint32_t colour, bool mapUV)
{
    Graphics_PrimitiveRecord& p = g_GraphicsPrimitive;
    // Vertices past the limit are dropped without a report, which keeps the write inside the
    // array.
    if (p.count >= kPrimitiveMaxVertices) return;
    Graphics_Vertex24& vertex = p.vertices[p.count++];
    if (mapUV) {
        Graphics_MapPrimitiveUV(u, v, &vertex.u, &vertex.v);
    } else {
        vertex.u = u;
        vertex.v = v;
    }
    vertex.colour = colour;
    vertex.x = x;
    vertex.y = y;
    vertex.z = g_GraphicsDraw.Graphics_Depth;
}

void Graphics_PrimitiveVertex(float x, float y, float u, float v, uint32_t colour, float alpha)
{
    // The top byte of the colour is replaced: 0x120000FF with an alpha byte of 0x80 becomes
    // 0x800000FF.
    Graphics_PrimitiveVertexWord(x, y, u, v, (colour & 0x00FFFFFFu) | (uint32_t(Graphics_AlphaByte(alpha)) << 24),
                                 true);
}

void Graphics_PrimitiveEnd()
{
    const Graphics_PrimitiveRecord& p = g_GraphicsPrimitive;
    const int32_t count = Graphics_WholePrimitiveVertices(p.kind, p.count);
    if (count <= 0) return;
    // Checked again here because the texture may have gone since the primitive was begun; it is
    // then drawn without one.
    GR_Texture* texture = Texture_Valid(p.texture) ? Texture_Get(p.texture) : nullptr;
    // The 24 must agree with the size of Graphics_Vertex24, which the copy below uses.
    void* at = GR_D3D_AllocVertices(p.kind, texture, 24, count);
    std::memcpy(at, p.vertices, sizeof(Graphics_Vertex24) * size_t(count));
}
