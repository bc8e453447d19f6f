// Texture ids and page regions: the table's slots, pages and regions of a
// game loaded through the real loader, the embedded-image table, the script
// handles of regions, and the quads every drawing form writes into the
// vertex batch.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_options.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "tests/support/batch_vertices.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"

namespace texture_page_test {

namespace {

using gamedata::GameDataBuilder;
using gamedata::TexturePageEntryInfo;

// Every byte is 0xFF, so each pixel is opaque white at four bytes: Pixels(3, 5) gives the 60 bytes
// that the size tests pass on as the data length. Widening before the multiplication keeps the
// product out of 32-bit arithmetic.
std::vector<uint8_t> Pixels(int32_t w, int32_t h) { return std::vector<uint8_t>(size_t(w) * size_t(h) * 4, 0xFF); }

// The loaded TPAG entry i, in place in the game data.
TPageEntry* Entry(uint32_t i)
{
    // A table of 32-bit offsets follows the first word of the chunk, so Entry(1) reads the word at
    // fileOffset + 8. The offsets count from the start of the file image, not from the chunk.
    uint32_t offset = 0;
    GameFile_U32(g_GameFile.texturePages.fileOffset + 4 + 4 * i, &offset);
    // The pointer aliases the loaded image, so tests see what loading and drawing write into the
    // entry. It is good only while that image is; fetch it again after another load.
    return reinterpret_cast<TPageEntry*>(g_GameFile.image.get() + offset);
}

// Crop size equals stored size, and a full size of 0 means "offset plus size": Region(8, 4, 16, 8,
// 2, 3) gets a frame of 18 x 11. A frame size that really is 0 therefore has to be set on the
// result afterwards.
TexturePageEntryInfo Region(int16_t x, int16_t y, int16_t w, int16_t h, int16_t xo = 0, int16_t yo = 0,
                            int16_t fw = 0, int16_t fh = 0)
{
    TexturePageEntryInfo e;
    e.x = x;
    e.y = y;
    e.width = e.cropWidth = w;
    e.height = e.cropHeight = h;
    e.xOffset = xo;
    e.yOffset = yo;
    e.fullWidth = fw != 0 ? fw : static_cast<int16_t>(w + xo);
    e.fullHeight = fh != 0 ? fh : static_cast<int16_t>(h + yo);
    return e;
}

// A game with one 64 x 32 "RAW " page and the given regions on it.
bool LoadPage(const std::vector<TexturePageEntryInfo>& regions)
{
    // The regions keep the builder's default page, so tests reach the one texture through
    // g_TexturePageIds[0]. The page size fixes the expected coordinates: u is x / 64 and v is y /
    // 32.
    GameDataBuilder b;
    b.AddTexture(GameDataBuilder::RawImage(64, 32, Pixels(64, 32)));
    for (const TexturePageEntryInfo& r : regions) b.AddTexturePageEntry(r);
    return LoadGame(b);
}

// The pending batch is global and outlives a test, so it is emptied on both sides; otherwise quads
// left by one test would be counted in the next. Nothing else is restored here: draw alpha, view
// rectangle and cornerIds are left to the tests that set them.
class TexturePageDraw : public ::testing::Test {
protected:
    void SetUp() override { ClearPendingBatch(); }
    void TearDown() override { ClearPendingBatch(); }
};

struct XY {
    float x, y;
};
// The size check comes first because the loop indexes v by the length of want. A fatal failure in
// here leaves only this helper, not the test that called it, so the caller goes on with its own
// checks.
void ExpectPositions(const std::vector<BatchVertex>& v, const std::vector<XY>& want, const char* what)
{
    ASSERT_EQ(v.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(v[i].x, want[i].x, 1e-4) << what << " vertex " << i;
        EXPECT_NEAR(v[i].y, want[i].y, 1e-4) << what << " vertex " << i;
    }
}

} // namespace

TEST(TextureTable, SlotsAreReusedAndGrowByOne)
{
    const uint8_t pixel[4] = {1, 2, 3, 4};
    // The ids must come out as 0 to 4, which holds only if the table is empty when the test
    // starts.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Texture_CreateFromRGBA(1, 1, pixel, 4), i);
    Texture_Free(3);
    EXPECT_FALSE(Texture_Valid(3));
    EXPECT_EQ(Texture_Get(3), nullptr);
    // Allocation takes the free slot 3 before it thinks of growing the table.
    EXPECT_EQ(Texture_AllocSlot(), 3);
    // The caller fills the slot; until it is in use the next allocation finds it again.
    g_TextureTable.entries[3]->inUse = 1;
    // Slots 0 to 4 are all in use again, so the table grows by a single slot and hands out its
    // index.
    EXPECT_EQ(Texture_AllocSlot(), 5);
    // The count is of slots, not of live textures: slot 5 is counted although nothing has marked
    // it in use.
    EXPECT_EQ(Texture_Count(), 6);
    // One id below the range, the first one past the end and one far beyond it.
    for (int32_t id : {-1, 6, 100}) EXPECT_FALSE(Texture_Valid(id)) << id;
    Texture_Free(-1);  // ignored
    Texture_Free(99);
    Texture_FreeAll();
    EXPECT_EQ(Texture_Count(), 0);
}

TEST(TextureTable, SizesAndReciprocalsByKindOfData)
{
    struct Case {
        const char* what;
        int32_t id;
        int16_t width, height;
        float inverseWidth, inverseHeight;
    };
    const std::vector<uint8_t> raw = GameDataBuilder::RawImage(3, 5, Pixels(3, 5));
    const std::vector<uint8_t> png = GameDataBuilder::PngImage(3, 5, Pixels(3, 5));
    const std::vector<uint8_t> pixels = Pixels(3, 5);
    // Coverage has one byte per pixel, 3 x 5 = 15, unlike the four bytes of the other pixel data.
    const std::vector<uint8_t> coverage(15, 0x80);
    // The reciprocals belong to the surface that is sampled, not always to the width and height
    // beside them. Raw pixels of 3 x 5 land in a 4 x 8 texture, giving 1/4 and 1/8. The PNG passed
    // as 7 x 9 reports that size but keeps the reciprocals of its own 3 x 5.
    const Case cases[] = {
        // Pixels go into a texture rounded up to powers of two.
        {"pixels", Texture_CreateFromRGBA(3, 5, pixels.data(), 60), 3, 5, 0.25f, 0.125f},
        // Encoded data keeps the header's size until it is decoded.
        {"raw", Texture_CreateFromData(raw.data(), int32_t(raw.size())), 3, 5, 1.0f / 3, 0.2f},
        {"png", Texture_CreateFromData(png.data(), int32_t(png.size())), 3, 5, 1.0f / 3, 0.2f},
        {"encoded through RGBA", Texture_CreateFromRGBA(7, 9, png.data(), int32_t(png.size())), 7, 9, 1.0f / 3, 0.2f},
        {"coverage", Texture_CreateFromAlpha8(3, 5, coverage.data()), 3, 5, 0.25f, 0.125f},
        {"render target", Texture_CreateRenderTarget(3, 5, true, true, 0), 3, 5, 1.0f / 3, 0.2f},
    };
    for (const Case& c : cases) {
        const CTextureEntry* e = Texture_Entry(c.id);
        ASSERT_NE(e, nullptr) << c.what;
        EXPECT_NE(e->texture, nullptr) << c.what;
        EXPECT_EQ(e->width, c.width) << c.what;
        EXPECT_EQ(e->height, c.height) << c.what;
        EXPECT_FLOAT_EQ(e->inverseWidth, c.inverseWidth) << c.what;
        EXPECT_FLOAT_EQ(e->inverseHeight, c.inverseHeight) << c.what;
    }
    // The coverage becomes the alpha of white pixels.
    const GR_Texture* t = Texture_Get(cases[4].id);
    EXPECT_EQ(std::vector<uint8_t>(t->pixels.begin(), t->pixels.begin() + 4), (std::vector<uint8_t>{255, 255, 255, 0x80}));
    // Data that is no image, and pixels of the wrong size, make no id.
    const uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(Texture_CreateFromData(junk, 8), -1);
    EXPECT_EQ(Texture_CreateFromData(nullptr, 0), -1);
    EXPECT_EQ(Texture_CreateFromRGBA(0, 5, pixels.data(), 60), -1);
}

TEST(TextureTable, FlushAllReleasesDeviceObjectsButKeepsPixels)
{
    const std::vector<uint8_t> pixels = Pixels(2, 2);
    const int32_t id = Texture_CreateFromRGBA(2, 2, pixels.data(), 16);
    GR_Texture* t = Texture_Get(id);
    // The object is attached by hand so that its release can be seen. The test never deletes it;
    // that is left to Texture_FlushAll.
    t->objects = new GR_TextureObjects;
    // An open batch on t makes the flush deal with a texture that is still referenced: the batch
    // has to let go of it too.
    GR_D3D_AllocVertices(kPrimTriangleList, t, 24, 6);
    Texture_FlushAll();
    EXPECT_EQ(t->objects, nullptr);
    EXPECT_EQ(g_D3DBatch.texture, nullptr);
    EXPECT_FALSE(t->pixels.empty());
    EXPECT_TRUE(Texture_Valid(id));
    ClearPendingBatch();
}

TEST(TextureChunk, PagesBecomeTexturesOfTheirSizeAndMipLevels)
{
    GameDataBuilder b;
    b.AddTexture(GameDataBuilder::PngImage(8, 4, Pixels(8, 4)));
    b.AddTexture(GameDataBuilder::RawImage(2, 16, Pixels(2, 16)), 3);
    b.AddTexture({1, 2, 3, 4});  // no image: no texture
    b.AddTexturePageEntry(Region(0, 0, 4, 4));
    // This region points at the third page, whose four bytes are no image, to see what becomes of
    // an entry without a texture.
    TexturePageEntryInfo third;
    third.page = 2;
    b.AddTexturePageEntry(third);
    ASSERT_TRUE(LoadGame(b));
    // The page that failed still takes a place in the list, holding -1, so a page number remains a
    // valid index into it.
    ASSERT_EQ(g_TexturePageIds.size(), 3u);
    EXPECT_EQ(Texture_Entry(g_TexturePageIds[0])->width, 8);
    EXPECT_EQ(Texture_Entry(g_TexturePageIds[1])->height, 16);
    EXPECT_EQ(Texture_Get(g_TexturePageIds[1])->mipLimit, 3);
    // Bit 0x10 goes with the mip levels: set on the page added with 3 of them, clear on the page
    // added without.
    EXPECT_EQ(Texture_Get(g_TexturePageIds[1])->flags & 0x10, 0x10);
    EXPECT_EQ(Texture_Get(g_TexturePageIds[0])->flags & 0x10, 0);
    EXPECT_EQ(g_TexturePageIds[2], -1);
    // After loading, the entry's texture field holds a table id, which the drawing forms can use
    // without going through the page list.
    EXPECT_EQ(Entry(0)->texture, g_TexturePageIds[0]);
    // A region of a page that made no texture does not draw.
    EXPECT_FALSE(TPageEntry_Draw(Entry(1), 0, 0));
    ClearPendingBatch();

    // Loading the next game frees the pages of the last one.
    GR_Texture* old = Texture_Get(g_TexturePageIds[0]);
    ASSERT_TRUE(LoadPage({Region(0, 0, 4, 4)}));
    bool stillThere = false;
    // Only addresses are compared. The old pointer must not be followed, since the load is
    // expected to have freed what it points to.
    for (GR_Texture* t = g_D3DTextures.all; t != nullptr; t = t->next) stillThere |= t == old;
    EXPECT_FALSE(stillThere);
    // The list is replaced by the new game's pages, not added to the three of the last game.
    EXPECT_EQ(g_TexturePageIds.size(), 1u);
}

TEST(EmbeddedImages, TheChunkFillsTheTable)
{
    GameDataBuilder b;
    b.AddTexture(GameDataBuilder::RawImage(4, 4, Pixels(4, 4)));
    b.AddTexturePageEntry(Region(1, 1, 2, 2));
    b.AddEmbeddedImage("shape_disk", 0);
    b.AddEmbeddedImage("shape_none", -1);
    ASSERT_TRUE(LoadGame(b));
    ASSERT_EQ(g_TexturePages.embeddedImages.size(), 2u);
    const EmbeddedImage* disk = EmbeddedImages_Find("shape_disk");
    ASSERT_NE(disk, nullptr);
    // The table points at the entry inside the game data and holds no copy of it, so the addresses
    // match.
    EXPECT_EQ(disk->entry, Entry(0));
    EXPECT_EQ(disk->entry->x, 1);
    // An image without a region is still found by name, but its entry is null. That differs from
    // an unknown name, where the lookup itself returns null, so callers have two things to check.
    EXPECT_EQ(EmbeddedImages_Find("shape_none")->entry, nullptr);
    EXPECT_EQ(EmbeddedImages_Find("shape_other"), nullptr);

    // Another version is ignored: the table stays as it was.
    GameDataBuilder v2;
    v2.AddTexture(GameDataBuilder::RawImage(4, 4, Pixels(4, 4)));
    v2.AddTexturePageEntry(Region(1, 1, 2, 2));
    v2.AddEmbeddedImage("shape_other", 0);
    v2.SetEmbeddedImageVersion(2);
    ASSERT_TRUE(LoadGame(v2));
    EXPECT_EQ(EmbeddedImages_Find("shape_other"), nullptr);
}

TEST(EmbeddedImages, DamagedChunksFailTheLoad)
{
    // Builds the chunk body word by word: the version, the count, then a name offset and an entry
    // offset for each image.
    auto chunk = [](std::vector<uint32_t> words) {
        std::vector<uint8_t> body(words.size() * 4);
        std::memcpy(body.data(), words.data(), body.size());
        return body;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        bool loads;
    };
    // Each image takes 8 bytes, so a count of 0x40000000 needs 2^33 bytes, which wraps to 0 in 32
    // bits and would pass a careless size check. The version is judged before the count: version 7
    // loads despite its impossible count, because the rest is not read.
    const Case cases[] = {
        {"empty table", chunk({1, 0}), true},
        {"no count", chunk({1}), false},
        {"count beyond the chunk", chunk({1, 3, 0, 0}), false},
        {"count that overflows", chunk({1, 0x40000000u, 0, 0}), false},
        {"name outside the file", chunk({1, 1, 0x7FFFFFF0u, 0}), false},
        {"entry outside the file", chunk({1, 1, 0, 0x7FFFFFF0u}), false},
        {"entry at an odd offset", chunk({1, 1, 0, 9}), false},
        {"unknown version with junk", chunk({7, 0xFFFFFFFFu}), true},
    };
    for (const Case& c : cases) {
        GameDataBuilder b;
        b.AddRawChunk("EMBI", c.body);
        ConsoleCapture console;
        EXPECT_EQ(LoadGame(b), c.loads) << c.what;
    }
}

TEST(TextureHandles, RegionsGetNumbersAboveTheIds)
{
    // These regions live on the stack, so their handles must not outlast the test; the
    // Texture_FreeAll near the end drops them.
    TPageEntry a{}, b{};
    const double ha = TextureHandle_ForEntry(&a);
    // Numbers up to and including 16384 are read as plain texture ids, so a region's handle has to
    // lie above that to be told apart.
    EXPECT_GT(ha, 16384.0);
    EXPECT_EQ(TextureHandle_ForEntry(&a), ha);
    const double hb = TextureHandle_ForEntry(&b);
    EXPECT_NE(ha, hb);
    // The -1 for a null region resolves to None, not to Illegal, so "no texture" survives the
    // round trip.
    EXPECT_EQ(TextureHandle_ForEntry(nullptr), -1.0);

    struct Case {
        double value;
        TextureArg::Kind kind;
        int32_t id;
        const TPageEntry* entry;
    };
    // Ids are truncated, 7.9 to 7, and are not checked against the table. Handles must match
    // exactly, so ha + 0.5 is refused. NAN and 1e300 fit no integer, so they have to be turned
    // away before any conversion.
    const Case cases[] = {
        {-1, TextureArg::None, -1, nullptr},     {0, TextureArg::Id, 0, nullptr},
        {7.9, TextureArg::Id, 7, nullptr},       {16384, TextureArg::Id, 16384, nullptr},
        {ha, TextureArg::Entry, -1, &a},         {hb, TextureArg::Entry, -1, &b},
        {hb + 1, TextureArg::Illegal, -1, nullptr}, {ha + 0.5, TextureArg::Illegal, -1, nullptr},
        {-2, TextureArg::Illegal, -1, nullptr},  {NAN, TextureArg::Illegal, -1, nullptr},
        {1e300, TextureArg::Illegal, -1, nullptr},
    };
    for (const Case& c : cases) {
        const TextureArg arg = TextureHandle_Resolve(c.value);
        EXPECT_EQ(arg.kind, c.kind) << c.value;
        EXPECT_EQ(arg.id, c.id) << c.value;
        EXPECT_EQ(arg.entry, c.entry) << c.value;
    }
    // A forgotten region's number stays illegal and is not handed out again.
    TextureHandle_Forget(&a);
    EXPECT_EQ(TextureHandle_Resolve(ha).kind, TextureArg::Illegal);
    TPageEntry c{};
    EXPECT_NE(TextureHandle_ForEntry(&c), ha);
    // Even the same region gets a fresh number once it was forgotten, so a script that kept the
    // old one cannot reach it by chance.
    EXPECT_NE(TextureHandle_ForEntry(&a), ha);
    // Game end forgets every region.
    Texture_FreeAll();
    EXPECT_EQ(TextureHandle_Resolve(hb).kind, TextureArg::Illegal);
}

TEST_F(TexturePageDraw, PlainFormsAndCornerIds)
{
    ASSERT_TRUE(LoadPage({Region(8, 4, 16, 8, 2, 3)}));
    const int32_t page = g_TexturePageIds[0];
    // With this on, the drawing forms overwrite two colour bits of each vertex with the number of
    // its corner.
    g_TexturePages.cornerIds = true;

    // Texture_Draw: the whole image at (x, y), white under the draw alpha.
    ASSERT_TRUE(Texture_Draw(page, 10, 20));
    std::vector<BatchVertex> v = PendingVertices();
    // The page is 64 x 32, so the far corner is (10 + 64, 20 + 32). The six vertices are two
    // triangles sharing the diagonal from top-left to bottom-right.
    ExpectPositions(v, {{10, 20}, {74, 20}, {74, 52}, {74, 52}, {10, 52}, {10, 20}}, "Texture_Draw");
    // Bit 0 holds the low bit of the corner number and bit 16 the high bit: top-left 0, top-right
    // 1, bottom-right 2, bottom-left 3. White has both bits set, so corner 0 shows as FFFEFFFE and
    // corner 3 as plain white.
    const uint32_t white[6] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFEFFFEu};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(v[i].colour, white[i]) << i;
    EXPECT_FLOAT_EQ(v[2].u, 1.0f);
    EXPECT_FLOAT_EQ(v[2].v, 1.0f);

