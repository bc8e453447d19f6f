// The room list's depth order and iteration by target over the object
// lists and the change lists.

#include "tests/objects/instance_fixture.h"

namespace instance_list_test {

namespace {

// Checks the depth order of the room's active list and the instances a CInstanceIterator visits
// while changes of depth, object or activation are pending and after they have been applied. A
// test changes an instance, lets it enter the matching change list and compares the order or the
// walk with the expected one. UpdateActiveLists then applies pending depths and activations, while
// object changes are applied by a loop over their list. The change lists are global and shared by
// the iterator, the updates and the destruction of instances.
class InstanceLists : public RoomFixture {
protected:
    // Self and other matter only to the targets that stand for them; left null, the walk for -1
    // comes out empty.
    std::vector<CInstance*> Walk(int32_t target, CInstance* self = nullptr, CInstance* other = nullptr)
    {
        std::vector<CInstance*> seen;
        CInstanceIterator it;
        it.Start(target, self, other);
        for (CInstance* i; (i = it.Current()) != nullptr; it.Advance()) seen.push_back(i);
        return seen;
    }
};

} // namespace

TEST_F(InstanceLists, ADepthChangeTakesEffectWhenTheListsAreUpdated)
{
    const int32_t o = AddObject("o");
    CInstance* a = Room_CreateInstanceDepth(0, 0, 0.0f, o);
    CInstance* b = Room_CreateInstanceDepth(0, 0, 5.0f, o);
    CInstance* c = Room_CreateInstanceDepth(0, 0, 10.0f, o);
    a->m_Depth = 7.0f;
    Instance_QueueDepthSort(a);
    // Queued twice on purpose: the count of 3 after the update shows that a is still linked only
    // once.
    Instance_QueueDepthSort(a);
    EXPECT_EQ(RoomOrder(), Ids({a, b, c})) << "the list moves only between passes";
    UpdateActiveLists();
    // Depth 7 puts a between b at 5 and c at 10.
    EXPECT_EQ(RoomOrder(), Ids({b, a, c}));
    EXPECT_EQ(CurrentRoom->m_active.m_count, 3);
    EXPECT_EQ(g_DepthSortList.m_count, 0);
}

TEST_F(InstanceLists, DepthOrderKeepsCreationOrderForEqualDepths)
{
    const int32_t o = AddObject("o");
    CInstance* a = Make(o, 0, 0);
    CInstance* b = Make(o, 0, 0);
    CInstance* front = Room_CreateInstanceDepth(0, 0, -1.0f, o);
    CInstance* back = Room_CreateInstanceDepth(0, 0, 5.0f, o);
    // Made after back, yet placed before it: its depth equals that of a and b, so it goes behind
    // them and ahead of depth 5.
    CInstance* c = Make(o, 0, 0);
    EXPECT_EQ(RoomOrder(), Ids({front, a, b, c, back}));
    EXPECT_EQ(CurrentRoom->m_active.m_count, 5);
    EXPECT_EQ(CurrentRoom->m_active.m_pLast, back);

    // Re-inserting an instance moves it, never duplicates it.
    a->m_Depth = 5.0f;
    CurrentRoom->m_active.InsertSorted(a);
    // Now a ties with back at depth 5 and lands behind it, although it was created first: among
    // equals the latest insertion goes last.
    EXPECT_EQ(RoomOrder(), Ids({front, b, c, back, a}));
    EXPECT_EQ(CurrentRoom->m_active.m_count, 5);

    delete b;  // leaves the list on its way
    EXPECT_EQ(RoomOrder(), Ids({front, c, back, a}));
    EXPECT_EQ(CurrentRoom->m_active.m_count, 4);
}

TEST_F(InstanceLists, IterationBySpecialTargetsAndIds)
{
    const int32_t o = AddObject("o");
    CInstance* a = Make(o, 0, 0);
    CInstance* b = Make(o, 0, 0);
    EXPECT_EQ(Walk(-1, a, b), std::vector<CInstance*>{a});
    EXPECT_EQ(Walk(-2, a, b), std::vector<CInstance*>{b});
    EXPECT_TRUE(Walk(-1).empty());
    EXPECT_EQ(Walk(-3), (std::vector<CInstance*>{a, b}));
    EXPECT_EQ(Walk(b->m_ID), std::vector<CInstance*>{b});
    // The id is copied because a can no longer be read once it is deleted.
    const int32_t id = a->m_ID;
    Instance_RemoveId(id);
    delete a;
    EXPECT_TRUE(Walk(id).empty());
    EXPECT_TRUE(Walk(-4).empty());
    EXPECT_TRUE(Walk(77).empty());  // no such object
}

TEST_F(InstanceLists, ObjectTargetVisitsListsThenChangesThenActivations)
{
    const int32_t parent = AddObject("parent");
    const int32_t child = AddObject("child", parent);
    const int32_t other = AddObject("other");
    CInstance* p = Make(parent, 0, 0);
    CInstance* c = Make(child, 0, 0);
    CInstance* changed = Make(other, 0, 0);
    CInstance* changedToChild = Make(other, 0, 0);
    CInstance* activated = Make(other, 0, 0);

    // Changed during the pass: found through the change list, exactly.
    changed->ChangeObject(parent);
    changedToChild->ChangeObject(child);
    // Written directly, so the instance does not enter the object-change list and stays in the
    // lists of its old object.
    activated->m_ObjectIndex = parent;  // as an activation change would list it
    g_ActivationChangeList.Add(activated);

    // The object's all-instances list holds itself and its descendants; the
    // change lists match only the exact object.
    EXPECT_EQ(Walk(parent), (std::vector<CInstance*>{p, c, changed, activated}));
    // The child's own instance comes first, then the changed one, which the walk for the parent
    // leaves out.
    EXPECT_EQ(Walk(child), (std::vector<CInstance*>{c, changedToChild}));

    // An object without instances of its own still sees the change lists.
    const int32_t empty = AddObject("empty");
    CInstance* late = Make(other, 0, 0);
    late->ChangeObject(empty);
    EXPECT_EQ(Walk(empty), std::vector<CInstance*>{late});

    // Applying the change moves the instance into its object's lists.
    for (int32_t i = 0; i < g_ObjectChangeList.m_count; ++i) g_ObjectChangeList.m_items[i]->ApplyObjectChange();
    // Reset only after the loop, which reads the list it empties; from here late is found through
    // its object's own list.
    g_ObjectChangeList.Reset();
    EXPECT_EQ(Walk(empty), std::vector<CInstance*>{late});
    // Four instances were made as other, and three of them have moved away.
    EXPECT_EQ(Object_Lookup(other)->m_Instances.m_Count, 1);  // activated only
}

TEST_F(InstanceLists, ChangeListsAreLeftByDestroyedInstances)
{
    const int32_t o = AddObject("o");
    const int32_t p = AddObject("p");
    CInstance* a = Make(o, 0, 0);
    a->ChangeObject(p);
    a->ChangeObject(o);
    EXPECT_EQ(g_ObjectChangeList.m_count, 1);  // listed once
    Instance_RemoveId(a->m_ID);
    delete a;
    // An entry left behind would point to freed memory at the next walk.
    EXPECT_EQ(g_ObjectChangeList.m_count, 0);
    EXPECT_EQ(g_DepthSortList.m_count, 0);
}

TEST_F(InstanceLists, AnInstanceDeactivatedAndActivatedAgainLeavesTheDeactivatedList)
{
    const int32_t o = AddObject("o");
    CInstance* a = Room_CreateInstanceDepth(0, 0, 0.0f, o);
    CInstance* b = Room_CreateInstanceDepth(0, 0, 5.0f, o);
    CInstance* c = Room_CreateInstanceDepth(0, 0, 10.0f, o);
    CInstance* d = Room_CreateInstanceDepth(0, 0, 15.0f, o);
    for (CInstance* i : {b, c}) {
        i->m_bDeactivated = true;
        g_ActivationChangeList.Add(i);
    }
    UpdateActiveLists();
    EXPECT_EQ(RoomOrder(), Ids({a, d}));
    EXPECT_EQ(CurrentRoom->m_deactivated.m_count, 2);
    EXPECT_TRUE(CurrentRoom->m_deactivated.Contains(b));

    b->m_bDeactivated = false;
    g_ActivationChangeList.Add(b);
    UpdateActiveLists();
    // Back at depth 5, b returns between 0 and 15, not to the tail.
    EXPECT_EQ(RoomOrder(), Ids({a, b, d}));
    std::vector<CInstance*> deactivated;
    for (CInstance* i = CurrentRoom->m_deactivated.m_pFirst; i != nullptr; i = i->m_pNext) deactivated.push_back(i);
    EXPECT_EQ(Ids(deactivated), Ids({c}));
    EXPECT_EQ(CurrentRoom->m_deactivated.m_count, 1);
    EXPECT_EQ(CurrentRoom->m_deactivated.m_pLast, c);
}

} // namespace instance_list_test
