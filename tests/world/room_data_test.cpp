// Rooms read from built game files through the loader: the whole entry
// (flags, backgrounds, views, tiles, physics words), the defaults, room
// states with cameras of their own, and the legacy tiles of a running room.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/gamefile/game_header.h"
#include "runner/objects/instance.h"
#include "runner/world/instance_commands.h"
#include "runner/world/room_table.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/startup.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/rvalue.h"
#include "runner/assets/background.h"
#include "runner/world/cameras.h"
#include "runner/physics/physics_world.h"
#include "runner/world/room.h"
#include "tests/support/game_file.h"
#include "tests/support/played_game.h"
#include "tests/support/registration_table.h"

namespace room_data_test {

namespace {

// Several tests here depend on these numbers. Room r0 fills two background slots, two view slots
// and two tiles, leaving the later slots to show the defaults, and its second tile names neither
// an id nor a source. Room r1 is plain, so it shows the default flags and serves as the room to go
// to.
constexpr const char* kRooms = R"(header major 2
object o_thing
room r0 speed 1000 size 800 600 views clearviews noclear physics 9.8 -3.7 0.25
roombackground 3 x 10 y 20 speed 2 -1 foreground notile stretch
roombackground -1 hidden
view 5 6 320 240 port 1 2 640 480 border 40 50 speed 3 4 object 0
view 0 0 100 100 hidden
tile 0 32 48 source 16 0 size 16 16 depth 100 id 20000001
tile 0 64 48 depth 200 scale 2 -1 colour 0x80FF0000
room r1 speed 1000
roomorder 0 1
)";

// A room whose lists hold nine entries each.
std::string NineEach()
{
    // Entry i carries i as its background index or view x, so a slot shows which entry it was read
    // from.
    std::string d = "header major 2\nroom r0 speed 1000\n";
    for (int i = 0; i < 9; ++i) d += "roombackground " + std::to_string(i) + "\n";
    for (int i = 0; i < 9; ++i) d += "view " + std::to_string(i) + " 0 100 100\n";
    return d + "roomorder 0\n";
}

// A description that can't be built adds a test failure with its reason, so a false without that
// failure means the loader itself refused the bytes.
bool Load(const std::string& description)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gamedata::BuildFromDescription(description, &bytes, &error)) {
        ADD_FAILURE() << error;
        return false;
    }
    return LoadGameBytes(bytes);
}

// The result starts as undefined, so an unregistered name gives undefined back besides the
// recorded failure, and a caller has to check the kind before it uses the value.
RValue CallBuiltin(const char* name, std::vector<RValue> args)
{
    RValue result = RValue_Undefined();
    if (TRoutine routine = RegisteredFunction(name))
        routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    else
        ADD_FAILURE() << name;
    return result;
}

// Sets only place, size, depth and scale; id, source and colour stay as a new RoomTile has them. A
// negative xScale makes a mirrored tile.
RoomTile Tile(float x, float y, int32_t w, int32_t h, float depth, float xScale = 1, float yScale = 1)
{
    RoomTile t;
    t.x = x;
    t.y = y;
    t.width = w;
    t.height = h;
    t.depth = depth;
    t.xScale = xScale;
    t.yScale = yScale;
    return t;
}

} // namespace

