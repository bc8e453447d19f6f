// The room lists' order under insertion by depth and under the activation
// update, and the change lists' membership, each checked against a plain
// model of the walks over the lists: random operations on a room, the
// lists compared with the model after each.

#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "runner/world/instance_commands.h"
#include "runner/objects/room_lists.h"
#include "tests/objects/instance_fixture.h"

namespace instance_list_order_test {

namespace {

// The room lists as vectors, changed the way the walks change them: an
// insertion by depth goes after the last instance, counted back from the
// tail, whose sorted depth is not above the new depth.
struct ListModel {
    std::vector<CInstance*> active, deactivated;
    std::map<const CInstance*, float> sorted;

    static void Erase(std::vector<CInstance*>& list, const CInstance* instance)
    {
        list.erase(std::remove(list.begin(), list.end(), instance), list.end());
    }
    void Unlink(const CInstance* instance)
    {
        Erase(active, instance);
        Erase(deactivated, instance);
    }
    void Insert(std::vector<CInstance*>& list, CInstance* instance)
    {
        Unlink(instance);
        const float depth = instance->m_Depth;
        size_t at = list.size();
        while (at > 0 && depth < sorted[list[at - 1]]) --at;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), instance);
        sorted[instance] = depth;
    }
    void Append(std::vector<CInstance*>& list, CInstance* instance)
    {
        Unlink(instance);
        list.push_back(instance);
    }
    // The activation update as a walk over both lists.
    void UpdateActivation()
    {
        for (CInstance* i : std::vector<CInstance*>(active))
            if (i->m_bDeactivated) Append(deactivated, i);
        for (CInstance* i : std::vector<CInstance*>(deactivated))
            if (!i->m_bDeactivated) Insert(active, i);
    }
};

std::vector<CInstance*> Items(const CInstanceList& list)
{
    std::vector<CInstance*> items;
    for (CInstance* i = list.m_pFirst; i != nullptr; i = i->m_pNext) items.push_back(i);
    return items;
}

std::vector<CInstance*> Items(const CInstancePtrList& list)
{
    return std::vector<CInstance*>(list.m_items, list.m_items + list.m_count);
}

class InstanceListOrder : public RoomFixture {
protected:
    // Both lists as the model has them, their counts and last links, and
    // order keys that ascend along each list.
    void ExpectLists(const ListModel& model, const std::string& when)
    {
        SCOPED_TRACE(when);
        EXPECT_EQ(Ids(Items(CurrentRoom->m_active)), Ids(model.active));
        EXPECT_EQ(Ids(Items(CurrentRoom->m_deactivated)), Ids(model.deactivated));
        for (const CInstanceList* list : {&CurrentRoom->m_active, &CurrentRoom->m_deactivated}) {
            EXPECT_EQ(list->m_count, static_cast<int32_t>(Items(*list).size()));
            EXPECT_EQ(list->m_pLast, Items(*list).empty() ? nullptr : Items(*list).back());
            for (const CInstance* i = list->m_pFirst; i != nullptr && i->m_pNext != nullptr; i = i->m_pNext)
                ASSERT_LT(i->m_ListOrder, i->m_pNext->m_ListOrder);
        }
    }

    static float Depth(std::mt19937& random)
    {
        static const float kDepths[] = {-2.0f, -1.0f, -0.0f, 0.0f, 0.5f, 1.0f, 2.0f, 3.0f,
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity()};
        // Now and then a depth with no order, which makes the list unordered
        // until it empties.
        if (random() % 97 == 0) return std::numeric_limits<float>::quiet_NaN();
        if (random() % 3 == 0) return static_cast<float>(random() % 1000) - 500.0f;
        return kDepths[random() % std::size(kDepths)];
    }
};

} // namespace

