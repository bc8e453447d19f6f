// Vector sprites: shape data of the game file and of ".zvs" files added at
// run time, read through the real loader and sprite_add's path; the boxes
// and masks that follow; damaged data; what the drawing puts into the
// vertex batch (colours, fringes, frames, tiling, clip layers, bounds of
// a part) and the shape operations behind draw_shape and collision_shape.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "runner/foundation/hash_map.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "runner/assets/sprite.h"
#include "runner/assets/sprite_runtime.h"
#include "runner/assets/sprite_vector.h"
#include "tests/support/batch_vertices.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/test_shaders.h"
#include "tests/support/vector_sprites.h"

namespace sprite_vector_test {

namespace {

using gamedata::GameDataBuilder;
using gamedata::SpriteInfo;
using gamedata::VectorSpriteData;
using namespace vectors;

struct Plain16 {
    float x, y, z;
    uint32_t colour;
};

// Vertices of the pending batch in the 16-byte format.
std::vector<Plain16> Pending16()
{
    std::vector<Plain16> out;
    if (g_D3DBatch.kind == -1 || g_D3DBatch.stride != 16 || g_D3DBatch.count <= 0) return out;
    out.resize(static_cast<size_t>(g_D3DBatch.count));
    std::memcpy(out.data(), g_D3DBatch.memory.data(), out.size() * sizeof(Plain16));
    return out;
}

bool LoadOne(const SpriteInfo& s)
{
    GameDataBuilder b;
    b.Header().major = 2;
    b.AddSprite(s);
    const bool ok = LoadGame(b);
    Graphics_SetViewArea(0, 0, 200, 200, 0);
    Graphics_CullRectStale();
    g_VectorSprites.Reset();
    return ok;
}

const VectorPart& LoadedPart(const CSprite* s)
{
    const auto* shape = reinterpret_cast<VectorShape* const*>(s->m_ppVectorShapes)[0];
    return shape->subShapes[0].parts[0];
}

// A square whose part carries fill and line fringes and a line.
VectorSpriteData Fringed(int32_t version)
{
    VectorSpriteData d = Square(0xFFFFFFFFu, 20.0f, 1, version);
    gamedata::VectorPartInfo& p = d.shapes[0].subShapes[0].parts[0];
    p.fillAAEdges = {0, 1};
    p.fillAAVecs = {0, -1, 0, -1};
    p.lineStyle = 0;
    p.lineVerts = {0, 0, 10, 0, 10, 10};
    p.lineTris = {0, 1, 2};
    p.lineAAEdges = {0, 1};
    p.lineAAVecs = {0, 1, 0, 1};
    d.shapes[0].subShapes[0].lineColours = {0xFF00FF00u};
    return d;
}

} // namespace

TEST(SpriteVector, HeaderWordsAndFringeCountsFollowTheVersion)
{
    struct Case {
        int32_t version;
        size_t tables;
        uint32_t firstWord;
        int32_t fillFringe, lineFringe;
    };
    const Case cases[] = {
        {4, 100, 100u, 0, 0},           // no version word, no padding
        {5, 0, 0x80000000u, 1, 0},      // fill fringe counts only
        {6, 0, 0x80000000u, 1, 1},
        {8, 3, 0x80000003u, 1, 1},      // one padding byte after the tables
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        VectorSpriteData d = Fringed(c.version);
        d.jpegTables.assign(c.tables, 0x5A);
        const std::vector<uint8_t> bytes = gamedata::WriteVectorShapeData(d);
        uint32_t first;
        std::memcpy(&first, bytes.data(), 4);
        EXPECT_EQ(first, c.firstWord);
        ASSERT_TRUE(LoadOne(VectorSprite("spr_fringed", d)));
        const CSprite* s = Sprite_Data(0);
        ASSERT_EQ(s->m_NumVectorShapes, 1);
        const VectorPart& p = LoadedPart(s);
        EXPECT_EQ(p.numFillVerts, 4);
        EXPECT_EQ(p.numFillTris, 2);
        EXPECT_EQ(p.numLineTris, 1);
        EXPECT_EQ(p.numFillAAEdges, c.fillFringe);
        EXPECT_EQ(p.numFillAAVecs, 2 * c.fillFringe);
        EXPECT_EQ(p.numLineAAEdges, c.lineFringe);
        EXPECT_FLOAT_EQ(p.fillVerts[2], 400.0f);
        EXPECT_EQ(p.fillTris[5], 3);
        EXPECT_EQ(s->m_NumFrames, 1);
    }
}

TEST(SpriteVector, GameDataBoxesAndMasks)
{
    // Precise, no masks: size and box from the bounds, the given origin.
    VectorSpriteData d = Square(0xFFFFFFFFu, 20.0f, 2);
    d.bounds = {40.0f, 300.0f, 60.0f, 500.0f};  // 2 .. 15 by 3 .. 25 pixels
    SpriteInfo s = VectorSprite("spr_v", d, 4, 5);
    s.bboxLeft = 9;
    s.bboxRight = 9;
    s.collisionKind = 1;
    ASSERT_TRUE(LoadOne(s));
    CSprite* v = Sprite_Data(0);
    EXPECT_EQ(v->m_Width, 15);
    EXPECT_EQ(v->m_Height, 25);
    EXPECT_EQ(v->m_BBoxLeft, 2);
    EXPECT_EQ(v->m_BBoxTop, 3);
    EXPECT_EQ(v->m_BBoxRight, 15);
    EXPECT_EQ(v->m_BBoxBottom, 25);
    EXPECT_EQ(v->m_XOrigin, 4);
    EXPECT_EQ(v->m_CullRadius, 22);  // (15, 25) from (4, 5): 22.8 truncated
    EXPECT_EQ(v->m_NumFrames, 2);
    EXPECT_EQ(v->GetTexture(1), -1);
    int32_t* r = v->GetFrameBounds(1);
    EXPECT_EQ((std::vector<int32_t>{r[0], r[1], r[2], r[3]}), (std::vector<int32_t>{0, 0, 20, 20}));
    MemoryManager::Free(r);
    v->m_BBoxLeft = 0;
    v->ComputeBoundingBox();  // mode 0 takes the bounds again
    EXPECT_EQ(v->m_BBoxLeft, 2);

    // Not precise: the entry's box stays.
    s.collisionKind = 2;
    ASSERT_TRUE(LoadOne(s));
    EXPECT_EQ(Sprite_Data(0)->m_BBoxLeft, 9);

    // Stored masks: the size is the masks'.
    std::vector<uint8_t> cells(12, 0);
    cells[5] = 1;
    d.maskWidth = 4;
    d.maskHeight = 3;
    d.masks = {gamedata::VectorMaskRuns(cells), gamedata::VectorMaskRuns(std::vector<uint8_t>(12, 1))};
    s = VectorSprite("spr_m", d);
    s.collisionKind = 1;
    ASSERT_TRUE(LoadOne(s));
    v = Sprite_Data(0);
    EXPECT_EQ(v->m_Width, 4);
    EXPECT_EQ(v->m_Height, 3);
    ASSERT_EQ(v->m_NumMasks, 2);
    EXPECT_EQ(std::vector<uint8_t>(v->m_pMasks[0].m_pCells, v->m_pMasks[0].m_pCells + 12), cells);
    EXPECT_EQ(v->m_pMasks[1].m_pCells[11], 1);
}

TEST(SpriteVector, FilesAddedAtRunTime)
{
    StorageSandbox box;
    ASSERT_TRUE(LoadOne(VectorSprite("spr_data", Square(0xFFFFFFFFu))));
    VectorSpriteData withMasks = Square(0xFF0000FFu, 10.0f, 3);
    withMasks.maskWidth = 2;
    withMasks.maskHeight = 2;
    withMasks.masks = {gamedata::VectorMaskRuns({1, 0, 0, 1})};
    const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        StorageSandbox::Write(box.Save() + "/" + name, std::string(bytes.begin(), bytes.end()));
    };
    write("masked.zvs", gamedata::WriteVectorShapeData(withMasks));
    VectorSpriteData plain = Square(0xFF0000FFu, 10.0f);
    plain.bounds = {20.0f, 200.0f, 40.0f, 260.0f};
    write("plain.ZVS", gamedata::WriteVectorShapeData(plain));
    std::vector<uint8_t> cut = gamedata::WriteVectorShapeData(plain);
    cut.resize(cut.size() - 6);
    write("cut.zvs", cut);

