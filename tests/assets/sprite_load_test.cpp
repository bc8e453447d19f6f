// Sprites of the game data: the sprite chunk in its plain and extended forms,
// in new-format and legacy data, read through the real loader; the sprite
// table and its names; damaged entries failing the load.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "runner/foundation/memory_manager.h"
#include "runner/assets/sprite.h"
#include "runner/graphics/texture_page.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tests/support/vector_sprites.h"

namespace sprite_load_test {

namespace {

using Bytes = std::vector<uint8_t>;
using gamedata::GameDataBuilder;
using gamedata::SpriteInfo;

using filebytes::ChunkBodyAt;
using filebytes::Get;
using filebytes::Put;

// A builder with one texture page and n page regions on it.
GameDataBuilder WithPages(int n, int major = 2)
{
    GameDataBuilder b;
    b.Header().major = major;
    b.AddTexture(gamedata::GameDataBuilder::RawImage(1, 1, {1, 2, 3, 4}));
    for (int i = 0; i < n; ++i) {
        gamedata::TexturePageEntryInfo e;
        e.x = static_cast<int16_t>(i * 10);
        e.width = e.cropWidth = e.fullWidth = 10;
        e.height = e.cropHeight = e.fullHeight = 10;
        b.AddTexturePageEntry(e);
    }
    return b;
}

SpriteInfo Plain(const char* name, std::vector<int32_t> frames, int32_t w = 10, int32_t h = 10)
{
    SpriteInfo s;
    s.name = name;
    s.width = w;
    s.height = h;
    s.bboxRight = w - 1;
    s.bboxBottom = h - 1;
    s.frames = std::move(frames);
    return s;
}

} // namespace

TEST(SpriteLoad, PlainFormReadsTheHeadAndFrames)
{
    GameDataBuilder b = WithPages(4);
    SpriteInfo s = Plain("spr_hero", {0, 1, 2, 3});
    s.xOrigin = 3;
    s.yOrigin = 4;
    s.bboxLeft = 1;
    s.bboxTop = 2;
    s.bboxRight = 8;
    s.bboxBottom = 7;
    s.bboxMode = 2;
    s.smooth = true;
    s.transparent = false;
    s.collisionKind = 2;
    b.AddSprite(Plain("spr_first", {0}));
    b.AddSprite(SpriteInfo{});  // an empty slot
    b.AddSprite(s);
    ASSERT_TRUE(LoadGame(b));

    EXPECT_EQ(g_SpriteTable.count, 3);
    EXPECT_EQ(Sprite_Data(1), nullptr);
    EXPECT_EQ(g_SpriteTable.names[1], nullptr);
    CSprite* p = Sprite_Data(2);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->m_pName, "spr_hero");
    EXPECT_EQ(p->m_Index, 2);
    EXPECT_EQ(p->m_NumFrames, 4);
    EXPECT_EQ(p->m_Width, 10);
    EXPECT_EQ(p->m_XOrigin, 3);
    EXPECT_EQ(p->m_YOrigin, 4);
    EXPECT_EQ(p->m_BBoxLeft, 1);
    EXPECT_EQ(p->m_BBoxTop, 2);
    EXPECT_EQ(p->m_BBoxRight, 8);
    EXPECT_EQ(p->m_BBoxBottom, 7);
    EXPECT_EQ(p->m_BBoxMode, 2);
    EXPECT_EQ(p->m_Smooth, 1);
    EXPECT_EQ(p->m_Transparent, 0);
    EXPECT_EQ(p->m_Precise, 0);
    EXPECT_EQ(p->m_RotatedBounds, 1);
    EXPECT_EQ(p->m_Kind, SPRITE_KIND_BITMAP);
    EXPECT_FLOAT_EQ(p->m_PlaybackSpeed, 30.0f);
    EXPECT_TRUE(p->UsesDataEntries());
    // The frames are the page regions in the file, their page rewritten to
    // the page's texture id.
    ASSERT_NE(p->m_ppEntries[3], nullptr);
    EXPECT_EQ(p->m_ppEntries[3]->x, 30);
    EXPECT_EQ(p->m_ppEntries[3]->texture, 0);

    EXPECT_EQ(Sprite_FindByName("spr_hero"), 2);
    EXPECT_EQ(Sprite_FindByName("spr_first"), 0);
    EXPECT_EQ(Sprite_FindByName("spr_none"), -1);
}