TEST_F(InstanceListOrder, InsertionByDepthPutsInstancesWhereTheWalkFromTheTailWould)
{
    const int32_t o = AddObject("o");
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 random(seed);
        ListModel model;
        std::vector<CInstance*> live;
        auto make = [&] {
            const float depth = Depth(random);
            CInstance* i = Room_CreateInstanceDepth(0, 0, depth, o);
            model.Insert(model.active, i);
            live.push_back(i);
        };
        for (int k = 0; k < 30; ++k) make();
        ExpectLists(model, "made");
        for (int step = 0; step < 600; ++step) {
            const std::string when = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            const uint32_t what = random() % 20;
            if (live.empty() || what < 2) {
                make();
            } else {
                CInstance* i = live[random() % live.size()];
                if (what < 11) {
                    i->m_Depth = Depth(random);
                    CurrentRoom->m_active.InsertSorted(i);
                    model.Insert(model.active, i);
                } else if (what < 14) {
                    CurrentRoom->m_deactivated.Append(i);
                    model.Append(model.deactivated, i);
                } else if (what < 15) {
                    // Appending to the active list whatever the depth.
                    CurrentRoom->m_active.Append(i);
                    model.Append(model.active, i);
                } else if (what < 17) {
                    i->m_Depth = Depth(random);
                    CurrentRoom->m_deactivated.InsertSorted(i);
                    model.Insert(model.deactivated, i);
                } else {
                    model.Unlink(i);
                    live.erase(std::find(live.begin(), live.end(), i));
                    Instance_RemoveId(i->m_ID);
                    delete i;
                }
            }
            ExpectLists(model, when);
            if (HasFatalFailure() || HasFailure()) return;
        }
        for (CInstance* i : live) {
            Instance_RemoveId(i->m_ID);
            delete i;
        }
        EXPECT_EQ(CurrentRoom->m_active.m_count, 0);
        EXPECT_TRUE(CurrentRoom->m_active.m_depthTails.empty());
        EXPECT_FALSE(CurrentRoom->m_active.m_unordered) << "an emptied list is ordered again";
    }
}

TEST_F(InstanceListOrder, OrderKeysStayAscendingUnderManyInsertionsAtOnePlace)
{
    // Each new instance goes to the head, or between the same two groups,
    // so that the keys between its neighbours run out again and again.
    const int32_t o = AddObject("o");
    ListModel model;
    for (int k = 0; k < 3000; ++k) {
        CInstance* head = Room_CreateInstanceDepth(0, 0, static_cast<float>(-k), o);
        model.Insert(model.active, head);
        CInstance* middle = Room_CreateInstanceDepth(0, 0, 0.5f, o);
        model.Insert(model.active, middle);
        CInstance* tail = Room_CreateInstanceDepth(0, 0, 1.0f, o);
        model.Insert(model.active, tail);
    }
    ExpectLists(model, "after the insertions");
}

