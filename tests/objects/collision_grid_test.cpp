// The collision pass without the collision index finds its candidate pairs
// through a grid; it must perform exactly what the plain double loop over
// the object pair list performs, in the same order, while the Collision
// events move, resize, create, destroy, deactivate and make solid instances.

#include <map>
#include <random>
#include <tuple>

#include "runner/objects/collision_grid.h"
#include "runner/run/startup.h"
#include "runner/world/collision_pass.h"
#include "tests/objects/instance_fixture.h"

namespace collision_grid_test {

namespace {

// The plain pass: every instance of the first object of each pair against
// every instance of the second, in list order.
void PlainPairLoop()
{
    auto visitable = [](const CInstance* i, int64_t limit) {
        return !i->m_bMarked && !i->m_bDeactivated && i->m_CreationStamp <= limit;
    };
    for (int32_t p = 0; p < g_CollisionPairCount; ++p) {
        const CollisionPair& pair = g_CollisionPairs[p];
        if (!pair.active || pair.pFirst == nullptr || pair.pSecond == nullptr) continue;
        if (pair.pFirst->m_Instances.m_Count == 0) continue;
        const int64_t limit = g_EventPassCounter++;
        for (auto* s = pair.pFirst->m_Instances.m_pFirst; s != nullptr; s = s->next) {
            CInstance* self = s->element;
            if (!visitable(self, limit)) continue;
            for (auto* t = pair.pSecond->m_Instances.m_pFirst; t != nullptr; t = t->next) {
                CInstance* other = t->element;
                if (!visitable(other, limit) || !visitable(self, limit)) continue;
                if (self->CollisionInstance(other)) HandleCollision_ProcessPair(self, other);
            }
        }
    }
}

struct Outcome {
    std::vector<EventCall> calls;
    std::map<int32_t, std::tuple<float, float, bool, bool>> instances;  // x, y, solid, marked by id
};

class CollisionGridPass : public RoomFixture {
protected:
    void SetUp() override
    {
        RoomFixture::SetUp();
        g_CollisionGrid.Reset();
        // Sprite 1: a 30 x 20 box with its origin inside; sprite 2: a box
        // large enough to cover many cells.
        auto* wide = new CSprite();
        wide->m_BBoxRight = 29;
        wide->m_BBoxBottom = 19;
        wide->m_XOrigin = 7;
        wide->m_YOrigin = 3;
        wide->m_NumFrames = 1;
        Sprite_Set(1, wide);
        auto* huge = new CSprite();
        huge->m_BBoxRight = huge->m_BBoxBottom = 159;
        huge->m_NumFrames = 1;
        Sprite_Set(2, huge);
    }

    // One room, played for a number of passes with the given pass; the
    // events and the moves between passes come from the seed alone.
    Outcome Play(uint32_t seed, bool plain)
    {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        const int32_t a = AddObject("a"), b = AddObject("b"), c = AddObject("c", b), d = AddObject("d");
        Handle(a, EVENT_COLLISION, b);
        Handle(a, EVENT_COLLISION, a);
        Handle(b, EVENT_COLLISION, d);
        Handle(d, EVENT_COLLISION, c);
        Object_Lookup(d)->m_Flags |= OBJECT_SOLID;
        CollisionPairs_Build();
        const int32_t objects[] = {a, b, c, d};
        const int counts[] = {40, 40, 25, 15};
        for (int o = 0; o < 4; ++o)
            for (int n = 0; n < counts[o]; ++n)
                Make(objects[o], static_cast<float>(pick(240) - 20), static_cast<float>(pick(240) - 20));

        g_EventHook = [&](CInstance* self, CInstance* other) {
            switch (pick(20)) {
            case 0: self->SetPosition(self->m_X + static_cast<float>(pick(41) - 20), self->m_Y + static_cast<float>(pick(41) - 20)); break;
            case 1: other->SetPosition(other->m_X + static_cast<float>(pick(61) - 30), other->m_Y); break;
            case 2: other->m_bMarked = true; break;
            case 3: Make(objects[pick(4)], static_cast<float>(pick(220)), static_cast<float>(pick(220))); break;
            case 4: self->SetSpriteIndex(pick(3)); break;
            case 5: other->SetSpriteIndex(pick(3)); break;
            case 6: other->m_bSolid = !other->m_bSolid; break;
            case 7: other->m_bDeactivated = true; break;
            case 8: self->m_bMarked = true; break;
            default: break;
            }
        };
        for (int pass = 0; pass < 24; ++pass) {
            plain ? PlainPairLoop() : HandleCollision();
            // Between passes: the destroyed go, the deactivated come back,
            // and instances move (only those of a on odd passes, so that the
            // other objects stand still for a pass).
            Room_PurgeDestroyedInstances();
            for (CInstance* i = CurrentRoom->m_active.m_pFirst; i != nullptr; i = i->m_pNext) {
                i->m_bDeactivated = false;
                if (pass % 2 == 1 && i->m_ObjectIndex != a) continue;
                i->m_XPrevious = i->m_X;
                i->m_YPrevious = i->m_Y;
                i->m_HSpeed = static_cast<float>(pick(7) - 3);
                i->SetPosition(i->m_X + static_cast<float>(pick(21) - 10), i->m_Y + static_cast<float>(pick(21) - 10));
            }
        }
        Outcome out{g_EventCalls, {}};
        for (CInstance* i = CurrentRoom->m_active.m_pFirst; i != nullptr; i = i->m_pNext)
            out.instances[i->m_ID] = {i->m_X, i->m_Y, i->m_bSolid, i->m_bMarked};
        return out;
    }