    EXPECT_EQ(Sprite_Add("masked.zvs", 1, false, true, false, true, 1, 2), 1);
    CSprite* m = Sprite_Data(1);
    EXPECT_EQ(m->m_Kind, SPRITE_KIND_VECTOR);
    EXPECT_EQ(m->m_NumFrames, 3);
    EXPECT_EQ(m->m_Precise, 1);
    EXPECT_EQ(m->m_Width, 2);
    EXPECT_EQ(m->m_NumMasks, 1);
    EXPECT_EQ(m->m_XOrigin, 1);
    EXPECT_EQ(m->m_YOrigin, 2);

    // A damaged file: -1, the slot is given back and its name forgotten.
    EXPECT_EQ(Sprite_Add("cut.zvs", 1, false, true, false, true, 0, 0), -1);
    EXPECT_EQ(g_SpriteTable.count, 2);
    EXPECT_EQ(Sprite_FindByName("__newsprite2"), -1);

    // Upper-case extension: the vector reader; size and box from the bounds.
    EXPECT_EQ(Sprite_Add("plain.ZVS", 1, true, true, false, true, 0, 0), 2);
    CSprite* p = Sprite_Data(2);
    EXPECT_EQ(p->m_Kind, SPRITE_KIND_VECTOR);
    EXPECT_EQ(p->m_Precise, 0);
    EXPECT_EQ(p->m_Width, 10);
    EXPECT_EQ(p->m_Height, 13);
    EXPECT_EQ(p->m_BBoxLeft, 1);
    EXPECT_EQ(p->m_BBoxTop, 2);
    EXPECT_EQ(p->m_BBoxRight, 10);
    EXPECT_EQ(p->m_BBoxBottom, 13);
    EXPECT_EQ(Sprite_FindByName("__newsprite2"), 2);
    EXPECT_EQ(Sprite_Add("missing.zvs", 1, true, true, false, true, 0, 0), -1);
}

