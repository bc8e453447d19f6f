// Every room keeps its own instance lists: played through built games, a
// persistent room that is left keeps its instances where they are (the same
// instances, in its own lists), the current room's lists are what the runner
// walks, and a room change moves no instance between lists.

#include <gtest/gtest.h>

#include <vector>

#include "runner/gamefile/code_entries.h"
#include "runner/objects/instance.h"
#include "runner/world/instance_commands.h"
#include "runner/objects/instance_list.h"
#include "runner/session/room_states.h"
#include "runner/gamefile/run_state.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/vm.h"
#include "runner/world/room.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/played_game.h"

namespace room_lists_test {

namespace {

// r0 (persistent) holds two movers and a keeper that goes with the player;
// r1 holds one mover; r2, plain, holds a mover too.
constexpr const char* kGame = R"(header major 2
sprite spr size 16 16
object o_mover sprite 0
object o_keeper sprite 0 persistent
room r0 persistent speed 1000
instance 0 10 10
instance 0 40 40
instance 1 5 5
room r1 speed 1000
instance 0 100 100
room r2 speed 1000
instance 0 200 200
roomorder 0 1 2
)";

std::vector<CInstance*> Items(const CInstanceList& list)
{
    std::vector<CInstance*> items;
    for (CInstance* i = list.m_pFirst; i != nullptr; i = i->m_pNext) items.push_back(i);
    return items;
}

class RoomLists : public BytecodeTest {
protected:
    void Goto(int32_t room)
    {
        Command_RoomGoto(room);
        Run_Frame();
        ASSERT_EQ(CurrentRoomIndex, room);
    }
    // Runs code entry n with the current room's first active instance as
    // self and other, as event code runs.
    static void Run(int32_t n)
    {
        CInstance* self = Room_FirstActive();
        RValue result = RValue_Unset();
        // The slot first: adding it may move the table.
        const int32_t slot = Code_AddCode(n);
        Code_Execute(self, self, g_ppCodeTable[slot], &result);
        RValue_Release(&result);
    }
    static std::vector<CInstance*> Movers(const CInstanceList& list)
    {
        std::vector<CInstance*> movers;
        for (CInstance* i : Items(list))
            if (i->m_ObjectIndex == 0) movers.push_back(i);
        return movers;
    }
};

} // namespace

TEST_F(RoomLists, APersistentRoomKeepsItsOwnInstancesWhileAnotherRuns)
{
    PlayDescribedGame(kGame);
    Run_Frame();
    CRoom* first = CurrentRoom;
    ASSERT_NE(first, nullptr);
    const std::vector<CInstance*> movers = Movers(first->m_active);
    ASSERT_EQ(movers.size(), 2u);
    EXPECT_EQ(Room_FirstActive(), first->m_active.m_pFirst);
    EXPECT_EQ(Room_ActiveCount(), 3);

    Goto(1);
    CRoom* second = CurrentRoom;
    ASSERT_NE(second, first);
    EXPECT_EQ(RoomStates_Get(0), first);
    // The movers stayed in the kept room's list, the same instances, out of
    // reach of the id map and of target "all".
    EXPECT_EQ(Movers(first->m_active), movers);
    for (CInstance* mover : movers) {
        EXPECT_EQ(mover->m_pRoomList, &first->m_active);
        EXPECT_EQ(Instance_FindById(mover->m_ID), nullptr);
    }
    // The current room's lists are the ones walked: its mover and the
    // keeper that came along.
    EXPECT_EQ(Room_FirstActive(), second->m_active.m_pFirst);
    EXPECT_EQ(Room_ActiveCount(), 2);
    EXPECT_EQ(Command_InstanceNumber(-3), 2);
    EXPECT_EQ(Command_InstanceNumber(0), 1);
    for (CInstance* i : Items(second->m_active)) EXPECT_EQ(i->m_pRoomList, &second->m_active);

    // Back in the kept room: the same instances, found again; the plain
    // room's state is gone.
    Goto(0);
    EXPECT_EQ(CurrentRoom, first);
    EXPECT_EQ(RoomStates_Get(1), nullptr);
    EXPECT_EQ(Movers(first->m_active), movers);
    for (CInstance* mover : movers) EXPECT_EQ(Instance_FindById(mover->m_ID), mover);
    EXPECT_EQ(Command_InstanceNumber(-3), 3);
    EXPECT_EQ(Room_FirstActive(), first->m_active.m_pFirst);
}

// A plain room's state goes when it is left: entering it again makes new
// instances from its definition, in a new state whose lists hold only them.
TEST_F(RoomLists, APlainRoomStartsOverEachTime)
{
    PlayDescribedGame(kGame);
    Goto(1);
    CInstance* firstVisit = Movers(CurrentRoom->m_active).at(0);
    const int32_t id = firstVisit->m_ID;
    Goto(2);
    EXPECT_EQ(RoomStates_Get(1), nullptr);
    EXPECT_EQ(Movers(CurrentRoom->m_active).size(), 1u);
    EXPECT_EQ(Instance_FindById(id), nullptr);
    Goto(1);
    ASSERT_EQ(Movers(CurrentRoom->m_active).size(), 1u);
    EXPECT_EQ(Movers(CurrentRoom->m_active)[0]->m_ID, id) << "the definition's instance again";
    EXPECT_EQ(Room_ActiveCount(), 2);
}

// Deactivated instances of a kept room stay in its deactivated list while
// another room runs and come back with it; instances activated there join
// its active list.
TEST_F(RoomLists, DeactivatedInstancesStayWithTheirRoom)
{
    PlayDescribedGame(std::string(kGame) + R"(code deactivate
push.i 0
conv.i.v
call.i instance_deactivate_object, 1
popz.v
exit.i
end
code activate
push.i 0
conv.i.v
call.i instance_activate_object, 1
popz.v
exit.i
end
)");
    CRoom* first = CurrentRoom;
    // The movers' deactivation through the real builtin, applied as the
    // frame applies it.
    Run(0);
    Run_Frame();
    ASSERT_EQ(first->m_deactivated.m_count, 2);
    ASSERT_EQ(first->m_active.m_count, 1);

    Goto(1);
    EXPECT_EQ(first->m_deactivated.m_count, 2);
    for (CInstance* i : Items(first->m_deactivated)) EXPECT_EQ(i->m_pRoomList, &first->m_deactivated);
    EXPECT_EQ(CurrentRoom->m_deactivated.m_count, 0);

    Goto(0);
    EXPECT_EQ(first->m_deactivated.m_count, 2);
    Run(1);
    Run_Frame();
    EXPECT_EQ(first->m_deactivated.m_count, 0);
    EXPECT_EQ(Movers(first->m_active).size(), 2u);
}

} // namespace room_lists_test
