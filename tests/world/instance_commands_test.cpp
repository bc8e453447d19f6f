// The instance commands: creation and its events, queries over targets with
// and without the collision index, and room requests.

#include <string>

#include "runner/gamefile/game_data.h"
#include "runner/world/instance_commands.h"
#include "runner/world/room_table.h"
#include "runner/world/room.h"
#include "runner/foundation/error.h"
#include "tests/objects/instance_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tests/support/value_helpers.h"
#include "tools/gamedata/builder.h"

namespace instance_commands_test {

namespace {

class InstanceCommands : public RoomFixture {};

} // namespace

TEST_F(InstanceCommands, CreationPerformsPreCreateThenCreateUnlessARoomChangeIsPending)
{
    const int32_t o = AddObject("o");
    Handle(o, EVENT_PRECREATE, 0);
    Handle(o, EVENT_CREATE, 0);
    CInstance* a = Command_InstanceCreate(o, 1, 2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g_EventCalls, (std::vector<EventCall>{{EVENT_PRECREATE, 0, a->m_ID, a->m_ID},
                                                    {EVENT_CREATE, 0, a->m_ID, a->m_ID}}));
    EXPECT_TRUE(a->m_bCreated);

    g_EventCalls.clear();
    // With a room change pending the instance is still made and returned and m_bCreated is still
    // set; only its events are left out, so the flag does not tell that a Create event ran.
    GameStateCode = 2;
    CInstance* quiet = Command_InstanceCreate(o, 0, 0);
    EXPECT_TRUE(g_EventCalls.empty());
    EXPECT_TRUE(quiet->m_bCreated);

    ConsoleCapture console;
    GameStateCode = GAME_STATE_RUNNING;
    // Only one object exists, so 42 names none: the result is null with a line on the console, and
    // the game goes on.
    EXPECT_EQ(Command_InstanceCreate(42, 0, 0), nullptr);
    EXPECT_NE(console.Text().find("Creating instance for non-existing object: 42"), std::string::npos);
}

TEST_F(InstanceCommands, CountNearestAndFurthest)
{
    const int32_t o = AddObject("o");
    const int32_t p = AddObject("p");
    CInstance* a = Make(o, 0, 0);
    CInstance* b = Make(o, 10, 0);
    CInstance* c = Make(o, -10, 0);  // as far as b: b came first
    Make(p, 100, 100)->ChangeObject(o);
    EXPECT_EQ(Command_InstanceNumber(o), 4);  // three plus the changed one
    // The target -3 covers all objects; an instance id counts that one instance, and a number that
    // is neither gives 0.
    EXPECT_EQ(Command_InstanceNumber(-3), 4);
    EXPECT_EQ(Command_InstanceNumber(b->m_ID), 1);
    EXPECT_EQ(Command_InstanceNumber(99), 0);
    c->m_bMarked = true;
    EXPECT_EQ(Command_InstanceNearest(1, 0, o), a);
    // The changed instance stands at (100, 100), about 141 away against 10 for b, yet it is not
    // the result: this search does not take it in, though the count above does.
    EXPECT_EQ(Command_InstanceFurthest(0, 0, o), b);
    // Nearest does not accept an instance id as its target, which the count above does.
    EXPECT_EQ(Command_InstanceNearest(0, 0, a->m_ID), nullptr);
}

class InstanceQueries : public RoomFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        RoomFixture::SetUp();
        g_Options.collisionIndex = GetParam();
        // The tree starts empty before the test makes its instances. Both runs share the same
        // expected results, so the index must not change an answer.
        if (GetParam()) CollisionTree_Reset();
    }
};

