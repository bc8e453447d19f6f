// The elements of a layered room of a game made by the game-data builder,
// loaded through the real loader onto the OpenGL device (EGL surfaceless,
// Mesa's software renderer): background, sprite, tile and tilemap elements
// drawn each by its own drawing, checked against golden images and the
// vertices they leave in the batch.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d11/gl/gl_device.h"
#include "platform/shell/blocking_message.h"
#include "runner/run/chunk_readers.h"
#include "runner/world/room_table.h"
#include "runner/run/runner_reset.h"
#include "runner/foundation/memory_manager.h"
#include "runner/assets/background.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "runner/objects/current_room.h"
#include "runner/render/layer_element_draw.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"
#include "runner/assets/sprite.h"
#include "runner/assets/sprite_runtime.h"
#include "tests/support/game_file.h"
#include "tests/support/test_device.h"
#include "golden_image.h"

namespace layer_element_gpu_test {

namespace {

using namespace d3d11;
using gamedata::GameDataBuilder;

constexpr int kWidth = 160, kHeight = 120;
constexpr Graphics_RectI kView = {0, 0, kWidth, kHeight};

// Pixels as read back (RGBA bytes in memory, red lowest).
constexpr uint32_t kRedPx = 0xFF0000FF, kGreenPx = 0xFF00FF00, kBluePx = 0xFFFF0000, kYellowPx = 0xFF00FFFF;
constexpr uint32_t kWhitePx = 0xFFFFFFFF, kBlackPx = 0xFF000000, kMagentaPx = 0xFFFF00FF, kGreyPx = 0xFF808080;
constexpr uint32_t kOrangePx = 0xFF0080FF, kTealPx = 0xFF808000;

constexpr uint32_t kMirror = 1u << 28, kFlip = 1u << 29, kRotate = 1u << 30;

void Put(std::vector<uint8_t>& rgba, int width, int x, int y, uint32_t px)
{
    std::memcpy(rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4, &px, 4);
}

// Tile image n of the tile sets: 16 x 16 in its colour, with a white 4 x 4
// square at its top left and a white bar along its top edge (so that each
// mirror, flip and turn shows), in a 1-pixel magenta border; four columns,
// two rows, on page 0 at (8, 4).
uint32_t TileColour(int n)
{
    switch (n) {
    case 1: return kRedPx;
    case 2: return kGreenPx;
    case 5: return kBluePx;
    case 6: return kYellowPx;
    default: return kGreyPx;
    }
}

// The cells of the small tilemaps: tile indices with mirror, flip and turn
// bits; 9 is beyond the sets' six tiles, 4 maps to image 0 (nothing), and
// tile t shows image 1, 2, 5, -, 6 for t = 1, 2, 3, 4, 5 at frame 0 (tile 1
// shows image 2 at frame 1).
const std::vector<uint32_t> kCells = {
    1,                            2,                   3,                     5,                    1 | kMirror,
    1 | kFlip,                                                                                                   //
    5 | kMirror | kRotate,        1 | kRotate,         1 | kMirror | kFlip,   1 | kMirror | kFlip | kRotate,
    9,                            4,                                                                             //
    0,                            2 | kMirror,         3 | kFlip | kRotate,   5 | kFlip,            2 | kRotate,
    3 | kMirror,                                                                                                 //
    3,                            0,                   5 | kRotate,           2 | kFlip | kMirror,  1 | kFlip | kRotate,
    5,
};

gamedata::BackgroundInfo TileSet(const char* name, int pageEntry)
{
    gamedata::BackgroundInfo s;
    s.name = name;
    s.pageEntry = pageEntry;
    s.tileSetFormat = 2;
    s.tileWidth = s.tileHeight = 16;
    s.borderH = s.borderV = 1;
    s.columns = 4;
    s.framesPerTile = 2;
    s.tileCount = 6;
    s.frameTime = 100000;
    // Entry tile x 2 + frame; then eight more entries past the table, which
    // a cell index at or beyond the tile count must never reach.
    s.tileIds = {0, 0, 1, 2, 2, 2, 5, 5, 0, 0, 6, 6, 1, 1, 1, 1, 1, 1, 1, 1};
    return s;
}

gamedata::RoomLayerInfo Layer(const char* name, int32_t id, int32_t type, int32_t depth)
{
    gamedata::RoomLayerInfo l;
    l.name = name;
    l.id = id;
    l.type = type;
    l.depth = depth;
    return l;
}

gamedata::RoomLayerInfo Tilemap(const char* name, int32_t id, int32_t tileSet, int32_t w, int32_t h,
                                std::vector<uint32_t> cells)
{
    gamedata::RoomLayerInfo l = Layer(name, id, 4, 100);
    l.tileSet = tileSet;
    l.width = w;
    l.height = h;
    l.cells = std::move(cells);
    return l;
}

GameDataBuilder LayeredGame()
{
    GameDataBuilder b;
    b.Header().major = 2;

    std::vector<uint8_t> page(128 * 64 * 4, 0);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 72; ++x) Put(page, 128, 8 + x, 4 + y, kMagentaPx);
    for (int n = 0; n < 8; ++n)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                uint32_t px = TileColour(n);
                if ((x < 4 && y < 4) || (y < 2 && x < 12)) px = kWhitePx;
                Put(page, 128, 8 + 1 + 18 * (n % 4) + x, 4 + 1 + 18 * (n / 4) + y, px);
            }
    b.AddTexture(GameDataBuilder::RawImage(128, 64, page));