TEST(SpriteLoad, FrameCountAndSpeedWordsByFormAndFormat)
{
    // New-format data, plain form with 0 in the head: the next word is the
    // frame count.
    {
        GameDataBuilder b = WithPages(3);
        SpriteInfo s = Plain("a", {0, 1, 2});
        s.countAfterHead = true;
        b.AddSprite(s);
        ASSERT_TRUE(LoadGame(b));
        EXPECT_EQ(Sprite_Data(0)->m_NumFrames, 3);
    }
    // New-format data, extended form: speed words, then the frame count.
    {
        GameDataBuilder b = WithPages(2);
        SpriteInfo s = Plain("a", {0, 1});
        s.extended = true;
        s.speed = 12.5f;
        s.speedType = 1;
        b.AddSprite(s);
        ASSERT_TRUE(LoadGame(b));
        EXPECT_EQ(Sprite_Data(0)->m_NumFrames, 2);
        EXPECT_FLOAT_EQ(Sprite_Data(0)->m_PlaybackSpeed, 12.5f);
        EXPECT_EQ(Sprite_Data(0)->m_PlaybackSpeedType, 1);
    }
    // Legacy data, extended form: no speed words and no frame-count word:
    // zero frames, and the mask count follows at 68.
    {
        GameDataBuilder b = WithPages(0, 1);
        SpriteInfo s = Plain("a", {});
        s.extended = true;
        s.masks = {std::vector<uint8_t>(100, 1)};
        b.AddSprite(s);
        ASSERT_TRUE(LoadGame(b));
        EXPECT_EQ(Sprite_Data(0)->m_NumFrames, 0);
        EXPECT_FLOAT_EQ(Sprite_Data(0)->m_PlaybackSpeed, 30.0f);
        EXPECT_EQ(Sprite_Data(0)->m_StoredMaskCount, 1);
    }
    // Legacy data, plain form: the head's count, no extra word.
    {
        GameDataBuilder b = WithPages(2, 1);
        b.AddSprite(Plain("a", {1, 0}));
        ASSERT_TRUE(LoadGame(b));
        EXPECT_EQ(Sprite_Data(0)->m_NumFrames, 2);
        EXPECT_EQ(Sprite_Data(0)->m_ppEntries[0]->x, 10);
    }
}

TEST(SpriteLoad, MaskCountsAndPackedRows)
{
    struct Case {
        int frames, masks;
        uint8_t separate;
    };
    const Case cases[] = {{3, 3, 1}, {3, 1, 0}, {3, 2, 0}, {2, 0, 1}};
    for (const Case& c : cases) {
        GameDataBuilder b = WithPages(c.frames);
        SpriteInfo s = Plain("a", {});
        for (int i = 0; i < c.frames; ++i) s.frames.push_back(i);
        for (int i = 0; i < c.masks; ++i) s.masks.push_back(std::vector<uint8_t>(100, 0));
        b.AddSprite(s);
        ASSERT_TRUE(LoadGame(b));
        EXPECT_EQ(Sprite_Data(0)->m_SeparateMasks, c.separate) << c.frames << " frames, " << c.masks << " masks";
        EXPECT_EQ(Sprite_Data(0)->m_MasksBuilt, 0);
    }

    // A 9-pixel-wide mask takes two bytes a row; the second byte's top bit
    // is pixel 8.
    GameDataBuilder b = WithPages(1);
    SpriteInfo s = Plain("a", {0}, 9, 2);
    std::vector<uint8_t> cells(18, 0);
    cells[8] = 1;       // row 0, pixel 8
    cells[9 + 0] = 1;   // row 1, pixel 0
    s.masks = {cells};
    b.AddSprite(s);
    const Bytes bytes = b.Build();
    ASSERT_TRUE(LoadGameBytes(bytes));
    CSprite* p = Sprite_Data(0);
    EXPECT_EQ(p->m_pStoredMaskBits[0], 0x00);
    EXPECT_EQ(p->m_pStoredMaskBits[1], 0x80);
    EXPECT_EQ(p->m_pStoredMaskBits[2], 0x80);
    EXPECT_EQ(p->m_pStoredMaskBits[3], 0x00);
    p->ExpandStoredMasks();
    ASSERT_EQ(p->m_MasksBuilt, 1);
    ASSERT_EQ(p->m_NumMasks, 1);
    for (int k = 0; k < 18; ++k) EXPECT_EQ(p->m_pMasks[0].m_pCells[k], cells[static_cast<size_t>(k)]) << "cell " << k;
}

