// The unload of a game: what a played game loaded and made is freed by the
// runner's reset (which starts with the unload) and by the end of a run, so
// that the next game starts as the first one did; the unload frees only,
// and the end of a run also writes the high-score table.

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "runner/data/ds_compare.h"
#include "runner/gamefile/code_entries.h"
#include "runner/objects/collision_tree.h"
#include "runner/objects/context_stack.h"
#include "runner/session/high_score.h"
#include "runner/objects/instance.h"
#include "runner/world/instance_commands.h"
#include "runner/objects/objects.h"
#include "runner/session/room_states.h"
#include "runner/world/room_table.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/runner_reset.h"
#include "runner/run/startup.h"
#include "runner/graphics/primitives.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/numeric_compare.h"
#include "runner/interpreter/variables.h"
#include "runner/world/motion_planning.h"
#include "runner/world/collision_pass.h"
#include "runner/world/room.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/played_game.h"
#include "tests/support/storage_sandbox.h"

namespace game_unload_test {

namespace {

// A new-format game (so the collision index is in use): a persistent room
// with two movers (one with creation code, which fills the code table) and
// a keeper that goes with the player, then a plain room with a mover of its
// own.
constexpr const char* kFirstGame = R"(header major 2
sprite spr size 16 16
object o_mover sprite 0
object o_keeper sprite 0 persistent
room r0 persistent speed 1000
instance 0 10 10 code made
instance 0 40 40
instance 1 5 5
room r1 speed 1000
instance 0 100 100
roomorder 0 1
code made
exit.i
end
)";

// Another game: one room holding one instance of its only object.
constexpr const char* kSecondGame = R"(header major 2
sprite spr size 8 8
object o_other sprite 0
room s0 speed 1000
instance 0 1 1
roomorder 0
)";

// A new-format game with the script object system on: two overlapping
// instances whose objects collide, so that the pass with the index gathers
// pairs, and a create event that makes an object with a property, which
// keeps the object on the context stack while the property is stored.
constexpr const char* kCollidingScriptGame = R"(header major 2
header flags 32768
sprite spr size 16 16
object o_a sprite 0
event 0 0 create
event 4 1 hit
object o_b sprite 0
room r0 speed 1000
instance 0 10 10
instance 1 12 12
roomorder 0
code create
push.d 5
conv.d.v
push.s "[[PrimitiveValue]]"
conv.s.v
call.i @@NewObject@@, 2
pop.v.v self.held
exit.i
end
code hit
exit.i
end
)";

bool Count(CInstance*, void* context)
{
    ++*static_cast<int*>(context);
    return true;
}

// The entries of the collision index (none without an index).
int IndexEntries()
{
    if (g_CollisionTree == nullptr) return 0;
    int n = 0;
    CollisionTree_QueryRect(CCollisionTree::Rect{INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2}, Count, &n);
    return n;
}

class GameUnload : public BytecodeTest {
protected:
    // Plays the game from its first room, as start-up does.
    void Play(const char* description)
    {
        PlayDescribedGame(description);
        ASSERT_NE(CurrentRoom, nullptr);
    }

    // Plays the first game into its second room: the first room is kept
    // with its movers, the keeper went along.
    void PlayIntoTheSecondRoom()
    {
        Play(kFirstGame);
        Run_Frame();
        Command_RoomGoto(1);
        Run_Frame();
        ASSERT_EQ(CurrentRoomIndex, 1);
    }
};

} // namespace

