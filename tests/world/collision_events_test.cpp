// The collision event pass, with the collision index and without it, and
// the rules for solid instances.

#include "runner/world/collision_pass.h"
#include <algorithm>
#include <random>

#include "tests/objects/instance_fixture.h"

namespace collision_events_test {

namespace {

class CollisionEvents : public RoomFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        RoomFixture::SetUp();
        g_Options.collisionIndex = GetParam();
        if (GetParam()) CollisionTree_Reset();
    }
    // Objects are set up; build the pair list the pass without index walks.
    void Ready() { CollisionPairs_Build(); }
    std::vector<EventCall> Collisions()
    {
        std::vector<EventCall> out;
        for (const EventCall& c : g_EventCalls)
            if (c.type == EVENT_COLLISION) out.push_back(c);
        return out;
    }
};

} // namespace

TEST_P(CollisionEvents, TwoOverlappingInstancesOfDifferentObjects)
{
    const int32_t a = AddObject("a"), b = AddObject("b");
    Handle(a, EVENT_COLLISION, b);
    Ready();
    CInstance* ia = Make(a, 0, 0);
    CInstance* ib = Make(b, 5, 5);
    Make(b, 50, 50);  // apart
    HandleCollision();
    // Once per pair: the instance of a gets its event for b.
    EXPECT_EQ(Collisions(), (std::vector<EventCall>{{EVENT_COLLISION, b, ia->m_ID, ib->m_ID}}));
    // Standing still, the contact is reported again the next frame.
    g_EventCalls.clear();
    HandleCollision();
    EXPECT_EQ(Collisions().size(), 1u);
}

TEST_P(CollisionEvents, OwnKindCollisionsAreOncePerPairWithTheIndexTwiceWithout)
{
    const int32_t a = AddObject("a");
    Handle(a, EVENT_COLLISION, a);
    Ready();
    CInstance* first = Make(a, 0, 0);
    CInstance* second = Make(a, 5, 5);
    HandleCollision();
    const std::vector<EventCall> calls = Collisions();
    if (GetParam()) {
        // The later instance queries first (the update list is front first).
        EXPECT_EQ(calls, (std::vector<EventCall>{{EVENT_COLLISION, a, second->m_ID, first->m_ID},
                                                 {EVENT_COLLISION, a, first->m_ID, second->m_ID}}));
    } else {
        EXPECT_EQ(calls, (std::vector<EventCall>{{EVENT_COLLISION, a, first->m_ID, second->m_ID},
                                                 {EVENT_COLLISION, a, second->m_ID, first->m_ID},
                                                 {EVENT_COLLISION, a, second->m_ID, first->m_ID},
                                                 {EVENT_COLLISION, a, first->m_ID, second->m_ID}}));
    }
}

TEST_P(CollisionEvents, InstanceCreatedByACollisionEventWaitsForTheNextFrame)
{
    const int32_t a = AddObject("a"), b = AddObject("b");
    Handle(a, EVENT_COLLISION, b);
    Ready();
    Make(a, 0, 0);
    Make(b, 5, 5);
    int created = 0;
    g_EventHook = [&](CInstance*, CInstance*) {
        if (created++ == 0) Make(a, 2, 2);
    };
    HandleCollision();
    EXPECT_EQ(Collisions().size(), 1u);
    g_EventCalls.clear();
    HandleCollision();
    EXPECT_EQ(Collisions().size(), 2u);  // both instances of a now
}

TEST_P(CollisionEvents, RoomChangeStopsTheRemainingEventsButNotTheSolidRules)
{
    const int32_t a = AddObject("a"), b = AddObject("b");
    Handle(a, EVENT_COLLISION, b);
    Handle(b, EVENT_COLLISION, a);
    Object_Lookup(b)->m_Flags |= OBJECT_SOLID;
    Ready();
    CInstance* ia = Make(a, 0, 0);
    Make(b, 5, 5);
    ia->m_XPrevious = -30;
    ia->m_YPrevious = 0;
    g_EventHook = [](CInstance*, CInstance*) { GameStateCode = 3; };
    HandleCollision();
    EXPECT_EQ(Collisions().size(), 1u);
    EXPECT_EQ(ia->m_X, -30.0f);
}

