// The boxes of moved instances and the index after the moved list is worked
// through, among creations and destructions: each box as the long way works
// it out, and the index node for node as plain removals and reinserts of
// each entry in the list's order leave it (the shape orders collision
// events).

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "runner/objects/instance_box.h"
#include "runner/world/collision_pass.h"
#include "runner/world/instance_commands.h"
#include "tests/objects/instance_fixture.h"

namespace moved_boxes_test {

namespace {

using Box = std::vector<int32_t>;

CCollisionTree::Rect RectOf(const Box& b)
{
    return CCollisionTree::Rect{std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]),
                                std::max(b[1], b[3])};
}

Box BoxOf(const CInstance* i) { return Box{i->m_BBoxLeft, i->m_BBoxTop, i->m_BBoxRight, i->m_BBoxBottom}; }

// The box the long way gives: the sprite's (the mask's where there is one)
// with the rounding in force, or the point the instance is at.
Box LongWay(const CInstance* i)
{
    const CSprite* sprite = Sprite_Data(i->m_MaskIndex >= 0 ? i->m_MaskIndex : i->m_SpriteIndex);
    if (sprite == nullptr) {
        const int32_t x = static_cast<int32_t>(i->m_X), y = static_cast<int32_t>(i->m_Y);
        return Box{x, y, x, y};
    }
    int32_t box[4];
    const bool nearest = !CollisionIndex_InUse() || g_Options.roundBoundingBoxes;
    InstanceBox_Compute(sprite, i->m_X, i->m_Y, i->m_ImageXScale, i->m_ImageYScale, i->m_ImageAngle, nearest, box);
    return Box(box, box + 4);
}

// The whole shape, depth first: each node's level and count, each branch's
// box and, in leaves, the id of its instance.
void Describe(const CCollisionTree::Node* node, std::vector<int64_t>& out)
{
    out.push_back(node->level);
    out.push_back(node->count);
    for (int i = 0; i < node->count; ++i) {
        const auto& b = node->branch[i];
        out.insert(out.end(), {b.rect.minX, b.rect.minY, b.rect.maxX, b.rect.maxY});
        if (node->IsLeaf()) out.push_back(b.data->m_ID);
        else Describe(b.child, out);
    }
}

std::vector<int64_t> Shape(const CCollisionTree& tree)
{
    std::vector<int64_t> out;
    Describe(tree.Root(), out);
    return out;
}

} // namespace

