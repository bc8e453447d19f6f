// The collision, instance and activation builtins, called from scripts.

#include "tests/builtins/game/game_builtins_fixture.h"

namespace collision_builtins_test {

using namespace game_fixture;

namespace {

using CollisionBuiltins = GameBuiltinsTest;

// Returns the numeric value of every entry, so instance ids come back as doubles and are compared
// with ids cast to double. An index with no list behind it gives an empty vector, just as an empty
// list does, so a test that must tell the two apart asks g_DsTables itself.
std::vector<double> ListValues(int32_t index)
{
    std::vector<double> values;
    CDS_List* list = g_DsTables.lists.Get(index);
    for (int32_t i = 0; list != nullptr && i < list->Size(); ++i) values.push_back(list->Get(i)->val);
    return values;
}

TEST_F(CollisionBuiltins, RectangleListOrdersByDistanceFromTheCentre)
{
    const int32_t box = AddObject("obj_box");
    // Found in room order: far left, then far right, then the centre one.
    CInstance* a = Make(box, 0, 0);
    CInstance* b = Make(box, 180, 0);
    CInstance* c = Make(box, 95, 0);
    const int32_t list = DsList_Create();

    // The rectangle (0, 0)-(200, 10) has its centre at (100, 5).
    EXPECT_EQ(Real(nullptr, "collision_rectangle_list", {0, 0, 200, 10, box, 0, 0, list, 1}), 3.0);
    // Along x, c at 95 is 5 from the centre, b at 180 is 80 away and a at 0 is 100 away. Nearest
    // first is therefore c, b, a, the exact reverse of the order they were found in, so an
    // unsorted result cannot pass.
    EXPECT_EQ(ListValues(list), (std::vector<double>{double(c->m_ID), double(b->m_ID), double(a->m_ID)}));

    // A fresh list keeps the ids of the sorted call out of this result; the last argument, 0 here
    // and 1 above, is what asks for sorting.
    const int32_t unordered = DsList_Create();
    EXPECT_EQ(Real(nullptr, "collision_rectangle_list", {0, 0, 200, 10, box, 0, 0, unordered, 0}), 3.0);
    EXPECT_EQ(ListValues(unordered), (std::vector<double>{double(a->m_ID), double(b->m_ID), double(c->m_ID)}));

    // The single form answers the first found, or noone.
    EXPECT_EQ(Real(nullptr, "collision_rectangle", {0, 0, 200, 10, box, 0, 0}), a->m_ID);
    EXPECT_EQ(Real(nullptr, "collision_rectangle", {300, 300, 310, 310, box, 0, 0}), -4.0);
}

TEST_F(CollisionBuiltins, ListFormsRefuseAMissingListAndLeaveTheResultUnset)
{
    const int32_t box = AddObject("obj_box");
    Make(box, 0, 0);
    // This list stays alive through the refused calls. It must still be empty after them, which
    // shows that a bad index does not divert the ids into another list.
    const int32_t kept = DsList_Create();
    const int32_t deleted = DsList_Create();
    DsList_Free(deleted);
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("collision_point_list", &id));
    // Three ways for an index to name no list: one freed again, a negative one, and one that was
    // not created here.
    for (double index : {double(deleted), -1.0, 99.0}) {
        SCOPED_TRACE(index);
        Call(nullptr, "collision_point_list", {5, 5, box, 0, 0, index, 0});
        // Called directly, the result the caller holds stays as it was.
        RValue args[7] = {RValue_Real(5), RValue_Real(5), RValue_Real(box), RValue_Real(0),
                          RValue_Real(0), RValue_Real(index), RValue_Real(0)};
        // The 123 is a marker no collision count here could produce, so finding it afterwards
        // proves that the builtin returned without writing its result.
        RValue result = RValue_Real(123);
        Builtin_Call(id, result, nullptr, nullptr, 7, args);
        EXPECT_EQ(result.val, 123.0);
    }
    EXPECT_TRUE(Reported("Data structure with index does not exist."));
    EXPECT_TRUE(ListValues(kept).empty());
    // The refused calls must not bring the freed list back under its old index.
    EXPECT_EQ(g_DsTables.lists.Get(deleted), nullptr);

