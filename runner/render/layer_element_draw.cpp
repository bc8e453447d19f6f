/*
 * Turns a layer's background, sprite, tile and tilemap elements into sprite calls or into vertices
 * in the batch. Tile drawing follows one path: TileSet_GetTexCoords finds where the set lies on
 * its texture, TileSetDrawable refuses sets that the later divisions and table reads could not
 * take, and TileImage turns a masked cell word into an image number. The quad then goes straight
 * into the batch when the coordinates are marked fast, or else through DrawTileGeneral. The fast
 * way carries its depth in the vertices, while the general way reads the shared draw depth, which
 * is set and put back around it.
 */
#include "runner/render/layer_element_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "runner/foundation/saturate.h"
#include "runner/assets/background.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/objects/current_room.h"
#include "runner/world/layer_records.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"
#include "runner/assets/sprite.h"

namespace {

// The low 19 bits of a cell word are the tile index, up to 524287, and index 0 is an empty cell.
// The three bits below are read apart from it, so a cell can be turned without changing its index.
constexpr uint32_t kTileIndexMask = 0x7FFFF;
constexpr uint32_t kMirrorBit = 1u << 28;
constexpr uint32_t kFlipBit = 1u << 29;
constexpr uint32_t kRotateBit = 1u << 30;
// The most quads asked of the batch at once: 16,380 vertices, just inside
// the batch's 16,384.
constexpr int32_t kQuadsPerRequest = 2730;

// Without a layer the offset is 0, so an element's own position stands as it is.
float LayerX(const CLayer* layer) { return layer != nullptr ? layer->m_x : 0.0f; }
float LayerY(const CLayer* layer) { return layer != nullptr ? layer->m_y : 0.0f; }

// A tile set can be drawn only with a texture, a tile size, columns and
// frames per tile (a set whose image was replaced at run time has no
// columns; the cell's place and its frame divide by both).
bool TileSetDrawable(const CBackground* set, const TileSetTexCoords& tc)
{
    // The texture stays -1 when TileSet_GetTexCoords gave up, so this test has to come before its
    // other fields are used. WrapFrame, TileUV and TileImage rely on it too, as they divide by or
    // read through what is checked here.
    return set != nullptr && tc.texture >= 0 && set->m_Columns > 0 && set->m_FramesPerTile > 0 &&
           set->m_TileWidth > 0 && set->m_TileHeight > 0 && set->m_pTileIds != nullptr;
}

// The frame wrapped into 0 .. frames per tile - 1, so that the table is
// never read past the cell's own tile.
int32_t WrapFrame(int32_t frame, int32_t framesPerTile)
{
    // The remainder keeps the sign of the frame in C++, so with 4 frames per tile frame 6 gives 2,
    // and frame -1 gives -1 and then 3. The count must be above 0.
    int32_t f = frame % framesPerTile;
    return f < 0 ? f + framesPerTile : f;
}

// The tile image of the masked cell word at that frame, 0 for none: an empty
// cell, an index the set does not hold (cells come unchecked from the game
// file, scripts and saved games), or an empty table entry.
uint32_t TileImage(const CBackground* set, uint32_t word, int32_t frame)
{
    const uint32_t index = word & kTileIndexMask;
    if (index == 0 || set->m_TileCount <= 0 || index >= static_cast<uint32_t>(set->m_TileCount)) return 0;
    // Each tile owns a run of entries, one for each frame: with 4 frames per tile, index 5 at
    // frame 2 reads entry 22. The frame must already be wrapped, and the product is taken in
    // size_t so that it does not overflow 32 bits.
    return set->m_pTileIds[size_t(index) * size_t(set->m_FramesPerTile) + size_t(frame)];
}

// Six vertices of one tile quad from (x0, y0) to (x1, y1), white, with the
// cell's mirror, flip and rotate bits applied to the texture coordinates.
void PutTileQuad(Graphics_Vertex24* v, float x0, float y0, float x1, float y1, float z, float u0, float v0, float u1,
                 float v1, uint32_t word)
{
    // The corners of the quad stay where they are and the texture coordinates alone move, so a
    // turned tile still fills exactly its own cell.
    float l = u0, r = u1, t = v0, b = v1;
    if ((word & kMirrorBit) != 0) std::swap(l, r);
    if ((word & kFlipBit) != 0) std::swap(t, b);
    struct UV {
        float u, v;
    };
    UV tl{l, t}, tr{r, t}, bl{l, b}, br{r, b};
    // Rotation comes last and picks from the edges as already swapped, so a mirrored and rotated
    // tile is first mirrored, then turned. Changing the order would give another picture.
    if ((word & kRotateBit) != 0) {
        // The image turned a quarter clockwise.
        tl = {l, b};
        tr = {l, t};
        bl = {r, b};
        br = {r, t};
    }
    const auto put = [z](Graphics_Vertex24& out, float x, float y, UV uv) {
        out.u = uv.u;
        out.v = uv.v;
        out.colour = 0xFFFFFFFFu;
        out.x = x;
        out.y = y;
        out.z = z;
    };
    // Two triangles that share the diagonal from the top right to the bottom left corner, which is
    // why those two corners are written twice.
    put(v[0], x0, y0, tl);
    put(v[1], x1, y0, tr);
    put(v[2], x0, y1, bl);
    put(v[3], x0, y1, bl);
    put(v[4], x1, y0, tr);
    put(v[5], x1, y1, br);
}

// The texture rectangle of tile image n.
void TileUV(const CBackground* set, const TileSetTexCoords& tc, uint32_t n, float* u0, float* v0, float* u1, float* v1)
{
    // Images lie row by row in the set: with 5 columns image 13 is in column 3 of row 2, so its
    // left edge is 3 strides plus the offset.
    const auto c = static_cast<uint32_t>(set->m_Columns);
    *u0 = static_cast<float>(n % c) * tc.uStride + tc.uOffset;
    *v0 = static_cast<float>(n / c) * tc.vStride + tc.vOffset;
    *u1 = *u0 + tc.uSize;
    *v1 = *v0 + tc.vSize;
}

// One tile drawn in the general way (a set on a trimmed page region), its
// cell's corner at (x, y), at the current draw depth.
void DrawTileGeneral(CBackground* set, const TileSetTexCoords& tc, uint32_t n, uint32_t word, float x, float y)
{
    // Works in the stored pixels of the page region. A tile of 32 with a border of 2 takes 36
    // pixels a column, so at scale 1 column 3 starts at 36 * 3 + 2 = 110.
    const auto c = static_cast<uint32_t>(set->m_Columns);
    const auto tw = static_cast<float>(set->m_TileWidth), th = static_cast<float>(set->m_TileHeight);
    const float tws = tw * tc.xScale, ths = th * tc.yScale;
    const float bxs = static_cast<float>(set->m_BorderH) * tc.xScale;
    const float bys = static_cast<float>(set->m_BorderV) * tc.yScale;
    const float left = (2.0f * bxs + tws) * static_cast<float>(n % c) + bxs;
    const float top = (2.0f * bys + ths) * static_cast<float>(n / c) + bys;
    const float mirror = (word & kMirrorBit) != 0 ? 1.0f : 0.0f;
    const float flip = (word & kFlipBit) != 0 ? 1.0f : 0.0f;
    const bool rotate = (word & kRotateBit) != 0;
    // A negative scale draws backwards from the given corner, so the corner moves to the far edge:
    // a tile that is only mirrored starts at x + tw and runs back to x. For a rotated tile the
    // image's height lies across the cell, so th takes the place of tw here.
    const float ox = rotate ? th * (1.0f - flip) : tw * mirror;
    const float oy = rotate ? tw * mirror : th * flip;
    // Dividing by the page scale undoes a reduced page: a tile of 32 stored at half size is 16
    // pixels wide and is drawn at scale 2, which covers 32 again.
    set->DrawGeneral(left, top, tws, ths, x + ox, y + oy, (1.0f - 2.0f * mirror) / tc.xScale,
                     (1.0f - 2.0f * flip) / tc.yScale, rotate ? -90.0f : 0.0f, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                     0xFFFFFFFFu, 1.0f);
}

// Draws with the draw depth at z for the general way, which reads it.
struct DepthScope {
    // The depth found on entry. The destructor puts it back on each way out of the scope, so the
    // caller's layer depth survives an early return.
    float saved;
    explicit DepthScope(float z) : saved(g_GraphicsDraw.Graphics_Depth) { g_GraphicsDraw.Graphics_Depth = z; }
    ~DepthScope() { g_GraphicsDraw.Graphics_Depth = saved; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
};

// A background element without a sprite: its colour at its alpha over the
// whole render target.
void FillTarget(const CBackgroundDesc& d)
{
    // Under identity matrices the corners from -1 to 1 span the whole viewport, so neither the
    // view's position nor its size has to be known.
    float saved[3][16];
    std::memcpy(saved, g_D3DDisplay.matrices, sizeof saved);  // view, projection, world
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GR_D3D_SetMatrices(identity, identity, identity);
    // Told after both changes of the matrices, here and again once the saved ones are back, so
    // that no cull rectangle worked out under the other set is used.
    Graphics_CullRectStale();
    Graphics_PushState();
    // The blend gives the three colour bytes and its own top byte is dropped; the alpha byte comes
    // from the element's alpha.
    const uint32_t colour = (static_cast<uint32_t>(d.blend) & 0xFFFFFFu) | (Colour_WithAlpha(0, d.alpha) & 0xFF000000u);
    const float xs[4] = {-1.0f, -1.0f, 1.0f, 1.0f}, ys[4] = {-1.0f, 1.0f, -1.0f, 1.0f};
    GR_Texture* stage0 = g_D3DTextures.stages[0];
    // With a game shader selected and a texture bound, the fill is sent with texture coordinates
    // from 0 to 1 over the target. Otherwise the smaller format without a texture is enough.
    if (CurrentShader() != nullptr && stage0 != nullptr) {
        auto* v = static_cast<Graphics_Vertex24*>(GR_D3D_AllocVertices(kPrimTriangleStrip, stage0, 24, 4));
        const float us[4] = {0.0f, 0.0f, 1.0f, 1.0f}, vs[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        // When no vertices are granted the loop does not run, and the restoring below still takes
        // place.
        for (int i = 0; v != nullptr && i < 4; ++i) v[i] = {us[i], vs[i], colour, xs[i], ys[i], 1.0f};
    } else {
        struct Vertex16 {
            float x, y, z;
            uint32_t colour;
        };
        static_assert(sizeof(Vertex16) == 16, "untextured fills use the 16-byte format");
        auto* v = static_cast<Vertex16*>(GR_D3D_AllocVertices(kPrimTriangleStrip, nullptr, 16, 4));
        for (int i = 0; v != nullptr && i < 4; ++i) v[i] = {xs[i], ys[i], 1.0f, colour};
    }
    // Sent while the identity matrices are in force, because the corners from -1 to 1 mean the
    // whole target only under them.
    GR_D3D_FlushBatch();
    // The arguments go world, view, projection, while the array is stored as view, projection,
    // world. The named indices keep the two orders apart.
    GR_D3D_SetMatrices(saved[kMatrixWorld], saved[kMatrixView], saved[kMatrixProjection]);
    Graphics_CullRectStale();
    Graphics_PopState();
}

} // namespace

void LayerElement_DrawBackground(const Graphics_RectI& visible, CLayer* layer, CLayerBackgroundElement* element)
{
    if (element == nullptr || element->m_desc == nullptr || !element->m_desc->visible) return;
    const CBackgroundDesc& d = *element->m_desc;
    CSprite* sprite = Sprite_Data(d.spriteIndex);
    // An element without a usable sprite is a plain colour fill that ignores the layer's offset
    // and the visible rectangle.
    if (sprite == nullptr) {
        FillTarget(d);
        return;
    }
    float xscale = d.xScale, yscale = d.yScale;
    const CRoom* room = CurrentRoom;
    // Stretching replaces the element's own scale: a sprite 64 wide in a room 1920 wide gets 30. A
    // sprite without size keeps the element's scale, as the division needs a size above 0.
    if (d.stretch && room != nullptr && sprite->m_Width > 0 && sprite->m_Height > 0) {
        xscale = static_cast<float>(room->m_width) / static_cast<float>(sprite->m_Width);
        yscale = static_cast<float>(room->m_height) / static_cast<float>(sprite->m_Height);
    }
    // Backgrounds tile from the layer's corner whatever the sprite's origin.
    const int32_t xorigin = sprite->m_XOrigin, yorigin = sprite->m_YOrigin;
    sprite->m_XOrigin = sprite->m_YOrigin = 0;
    const auto width = static_cast<float>(visible.right - visible.left);
    const auto height = static_cast<float>(visible.bottom - visible.top);
    sprite->DrawTiled(SaturateToInt32(d.imageIndex), LayerX(layer), LayerY(layer), xscale, yscale, d.tileH, d.tileV,
                      static_cast<float>(visible.left), static_cast<float>(visible.top), width, height,
                      static_cast<uint32_t>(d.blend), d.alpha);
    // The sprite is shared with whatever else draws it, so the zeroed origin may last only for the
    // one call. A return placed between the two would leave the sprite without its origin.
    sprite->m_XOrigin = xorigin;
    sprite->m_YOrigin = yorigin;
}

void LayerElement_DrawSprite(CLayer* layer, CLayerSpriteElement* element)
{
    if (element == nullptr) return;
    CSprite* sprite = Sprite_Data(element->m_spriteIndex);
    if (sprite == nullptr) return;
    sprite->Draw(SaturateToInt32(element->m_imageIndex), element->m_x + LayerX(layer), element->m_y + LayerY(layer),
                 element->m_xScale, element->m_yScale, element->m_rotation, static_cast<uint32_t>(element->m_blend),
                 element->m_alpha);
}

void LayerElement_DrawTile(const Graphics_RectI& visible, CLayer* layer, CLayerTileElement* element)
{
    if (element == nullptr || !element->m_visible) return;
    CSprite* sprite = Sprite_Data(element->m_spriteIndex);
    if (sprite == nullptr) return;
    const float x = element->m_x + LayerX(layer), y = element->m_y + LayerY(layer);
    // A negative scale puts the second edge before the first: x 100, width 32 and scale -1 give
    // 68. The test below therefore takes the smaller and the larger of the two, and a tile that
    // just touches the rectangle is still drawn.
    const float x2 = x + static_cast<float>(element->m_width) * element->m_xScale;
    const float y2 = y + static_cast<float>(element->m_height) * element->m_yScale;
    if (std::max(x, x2) < static_cast<float>(visible.left) || std::min(x, x2) > static_cast<float>(visible.right) ||
        std::max(y, y2) < static_cast<float>(visible.top) || std::min(y, y2) > static_cast<float>(visible.bottom))
        return;
    sprite->DrawPart(0, static_cast<float>(element->m_sourceX), static_cast<float>(element->m_sourceY),
                     static_cast<float>(element->m_width), static_cast<float>(element->m_height), x, y,
                     element->m_xScale, element->m_yScale, static_cast<uint32_t>(element->m_blend), element->m_alpha);
}

TileSetTexCoords TileSet_GetTexCoords(const CBackground* set)
{
    // There are three results. With texture -1 nothing can be drawn; with a texture but not fast,
    // only the scales are filled in, for the general way; with fast, the offsets, sizes and
    // strides are ready too.
    TileSetTexCoords tc;
    if (set == nullptr) return tc;
    const auto bx = static_cast<float>(set->m_BorderH), by = static_cast<float>(set->m_BorderV);
    const auto tw = static_cast<float>(set->m_TileWidth), th = static_cast<float>(set->m_TileHeight);
    const TPageEntry* e = set->m_pTPE;
    // A set without a page entry has a texture to itself, so coordinates are simply pixels over
    // the image's size and the scales stay at 1.
    if (e == nullptr) {
        if (!Texture_Valid(set->m_TextureId) || set->m_Width <= 0 || set->m_Height <= 0) return tc;
        const auto iw = static_cast<float>(set->m_Width), ih = static_cast<float>(set->m_Height);
        tc.texture = set->m_TextureId;
        tc.uOffset = bx / iw;
        tc.vOffset = by / ih;
        tc.uSize = tw / iw;
        tc.vSize = th / ih;
        // A stride is the tile with a border on both sides. In an image 360 wide, tiles of 32 with
        // borders of 2 give an offset of 2/360 and a stride of 36/360, a tenth of the texture.
        tc.uStride = 2.0f * tc.uOffset + tc.uSize;
        tc.vStride = 2.0f * tc.vOffset + tc.vSize;
        tc.fast = true;
        return tc;
    }
    const CTextureEntry* page = Texture_Entry(e->texture);
    if (page == nullptr || e->cropWidth <= 0 || e->cropHeight <= 0 || e->w <= 0 || e->h <= 0) return tc;
    tc.texture = e->texture;
    // The stored size over the size it covers in the frame: below 1 only
    // for a page stored reduced. (Over the full frame's size a trimmed
    // region would scale its tiles as if the frame were squeezed into it.)
    tc.xScale = static_cast<float>(e->w) / static_cast<float>(e->cropWidth);
    tc.yScale = static_cast<float>(e->h) / static_cast<float>(e->cropHeight);
    // Untrimmed means that the stored region covers the full frame: no offset, and the crop as
    // large as the frame.
    const bool untrimmed =
        e->xOffset == 0 && e->yOffset == 0 && e->cropWidth == e->fullWidth && e->cropHeight == e->fullHeight;
    // In a trimmed region a tile may reach past the pixels that were kept, where the page can hold
    // another image. A plain rectangle of coordinates will not do there, so such sets go the
    // general way.
    if (!untrimmed) return tc;
    const float su = page->inverseWidth, sv = page->inverseHeight;
    // The region's place on the page is in page pixels already, while the border still has to be
    // scaled. With the region at 128, a border of 2, scale 0.5 and an inverse width of 1/1024, the
    // offset is 129/1024.
    tc.uOffset = static_cast<float>(e->x) * su + bx * su * tc.xScale;
    tc.vOffset = static_cast<float>(e->y) * sv + by * sv * tc.yScale;
    tc.uSize = tw * su * tc.xScale;
    tc.vSize = th * sv * tc.yScale;
    tc.uStride = 2.0f * bx * su * tc.xScale + tc.uSize;
    tc.vStride = 2.0f * by * sv * tc.yScale + tc.vSize;
    tc.fast = true;
    return tc;
}

void LayerElement_DrawTilemap(const Graphics_RectI& visible, CLayer* layer, CLayerTilemapElement* element, float x,
                              float y, float depth)
{
    if (element == nullptr || element->m_cells == nullptr || element->m_width <= 0 || element->m_height <= 0) return;
    CBackground* set = Background_Data(element->m_tileSet);
    const TileSetTexCoords tc = TileSet_GetTexCoords(set);
    if (!TileSetDrawable(set, tc)) return;
    float ox = x, oy = y, z = depth;
    // With a layer, the position comes from the element and the layer, the depth from the current
    // draw depth, and the x, y and depth passed in are not used. They count when there is no
    // layer.
    if (layer != nullptr) {
        ox = element->m_x + layer->m_x;
        oy = element->m_y + layer->m_y;
        z = g_GraphicsDraw.Graphics_Depth;
    }
    // A bit has to be set in both masks to survive. They apply before the index and the turning
    // bits are looked at, so clearing bit 28 in either one stops mirroring over the whole map.
    const uint32_t mask = static_cast<uint32_t>(element->m_mask) & g_LayerIds.tileMask;
    const int32_t frame = WrapFrame(SaturateToInt32(element->m_frame), set->m_FramesPerTile);
    const int32_t tw = set->m_TileWidth, th = set->m_TileHeight;
    const TileWord* cells = element->m_cells;

    if (!tc.fast) {
        // The general way walks the entire map without a test against the visible rectangle. The
        // scope hands it the depth z and restores the old one at the return.
        const DepthScope scope(z);
        for (int32_t row = 0; row < element->m_height; ++row)
            for (int32_t col = 0; col < element->m_width; ++col) {
                const uint32_t word = cells[size_t(row) * size_t(element->m_width) + size_t(col)] & mask;
                const uint32_t n = TileImage(set, word, frame);
                if (n == 0) continue;
                DrawTileGeneral(set, tc, n, word, ox + static_cast<float>(col * tw), oy + static_cast<float>(row * th));
            }
        return;
    }

    // Only the cells that meet the visible rectangle (integer division
    // towards zero, as the cell grid is laid from the map's corner).
    const int32_t ix = SaturateToInt32(ox), iy = SaturateToInt32(oy);
    // With the map at 0, tiles of 32 and a view from 100 to 300, the first row is 100 / 32 = 3 and
    // the end row (300 + 32) / 32 = 10, so rows 3 to 9 are drawn. The sums are in 64 bits because
    // a saturated position could overflow 32.
    const int64_t firstRow = std::max<int64_t>(0, (int64_t{visible.top} - iy) / th);
    const int64_t endRow = std::min<int64_t>(element->m_height, (int64_t{visible.bottom} + th - iy) / th);
    const int64_t firstCol = std::max<int64_t>(0, (int64_t{visible.left} - ix) / tw);
    const int64_t endCol = std::min<int64_t>(element->m_width, (int64_t{visible.right} + tw - ix) / tw);
    if (firstRow >= endRow || firstCol >= endCol) return;

    GR_Texture* texture = Texture_Get(tc.texture);
    // An upper bound on the quads still to come, the current cell included. It falls for empty
    // cells as well, since the loop's step also runs after a continue.
    int64_t cellsLeft = (endRow - firstRow) * (endCol - firstCol);
    Graphics_Vertex24* out = nullptr;
    int32_t room = 0;  // quads requested and not yet filled
    for (int64_t row = firstRow; row < endRow; ++row) {
        const TileWord* line = cells + size_t(row) * size_t(element->m_width);
        const float y0 = oy + static_cast<float>(row * th), y1 = y0 + static_cast<float>(th);
        for (int64_t col = firstCol; col < endCol; ++col, --cellsLeft) {
            const uint32_t word = line[col] & mask;
            const uint32_t n = TileImage(set, word, frame);
            if (n == 0) continue;
            if (room == 0) {
                // A full range of 5000 cells asks for 2730 quads first and then for the 2270 that
                // are left. Asking only when a cell has an image keeps an empty map from
                // requesting vertices.
                room = static_cast<int32_t>(std::min<int64_t>(kQuadsPerRequest, cellsLeft));
                out = static_cast<Graphics_Vertex24*>(GR_D3D_AllocVertices(kPrimTriangleList, texture, 24, room * 6));
                // Nothing was granted, so there is nothing to give back; quads written from
                // earlier requests stay in the batch.
                if (out == nullptr) return;
            }
            float u0, v0, u1, v1;
            TileUV(set, tc, n, &u0, &v0, &u1, &v1);
            const float x0 = ox + static_cast<float>(col * tw);
            PutTileQuad(out, x0, y0, x0 + static_cast<float>(tw), y1, z, u0, v0, u1, v1, word);
            out += 6;
            --room;
        }
    }
    // Empty cells leave part of the last request unfilled. If 100 quads were asked for and 60
    // written, the 240 vertices left over go back; without this they would stay in the batch
    // holding whatever was there.
    GR_D3D_ReturnVertices(room * 6);
}

void TileSet_DrawTile(const CBackground* tileSet, uint32_t word, int32_t frame, float x, float y, float depth)
{
    const TileSetTexCoords tc = TileSet_GetTexCoords(tileSet);
    if (!TileSetDrawable(tileSet, tc)) return;
    // There is no map element here, so the global mask alone applies. The masked word is used for
    // the index and for the turning bits alike.
    word &= g_LayerIds.tileMask;
    const uint32_t n = TileImage(tileSet, word, WrapFrame(frame, tileSet->m_FramesPerTile));
    if (n == 0) return;
    if (!tc.fast) {
        // The general way takes no depth of its own, so the given one is put into the shared draw
        // depth for this one call.
        const DepthScope scope(depth);
        // The general way draws through the background's own operations.
        DrawTileGeneral(const_cast<CBackground*>(tileSet), tc, n, word, x, y);
        return;
    }
    float u0, v0, u1, v1;
    TileUV(tileSet, tc, n, &u0, &v0, &u1, &v1);
    GR_Texture* texture = Texture_Get(tc.texture);
    auto* out = static_cast<Graphics_Vertex24*>(GR_D3D_AllocVertices(kPrimTriangleList, texture, 24, 6));
    if (out == nullptr) return;
    PutTileQuad(out, x, y, x + static_cast<float>(tileSet->m_TileWidth), y + static_cast<float>(tileSet->m_TileHeight),
                depth, u0, v0, u1, v1, word);
}