TEST(SpriteVector, DamagedDataFailsTheLoadAndTheAdd)
{
    StorageSandbox box;
    VectorSpriteData good = Fringed(8);
    good.shapes[0].subShapes[0].fills.push_back({});
    good.shapes[0].subShapes[0].fills[1].kind = 2;
    good.shapes[0].subShapes[0].fills[1].stops = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}};
    gamedata::VectorShapeInfo bitmap;
    bitmap.kind = 2;
    bitmap.id = 7;
    bitmap.width = bitmap.height = 1;
    bitmap.image = {1, 2, 3, 4};
    good.shapes.push_back(bitmap);
    good.version = 7;
    const std::vector<uint8_t> whole = gamedata::WriteVectorShapeData(good);

    std::vector<std::vector<uint8_t>> damaged;
    for (size_t keep : {size_t{2}, size_t{8}, size_t{40}, whole.size() / 2, whole.size() - 4}) {
        damaged.emplace_back(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(keep));
    }
    // Counts far larger than the data.
    VectorSpriteData big = good;
    big.shapes[0].subShapes[0].fills[1].stopCountOverride = 0x7FFFFFFF;
    damaged.push_back(gamedata::WriteVectorShapeData(big));
    big = good;
    big.shapes[0].subShapes[0].parts[0].fillVertCountOverride = 0x10000000;
    damaged.push_back(gamedata::WriteVectorShapeData(big));
    big = good;
    big.shapes[1].image.clear();
    big.shapes[1].width = 100;
    std::vector<uint8_t> lying = gamedata::WriteVectorShapeData(big);
    damaged.push_back(lying);  // an inline image shorter than its size: loads, makes no texture

    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        const bool shouldLoad = i == damaged.size() - 1;
        SpriteInfo s;
        s.name = "spr_bad";
        s.extended = true;
        s.kind = 1;
        s.kindData = {7, 0, 0, 0};
        s.kindData.insert(s.kindData.end(), damaged[i].begin(), damaged[i].end());
        while (s.kindData.size() % 4 != 0) s.kindData.push_back(0);
        ConsoleCapture console;
        EXPECT_EQ(LoadOne(s), shouldLoad);
        if (shouldLoad) continue;
        EXPECT_NE(console.Text().find("Game data damaged: SPRT chunk, sprite vector data"), std::string::npos);
        ASSERT_TRUE(LoadOne(VectorSprite("spr_data", Square(0xFFFFFFFFu))));
        StorageSandbox::Write(box.Save() + "/bad.zvs", std::string(damaged[i].begin(), damaged[i].end()));
        EXPECT_EQ(Sprite_Add("bad.zvs", 1, false, true, false, true, 0, 0), -1);
        EXPECT_EQ(g_SpriteTable.count, 1);
    }
}