// Membership of the change lists: an instance is listed once in the
// object-change and depth-sort lists, as often as it changed in the
// activation-change list, and a destroyed instance leaves all of them at
// once or, in a batch of deletions, when the batch ends, the others keeping
// their order.
TEST_F(InstanceListOrder, ChangeListsKnowTheirMembersAndKeepTheirOrderWhenMembersGo)
{
    const int32_t o = AddObject("o");
    const int32_t p = AddObject("p");
    std::vector<CInstance*> made;
    for (int k = 0; k < 8; ++k) made.push_back(Make(o, 0, 0));
    for (CInstance* i : made) {
        i->ChangeObject(p);
        i->ChangeObject(o);
        Instance_QueueDepthSort(i);
        Instance_QueueDepthSort(i);
        g_ActivationChangeList.Add(i);
    }
    g_ActivationChangeList.Add(made[2]);
    EXPECT_EQ(g_ObjectChangeList.m_count, 8);
    EXPECT_EQ(g_DepthSortList.m_count, 8);
    EXPECT_EQ(g_ActivationChangeList.m_count, 9);
    EXPECT_TRUE(g_ObjectChangeList.Contains(made[0]));
    EXPECT_TRUE(g_DepthSortList.Contains(made[7]));
    EXPECT_EQ(made[2]->m_ChangeListEntries[kChangeListActivation], 2);

    // One at a time.
    auto drop = [&made](size_t k) {
        Instance_RemoveId(made[k]->m_ID);
        delete made[k];
        made[k] = nullptr;
    };
    drop(2);
    std::vector<CInstance*> left = {made[0], made[1], made[3], made[4], made[5], made[6], made[7]};
    EXPECT_EQ(Items(g_ObjectChangeList), left);
    EXPECT_EQ(Items(g_ActivationChangeList), left);
    EXPECT_EQ(Items(g_DepthSortList), left);

    // In a batch: the entries stay until it ends, then go together.
    {
        const ChangeListBatch outer;
        {
            const ChangeListBatch inner;
            drop(0);
            drop(5);
        }
        EXPECT_EQ(g_DepthSortList.m_count, 7) << "dropped when the outermost batch ends";
        drop(7);
        // A new instance may take a deleted one's memory: adding it drops
        // what the batch holds first.
        CInstance* late = Make(o, 0, 0);
        Instance_QueueDepthSort(late);
        left = {made[1], made[3], made[4], made[6], late};
        EXPECT_EQ(Items(g_DepthSortList), left);
        made.push_back(late);
    }
    left = {made[1], made[3], made[4], made[6]};
    EXPECT_EQ(Items(g_ObjectChangeList), left);
    EXPECT_EQ(Items(g_ActivationChangeList), left);
    left.push_back(made.back());
    EXPECT_EQ(Items(g_DepthSortList), left);

    // Emptied lists forget their members, which may join again.
    g_ObjectChangeList.Reset();
    g_ActivationChangeList.Reset();
    g_DepthSortList.Reset();
    EXPECT_FALSE(g_ObjectChangeList.Contains(made[1]));
    EXPECT_EQ(made[1]->m_ChangeListEntries[kChangeListActivation], 0);
    made[1]->ChangeObject(p);
    Instance_QueueDepthSort(made[1]);
    EXPECT_EQ(Items(g_ObjectChangeList), std::vector<CInstance*>{made[1]});
    EXPECT_EQ(Items(g_DepthSortList), std::vector<CInstance*>{made[1]});
    // A list that tracks no membership scans.
    CInstancePtrList plain;
    plain.Add(made[3]);
    EXPECT_TRUE(plain.Contains(made[3]));
    EXPECT_FALSE(plain.Contains(made[4]));
    EXPECT_EQ(made[3]->m_ChangeListEntries[kChangeListObject], 0);
    plain.Clear();
}

// A deletion of the current room's instances with pending changes (the
// purge of a frame) leaves the change lists holding only live instances.
TEST_F(InstanceListOrder, APurgeLeavesOnlyLiveInstancesInTheChangeLists)
{
    const int32_t o = AddObject("o");
    std::vector<CInstance*> made;
    for (int k = 0; k < 40; ++k) {
        CInstance* i = Make(o, 0, 0);
        i->m_Depth = static_cast<float>(k % 7);
        Instance_QueueDepthSort(i);
        made.push_back(i);
    }
    std::vector<CInstance*> kept;
    for (size_t k = 0; k < made.size(); ++k) {
        if (k % 3 == 0) Action_KillObject(made[k]);
        else kept.push_back(made[k]);
    }
    Room_PurgeDestroyedInstances();
    EXPECT_EQ(Items(g_DepthSortList), kept);
    UpdateActiveLists();
    ListModel model;
    for (CInstance* i : kept) model.active.push_back(i), model.sorted[i] = 0.0f;
    // What the depth sort does to the kept instances, by the walk.
    std::stable_sort(model.active.begin(), model.active.end(),
                     [](const CInstance* a, const CInstance* b) { return a->m_Depth < b->m_Depth; });
    EXPECT_EQ(Ids(Items(CurrentRoom->m_active)), Ids(model.active));
}