    // Page 1: two 16 x 16 sprite frames: orange and teal halves with a white
    // corner; and grey.
    std::vector<uint8_t> sprites(32 * 16 * 4, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            Put(sprites, 32, x, y, x < 4 && y < 4 ? kWhitePx : x < 8 ? kOrangePx : kTealPx);
            Put(sprites, 32, 16 + x, y, kGreyPx);
        }
    b.AddTexture(GameDataBuilder::RawImage(32, 16, sprites));

    gamedata::TexturePageEntryInfo whole;  // entry 0: the tile set, untrimmed
    whole.x = 8;
    whole.y = 4;
    whole.width = whole.cropWidth = whole.fullWidth = 72;
    whole.height = whole.cropHeight = whole.fullHeight = 36;
    b.AddTexturePageEntry(whole);
    gamedata::TexturePageEntryInfo trimmed = whole;  // entry 1: its empty last column trimmed away
    trimmed.width = trimmed.cropWidth = 54;
    b.AddTexturePageEntry(trimmed);
    for (int16_t f = 0; f < 2; ++f) {  // entries 2 and 3: the sprite frames
        gamedata::TexturePageEntryInfo e;
        e.x = static_cast<int16_t>(16 * f);
        e.width = e.height = e.cropWidth = e.cropHeight = e.fullWidth = e.fullHeight = 16;
        e.page = 1;
        b.AddTexturePageEntry(e);
    }
    for (int f = 0; f < 2; ++f) {
        gamedata::SpriteInfo s;
        s.name = f == 0 ? "spr_halves" : "spr_grey";
        s.width = s.height = 16;
        s.xOrigin = s.yOrigin = 8;
        s.frames.push_back(2 + f);
        b.AddSprite(s);
    }

    b.AddBackground(TileSet("ts_fast", 0));
    b.AddBackground(TileSet("ts_trimmed", 1));
    gamedata::BackgroundInfo noColumns = TileSet("ts_no_columns", 0);
    noColumns.columns = 0;
    b.AddBackground(noColumns);
    gamedata::BackgroundInfo noFrames = TileSet("ts_no_frames", 0);
    noFrames.framesPerTile = 0;
    noFrames.tileIds.clear();
    b.AddBackground(noFrames);

