// Collision masks and the precise tests, on sprites of the game data loaded
// through the real loader (their stored masks expanded on first use).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runner/foundation/memory_manager.h"
#include "runner/graphics/bitmap32.h"
#include "runner/assets/sprite.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"

namespace sprite_mask_test {

namespace {

using gamedata::GameDataBuilder;
using gamedata::SpriteInfo;
using Mask = std::vector<uint8_t>;

// A mask of w × h cells, solid at the listed (column, row) cells.
Mask Cells(int w, int h, std::initializer_list<std::pair<int, int>> solid)
{
    Mask m(static_cast<size_t>(w * h), 0);
    for (auto [c, r] : solid) m[static_cast<size_t>(r * w + c)] = 1;
    return m;
}

// Loads one sprite of w × h with `frames` frames and the given masks.
CSprite* LoadOne(int w, int h, int frames, std::vector<Mask> masks, int ox = 0, int oy = 0, int collisionKind = 1)
{
    GameDataBuilder b;
    b.AddTexture(gamedata::GameDataBuilder::RawImage(1, 1, {1, 2, 3, 4}));
    SpriteInfo s;
    s.name = "spr";
    s.width = w;
    s.height = h;
    s.bboxRight = w - 1;
    s.bboxBottom = h - 1;
    s.xOrigin = ox;
    s.yOrigin = oy;
    s.collisionKind = collisionKind;
    for (int i = 0; i < frames; ++i) s.frames.push_back(b.AddTexturePageEntry(0));
    s.masks = std::move(masks);
    b.AddSprite(s);
    if (!LoadGame(b)) return nullptr;
    return Sprite_Data(0);
}

const int32_t kHuge[4] = {-100, -100, 100, 100};

} // namespace

TEST(SpriteMasks, WithoutMasksEveryTestIsTrue)
{
    CSprite* s = LoadOne(8, 8, 1, {}, 0, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_Precise, 0);
    const int32_t box[4] = {0, 0, 7, 7};
    const int32_t far[4] = {100, 100, 110, 110};
    EXPECT_TRUE(s->PreciseCollisionPoint(0, 0, 0, 1, 1, 0, 500, 500));
    EXPECT_TRUE(s->PreciseCollisionRectangle(0, box, 0, 0, 1, 1, 0, far));
    EXPECT_TRUE(s->PreciseCollisionEllipse(0, box, 0, 0, 1, 1, 0, far));
    EXPECT_TRUE(s->PreciseCollisionLine(0, box, 0, 0, 1, 1, 0, 100, 100, 200, 150));
}

TEST(SpriteMasks, FramesPickTheirMasks)
{
    // One stored mask serves every frame.
    CSprite* one = LoadOne(4, 4, 3, {Cells(4, 4, {{1, 1}})});
    ASSERT_NE(one, nullptr);
    for (int f : {0, 2, 7, -1}) EXPECT_TRUE(one->PreciseCollisionPoint(f, 0, 0, 1, 1, 0, 1, 1)) << "frame " << f;
    EXPECT_EQ(one->m_SeparateMasks, 0);

    // Frame -1 of a 3-mask sprite tests mask 2; frame 5 too.
    CSprite* three = LoadOne(4, 4, 3, {Cells(4, 4, {}), Cells(4, 4, {}), Cells(4, 4, {{1, 1}})});
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->m_SeparateMasks, 1);
    struct Case {
        int frame;
        bool hit;
    };
    for (const Case& c : {Case{-1, true}, Case{2, true}, Case{5, true}, Case{0, false}, Case{1, false}, Case{-2, false}})
        EXPECT_EQ(three->PreciseCollisionPoint(c.frame, 0, 0, 1, 1, 0, 1, 1), c.hit) << "frame " << c.frame;
}