    // TPageEntry_Draw: the region at its target offset, its source rectangle.
    ClearPendingBatch();
    ASSERT_TRUE(TPageEntry_Draw(Entry(0), 10, 20));
    v = PendingVertices();
    // The offset (2, 3) is added to the position: x runs from 10 + 2 = 12 to 12 + 16 = 28, y from
    // 20 + 3 = 23 to 23 + 8 = 31.
    ExpectPositions(v, {{12, 23}, {28, 23}, {28, 31}, {28, 31}, {12, 31}, {12, 23}}, "TPageEntry_Draw");
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(v[i].colour, white[i]) << i;
    EXPECT_FLOAT_EQ(v[0].u, 8.0f / 64);
    EXPECT_FLOAT_EQ(v[0].v, 4.0f / 32);
    EXPECT_FLOAT_EQ(v[2].u, 24.0f / 64);
    EXPECT_FLOAT_EQ(v[2].v, 12.0f / 32);

    // Texture_DrawExt gives no corner ids; TPageEntry_DrawExt does.
    ClearPendingBatch();
    ASSERT_TRUE(Texture_DrawExt(page, 0, 0, 0, 0, 1, 1, 0, 0x123456, 1));
    for (const BatchVertex& b : PendingVertices()) EXPECT_EQ(b.colour, 0xFF123456u);
    ClearPendingBatch();
    ASSERT_TRUE(TPageEntry_DrawExt(Entry(0), 0, 0, 0, 0, 1, 1, 0, 0x123456, 1));
    v = PendingVertices();
    EXPECT_EQ(v[0].colour, 0xFF123456u & ~0x10001u);
    // Vertex 4 is the bottom-left corner, number 3, so both bits are set and the colour becomes
    // 0xFF133457.
    EXPECT_EQ(v[4].colour, 0xFF123456u | 0x10001u);