    gamedata::RoomInfo room;
    room.name = "rm_layers";
    room.width = kWidth;
    room.height = kHeight;
    room.layerLevel = 2;
    gamedata::RoomLayerInfo fill = Layer("Fill", 1, 1, 300);
    fill.sprite = 1;
    fill.colour = 0x80C00000;  // blue 0xC0 at alpha 0x80
    room.layers.push_back(fill);
    gamedata::RoomLayerInfo back = Layer("Back", 2, 1, 200);
    back.y = 96;
    back.sprite = 0;
    back.tileH = true;
    room.layers.push_back(back);
    gamedata::RoomLayerInfo map = Tilemap("Map", 3, 0, 6, 4, kCells);
    map.x = map.y = 8;
    room.layers.push_back(map);
    gamedata::RoomLayerInfo trim = Tilemap("MapTrimmed", 4, 1, 6, 4, kCells);
    trim.x = trim.y = 8;
    room.layers.push_back(trim);
    gamedata::RoomLayerInfo assets = Layer("Assets", 5, 3, 50);
    assets.x = 1000;
    gamedata::RoomTileInfo tile;
    tile.x = -980;
    tile.y = 80;
    tile.background = 0;  // a sprite
    tile.left = tile.top = 0;
    tile.width = 8;
    tile.height = 8;
    tile.xScale = tile.yScale = 2;
    assets.tiles.push_back(tile);
    gamedata::RoomLayerSpriteInfo sprite;
    sprite.name = "halves";
    sprite.sprite = 0;
    sprite.x = -880;
    sprite.y = 88;
    sprite.rotation = 90;
    sprite.xScale = 1.5f;
    sprite.colour = 0xFFFFFFFF;
    assets.sprites.push_back(sprite);
    room.layers.push_back(assets);
    // 100 x 100: every other cell empty; all cells.
    std::vector<uint32_t> checker(100 * 100), full(100 * 100, 1);
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 100; ++c) checker[size_t(r) * 100 + size_t(c)] = (r + c) % 2 != 0 ? 1 : 0;
    room.layers.push_back(Tilemap("Checker", 6, 0, 100, 100, checker));
    room.layers.push_back(Tilemap("Full", 7, 0, 100, 100, full));
    room.layers.push_back(Tilemap("Beyond", 8, 0, 3, 1, {6, 9, 0x7FFFF}));
    b.AddRoom(room);
    b.Header().roomOrder = {0};
    return b;
}

class GLLayerElements : public ::testing::Test {
protected:
    void SetUp() override
    {
        Runner_ResetAll();
        Shell_ClearBlockingMessages();
        std::string error;
        device = CreateHeadlessDevice(kWidth, kHeight, &error);
        ASSERT_NE(device, nullptr) << error;
        GR_D3D_SetDevice(device.get(), device.get());
        g_D3DHost.backBufferView = device->BackBufferView();
        g_D3DHost.windowDepthView = device->BackBufferDepthView();
        g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = g_D3DHost.appSurfaceWidth = kWidth;
        g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = g_D3DHost.appSurfaceHeight = kHeight;
        ASSERT_TRUE(GR_D3D_CheckDeviceCaps(0));
        Graphics_ResetRenderStates();
        Graphics_SetTextureInterpolation(false);
        Graphics_SetTextureRepeat(false);
        Graphics_FlushRenderStates();
        GR_D3D_BeginFrame();
        Graphics_SetViewport(0, 0, kWidth, kHeight);
        Clear();
        ASSERT_TRUE(LoadGame(LayeredGame()));
        Sprite_InitTextures();
        Background_InitTextures();
        Graphics_SetViewArea(0, 0, kWidth, kHeight, 0);
        Graphics_CullRectStale();
        room = Room_Get(0);
        ASSERT_NE(room, nullptr);
    }
    void TearDown() override
    {
        EXPECT_TRUE(Shell_BlockingMessages().empty());
        g_LayerIds.tileMask = 0x7FFFFFFF;
    }

    void Clear()
    {
        GR_D3D_FlushBatch();
        GR_D3D_Clear(0xFF000000, 1.0f, 3);
    }

    CLayer* LayerOf(const char* name)
    {
        CLayer* layer = room->FindLayerByName(name);
        EXPECT_NE(layer, nullptr) << name;
        return layer;
    }
    template <typename T>
    T* First(CLayer* layer, int32_t kind)
    {
        for (CLayerElementBase* e = layer != nullptr ? layer->m_elements.head : nullptr; e != nullptr; e = e->m_next)
            if (e->m_type == kind) return static_cast<T*>(e);
        ADD_FAILURE() << "no element of kind " << kind;
        return nullptr;
    }
    CLayerTilemapElement* MapOf(const char* name)
    {
        return First<CLayerTilemapElement>(LayerOf(name), eLayerElement_Tilemap);
    }