TEST_F(GameUnload, APlayedGameLeavesNothingAndTheNextGameStartsClean)
{
    PlayIntoTheSecondRoom();
    ASSERT_GT(Instance_IdCount(), 0);
    ASSERT_GT(IndexEntries(), 0);
    ASSERT_NE(Object_Lookup(0), nullptr);
    // The one entry with creation code holds the table's only slot: the
    // entries without code take none.
    ASSERT_EQ(g_CodeTableCount, 1);
    ASSERT_NE(RoomStates_Get(0), nullptr) << "the persistent room is kept";

    Runner_ResetAll();
    EXPECT_EQ(Instance_IdCount(), 0);
    EXPECT_EQ(IndexEntries(), 0);
    EXPECT_EQ(g_CollisionTree, nullptr);
    EXPECT_EQ(Object_Lookup(0), nullptr);
    EXPECT_EQ(g_ObjectCount, 0);
    EXPECT_EQ(g_CodeTableCount, 0);
    EXPECT_EQ(g_ppCodeTable, nullptr);
    EXPECT_EQ(CodeChunk_Count(), 0);
    EXPECT_EQ(Room_Count(), 0);
    EXPECT_EQ(RoomStates_Count(), 0);
    EXPECT_EQ(PersistentList_Count(), 0);
    EXPECT_EQ(CurrentRoom, nullptr);
    EXPECT_EQ(Room_FirstActive(), nullptr);
    EXPECT_EQ(Builtin_Count, 0);

    // The next game meets none of the first one's instances, objects or
    // rooms.
    Play(kSecondGame);
    EXPECT_EQ(Instance_IdCount(), 1);
    EXPECT_EQ(Room_ActiveCount(), 1);
    EXPECT_EQ(IndexEntries(), 1);
    EXPECT_STREQ(Object_GetName(0), "o_other");
    EXPECT_EQ(Object_Lookup(1), nullptr);
    EXPECT_EQ(RoomStates_Count(), 1);
    EXPECT_EQ(Room_FirstActive()->m_ObjectIndex, 0);
}

// The end of a run and a game change take the same unload: the next game
// played in the same process finds the first one's nothing either.
TEST_F(GameUnload, TheEndOfARunUnloadsAsTheResetDoes)
{
    StorageSandbox sandbox;
    PlayIntoTheSecondRoom();
    Run_StopGame();
    Runner_EndGame();
    EXPECT_EQ(Instance_IdCount(), 0);
    EXPECT_EQ(g_CollisionTree, nullptr);
    EXPECT_EQ(Object_Lookup(0), nullptr);
    EXPECT_EQ(g_CodeTableCount, 0);
    EXPECT_EQ(RoomStates_Count(), 0);
    EXPECT_EQ(PersistentList_Count(), 0);

    Play(kSecondGame);
    EXPECT_EQ(Instance_IdCount(), 1);
    EXPECT_STREQ(Object_GetName(0), "o_other");
}

// The unload writes nothing; the end of a run writes the high-score table
// when it changed, then unloads.
TEST_F(GameUnload, OnlyTheEndOfARunWritesTheHighScores)
{
    StorageSandbox sandbox;
    const std::filesystem::path scores = sandbox.Save() + "/hiscore.dat";

    Play(kSecondGame);
    HighScore_Add("first", 100);
    ASSERT_TRUE(g_HighScore.changed);
    Run_StopGame();
    Runner_UnloadGame();
    EXPECT_FALSE(std::filesystem::exists(scores)) << "the unload writes no file";
    EXPECT_FALSE(g_HighScore.changed);

    Play(kSecondGame);
    HighScore_Add("second", 200);
    Run_StopGame();
    Runner_EndGame();
    EXPECT_TRUE(std::filesystem::exists(scores));
    EXPECT_EQ(Instance_IdCount(), 0);
}

// With no game loaded, and once more after a game's unload, the unload
// finds nothing to free.
TEST_F(GameUnload, NothingLoadedAndTwiceInARow)
{
    Runner_UnloadGame();
    Play(kSecondGame);
    Runner_UnloadGame();
    Runner_UnloadGame();
    EXPECT_EQ(Instance_IdCount(), 0);
    EXPECT_EQ(RoomStates_Count(), 0);
    EXPECT_EQ(CurrentRoom, nullptr);
}

// A kept room's deactivated instances go with the room's lists.
TEST_F(GameUnload, KeptRoomsGoWithTheirDeactivatedInstances)
{
    Play(R"(header major 2
sprite spr size 16 16
object o_mover sprite 0
room r0 persistent speed 1000 code deactivate
instance 0 10 10
instance 0 40 40
room r1 speed 1000
roomorder 0 1
code deactivate
push.i 0
conv.i.v
call.i instance_deactivate_object, 1
popz.v
exit.i
end
)");
    Run_Frame();
    CRoom* first = CurrentRoom;
    ASSERT_EQ(first->m_deactivated.m_count, 2);
    Command_RoomGoto(1);
    Run_Frame();
    ASSERT_EQ(RoomStates_Get(0), first);
    ASSERT_EQ(first->m_deactivated.m_count, 2) << "the kept room keeps its deactivated instances";
    Runner_UnloadGame();
    EXPECT_EQ(RoomStates_Count(), 0);
    EXPECT_EQ(Instance_IdCount(), 0);
}