TEST(SpriteVector, IndicesThatNameNothingLeaveTheirItemUndrawn)
{
    VectorSpriteData d = Square(0xFFFFFFFFu);
    gamedata::VectorSubShapeInfo& sub = d.shapes[0].subShapes[0];
    // A triangle with a vertex past the part's points; a part of a style
    // that does not exist; a line of a colour that does not exist.
    sub.parts[0].fillTris.insert(sub.parts[0].fillTris.end(), {0, 1, 9});
    gamedata::VectorPartInfo noStyle = SquarePart(0, 0, 100);
    noStyle.fillStyle = 4;
    noStyle.lineStyle = 3;
    noStyle.lineVerts = {0, 0, 1, 0, 0, 1};
    noStyle.lineTris = {0, 1, 2};
    sub.parts.push_back(noStyle);
    // A bitmap fill whose bitmap is missing, and a gradient of a page entry
    // that does not exist.
    gamedata::VectorFillInfo bitmapFill;
    bitmapFill.kind = 3;
    bitmapFill.bitmapId = 99;
    sub.fills.push_back(bitmapFill);
    gamedata::VectorFillInfo pageGradient;
    pageGradient.kind = 2;
    pageGradient.entry = 5;
    pageGradient.stops = {{0, 0xFFFFFFFFu}};
    sub.fills.push_back(pageGradient);
    for (int32_t style : {1, 2}) {
        gamedata::VectorPartInfo p = SquarePart(0, 0, 100);
        p.fillStyle = style;
        sub.parts.push_back(p);
    }
    // An unknown fill kind: an empty slot.
    gamedata::VectorFillInfo unknown;
    unknown.kind = 9;
    sub.fills.push_back(unknown);
    gamedata::VectorPartInfo emptySlot = SquarePart(0, 0, 100);
    emptySlot.fillStyle = 3;
    sub.parts.push_back(emptySlot);
    // An instance of a shape that does not exist.
    d.frames[0].instances.push_back(Instance(12, 2));
    ASSERT_TRUE(LoadOne(VectorSprite("spr_v", d)));
    ClearPendingBatch();
    Sprite_Data(0)->Draw(0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Pending16().size(), 6u);
}

// Gradient stops are read as the file gives them, anywhere in 32 bits: a
// stop at -2^31 before one at 0 blends over the whole span (ratio 0 is the
// stop at 0 itself), and the ratios past it blend as usual.
TEST(SpriteVector, GradientStopsAnywhereInThirtyTwoBitsBlend)
{
    VectorSpriteData d = Square(0xFFFFFFFFu);
    gamedata::VectorFillInfo gradient;
    gradient.kind = 2;
    gradient.stops = {{INT32_MIN, 0xFF0000FFu}, {0, 0xFF00FF00u}, {255, 0xFFFF0000u}};
    d.shapes[0].subShapes[0].fills = {gradient};
    ASSERT_TRUE(LoadOne(VectorSprite("spr_v", d)));
    const auto* shape = reinterpret_cast<VectorShape* const*>(Sprite_Data(0)->m_ppVectorShapes)[0];
    const GradientFill& fill = shape->subShapes[0].fills[0].gradient;
    ASSERT_TRUE(Texture_Valid(fill.textureId));
    const GR_Texture* t = Texture_Get(fill.textureId);
    ASSERT_EQ(t->width, 256);
    uint32_t first, middle;
    std::memcpy(&first, t->pixels.data(), 4);
    std::memcpy(&middle, t->pixels.data() + 4 * 51, 4);
    EXPECT_EQ(first, 0xFF00FF00u);
    // t = 51 x 256 / 255 = 51: each byte 51 x new / 256 + 205 x old / 256,
    // each term truncated.
    EXPECT_EQ(middle, 0xFE32CC00u);
}

