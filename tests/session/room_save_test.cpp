// Room states and cameras in saved games, in played built games: what a save
// holds of a room (caption, creation text, backgrounds, views, tiles and
// their ids, the tile-id counter) and of every camera comes back on a load;
// new cameras after a load never take a loaded camera's id; a room with a
// physics world stops the game when saved.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/gamefile/game_header.h"
#include "runner/gamefile/run_state.h"
#include "runner/session/saved_game.h"
#include "runner/run/startup.h"
#include "runner/data/buffer.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/world/cameras.h"
#include "runner/world/room.h"
#include "tests/support/played_game.h"

namespace room_save_test {

namespace {

// Plays a small described game, saves it into a byte vector, changes the live state and loads the
// bytes back to see what returns. Save and Load wrap the buffer handling, and Load applies the
// queued save at once instead of waiting for a frame. Fields and AllCameras flatten the cameras
// into numbers, so two moments of the global camera list can be compared with ==. Tests that need
// another game replace the first 14 characters of this text, which are exactly "header major 2",
// so that line has to stay first and keep its length.
constexpr const char* kGame = R"(header major 2
sprite spr size 16 16
object o_player sprite 0
room r0 speed 1000 views size 2000 1000
roombackground 2 x 4 y 5 speed 1 0
view 0 0 640 480 border 32 32 object 0
view 10 20 300 200 hidden
instance 0 320 240
roomorder 0
)";

// Saves through a growing buffer and returns a copy of what was written, up to the write position.
// The copy is made before Buffer_Free, since the buffer's data is not to be used after it.
std::vector<uint8_t> Save()
{
    const int32_t index = Buffer_AllocIndex();
    auto* buffer = new Buffer_Standard(1024, eBuffer_Grow, 1);
    Buffer_SetSlot(index, buffer);
    EXPECT_TRUE(SaveGame_ToBuffer(index));
    std::vector<uint8_t> bytes(buffer->GetData(), buffer->GetData() + buffer->m_Position);
    Buffer_Free(index);
    return bytes;
}

// Returns whether the queued save was applied. Queueing is expected to succeed in every test; only
// the result of applying is left to the caller.
bool Load(const std::vector<uint8_t>& bytes)
{
    const int32_t index = Buffer_AllocIndex();
    auto* buffer = new Buffer_Standard(static_cast<int32_t>(bytes.size()), eBuffer_Grow, 1);
    Buffer_SetSlot(index, buffer);
    buffer->WriteBytes(bytes.data(), 1, static_cast<int32_t>(bytes.size()));
    // WriteBytes leaves the position at the end, so without the seek the load would find nothing
    // to read.
    buffer->Seek(eBuffer_SeekStart, 0);
    EXPECT_TRUE(LoadGame_QueueBuffer(index));
    const bool applied = LoadGame_ApplyQueued();
    Buffer_Free(index);
    return applied;
}

// Builds a 16 by 16 tile at x with the given depth; the other fields, the id among them, keep
// their defaults.
RoomTile Tile(float x, float depth)
{
    RoomTile t;
    t.x = x;
    t.depth = depth;
    t.width = t.height = 16;
    return t;
}

// Every saved field of a camera.
std::vector<double> Fields(const CCamera& c)
{
    // A double holds every float and int32_t exactly, so no difference is lost. One camera gives 1
    // + 6 * 16 + 9 + 4 + 2 = 112 numbers.
    std::vector<double> f = {static_cast<double>(c.m_id)};
    for (const float* m : {c.m_proj, c.m_view, c.m_viewProj, c.m_invProj, c.m_invView, c.m_invViewProj})
        f.insert(f.end(), m, m + 16);
    for (float v : {c.m_viewX, c.m_viewY, c.m_viewWidth, c.m_viewHeight, c.m_speedX, c.m_speedY, c.m_borderX,
                    c.m_borderY, c.m_angle})
        f.push_back(v);
    for (int32_t v : {c.m_target, c.m_beginScript, c.m_endScript, c.m_updateScript}) f.push_back(v);
    f.push_back(c.orthographic);
    f.push_back(c.m_rebuild);
    return f;
}

// Keeps the order of the manager's list, so a comparison also catches a missing, extra or moved
// camera.
std::vector<std::vector<double>> AllCameras()
{
    std::vector<std::vector<double>> all;
    for (const auto& c : g_CameraManager.cameras) all.push_back(Fields(*c));
    return all;
}

} // namespace

