// Backgrounds of the game data: the background chunk with and without tile
// sets read through the real loader, damaged records failing the load, the
// sizes that stretched room slots take from them, their textures at
// graphics start-up, the read-back of their page regions when duplicated,
// and the drawing forms as the quads that reach the vertex batch.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runner/gamefile/game_data.h"
#include "runner/world/room_table.h"
#include "runner/assets/background.h"
#include "runner/graphics/bitmap32.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "runner/world/room.h"
#include "tests/graphics/d3d_fixture.h"
#include "tests/support/batch_vertices.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"

namespace background_data_test {

namespace {

using gamedata::BackgroundInfo;
using gamedata::GameDataBuilder;
using gamedata::TexturePageEntryInfo;

// A builder with a 64 x 32 page whose pixel (x, y) holds x in red and y in
// green, and one page region over it of the given sizes.
GameDataBuilder WithPage(int major, TexturePageEntryInfo region)
{
    GameDataBuilder b;
    b.Header().major = major;
    // Rows are the outer loop, so pixel (x, y) starts at byte (y x 64 + x) x 4. Distinct red and
    // green values let a later read-back show which page pixel it came from.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) rgba.insert(rgba.end(), {uint8_t(x), uint8_t(y), 0, 255});
    b.AddTexture(GameDataBuilder::RawImage(64, 32, rgba));
    // The only region added, so a record whose pageEntry is 0 uses it.
    b.AddTexturePageEntry(region);
    return b;
}

// A region whose stored, cropped and full sizes agree, so it is drawn at the size it is stored.
// Tests change single fields of it to make the sizes differ.
TexturePageEntryInfo Whole(int16_t w = 64, int16_t h = 32)
{
    TexturePageEntryInfo e;
    e.width = e.cropWidth = e.fullWidth = w;
    e.height = e.cropHeight = e.fullHeight = h;
    return e;
}

// A record with every tile-set field given a value. Most of the values differ, so that fields read
// in the wrong order show up in the comparison.
BackgroundInfo TileSet(const char* name)
{
    BackgroundInfo t;
    t.name = name;
    t.pageEntry = 0;
    t.tileSetFormat = 2;
    t.tileWidth = 16;
    t.tileHeight = 8;
    t.borderH = 1;
    t.borderV = 2;
    t.columns = 4;
    t.framesPerTile = 2;
    t.tileCount = 3;
    t.frameTime = 0x100000002LL;  // both halves of the 64-bit word
    // One id per frame of each tile: 3 tiles x 2 frames = 6 entries. The tests that read the ids
    // back rely on this product.
    t.tileIds = {0, 0, 1, 2, 3, 4};
    return t;
}

} // namespace

TEST(BackgroundData, RecordsShareTheirPageRegionAndReadTileSetsOfNewFormatData)
{
    struct Case {
        int major;
        int32_t format;
        bool tileSet;
    };
    // Tile-set fields are expected only when both conditions hold: major 2 and a format of at
    // least 2. The last two cases each break one of them, and the record must still load as a
    // plain background.
    for (const Case& c : {Case{2, 2, true}, Case{2, 3, true}, Case{2, 1, false}, Case{1, 2, false}}) {
        SCOPED_TRACE(testing::Message() << "major " << c.major << ", format " << c.format);
        GameDataBuilder b = WithPage(c.major, Whole(60, 30));
        BackgroundInfo t = TileSet("bg_Tiles");
        t.tileSetFormat = c.format;
        // The two flags get opposite values and smooth keeps its default, so a loader that mixed
        // up transparent with either neighbour would fail below.
        t.transparent = true;
        t.preload = false;
        b.AddBackground(BackgroundInfo{});  // an empty slot
        b.AddBackground(t);
        ASSERT_TRUE(LoadGame(b));
        // The count is 2 on each of the four passes, so a load has to replace the table of the
        // game before it, not add to it. The empty record still takes index 0.
        ASSERT_EQ(g_BackgroundTable.Count(), 2);
        EXPECT_EQ(Background_Data(0), nullptr);
        const CBackground* bg = Background_Data(1);
        ASSERT_NE(bg, nullptr);
        EXPECT_EQ(bg->m_Width, 60);
        EXPECT_EQ(bg->m_Height, 30);
        EXPECT_TRUE(bg->m_Transparent);
        EXPECT_FALSE(bg->m_Smooth);
        EXPECT_FALSE(bg->m_Preload);
        EXPECT_EQ(bg->m_pBitmap, nullptr);
        EXPECT_FALSE(bg->m_OwnsTPE);
        EXPECT_EQ(bg->m_TextureId, -1);
        ASSERT_NE(bg->m_pTPE, nullptr);
        // The region is used in place within the loaded file, not copied. Its record follows the
        // chunk's 4-byte count and the 4-byte offset of the single entry, hence the 8.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(bg->m_pTPE) - g_GameFile.image.get(),
                  filebytes::ChunkBodyAt(b.Build(), "TPAG") + 8);
        if (c.tileSet) {
            EXPECT_EQ(std::vector<int32_t>({bg->m_TileWidth, bg->m_TileHeight, bg->m_BorderH, bg->m_BorderV,
                                            bg->m_Columns, bg->m_FramesPerTile, bg->m_TileCount}),
                      std::vector<int32_t>({16, 8, 1, 2, 4, 2, 3}));
            EXPECT_EQ(bg->m_FrameTime, 0x100000002LL);
            ASSERT_NE(bg->m_pTileIds, nullptr);
            EXPECT_EQ(std::vector<uint32_t>(bg->m_pTileIds, bg->m_pTileIds + 6),
                      std::vector<uint32_t>({0, 0, 1, 2, 3, 4}));
        } else {
            EXPECT_EQ(bg->m_Columns, 0);
            EXPECT_EQ(bg->m_TileCount, 0);
            EXPECT_EQ(bg->m_pTileIds, nullptr);
        }
    }
    // Names are found as written, letter case included.
    EXPECT_EQ(Background_Find("bg_Tiles"), 1);
    EXPECT_EQ(Background_Find("bg_tiles"), -1);
    EXPECT_STREQ(Background_GetName(1), "bg_Tiles");
}