TEST(SpriteMasks, PointsMapThroughTheOrigin)
{
    CSprite* s = LoadOne(5, 5, 1, {Cells(5, 5, {{2, 3}})}, 2, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->PreciseCollisionPoint(0, 50, 60, 1, 1, 0, 50, 60));
    EXPECT_FALSE(s->PreciseCollisionPoint(0, 50, 60, 1, 1, 0, 51, 60));
    EXPECT_FALSE(s->PreciseCollisionPoint(0, 50, 60, 1, 1, 0, 50, 59));
    // Scaled by 2 without rotation: room pixels 50 and 51 both land on
    // column 2.
    EXPECT_TRUE(s->PreciseCollisionPoint(0, 50, 60, 2, 2, 0, 51, 61));
    // Turned half a turn about the origin's pixel corner: the origin's cell
    // lies up and left of it.
    EXPECT_TRUE(s->PreciseCollisionPoint(0, 50, 60, 1, 1, 180, 49, 59));
    EXPECT_FALSE(s->PreciseCollisionPoint(0, 50, 60, 1, 1, 180, 50, 60));
    // A sprite with masks but no frames: false.
    CSprite bare;
    const uint8_t run[1] = {0x80};
    const uint8_t* runs[1] = {run};
    const int32_t counts[1] = {1};
    bare.LoadRunLengthMasks(runs, counts, 1);
    EXPECT_FALSE(bare.PreciseCollisionPoint(0, 0, 0, 1, 1, 0, 0, 0));
}

TEST(SpriteMasks, RectanglesAndLines)
{
    Mask full(100, 1);
    CSprite* s = LoadOne(10, 10, 1, {full});
    ASSERT_NE(s, nullptr);
    const int32_t box[4] = {10, 10, 19, 19};
    const int32_t endsAt9[4] = {0, 0, 9, 9};
    const int32_t endsAt10[4] = {0, 0, 10, 10};
    EXPECT_FALSE(s->PreciseCollisionRectangle(0, box, 10, 10, 1, 1, 0, endsAt9));
    EXPECT_TRUE(s->PreciseCollisionRectangle(0, box, 10, 10, 1, 1, 0, endsAt10));

    // One solid cell at (4, 5) of a sprite placed at (0, 0).
    CSprite* dot = LoadOne(10, 10, 1, {Cells(10, 10, {{4, 5}})});
    ASSERT_NE(dot, nullptr);
    const int32_t b[4] = {0, 0, 9, 9};
    struct Line {
        int x1, y1, x2, y2;
        bool hit;
    };
    const Line lines[] = {
        {0, 5, 9, 5, true},   {9, 5, 0, 5, true},    // horizontal, both directions
        {0, 6, 9, 6, false},  {9, 6, 0, 6, false},
        {4, 0, 4, 9, true},   {4, 9, 4, 0, true},    // vertical
        {0, 1, 8, 9, true},   {8, 9, 0, 1, true},    // diagonal through (4, 5)
        {2, 0, 6, 10, true},  {6, 10, 2, 0, true},   // steep, one sample a row
        {0, 0, 9, 3, false},
    };
    for (const Line& l : lines)
        EXPECT_EQ(dot->PreciseCollisionLine(0, b, 0, 0, 1, 1, 0, l.x1, l.y1, l.x2, l.y2), l.hit)
            << l.x1 << "," << l.y1 << " to " << l.x2 << "," << l.y2;
}