TEST_F(RoomFixture, MovedInstancesGetTheLongWaysBoxesAndThePlainIndex)
{
    g_Options.collisionIndex = true;
    // Sprite 1: a mask whose origin lies inside it; sprite 2: a box given
    // right to left, which the box puts the right way round.
    auto* mask = new CSprite();
    mask->m_BBoxLeft = 2, mask->m_BBoxTop = 3, mask->m_BBoxRight = 20, mask->m_BBoxBottom = 7;
    mask->m_XOrigin = 11, mask->m_YOrigin = 5;
    mask->m_NumFrames = 1;
    Sprite_Set(1, mask);
    auto* reversed = new CSprite();
    reversed->m_BBoxLeft = 12, reversed->m_BBoxTop = 4, reversed->m_BBoxRight = 3, reversed->m_BBoxBottom = 9;
    reversed->m_NumFrames = 1;
    reversed->m_Precise = 1;
    Sprite_Set(2, reversed);

    const int32_t plain = AddObject("plain");
    const int32_t bare = AddObject("bare", -1, false);
    const int32_t quiet = AddObject("quiet");  // its collisions are switched on and off
    Object_Lookup(quiet)->m_Flags &= ~OBJECT_COLLISIONS_ON;
    CollisionTree_Reset();

    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> pick(0, 99), place(-300, 300);
    const int32_t objects[3] = {plain, bare, quiet};
    // The reference: the box each entry was filed under, and a tree of its
    // own holding the same entries, made in creation order as the index's.
    CCollisionTree reference;
    std::map<CInstance*, Box> filed;
    std::vector<CInstance*> made;
    for (int n = 0; n < 400; ++n) {
        CInstance* i = Make(objects[n % 3], static_cast<float>(place(random)), static_cast<float>(place(random)));
        made.push_back(i);
        if (n % 3 != 2) {
            filed[i] = BoxOf(i);
            reference.Insert(RectOf(filed[i]), i);
        }
    }
    const CCollisionTree::Rect all{-100000, -100000, 100000, 100000};
    ASSERT_EQ(TreeQueryIds(*g_CollisionTree, all), TreeQueryIds(reference, all));
    ASSERT_EQ(Shape(*g_CollisionTree), Shape(reference));

    // Works through the moved list and checks every instance on it, then
    // the index against the reference given each of them in turn.
    auto processAndCheck = [&](int round) {
        std::vector<CInstance*> order;
        for (CInstance* i = CollisionTree_MovedHead(); i != nullptr; i = i->m_MovedLink.next) order.push_back(i);
        ASSERT_FALSE(order.empty());
        std::map<CInstance*, Box> before;
        for (CInstance* i : order) before[i] = BoxOf(i);

        CollisionTree_ProcessMoved();

        EXPECT_EQ(CollisionTree_MovedHead(), nullptr);
        const bool quietOn = (Object_Lookup(quiet)->m_Flags & OBJECT_COLLISIONS_ON) != 0;
        for (CInstance* i : order) {
            if (i->m_bMarked || i->m_bDeactivated) {
                // Left as they were, in the index and out of it.
                EXPECT_EQ(BoxOf(i), before[i]) << "instance " << i->m_ID;
                continue;
            }
            ASSERT_EQ(BoxOf(i), LongWay(i)) << "round " << round << " instance " << i->m_ID;
            EXPECT_FALSE(i->m_bBBoxDirty);
            if (i->m_ObjectIndex == quiet && !quietOn) continue;
            if (auto at = filed.find(i); at != filed.end()) reference.Remove(RectOf(at->second), i);
            filed[i] = BoxOf(i);
            reference.Insert(RectOf(filed[i]), i);
        }
        ASSERT_EQ(Shape(*g_CollisionTree), Shape(reference)) << "round " << round;
        for (const CCollisionTree::Rect& box : {all, CCollisionTree::Rect{-50, -50, 50, 50},
                                                CCollisionTree::Rect{0, -300, 0, 300},
                                                CCollisionTree::Rect{-320, 100, -100, 320}})
            ASSERT_EQ(TreeQueryIds(*g_CollisionTree, box), TreeQueryIds(reference, box)) << "round " << round;
    };
    processAndCheck(-1);

    for (int round = 0; round < 40; ++round) {
        g_Options.roundBoundingBoxes = round % 4 == 3;
        if (round % 5 == 4) Object_Lookup(quiet)->m_Flags ^= OBJECT_COLLISIONS_ON;
        // A few destroyed, their entries taken out in the room's order when
        // the frame's destructions are purged; a few made, each entered at
        // once with its first box.
        for (int k = pick(random) % 4; k > 0 && !made.empty(); --k) {
            const size_t at = static_cast<size_t>(pick(random)) % made.size();
            Action_KillObject(made[at]);
            made.erase(made.begin() + static_cast<std::ptrdiff_t>(at));
        }
        for (CInstance* i = Room_FirstActive(); i != nullptr; i = i->m_pNext) {
            if (!i->m_bMarked) continue;
            if (auto at = filed.find(i); at != filed.end()) {
                reference.Remove(RectOf(at->second), i);
                filed.erase(at);
            }
        }
        Room_PurgeDestroyedInstances();
        for (int k = pick(random) % 4; k > 0; --k) {
            const int32_t object = objects[pick(random) % 3];
            CInstance* i = Make(object, static_cast<float>(place(random)), static_cast<float>(place(random)));
            made.push_back(i);
            if ((Object_Lookup(object)->m_Flags & OBJECT_COLLISIONS_ON) == 0) continue;
            filed[i] = BoxOf(i);
            reference.Insert(RectOf(filed[i]), i);
        }
        ASSERT_EQ(Shape(*g_CollisionTree), Shape(reference)) << "round " << round << " (made and destroyed)";
        for (CInstance* i : made) {
            const int k = pick(random);
            if (k >= 35) continue;
            i->m_bMarked = pick(random) < 3;
            i->m_bDeactivated = !i->m_bMarked && pick(random) < 3;
            // Masks, scales and turns now and then; most moves are by whole
            // pixels, some by parts of one.
            if (k < 4) i->m_MaskIndex = pick(random) % 4 - 1;
            if (k < 3) i->m_ImageXScale = pick(random) < 50 ? 1.0f : 1.5f;
            if (k < 2) i->m_ImageAngle = pick(random) < 50 ? 0.0f : 30.0f;
            if (k == 5) i->SetSpriteIndex(pick(random) % 4 - 1);
            const float step = k < 30 ? 1.0f : 0.25f;
            i->SetPosition(i->m_X + step * static_cast<float>(pick(random) % 3 - 1),
                           i->m_Y + step * static_cast<float>(pick(random) % 3 - 1));
        }
        processAndCheck(round);
        if (HasFatalFailure()) return;
        for (CInstance* i : made) i->m_bMarked = i->m_bDeactivated = false;
    }
}