TEST(SpriteLoad, VectorAndSkeletonEntriesLoadTheirHeads)
{
    GameDataBuilder b = WithPages(2);
    // Version 8: two page regions, then the shapes of a 3-frame square.
    SpriteInfo v = vectors::VectorSprite("vec", vectors::Square(0xFFFFFFFFu, 20.0f, 3));
    v.vectorEntries = {1, -1};
    SpriteInfo k = Plain("skel", {});
    k.extended = true;
    k.kind = SPRITE_KIND_SKELETON;
    k.kindData = {1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0, 16, 0, 0, 0, '{', '}', ' ', 'a', 'b', 0x89};
    b.AddSprite(v);
    b.AddSprite(k);
    ASSERT_TRUE(LoadGame(b));
    CSprite* vec = Sprite_Data(0);
    EXPECT_EQ(vec->m_Kind, SPRITE_KIND_VECTOR);
    EXPECT_EQ(vec->m_VectorData, 1);
    EXPECT_EQ(vec->m_NumFrames, 3);
    EXPECT_EQ(vec->GetTexture(0), -1);
    ASSERT_EQ(vec->m_NumVectorEntries, 2);
    ASSERT_NE(vec->m_ppEntries[0], nullptr);
    EXPECT_EQ(vec->m_ppEntries[0]->x, 10);
    EXPECT_EQ(vec->m_ppEntries[1], nullptr);
    CSprite* skel = Sprite_Data(1);
    EXPECT_EQ(skel->m_Kind, SPRITE_KIND_SKELETON);
    EXPECT_EQ(skel->m_NumFrames, 0x7FFFFFFF);
    EXPECT_EQ(Sprite_FindByName("skel"), 1);
}

TEST(SpriteLoad, TexturesCullRadiusAndBoxes)
{
    GameDataBuilder b = WithPages(4);
    b.AddSprite(Plain("a", {0, 1, 2, 3}));
    ASSERT_TRUE(LoadGame(b));
    CSprite* p = Sprite_Data(0);
    // 10 × 10 with its origin at (0, 0): ceil of 14.14.
    EXPECT_EQ(p->m_CullRadius, 15);
    EXPECT_EQ(p->GetTexture(-1), reinterpret_cast<intptr_t>(p->m_ppEntries[3]));
    EXPECT_EQ(p->GetTexture(4), reinterpret_cast<intptr_t>(p->m_ppEntries[0]));
    int32_t* r = p->GetFrameBounds(1);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[2], 10);
    EXPECT_EQ(r[3], 10);
    MemoryManager::Free(r);

    struct Case {
        int32_t mode, frames;
        uint8_t transparent;
        int32_t expected[4];
    };
    const Case cases[] = {
        {1, 2, 1, {0, 0, 31, 15}},  // full image, whatever the frames hold
        {1, 0, 1, {0, 0, 0, 0}},    // no frames
        {0, 0, 1, {0, 0, 0, 0}},
        {0, 2, 0, {0, 0, 31, 15}},  // not transparent: the full image
        {0, 2, 1, {3, 4, 5, 6}},    // automatic, of a sprite whose frames are not in memory: kept
        {2, 0, 1, {3, 4, 5, 6}},    // manual: never changed
        {2, 2, 0, {3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        CSprite s;
        s.m_Width = 32;
        s.m_Height = 16;
        s.m_NumFrames = c.frames;
        s.m_BBoxMode = c.mode;
        s.m_Transparent = c.transparent;
        s.m_BBoxLeft = 3, s.m_BBoxTop = 4, s.m_BBoxRight = 5, s.m_BBoxBottom = 6;
        s.ComputeBoundingBox();
        const int32_t got[4] = {s.m_BBoxLeft, s.m_BBoxTop, s.m_BBoxRight, s.m_BBoxBottom};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], c.expected[k]) << "mode " << c.mode << " frames " << c.frames;
    }
}

