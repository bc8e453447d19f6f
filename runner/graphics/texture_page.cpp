#include "runner/graphics/texture_page.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/core/game_data.h"
#include "runner/core/game_header.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "runner/sprites/texture_page_interim.h"

TexturePageRecord g_TexturePages;
#pragma GCC diagnostic ignored "-Wunused-function"

namespace {

// The 24-byte vertex of textured quads.
struct QuadVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(QuadVertex) == 24, "textured quads use the 24-byte format");

// interim: replaced by the drawing state's draw alpha (0 to 255).
int32_t DrawAlpha() { return 255; }
// interim: replaced by the drawing state's depth.
float Depth() { return 0.0f; }
// interim: replaced by the view rectangle that the projection keeps (whole
// numbers left, top, right, bottom); until then the view area's extent.
void ViewRect(int32_t rect[4])
{
    const float* a = g_GraphicsView.Graphics_ViewArea;
    rect[0] = static_cast<int32_t>(std::floor(a[0]));
    rect[1] = static_cast<int32_t>(std::floor(a[1]));
    rect[2] = static_cast<int32_t>(std::floor(a[0] + a[2]));
    rect[3] = static_cast<int32_t>(std::floor(a[1] + a[3]));
}
// In new-format data a perspective camera shows tiles only once.
bool PerspectiveCamera()
{
    const SpriteDrawState& d = g_SpriteDrawState;
    return g_GameHeader.newFormat && d.cameraExists && !d.cameraOrthographic;
}

constexpr float kAngleEpsilon = 0.001f;
constexpr float kGeneralAngleEpsilon = 0.0001f;
constexpr uint32_t kCornerBits = 0x10001u;
// The id of corners top-left, top-right, bottom-right, bottom-left.
constexpr uint32_t kCornerId[4] = {0x0u, 0x1u, 0x10000u, 0x10001u};

// alpha x 255 truncated, clamped to a byte.
uint32_t AlphaByte(float alpha)
{
    const float a = alpha * 255.0f;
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
void Quad(GR_Texture* texture, const Corners& c, float u0, float v0, float u1, float v1, const uint32_t colours[4],
          const int order[6])
{
    auto* at = static_cast<QuadVertex*>(GR_D3D_AllocVertices(kPrimTriangleList, texture, 24, 6));
    if (at == nullptr) return;
    const float z = Depth();
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 6; ++i) {
        const int k = order[i];
        Put(at[i], c.x[k], c.y[k], z, us[k], vs[k], colours[k]);
    }
}

constexpr int kOrderDefault[6] = {0, 1, 2, 2, 3, 0};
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
    const bool turned = std::fabs(angle) >= epsilon;
    const float s = turned ? std::sin(angle) : 0.0f, c = turned ? std::cos(angle) : 1.0f;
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
    if (left + width > e->cropWidth) width = e->cropWidth - left;
    if (top + height > e->cropHeight) height = e->cropHeight - top;
    return width > 0.0f && height > 0.0f;
}

void StoreOneForZeroSize(TPageEntry* e)
{
    if (e->cropWidth == 0) e->cropWidth = 1;
    if (e->cropHeight == 0) e->cropHeight = 1;
}

} // namespace

void Texture_EmitQuad(GR_Texture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, float u0, float v0, float u1, float v1, uint32_t c1, uint32_t c2, uint32_t c3,
                      uint32_t c4)
{
    const Corners c = {{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    const uint32_t colours[4] = {c1, c2, c3, c4};
    Quad(texture, c, u0, v0, u1, v1, colours, kOrderDefault);
}

bool EmbeddedImages_Load(const ChunkBody& body, bool* damaged)
{
    *damaged = false;
    uint32_t version, count;
    if (!body.U32(0, &version)) {
        *damaged = true;
        return false;
    }
    if (version != 1) return false;
    if (!body.U32(4, &count) || count > (body.length - 8) / 8) {
        *damaged = true;
        return false;
    }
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
        images[i].entry = entryAt != 0 ? reinterpret_cast<const TPageEntry*>(g_GameFile.image.get() + entryAt) : nullptr;
    }
    g_TexturePages.embeddedImages = std::move(images);
    return true;
}

const EmbeddedImage* EmbeddedImages_Find(const char* name)
{
    if (name == nullptr) return nullptr;
    for (const EmbeddedImage& image : g_TexturePages.embeddedImages)
        if (image.name != nullptr && std::strcmp(image.name, name) == 0) return &image;
    return nullptr;
}