    // Every element of the layer through the drawing of its kind, at the
    // layer's depth, as the room drawing hands them over.
    void DrawLayer(const char* name, const Graphics_RectI& visible = kView)
    {
        CLayer* layer = LayerOf(name);
        if (layer == nullptr) return;
        g_GraphicsDraw.Graphics_Depth = static_cast<float>(layer->m_depth);
        for (CLayerElementBase* e = layer->m_elements.head; e != nullptr; e = e->m_next) {
            switch (e->m_type) {
            case eLayerElement_Background:
                LayerElement_DrawBackground(visible, layer, static_cast<CLayerBackgroundElement*>(e));
                break;
            case eLayerElement_Sprite: LayerElement_DrawSprite(layer, static_cast<CLayerSpriteElement*>(e)); break;
            case eLayerElement_Tilemap:
                LayerElement_DrawTilemap(visible, layer, static_cast<CLayerTilemapElement*>(e), 0, 0,
                                         g_GraphicsDraw.Graphics_Depth);
                break;
            case eLayerElement_Tile: LayerElement_DrawTile(visible, layer, static_cast<CLayerTileElement*>(e)); break;
            default: break;
            }
        }
    }

    // The vertices pending in the batch after drawing the layer, and the
    // batch requests the drawing made.
    struct Batched {
        int32_t vertices = 0;
        int32_t requests = 0;
    };
    Batched BatchLayer(const char* name, const Graphics_RectI& visible)
    {
        GR_D3D_FlushBatch();
        const int32_t before = g_D3DDisplay.vertexAllocations;
        DrawLayer(name, visible);
        Batched out{g_D3DBatch.kind == -1 ? 0 : g_D3DBatch.count, g_D3DDisplay.vertexAllocations - before};
        return out;
    }

    std::vector<uint8_t> Frame()
    {
        GR_D3D_FlushBatch();
        uint8_t* block = GR_D3D_ReadPixels(g_D3DDisplay.appSurface, 0, 0, kWidth, kHeight);
        std::vector<uint8_t> pixels;
        if (block) pixels.assign(block, block + kWidth * kHeight * 4);
        MemoryManager::Free(block);
        return pixels;
    }

    static uint32_t At(const std::vector<uint8_t>& frame, int x, int y)
    {
        uint32_t p;
        std::memcpy(&p, frame.data() + (size_t(y) * kWidth + size_t(x)) * 4, 4);
        return p;
    }

    // The first pixel where the two frames differ by more than 1 in a
    // channel, as text; empty when they match.
    static std::string Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        if (a.size() != b.size()) return "sizes differ";
        for (size_t i = 0; i < a.size(); ++i)
            if (std::abs(int(a[i]) - int(b[i])) > 1)
                return "pixel " + std::to_string(i / 4 % kWidth) + "," + std::to_string(i / 4 / kWidth);
        return "";
    }

    TestDevice<std::unique_ptr<HeadlessDevice>> device;
    CRoom* room = nullptr;
};

// The corner pixels of the cell at (column, row) of the 6 x 4 maps at (8, 8).
int CellX(int column, int dx) { return 8 + 16 * column + dx; }
int CellY(int row, int dy) { return 8 + 16 * row + dy; }