TEST(RoomData, TheWholeEntryLoads)
{
    ASSERT_TRUE(Load(kRooms));
    const CRoom* r = Room_Get(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_name, "r0");
    EXPECT_EQ(r->m_width, 800);
    EXPECT_TRUE(r->m_viewsEnabled);
    EXPECT_TRUE(r->m_clearBeforeViews);
    EXPECT_FALSE(r->m_clearDisplay);
    // Room r1 says nothing about clearing, so true is the default and the false of r0 comes from
    // its "noclear".
    EXPECT_TRUE(Room_Get(1)->m_clearDisplay);

    // Gravity is truncated to whole numbers, in the room and its world.
    EXPECT_TRUE(r->m_physicsWorldFlag);
    EXPECT_EQ(r->m_gravityX, 9);
    // -3.7 becomes -3 and not -4, so the cut goes towards zero. The scale below keeps its
    // fraction.
    EXPECT_EQ(r->m_gravityY, -3);
    EXPECT_FLOAT_EQ(r->m_pixelsPerMetre, 0.25f);
    ASSERT_NE(r->m_pPhysicsWorld, nullptr);
    EXPECT_EQ(r->m_pPhysicsWorld->GetGravity().x, 9.0f);
    EXPECT_EQ(r->m_pPhysicsWorld->GetGravity().y, -3.0f);
    EXPECT_FLOAT_EQ(r->m_pPhysicsWorld->m_scale, 0.25f);

    const CRoomBackground& b = r->m_backgrounds[0];
    EXPECT_TRUE(b.visible);
    EXPECT_TRUE(b.foreground);
    EXPECT_EQ(b.index, 3);
    EXPECT_EQ(b.x, 10.0f);
    EXPECT_EQ(b.y, 20.0f);
    EXPECT_FALSE(b.tileH);
    EXPECT_EQ(b.speedH, 2.0f);
    EXPECT_EQ(b.speedV, -1.0f);
    // Stretched without its background: the scales stay 1.
    EXPECT_EQ(b.xScale, 1.0f);
    // The description gives no blend colour, so this is the default, white.
    EXPECT_EQ(b.blend, 0xFFFFFF);
    EXPECT_FALSE(r->m_backgrounds[1].visible);
    EXPECT_EQ(r->m_backgrounds[2].index, -1);

    const CView& v = r->m_views[0];
    EXPECT_TRUE(v.visible);
    EXPECT_EQ(v.viewX, 5.0f);
    EXPECT_EQ(v.viewW, 320.0f);
    EXPECT_EQ(v.angle, 0.0f);
    EXPECT_EQ(v.portX, 1);
    EXPECT_EQ(v.portW, 640);
    EXPECT_EQ(v.borderH, 40);
    EXPECT_EQ(v.borderV, 50);
    EXPECT_EQ(v.speedH, 3);
    EXPECT_EQ(v.object, 0);
    EXPECT_FALSE(r->m_views[1].visible);
    EXPECT_FALSE(r->m_views[2].visible);
    // The room describes two views, so slot 2 has no entry and no camera is made for it.
    EXPECT_EQ(r->m_views[2].cameraId, -1);
    // New-format views look through cameras made from them.
    const CCamera* camera = CameraManager_GetCamera(v.cameraId);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->m_viewX, 5.0f);
    EXPECT_EQ(camera->m_borderY, 50.0f);
    EXPECT_EQ(camera->m_target, 0);

    // The count is asserted first because the lines below index into the records.
    ASSERT_EQ(r->m_tileRecords.size(), 2u);
    EXPECT_EQ(r->m_tileRecords[0].id, 20000001);
    EXPECT_EQ(r->m_tileRecords[0].left, 16);
    EXPECT_EQ(r->m_tileRecords[1].depth, 200);
    EXPECT_EQ(r->m_tileRecords[1].xScale, 2.0f);
    // The record keeps all 32 bits of the colour word; the tile of a running room has it split
    // into blend and alpha.
    EXPECT_EQ(r->m_tileRecords[1].colour, 0x80FF0000u);
}

TEST(RoomData, OlderFormatsAndLongListsAreReadAsFarAsTheyGo)
{
    // Format version 5 rooms have no physics words.
    std::string v5 = kRooms;
    // 14 is the length of "header major 2", so only that line is replaced and the physics words
    // stay in the description. Their absence from the loaded room is then due to the version
    // alone.
    v5.replace(v5.find("header major 2"), 14, "header major 2\nheader version 5");
    ASSERT_TRUE(Load(v5));
    EXPECT_FALSE(Room_Get(0)->m_physicsWorldFlag);
    EXPECT_EQ(Room_Get(0)->m_pPhysicsWorld, nullptr);
    Runner_UnloadGame();

    ASSERT_TRUE(Load(NineEach()));
    const CRoom* r = Room_Get(0);
    EXPECT_EQ(r->m_backgrounds[7].index, 7);
    EXPECT_EQ(r->m_views[7].viewX, 7.0f);
    // One default camera and one per read view.
    EXPECT_EQ(g_CameraManager.cameras.size(), 9u);
}

TEST(RoomData, ListsOutsideTheFileFailTheLoad)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(gamedata::BuildFromDescription(kRooms, &bytes, &error)) << error;
    // The background list word of room 0 names a place past the file's end.
    const uint32_t body = filebytes::ChunkBodyAt(bytes, "ROOM");
    uint32_t entry;
    // The second word of the chunk body is the place of room 0's entry, counted from the start of
    // the file, so it can index the bytes directly.
    std::memcpy(&entry, &bytes[body + 4], 4);
    for (uint32_t word : {0x28u, 0x2Cu, 0x34u}) {
        // Each pass damages a fresh copy, so exactly one list word is wrong at a time and a
        // refusal can be put down to that word.
        std::vector<uint8_t> damaged = bytes;
        const uint32_t far = static_cast<uint32_t>(damaged.size()) + 100;
        std::memcpy(&damaged[entry + word], &far, 4);
        EXPECT_FALSE(LoadGameBytes(damaged)) << "word " << word;
        Runner_UnloadGame();
    }
}