TEST_P(InstanceQueries, PlaceRectangleAndLineFindTheSameInstancesEitherWay)
{
    const int32_t parent = AddObject("parent");
    const int32_t child = AddObject("child", parent);
    const int32_t other = AddObject("other");
    CInstance* self = Make(other, 0, 0);
    CInstance* near = Make(child, 30, 0);
    CInstance* far = Make(parent, 100, 100);
    Object_Lookup(parent)->m_Flags |= OBJECT_SOLID;
    far->m_bSolid = true;
    // Many instances, so that the index's root is above the leaves.
    for (int i = 0; i < 40; ++i) Make(other, 500.0f + 20 * i, 500);

    EXPECT_EQ(Command_InstancePlace(self, 25, 0, parent, nullptr), near);
    EXPECT_EQ(Command_InstancePlace(self, 50, 0, parent, nullptr), nullptr);
    EXPECT_EQ(self->m_X, 0.0f);  // moved back
    // Any instance makes a place not empty, but only a solid one makes it not free: near stands in
    // the way at (25, 0) without being solid, while the solid far at (100, 100) blocks (95, 95).
    EXPECT_FALSE(Command_IsEmpty(self, 25, 0));
    EXPECT_TRUE(Command_IsFree(self, 25, 0));  // near is not solid
    EXPECT_FALSE(Command_IsFree(self, 95, 95));

    CInstancePtrList list;
    // With a list the matches go into it, here near and far, and the return value stays null;
    // without one the found instance is returned.
    EXPECT_EQ(Command_CollisionRectangle(self, 0, 0, 120, 120, parent, false, false, &list), nullptr);
    EXPECT_EQ(list.m_count, 2);
    list.Clear();
    EXPECT_EQ(Command_CollisionRectangle(self, 0, 0, 5, 5, -3, false, true, nullptr), nullptr);  // not me
    EXPECT_EQ(Command_CollisionRectangle(self, 0, 0, 5, 5, -3, false, false, nullptr), self);
    EXPECT_EQ(Command_CollisionLine(self, 20, 5, 200, 5, parent, false, false, nullptr), near);
    EXPECT_EQ(Command_CollisionLine(self, 0, 50, 200, 50, parent, false, false, nullptr), nullptr);
    EXPECT_EQ(Command_CollisionRectangle(self, 0, 0, 5, 5, 77, false, false, nullptr), nullptr);

    // Moving an instance only marks it; the next query sees the new box.
    near->SetPosition(300, 300);
    // An answer from the old box at x 30 would still be near here.
    EXPECT_EQ(Command_InstancePlace(self, 25, 0, parent, nullptr), nullptr);
    EXPECT_EQ(Command_CollisionPoint(self, 305, 305, parent, false, false, nullptr), near);
}

INSTANTIATE_TEST_SUITE_P(IndexOnAndOff, InstanceQueries, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithIndex" : "WithoutIndex"; });

TEST_F(InstanceCommands, RoomRequestsFollowTheRoomOrder)
{
    gamedata::GameDataBuilder b;
    b.AddRoom("rm_a");
    b.AddRoom("rm_b");
    // The order is rm_b, then rm_a: after room 1 comes room 0, where counting the index up would
    // give 2, a room that does not exist. The commands leave the wanted room's index in
    // GameStateCode.
    b.Header().roomOrder = {1, 0};
    ASSERT_TRUE(LoadGame(b));
    CurrentRoomIndex = 1;
    Command_RoomGotoNext();
    EXPECT_EQ(GameStateCode, 0);
    GameStateCode = GAME_STATE_RUNNING;
    CurrentRoomIndex = 0;
    Command_RoomGotoPrevious();
    EXPECT_EQ(GameStateCode, 1);
}

// Suites named ...DeathTest run first, while the process is still small.
using InstanceCommandsDeathTest = InstanceCommands;

// A request past either end of the room order, or for a room the game does
// not have, is fatal: the game ends at once with exit code 1.
TEST_F(InstanceCommandsDeathTest, RoomRequestsPastTheRoomOrderEndTheGameAtOnce)
{
    gamedata::GameDataBuilder b;
    b.AddRoom("rm_a");
    b.AddRoom("rm_b");
    b.Header().roomOrder = {1, 0};
    ASSERT_TRUE(LoadGame(b));
    struct Case {
        int32_t current;
        void (*request)();
        const char* message;
    };
    const Case cases[] = {
        {0, [] { Command_RoomGotoNext(); }, "Moving to next room after the last room."},
        {1, [] { Command_RoomGotoPrevious(); }, "Moving to previous room before the first room."},
        {1, [] { Command_RoomGoto(5); }, "Unexisting room number: 5"},
    };
    for (const Case& c : cases) {
        // EXPECT_EXIT runs the statement in a child process, so neither the exit nor the changed
        // CurrentRoomIndex reaches the next case. It matches the message against stderr, which is
        // why the console is echoed there first, and the extra parentheses keep the commas inside
        // one macro argument.
        EXPECT_EXIT((EchoConsoleToStderr(), CurrentRoomIndex = c.current, c.request()), ::testing::ExitedWithCode(1),
                    c.message);
    }
}

} // namespace instance_commands_test