TEST(SpriteMasks, EllipseSamplesOnTheFastPathRound)
{
    // The sample (20, 16) of the ellipse box (0, 0, 20, 20) has the sum
    // 1 + 0.36: rounded it is 1 (inside) on the fast path; with a scale of 2
    // the sum itself decides (outside), though its cell is solid.
    const int32_t ellipse[4] = {0, 0, 20, 20};
    CSprite* fast = LoadOne(40, 40, 1, {Cells(40, 40, {{20, 16}})});
    ASSERT_NE(fast, nullptr);
    const int32_t box1[4] = {0, 0, 39, 39};
    EXPECT_TRUE(fast->PreciseCollisionEllipse(0, box1, 0, 0, 1, 1, 0, ellipse));

    CSprite* scaled = LoadOne(40, 40, 1, {Cells(40, 40, {{10, 8}})});
    ASSERT_NE(scaled, nullptr);
    const int32_t box2[4] = {0, 0, 79, 79};
    EXPECT_TRUE(scaled->PreciseCollisionPoint(0, 0, 0, 2, 2, 0, 20, 16));
    EXPECT_FALSE(scaled->PreciseCollisionEllipse(0, box2, 0, 0, 2, 2, 0, ellipse));
    const int32_t wider[4] = {0, 0, 40, 32};  // the same pixel well inside
    EXPECT_TRUE(scaled->PreciseCollisionEllipse(0, box2, 0, 0, 2, 2, 0, wider));

    // A box of zero width tests its one column, with no division by zero.
    CSprite* dot = LoadOne(10, 10, 1, {Cells(10, 10, {{4, 7}})});
    ASSERT_NE(dot, nullptr);
    const int32_t b[4] = {0, 0, 9, 9};
    const int32_t column[4] = {4, 0, 4, 9};
    const int32_t otherColumn[4] = {5, 0, 5, 9};
    const int32_t row[4] = {0, 7, 9, 7};
    EXPECT_TRUE(dot->PreciseCollisionEllipse(0, b, 0, 0, 1, 1, 0, column));
    EXPECT_FALSE(dot->PreciseCollisionEllipse(0, b, 0, 0, 1, 1, 0, otherColumn));
    EXPECT_TRUE(dot->PreciseCollisionEllipse(0, b, 0, 0, 1, 1, 0, row));
}

TEST(SpriteMasks, SpriteAgainstSprite)
{
    // Two sprites without masks collide only where their frame rectangles
    // overlap, whatever their boxes say.
    GameDataBuilder g;
    g.AddTexture(gamedata::GameDataBuilder::RawImage(1, 1, {1, 2, 3, 4}));
    for (const char* name : {"a", "b"}) {
        SpriteInfo s;
        s.name = name;
        s.width = s.height = 10;
        s.collisionKind = 1;
        s.frames = {g.AddTexturePageEntry(0)};
        g.AddSprite(s);
    }
    ASSERT_TRUE(LoadGame(g));
    CSprite* a = Sprite_Data(0);
    CSprite* bs = Sprite_Data(1);
    EXPECT_TRUE(a->PreciseCollisionSprite(0, kHuge, 0, 0, 1, 1, 0, bs, 0, kHuge, 5, 5, 1, 1, 0));
    EXPECT_TRUE(a->PreciseCollisionSprite(0, kHuge, 0, 0, 1, 1, 0, bs, 0, kHuge, 9, 9, 1, 1, 0));
    EXPECT_FALSE(a->PreciseCollisionSprite(0, kHuge, 0, 0, 1, 1, 0, bs, 0, kHuge, 10, 10, 1, 1, 0));
    EXPECT_FALSE(a->PreciseCollisionSprite(0, kHuge, 0, 0, 1, 1, 0, bs, 0, kHuge, 10, 0, 1, 1, 0));
    EXPECT_FALSE(a->PreciseCollisionSprite(0, kHuge, 0, 0, 1, 1, 0, nullptr, 0, kHuge, 0, 0, 1, 1, 0));
    // Scaled by 2, a reaches columns 0 to 19.
    EXPECT_TRUE(a->PreciseCollisionSprite(0, kHuge, 0, 0, 2, 2, 0, bs, 0, kHuge, 19, 0, 1, 1, 0));
    EXPECT_FALSE(a->PreciseCollisionSprite(0, kHuge, 0, 0, 2, 2, 0, bs, 0, kHuge, 20, 0, 1, 1, 0));
    // The boxes bound the samples.
    const int32_t left[4] = {0, 0, 4, 9};
    const int32_t right[4] = {5, 0, 9, 9};
    EXPECT_FALSE(a->PreciseCollisionSprite(0, left, 0, 0, 1, 1, 0, bs, 0, right, 0, 0, 1, 1, 0));

    // Masks: only solid cells on both sides meet.
    CSprite* m = LoadOne(4, 4, 1, {Cells(4, 4, {{0, 0}})});
    ASSERT_NE(m, nullptr);
    CSprite other;
    other.m_Width = other.m_Height = 4;
    other.m_NumFrames = 1;
    const uint8_t run[2] = {0x80, 14};  // cell 0 solid, the rest empty
    const uint8_t* runs[1] = {run};
    const int32_t counts[1] = {2};
    other.LoadRunLengthMasks(runs, counts, 1);
    EXPECT_TRUE(m->PreciseCollisionSprite(0, kHuge, 10, 10, 1, 1, 0, &other, 0, kHuge, 10, 10, 1, 1, 0));
    EXPECT_FALSE(m->PreciseCollisionSprite(0, kHuge, 10, 10, 1, 1, 0, &other, 0, kHuge, 11, 10, 1, 1, 0));
    // Rotated a quarter turn about the origin pixel, both still meet there.
    EXPECT_TRUE(m->PreciseCollisionSprite(0, kHuge, 10, 10, 1, 1, 90, &other, 0, kHuge, 10, 10, 1, 1, 90));
}