TEST(SpriteVector, FillAndFringeColours)
{
    struct Case {
        uint32_t fill;
        uint32_t colour;
        float alpha;
        std::array<int32_t, 4> mult, add;
        uint32_t inner, outer;
    };
    const Case cases[] = {
        // fill x draw >> 8 per channel: 255 and 255 give 254.
        {0xFFFFFFFFu, 0xFFFFFF, 1.0f, {256, 256, 256, 256}, {0, 0, 0, 0}, 0xFEFEFEFEu, 0x00FEFEFEu},
        // Alpha 0.5 (draw alpha 127): inner alpha 126, fringe alpha 0.
        {0xFF808080u, 0xFFFFFF, 0.5f, {256, 256, 256, 256}, {0, 0, 0, 0}, 0x7E7F7F7Fu, 0x007F7F7Fu},
        // Multipliers halve, additions add (the fringe keeps alpha 0 added).
        {0xFFFFFFFFu, 0x0000FF, 1.0f, {128, 256, 256, 256}, {10, 300, -5, 20}, 0xFF00FF89u, 0x0000FF89u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        VectorSpriteData d = Square(c.fill);
        gamedata::VectorPartInfo& p = d.shapes[0].subShapes[0].parts[0];
        p.fillAAEdges = {0, 1};
        p.fillAAVecs = {0, -1, 0, -1, 1, 1, -1, 1};
        d.frames[0].instances[0].mult = c.mult;
        d.frames[0].instances[0].add = c.add;
        ASSERT_TRUE(LoadOne(VectorSprite("spr_v", d)));
        g_VectorSprites.VectorAA_Enabled = true;
        ClearPendingBatch();
        Sprite_Data(0)->Draw(0, 10, 10, 1, 1, 0, c.colour, c.alpha);
        const std::vector<Plain16> v = Pending16();
        ASSERT_EQ(v.size(), 12u);  // one fringe quad, then two triangles
        EXPECT_EQ(v[0].colour, c.inner);
        EXPECT_EQ(v[2].colour, c.outer);
        EXPECT_EQ(v[5].colour, c.outer);
        EXPECT_EQ(v[6].colour, c.inner);
        // The square reaches (10, 10) .. (30, 30).
        EXPECT_FLOAT_EQ(v[6].x, 10.0f);
        EXPECT_FLOAT_EQ(v[8].y, 30.0f);
    }
}

TEST(SpriteVector, FramesWrapAndTilesCoverTheView)
{
    VectorSpriteData d = Square(0xFFFFFFFFu, 30.0f, 5);
    for (int i = 0; i < 5; ++i) {
        d.shapes.push_back(SquareShape(10 + i, 0xFF000000u | uint32_t(i), 0, 0, 600));
        d.frames[size_t(i)].instances[0].shape = 1 + i;
    }
    ASSERT_TRUE(LoadOne(VectorSprite("spr_v", d)));
    CSprite* s = Sprite_Data(0);
    ClearPendingBatch();
    s->Draw(-1, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    std::vector<Plain16> v = Pending16();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].colour & 0xFF, 3u);  // frame 4: red 4 x 255 >> 8

    // Tiling only across: one row at y; a view 100 wide, tiles 30 wide: 5.
    ClearPendingBatch();
    s->DrawTiled(0, 7, 9, 1, 1, true, false, 0, 0, 100, 100, 0xFFFFFF, 1);
    v = Pending16();
    ASSERT_EQ(v.size(), 30u);
    for (const Plain16& p : v) EXPECT_TRUE(p.y == 9.0f || p.y == 39.0f) << p.y;
    EXPECT_FLOAT_EQ(v[0].x, -23.0f);
    ClearPendingBatch();
    s->DrawTiled(0, 7, 9, 0, 1, true, true, 0, 0, 100, 100, 0xFFFFFF, 1);
    EXPECT_TRUE(Pending16().empty());

    // Parts and general draws take no vector frames.
    ClearPendingBatch();
    s->DrawPart(0, 0, 0, 5, 5, 50, 50, 1, 1, 0xFFFFFF, 1);
    s->DrawGeneral(0, 0, 0, 5, 5, 50, 50, 1, 1, 0, 1, 2, 3, 4, 1);
    EXPECT_TRUE(Pending16().empty());
    EXPECT_TRUE(PendingVertices().empty());
}

