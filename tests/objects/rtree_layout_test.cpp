// The runner's R-tree against its plain reference form: random inserts,
// removals (under the box an entry went in with, under boxes that moved a
// little or far since, of entries that are gone) and queries must leave
// both trees with the same shape and give every query's results in the same
// order, for both kinds of data the tree holds; and so must the linked form,
// whose removals climb from the entry's leaf instead of searching, and the
// linked form that moves an entry in one step.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <type_traits>
#include <vector>

#include "runner/objects/rtree.h"
#include "tests/objects/rtree_reference.h"

namespace rtree_layout_test {

namespace {

struct Thing {
    int id;
    void* leaf[2];
};
Thing g_Things[4000];
void* g_IntLeaves[2][4000];

// Where the linked trees keep each entry's leaf: beside the integer, or in
// the thing itself, as an instance keeps its own; a place of its own for
// each of the two linked trees.
template <class Data, int kPlace>
struct TestLink;
template <int kPlace>
struct TestLink<int, kPlace> {
    static constexpr bool kLinked = true;
    static bool Tracks(const void*) { return true; }
    static void* Leaf(int i) { return g_IntLeaves[kPlace][i]; }
    static void SetLeaf(int i, void* leaf) { g_IntLeaves[kPlace][i] = leaf; }
};
template <int kPlace>
struct TestLink<Thing*, kPlace> {
    static constexpr bool kLinked = true;
    static bool Tracks(const void*) { return true; }
    static void* Leaf(Thing* t) { return t->leaf[kPlace]; }
    static void SetLeaf(Thing* t, void* leaf) { t->leaf[kPlace] = leaf; }
};

template <class Data>
using LinkedTree = RTree<Data, int, float, 6, 2, TestLink<Data, 0>>;
template <class Data>
using MovingTree = RTree<Data, int, float, 6, 2, TestLink<Data, 1>>;

template <class Data>
struct Pair {
    Pair()
    {
        for (auto& place : g_IntLeaves)
            for (void*& leaf : place) leaf = nullptr;
        for (Thing& t : g_Things) t.leaf[0] = t.leaf[1] = nullptr;
    }
    RTree<Data, int, float, 6, 2> packed;
    LinkedTree<Data> linked;
    // Moves through Move, everything else as the linked tree.
    MovingTree<Data> moving;
    RTreeReference<Data, int, float, 6, 2> plain;
};

template <class Data>
typename RTreeReference<Data, int, float, 6, 2>::Rect Plain(const typename RTree<Data, int, float, 6, 2>::Rect& r)
{
    return {r.minX, r.minY, r.maxX, r.maxY};
}

template <class Data>
typename LinkedTree<Data>::Rect Linked(const typename RTree<Data, int, float, 6, 2>::Rect& r)
{
    return {r.minX, r.minY, r.maxX, r.maxY};
}

template <class Data>
typename MovingTree<Data>::Rect Moving(const typename RTree<Data, int, float, 6, 2>::Rect& r)
{
    return {r.minX, r.minY, r.maxX, r.maxY};
}

template <class Data>
bool Collect(Data data, void* context)
{
    static_cast<std::vector<Data>*>(context)->push_back(data);
    return true;
}

// Stops after the third entry, as a callback that returns false does.
template <class Data>
bool CollectThree(Data data, void* context)
{
    auto* found = static_cast<std::vector<Data>*>(context);
    found->push_back(data);
    return found->size() < 3;
}

// The whole shape, depth first: each node's level and count and each
// branch's box and, in leaves, its data.
template <class Node, class Data>
void Describe(const Node* node, std::vector<long long>& out)
{
    out.push_back(node->level);
    out.push_back(node->count);
    for (int i = 0; i < node->count; ++i) {
        const auto& b = node->branch[i];
        out.insert(out.end(), {b.rect.minX, b.rect.minY, b.rect.maxX, b.rect.maxY});
        if (!node->IsLeaf()) Describe<Node, Data>(b.child, out);
        else if constexpr (std::is_pointer_v<Data>) out.push_back(reinterpret_cast<intptr_t>(b.data));
        else out.push_back(b.data);
    }
}

// What a linked tree keeps of each inner node whose boxes it has looked at
// since their last change, figure by figure: for each branch, the greatest
// lesser side of its box's overlap with a sibling's box (-1 where it
// overlaps none; INT32_MAX where not known), and the least side of all its
// boxes (-1 where not known).
template <class Node>
void ExpectSharingUpToDate(const Node* node)
{
    if (node->IsLeaf()) return;
    if (node->narrowest != -1) {
        long long narrowest = INT32_MAX;
        for (int i = 0; i < node->count; ++i) {
            const auto& r = node->branch[i].rect;
            narrowest = std::min(narrowest, std::max(0LL, std::min(static_cast<long long>(r.maxX) - r.minX,
                                                                    static_cast<long long>(r.maxY) - r.minY)));
        }
        ASSERT_EQ(node->narrowest, narrowest) << "level " << node->level;
    }
    for (int i = 0; i < node->count; ++i) {
        if (node->shared[i] == INT32_MAX) continue;
        long long most = -1;
        for (int j = 0; j < node->count; ++j) {
            if (j == i) continue;
            const auto& a = node->branch[i].rect;
            const auto& b = node->branch[j].rect;
            const long long w = static_cast<long long>(std::min(a.maxX, b.maxX)) - std::max(a.minX, b.minX);
            const long long h = static_cast<long long>(std::min(a.maxY, b.maxY)) - std::max(a.minY, b.minY);
            if (std::min(w, h) >= 0) most = std::max(most, std::min<long long>(std::min(w, h), INT32_MAX));
        }
        ASSERT_EQ(node->shared[i], most) << "level " << node->level << " branch " << i;
    }
    for (int i = 0; i < node->count; ++i) ExpectSharingUpToDate(node->branch[i].child);
}

template <class Data>
void ExpectSameShape(const Pair<Data>& t, const char* where)
{
    std::vector<long long> a, b, c, d;
    Describe<typename RTree<Data, int, float, 6, 2>::Node, Data>(t.packed.Root(), a);
    Describe<typename RTreeReference<Data, int, float, 6, 2>::Node, Data>(t.plain.Root(), b);
    Describe<typename LinkedTree<Data>::Node, Data>(t.linked.Root(), c);
    Describe<typename MovingTree<Data>::Node, Data>(t.moving.Root(), d);
    ASSERT_EQ(a, b) << where;
    ASSERT_EQ(c, b) << where << " (linked)";
    ASSERT_EQ(d, b) << where << " (moved in one step)";
    ExpectSharingUpToDate(t.moving.Root());
}

// scale multiplies every coordinate: at 1 every area is exact in a float;
// at 2^17 - 1 the coordinates pass 2^24 and lose bits in the conversion and
// the areas round, so that the tree's area arithmetic must round as the
// plain tree's does. A move goes up to `reach` (before the scale) each way.
// Adds to *moves (when given) how the moves in one step went.
template <class Data>
void RunScenes(Data (*make)(int), uint32_t seed, int scale = 1, int reach = 50,
               typename MovingTree<Data>::MoveCounts* moves = nullptr)
{
    std::mt19937 random(seed);
    for (int scene = 0; scene < 4; ++scene) {
        Pair<Data> t;
        std::vector<typename RTree<Data, int, float, 6, 2>::Rect> boxes;
        std::vector<bool> present;
        std::uniform_int_distribution<int> pos(-400, 400), size(0, 30), op(0, 9), jump(-reach, reach);
        for (int round = 0; round < 3000; ++round) {
            const int kind = op(random);
            if (kind < 4 || boxes.empty()) {
                const int x = pos(random) * scale, y = pos(random) * scale;
                boxes.push_back({x, y, x + size(random) * scale, y + size(random) * scale});
                present.push_back(true);
                const int i = static_cast<int>(boxes.size()) - 1;
                t.packed.Insert(boxes[i], make(i));
                t.linked.Insert(Linked<Data>(boxes[i]), make(i));
                t.moving.Insert(Moving<Data>(boxes[i]), make(i));
                t.plain.Insert(Plain<Data>(boxes[i]), make(i));
            } else if (kind < 8) {
                // Move an entry as the collision index does: remove under the
                // box it was inserted with (or a box it has left), reinsert.
                const int i = std::uniform_int_distribution<int>(0, static_cast<int>(boxes.size()) - 1)(random);
                auto under = boxes[i];
                // A box that has changed since: one that still meets the
                // entry's place, and one far from it.
                if (kind == 6)
                    under = {under.minX + 3 * scale, under.minY - 2 * scale, under.maxX + 3 * scale,
                             under.maxY - 2 * scale};
                if (kind == 7) under = {under.minX + 900 * scale, under.minY, under.maxX + 900 * scale, under.maxY};
                const bool removed = t.plain.Remove(Plain<Data>(under), make(i));
                ASSERT_EQ(t.packed.Remove(under, make(i)), removed);
                ASSERT_EQ(t.linked.Remove(Linked<Data>(under), make(i)), removed);
                if (present[i]) {
                    const int dx = jump(random) * scale, dy = jump(random) * scale;
                    boxes[i] = {boxes[i].minX + dx, boxes[i].minY + dy, boxes[i].maxX + dx, boxes[i].maxY + dy};
                    t.packed.Insert(boxes[i], make(i));
                    t.linked.Insert(Linked<Data>(boxes[i]), make(i));
                    t.plain.Insert(Plain<Data>(boxes[i]), make(i));
                }
                // An entry that is gone is not moved, and nothing changes.
                ASSERT_EQ(t.moving.Move(make(i), Moving<Data>(boxes[i])), present[i]);
            } else {
                const int i = std::uniform_int_distribution<int>(0, static_cast<int>(boxes.size()) - 1)(random);
                const bool removed = t.plain.Remove(Plain<Data>(boxes[i]), make(i));
                ASSERT_EQ(t.packed.Remove(boxes[i], make(i)), removed);
                ASSERT_EQ(t.linked.Remove(Linked<Data>(boxes[i]), make(i)), removed);
                ASSERT_EQ(t.moving.Remove(Moving<Data>(boxes[i]), make(i)), removed);
                present[i] = false;
            }
            if (round % 50 == 0) ExpectSameShape(t, "after a change");
            if (round % 10 != 0) continue;
            // A query from an entry's own leaf works out the sharing of whole
            // nodes where the moves work out single branches: the checks of
            // the shape meet both.
            if (const int q = round / 10 % static_cast<int>(boxes.size()); present[q]) {
                std::vector<Data> own, reference;
                int countOwn = 0, countReference = 0;
                using MovingNode = typename MovingTree<Data>::Node;
                t.moving.QueryFromLeaf(static_cast<const MovingNode*>(TestLink<Data, 1>::Leaf(make(q))),
                                       Moving<Data>(boxes[q]), &countOwn, [&](Data d) {
                                           own.push_back(d);
                                           return true;
                                       });
                t.plain.QueryRect(t.plain.Root(), Plain<Data>(boxes[q]), &countReference, Collect<Data>, &reference);
                ASSERT_EQ(own, reference) << "scene " << scene << " round " << round;
                ASSERT_EQ(countOwn, countReference);
            }
            const int x = pos(random) * scale, y = pos(random) * scale;
            const typename RTree<Data, int, float, 6, 2>::Rect r{x, y, x + size(random) * 4 * scale,
                                                                 y + size(random) * 4 * scale};
            std::vector<Data> a, b;
            int countA = 0, countB = 0;
            t.packed.QueryRect(t.packed.Root(), r, &countA, Collect<Data>, &a);
            t.plain.QueryRect(t.plain.Root(), Plain<Data>(r), &countB, Collect<Data>, &b);
            ASSERT_EQ(a, b) << "scene " << scene << " round " << round;
            ASSERT_EQ(countA, countB);
            a.clear();
            b.clear();
            countA = countB = 0;
            const bool wholeA = t.packed.QueryRect(t.packed.Root(), r, &countA, CollectThree<Data>, &a);
            const bool wholeB = t.plain.QueryRect(t.plain.Root(), Plain<Data>(r), &countB, CollectThree<Data>, &b);
            ASSERT_EQ(a, b);
            ASSERT_EQ(wholeA, wholeB);
            ASSERT_EQ(countA, countB);
            countA = countB = 0;
            ASSERT_EQ(t.packed.QueryRect(t.packed.Root(), r, &countA, nullptr, nullptr),
                      t.plain.QueryRect(t.plain.Root(), Plain<Data>(r), &countB, nullptr, nullptr));
            ASSERT_EQ(countA, countB);
            a.clear();
            b.clear();
            const float w = static_cast<float>(size(random) * 5 * scale);
            const float h = static_cast<float>(jump(random) * 3 * scale);
            const int segA = t.packed.SearchSegment(static_cast<float>(x), static_cast<float>(y), w, h,
                                                    [&](Data d) { a.push_back(d); });
            const int segB = t.plain.SearchSegment(static_cast<float>(x), static_cast<float>(y), w, h,
                                                   [&](Data d) { b.push_back(d); });
            ASSERT_EQ(a, b);
            ASSERT_EQ(segA, segB);
        }
        ExpectSameShape(t, "at the end");
        if (moves == nullptr) continue;
        moves->ownLeaf += t.moving.Moves().ownLeaf;
        moves->belowRoot += t.moving.Moves().belowRoot;
        moves->underfull += t.moving.Moves().underfull;
    }
}

int MakeInt(int i) { return i; }

Thing* MakePointer(int i) { return &g_Things[i % 4000]; }

} // namespace

TEST(RTreeLayout, SameShapeAndQueryOrderAsThePlainTreeForIntegerData)
{
    for (uint32_t seed : {1u, 77u, 2024u}) RunScenes<int>(MakeInt, seed);
}

TEST(RTreeLayout, SameShapeAndQueryOrderAsThePlainTreeForPointerData)
{
    for (uint32_t seed : {5u, 901u}) RunScenes<Thing*>(MakePointer, seed);
}

TEST(RTreeLayout, SameShapeAndQueryOrderAsThePlainTreeWhereAreasRound)
{
    for (uint32_t seed : {3u, 4242u}) RunScenes<int>(MakeInt, seed, (1 << 17) - 1);
    RunScenes<Thing*>(MakePointer, 9u, (1 << 17) - 1);
}

// The branch choice in lanes against the plain scan, over nodes of every
// count whose boxes come from few coordinates (so that growths and areas
// tie often) and whose slots past the count hold boxes of old, at a scale
// where areas are exact and at one where they round.
TEST(RTreeLayout, BranchChoiceInLanesAsThePlainScan)
{
    using Tree = RTree<int, int, float, 6, 2>;
    std::mt19937 random(66);
    int ties = 0;
    for (int scale : {1, (1 << 17) - 1}) {
        for (int round = 0; round < 20000; ++round) {
            const int spread = round % 3 == 0 ? 4 : 40;
            std::uniform_int_distribution<int> at(-spread, spread), size(0, spread / 2);
            auto make = [&] {
                const int x = at(random) * scale, y = at(random) * scale;
                return Tree::Rect{x, y, x + size(random) * scale, y + size(random) * scale};
            };
            Tree::Branch branches[6];
            for (Tree::Branch& b : branches) b = Tree::Branch::Leaf(make(), 0);
            const Tree::Rect added = make();
            const int count = std::uniform_int_distribution<int>(1, 6)(random);
            int best = 0;
            float bestIncrease = 0, bestArea = 0;
            int equal = 0;
            for (int i = 0; i < count; ++i) {
                const Tree::Rect& r = branches[i].rect;
                const float area = Tree::Area(r);
                const float increase = Tree::Area(Tree::Combine(added, r)) - area;
                if (i > 0 && increase == bestIncrease) ++equal;
                if (i == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
                    best = i;
                    bestIncrease = increase;
                    bestArea = area;
                }
            }
            ties += equal;
            ASSERT_EQ(rtree_lanes::LeastGrowth<6>(&branches[0].rect, sizeof(Tree::Branch), count,
                                                  static_cast<float>(added.minX), static_cast<float>(added.minY),
                                                  static_cast<float>(added.maxX), static_cast<float>(added.maxY)),
                      best)
                << "scale " << scale << " round " << round;
            // The same with the added box's integer coordinates converted in
            // lanes.
            ASSERT_EQ(rtree_lanes::LeastGrowth<6>(&branches[0].rect, sizeof(Tree::Branch), count, &added.minX), best)
                << "scale " << scale << " round " << round;
        }
    }
    EXPECT_GT(ties, 1000);
}

// The box tests in lanes against the comparisons one by one: whether one
// box holds another, which of a node's boxes hold a box, and whether two
// boxes are the same, over coordinates that tie often and that reach both
// ends of the 32-bit integers (where the lanes' flip of the maxima must keep
// their order).
TEST(RTreeLayout, BoxTestsInLanesAsThePlainComparisons)
{
    using Tree = RTree<int, int, float, 6, 2>;
    const int edges[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX};
    std::mt19937 random(5151);
    std::uniform_int_distribution<int> pick(0, 9), near(-3, 3), any(INT_MIN, INT_MAX);
    auto from = [&](std::mt19937& r) {
        const int k = pick(r);
        return k < 4 ? edges[std::uniform_int_distribution<int>(0, 6)(r)] : k < 9 ? near(r) : any(r);
    };
    auto coordinate = [&] { return from(random); };
    // The other boxes of a node come from a stream of their own.
    std::mt19937 more(6262);
    int holding = 0, same = 0;
    for (int n = 0; n < 200000; ++n) {
        const Tree::Rect a{coordinate(), coordinate(), coordinate(), coordinate()};
        Tree::Rect b{coordinate(), coordinate(), coordinate(), coordinate()};
        // Now and then the same box, or one that differs in one coordinate.
        if (n % 7 == 0) {
            b = a;
            if (n % 14 == 0) (&b.minX)[n / 14 % 4] = coordinate();
        }
        const bool holds = a.minX <= b.minX && a.minY <= b.minY && a.maxX >= b.maxX && a.maxY >= b.maxY;
        const bool equal = a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
        ASSERT_EQ(Tree::Contains(a, b), holds) << "case " << n;
        ASSERT_EQ(Tree::SameRect(a, b), equal) << "case " << n;
        // The holding test of a node's boxes: a at one place, b and other
        // boxes of the case around it.
        const Tree::Rect others[] = {b, Tree::Rect{from(more), from(more), from(more), from(more)}};
        Tree::Branch branches[6];
        unsigned holders = 0;
        for (int i = 0; i < 6; ++i) {
            const Tree::Rect& r = i == n % 6 ? a : others[i % 2];
            branches[i] = Tree::Branch::Leaf(r, 0);
            if (r.minX <= b.minX && r.minY <= b.minY && r.maxX >= b.maxX && r.maxY >= b.maxY) holders |= 1u << i;
        }
        ASSERT_EQ(rtree_lanes::Holders<6>(&branches[0].rect, sizeof(Tree::Branch), 6, &b.minX), holders)
            << "case " << n;
        holding += holds;
        same += equal;
    }
    EXPECT_GT(holding, 1000);
    EXPECT_GT(same, 1000);
}

// Coordinates within the reach where areas are exact, but a room too large
// for every area of the whole tree to be: the levels near the root take the
// plain choice, the lower ones may take the holding boxes' choice.
TEST(RTreeLayout, SameShapeAndQueryOrderAsThePlainTreeWhereOnlyLowerLevelsHaveExactAreas)
{
    for (uint32_t seed : {8u, 515u}) RunScenes<int>(MakeInt, seed, 12);
}

// Moves of a few pixels, as instances make from frame to frame: most land
// back in the entry's own leaf or near it, where a move in one step works
// out the least, and some leave a leaf under the minimum, whose entries and
// the moved one then go back in near where they were. The tree must still be the one a removal and a reinsert
// leave, where areas are exact, where only the lower levels have exact
// areas, where areas round though coordinates convert exactly, and where
// coordinates lose bits too.
TEST(RTreeLayout, SmallMovesInOneStepLeaveTheTreeOfARemovalAndAReinsert)
{
    for (int scale : {1, 12, (1 << 13) + 1, (1 << 17) - 1}) {
        MovingTree<int>::MoveCounts ints;
        MovingTree<Thing*>::MoveCounts things;
        RunScenes<int>(MakeInt, 31u + static_cast<uint32_t>(scale), scale, 3, &ints);
        RunScenes<Thing*>(MakePointer, 7u * static_cast<uint32_t>(scale), scale, 1, &things);
        EXPECT_GT(ints.ownLeaf + things.ownLeaf, 2000) << "scale " << scale;
        EXPECT_GT(ints.belowRoot + things.belowRoot, 200) << "scale " << scale;
        EXPECT_GT(ints.underfull + things.underfull, 200) << "scale " << scale;
    }
}

// A tree without links to its entries has no move in one step, and neither
// has a linked tree for data it holds no entry of: both leave the tree as
// it was.
TEST(RTreeLayout, MoveInOneStepNeedsALinkAndAnEntry)
{
    RTree<int, int, float, 6, 2> packed;
    MovingTree<int> moving;
    for (void*& leaf : g_IntLeaves[1]) leaf = nullptr;
    for (int i = 0; i < 20; ++i) {
        packed.Insert({i * 10, 0, i * 10 + 5, 5}, i);
        moving.Insert({i * 10, 0, i * 10 + 5, 5}, i);
    }
    ASSERT_TRUE(moving.Remove({30, 0, 35, 5}, 3));
    auto shape = [](const auto& tree) {
        std::vector<long long> out;
        Describe<typename std::decay_t<decltype(tree)>::Node, int>(tree.Root(), out);
        return out;
    };
    const std::vector<long long> packedBefore = shape(packed), movingBefore = shape(moving);
    EXPECT_FALSE(packed.Move(3, {31, 1, 36, 6}));
    EXPECT_FALSE(moving.Move(3, {31, 1, 36, 6}));   // removed
    EXPECT_FALSE(moving.Move(25, {31, 1, 36, 6}));  // never inserted
    EXPECT_EQ(shape(packed), packedBefore);
    EXPECT_EQ(shape(moving), movingBefore);
}

// The plain branch choice: least growth, then the smaller box, then the
// first.
template <class Tree>
int PlainChoice(const typename Tree::Node& node, const typename Tree::Rect& added)
{
    int best = 0;
    float bestIncrease = 0, bestArea = 0;
    for (int i = 0; i < node.count; ++i) {
        const typename Tree::Rect& r = node.branch[i].rect;
        const float area = Tree::Area(r);
        const float increase = Tree::Area(Tree::Combine(added, r)) - area;
        if (i == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
            best = i;
            bestIncrease = increase;
            bestArea = area;
        }
    }
    return best;
}

// The choice by the boxes that hold the added one against the plain scan:
// nodes of boxes from few coordinates (so that boxes hold, and holding boxes
// tie in area, often), near 0 and near the edges of the exact reach, slots
// past the count that hold boxes of old, added boxes within a box of the
// node half the time.
TEST(RTreeLayout, HoldingBoxesChooseAsThePlainScan)
{
    using Tree = RTree<int, int, float, 6, 2>;
    std::mt19937 random(67);
    int decided = 0, several = 0;
    for (int round = 0; round < 40000; ++round) {
        const int spread = round % 3 == 0 ? 6 : 60;
        const int base = round % 4 == 0 ? (1 << 23) - 200 : round % 4 == 1 ? -(1 << 23) + 200 : 0;
        std::uniform_int_distribution<int> at(-spread, spread), size(0, spread);
        auto make = [&] {
            const int x = base + at(random), y = base + at(random);
            return Tree::Rect{x, y, x + size(random), y + size(random)};
        };
        Tree::Node node{};
        for (Tree::Branch& b : node.branch) b = Tree::Branch::Leaf(make(), 0);
        node.count = std::uniform_int_distribution<int>(1, 6)(random);
        Tree::Rect added = make();
        if (round % 2 == 0) {
            const Tree::Rect& in = node.branch[std::uniform_int_distribution<int>(0, node.count - 1)(random)].rect;
            const int x0 = std::uniform_int_distribution<int>(in.minX, in.maxX)(random);
            const int y0 = std::uniform_int_distribution<int>(in.minY, in.maxY)(random);
            added = {x0, y0, std::uniform_int_distribution<int>(x0, in.maxX)(random),
                     std::uniform_int_distribution<int>(y0, in.maxY)(random)};
        }
        Tree::Rect within = added;
        for (int i = 0; i < node.count; ++i) within = Tree::Combine(within, node.branch[i].rect);
        int holders = 0;
        for (int i = 0; i < node.count; ++i) holders += Tree::Contains(node.branch[i].rect, added) ? 1 : 0;
        const int choice = Tree::HolderChoice(added, &node, within);
        if (choice < 0) continue;
        ASSERT_GE(holders, 1) << "round " << round;
        ASSERT_EQ(choice, PlainChoice<Tree>(node, added)) << "round " << round;
        ++decided;
        if (holders > 1) ++several;
    }
    EXPECT_GT(decided, 5000);
    EXPECT_GT(several, 300);

    // Where areas round, a box that does not hold the added one can grow by
    // a float 0 and win as the smaller box: a box 3 wide and nearly 2^24
    // tall that the added box lengthens by one row, beside a wide box that
    // holds it. No choice by holding there.
    int tall = (1 << 24) - 1;
    while (static_cast<float>(3.0f * static_cast<float>(tall)) != 3.0f * static_cast<float>(tall + 1)) --tall;
    const int top = (1 << 23) - 1 - tall;
    Tree::Node node{};
    node.branch[0] = Tree::Branch::Leaf({0, 0, 100, 1 << 23}, 0);
    node.branch[1] = Tree::Branch::Leaf({0, top, 3, top + tall}, 0);
    node.count = 2;
    const Tree::Rect added{1, top + tall - 1, 2, top + tall + 1};
    ASSERT_EQ(PlainChoice<Tree>(node, added), 1);
    EXPECT_EQ(Tree::HolderChoice(added, &node, Tree::Combine(node.branch[0].rect, node.branch[1].rect)), -1);
    // A box with no width or no height: another box's cover with it may
    // keep its area.
    node.branch[0] = Tree::Branch::Leaf({0, 0, 10, 10}, 0);
    node.branch[1] = Tree::Branch::Leaf({5, 0, 5, 4}, 0);
    const Tree::Rect line{5, 3, 5, 6};
    ASSERT_EQ(PlainChoice<Tree>(node, line), 1);
    EXPECT_EQ(Tree::HolderChoice(line, &node, Tree::Rect{0, 0, 10, 10}), -1);
}

TEST(RTreeLayout, NodesStartOnCacheLineBoundaries)
{
    RTree<int, int, float, 6, 2> tree;
    for (int i = 0; i < 3000; ++i) tree.Insert({i % 97 * 10, i / 97 * 10, i % 97 * 10 + 5, i / 97 * 10 + 5}, i);
    std::vector<const RTree<int, int, float, 6, 2>::Node*> nodes{tree.Root()};
    for (size_t k = 0; k < nodes.size(); ++k) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(nodes[k]) % 64, 0u);
        if (!nodes[k]->IsLeaf())
            for (int i = 0; i < nodes[k]->count; ++i) nodes.push_back(nodes[k]->branch[i].child);
    }
    EXPECT_GT(nodes.size(), 500u);
}