TEST(RoomSave, ALoadBringsBackTheRoomItsTilesAndEveryCamera)
{
    PlayDescribedGame(kGame);
    Run_Frame();
    CRoom* room = CurrentRoom;
    room->m_caption = "Level one";
    room->m_creationCodeText = "x = 1";
    room->m_backgrounds[3].alpha = 0.5f;
    room->m_views[1].portY = 77;
    room->AddTile(Tile(1, 10));
    room->AddTile(Tile(2, 20));
    const int32_t firstTileId = room->m_pTiles[0].id;
    // Taken before the third tile is added, so the load has to bring back this value whatever that
    // tile did to the counter.
    const int32_t counter = g_GameHeader.lastTileId;
    CCamera* camera = CameraManager_GetCamera(room->m_views[0].cameraId);
    camera->m_speedX = 7;
    camera->m_beginScript = 3;
    camera->m_angle = 12.5f;
    camera->m_rebuild = true;
    const auto cameras = AllCameras();
    const float viewX = camera->m_viewX;

    const std::vector<uint8_t> saved = Save();
    // Changes after the save.
    room->m_caption = "changed";
    room->m_backgrounds[0].x = 999;
    room->FreeTiles();
    room->AddTile(Tile(3, 30));
    camera->m_viewX = 555;
    // An extra camera that the save does not know; it has to be gone after the load for the lists
    // to match.
    CameraManager_CreateCamera();

    ASSERT_TRUE(Load(saved));
    // The room and camera pointers are fetched again, because a load may put new objects in place
    // of those held from before.
    room = CurrentRoom;
    EXPECT_EQ(room->m_caption, "Level one");
    EXPECT_EQ(room->m_creationCodeText, "x = 1");
    EXPECT_EQ(room->m_backgrounds[0].index, 2);
    EXPECT_EQ(room->m_backgrounds[0].x, 4.0f + 1.0f);  // one step of scrolling before the save
    EXPECT_EQ(room->m_backgrounds[3].alpha, 0.5f);
    EXPECT_EQ(room->m_views[1].portY, 77);
    EXPECT_EQ(room->m_views[1].viewW, 300.0f);
    ASSERT_EQ(room->m_tileCount, 2);
    EXPECT_EQ(room->m_pTiles[0].id, firstTileId);
    EXPECT_EQ(room->m_pTiles[1].x, 2.0f);
    EXPECT_EQ(g_GameHeader.lastTileId, counter);
    EXPECT_EQ(AllCameras(), cameras);
    const CCamera* restored = CameraManager_GetCamera(room->m_views[0].cameraId);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->m_viewX, viewX);
    // The next frame's following works through the loaded camera.
    Run_Frame();
    EXPECT_EQ(CameraManager_GetCamera(room->m_views[0].cameraId)->m_beginScript, 3);
}

TEST(RoomSave, SavedViewRectanglesAreWholeNumbers)
{
    PlayDescribedGame(std::string(kGame).replace(0, 14, "header major 1"));
    // The fractions are cut off, not rounded: 10.75 comes back as 10 and 99.5 as 99.
    CurrentRoom->m_views[1].viewX = 10.75f;
    CurrentRoom->m_views[1].viewH = 99.5f;
    ASSERT_TRUE(Load(Save()));
    EXPECT_EQ(CurrentRoom->m_views[1].viewX, 10.0f);
    EXPECT_EQ(CurrentRoom->m_views[1].viewH, 99.0f);
}

TEST(RoomSave, CamerasMadeAfterALoadNeverTakeALoadedId)
{
    PlayDescribedGame(kGame);
    // Six extra cameras push the saved ids past what a newly started game reaches. The last one in
    // the list is taken as the one with the largest id.
    for (int i = 0; i < 6; ++i) CameraManager_CreateCamera();
    const int32_t largest = g_CameraManager.cameras.back()->m_id;
    const std::vector<uint8_t> saved = Save();

    // A fresh run of the game has made fewer cameras than the saved one.
    Runner_UnloadGame();
    PlayDescribedGame(kGame);
    // Makes sure the test means something: if the counter were already past the saved ids, a load
    // that forgot to raise it would pass too.
    ASSERT_LT(g_CameraManager.nextId, largest);
    ASSERT_TRUE(Load(saved));
    const CCamera* made = CameraManager_CreateCamera();
    EXPECT_GT(made->m_id, largest);
    // If two cameras shared an id, the lookup would return the same object for both and fail for
    // one of them.
    for (const auto& c : g_CameraManager.cameras) EXPECT_EQ(CameraManager_GetCamera(c->m_id), c.get());
}

TEST(RoomSave, ARoomWithPhysicsStopsTheGameButIsWrittenWhole)
{
    PlayDescribedGame(std::string(kGame).replace(0, 14, "header major 2\nroom rp physics 0 10 0.1"));
    // rp is room 0; the game starts there.
    ASSERT_NE(CurrentRoom->m_pPhysicsWorld, nullptr);
    // Clears any earlier error, so the one found below comes from the save. Save() itself still
    // expects SaveGame_ToBuffer to return true.
    Error_Reset();
    const std::vector<uint8_t> saved = Save();
    ASSERT_NE(ErrorLast, nullptr);
    EXPECT_NE(std::string(ErrorLast->Text()).find("ERROR: game_save unavailable for rooms using physics"),
              std::string::npos);
    EXPECT_EQ(GameStateCode, -400);
    Error_Reset();
    // The save has changed the state code to stop the game, so it is put back before the load
    // shows that the bytes are complete.
    GameStateCode = -1;
    EXPECT_TRUE(Load(saved));
}

} // namespace room_save_test
