// The room table and its builtins' operations.

#include <gtest/gtest.h>

#include "runner/world/room_table.h"
#include "tests/support/game_file.h"

namespace room_table_test {

namespace {

TEST(RoomTable, AddDuplicateAndAssignAppendAndCopy)
{
    gamedata::GameDataBuilder b;
    // The empty name makes an empty slot: index 2 holds no room but still counts, giving five.
    for (const char* name : {"rm_a", "rm_b", "", "rm_d", "rm_e"}) b.AddRoom(name);
    ASSERT_TRUE(LoadGame(b));
    ASSERT_EQ(Room_Count(), 5);
    EXPECT_EQ(Room_Get(2), nullptr);
    EXPECT_EQ(Room_GetName(2), nullptr);

    // A new room goes at the end, so its index is the old count, and its made-up name carries that
    // index.
    EXPECT_EQ(Room_Add(), 5);
    EXPECT_STREQ(Room_GetName(5), "__newroom5");
    EXPECT_EQ(Room_GetSpeed(Room_Get(5)), 30);
    EXPECT_EQ(Room_Duplicate(0), 6);
    EXPECT_STREQ(Room_GetName(6), "__newroom6");
    EXPECT_EQ(Room_Duplicate(2), -1);   // empty slot
    EXPECT_EQ(Room_Duplicate(99), -1);
    EXPECT_EQ(Room_Duplicate(-1), -1);
    EXPECT_EQ(Room_Count(), 7);

    EXPECT_TRUE(Room_Assign(1, 0));
    // An empty slot is refused on either side, and so is 7, the first index past the seven rooms.
    EXPECT_FALSE(Room_Assign(2, 0));
    EXPECT_FALSE(Room_Assign(0, 2));
    EXPECT_FALSE(Room_Assign(0, 7));
    EXPECT_EQ(Room_GetSpeed(nullptr), 30);
}

TEST(RoomTable, FindByNameIsExactAndSkipsEmptySlots)
{
    gamedata::GameDataBuilder b;
    for (const char* name : {"", "Level", "level"}) b.AddRoom(name);
    ASSERT_TRUE(LoadGame(b));
    EXPECT_EQ(Room_FindByName("level"), 2);
    EXPECT_EQ(Room_FindByName("Level"), 1);
    EXPECT_EQ(Room_FindByName("LEVEL"), -1);
    // An empty name finds nothing, not even the empty slot 0.
    EXPECT_EQ(Room_FindByName(""), -1);
}

TEST(RoomTable, RoomOrderMustNameRoomsOfTheTable)
{
    // 2 is past the end, -1 is before the start, and 1 is within the table but empty. The valid 0
    // before it leaves the bad entry as the only cause of refusal.
    for (int32_t bad : {2, -1, 1}) {
        SCOPED_TRACE(bad);
        gamedata::GameDataBuilder b;
        b.AddRoom("rm_a");
        b.AddRoom("");
        b.Header().roomOrder = {0, bad};
        EXPECT_FALSE(LoadGame(b));
    }
}

} // namespace

} // namespace room_table_test