TEST(RoomData, DefaultsClearTheFlagsAndACopyOwnsItsCameras)
{
    PlayDescribedGame(kRooms);
    CRoom* state = CurrentRoom;
    const CRoom* definition = Room_Get(0);
    // The running room is a separate object from the table's definition, so what happens in play
    // changes the state and not the entry it came from.
    ASSERT_NE(state, definition);
    // The state looks through clones of the definition's cameras.
    EXPECT_NE(state->m_views[0].cameraId, definition->m_views[0].cameraId);
    const CCamera* clone = CameraManager_GetCamera(state->m_views[0].cameraId);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->m_viewWidth, 320.0f);
    EXPECT_NE(state->m_pPhysicsWorld, nullptr);
    EXPECT_NE(state->m_pPhysicsWorld.get(), definition->m_pPhysicsWorld.get());

    // Leaving the non-persistent room frees its cameras.
    const size_t before = g_CameraManager.cameras.size();
    // The command is followed by a frame because the room change is carried out there; the index
    // is checked afterwards.
    Command_RoomGoto(1);
    Run_Frame();
    ASSERT_EQ(CurrentRoomIndex, 1);
    // Two fewer, since both described views had a clone, the hidden one included, and r1 brings no
    // cameras of its own.
    EXPECT_EQ(g_CameraManager.cameras.size(), before - 2);
    // Room r1 has no views: its cameras are none.
    EXPECT_EQ(CurrentRoom->m_views[0].cameraId, -1);

    CRoom room;
    room.m_viewsEnabled = room.m_clearBeforeViews = room.m_clearDisplay = true;
    // Without a tile to remove, the zero count after SetDefaults would prove nothing.
    room.AddTile(Tile(0, 0, 1, 1, 0));
    room.SetDefaults();
    EXPECT_FALSE(room.m_viewsEnabled || room.m_clearBeforeViews || room.m_clearDisplay);
    EXPECT_EQ(room.m_tileCacheIndex, -1);
    EXPECT_EQ(room.m_tileCount, 0);
}

TEST(LegacyTiles, FindGrowDeleteAndSort)
{
    PlayDescribedGame(kRooms);
    CRoom& room = *CurrentRoom;
    // The room started with the two tiles of its entries.
    ASSERT_EQ(room.m_tileCount, 2);
    EXPECT_EQ(room.m_pTiles[0].id, 20000001);
    EXPECT_EQ(room.m_pTiles[1].blend, 0xFF0000);
    // The top byte of 0x80FF0000 is 0x80, which is 128 of 255; the lower three bytes are the blend
    // above.
    EXPECT_NEAR(room.m_pTiles[1].alpha, 128.0f / 255.0f, 1e-6);
    // The room's own tiles go first, so that the tiles added below have the indices 0, 1 and 2.
    room.FreeTiles();

    // Two overlapping tiles: the one whose centre is nearer wins, the
    // earlier on a tie.
    room.AddTile(Tile(0, 0, 32, 32, 5));
    room.AddTile(Tile(8, 0, 32, 32, 5));
    room.AddTile(Tile(0, 0, 32, 32, 6));
    // Tiles 0 and 1 have their centres at (16, 16) and (24, 16), and both cover the first three
    // points. x 10 is nearer to 16, x 30 is nearer to 24, and x 20 is 4 away from each, which is
    // the tie.
    EXPECT_EQ(Room_FindTileAt(5, 10, 10), 0);
    EXPECT_EQ(Room_FindTileAt(5, 30, 10), 1);
    EXPECT_EQ(Room_FindTileAt(5, 20, 16), 0);
    // The cache holds the index found last, here the 0 of the tie.
    EXPECT_EQ(room.m_tileCacheIndex, 0);
    // Tile 1 reaches furthest right, to 8 + 32 = 40, so 45 misses it. The next lookup is inside
    // tiles, but none has depth 7.
    EXPECT_EQ(Room_FindTileAt(5, 45, 10), -1);
    EXPECT_EQ(Room_FindTileAt(7, 10, 10), -1);
    // A mirrored tile spans x - width to x.
    const int32_t mirrored = room.AddTile(Tile(100, 0, 16, 16, 9, -1, 1));
    EXPECT_EQ(Room_FindTileAt(9, 90, 5), mirrored);
    // The span runs from 84 to 100 with its left edge inside and its right edge outside.
    EXPECT_EQ(Room_FindTileAt(9, 100, 5), -1);
    EXPECT_EQ(Room_FindTileAt(9, 84, 5), mirrored);

    // Sorting puts the greatest depth first: 9, 6, 5, 5. Indices taken before it, such as
    // `mirrored`, no longer name the same tiles.
    Room_SortTilesByDepth();
    EXPECT_EQ(room.m_pTiles[0].depth, 9.0f);
    EXPECT_EQ(room.m_pTiles[1].depth, 6.0f);
    EXPECT_EQ(room.m_pTiles[2].x, 0.0f);  // equal depths keep their order
    EXPECT_EQ(room.m_pTiles[3].x, 8.0f);
    // Both tiles of depth 5 cover this point and both go, not just the nearest. The tile of depth
    // 6 covers it too but stays, because the depth must match.
    Room_DeleteTilesAt(5, 30, 10);
    EXPECT_EQ(room.m_tileCount, 2);
    room.FreeTiles();

    // Capacity grows by ten; the last tile's deletion frees the array.
    for (int i = 0; i < 10; ++i) room.AddTile(Tile(0, 0, 1, 1, 3));
    EXPECT_EQ(room.m_tileCapacity, 10);
    // Taken after the ten additions, so the eleventh tile's id has to be exactly one more.
    const int32_t lastId = g_GameHeader.lastTileId;
    // Ten tiles fill the capacity exactly; this one forces the growth to 20.
    room.AddTile(Tile(0, 0, 1, 1, 4));
    EXPECT_EQ(room.m_tileCapacity, 20);
    EXPECT_EQ(room.m_pTiles[10].id, lastId + 1);
    Room_DeleteTilesAtDepth(3);
    EXPECT_EQ(room.m_tileCount, 1);
    Room_DeleteTilesAtDepth(4);
    EXPECT_EQ(room.m_tileCount, 0);
    EXPECT_EQ(room.m_tileCapacity, 0);
    EXPECT_EQ(room.m_pTiles, nullptr);
    // The freed array must be usable again: capacity starts over from 0 and grows to 10.
    room.AddTile(Tile(0, 0, 1, 1, 4));
    EXPECT_EQ(room.m_tileCapacity, 10);
}

