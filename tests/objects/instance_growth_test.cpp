// Rooms of many instances: the instance-id map and the collision index keep
// answering as they do for small rooms.

#include <algorithm>
#include <vector>

#include "runner/world/instance_commands.h"
#include "tests/objects/instance_fixture.h"

namespace instance_growth_test {

TEST_F(RoomFixture, IdMapFindsEveryInstanceOfALargeRoomAndNoneAfterTheyGo)
{
    constexpr int kCount = 25000;
    const int32_t object = AddObject("many", -1, false);
    std::vector<CInstance*> made;
    for (int i = 0; i < kCount; ++i) made.push_back(Make(object, static_cast<float>(i % 1000), static_cast<float>(i / 1000)));
    EXPECT_EQ(Instance_IdCount(), kCount);
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(Instance_FindById(100001 + i), made[i]) << "instance " << i;
    EXPECT_EQ(Instance_FindById(100001 + kCount), nullptr);

    // Every other instance is destroyed and purged as the room does it.
    for (int i = 0; i < kCount; i += 2) Action_KillObject(made[i]);
    Room_PurgeDestroyedInstances();
    EXPECT_EQ(Instance_IdCount(), kCount / 2);
    for (int i = 0; i < kCount; ++i) {
        if (i % 2 == 0) ASSERT_EQ(Instance_FindById(100001 + i), nullptr) << "instance " << i;
        else ASSERT_EQ(Instance_FindById(100001 + i), made[i]) << "instance " << i;
    }
    Instance_DeleteAll();
    EXPECT_EQ(Instance_IdCount(), 0);
    EXPECT_EQ(Instance_FindById(100002), nullptr);
}

TEST_F(RoomFixture, NewInstancesEnterTheIndexAsPlainInsertsInCreationOrder)
{
    g_Options.collisionIndex = true;
    const int32_t object = AddObject("box");
    Handle(object, EVENT_COLLISION, object);
    CollisionTree_Reset();

    // The same boxes inserted straight into a tree of their own, in the
    // order the instances were made, give the shape the index must have.
    CCollisionTree reference;
    std::vector<CInstance*> made;
    for (int i = 0; i < 500; ++i) {
        CInstance* instance = Make(object, static_cast<float>((i * 37) % 400), static_cast<float>((i * 91) % 300));
        made.push_back(instance);
        reference.Insert(CollisionTree_BoxOf(instance), instance);
    }
    ASSERT_NE(g_CollisionTree, nullptr);
    EXPECT_EQ(g_CollisionTree->Root()->level, reference.Root()->level);
    for (const CCollisionTree::Rect& box : {CCollisionTree::Rect{0, 0, 500, 400}, CCollisionTree::Rect{50, 40, 120, 90},
                                            CCollisionTree::Rect{399, 0, 399, 300}})
        EXPECT_EQ(TreeQueryIds(*g_CollisionTree, box), TreeQueryIds(reference, box));

    // A moved instance leaves its old entry; a destroyed one leaves the index.
    made[7]->SetPosition(1000.0f, 1000.0f);
    made[7]->BringBoxUpToDate();
    reference.Remove(CCollisionTree::Rect{0, 0, 500, 400}, made[7]);
    reference.Insert(CollisionTree_BoxOf(made[7]), made[7]);
    Action_KillObject(made[3]);
    Room_PurgeDestroyedInstances();
    reference.Remove(CCollisionTree::Rect{0, 0, 500, 400}, made[3]);
    const CCollisionTree::Rect all{0, 0, 2000, 2000};
    EXPECT_EQ(TreeQueryIds(*g_CollisionTree, all), TreeQueryIds(reference, all));
    EXPECT_EQ(TreeQueryIds(*g_CollisionTree, all).size(), 499u);
}

} // namespace instance_growth_test