TEST_P(CollisionEvents, SolidPairIsMovedBackThenOnByItsSpeeds)
{
    const int32_t a = AddObject("a"), wall = AddObject("wall");
    Handle(a, EVENT_COLLISION, wall);
    Object_Lookup(wall)->m_Flags |= OBJECT_SOLID;
    Ready();
    // Moving right into the wall: back at the previous place, then the
    // speed would carry it into the wall again, so it stays back.
    CInstance* mover = Make(a, 0, 0);
    CInstance* block = Make(wall, 8, 0);
    mover->m_XPrevious = -5;
    mover->m_HSpeed = 5;
    mover->m_PathPositionPrevious = 1.5f;
    HandleCollision();
    EXPECT_EQ(mover->m_X, -5.0f);
    EXPECT_EQ(mover->m_PathPosition, 1.0f);  // previous path position, clamped
    EXPECT_EQ(block->m_X, 8.0f);

    // A speed that leads away is kept: the instance ends at previous + speed.
    mover->SetPosition(0, 0);
    mover->m_XPrevious = -5;
    mover->m_HSpeed = -5;
    HandleCollision();
    EXPECT_EQ(mover->m_X, -10.0f);
}

TEST_P(CollisionEvents, SolidFlagIsReadAgainAfterTheEvents)
{
    const int32_t a = AddObject("a"), b = AddObject("b");
    Handle(a, EVENT_COLLISION, b);
    Object_Lookup(b)->m_Flags |= OBJECT_SOLID;
    Ready();
    CInstance* ia = Make(a, 0, 0);
    CInstance* ib = Make(b, 5, 0);
    ia->m_XPrevious = -20;
    ia->m_HSpeed = 3;
    g_EventHook = [&](CInstance*, CInstance*) { ib->m_bSolid = false; };
    HandleCollision();
    // Moved back before the event; no speed step once nothing is solid.
    EXPECT_EQ(ia->m_X, -20.0f);
}