TEST(SpriteMasks, BuiltMasks)
{
    // A pixel of alpha 1 is solid with tolerance 0; alpha 0 never is.
    CSprite s;
    s.m_Width = 2;
    s.m_Height = 2;
    s.m_NumFrames = 1;
    const uint32_t pixels[4] = {0x01000000u, 0x00FFFFFFu, 0xFF000000u, 0x80123456u};
    CMask target{4, nullptr};
    uint8_t cells[4] = {9, 9, 9, 9};
    target.m_pCells = cells;
    s.BuildMaskFromFrame(nullptr, &target, pixels, SPRITE_MASK_PRECISE, 0);
    EXPECT_EQ((std::vector<uint8_t>{cells, cells + 4}), (std::vector<uint8_t>{1, 0, 1, 1}));
    // A tolerance of 0x80000000 leaves alpha 0x80 out; a previous mask is
    // united in.
    uint8_t prevCells[4] = {0, 1, 0, 0};
    const CMask previous{4, prevCells};
    s.BuildMaskFromFrame(&previous, &target, pixels, SPRITE_MASK_PRECISE, 0x80000000u);
    EXPECT_EQ((std::vector<uint8_t>{cells, cells + 4}), (std::vector<uint8_t>{0, 1, 1, 0}));

    // The shapes over the bounding box.
    CSprite shape;
    shape.m_Width = shape.m_Height = 5;
    shape.m_BBoxLeft = shape.m_BBoxTop = 0;
    shape.m_BBoxRight = shape.m_BBoxBottom = 4;
    uint8_t grid[25];
    CMask g{25, grid};
    auto row = [&](int r) {
        std::string t;
        for (int c = 0; c < 5; ++c) t += grid[r * 5 + c] ? '#' : '.';
        return t;
    };
    shape.BuildMaskFromFrame(nullptr, &g, nullptr, SPRITE_MASK_DIAMOND, 0);
    EXPECT_EQ(row(0), "..#..");
    EXPECT_EQ(row(2), "#####");
    shape.BuildMaskFromFrame(nullptr, &g, nullptr, SPRITE_MASK_ELLIPSE, 0);
    EXPECT_EQ(row(0), ".###.");
    EXPECT_EQ(row(2), "#####");
    shape.m_BBoxLeft = 1;
    shape.m_BBoxRight = 2;
    shape.BuildMaskFromFrame(nullptr, &g, nullptr, SPRITE_MASK_RECTANGLE, 0);
    EXPECT_EQ(row(4), ".##..");

    // A manual box is clamped into the frame.
    CSprite m;
    m.m_Width = m.m_Height = 32;
    m.m_NumFrames = 2;
    const int32_t box[4] = {-5, -5, 500, 500};
    m.CollisionMask(true, 2, box, SPRITE_MASK_RECTANGLE, 0);
    EXPECT_EQ(m.m_BBoxLeft, 0);
    EXPECT_EQ(m.m_BBoxTop, 0);
    EXPECT_EQ(m.m_BBoxRight, 31);
    EXPECT_EQ(m.m_BBoxBottom, 31);
    EXPECT_EQ(m.m_NumMasks, 2);
    EXPECT_EQ(m.m_MasksBuilt, 1);
    EXPECT_TRUE(m.PreciseCollisionPoint(1, 0, 0, 1, 1, 0, 31, 31));
    // Without separate masks one mask serves every frame.
    m.CollisionMask(false, 1, box, SPRITE_MASK_RECTANGLE, 0);
    EXPECT_EQ(m.m_NumMasks, 1);
    EXPECT_EQ(m.m_SeparateMasks, 0);

    // A sprite of the game data drops its built masks and expands its stored
    // ones again at the next test.
    CSprite* data = LoadOne(4, 4, 1, {Cells(4, 4, {{3, 3}})});
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->PreciseCollisionPoint(0, 0, 0, 1, 1, 0, 3, 3));
    data->CollisionMask(true, 1, box, SPRITE_MASK_RECTANGLE, 0);
    EXPECT_EQ(data->m_MasksBuilt, 0);
    EXPECT_FALSE(data->PreciseCollisionPoint(0, 0, 0, 1, 1, 0, 2, 2));
    EXPECT_TRUE(data->PreciseCollisionPoint(0, 0, 0, 1, 1, 0, 3, 3));
}