TEST(LegacyTiles, TilesAddedToARoomRunAtItsNextStart)
{
    PlayDescribedGame(kRooms);
    // The description adds no background of its own, so one is made for the tile to name.
    ASSERT_GE(Background_AddNew(), 0);
    // Room 1 is not running, so the tile goes into its definition. The arguments are the room, the
    // background, left, top, width, height, x, y and depth.
    RValue id = CallBuiltin("room_tile_add", {RValue_Real(1), RValue_Real(0), RValue_Real(0), RValue_Real(0),
                                              RValue_Real(8), RValue_Real(8), RValue_Real(50), RValue_Real(60),
                                              RValue_Real(7)});
    // The number is read from the value below, which is only meaningful if the kind is real.
    ASSERT_EQ(RValue_Kind(&id), VALUE_REAL);
    Command_RoomGoto(1);
    Run_Frame();
    ASSERT_EQ(CurrentRoomIndex, 1);
    ASSERT_EQ(CurrentRoom->m_tileCount, 1);
    EXPECT_EQ(CurrentRoom->m_pTiles[0].id, static_cast<int32_t>(id.val));
    EXPECT_EQ(CurrentRoom->m_pTiles[0].x, 50.0f);
    EXPECT_EQ(CurrentRoom->m_pTiles[0].depth, 7.0f);
}

TEST(RoomBackgrounds, SlotsScrollByTheirSpeedsEveryStep)
{
    PlayDescribedGame(kRooms);
    // Read after the game has started, so frames already played don't count. Two frames at a
    // horizontal speed of 2 then add 4.
    const float x = CurrentRoom->m_backgrounds[0].x;
    Run_Frame();
    Run_Frame();
    EXPECT_EQ(CurrentRoom->m_backgrounds[0].x, x + 4.0f);
}

TEST(RoomData, ACopyOfARoomStateTakesCopiesOfItsLiveInstances)
{
    PlayDescribedGame(R"(header major 1
object o_thing
room r0 speed 1000
instance 0 10 20
instance 0 30 40
roomorder 0
)");
    CRoom& state = *CurrentRoom;
    ASSERT_EQ(state.m_active.m_count, 2);
    {
        CRoom copy;
        copy.CopyFrom(state, false);
        ASSERT_EQ(copy.m_active.m_count, 2);
        const CInstance* original = state.m_active.m_pFirst;
        const CInstance* copied = copy.m_active.m_pFirst;
        EXPECT_NE(copied, original);
        EXPECT_EQ(copied->m_ID, original->m_ID);
        EXPECT_EQ(copied->m_X, original->m_X);
        // The second copy follows the first, so the order of the list is kept along with the
        // values.
        EXPECT_EQ(copied->m_pNext->m_Y, 40.0f);
        // The copied instances go with the copy.
    }
    // Destroying the copy must leave the state's own list whole, which it could not be if the two
    // shared instances.
    EXPECT_EQ(state.m_active.m_count, 2);
}

} // namespace room_data_test