INSTANTIATE_TEST_SUITE_P(IndexOnAndOff, CollisionEvents, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithIndex" : "WithoutIndex"; });

TEST_F(RoomFixture, NewFormatDataSwitchesTheIndexOn)
{
    EXPECT_FALSE(CollisionIndex_InUse());
    g_GameHeader.newFormat = true;
    EXPECT_TRUE(CollisionIndex_InUse());
}

namespace {

std::vector<CInstance*> UpdateListOrder()
{
    std::vector<CInstance*> order;
    for (CInstance* i = CollisionTree_UpdateHead(); i != nullptr; i = i->m_UpdateLink.next) order.push_back(i);
    return order;
}

bool CollectFound(CInstance* found, void* context)
{
    static_cast<std::vector<CInstance*>*>(context)->push_back(found);
    return true;
}

// The events the collision pass must give: those of one recursive query of
// the index per instance of the update list, in the list's order, each pair
// once (an instance met again after its own query is left out; a destroyed
// one makes no query). `handles[s][o]`: objects[s] has a Collision event
// for objects[o]. On the way, the index's query for the builtins must give
// the recursive query's instances in its order.
template <size_t N>
std::vector<EventCall> PairsOfOneRecursiveQueryEach(const bool (&handles)[N][N], const int32_t (&objects)[N])
{
    auto kind = [&](const CInstance* i) { return static_cast<int>(i->m_ObjectIndex - objects[0]); };
    std::vector<EventCall> expected;
    std::vector<CInstance*> visited;
    for (CInstance* self : UpdateListOrder()) {
        if (self->m_bMarked) continue;
        std::vector<CInstance*> found, builtin;
        int count = 0;
        g_CollisionTree->QueryRect(g_CollisionTree->Root(), CollisionTree_BoxOf(self), &count, CollectFound, &found);
        EXPECT_EQ(CollisionTree_QueryRect(CollisionTree_BoxOf(self), CollectFound, &builtin), count);
        EXPECT_EQ(builtin, found);
        for (CInstance* other : found) {
            if (other == self || std::find(visited.begin(), visited.end(), other) != visited.end()) continue;
            const bool selfHas = handles[kind(self)][kind(other)], otherHas = handles[kind(other)][kind(self)];
            if ((!selfHas && !otherHas) || !self->CollisionInstance(other)) continue;
            if (selfHas) expected.push_back({EVENT_COLLISION, other->m_ObjectIndex, self->m_ID, other->m_ID});
            if (otherHas) expected.push_back({EVENT_COLLISION, self->m_ObjectIndex, other->m_ID, self->m_ID});
        }
        visited.push_back(self);
    }
    return expected;
}

} // namespace

// The pass walks the update list asking ahead for what it will read: its
// events must be those of one plain query per instance of the list, in the
// list's order, each pair once (an instance met again after its own query
// is left out; a destroyed one makes no query), for lists shorter and longer
// than the walk looks ahead.
TEST_F(RoomFixture, IndexPassGivesThePairsOfOnePlainQueryPerListedInstance)
{
    g_Options.collisionIndex = true;
    CollisionTree_Reset();
    const int32_t objects[4] = {AddObject("a"), AddObject("b"), AddObject("c"), AddObject("d")};
    // a meets b, b meets a and c meets c; c and a ignore each other; d meets
    // nothing and nothing meets d, so its instances ask nothing.
    const bool handles[4][4] = {{false, true, false, false},
                                {true, false, false, false},
                                {false, false, true, false},
                                {false, false, false, false}};
    for (int s = 0; s < 4; ++s)
        for (int o = 0; o < 4; ++o)
            if (handles[s][o]) Handle(objects[s], EVENT_COLLISION, objects[o]);
    std::mt19937 random(66);
    for (int count : {0, 1, 2, 3, 5, 9, 17, 60}) {
        std::vector<CInstance*> made;
        std::uniform_int_distribution<int> at(0, 8 + 4 * count), which(0, 3);
        for (int k = 0; k < count; ++k)
            made.push_back(Make(objects[which(random)], static_cast<float>(at(random)), static_cast<float>(at(random))));
        // Two frames: the first walks every new instance, the second only
        // the instances whose contacts last.
        for (int frame = 0; frame < 2; ++frame) {
            CollisionTree_ProcessMoved();  // the index's boxes up to date, as the pass has them
            const std::vector<EventCall> expected = PairsOfOneRecursiveQueryEach(handles, objects);
            g_EventCalls.clear();
            HandleCollision();
            EXPECT_EQ(g_EventCalls, expected) << count << " instances, frame " << frame;
        }
        // Destroyed ones stay listed until the pass skips them; the next
        // round's instances meet them in the index.
        for (size_t k = 0; k < made.size(); k += 4) {
            made[k]->m_bMarked = true;
            CollisionTree_MarkForUpdate(made[k]);
        }
    }
}

// The collision pass in a crowded room with a tree several levels deep: its
// events are those of one recursive query per instance of the update list,
// in the list's order, each pair once; and the index's query for the
// builtins gives the recursive query's instances in its order.
TEST_F(RoomFixture, CollisionPassGivesThePairsOfOneRecursiveQueryPerListedInstance)
{
    g_Options.collisionIndex = true;
    CollisionTree_Reset();
    const int32_t objects[3] = {AddObject("a"), AddObject("b"), AddObject("c")};
    const bool handles[3][3] = {{false, true, true}, {true, false, false}, {false, true, true}};
    for (int s = 0; s < 3; ++s)
        for (int o = 0; o < 3; ++o)
            if (handles[s][o]) Handle(objects[s], EVENT_COLLISION, objects[o]);
    std::mt19937 random(166);
    std::uniform_int_distribution<int> at(0, 240), which(0, 2);
    std::vector<CInstance*> made;
    for (int k = 0; k < 700; ++k)
        made.push_back(Make(objects[which(random)], static_cast<float>(at(random)), static_cast<float>(at(random))));
    for (int frame = 0; frame < 3; ++frame) {
        CollisionTree_ProcessMoved();
        ASSERT_GE(g_CollisionTree->Root()->level, 3);
        const std::vector<EventCall> expected = PairsOfOneRecursiveQueryEach(handles, objects);
        ASSERT_GT(expected.size(), 100u);
        g_EventCalls.clear();
        HandleCollision();
        EXPECT_EQ(g_EventCalls, expected) << "frame " << frame;
        // Some instances move and some are destroyed before the next frame.
        for (size_t k = static_cast<size_t>(frame); k < made.size(); k += 5) {
            if (made[k]->m_bMarked) continue;
            if (k % 2 == 0) {
                made[k]->SetPosition(static_cast<float>(at(random)), static_cast<float>(at(random)));
            } else {
                made[k]->m_bMarked = true;
                CollisionTree_MarkForUpdate(made[k]);
            }
        }
    }
}

} // namespace collision_events_test