TEST_F(GLLayerElements, TilemapCellsMirrorFlipAndTurn)
{
    DrawLayer("Map");
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    // Upright tile 1 (image 1): the white square top left, the bar along the
    // top, red below.
    EXPECT_EQ(At(frame, CellX(0, 1), CellY(0, 1)), kWhitePx);
    EXPECT_EQ(At(frame, CellX(0, 9), CellY(0, 0)), kWhitePx);
    EXPECT_EQ(At(frame, CellX(0, 9), CellY(0, 8)), kRedPx);
    // Tile 5 (image 6) mirrored, then turned a quarter clockwise: the square
    // at the bottom right, the bar down the right edge.
    EXPECT_EQ(At(frame, CellX(0, 14), CellY(1, 14)), kWhitePx);
    EXPECT_EQ(At(frame, CellX(0, 15), CellY(1, 8)), kWhitePx);
    EXPECT_EQ(At(frame, CellX(0, 1), CellY(1, 1)), kYellowPx);
    EXPECT_EQ(At(frame, CellX(0, 8), CellY(1, 15)), kYellowPx);
    // Tile 1 turned only: square top right, bar down the right edge.
    EXPECT_EQ(At(frame, CellX(1, 14), CellY(1, 1)), kWhitePx);
    EXPECT_EQ(At(frame, CellX(1, 1), CellY(1, 1)), kRedPx);
    // Mirrored (square top right, bar along the top) and flipped (square
    // bottom left).
    EXPECT_EQ(At(frame, CellX(4, 14), CellY(0, 1)), kWhitePx);
    EXPECT_EQ(At(frame, CellX(4, 1), CellY(0, 1)), kRedPx);
    EXPECT_EQ(At(frame, CellX(5, 1), CellY(0, 14)), kWhitePx);
    EXPECT_EQ(At(frame, CellX(5, 1), CellY(0, 1)), kRedPx);
    // A tile beyond the set, a tile whose image is 0 and an empty cell draw
    // nothing.
    EXPECT_EQ(At(frame, CellX(4, 8), CellY(1, 8)), kBlackPx);
    EXPECT_EQ(At(frame, CellX(5, 8), CellY(1, 8)), kBlackPx);
    EXPECT_EQ(At(frame, CellX(0, 8), CellY(2, 8)), kBlackPx);
    EXPECT_EQ(golden::Compare("layer_tilemap_cells", frame.data(), kWidth, kHeight), "");
}