    // DrawPos: the four points as given.
    ClearPendingBatch();
    ASSERT_TRUE(TPageEntry_DrawPos(Entry(0), 0, 0, 10, 1, 11, 12, 2, 9, 0.5f));
    ExpectPositions(PendingVertices(), {{0, 0}, {10, 1}, {11, 12}, {11, 12}, {2, 9}, {0, 0}}, "DrawPos");
    // 0.5 x 255 = 127.5 is truncated in this form; TPageEntry_DrawGeneral rounds the same alpha to
    // 128.
    EXPECT_EQ(PendingVertices()[1].colour >> 24, 127u);
}

TEST_F(TexturePageDraw, DrawAlphaGoesThroughOneAndBack)
{
    ASSERT_TRUE(LoadPage({Region(0, 0, 4, 4)}));
    // The last value is 255, which leaves the global draw alpha at full for whatever runs next.
    for (int32_t alpha : {0, 1, 127, 128, 254, 255}) {
        g_GraphicsDraw.Graphics_DrawAlpha = alpha;
        g_GraphicsDraw.Graphics_Depth = 0.25f;
        ClearPendingBatch();
        ASSERT_TRUE(TPageEntry_Draw(Entry(0), 0, 0));
        const BatchVertex v = PendingVertices()[0];
        const float unit = static_cast<float>(alpha) / 255.0f;
        // The expected value repeats the division and the truncating multiplication in float.
        // Comparing with alpha itself would assume that the round trip loses nothing.
        EXPECT_EQ(v.colour >> 24, static_cast<uint32_t>(unit * 255.0f)) << alpha;
        EXPECT_FLOAT_EQ(v.z, 0.25f);
    }
}

