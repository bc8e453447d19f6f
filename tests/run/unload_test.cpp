// Two different games loaded, played, unloaded and loaded again in one
// process, as a game change does: each starts from its file through the
// state machine on a recording device and runs 30 frames, and its end
// leaves nothing behind: no memory of the runner's allocator, no text, no
// device texture or buffer, no entry in any of the game's tables. The first
// game played again says what it said the first time.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d11/recording/recording_device.h"
#include "runner/assets/background.h"
#include "runner/assets/font.h"
#include "runner/assets/sprite.h"
#include "runner/data/buffer.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/gamefile/code_entries.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/surface.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/scripts.h"
#include "runner/objects/instance.h"
#include "runner/objects/object_base.h"
#include "runner/objects/objects.h"
#include "runner/run/runner_state_machine.h"
#include "runner/run/startup.h"
#include "runner/session/room_states.h"
#include "runner/world/room.h"
#include "runner/world/room_table.h"
#include "tests/support/console_capture.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/test_device.h"
#include "tests/world/layer_game.h"
#include "tools/gamedata/builder.h"

namespace unload_test {

namespace {

using layergame::Do;
using layergame::Fn;
using layergame::Num;
using layergame::Show;
using layergame::Txt;

constexpr int32_t kCreate = 0, kStep = 3, kDraw = 8;

// A white page of the given size and a whole-page entry on it.
int WhitePage(gamedata::GameDataBuilder& b, int16_t width, int16_t height)
{
    gamedata::TexturePageEntryInfo e;
    e.page = static_cast<int16_t>(b.AddTexture(gamedata::GameDataBuilder::RawImage(
        width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0xFF))));
    e.width = e.cropWidth = e.fullWidth = width;
    e.height = e.cropHeight = e.fullHeight = height;
    return b.AddTexturePageEntry(e);
}

int Code(gamedata::GameDataBuilder& b, const std::string& name, const std::string& text)
{
    return b.AddCode(gamedata::AssembleCode(name, text + "exit.i\n"));
}

// Game A: a sprite drawn by two movers, and a persistent keeper that makes
// a surface (drawn into every frame), a ds map and a buffer it never frees,
// and takes itself into the second room on its tenth step.
gamedata::GameDataBuilder GameA()
{
    gamedata::GameDataBuilder b;
    b.Header().major = 2;
    gamedata::SpriteInfo sprite;
    sprite.name = "spr";
    sprite.width = sprite.height = 16;
    sprite.bboxRight = sprite.bboxBottom = 15;
    sprite.frames = {WhitePage(b, 16, 16)};
    b.AddSprite(sprite);

    const std::string self = "push.v self.";
    const int create = Code(b, "keeper_create",
                            Fn("surface_create", {Num(32), Num(32)}) + "pop.v.v self.surf\n" +
                                Fn("ds_map_create") + "pop.v.v self.map\n" +
                                Do(Fn("ds_map_add", {self + "map\n", Txt("k"), Txt("kept value")})) +
                                Fn("buffer_create", {Num(64), Num(1), Num(1)}) + "pop.v.v self.buf\n" +
                                Do(Fn("buffer_write", {self + "buf\n", Num(1), Num(7)})) +
                                "push.i.e 0\npop.v.i self.n\n" + Show(Txt("A: keeper made")));
    const int step = Code(b, "keeper_step",
                          "push.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\n"
                          "push.v self.n\npush.i.e 10\nset.i.v eq\nbf out\n" +
                              Show(Fn("ds_map_find_value", {self + "map\n", Txt("k")})) +
                              Do(Fn("room_goto", {Num(1)})) + "out:\n");
    const int draw = Code(b, "keeper_draw",
                          Do(Fn("surface_set_target", {self + "surf\n"})) + Do(Fn("draw_clear", {Num(255)})) +
                              Do(Fn("surface_reset_target")) + Do(Fn("draw_sprite", {Num(0), Num(0), Num(4), Num(4)})));
    gamedata::ObjectInfo keeper;
    keeper.name = "o_keeper";
    keeper.sprite = 0;
    keeper.persistent = true;
    keeper.events = {{kCreate, 0, create}, {kStep, 0, step}, {kDraw, 0, draw}};
    b.AddObject(keeper);
    gamedata::ObjectInfo mover;
    mover.name = "o_mover";
    mover.sprite = 0;
    b.AddObject(mover);

    gamedata::RoomInfo first;
    first.name = "r0";
    first.speed = 1000;
    first.instances = {{10, 10, 0, 100001}, {20, 20, 1, 100002}, {40, 20, 1, 100003}};
    b.AddRoom(first);
    gamedata::RoomInfo second;
    second.name = "r1";
    second.speed = 1000;
    second.instances = {{30, 30, 1, 100004}};
    b.AddRoom(second);
    b.Header().roomOrder = {0, 1};
    return b;
}

// Game B: other objects in another room, a font whose text one of them
// draws, and a tilemap layer of a tile set.
gamedata::GameDataBuilder GameB()
{
    gamedata::GameDataBuilder b;
    b.Header().major = 2;
    const int page = WhitePage(b, 16, 16);
    gamedata::FontInfo font;
    font.name = "fnt";
    font.pageEntry = page;
    for (const uint16_t code : {uint16_t{'H'}, uint16_t{'I'}}) {
        gamedata::GlyphInfo g;
        g.code = code;
        g.x = static_cast<int16_t>(code == 'H' ? 0 : 6);
        g.width = 5;
        g.height = 7;
        g.shift = 6;
        font.glyphs.push_back(g);
    }
    b.AddFont(font);
    gamedata::BackgroundInfo tiles;
    tiles.name = "ts";
    tiles.pageEntry = page;
    tiles.tileSetFormat = 2;
    tiles.tileWidth = tiles.tileHeight = 8;
    tiles.columns = 2;
    tiles.framesPerTile = 1;
    tiles.tileCount = 4;
    tiles.tileIds = {0, 1, 2, 3};
    b.AddBackground(tiles);

    const int create = Code(b, "writer_create", Show(Txt("B: writer made")));
    const int draw = Code(b, "writer_draw",
                          Do(Fn("draw_set_font", {Num(0)})) + Do(Fn("draw_text", {Num(2), Num(2), Txt("HI")})));
    gamedata::ObjectInfo writer;
    writer.name = "o_writer";
    writer.events = {{kCreate, 0, create}, {kDraw, 0, draw}};
    b.AddObject(writer);
    gamedata::ObjectInfo other;
    other.name = "o_other";
    b.AddObject(other);

    gamedata::RoomInfo room;
    room.name = "s0";
    room.speed = 1000;
    room.layerLevel = 2;
    gamedata::RoomLayerInfo map = layergame::Layer("Ground", 1, 4, 10);
    map.tileSet = 0;
    map.width = 4;
    map.height = 2;
    map.cells = {1, 2, 3, 1, 0, 2, 0, 3};
    gamedata::RoomLayerInfo instances = layergame::Layer("Instances", 2, 2, 0);
    instances.instances = {100001, 100002};
    room.layers = {map, instances};
    room.instances = {{1, 1, 0, 100001}, {8, 8, 1, 100002}};
    b.AddRoom(room);
    b.Header().roomOrder = {0};
    return b;
}

// A game of one room whose object's Create code is given.
gamedata::GameDataBuilder OneObjectGame(const std::string& create)
{
    gamedata::GameDataBuilder b;
    b.Header().major = 2;
    gamedata::ObjectInfo o;
    o.name = "o";
    o.events = {{kCreate, 0, Code(b, "o_create", create)}};
    b.AddObject(o);
    gamedata::RoomInfo room;
    room.name = "r";
    room.speed = 1000;
    room.instances = {{0, 0, 0, 100001}};
    b.AddRoom(room);
    b.Header().roomOrder = {0};
    return b;
}

struct Totals {
    int64_t bytes, blocks;
    int32_t textures, buffers;
};

class UnloadCycle : public ::testing::Test {
protected:
    // The game is written into the sandbox's bundle and started from its
    // command line, as the host starts it; then it runs its frames and is
    // ended as a game change ends it.
    void Play(const gamedata::GameDataBuilder& b, int frames)
    {
        const std::vector<uint8_t> bytes = b.Build();
        StorageSandbox::Write(sandbox.Bundle() + "/game.win", std::string(bytes.begin(), bytes.end()));
        CommandLine_SetText(("-game \"" + sandbox.Bundle() + "/game.win\"").c_str());
        g_RunnerState = RUNNER_STATE_START;
        int exitCode = 0;
        ASSERT_TRUE(Runner_StateMachine(&exitCode));
        ASSERT_TRUE(g_GameRunning) << console.Text();
        for (int frame = 0; frame < frames; ++frame) ASSERT_TRUE(Runner_StateMachine(&exitCode)) << frame;
        GameStateCode = GAME_STATE_END;
        for (int tick = 0; tick < 100 && Runner_StateMachine(&exitCode); ++tick) {
        }
        g_RunnerState = RUNNER_STATE_FIRST;
        EXPECT_EQ(exitCode, 0);
    }