TEST_F(InstanceListOrder, ActivationUpdateMovesInstancesAsTheWalkOverBothListsWould)
{
    const int32_t o = AddObject("o");
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 random(seed);
        ListModel model;
        std::vector<CInstance*> live;
        auto make = [&] {
            CInstance* i = Room_CreateInstanceDepth(0, 0, static_cast<float>(random() % 5), o);
            model.Insert(model.active, i);
            live.push_back(i);
            return i;
        };
        for (int k = 0; k < 200; ++k) make();
        for (int round = 0; round < 60; ++round) {
            const std::string when = "seed " + std::to_string(seed) + " round " + std::to_string(round);
            // Mostly a few changes (found from the records), sometimes many
            // (the walk).
            const size_t changes = round % 5 == 4 ? 120 : 1 + random() % 20;
            for (size_t k = 0; k < changes; ++k) {
                CInstance* i = live[random() % live.size()];
                const uint32_t what = random() % 10;
                if (what < 7) {
                    // Activated or deactivated, perhaps twice in the pass.
                    i->m_bDeactivated = !i->m_bDeactivated;
                    g_ActivationChangeList.Add(i);
                } else if (what < 8) {
                    i->m_Depth = static_cast<float>(random() % 5);
                } else if (what < 9 && i->m_bDeactivated) {
                    // A copy of a deactivated instance starts in the active
                    // list, deactivated.
                    CInstance* copy = Room_CreateInstanceDepth(0, 0, i->m_Depth, o);
                    model.Insert(model.active, copy);
                    const int32_t id = copy->m_ID;
                    copy->CopyFrom(i, true);
                    copy->m_ID = id;
                    live.push_back(copy);
                } else if (live.size() > 20) {
                    model.Unlink(i);
                    live.erase(std::find(live.begin(), live.end(), i));
                    Instance_RemoveId(i->m_ID);
                    delete i;
                }
            }
            Room_UpdateActiveLists();
            g_ActivationChangeList.Reset();
            model.UpdateActivation();
            ExpectLists(model, when);
            if (HasFailure()) return;
        }
        for (CInstance* i : live) {
            Instance_RemoveId(i->m_ID);
            delete i;
        }
        EXPECT_EQ(g_ActivationStrays.m_count, 0);
    }
}

// An instance that is not in the current room's lists when the update runs
// (here: taken out of them) waits among the strays and is moved by the
// first update after it is back, as the walk would then move it.
TEST_F(InstanceListOrder, AnInstanceOutsideTheRoomListsWaitsForALaterUpdate)
{
    const int32_t o = AddObject("o");
    std::vector<CInstance*> made;
    for (int k = 0; k < 40; ++k) made.push_back(Room_CreateInstanceDepth(0, 0, static_cast<float>(k), o));
    CInstance* away = made[10];
    Room_UnlinkInstance(away);
    away->m_bDeactivated = true;
    g_ActivationChangeList.Add(away);
    UpdateActiveLists();
    EXPECT_TRUE(g_ActivationStrays.Contains(away));
    CurrentRoom->m_active.InsertSorted(away);
    // Another instance's change runs the next update.
    made[20]->m_bDeactivated = true;
    g_ActivationChangeList.Add(made[20]);
    UpdateActiveLists();
    EXPECT_EQ(Ids(Items(CurrentRoom->m_deactivated)), Ids({away, made[20]}));
    EXPECT_FALSE(g_ActivationStrays.Contains(away));
    // The room ends with a change pending: the instance waits too.
    made[30]->m_bDeactivated = true;
    g_ActivationChangeList.Add(made[30]);
    Activation_DropPending();
    EXPECT_EQ(g_ActivationChangeList.m_count, 0);
    EXPECT_TRUE(g_ActivationStrays.Contains(made[30]));
    made[0]->m_bDeactivated = true;
    g_ActivationChangeList.Add(made[0]);
    UpdateActiveLists();
    EXPECT_EQ(Ids(Items(CurrentRoom->m_deactivated)), Ids({away, made[20], made[0], made[30]}));
    EXPECT_EQ(g_ActivationStrays.m_count, 0);
}

} // namespace instance_list_order_test