// In a game where no object has a Collision event the pass asks nothing of
// the index. Where the game's code names a builtin that asks it, the pass
// leaves it node for node as plain removals and reinserts of the moved
// entries, in the moved list's order, leave it (the shape orders what such a
// builtin finds). Where nothing can ask, the pass brings only the boxes up
// to date and the entries wait: the tree stays as it was until something
// reads it, which finds it node for node as plain removals and reinserts of
// the waiting entries in the room's order leave it, then of the entries
// moved since the last pass in the moved list's order; destroyed instances
// leave it meanwhile as ever. Either way the update list ends empty, and
// once an object gets a Collision event the next pass finds its pairs.
class PassWithoutCollisionEvents : public RoomFixture {
protected:
    void Play(bool codeAsks);
};

TEST_F(PassWithoutCollisionEvents, KeepsThePlainIndexWhereTheGamesCodeCanAskIt) { Play(true); }
TEST_F(PassWithoutCollisionEvents, LetsTheEntriesWaitWhereNothingCanAskIt) { Play(false); }

void PassWithoutCollisionEvents::Play(bool codeAsks)
{
    g_Options.collisionIndex = true;
    EXPECT_FALSE(g_CollisionIndex.codeAsks);
    if (codeAsks) CollisionIndex_NoteAskingCode();
    const int32_t a = AddObject("a"), b = AddObject("b");
    // Events of other kinds make no pairs.
    Handle(a, EVENT_STEP, 0);
    CollisionTree_Reset();
    for (const int32_t object : {a, b}) ASSERT_EQ(Object_Lookup(object)->m_Flags & OBJECT_HAS_COLLISIONS, 0u);

    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> pick(0, 99), place(-80, 80);
    CCollisionTree reference;
    std::map<CInstance*, Box> filed;
    std::vector<CInstance*> made;
    for (int n = 0; n < 300; ++n) {
        CInstance* i =
            Make(n % 2 == 0 ? a : b, static_cast<float>(place(random)), static_cast<float>(place(random)));
        made.push_back(i);
        filed[i] = BoxOf(i);
        reference.Insert(RectOf(filed[i]), i);
    }
    auto refile = [&](CInstance* i) {
        reference.Remove(RectOf(filed[i]), i);
        filed[i] = BoxOf(i);
        reference.Insert(RectOf(filed[i]), i);
    };
    auto moveSome = [&](int percent) {
        for (CInstance* i : made)
            if (pick(random) < percent)
                i->SetPosition(i->m_X + static_cast<float>(pick(random) % 5 - 2),
                               i->m_Y + static_cast<float>(pick(random) % 5 - 2));
    };
    auto movedOrder = [] {
        std::vector<CInstance*> order;
        for (CInstance* i = CollisionTree_MovedHead(); i != nullptr; i = i->m_MovedLink.next) order.push_back(i);
        return order;
    };
    auto checkQueries = [&](int round) {
        for (const CCollisionTree::Rect& box : {CCollisionTree::Rect{-100000, -100000, 100000, 100000},
                                                CCollisionTree::Rect{-20, -20, 20, 20},
                                                CCollisionTree::Rect{0, -90, 0, 90}})
            ASSERT_EQ(TreeQueryIds(*g_CollisionTree, box), TreeQueryIds(reference, box)) << "round " << round;
    };
    // The instances moved by the frames since the index last learned
    // its entries; the reference learns them when something reads it.
    std::set<CInstance*> waiting;
    for (int round = 0; round < 4; ++round) {
        for (int frame = 0; frame < 3; ++frame) {
            moveSome(40);
            const std::vector<CInstance*> order = movedOrder();
            ASSERT_FALSE(order.empty());
            const std::vector<int64_t> before = Shape(*g_CollisionTree);
            g_EventCalls.clear();
            HandleCollision();
            EXPECT_TRUE(g_EventCalls.empty()) << "frame " << frame;
            EXPECT_EQ(CollisionTree_MovedHead(), nullptr);
            EXPECT_EQ(CollisionTree_UpdateHead(), nullptr);
            for (CInstance* i : order) {
                ASSERT_EQ(BoxOf(i), LongWay(i)) << "frame " << frame << " instance " << i->m_ID;
                EXPECT_FALSE(i->m_bBBoxDirty);
                if (codeAsks) refile(i);
                else waiting.insert(i);
            }
            ASSERT_EQ(Shape(*g_CollisionTree), codeAsks ? Shape(reference) : before) << "frame " << frame;
        }
        // A few destroyed: their entries leave at the purge, waiting or not,
        // in the room's order.
        for (int k = 0; k < 3; ++k) {
            const size_t at = static_cast<size_t>(pick(random)) % made.size();
            Action_KillObject(made[at]);
            made.erase(made.begin() + static_cast<std::ptrdiff_t>(at));
        }
        for (CInstance* i = Room_FirstActive(); i != nullptr; i = i->m_pNext) {
            if (!i->m_bMarked) continue;
            reference.Remove(RectOf(filed[i]), i);
            filed.erase(i);
            waiting.erase(i);
        }
        Room_PurgeDestroyedInstances();
        // Moves after the last pass wait on the moved list; a query reads
        // the index, and a second query finds nothing left to learn.
        moveSome(10);
        const std::vector<CInstance*> order = movedOrder();
        for (CInstance* i = Room_FirstActive(); i != nullptr; i = i->m_pNext)
            if (waiting.count(i) != 0 && std::find(order.begin(), order.end(), i) == order.end()) refile(i);
        waiting.clear();
        EXPECT_EQ(g_CollisionIndex.staleEntries, !codeAsks) << "round " << round;
        const int found = CollisionTree_QueryRect(CCollisionTree::Rect{-100000, -100000, 100000, 100000},
                                                  nullptr, nullptr);
        EXPECT_EQ(found, static_cast<int>(made.size()));
        for (CInstance* i : order) refile(i);
        EXPECT_FALSE(g_CollisionIndex.staleEntries) << "round " << round;
        ASSERT_EQ(Shape(*g_CollisionTree), Shape(reference)) << "round " << round;
        checkQueries(round);
        if (HasFatalFailure()) return;
    }

    // Frames that leave entries waiting, then the first pass with a
    // Collision event: the waiting entries are learned before its
    // queries, which find the pairs.
    moveSome(50);
    const std::vector<CInstance*> quiet = movedOrder();
    HandleCollision();
    for (CInstance* i : quiet) {
        if (codeAsks) refile(i);
        else waiting.insert(i);
    }
    Handle(b, EVENT_COLLISION, a);
    for (const int32_t object : {a, b}) EXPECT_NE(Object_Lookup(object)->m_Flags & OBJECT_HAS_COLLISIONS, 0u);
    for (CInstance* i : made)
        if (pick(random) < 50) i->SetPosition(i->m_X + 1, i->m_Y);
    const std::vector<CInstance*> order = movedOrder();
    for (CInstance* i = Room_FirstActive(); i != nullptr; i = i->m_pNext)
        if (waiting.count(i) != 0 && std::find(order.begin(), order.end(), i) == order.end()) refile(i);
    waiting.clear();
    g_EventCalls.clear();
    HandleCollision();
    ASSERT_FALSE(g_EventCalls.empty());
    for (const EventCall& c : g_EventCalls) EXPECT_EQ(c.subtype, a);
    for (CInstance* i : order) refile(i);
    ASSERT_EQ(Shape(*g_CollisionTree), Shape(reference));
    checkQueries(99);
}

} // namespace moved_boxes_test