    Totals Now() const
    {
        return {MemoryManager::TotalBytes(), MemoryManager::LiveBlocks(), device.liveTextures, device.liveBuffers};
    }

    // What the game loaded and made is gone: its tables are empty, no text
    // lives, the maps' and buffers' slots are empty and the device holds
    // what it held before the first game, apart from the debug overlay's
    // font (made at the first frame for the life of the process).
    void ExpectTheGameGone(const Totals& before) const
    {
        const Totals after = Now();
        EXPECT_EQ(after.textures, before.textures + (g_DebugOverlay.fontTexture != nullptr ? 1 : 0));
        EXPECT_EQ(after.buffers, before.buffers);
        for (const GR_Texture* t = g_D3DTextures.all; t != nullptr; t = t->next) EXPECT_EQ(t, g_DebugOverlay.fontTexture);
        EXPECT_EQ(RefString_LiveTexts(), 0);
        EXPECT_EQ(Instance_IdCount(), 0);
        EXPECT_EQ(g_ObjectCount, 0);
        EXPECT_EQ(Room_Count(), 0);
        EXPECT_EQ(RoomStates_Count(), 0);
        EXPECT_EQ(g_CodeTableCount, 0);
        EXPECT_EQ(CodeChunk_Count(), 0);
        EXPECT_EQ(Script_Count(), 0);
        EXPECT_EQ(Builtin_Count, 0);
        EXPECT_EQ(g_SpriteTable.count, 0);
        EXPECT_EQ(g_FontTable.Count(), 0);
        EXPECT_EQ(g_BackgroundTable.Count(), 0);
        EXPECT_TRUE(g_Surfaces.surfaces.empty());
        EXPECT_EQ(g_pGlobal, nullptr);
        for (int32_t i = 0; i < g_DsTables.maps.count; ++i) EXPECT_EQ(g_DsTables.maps.Get(i), nullptr) << i;
        for (int32_t i = 0; i < Buffer_TableCount; ++i) EXPECT_EQ(Buffer_Get(i), nullptr) << i;
    }