    // instance_position_list is registered with four arguments: unordered.
    EXPECT_EQ(Real(nullptr, "instance_position_list", {5, 5, box, kept}), 1.0);
    EXPECT_EQ(ListValues(kept).size(), 1u);
}

TEST_F(CollisionBuiltins, InstanceDestroyWithAndWithoutItsEvents)
{
    const int32_t obj = AddObject("obj_thing");
    Handle(obj, EVENT_DESTROY, 0);
    Handle(obj, EVENT_CLEANUP, 0);
    CInstance* self = Make(obj, 0, 0);
    CInstance* second = Make(obj, 50, 0);

    Call(self, "instance_destroy", {});
    // Without arguments the caller destroys itself, and Destroy has to run before Clean Up. Both
    // events see the dying instance as self and as other.
    EXPECT_EQ(g_EventCalls, (std::vector<EventCall>{{EVENT_DESTROY, 0, self->m_ID, self->m_ID},
                                                    {EVENT_CLEANUP, 0, self->m_ID, self->m_ID}}));
    // Destruction only marks the instance at this point, which is why self can still be read and
    // used as the caller below.
    EXPECT_TRUE(self->m_bMarked);
    g_EventCalls.clear();
    Call(self, "instance_destroy", {});
    EXPECT_TRUE(g_EventCalls.empty()) << "a marked instance is not destroyed twice";

    // The first argument picks the instance by id and the second, 0, leaves out the Destroy event.
    // Clean Up still runs, so code that releases resources there is reached either way.
    Call(self, "instance_destroy", {double(second->m_ID), 0});
    EXPECT_EQ(g_EventCalls, (std::vector<EventCall>{{EVENT_CLEANUP, 0, second->m_ID, second->m_ID}}));
    EXPECT_TRUE(second->m_bMarked);
    EXPECT_EQ(Room_InstanceChangeCount, 2);
}

TEST_F(CollisionBuiltins, InstanceFindSkipsMarkedAndDeactivatedInstances)
{
    const int32_t obj = AddObject("obj_thing");
    CInstance* a = Make(obj, 0, 0);
    CInstance* b = Make(obj, 20, 0);
    CInstance* c = Make(obj, 40, 0);
    CInstance* d = Make(obj, 60, 0);
    // The flags are set directly, so no event runs and both instances keep their places in the
    // room's list.
    a->m_bMarked = true;
    c->m_bDeactivated = true;
    EXPECT_EQ(Real(nullptr, "instance_find", {obj, 0}), b->m_ID);
    // Positions count only the instances that qualify: with a and c passed over, b is number 0 and
    // d is number 1, and 2 is already past the end.
    EXPECT_EQ(Real(nullptr, "instance_find", {obj, 1}), d->m_ID);
    EXPECT_EQ(Real(nullptr, "instance_find", {obj, 2}), -4.0);
    EXPECT_EQ(Real(nullptr, "instance_find", {obj, -1}), -4.0);
    EXPECT_EQ(Real(nullptr, "instance_number", {obj}), 2.0);
    EXPECT_EQ(Real(nullptr, "instance_exists", {double(a->m_ID)}), 0.0);
    EXPECT_EQ(Real(nullptr, "instance_exists", {double(b->m_ID)}), 1.0);
    // Here -1 stands for the calling instance, and the same rule applies to it: the marked a
    // counts as 0, b as 1.
    EXPECT_EQ(Real(a, "instance_number", {-1}), 0.0);
    EXPECT_EQ(Real(b, "instance_number", {-1}), 1.0);
    // instance_id_get counts every instance of the room's list.
    EXPECT_EQ(Real(nullptr, "instance_id_get", {0}), a->m_ID);
    // Four instances take the positions 0 to 3, the marked and the deactivated one included, so 4
    // is the first outside and gives noone.
    EXPECT_EQ(Real(nullptr, "instance_id_get", {4}), -4.0);
}

TEST_F(CollisionBuiltins, DeactivateRegionInsideKeepsTheCallerActive)
{
    const int32_t obj = AddObject("obj_thing");
    CInstance* self = Make(obj, 10, 10);
    CInstance* near = Make(obj, 30, 10);
    CInstance* far = Make(obj, 300, 300);

    // The region is given as left, top, width and height. The fifth argument chooses instances
    // inside (1) or outside (0), and the sixth, when 1, spares the caller, which would otherwise
    // go because it stands at (10, 10).
    Call(self, "instance_deactivate_region", {0, 0, 100, 100, 1, 1});
    EXPECT_FALSE(self->m_bDeactivated);
    EXPECT_TRUE(near->m_bDeactivated);
    EXPECT_FALSE(far->m_bDeactivated);
    EXPECT_TRUE(g_ActivationChangeList.Contains(near));

    // Outside: instances entirely outside the region go.
    Call(self, "instance_deactivate_region", {0, 0, 100, 100, 0, 0});
    EXPECT_TRUE(far->m_bDeactivated);
    // This time the caller is not spared by the last argument, which is 0; it stays active because
    // it lies inside the region.
    EXPECT_FALSE(self->m_bDeactivated);

    Call(self, "instance_activate_region", {0, 0, 100, 100, 1});
    EXPECT_FALSE(near->m_bDeactivated);
    EXPECT_TRUE(far->m_bDeactivated);
    // An instance id is accepted where an object index could stand, so a single deactivated
    // instance can be brought back.
    Call(self, "instance_activate_object", {double(far->m_ID)});
    EXPECT_FALSE(far->m_bDeactivated);

    Call(self, "instance_deactivate_all", {1});
    EXPECT_FALSE(self->m_bDeactivated);
    EXPECT_TRUE(near->m_bDeactivated && far->m_bDeactivated);
    Call(self, "instance_activate_all", {});
    EXPECT_FALSE(near->m_bDeactivated || far->m_bDeactivated);
    // This form has no argument to spare the caller, so self goes with the other instances of its
    // object.
    Call(self, "instance_deactivate_object", {obj});
    EXPECT_TRUE(self->m_bDeactivated && near->m_bDeactivated && far->m_bDeactivated);
}

TEST_F(CollisionBuiltins, CreateCopyAndPositionMeeting)
{
    const int32_t obj = AddObject("obj_thing");
    Handle(obj, EVENT_CREATE, 0);
    const double id = Real(nullptr, "instance_create", {40, 50, obj});
    CInstance* made = Instance_FindById(static_cast<int32_t>(id));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_X, 40.0f);
    EXPECT_EQ(Real(nullptr, "instance_create", {0, 0, 77}), -1.0) << "no such object";
    EXPECT_TRUE(Reported("Creating instance for non-existing object: 77"));