TEST(SpriteLoad, EveryDamageFailsTheLoad)
{
    auto game = [] {
        GameDataBuilder b = WithPages(2);
        SpriteInfo s = Plain("a", {0, 1});
        s.masks = {std::vector<uint8_t>(100, 1)};
        b.AddSprite(s);
        return b.Build();
    };
    const Bytes good = game();
    ASSERT_TRUE(LoadGameBytes(good));
    const uint32_t sprt = ChunkBodyAt(good, "SPRT");
    const uint32_t entry = Get(good, sprt + 4);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"sprite count past the chunk", [&](Bytes& b) { Put(b, sprt, 1000); }, "sprite count"},
        {"entry offset past the file", [&](Bytes& b) { Put(b, sprt + 4, static_cast<uint32_t>(b.size()) - 8); },
         "sprite offset"},
        {"name not a text", [&](Bytes& b) { Put(b, entry, 3); }, "sprite name"},
        {"negative width", [&](Bytes& b) { Put(b, entry + 4, 0xFFFFFFFFu); }, "sprite size"},
        {"frame count -2", [&](Bytes& b) { Put(b, entry + 56, 0xFFFFFFFEu); }, "sprite frame count"},
        {"frame count past the file", [&](Bytes& b) { Put(b, entry + 56, 0x10000000u); }, "sprite frame count"},
        {"frame entry past the file", [&](Bytes& b) { Put(b, entry + 60, static_cast<uint32_t>(b.size()) - 4); },
         "sprite frame entry"},
        {"frame entry at an odd offset", [&](Bytes& b) { Put(b, entry + 60, Get(b, entry + 60) + 1); },
         "sprite frame entry"},
        {"mask count past the file", [&](Bytes& b) { Put(b, entry + 68, 0x01000000u); }, "sprite masks"},
        {"negative mask count", [&](Bytes& b) { Put(b, entry + 68, 0xFFFFFFFFu); }, "sprite mask count"},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        c.damage(bytes);
        ConsoleCapture console;
        EXPECT_FALSE(LoadGameBytes(bytes)) << c.what;
        EXPECT_NE(console.Text().find(std::string("Game data damaged: SPRT chunk, ") + c.message), std::string::npos)
            << c.what << ": " << console.Text();
        EXPECT_EQ(g_SpriteTable.count, 0) << c.what;
    }

    // Kind data longer than the file.
    GameDataBuilder b = WithPages(0);
    SpriteInfo k = Plain("skel", {});
    k.extended = true;
    k.kind = SPRITE_KIND_SKELETON;
    k.kindData = {1, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    b.AddSprite(k);
    EXPECT_FALSE(LoadGame(b));
    SpriteInfo v = Plain("vec", {});
    v.extended = true;
    v.kind = SPRITE_KIND_VECTOR;
    v.kindData = {8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F};
    GameDataBuilder b2 = WithPages(0);
    b2.AddSprite(v);
    EXPECT_FALSE(LoadGame(b2));
}

TEST(SpriteLoad, WrapFloatAndGradientColours)
{
    EXPECT_FLOAT_EQ(Sprite_WrapFloat(7.5f, 0.0f), 7.5f);
    EXPECT_FLOAT_EQ(Sprite_WrapFloat(-1.0f, -3.0f), -1.0f);
    EXPECT_FLOAT_EQ(Sprite_WrapFloat(7.5f, 3.0f), 1.5f);
    EXPECT_FLOAT_EQ(Sprite_WrapFloat(-1.0f, 4.0f), 3.0f);
    EXPECT_FLOAT_EQ(Sprite_WrapFloat(8.0f, 4.0f), 0.0f);

    GradientStop stops[] = {{64, 0xFF000000u}, {128, 0xFFFFFFFFu}, {128, 0x00000080u}, {192, 0x000000FFu}};
    GradientFill g;
    g.stopCount = 4;
    g.stops = stops;
    struct Case {
        int32_t ratio;
        uint32_t colour;
    };
    const Case cases[] = {
        {-5, 0xFF000000u},   // clamped to 0, below the first stop
        {0, 0xFF000000u},
        {64, 0xFF000000u},   // at the first stop
        {96, 0xFE7F7F7Fu},   // half way: t = 128, each term truncated
        {128, 0xFFFFFFFFu},  // the first stop whose ratio reaches 128
        {160, 0x000000BFu},  // between the pair of equal ratio and the last: t = 128
        {255, 0x000000FFu},  // past the last stop
        {300, 0x000000FFu},
    };
    for (const Case& c : cases) EXPECT_EQ(Gradient_ColourAt(&g, c.ratio), c.colour) << "ratio " << c.ratio;
    // A stop pair of equal ratio interpolates with t = 0: the earlier colour.
    GradientStop same[] = {{100, 0x11223344u}, {100, 0x55667788u}};
    GradientFill s;
    s.stopCount = 2;
    s.stops = same;
    EXPECT_EQ(Gradient_ColourAt(&s, 100), 0x11223344u);
    EXPECT_EQ(Gradient_ColourAt(&s, 150), 0x55667788u);  // past the last stop
    EXPECT_EQ(Gradient_ColourAt(&s, 50), 0x11223344u);   // before the first
    GradientFill none;
    EXPECT_EQ(Gradient_ColourAt(&none, 10), 0u);
}

} // namespace sprite_load_test