    // The game's lines, without the two figures that are not the game's:
    // the memory figure of its start (the first game of a process also
    // counts what the process keeps from then on) and the frame rates of its
    // end (measured time, counted over the process's frames).
    std::string Said() const
    {
        std::string text;
        bool rates = false;
        for (const std::string& line : console.Lines()) {
            const bool figures = rates || line.rfind("Total memory used = ", 0) == 0;
            rates = line == "minFPS, maxFPS, avgFPS\n";
            if (!ConsoleCapture::IsGameStartLine(line) && !figures) text += line;
        }
        return text;
    }

    StorageSandbox sandbox;
    ConsoleCapture console;
    TestDevice<d3d11::RecordingDevice> device;
};

} // namespace

TEST_F(UnloadCycle, TwoGamesInTurnLeaveNothingAndTheFirstPlaysAgainAsBefore)
{
    GR_D3D_SetDevice(&device, &device);
    g_D3DHost.appSurfaceWidth = g_D3DHost.backBufferWidth = g_D3DHost.windowWidth = 64;
    g_D3DHost.appSurfaceHeight = g_D3DHost.backBufferHeight = g_D3DHost.windowHeight = 48;
    const Totals before = Now();

    Play(GameA(), 30);
    const std::string firstRun = Said();
    ASSERT_NE(firstRun.find("A: keeper made\n"), std::string::npos) << firstRun;
    ASSERT_NE(firstRun.find("kept value\n"), std::string::npos) << firstRun;
    ExpectTheGameGone(before);
    // What the first game leaves is the process's (the layer pools, the
    // tables' capacity, the mixer's buffer): every later game change leaves
    // exactly as much.
    const Totals afterFirst = Now();

    console.Clear();
    Play(GameB(), 30);
    EXPECT_NE(Said().find("B: writer made\n"), std::string::npos) << console.Text();
    ExpectTheGameGone(before);
    EXPECT_EQ(Now().bytes, afterFirst.bytes);
    EXPECT_EQ(Now().blocks, afterFirst.blocks);

    console.Clear();
    Play(GameA(), 30);
    EXPECT_EQ(Said(), firstRun);
    ExpectTheGameGone(before);
    EXPECT_EQ(Now().bytes, afterFirst.bytes);
    EXPECT_EQ(Now().blocks, afterFirst.blocks);

}

// The next game starts with globals of its own, whether or not the games
// use script objects: none of the first game's values is seen under the
// next game's names (which take the same slots).
TEST_F(UnloadCycle, TheNextGameFindsNoneOfTheFirstGamesGlobals)
{
    const std::string second = Show(Fn("variable_global_exists", {Txt("other")})) + "push.i.e 1\npop.v.i global.other\n";
    for (const uint32_t flags : {0u, 32768u}) {
        SCOPED_TRACE(flags);
        gamedata::GameDataBuilder first = OneObjectGame("push.i.e 5\npop.v.i global.score\n");
        first.Header().infoFlags = flags;
        Play(first, 1);
        console.Clear();
        gamedata::GameDataBuilder next = OneObjectGame(second);
        next.Header().infoFlags = flags;
        Play(next, 1);
        EXPECT_NE(console.GameText().find("\n0\n"), std::string::npos) << console.Text();
        console.Clear();
    }
}

} // namespace unload_test