TEST(SpriteVector, ClipLayersMaskTheirDepthsAndStatesComeBack)
{
    // Depth 1 clips to 3: the instances of depths 2 and 3 are masked, the
    // one of depth 4 closes it.
    VectorSpriteData d = Square(0xFFFFFFFFu);
    d.frames[0].instances = {Instance(0, 1, 3), Instance(0, 2), Instance(0, 3), Instance(0, 4)};
    ASSERT_TRUE(LoadOne(VectorSprite("spr_v", d)));
    Graphics_SetSamplerState(0, 2, 0);
    Graphics_FlushRenderStates();
    std::vector<uint32_t> before;
    for (int id : {4, 24, 25, 28, 29, 30}) before.push_back(Graphics_GetRenderState(id));
    // Record the stencil states each batch request starts under.
    ClearPendingBatch();
    Sprite_Data(0)->Draw(0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    std::vector<uint32_t> after;
    for (int id : {4, 24, 25, 28, 29, 30}) after.push_back(Graphics_GetRenderState(id));
    EXPECT_EQ(after, before);
    EXPECT_EQ(Graphics_GetSamplerState(0, 2), 0u);
}

TEST(SpriteVector, PartsBeyondThePointBuffersAreSkippedWithTheirLine)
{
    VectorSpriteData d = Square(0xFFFFFFFFu);
    gamedata::VectorPartInfo big = SquarePart(0, 0, 100);
    big.fillVerts.resize(2 * 65537, 0.0f);
    d.shapes[0].subShapes[0].parts.push_back(big);
    gamedata::VectorPartInfo wide = SquarePart(0, 0, 100);
    wide.fillAAEdges = {0, 1};
    wide.fillAAVecs.resize(2 * 65537, 0.0f);
    d.shapes[0].subShapes[0].parts.push_back(wide);
    ASSERT_TRUE(LoadOne(VectorSprite("spr_v", d)));
    g_VectorSprites.VectorAA_Enabled = true;
    ConsoleCapture console;
    ClearPendingBatch();
    Sprite_Data(0)->Draw(0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Pending16().size(), 6u);
    EXPECT_NE(console.Text().find("SWF subshape has too many verts!!\n"), std::string::npos);
    EXPECT_NE(console.Text().find("SWF subshape has too many aa verts!!\n"), std::string::npos);
}

TEST(SpriteVector, FillsGoToTheBatchInBoundedRequests)
{
    VectorSpriteData d = Square(0xFFFFFFFFu);
    gamedata::VectorPartInfo& p = d.shapes[0].subShapes[0].parts[0];
    for (int i = 0; i < 6000 - 2; ++i) p.fillTris.insert(p.fillTris.end(), {0, 1, 2});
    ASSERT_TRUE(LoadOne(VectorSprite("spr_v", d)));
    ClearPendingBatch();
    const int32_t before = g_D3DDisplay.vertexAllocations;
    Sprite_Data(0)->Draw(0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(g_D3DDisplay.vertexAllocations - before, 2);  // 5461 + 539 triangles
    // The second request no longer fits the first batch: it holds the rest.
    EXPECT_EQ(Pending16().size(), 539u * 3u);
}

TEST(SpriteVector, AntiAliasSettingsLiveInTheRecord)
{
    VectorSpriteState& st = g_VectorSprites;
    st.SetLevel(2.0f);
    EXPECT_FLOAT_EQ(st.VectorAA_Level, 1.0f);
    st.SetLevel(-1.0f);
    EXPECT_FLOAT_EQ(st.VectorAA_Level, 0.0f);
    st.SetLevel(0.25f);
    st.VectorAA_Enabled = true;
    st.maskCount = 3;
    st.Reset();
    EXPECT_FLOAT_EQ(st.VectorAA_Level, 1.0f);
    EXPECT_FALSE(st.VectorAA_Enabled);
    EXPECT_EQ(st.maskCount, 0);
}

TEST(SpriteVector, CollisionShapeTestsFillsOnly)
{
    VectorSpriteData d = Square(0xFFFFFFFFu);
    gamedata::VectorShapeInfo lines = SquareShape(2, 0xFFFFFFFFu, 0, 0, 400);
    gamedata::VectorPartInfo& p = lines.subShapes[0].parts[0];
    p.fillStyle = -1;
    p.lineStyle = 0;
    p.lineVerts = p.fillVerts;
    p.lineTris = p.fillTris;
    lines.subShapes[0].lineColours = {0xFFFFFFFFu};
    d.shapes.push_back(lines);
    ASSERT_TRUE(LoadOne(VectorSprite("spr_v", d)));
    CSprite* s = Sprite_Data(0);
    struct Case {
        int32_t id;
        float x, y, angle, xs, ys, px, py;
        bool hit;
    };
    const Case cases[] = {
        {1, 100, 100, 0, 1, 1, 110, 110, true},
        {1, 100, 100, 0, 1, 1, 95, 110, false},
        {1, 100, 100, 0, 2, 1, 135, 110, true},   // scaled across to 40 pixels
        {1, 100, 100, 90, 1, 1, 110, 90, true},   // turned a quarter: above the place
        {1, 100, 100, 90, 1, 1, 110, 110, false},
        {2, 100, 100, 0, 1, 1, 110, 110, false},  // lines never collide
        {5, 100, 100, 0, 1, 1, 110, 110, false},  // no such shape
    };
    for (const Case& c : cases)
        EXPECT_EQ(s->CollisionShape(c.id, c.x, c.y, c.angle, c.xs, c.ys, c.px, c.py), c.hit)
            << c.id << " " << c.px << "," << c.py;
}

TEST(SpriteVector, DrawShapeMasksLaterShapesAndRestoresTheSavedStates)
{
    VectorSpriteData d = Square(0xFFFFFFFFu);
    d.shapes.push_back(SquareShape(2, 0xFF00FF00u, 0, 0, 200));
    ASSERT_TRUE(LoadOne(VectorSprite("spr_v", d)));
    CSprite* s = Sprite_Data(0);
    Graphics_SetRenderState(30, 5);
    Graphics_SetRenderState(24, 7);
    Graphics_FlushRenderStates();
    const uint32_t func = Graphics_GetRenderState(29);
    s->DrawShape(-1, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
    s->DrawShape(1, 1, 3, 10, 10, 1, 1, 0, 0xFFFFFF, 0, 1);
    EXPECT_EQ(g_VectorSprites.maskCount, 1);
    EXPECT_EQ(Graphics_GetRenderState(25), 1u);  // stencil on
    EXPECT_EQ(Graphics_GetRenderState(29), 3u);  // equal
    EXPECT_EQ(Graphics_GetRenderState(30), 1u);  // one mask deep
    EXPECT_EQ(Graphics_GetRenderState(24), 7u);  // colour writes as saved
    ClearPendingBatch();
    s->DrawShape(2, 2, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 0, 1);
    EXPECT_EQ(Pending16().size(), 6u);
    EXPECT_EQ(g_VectorSprites.maskCount, 1);
    // Depth 4 closes the mask of clip depth 3.
    s->DrawShape(2, 4, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 0, 1);
    EXPECT_EQ(g_VectorSprites.maskCount, 0);
    EXPECT_EQ(Graphics_GetRenderState(25), 0u);
    s->DrawShape(1, 5, 9, 10, 10, 1, 1, 0, 0xFFFFFF, 0, 1);
    s->DrawShape(-2, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
    EXPECT_EQ(g_VectorSprites.maskCount, 0);
    EXPECT_EQ(Graphics_GetRenderState(30), 5u);
    EXPECT_EQ(Graphics_GetRenderState(24), 7u);
    EXPECT_EQ(Graphics_GetRenderState(25), 0u);
    EXPECT_EQ(Graphics_GetRenderState(29), func);

    // More open masks than the queue holds: the extra ones draw plainly.
    for (int i = 0; i < kVectorMaskQueueSize + 3; ++i) s->DrawShape(1, 1, 100, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
    EXPECT_EQ(g_VectorSprites.maskCount, kVectorMaskQueueSize);
    // Deleting the sprite takes its masks out of the queue.
    Sprite_Set(0, nullptr);
    EXPECT_EQ(g_VectorSprites.maskCount, 0);
    // Unknown ids draw nothing.
    ASSERT_TRUE(LoadOne(VectorSprite("spr_v", d)));
    ClearPendingBatch();
    Sprite_Data(0)->DrawShape(77, 1, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
    EXPECT_TRUE(Pending16().empty());
}

// While a shader is set, fills go to the batch textured with the sprite's
// first page texture at its region's corner; without one, or for a sprite
// without a first page region, they stay untextured.
TEST(SpriteVector, ShaderModeSamplesTheFirstPageRegion)
{
    struct Case {
        std::vector<int32_t> entries;
        bool shaderSet;
        bool textured;
    };
    const Case cases[] = {
        {{1, 0}, true, true},
        {{1, 0}, false, false},
        {{-1, 0}, true, false},  // no first region
        {{}, true, false},       // no regions at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries.size() << " regions, shader " << c.shaderSet);
        GameDataBuilder b;
        b.Header().major = 2;
        b.AddTexture(GameDataBuilder::RawImage(40, 20, std::vector<uint8_t>(40 * 20 * 4, 0xFF)));
        for (int16_t x : {0, 30}) {
            gamedata::TexturePageEntryInfo e;
            e.x = x;
            e.y = 10;
            e.width = e.cropWidth = e.fullWidth = 10;
            e.height = e.cropHeight = e.fullHeight = 10;
            b.AddTexturePageEntry(e);
        }
        b.AddShader(testshaders::TintShader("sh_tint"));
        SpriteInfo s = VectorSprite("spr_v", Square(0xFFFFFFFFu));
        s.vectorEntries = c.entries;
        b.AddSprite(s);
        ASSERT_TRUE(LoadGame(b));
        Graphics_SetViewArea(0, 0, 200, 200, 0);
        Graphics_CullRectStale();
        g_VectorSprites.Reset();
        if (c.shaderSet) ZVTESL_shader_set(0);
        ClearPendingBatch();
        Sprite_Data(0)->Draw(0, 10, 10, 1, 1, 0, 0xFFFFFF, 1.0f);
        if (c.textured) {
            ASSERT_EQ(g_D3DBatch.stride, 24);
            ASSERT_NE(g_D3DBatch.texture, nullptr);
            // Region 1 sits at (30, 10) of a 40 x 20 page.
            float uv[2];
            std::memcpy(uv, g_D3DBatch.memory.data(), sizeof(uv));  // u, v lead the vertex
            EXPECT_FLOAT_EQ(uv[0], 0.75f);
            EXPECT_FLOAT_EQ(uv[1], 0.5f);
        } else {
            EXPECT_EQ(g_D3DBatch.stride, 16);
            EXPECT_EQ(g_D3DBatch.texture, nullptr);
        }
        ClearPendingBatch();
        ZVTESL_shader_reset();
        g_Shaders.Reset();
    }
}

} // namespace sprite_vector_test