TEST_F(GLLayerElements, TrimmedTileSetDrawsInTheGeneralWayAtTheSamePlaces)
{
    EXPECT_TRUE(TileSet_GetTexCoords(Background_Data(0)).fast);
    const TileSetTexCoords trimmed = TileSet_GetTexCoords(Background_Data(1));
    EXPECT_FALSE(trimmed.fast);
    EXPECT_GE(trimmed.texture, 0);
    DrawLayer("Map");
    const std::vector<uint8_t> fast = Frame();
    Clear();
    DrawLayer("MapTrimmed");
    const std::vector<uint8_t> general = Frame();
    ASSERT_EQ(fast.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(Difference(fast, general), "");
    // The mirrored and turned cell the general way too.
    EXPECT_EQ(At(general, CellX(0, 14), CellY(1, 14)), kWhitePx);
    EXPECT_EQ(At(general, CellX(0, 1), CellY(1, 1)), kYellowPx);
}

TEST_F(GLLayerElements, MaskHidesMirrorFlipAndTurnBits)
{
    // The tilemap's own mask, then the global one: both show every cell
    // upright.
    CLayerTilemapElement* map = MapOf("Map");
    ASSERT_NE(map, nullptr);
    map->m_mask = 0x7FFFF;
    DrawLayer("Map");
    const std::vector<uint8_t> ownMask = Frame();
    EXPECT_EQ(At(ownMask, CellX(0, 1), CellY(1, 1)), kWhitePx);  // tile 5 upright
    EXPECT_EQ(At(ownMask, CellX(0, 14), CellY(1, 14)), kYellowPx);
    EXPECT_EQ(At(ownMask, CellX(4, 1), CellY(0, 1)), kWhitePx);  // no mirror
    EXPECT_EQ(golden::Compare("layer_tilemap_masked", ownMask.data(), kWidth, kHeight), "");

    map->m_mask = 0x7FFFFFFF;
    g_LayerIds.tileMask = 0x7FFFF;
    Clear();
    DrawLayer("Map");
    EXPECT_EQ(Difference(ownMask, Frame()), "");
    // The general way of the trimmed set alike.
    Clear();
    DrawLayer("MapTrimmed");
    EXPECT_EQ(Difference(ownMask, Frame()), "");
}

TEST_F(GLLayerElements, AnimationFrameAndDrawingWithoutALayer)
{
    CLayerTilemapElement* map = MapOf("Map");
    ASSERT_NE(map, nullptr);
    // Frame 1 shows tile 1 as image 2; frames wrap into the set's two.
    map->m_frame = 1.5f;
    DrawLayer("Map");
    std::vector<uint8_t> frame = Frame();
    EXPECT_EQ(At(frame, CellX(0, 9), CellY(0, 8)), kGreenPx);
    EXPECT_EQ(At(frame, CellX(2, 9), CellY(0, 8)), kBluePx);  // tile 3 the same in both frames
    Clear();
    map->m_frame = 3.0f;
    DrawLayer("Map");
    EXPECT_EQ(At(Frame(), CellX(0, 9), CellY(0, 8)), kGreenPx);

    // Without a layer the given place and depth hold; single tiles likewise.
    Clear();
    map->m_frame = 0.0f;
    LayerElement_DrawTilemap(kView, nullptr, map, 40, 30, 7.0f);
    EXPECT_EQ(g_D3DBatch.count % 6, 0);
    ASSERT_GT(g_D3DBatch.count, 0);
    const auto* first = reinterpret_cast<const Graphics_Vertex24*>(g_D3DBatch.memory.data());
    EXPECT_FLOAT_EQ(first->z, 7.0f);
    TileSet_DrawTile(Background_Data(0), 5 | kMirror | kRotate, 0, 120, 90, 0.0f);
    TileSet_DrawTile(Background_Data(1), 5 | kMirror | kRotate, 2, 140, 90, 0.0f);
    TileSet_DrawTile(Background_Data(0), 1, 1, 120, 70, 0.0f);  // frame 1: image 2
    frame = Frame();
    EXPECT_EQ(At(frame, 41, 31), kWhitePx);
    EXPECT_EQ(At(frame, 49, 38), kRedPx);
    EXPECT_EQ(At(frame, 40 + 14, 30 + 16 + 14), kWhitePx);  // the mirrored and turned cell
    EXPECT_EQ(At(frame, 120 + 14, 90 + 14), kWhitePx);
    EXPECT_EQ(At(frame, 121, 91), kYellowPx);
    EXPECT_EQ(At(frame, 140 + 14, 90 + 14), kWhitePx);
    EXPECT_EQ(At(frame, 141, 91), kYellowPx);
    EXPECT_EQ(At(frame, 128, 78), kGreenPx);
}

TEST_F(GLLayerElements, OnlyVisibleCellsAreBatchedAndUnfilledVerticesGoBack)
{
    // A 320 x 240 view on the 100 x 100 map of 16-pixel tiles, from (8, 8):
    // 21 x 16 cells, every other one empty, in one request.
    Batched checker = BatchLayer("Checker", {8, 8, 328, 248});
    EXPECT_EQ(checker.requests, 1);
    EXPECT_EQ(checker.vertices, 168 * 6);
    // The same view with every cell set: all 21 x 16.
    Batched full = BatchLayer("Full", {8, 8, 328, 248});
    EXPECT_EQ(full.vertices, 21 * 16 * 6);
    // A view of 1040 x 1040: 66 x 66 cells, asked for 2730 quads at a time.
    GR_D3D_FlushBatch();
    const int32_t drawsBefore = g_D3DDisplay.drawCount;
    full = BatchLayer("Full", {0, 0, 1040, 1040});
    EXPECT_EQ(full.requests, 2);
    EXPECT_EQ(full.vertices, (66 * 66 - 2730) * 6);
    EXPECT_EQ(g_D3DDisplay.drawCount - drawsBefore, 1);  // the first 2730 quads
    // The layer scrolled far off: nothing.
    CLayer* layer = LayerOf("Full");
    layer->m_x = -5000;
    EXPECT_EQ(BatchLayer("Full", {8, 8, 328, 248}).requests, 0);
}

TEST_F(GLLayerElements, TileIndicesBeyondTheSetAndSetsWithoutColumnsOrFramesDrawNothing)
{
    // Tiles 6, 9 and 0x7FFFF of a set of six: the entries past its table are
    // not 0, yet nothing is drawn.
    EXPECT_EQ(BatchLayer("Beyond", kView).requests, 0);
    for (uint32_t word : {6u, 9u, 0x7FFFFu, 9u | kMirror}) {
        TileSet_DrawTile(Background_Data(0), word, 0, 10, 10, 0);
        EXPECT_EQ(g_D3DBatch.kind, -1) << word;
    }
    // A set without tile columns (its image replaced at run time) or
    // without frames per tile.
    CLayerTilemapElement* map = MapOf("Map");
    ASSERT_NE(map, nullptr);
    for (int32_t set : {2, 3}) {
        map->m_tileSet = set;
        EXPECT_EQ(BatchLayer("Map", kView).requests, 0) << set;
        TileSet_DrawTile(Background_Data(set), 1, 0, 10, 10, 0);
        EXPECT_EQ(g_D3DBatch.kind, -1) << set;
    }
}

TEST_F(GLLayerElements, BackgroundsTiledAndFilledWhenTheirSpriteIsGone)
{
    DrawLayer("Fill");  // sprite 1 tinted blue at half alpha, once at the corner
    std::vector<uint8_t> frame = Frame();
    EXPECT_NE(At(frame, 4, 4), kBlackPx);
    EXPECT_EQ(At(frame, 20, 20), kBlackPx);
    Clear();
    ASSERT_TRUE(Sprite_Delete(1));
    DrawLayer("Fill");
    DrawLayer("Back");
    frame = Frame();
    // Blue 0xC0 at alpha 0x80 over black, everywhere but the tiled strip.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{159, 0}, std::pair{80, 60}, std::pair{159, 119}}) {
        const uint32_t px = At(frame, x, y);
        EXPECT_EQ(px & 0xFFFF, 0u) << x << "," << y;
        EXPECT_NEAR(int((px >> 16) & 0xFF), 0x60, 1) << x << "," << y;
    }
    // The sprite tiled along the room at y 96 from its corner, not its origin.
    EXPECT_EQ(At(frame, 1, 97), kWhitePx);
    EXPECT_EQ(At(frame, 16 + 5, 100), kOrangePx);
    EXPECT_EQ(At(frame, 144 + 12, 110), kTealPx);
    EXPECT_EQ(golden::Compare("layer_backgrounds", frame.data(), kWidth, kHeight), "");
}