    // Creating the first instance performed its Create event, since the object handles it.
    // Clearing the record leaves only what the copy causes.
    g_EventCalls.clear();
    made->m_Speed = 3.0f;
    // The argument 1 asks for the Create event on the copy. The event must run for the new
    // instance, not for the one copied.
    const double copyId = Real(made, "instance_copy", {1});
    CInstance* copy = Instance_FindById(static_cast<int32_t>(copyId));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, made);
    EXPECT_EQ(copy->m_ID, static_cast<int32_t>(copyId));
    EXPECT_EQ(copy->m_Speed, 3.0f);
    EXPECT_EQ(g_EventCalls, (std::vector<EventCall>{{EVENT_CREATE, 0, copy->m_ID, copy->m_ID}}));

    // Call is used instead of Real because the answer is a boolean, and Real expects the kind to
    // be VALUE_REAL.
    const RValue meets = Call(nullptr, "position_meeting", {45, 55, obj});
    EXPECT_EQ(RValue_Kind(&meets), static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(meets.val, 1.0);
    EXPECT_EQ(Call(nullptr, "position_meeting", {200, 200, -3}).val, 0.0);
    EXPECT_EQ(Real(nullptr, "position_empty", {200, 200}), 1.0);
}

TEST_F(CollisionBuiltins, NewFormatDataLeavesOutInstanceCreate)
{
    // Registration reads the format from the header, and SetUp has already registered the builtins
    // for the old one. The table is therefore emptied and filled again after the change.
    g_GameHeader.major = 2;
    Code_Function_FreeAll();
    InitGameFunctions();
    int32_t id = 0;
    EXPECT_FALSE(Code_Function_Find("instance_create", &id));
    EXPECT_TRUE(Code_Function_Find("instance_create_depth", &id));
    // One fewer than the 102 registered for old-format data: instance_create is the one left out.
    EXPECT_EQ(Builtin_Count, 101);
}

} // namespace

} // namespace collision_builtins_test