// What a game sets of the interpreter, the potential-step planner, the debug
// overlay and the default drawing colour returns to the defaults with the
// game's unload, so that the next game does not inherit it.
TEST_F(GameUnload, ValuesTheGameSetReturnToTheirDefaults)
{
    Play(R"(header major 2
option constant @@DrawColour 255
object o
room r0 speed 1000 code settings
roomorder 0
code settings
push.d 0.5
conv.d.v
call.i math_set_epsilon, 1
popz.v
push.d 0.25
conv.d.v
call.i ds_set_precision, 1
popz.v
push.i 0
conv.i.v
push.i 2
conv.i.v
push.i 5
conv.i.v
push.i 45
conv.i.v
call.i mp_potential_settings, 4
popz.v
push.i 1
conv.i.v
call.i show_debug_overlay, 1
popz.v
push.s "VMBadRefsIgnore"
conv.s.v
call.i debug_event, 1
popz.v
exit.i
end
)");
    ASSERT_EQ(NumericCompareEpsilon, 0.5);
    ASSERT_EQ(DS_Precision, 0.25);
    ASSERT_EQ(MP_PotentialMaxRot, 45.0f);
    ASSERT_EQ(MP_PotentialRotStep, 5.0f);
    ASSERT_EQ(MP_PotentialAhead, 2.0f);
    ASSERT_FALSE(MP_PotentialOnSpot);
    ASSERT_EQ(DebugOverlay_Flags, 2u);
    ASSERT_TRUE(g_VMBadRefsIgnore);
    ASSERT_EQ(g_GraphicsDraw.Draw_DefaultColour, 255u);

    Run_StopGame();
    Runner_UnloadGame();
    EXPECT_EQ(NumericCompareEpsilon, 1e-10);
    EXPECT_EQ(DS_Precision, 1e-08);
    EXPECT_EQ(MP_PotentialMaxRot, 30.0f);
    EXPECT_EQ(MP_PotentialRotStep, 10.0f);
    EXPECT_EQ(MP_PotentialAhead, 3.0f);
    EXPECT_TRUE(MP_PotentialOnSpot);
    // The debug overlay outlives the game.
    EXPECT_EQ(DebugOverlay_Flags, 2u);
    EXPECT_FALSE(g_VMBadRefsIgnore);
    EXPECT_EQ(g_GraphicsDraw.Draw_DefaultColour, 0u);
}

// The collision pass's pairs and the context stack keep their storage while
// the game runs; both go with the game, and the passes and the index's
// generations count from the start again.
TEST_F(GameUnload, TheCollisionPairsAndTheContextStackGoWithTheGame)
{
    Play(kCollidingScriptGame);
    Run_Frame();
    Run_Frame();
    ASSERT_NE(g_CollisionPassState.pairs, nullptr) << "the pass gathered the overlapping pair";
    ASSERT_GT(g_CollisionPassState.pairCapacity, 0);
    ASSERT_GT(g_CollisionPass, 0);
    ASSERT_NE(g_ContextStack.stack, nullptr) << "the create event stored a property";
    ASSERT_EQ(g_ContextStack.count, 0) << "every push has its pop";

    Run_StopGame();
    Runner_UnloadGame();
    EXPECT_EQ(g_CollisionPassState.pairs, nullptr);
    EXPECT_EQ(g_CollisionPassState.pairCount, 0);
    EXPECT_EQ(g_CollisionPassState.pairCapacity, 0);
    EXPECT_EQ(g_CollisionPass, 0);
    EXPECT_EQ(g_ContextStack.stack, nullptr);
    EXPECT_EQ(g_ContextStack.capacity, 0);
    EXPECT_EQ(g_CollisionTree, nullptr);
    EXPECT_EQ(g_CollisionIndex.generation, 1u);
    EXPECT_EQ(g_LastInstanceId, 0);
    EXPECT_EQ(g_EventPassCounter, 0);

    // The next game plays as the first did.
    Play(kCollidingScriptGame);
    Run_Frame();
    Run_Frame();
    EXPECT_NE(g_CollisionPassState.pairs, nullptr);
    EXPECT_EQ(Instance_IdCount(), 2);
}

} // namespace game_unload_test