namespace {

// A sprite whose frames are images, as run-time sprites hold them: each
// frame w × h, transparent except the listed pixels, which get the alpha.
void GiveFrames(CSprite* s, int32_t w, int32_t h, const std::vector<std::vector<std::pair<int, uint32_t>>>& frames)
{
    s->m_Width = w;
    s->m_Height = h;
    s->m_NumFrames = static_cast<int32_t>(frames.size());
    s->m_NumBitmaps = s->m_NumFrames;
    s->m_ppBitmaps = static_cast<CBitmap32**>(MemoryManager::AllocCleared(sizeof(CBitmap32*) * frames.size(), true));
    for (size_t f = 0; f < frames.size(); ++f) {
        std::unique_ptr<CBitmap32> b = CBitmap32::ConstructFilled(w, h, 0);
        for (int32_t k = 0; k < w * h; ++k) b->GetPixels()[k] = 0x00FFFFFFu;
        for (auto [at, alpha] : frames[f]) b->GetPixels()[at] = (alpha << 24) | 0x123456u;
        s->m_ppBitmaps[f] = b.release();
    }
}

} // namespace

TEST(SpriteMasks, CollisionMaskFromFrameImages)
{
    // Frame 0: one pixel of alpha 1 at (1, 0); frame 1: alpha 200 at (2, 2).
    CSprite s;
    GiveFrames(&s, 4, 4, {{{1, 1u}}, {{10, 200u}}});
    const int32_t unused[4] = {0, 0, 0, 0};
    s.CollisionMask(true, 0, unused, SPRITE_MASK_PRECISE, 0);
    EXPECT_EQ(s.m_BBoxLeft, 1);
    EXPECT_EQ(s.m_BBoxTop, 0);
    EXPECT_EQ(s.m_BBoxRight, 2);
    EXPECT_EQ(s.m_BBoxBottom, 2);
    ASSERT_EQ(s.m_NumMasks, 2);
    EXPECT_TRUE(s.PreciseCollisionPoint(0, 0, 0, 1, 1, 0, 1, 0));   // alpha 1 is solid at tolerance 0
    EXPECT_FALSE(s.PreciseCollisionPoint(0, 0, 0, 1, 1, 0, 2, 2));
    EXPECT_TRUE(s.PreciseCollisionPoint(1, 0, 0, 1, 1, 0, 2, 2));
    EXPECT_FALSE(s.PreciseCollisionPoint(1, 0, 0, 1, 1, 0, 1, 0));

    // A tolerance above alpha 1 leaves frame 0's pixel out of the box and
    // the mask.
    s.CollisionMask(true, 0, unused, SPRITE_MASK_PRECISE, 100u << 24);
    EXPECT_EQ(s.m_BBoxLeft, 2);
    EXPECT_FALSE(s.PreciseCollisionPoint(0, 0, 0, 1, 1, 0, 1, 0));

    // Without separate masks: one mask, the union of the frames.
    s.CollisionMask(false, 0, unused, SPRITE_MASK_PRECISE, 0);
    ASSERT_EQ(s.m_NumMasks, 1);
    EXPECT_TRUE(s.PreciseCollisionPoint(0, 0, 0, 1, 1, 0, 2, 2));
    EXPECT_TRUE(s.PreciseCollisionPoint(1, 0, 0, 1, 1, 0, 1, 0));

    // Nothing solid: the box is (0, 0, 0, 0).
    CSprite clear;
    GiveFrames(&clear, 3, 3, {{}});
    clear.CollisionMask(true, 0, unused, SPRITE_MASK_PRECISE, 0);
    EXPECT_EQ(clear.m_BBoxRight, 0);
    EXPECT_EQ(clear.m_BBoxBottom, 0);

    // The automatic box and the masks of the frame images.
    CSprite a;
    GiveFrames(&a, 5, 5, {{{6, 255u}}, {{18, 255u}}});
    a.ComputeBoundingBox();
    EXPECT_EQ(a.m_BBoxLeft, 1);
    EXPECT_EQ(a.m_BBoxTop, 1);
    EXPECT_EQ(a.m_BBoxRight, 3);
    EXPECT_EQ(a.m_BBoxBottom, 3);
    a.InitMasks();
    ASSERT_EQ(a.m_NumMasks, 2);
    EXPECT_TRUE(a.PreciseCollisionPoint(1, 0, 0, 1, 1, 0, 3, 3));
    EXPECT_FALSE(a.PreciseCollisionPoint(0, 0, 0, 1, 1, 0, 3, 3));
    int32_t* bounds = a.GetFrameBounds(1);
    EXPECT_EQ(bounds[0], 3);
    EXPECT_EQ(bounds[3], 3);
    MemoryManager::Free(bounds);
}

