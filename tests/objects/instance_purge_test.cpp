// The purge of destroyed instances: however it finds them, it deletes them
// in the order of a walk over the active list and then the deactivated one,
// because that order shapes the collision index and so the order of later
// Collision events.

#include <algorithm>
#include <random>
#include <vector>

#include "runner/world/instance_commands.h"
#include "runner/objects/current_room.h"
#include "tests/objects/instance_fixture.h"

namespace instance_purge_test {

namespace {

bool Collect(CInstance* instance, void* context)
{
    static_cast<std::vector<int32_t>*>(context)->push_back(instance->m_ID);
    return true;
}

// What a run leaves behind after each purge: the index's entries in query
// order (its shape), its height and both room lists.
struct Snapshot {
    std::vector<int32_t> index, active, deactivated;
    int32_t height = 0;
    bool operator==(const Snapshot&) const = default;
};

std::vector<int32_t> ListIds(const CInstanceList& list)
{
    std::vector<int32_t> ids;
    for (CInstance* i = list.m_pFirst; i != nullptr; i = i->m_pNext) ids.push_back(i->m_ID);
    return ids;
}

class InstancePurge : public RoomFixture {
protected:
    // A room of instances at a few depths whose depths and activation
    // change, with a handful destroyed in random order before each purge.
    // walkAlways: the purge is told that an instance may be marked
    // otherwise, which makes it walk both lists (the reference order).
    std::vector<Snapshot> Play(uint32_t seed, bool walkAlways)
    {
        g_Options.collisionIndex = true;
        g_LastInstanceId = 100000;
        CollisionTree_Reset();
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        std::vector<CInstance*> live;
        auto make = [&] {
            CInstance* i = Room_CreateInstanceDepth(static_cast<float>(pick(400)), static_cast<float>(pick(300)),
                                                    static_cast<float>(pick(5) * 10), object);
            live.push_back(i);
        };
        for (int n = 0; n < 600; ++n) make();
        std::vector<Snapshot> snapshots;
        for (int round = 0; round < 12; ++round) {
            for (int n = 0; n < 20; ++n) {
                CInstance* i = live[pick(static_cast<int>(live.size()))];
                i->m_Depth = static_cast<float>(pick(5) * 10);
                Instance_QueueDepthSort(i);
            }
            for (int n = 0; n < 6; ++n) {
                CInstance* i = live[pick(static_cast<int>(live.size()))];
                if (g_ActivationChangeList.Contains(i)) continue;
                i->m_bDeactivated = !i->m_bDeactivated;
                g_ActivationChangeList.Add(i);
            }
            UpdateActiveLists();
            for (int n = 0; n < 30; ++n) make();
            for (int n = 0; n < 25; ++n) {
                const int at = pick(static_cast<int>(live.size()));
                Action_KillObject(live[at]);
                live.erase(live.begin() + at);
            }
            if (walkAlways) g_CurrentRoom.markedOtherwise = true;
            Room_PurgeDestroyedInstances();

            Snapshot s;
            const CCollisionTree::Rect all{-10000, -10000, 10000, 10000};
            int found = 0;
            g_CollisionTree->QueryRect(g_CollisionTree->Root(), all, &found, Collect, &s.index);
            s.height = g_CollisionTree->Root()->level;
            s.active = ListIds(room->m_active);
            s.deactivated = ListIds(room->m_deactivated);
            snapshots.push_back(std::move(s));
        }
        Instance_DeleteAll();
        CollisionTree_Delete();
        return snapshots;
    }

    int32_t object = 0;
};

} // namespace

TEST_F(InstancePurge, AFewDestroyedInstancesGoInTheOrderOfTheWalkOverBothLists)
{
    object = AddObject("box");
    Handle(object, EVENT_COLLISION, object);
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        const std::vector<Snapshot> reference = Play(seed, true);
        const std::vector<Snapshot> found = Play(seed, false);
        ASSERT_EQ(found.size(), reference.size());
        for (size_t round = 0; round < found.size(); ++round) {
            EXPECT_EQ(found[round].index, reference[round].index) << "seed " << seed << " round " << round;
            EXPECT_EQ(found[round].height, reference[round].height) << "seed " << seed << " round " << round;
            EXPECT_EQ(found[round].active, reference[round].active) << "seed " << seed << " round " << round;
            EXPECT_EQ(found[round].deactivated, reference[round].deactivated) << "seed " << seed << " round " << round;
        }
        EXPECT_FALSE(reference.back().deactivated.empty()) << "the scene deactivates instances";
    }
}

TEST_F(InstancePurge, AnInstanceDeletedBeforeThePurgeLeavesNoEntryBehind)
{
    object = AddObject("box");
    CInstance* a = Make(object, 0, 0);
    CInstance* b = Make(object, 0, 0);
    const int32_t idB = b->m_ID;
    for (int n = 0; n < 40; ++n) Make(object, 0, 0);
    Action_KillObject(a);
    Action_KillObject(b);
    delete a;  // as the end of a room deletes its instances
    ASSERT_EQ(g_CurrentRoom.destroyed.size(), 2u);
    EXPECT_EQ(g_CurrentRoom.destroyed[0], nullptr);
    Room_PurgeDestroyedInstances();
    EXPECT_TRUE(g_CurrentRoom.destroyed.empty());
    EXPECT_EQ(room->m_active.m_count, 40);
    EXPECT_EQ(Instance_FindById(idB), nullptr);
}

} // namespace instance_purge_test