TEST(BackgroundData, ResetKeepsTheTileTableButNotTheTileGeometry)
{
    GameDataBuilder b = WithPage(2, Whole());
    b.AddBackground(TileSet("bg_set"));
    ASSERT_TRUE(LoadGame(b));
    CBackground* bg = Background_Data(0);
    const uint32_t* ids = bg->m_pTileIds;
    // Making a plain colour image resets the record first. That clears the five geometry fields
    // but leaves the frame data and the id array.
    bg->CreateColour(4, 4, 0xFF, false);
    EXPECT_EQ(std::vector<int32_t>({bg->m_TileWidth, bg->m_TileHeight, bg->m_BorderH, bg->m_BorderV, bg->m_Columns}),
              std::vector<int32_t>({0, 0, 0, 0, 0}));
    EXPECT_EQ(bg->m_FramesPerTile, 2);
    EXPECT_EQ(bg->m_TileCount, 3);
    EXPECT_EQ(bg->m_FrameTime, 0x100000002LL);
    // Comparing the pointers, not the ids, shows that the array was neither freed nor copied.
    EXPECT_EQ(bg->m_pTileIds, ids);
}

TEST(BackgroundData, DamagedRecordsFailTheLoadAndLeaveNoTable)
{
    struct Case {
        const char* what;
        void (*damage)(BackgroundInfo*);
    };
    // The first two cases catch 32-bit arithmetic. 0x40000000 tiles x 2 frames x 4 bytes is
    // 0x200000000, which would wrap to 0 bytes; 0x7FFFFFFF squared is 0x3FFFFFFF00000001, which
    // would wrap to a single id. The negative counts give products of -2 and -6.
    const Case cases[] = {
        {"tile ids past the end of the file", [](BackgroundInfo* t) { t->tileCount = 0x40000000; }},
        {"a product of counts beyond 32 bits",
         [](BackgroundInfo* t) { t->tileCount = t->framesPerTile = 0x7FFFFFFF; }},
        {"a negative tile count", [](BackgroundInfo* t) { t->tileCount = -1; }},
        {"a negative frame count", [](BackgroundInfo* t) { t->framesPerTile = -2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameDataBuilder b = WithPage(2, Whole());
        BackgroundInfo t = TileSet("bg_bad");
        c.damage(&t);
        b.AddBackground(t);
        ConsoleCapture console;
        EXPECT_FALSE(LoadGame(b));
        EXPECT_EQ(g_BackgroundTable.Count(), 0);
    }
    // A page region outside the file.
    GameDataBuilder b = WithPage(1, Whole());
    // With major 1 the tile-set fields are not read, so only the region's address can fail this
    // load.
    b.AddBackground(TileSet("bg_far"));
    std::vector<uint8_t> bytes = b.Build();
    const uint32_t chunk = filebytes::ChunkBodyAt(bytes, "BGND");
    // The first record's address follows the chunk's count, and its region address lies 16 bytes
    // into the record. The new value points 10 bytes before the end of the file: the region starts
    // inside but its fields run past the end, so checking the start alone would not be enough.
    filebytes::Put(bytes, filebytes::Get(bytes, chunk + 4) + 16, static_cast<uint32_t>(bytes.size()) - 10);
    ConsoleCapture console;
    EXPECT_FALSE(LoadGameBytes(bytes));
    EXPECT_EQ(g_BackgroundTable.Count(), 0);
}

TEST(BackgroundData, StretchedRoomSlotsFillTheRoomWithGameDataBackgrounds)
{
    GameDataBuilder b = WithPage(1, Whole());
    b.AddBackground(TileSet("bg_sky"));  // 64 x 32
    gamedata::RoomInfo r;
    r.name = "room0";
    gamedata::RoomBackgroundInfo slot;
    slot.index = 0;
    slot.stretch = true;
    r.backgrounds.push_back(slot);
    // The slot was copied into the list, so it can be reused; stretch is still set, which makes
    // the missing background the only difference.
    slot.index = 7;  // no such background
    r.backgrounds.push_back(slot);
    b.AddRoom(r);
    ASSERT_TRUE(LoadGame(b));
    const CRoom* room = Room_Get(0);
    ASSERT_NE(room, nullptr);
    // The scale is room size over background size: 640 / 64 = 10 and 480 / 32 = 15. With no
    // background to measure, the second slot keeps a scale of 1.
    EXPECT_EQ(room->m_backgrounds[0].xScale, 10.0f);
    EXPECT_EQ(room->m_backgrounds[0].yScale, 15.0f);
    EXPECT_EQ(room->m_backgrounds[1].xScale, 1.0f);
    EXPECT_EQ(room->m_backgrounds[1].yScale, 1.0f);
}

namespace {

class BackgroundsOnDevice : public RecordingDeviceTest {
protected:
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        GR_D3D_RecreateResources();
    }
    // The game's page becomes a texture (the loader makes it once a device
    // exists) and its backgrounds get their textures.
    void Load(const GameDataBuilder& b)
    {
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(LoadGame(b));
        Background_InitTextures();
        // Empties the batch so that a test counts only the quads it draws itself.
        ClearPendingBatch();
    }
};

// A quad is two triangles, six vertices; the division drops an incomplete one.
size_t Quads() { return PendingVertices().size() / 6; }

} // namespace

TEST_F(BackgroundsOnDevice, StartUpGivesMadeBackgroundsTexturesAndLeavesGameDataRegionsShared)
{
    GameDataBuilder b = WithPage(2, Whole());
    b.AddBackground(TileSet("bg_data"));
    ASSERT_TRUE(LoadGame(b));
    const TPageEntry* shared = Background_Data(0)->m_pTPE;
    CBackground* made = Background_Data(Background_AddNew());
    made->CreateColour(5, 3, 0x00FF00, true);
    // CreateColour has already made a texture. Freeing it and setting the id to -1 leaves a
    // background with pixels but no texture, the state that start-up has to fill.
    Texture_Free(made->m_TextureId);
    made->m_TextureId = -1;
    Background_InitTextures();
    EXPECT_GE(made->m_TextureId, 0);
    ASSERT_NE(made->m_pTPE, nullptr);
    EXPECT_TRUE(made->m_OwnsTPE);
    // The owned region names the background's own texture, while the loaded one keeps its region
    // in the file and gets no texture of its own.
    EXPECT_EQ(made->m_pTPE->texture, made->m_TextureId);
    EXPECT_EQ(Background_Data(0)->m_pTPE, shared);
    EXPECT_FALSE(Background_Data(0)->m_OwnsTPE);
    EXPECT_EQ(Background_Data(0)->m_TextureId, -1);
}

TEST_F(BackgroundsOnDevice, DuplicatesReadTheirPixelsBackFromThePageAtTheDrawnSize)
{
    struct Case {
        const char* what;
        TexturePageEntryInfo region;
        int32_t bitmapW, bitmapH;  // the pixels read back
        int16_t drawnW, drawnH;    // the owned region's full size
    };
    TexturePageEntryInfo reduced = Whole(8, 4);  // stored at half the size it is drawn
    reduced.x = 2;
    reduced.y = 1;
    reduced.cropWidth = reduced.fullWidth = 16;
    reduced.cropHeight = reduced.fullHeight = 8;
    TexturePageEntryInfo shrunk = Whole(8, 4);  // drawn smaller than stored
    shrunk.cropWidth = shrunk.fullWidth = 4;
    // On each axis the read-back takes the smaller of the stored and the drawn size. The reduced
    // region gives min(8, 16) = 8 by min(4, 8) = 4, yet its new region keeps the full 16 x 8; the
    // shrunk one gives min(8, 4) = 4 columns.
    const Case cases[] = {
        {"a whole region", Whole(6, 5), 6, 5, 6, 5},
        {"a reduced region", reduced, 8, 4, 16, 8},
        {"a region drawn smaller than stored", shrunk, 4, 4, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameDataBuilder b = WithPage(2, c.region);
        BackgroundInfo bg;
        bg.name = "bg";
        bg.pageEntry = 0;
        b.AddBackground(bg);
        Load(b);
        const int32_t copy = Background_Duplicate(0);
        ASSERT_EQ(copy, 1);
        const CBackground* d = Background_Data(copy);
        ASSERT_NE(d->m_pBitmap, nullptr);
        EXPECT_EQ(d->m_pBitmap->GetWidth(), c.bitmapW);
        EXPECT_EQ(d->m_pBitmap->GetHeight(), c.bitmapH);
        EXPECT_GE(d->m_TextureId, 0);
        EXPECT_TRUE(d->m_OwnsTPE);
        ASSERT_NE(d->m_pTPE, nullptr);
        EXPECT_NE(d->m_pTPE, Background_Data(0)->m_pTPE);
        EXPECT_EQ(d->m_pTPE->fullWidth, c.drawnW);
        EXPECT_EQ(d->m_pTPE->fullHeight, c.drawnH);
        EXPECT_EQ(d->m_Width, Background_Data(0)->m_Width);
        // The pixels are the page's: (x, y) of the region in red and green.
        const auto* px = reinterpret_cast<const uint8_t*>(d->m_pBitmap->GetPixels());
        // Byte offset of the second pixel in the bottom row. For the reduced region that is (3 x 8
        // + 1) x 4 = 100, which must hold page pixel (2 + 1, 1 + 3) = (3, 4). In the shrunk case
        // red must be 1, so the columns are cut off and not squeezed together.
        const size_t last = (static_cast<size_t>(c.bitmapH - 1) * static_cast<size_t>(c.bitmapW) + 1) * 4;
        EXPECT_EQ(px[last], c.region.x + 1);
        EXPECT_EQ(px[last + 1], c.region.y + c.bitmapH - 1);
    }
}

TEST_F(BackgroundsOnDevice, DrawingFormsUseTheRegionOrTheOwnTexture)
{
    GameDataBuilder b = WithPage(2, Whole(16, 8));
    BackgroundInfo bg;
    bg.name = "bg";
    bg.pageEntry = 0;
    b.AddBackground(bg);
    Load(b);
    CBackground* data = Background_Data(0);
    CBackground* made = Background_Data(Background_AddNew());
    made->CreateColour(4, 4, 0x0000FF, false);
    ClearPendingBatch();

    // Tiled over a 64 x 32 view: 4 x 4 tiles of 16 x 8 cover it, with a
    // margin of whole tiles around.
    Graphics_SetViewArea(0, 0, 64, 32, 0);
    data->DrawTiled(0, 0, 1, 1, true, true, 0, 0, 64, 32, 0xFFFFFF, 1);
    const std::vector<BatchVertex> tiled = PendingVertices();
    ASSERT_GE(tiled.size() / 6, 16u);
    // Starting beyond any drawn position lets the first vertex set all four bounds.
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (const BatchVertex& v : tiled) {
        minX = std::min(minX, v.x);
        minY = std::min(minY, v.y);
        maxX = std::max(maxX, v.x);
        maxY = std::max(maxY, v.y);
    }
    EXPECT_LE(minX, 0.0f);
    EXPECT_LE(minY, 0.0f);
    EXPECT_GE(maxX, 64.0f);
    EXPECT_GE(maxY, 32.0f);
    EXPECT_EQ(g_D3DBatch.texture, Texture_Get(data->m_pTPE->texture));
    ClearPendingBatch();

    // A width or height of zero or less must add nothing to the batch, not an empty or mirrored
    // quad.
    for (float w : {0.0f, -3.0f}) data->DrawStretched(0, 0, w, 10, 0xFFFFFF, 1);
    data->DrawStretched(0, 0, 10, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Quads(), 0u);
    data->DrawStretched(5, 6, 32, 4, 0xFFFFFF, 1);
    std::vector<BatchVertex> v = PendingVertices();
    ASSERT_EQ(v.size(), 6u);
    float right = 0.0f, bottom = 0.0f;
    for (const BatchVertex& p : v) {
        right = std::max(right, p.x);
        bottom = std::max(bottom, p.y);
    }
    // The size is given in pixels, not as a scale: 5 + 32 = 37 and 6 + 4 = 10.
    EXPECT_EQ(right, 37.0f);
    EXPECT_EQ(bottom, 10.0f);
    ClearPendingBatch();

    // A background made at run time draws a part or the general form from
    // its own texture, through a region whose corner is the texture's.
    made->DrawPart(1, 1, 2, 2, 10, 10, 1, 1, 0xFFFFFF, 1);
    EXPECT_EQ(Quads(), 1u);
    EXPECT_EQ(g_D3DBatch.texture, Texture_Get(made->m_TextureId));
    ClearPendingBatch();
    made->DrawGeneral(0, 0, 4, 4, 10, 10, 2, 2, 90, 0xFF, 0xFF, 0xFF, 0xFF, 1);
    v = PendingVertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(g_D3DBatch.texture, Texture_Get(made->m_TextureId));
    // A quarter turn: the 8 x 8 square reaches above its place.
    float top = 1e9f;
    for (const BatchVertex& p : v) top = std::min(top, p.y);
    // Scaled by 2, the 4 x 4 part is 8 pixels a side and turns about (10, 10), so its top is 10 -
    // 8 = 2. A turn the other way would leave the top at 10. The tolerance allows for rounding in
    // the sine and cosine.
    EXPECT_NEAR(top, 2.0f, 0.01f);
}

} // namespace background_data_test