    // Ends the room and starts an empty one, as between two games.
    void Again()
    {
        Runner_UnloadGame();
        SetUp();
    }
};

} // namespace

TEST_F(CollisionGridPass, SameEventsInTheSameOrderAsThePlainPairLoop)
{
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        const Outcome plain = Play(seed, true);
        Again();
        const Outcome grid = Play(seed, false);
        Again();
        ASSERT_GT(plain.calls.size(), 200u) << "seed " << seed;
        EXPECT_EQ(grid.calls, plain.calls) << "seed " << seed;
        EXPECT_EQ(grid.instances, plain.instances) << "seed " << seed;
    }
}

TEST_F(CollisionGridPass, StillObjectKeepsItsGridAndSeesItsInstancesMoveAndGo)
{
    const int32_t a = AddObject("a"), b = AddObject("b");
    Handle(a, EVENT_COLLISION, b);
    CollisionPairs_Build();
    CInstance* mover = Make(a, 0, 0);
    CInstance* still = Make(b, 100, 100);
    CInstance* near = Make(b, 5, 0);
    HandleCollision();
    EXPECT_EQ(g_EventCalls, (std::vector<EventCall>{{EVENT_COLLISION, b, mover->m_ID, near->m_ID}}));
    ASSERT_EQ(g_CollisionGrid.grids.size(), 1u);
    EXPECT_FALSE(g_CollisionGrid.grids[0]->stale);  // nothing of b changed

    // The mover's moves leave b's grid alone; a move of b's instance does not.
    g_EventCalls.clear();
    mover->SetPosition(95, 95);
    EXPECT_FALSE(g_CollisionGrid.grids[0]->stale);
    HandleCollision();
    EXPECT_EQ(g_EventCalls, (std::vector<EventCall>{{EVENT_COLLISION, b, mover->m_ID, still->m_ID}}));
    still->SetPosition(300, 300);
    EXPECT_TRUE(g_CollisionGrid.grids[0]->stale);
    g_EventCalls.clear();
    HandleCollision();
    EXPECT_TRUE(g_EventCalls.empty());

    // A new instance of b and one that goes both make the grid stale.
    CInstance* made = Make(b, 90, 90);
    EXPECT_TRUE(g_CollisionGrid.grids[0]->stale);
    HandleCollision();
    EXPECT_EQ(g_EventCalls, (std::vector<EventCall>{{EVENT_COLLISION, b, mover->m_ID, made->m_ID}}));
    made->m_bMarked = true;
    Room_PurgeDestroyedInstances();
    EXPECT_TRUE(g_CollisionGrid.grids[0]->stale);
    g_EventCalls.clear();
    HandleCollision();
    EXPECT_TRUE(g_EventCalls.empty());
}

TEST_F(CollisionGridPass, AskingForABoxLeavesADirtyBoxDirty)
{
    const int32_t a = AddObject("a");
    CInstance* i = Make(a, 10, 20);
    ASSERT_TRUE(i->m_bBBoxDirty);
    const int32_t before[4] = {i->m_BBoxLeft, i->m_BBoxTop, i->m_BBoxRight, i->m_BBoxBottom};
    int32_t box[4];
    CollisionGrid_CurrentBox(i, box);
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{10, 20, 19, 29}));
    EXPECT_TRUE(i->m_bBBoxDirty);
    EXPECT_EQ(std::vector<int32_t>(before, before + 4),
              (std::vector<int32_t>{i->m_BBoxLeft, i->m_BBoxTop, i->m_BBoxRight, i->m_BBoxBottom}));
}

} // namespace collision_grid_test