TEST_F(GLLayerElements, AStretchedBackgroundCoversTheRunningRoom)
{
    // 16 x 16 stretched over the 160 x 120 room: ten times as wide, seven
    // and a half times as high, from the layer's corner.
    CLayer* back = LayerOf("Back");
    ASSERT_NE(back, nullptr);
    back->m_y = 0;
    First<CLayerBackgroundElement>(back, eLayerElement_Background)->m_desc->stretch = true;
    CurrentRoom = room;
    DrawLayer("Back");
    const std::vector<uint8_t> frame = Frame();
    EXPECT_EQ(At(frame, 39, 29), kWhitePx);
    EXPECT_EQ(At(frame, 41, 31), kOrangePx);
    EXPECT_EQ(At(frame, 79, 119), kOrangePx);
    EXPECT_EQ(At(frame, 81, 60), kTealPx);
    EXPECT_EQ(At(frame, 159, 119), kTealPx);
}

TEST_F(GLLayerElements, TileAndSpriteElementsPlacedByTheLayerOffset)
{
    DrawLayer("Assets");
    const std::vector<uint8_t> frame = Frame();
    // The tile at -980 + 1000: the sprite's top-left 8 x 8 at twice its size.
    EXPECT_EQ(At(frame, 21, 81), kWhitePx);
    EXPECT_EQ(At(frame, 30, 90), kOrangePx);
    EXPECT_EQ(At(frame, 36, 96), kBlackPx);
    EXPECT_EQ(golden::Compare("layer_assets", frame.data(), kWidth, kHeight), "");
    // Without the offset the tile lies outside the view and costs nothing.
    CLayer* layer = LayerOf("Assets");
    layer->m_x = 0;
    GR_D3D_FlushBatch();
    const int32_t before = g_D3DDisplay.vertexAllocations;
    LayerElement_DrawTile(kView, layer, First<CLayerTileElement>(layer, eLayerElement_Tile));
    EXPECT_EQ(g_D3DDisplay.vertexAllocations, before);
}

} // namespace

} // namespace layer_element_gpu_test