TEST_F(TexturePageDraw, ExtPlacesTheRegionAtItsOffsetTimesTheScale)
{
    ASSERT_TRUE(LoadPage({Region(0, 0, 10, 6, 4, 2, 20, 10)}));
    ASSERT_TRUE(TPageEntry_DrawExt(Entry(0), 0, 0, 100, 50, 2, 3, 0, 0xFFFFFF, 1));
    // Left is 100 + 4 x 2 = 108 and right 108 + 10 x 2 = 128; top is 50 + 2 x 3 = 56 and bottom 56
    // + 6 x 3 = 74. The 20 x 10 frame plays no part.
    ExpectPositions(PendingVertices(), {{108, 56}, {128, 56}, {128, 74}, {128, 74}, {108, 74}, {108, 56}}, "offset");
    // With an origin the offset is taken from it.
    ClearPendingBatch();
    ASSERT_TRUE(TPageEntry_DrawExt(Entry(0), 4, 2, 100, 50, 2, 3, 0, 0xFFFFFF, 1));
    EXPECT_FLOAT_EQ(PendingVertices()[0].x, 100.0f);
    EXPECT_FLOAT_EQ(PendingVertices()[0].y, 50.0f);
}

TEST_F(TexturePageDraw, ZeroSizesAreStored)
{
    ASSERT_TRUE(LoadPage({Region(0, 0, 0, 0)}));
    TPageEntry* e = Entry(0);
    ASSERT_TRUE(TPageEntry_DrawExt(e, 0, 0, 5, 5, 1, 1, 0, 0xFFFFFF, 1));
    // The draw writes the corrected size back into the entry in the game data, so later draws find
    // 1 instead of 0.
    EXPECT_EQ(e->cropWidth, 1);
    EXPECT_EQ(e->cropHeight, 1);
    EXPECT_FLOAT_EQ(PendingVertices()[2].x, 6.0f);
    // A texture id without a size draws as 8 x 8.
    const int32_t id = Texture_CreateRenderTarget(0, 0, true, false, 0);
    ClearPendingBatch();
    ASSERT_TRUE(Texture_DrawExt(id, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(Texture_Entry(id)->width, 8);
    // The reciprocal has to be stored along with the size; with 1/8 the right edge of the quad
    // lands on u = 1.
    EXPECT_FLOAT_EQ(Texture_Entry(id)->inverseWidth, 0.125f);
    EXPECT_FLOAT_EQ(PendingVertices()[2].x, 8.0f);
    EXPECT_FLOAT_EQ(PendingVertices()[2].u, 1.0f);
}

TEST_F(TexturePageDraw, PartsAreCutToTheStoredRegion)
{
    // A 10 x 10 region stored from (4, 2) of a 20 x 20 frame.
    ASSERT_TRUE(LoadPage({Region(16, 8, 10, 10, 4, 2, 20, 20)}));
    struct Case {
        const char* what;
        float left, top, width, height, xscale;
        bool draws;
        float x0, y0, x1, y1;  // top-left and bottom-right corners
        float u0, u1;          // in pixels
    };
    // The offset (4, 2) is taken off the part first. For "inside", 6 - 4 = 2 gives u from 16 + 2 =
    // 18 to 22. For "clamped at the right", 10 - 4 = 6 leaves 4 of the 30 pixels, u 22 to 26. For
    // "left of the region", 6 of 10 pixels remain, 9 wide after scaling, so 106 to 115.
    const Case cases[] = {
        // Starts 4 left of the region: the quad moves right by 4 x 1.5.
        {"left of the region", 0, 2, 10, 5, 1.5f, true, 106, 50, 115, 55, 16, 22},
        // 3 x 1.5 = 4.5 is cut to 4.
        {"shift truncated", 1, 2, 10, 5, 1.5f, true, 104, 50, 114.5f, 55, 16, 23},
        {"inside", 6, 4, 4, 4, 1, true, 100, 50, 104, 54, 18, 22},
        {"clamped at the right", 10, 2, 30, 5, 1, true, 100, 50, 104, 55, 22, 26},
        {"wholly right of it", 15, 2, 5, 5, 1, false, 0, 0, 0, 0, 0, 0},
        {"wholly left of it", 0, 2, 4, 5, 1, false, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ClearPendingBatch();
        // A part with nothing left after cutting still returns true; false is kept for a region
        // that cannot be drawn.
        EXPECT_TRUE(TPageEntry_DrawPart(Entry(0), c.left, c.top, c.width, c.height, 100, 50, c.xscale, 1, 0,
                                        0xFFFFFF, 1))
            << c.what;
        const std::vector<BatchVertex> v = PendingVertices();
        if (!c.draws) {
            EXPECT_TRUE(v.empty()) << c.what;
            continue;
        }
        // top-left, top-right, bottom-left, top-right, bottom-right, bottom-left
        ExpectPositions(v, {{c.x0, c.y0}, {c.x1, c.y0}, {c.x0, c.y1}, {c.x1, c.y0}, {c.x1, c.y1}, {c.x0, c.y1}}, c.what);
        EXPECT_FLOAT_EQ(v[0].u * 64, c.u0) << c.what;
        // This form splits the quad along the other diagonal, so the bottom-right corner is vertex
        // 4 here, not vertex 2 as in the plain forms.
        EXPECT_FLOAT_EQ(v[4].u * 64, c.u1) << c.what;
    }
}

TEST_F(TexturePageDraw, SmallAnglesTurnOnlyTheGeneralForms)
{
    ASSERT_TRUE(LoadPage({Region(0, 0, 10, 10)}));
    const int32_t page = g_TexturePageIds[0];
    // Each form draws the same 10 x 10 quad at the origin, so the top-right corner has y = 0
    // unless the form applied the angle.
    auto draw = [&](int form) {
        switch (form) {
        case 0: return TPageEntry_DrawExt(Entry(0), 0, 0, 0, 0, 1, 1, 0.0005f, 0xFFFFFF, 1);
        case 1: return TPageEntry_DrawPart(Entry(0), 0, 0, 10, 10, 0, 0, 1, 1, 0.0005f, 0xFFFFFF, 1);
        case 2: return Texture_DrawExt(page, 0, 0, 0, 0, 1, 1, 0.0005f, 0xFFFFFF, 1);
        case 3: return Texture_DrawPart(page, 0, 0, 10, 10, 0, 0, 1, 1, 0.0005f, 0xFFFFFF, 1);
        case 4: return Texture_DrawGeneral(page, 0, 0, 10, 10, 0, 0, 1, 1, 0.0005f, 1, 2, 3, 4, 1);
        default: return TPageEntry_DrawGeneral(Entry(0), 0, 0, 10, 10, 0, 0, 1, 1, 0.0005f, 1, 2, 3, 4, 1);
        }
    };
    for (int form = 0; form < 6; ++form) {
        ClearPendingBatch();
        ASSERT_TRUE(draw(form)) << form;
        const std::vector<BatchVertex> v = PendingVertices();
        ASSERT_EQ(v.size(), 6u);
        // The top-right corner (10, 0) moves up by 10 x sin(0.0005) when turned.
        const bool turned = form >= 4;
        // The comparison with 0 is exact on purpose: the turn moves the corner by only about
        // 0.005, and the forms that ignore so small an angle must not move it at all.
        EXPECT_EQ(v[1].y != 0.0f, turned) << "form " << form << " y " << v[1].y;
        if (turned) {
            EXPECT_NEAR(v[1].y, -10.0f * std::sin(0.0005f), 1e-6);
        }
    }
}

TEST_F(TexturePageDraw, GeneralFormsColourEachCorner)
{
    ASSERT_TRUE(LoadPage({Region(8, 4, 16, 8)}));
    ASSERT_TRUE(TPageEntry_DrawGeneral(Entry(0), 2, 1, 4, 4, 0, 0, 1, 1, 0, 0x11, 0x22, 0x33, 0x44, 0.5f));
    std::vector<BatchVertex> v = PendingVertices();
    // Alpha 0.5 rounds to 128 here; top-left, top-right, bottom-right, bottom-right, bottom-left, top-left.
    const uint32_t want[6] = {0x80000011u, 0x80000022u, 0x80000033u, 0x80000033u, 0x80000044u, 0x80000011u};
    ASSERT_EQ(v.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(v[i].colour, want[i]) << i;
    // Its texture rectangle takes no size ratio.
    EXPECT_FLOAT_EQ(v[0].u * 64, 10.0f);
    // The part starts at 8 + 2 = 10 on the page and is 4 wide, so it ends at 14.
    EXPECT_FLOAT_EQ(v[2].u * 64, 14.0f);
    ClearPendingBatch();
    ASSERT_TRUE(Texture_DrawGeneral(g_TexturePageIds[0], 2, 1, 4, 4, 0, 0, 1, 1, 0, 0x11, 0x22, 0x33, 0x44, 0.5f));
    // The form for texture ids truncates 127.5 to 0x7F, where the region form above rounds to
    // 0x80. Vertex 2 is the bottom-right corner and takes the third colour.
    EXPECT_EQ(PendingVertices()[2].colour, 0x7F000033u);
}

TEST_F(TexturePageDraw, TiledRegions)
{
    // A 10 x 10 frame whose stored region is 6 x 6 at (2, 2).
    ASSERT_TRUE(LoadPage({Region(0, 0, 6, 6, 2, 2, 10, 10)}));
    g_GraphicsView.Graphics_ViewRect = {0, 0, 100, 100};
    g_TexturePages.cornerIds = true;
    // Neither direction: one quad, placed by the origin.
    ASSERT_TRUE(TPageEntry_DrawTiled(Entry(0), 5, 5, 50, 50, 1, 1, false, false, 0xFFFFFF, 1));
    // 50 - 5 + 2 = 47 on both axes, and the stored 6 pixels reach 53. The frame size matters only
    // when tiling.
    ExpectPositions(PendingVertices(), {{47, 47}, {53, 47}, {53, 53}, {53, 53}, {47, 53}, {47, 47}}, "once");

    // Both directions: the origin is not applied; ((100 + 9) / 10 + 2) steps
    // of 10 make 12 columns and rows, from -10 + 50 mod 10 = -10.
    ClearPendingBatch();
    ASSERT_TRUE(TPageEntry_DrawTiled(Entry(0), 5, 5, 50, 50, 1, 1, true, true, 0xFFFFFF, 1));
    std::vector<BatchVertex> v = PendingVertices();
    // 109 / 10 + 2 = 12.9 is truncated to 12 in each direction, with six vertices for each tile.
    ASSERT_EQ(v.size(), 12u * 12u * 6u);
    // The first tile: bottom-left, top-left, top-right, top-right, bottom-right, bottom-left.
    ExpectPositions(std::vector<BatchVertex>(v.begin(), v.begin() + 6),
                    {{-8, -2}, {-8, -8}, {-2, -8}, {-2, -8}, {-2, -2}, {-8, -2}}, "first tile");
    // Corner numbers follow the order in which this form writes the vertices, not the place on the
    // screen: bottom-left is 0 here, top-left 1, top-right 2 and bottom-right 3.
    const uint32_t ids[6] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFEFFFEu};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(v[i].colour, ids[i]) << i;
    // Tiles run down a column first.
    EXPECT_FLOAT_EQ(v[6 + 1].y, 2.0f);
    // Vertex 7 is the top-left of the second tile: y has gone from -8 to 2, one step of 10, while
    // x has not moved.
    EXPECT_FLOAT_EQ(v[6 + 1].x, -8.0f);

    // Horizontally only: one row at y.
    ClearPendingBatch();
    ASSERT_TRUE(TPageEntry_DrawTiled(Entry(0), 0, 0, 3, 7, 2, 1, true, false, 0xFFFFFF, 1));
    v = PendingVertices();
    // Step 20: ((100 + 19) / 20 + 2) = 7.95 -> 7 columns.
    ASSERT_EQ(v.size(), 7u * 6u);
    // Without vertical tiling y is used as given, plus the offset: 7 + 2 x 1 = 9.
    EXPECT_FLOAT_EQ(v[1].y, 9.0f);
    // Tiling starts one step of 10 x 2 = 20 left of x = 3, and the offset is scaled too, 2 x 2 =
    // 4, so the first tile begins at -13.
    EXPECT_FLOAT_EQ(v[1].x, 3.0f - 20.0f + 4.0f);

    // Scales below 0.0001 draw nothing and fail.
    EXPECT_FALSE(TPageEntry_DrawTiled(Entry(0), 0, 0, 0, 0, 0.00005f, 1, true, true, 0xFFFFFF, 1));
    EXPECT_FALSE(TPageEntry_DrawTiled(nullptr, 0, 0, 0, 0, 1, 1, true, true, 0xFFFFFF, 1));
}

// A frame of full width or height 0 has no tile step: nothing is drawn,
// where the step of 0 made a count that is not a number.
TEST_F(TexturePageDraw, TiledRegionWithoutAFrameSizeDrawsNothing)
{
    TexturePageEntryInfo noWidth = Region(0, 0, 6, 6), noHeight = Region(0, 0, 6, 6);
    // Set after Region, because passing 0 to it would derive a width of 6.
    noWidth.fullWidth = 0;
    noHeight.fullHeight = 0;
    ASSERT_TRUE(LoadPage({noWidth, noHeight}));
    g_GraphicsView.Graphics_ViewRect = {0, 0, 100, 100};
    for (uint32_t i : {0u, 1u}) {
        EXPECT_TRUE(TPageEntry_DrawTiled(Entry(i), 0, 0, 0, 0, 1, 1, true, true, 0xFFFFFF, 1)) << i;
        // Tiles only in the direction that has no step: across for entry 0, which lacks a width,
        // and down for entry 1, which lacks a height.
        EXPECT_TRUE(TPageEntry_DrawTiled(Entry(i), 0, 0, 0, 0, 1, 1, i == 0, i == 1, 0xFFFFFF, 1)) << i;
        EXPECT_TRUE(PendingVertices().empty()) << i;
    }
}

TEST_F(TexturePageDraw, TiledTextureIds)
{
    const std::vector<uint8_t> pixels = Pixels(10, 10);
    const int32_t id = Texture_CreateFromRGBA(10, 10, pixels.data(), 400);
    // Each tile is its own fan of four vertices.
    const int32_t before = g_D3DDisplay.vertexAllocations;
    ASSERT_TRUE(Texture_DrawTiled(id, 0, 0, 13, 4, 1, 1, true, true, 0, 0, 30, 20, 0x0000FF, 0.5f));
    // Columns from 3 - 10 = -7 while below 30: -7, 3, 13, 23; rows from 4 - 10 = -6: -6, 4, 14.
    EXPECT_EQ(g_D3DDisplay.vertexAllocations - before, 12);
    EXPECT_EQ(g_D3DBatch.kind, kPrimTriangleFan);
    // Four vertices are read straight from the batch memory. They belong to the tile drawn last,
    // the last column and row, hence (23, 14).
    std::vector<BatchVertex> v(reinterpret_cast<const BatchVertex*>(g_D3DBatch.memory.data()),
                               reinterpret_cast<const BatchVertex*>(g_D3DBatch.memory.data()) + 4);
    EXPECT_FLOAT_EQ(v[0].x, 23.0f);
    EXPECT_FLOAT_EQ(v[0].y, 14.0f);
    EXPECT_EQ(v[0].colour, 0x800000FFu);  // alpha rounded
    // Without tiling, one tile at the rounded place less the origin.
    ClearPendingBatch();
    ASSERT_TRUE(Texture_DrawTiled(id, 2, 2, 5.6f, 5.4f, 1, 1, false, false, 0, 0, 30, 20, 0xFFFFFF, 1));
    // 5.6 rounds to 6 and 5.4 to 5 before the origin of 2 is taken off, giving (4, 3).
    EXPECT_FLOAT_EQ(reinterpret_cast<const BatchVertex*>(g_D3DBatch.memory.data())->x, 4.0f);
    EXPECT_FLOAT_EQ(reinterpret_cast<const BatchVertex*>(g_D3DBatch.memory.data())->y, 3.0f);
    // A scaled width below one pixel fails.
    EXPECT_FALSE(Texture_DrawTiled(id, 0, 0, 0, 0, 0.09f, 1, true, true, 0, 0, 30, 20, 0xFFFFFF, 1));
}

TEST_F(TexturePageDraw, InvalidIdsAndRegionsDrawNothing)
{
    ASSERT_TRUE(LoadPage({Region(0, 0, 4, 4)}));
    // A copy is changed, so the entry in the game data keeps its real texture; id 99 lies outside
    // the table.
    TPageEntry stray = *Entry(0);
    stray.texture = 99;
    EXPECT_FALSE(Texture_Draw(-1, 0, 0));
    EXPECT_FALSE(Texture_DrawExt(99, 0, 0, 0, 0, 1, 1, 0, 0, 1));
    EXPECT_FALSE(Texture_DrawPart(5, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1));
    EXPECT_FALSE(Texture_DrawGeneral(5, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1));
    EXPECT_FALSE(Texture_DrawTiled(5, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 1, 1, 0, 1));
    EXPECT_FALSE(TPageEntry_Draw(nullptr, 0, 0));
    EXPECT_FALSE(TPageEntry_Draw(&stray, 0, 0));
    EXPECT_FALSE(TPageEntry_DrawExt(&stray, 0, 0, 0, 0, 1, 1, 0, 0, 1));
    EXPECT_FALSE(TPageEntry_DrawPos(&stray, 0, 0, 0, 0, 0, 0, 0, 0, 1));
    EXPECT_FALSE(TPageEntry_DrawPart(&stray, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1));
    EXPECT_FALSE(TPageEntry_DrawGeneral(&stray, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1));
    EXPECT_FALSE(TPageEntry_DrawTiled(&stray, 0, 0, 0, 0, 1, 1, true, true, 0, 1));
    EXPECT_TRUE(PendingVertices().empty());
    // A kind of -1 means that no batch was opened at all: the refused draws stopped before
    // allocating vertices.
    EXPECT_EQ(g_D3DBatch.kind, -1);
}

} // namespace texture_page_test