// A move whose new box lies in its own leaf's box, where no sibling's box
// can hold it, but where areas round: a tall sibling three wide that the
// box lengthens by one row grows by a float 0 and, being the smaller box,
// is the plain choice. The move must take that branch too, both where the
// choice is the root's and where it is a node's below the root (whose box
// is too large for exact areas); cells far from both, where given, push
// them below the root.
TEST(RTreeLayout, AMoveWhereASiblingsGrowthRoundsAwayTakesThePlainBranch)
{
    // Three times tall and three times one more round to the same float.
    int tall = 12'000'000;
    while (3.0f * static_cast<float>(tall) != 3.0f * static_cast<float>(tall + 1)) ++tall;
    const int bottom = -(1 << 23), top = bottom + tall;
    struct Case {
        int fillers;   // small cells far off, at the bottom
        int height;    // the root's level
    };
    for (const Case c : {Case{0, 1}, Case{40, 2}}) {
        Pair<int> t;
        int next = 0;
        auto insert = [&](const RTree<int, int, float, 6, 2>::Rect& r) {
            t.packed.Insert(r, next);
            t.linked.Insert(Linked<int>(r), next);
            t.moving.Insert(Moving<int>(r), next);
            t.plain.Insert(Plain<int>(r), next);
            return next++;
        };
        // The sibling: a leaf whose cover is the tall box.
        const int tallCell = insert({0, bottom, 3, top});
        insert({0, bottom, 3, bottom + 5});
        // The moved cell's leaf: a wide box just above the tall one, of more
        // area, touching it along a row only.
        const int wide = 1 << 20;
        insert({0, top, 10, top + 10});
        insert({wide - 10, top + 246, wide, top + 256});
        insert({wide / 2, top + 100, wide / 2 + 8, top + 108});
        insert({wide / 4, top + 20, wide / 4 + 8, top + 28});
        const RTree<int, int, float, 6, 2>::Rect was{wide / 3, top + 50, wide / 3 + 8, top + 58};
        const int moved = insert(was);
        for (int i = 0; i < c.fillers; ++i) {
            const int x = (1 << 23) - 100 - 20 * i;
            insert({x, bottom, x + 8, bottom + 8});
        }
        using Node = LinkedTree<int>::Node;
        const Node* from = static_cast<const Node*>(g_IntLeaves[0][moved]);
        const Node* sibling = static_cast<const Node*>(g_IntLeaves[0][tallCell]);
        ASSERT_NE(from, sibling) << c.fillers;
        // Room to lose the cell without falling under the minimum.
        ASSERT_GT(from->count, 2) << c.fillers;
        ASSERT_EQ(from->parent, sibling->parent) << c.fillers;
        ASSERT_EQ(from->parent->level, 1) << c.fillers;
        ASSERT_EQ(t.linked.Root()->level, c.height) << c.fillers;
        ExpectSameShape(t, "before the move");

        // One row above the tall box, within the wide one.
        const RTree<int, int, float, 6, 2>::Rect to{1, top, 2, top + 1};
        ASSERT_TRUE(t.plain.Remove(Plain<int>(was), moved));
        ASSERT_TRUE(t.packed.Remove(was, moved));
        ASSERT_TRUE(t.linked.Remove(Linked<int>(was), moved));
        t.plain.Insert(Plain<int>(to), moved);
        t.packed.Insert(to, moved);
        t.linked.Insert(Linked<int>(to), moved);
        // The removal and reinsert put the cell in the tall box's leaf.
        ASSERT_EQ(g_IntLeaves[0][moved], sibling) << c.fillers;
        ASSERT_TRUE(t.moving.Move(moved, Moving<int>(to)));
        ExpectSameShape(t, "after the move");
    }
}

} // namespace rtree_layout_test