// Masks of a sprite without width or height take no bytes of the file, so
// their count is bounded by the sprite chunk's bytes whatever the size: a
// larger count fails the load instead of asking the first precise test for
// sixteen bytes a mask. Counts within the bound make masks that never hit.
TEST(SpriteMasks, MaskCountsOfSpritesWithoutCellsAreBoundedByTheChunk)
{
    struct Case {
        int32_t width, height, count;
        bool loads;
    };
    const Case cases[] = {
        {0, 8, 0x7FFFFFFF, false},
        {8, 0, 0x10000000, false},
        {0, 0, 100000, false},
        {0, 8, 3, true},
        {5, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.count << " masks");
        GameDataBuilder b;
        b.AddTexture(GameDataBuilder::RawImage(1, 1, {1, 2, 3, 4}));
        SpriteInfo s;
        s.name = "spr";
        s.width = c.width;
        s.height = c.height;
        for (int i = 0; i < 3; ++i) s.frames.push_back(b.AddTexturePageEntry(0));
        s.maskCountOverride = c.count;
        b.AddSprite(s);
        ConsoleCapture console;
        // Fatal: a count that passes would be expanded by the test below.
        ASSERT_EQ(LoadGame(b), c.loads) << console.Text();
        if (!c.loads) {
            EXPECT_NE(console.Text().find("Game data damaged: SPRT chunk, sprite mask count"), std::string::npos)
                << console.Text();
            continue;
        }
        CSprite* sprite = Sprite_Data(0);
        ASSERT_NE(sprite, nullptr);
        const int32_t box[4] = {-10, -10, 10, 10};
        EXPECT_FALSE(sprite->PreciseCollisionPoint(0, 0, 0, 1, 1, 0, 0, 0));
        EXPECT_FALSE(sprite->PreciseCollisionRectangle(2, box, 0, 0, 1, 1, 0, box));
        EXPECT_EQ(sprite->m_NumMasks, c.count);
        EXPECT_EQ(sprite->m_MasksBuilt, 1);
    }
}

} // namespace sprite_mask_test
